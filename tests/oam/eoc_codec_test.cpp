// EOC messages as the engine builds them and as it takes received ones
// apart. Received messages are handed over in buffers exactly as long as the
// event carried, so a read past one fails under the address sanitizer.
#include "engine_hooks.h"
#include "send_queue.h"
#include "test_env.h"
#include "trx4_eoc.h"
#include "trx4_interface.h"
#include "trx4_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace eng;

namespace {

// The base status that the build cases vary. A CRC count of 300 is 0x012C, so it fills both octets
// of its field and shows their order.
EOC_FULL_STAT partExample()
{
    EOC_FULL_STAT st;
    memset(&st, 0, sizeof st);
    st.snr = 9;
    st.attn = 12;
    st.es = 3;
    st.ses = 1;
    st.crc = 300;
    st.losws = 0;
    st.uas = 2;
    st.pbo = 4;
    st.loop_id = 1;
    st.bAlarmLosw = 1;
    st.bValid = 1;
    return st;
}

// Views the message as raw memory, so len must not exceed the size of the structure.
std::vector<uint8_t> bytesOf(const EOC_TransmitMsg& m, int len)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&m);
    return std::vector<uint8_t>(p, p + len);
}

// The octet before the address octet counts from the address on: 13 is address, id and 11 data
// octets, and 5 is the same with 3. A margin of -3 goes out as 0xFD. A count of 70000 is 0x11170
// and keeps its low 16 bits, 0x1170. A back-off of 20 is 16 + 4: the 4 has its own octet and the
// 16 becomes bit 7 of the loop id, turning 3 into 0x83.
TEST(EocBuild, MessagesCarryTheTablesBytes)
{
    EOC_FULL_STAT example = partExample();
    EOC_FULL_STAT invalid = example;
    invalid.bValid = 0;
    EOC_FULL_STAT negative = example;
    negative.snr = -3;
    EOC_FULL_STAT manyCv = example;
    manyCv.crc = 70000;
    EOC_FULL_STAT bigPbo = example;
    bigPbo.pbo = 20;
    bigPbo.loop_id = 3;
    struct Case {
        const char* what;
        int (*build)(EOC_TransmitMsg*, int, const EOC_FULL_STAT*);
        EOC_FULL_STAT st;
        int len;
        std::vector<uint8_t> head;  // LinkNo .. the last octet
    } cases[] = {
        {"the 141 example", eoc_build141, example, 48,
         {2, 0, 0, 0, 0, 13, 0x12, 141, 0x02, 9, 12, 3, 1, 0x01, 0x2C, 0, 2, 4, 1}},
        {"139 of the example", eoc_build139, example, 32, {2, 0, 0, 0, 0, 5, 0x12, 139, 127, 9, 1}},
        {"139 of an invalid status", eoc_build139, invalid, 32, {2, 0, 0, 0, 0, 5, 0x12, 139, 127, 127, 1}},
        {"141 margin -3", eoc_build141, negative, 48, {2, 0, 0, 0, 0, 13, 0x12, 141, 0x02, 0xFD}},
        {"139 margin -3", eoc_build139, negative, 32, {2, 0, 0, 0, 0, 5, 0x12, 139, 127, 0xFD}},
        {"CV 70,000", eoc_build141, manyCv, 48, {2, 0, 0, 0, 0, 13, 0x12, 141, 0x02, 9, 12, 3, 1, 0x11, 0x70}},
        {"PBO 20: 4 and bit 7 of the loop id", eoc_build141, bigPbo, 48,
         {2, 0, 0, 0, 0, 13, 0x12, 141, 0x02, 9, 12, 3, 1, 0x01, 0x2C, 0, 2, 4, 0x83}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 0xEE fill exposes octets the builder leaves unset, since the tail is sent along with
        // the message.
        EOC_TransmitMsg m;
        memset(&m, 0xEE, sizeof m);
        ASSERT_EQ(c.len, c.build(&m, 2, &c.st));
        const std::vector<uint8_t> b = bytesOf(m, c.len);
        EXPECT_EQ(c.head, std::vector<uint8_t>(b.begin(), b.begin() + static_cast<long>(c.head.size())));
        // Data starts at byte 8, so a 141 ends before byte 19 and a 139 before byte 11. From there
        // up to the returned length the bytes must be zero.
        for (size_t i = 8 + (c.len == 48 ? 11 : 3); i < b.size(); ++i)
            EXPECT_EQ(0, b[i]) << "byte " << i << " after the message";
    }
}

// The address octet holds the source in its high half and the destination in its low half, 1 being
// the STU-C and 2 the STU-R. Id 2 goes to address 0 from either role, while id 12 goes to the
// opposite end, so an STU-C sends 0x12.
TEST(EocBuild, RequestsComeFromTheTestersRole)
{
    struct Case {
        int id, bStuc;
        uint8_t srcDst;
    } cases[] = {{2, 0, 0x20}, {2, 1, 0x10}, {12, 0, 0x21}, {12, 1, 0x12}};
    for (const Case& c : cases) {
        EOC_TransmitMsg m;
        ASSERT_EQ(16, eoc_build_request(&m, 3, c.id, c.bStuc));
        EXPECT_EQ((std::vector<uint8_t>{3, 0, 0, 0, 0, 2, c.srcDst, static_cast<uint8_t>(c.id), 0, 0}), bytesOf(m, 10));
    }
}

// An invalid status stops the 141 altogether, unlike the 139, which is still built with 127 in
// place of the margin.
TEST(EocBuild, AnInvalidStatusSendsNo141)
{
    EOC_FULL_STAT st = partExample();
    st.bValid = 0;
    b500test::StdoutCapture out;
    EXPECT_EQ(0, eocRet141_raw(0, 1, &st));
    EXPECT_NE(std::string::npos, out.text().find("Ret141: Data not valid, quit"));
}

// Addresses 3 to 10 are the SRUs, numbered from 1, so the name shows the address less 2. The cases
// 10 and 11 sit on either side of the upper end.
TEST(EocAddr, Names)
{
    const struct {
        unsigned char addr;
        const char* name;
    } cases[] = {{0, "0"}, {1, "STU-C"}, {2, "STU-R"}, {3, "SRU-1"}, {10, "SRU-8"}, {11, "UNKNOWN-11"}, {255, "UNKNOWN-255"}};
    for (const auto& c : cases) {
        // The longest name, UNKNOWN-255, needs 12 bytes with its terminator.
        char name[16];
        get_eoc_addr(c.addr, name);
        EXPECT_STREQ(c.name, name);
    }
}

// --- receiving -------------------------------------------------------------------------

class EocReceive : public ::testing::Test {
protected:
    // Received messages land in globals, so they are cleared on both sides of each test.
    void SetUp() override { clear_global(); }
    void TearDown() override { clear_global(); }
    // A received message of exactly 9 + octets bytes; what it printed.
    std::string receive(uint32_t link, uint8_t srcDst, uint8_t id, const std::vector<uint8_t>& octets, int cut = -1)
    {
        // The received header is 9 bytes, one more than the built one, which puts the address at
        // byte 7 and the id at byte 8.
        std::vector<uint8_t> m(9 + octets.size(), 0);
        memcpy(m.data(), &link, 4);
        // The length counts the address and the id besides the data. Only its low octet is set, so
        // at most 253 data octets can be described.
        m[6] = static_cast<uint8_t>(octets.size() + 2);
        m[7] = srcDst;
        m[8] = id;
        memcpy(m.data() + 9, octets.data(), octets.size());
        // The cut comes after the length is written, so a shortened message still claims its full
        // length and only the size handed over gives it away.
        if (cut >= 0)
            m.resize(static_cast<size_t>(cut));
        b500test::StdoutCapture out;
        do_eoc_msg(reinterpret_cast<EOC_ReceiveMsg*>(m.data()), static_cast<int>(m.size()));
        return out.text();
    }
    // Requests the dispatch queued: "<type>@<link> ".
    std::string queued()
    {
        std::string s;
        for (const auto& m : queue_.take()) {
            int32_t link = -1;
            // Copies no more than the message holds. An empty message leaves the link at -1.
            memcpy(&link, m.data.data(), std::min<size_t>(4, m.data.size()));
            s += std::to_string(m.type) + "@" + std::to_string(link) + " ";
        }
        return s;
    }
    b500test::SendQueueCapture queue_;
    static std::vector<uint8_t> status(uint8_t alarms, uint8_t margin, uint8_t loop)
    {
        // alarms, margin, attn 20, ES 7, SES 2, CV 0x0102, LOSWS 1, UAS 3, PBO 4, loop id
        return {alarms, margin, 20, 7, 2, 0x01, 0x02, 1, 3, 4, loop};
    }
};

// Alarm octet 0x0A has bits 1 and 3 set, for loss of sync word and margin. A margin of 127 marks
// only the line values as not valid: it is stored as it came, and the attenuation, counters and
// alarms of the same message are still taken.
TEST_F(EocReceive, StatusFromTheStucBecomesTheFarEnd)
{
    struct Case {
        const char* what;
        uint8_t margin;
        int snr, valid;
    } cases[] = {{"valid", 5, 5, 1}, {"margin 127: not valid", 127, 127, 0}, {"margin -2", 0xFE, -2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh start, because maximum and minimum are expected to equal the one
        // margin received. A maximum of 5 left from the first case would hide the -2 of the last.
        clear_global();
        receive(1, 0x12, 141, status(0x0A, c.margin, 2));
        // The globals are copied under d_lock and compared after its release, and alarm_get is
        // called without it.
        pthread_mutex_lock(&d_lock);
        const stLineEndStatus far = f_stC[1];
        const stErrorsStatus cnt = f_ErrorC[1];
        const int alarmsValid = f_AlarmValidFar[1];
        pthread_mutex_unlock(&d_lock);
        EXPECT_EQ(c.snr, far.snr);
        EXPECT_EQ(20, far.attn);
        EXPECT_EQ(c.valid, far.bValid);
        EXPECT_EQ(c.valid, far.bValidMax);
        if (c.valid) {
            EXPECT_EQ(c.snr, far.maxSnr);
            EXPECT_EQ(c.snr, far.minSnr);
        }
        EXPECT_EQ(4, far.txPower) << "the back-off, for the snapshot to convert";
        EXPECT_EQ((std::vector<uint32_t>{0x0102, 7, 2, 3, 1, 1}),
                  (std::vector<uint32_t>{cnt.crcErr, cnt.errSec, cnt.sevErrSec, cnt.unavalilableSec, cnt.loswSec, cnt.bValid}));
        stAlarmsStatus a;
        alarm_get(1, &a, 0);
        EXPECT_EQ(1u, a.cur[ALARM_ID_SNR]);
        EXPECT_EQ(1u, a.cur[ALARM_ID_LOSW]);
        EXPECT_EQ(0u, a.cur[ALARM_ID_ATTN]);
        EXPECT_EQ(1, alarmsValid);
    }
}

// The message arrives on link 0, yet the loop id, counted from 1, chooses the entry: 3 goes to
// index 2. Bit 7 is no part of the number but adds 16 to the back-off, so 0x83 is also index 2,
// with 4 + 16 = 20. Loop ids 0 and 5 name no pair and are dropped.
TEST_F(EocReceive, InMpairTheLoopIdNamesThePair)
{
    struct Case {
        uint8_t loop;
        int link, pbo;  // link -1: dropped
    } cases[] = {{3, 2, 4}, {0x83, 2, 20}, {0, -1, 0}, {5, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop);
        clear_global();
        // Set after clear_global, so that nothing the clear resets can undo it.
        f_bMpair.store(1);
        const std::string out = receive(0, 0x12, 141, status(0, 6, c.loop));
        pthread_mutex_lock(&d_lock);
        for (int l = 0; l < ENG_LINKS; ++l) {
            // Looks at all links, so a status filed under a second pair is noticed too.
            EXPECT_EQ(l == c.link ? 1u : 0u, f_ErrorC[l].bValid) << l;
            if (l == c.link)
                EXPECT_EQ(c.pbo, f_stC[l].txPower);
        }
        pthread_mutex_unlock(&d_lock);
        if (c.link < 0)
            EXPECT_NE(std::string::npos, out.find("dropped")) << out;
    }
}

// A whole 141 is 9 + 11 = 20 bytes and a whole 139 is 9 + 3 = 12, so the cuts to 19 and 11 each
// lack one byte. Ids 11 and 12 queue an answer only when addressed to the STU-C, as types 4 and 5.
// The 139 is accepted but only printed, with 0xFE shown as -2.
TEST_F(EocReceive, WhatIsShortForeignOrAddressedElsewhereIsNotTaken)
{
    struct Case {
        const char* what;
        uint8_t srcDst, id;
        std::vector<uint8_t> octets;
        int cut;
        const char* line;
        const char* queue;
    } cases[] = {
        {"19-byte 141", 0x12, 141, status(0, 5, 1), 19, "do_eoc_msg: short message id 141, 19 bytes", ""},
        {"11-byte 139", 0x12, 139, {127, 5, 1}, 11, "do_eoc_msg: short message id 139, 11 bytes", ""},
        {"141 from an SRU", 0x32, 141, status(0, 5, 1), -1, "*** EOC Message from SRU-1, to STU-R, id=141", ""},
        {"11 to the STU-R", 0x12, 11, {0}, -1, "*** EOC Message from STU-C, to STU-R, id=11", ""},
        {"12 to an SRU", 0x23, 12, {0}, -1, "*** EOC Message from STU-R, to SRU-1, id=12", ""},
        {"unknown id", 0x21, 77, {1, 2, 3}, -1, "*** EOC Message from STU-R, to STU-C, id=77", ""},
        {"12 to the STU-C", 0x21, 12, {0}, -1, nullptr, "5@1 "},
        {"11 to the STU-C", 0x21, 11, {0}, -1, nullptr, "4@1 "},
        {"139", 0x12, 139, {127, 0xFE, 2}, -1, "SNR State: chan=1, STU-R=127, STU-C=-2, loop=2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_global();
        const std::string out = receive(1, c.srcDst, c.id, c.octets, c.cut);
        // A null line means that the case is judged by its queued request and not by its output.
        if (c.line)
            EXPECT_NE(std::string::npos, out.find(c.line)) << out;
        EXPECT_EQ(c.queue, queued());
        pthread_mutex_lock(&d_lock);
        // Holds for every case, the accepted ones included, since none of them is a complete 141
        // from the STU-C.
        EXPECT_EQ(0u, f_ErrorC[1].bValid);
        pthread_mutex_unlock(&d_lock);
    }
}

// The version is octet 0, the vendor list starts at 1 and the model at 31. Octets 0x01 and 0x1b
// must come out as dots, so the peer cannot send control sequences to the terminal, and %n must
// appear as plain text instead of acting as a format.
TEST_F(EocReceive, InventoryFieldsArePrintedAsPrintableText)
{
    std::vector<uint8_t> inv(67, ' ');
    inv[0] = 4;
    const char* model = "MODEL\x01\x1b[2J%n";
    memcpy(&inv[31], model, strlen(model));
    memcpy(&inv[1], "ABC", 3);
    const std::string out = receive(0, 0x12, 130, inv);
    EXPECT_NE(std::string::npos, out.find(">>> Inventory of Peer >>>")) << out;
    EXPECT_NE(std::string::npos, out.find("SHDSL Version: 4")) << out;
    EXPECT_NE(std::string::npos, out.find("Vendor list: ABC")) << out;
    EXPECT_NE(std::string::npos, out.find("Vendor model: MODEL..[2J%n")) << out;
    EXPECT_EQ(std::string::npos, out.find('\x1b'));
    // The full message has 67 data octets. With 66 it is 75 bytes long and must be refused before
    // any field is printed.
    const std::string shortOne = receive(0, 0x12, 130, inv, 9 + 66);
    EXPECT_NE(std::string::npos, shortOne.find("do_eoc_msg: short message id 130, 75 bytes")) << shortOne;
    EXPECT_EQ(std::string::npos, shortOne.find("Inventory"));
}

}  // namespace
