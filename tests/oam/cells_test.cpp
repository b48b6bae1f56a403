// ATM OAM loopback cells, the result entries and the counters on their own:
// the cell layout, the classifier, reply matching and time-outs on a manual
// clock, the ATM counter update with its saturation, and the EFM counter
// comparisons and dumps.
#include "cellatm.h"
#include "test_env.h"
#include "trx4_interface.h"
#include "trx4_status.h"

#include "clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

using namespace eng;

namespace {

// The first four octets pack the VPI in 8 bits, the VCI in 16 and the PTI in 3. An F4 cell ignores
// the VCI passed in: 77 becomes 4 for end-to-end and 9 becomes 3 for segment. An F5 cell keeps its
// VCI and is told by the PTI, so 0x1234 with PTI 4 ends in 0x23, 0x48. The seventh octet is 1 in a
// request and 0 in a reply.
TEST(Cells, RequestsStartWithTheTablesBytes)
{
    struct Case {
        int type, vpi, vci, reply;
        std::vector<uint8_t> head;
    } cases[] = {
        {ATMCELL_F4EE, 0x12, 77, 0, {0x01, 0x20, 0x00, 0x40, 0x00, 0x18, 0x01}},
        {ATMCELL_F5SG, 1, 0x1234, 0, {0x00, 0x11, 0x23, 0x48, 0x00, 0x18, 0x01}},
        {ATMCELL_F4SG, 0xFF, 9, 1, {0x0F, 0xF0, 0x00, 0x30, 0x00, 0x18, 0x00}},
        {ATMCELL_F5EE, 1, 32, 1, {0x00, 0x10, 0x02, 0x0A, 0x00, 0x18, 0x00}},
    };
    for (const Case& c : cases) {
        unsigned char buf[64];
        // The 0x33 fill makes every octet the builder leaves unwritten show up, including those
        // past the 53-byte cell, which must come out as zero.
        memset(buf, 0x33, sizeof buf);
        ASSERT_EQ(0, atm_cell_lp(buf, sizeof buf, c.type, c.vpi, c.vci, c.reply));
        EXPECT_EQ(c.head, std::vector<uint8_t>(buf, buf + 7)) << c.type;
        for (int i = 7; i < 11; ++i)
            EXPECT_EQ(0, buf[i]);
        for (int i = 11; i < 43; ++i)
            EXPECT_EQ(0xFF, buf[i]);
        for (int i = 43; i < 51; ++i)
            EXPECT_EQ(0x6A, buf[i]);
        for (int i = 51; i < 64; ++i)
            EXPECT_EQ(0, buf[i]) << "CRC field and the rest of the buffer";
    }
}

// A cell takes 53 bytes, so a size of 52 is refused even though the array behind it is larger.
// Unknown types are refused with a printed line as well as -1.
TEST(Cells, TheBuilderRefusesShortBuffersAndUnknownTypes)
{
    unsigned char buf[64];
    EXPECT_EQ(-1, atm_cell_lp(buf, 52, ATMCELL_F5EE, 1, 32, 0));
    for (int type : {0, 5, -1}) {
        b500test::StdoutCapture out;
        EXPECT_EQ(-1, atm_cell_lp(buf, sizeof buf, type, 1, 32, 0));
        EXPECT_NE(std::string::npos, out.text().find("atm_cell: unknown type " + std::to_string(type)));
    }
}

// VCI 3 or 4 makes a cell F4 whatever its PTI, as the row with VCI 3 and PTI 5 shows. With another
// VCI, PTI 4 or 5 makes it F5, and the remaining PTIs tried give unknown. In the first row 0x0A,
// 0xBC yields VPI 0xAB, then 0xC, 0xDE, 0xF yields VCI 0xCDEF, and the low 0xA is PTI 5 with the
// last bit clear.
TEST(Cells, TheClassifierTellsTheFlowsApart)
{
    struct Case {
        uint8_t b[4];
        int type, vpi, vci, pti;
    } cases[] = {
        {{0x0A, 0xBC, 0xDE, 0xFA}, ATMCELL_F5EE, 0xAB, 0xCDEF, 5},
        {{0x00, 0x10, 0x02, 0x08}, ATMCELL_F5SG, 1, 32, 4},
        {{0x00, 0x10, 0x02, 0x04}, ATMCELL_UNKNOWN, 1, 32, 2},
        {{0x00, 0x10, 0x02, 0x0C}, ATMCELL_UNKNOWN, 1, 32, 6},
        {{0x00, 0x10, 0x02, 0x00}, ATMCELL_UNKNOWN, 1, 32, 0},
        {{0x00, 0x50, 0x00, 0x3A}, ATMCELL_F4SG, 5, 3, 5},
        {{0x00, 0x50, 0x00, 0x40}, ATMCELL_F4EE, 5, 4, 0},
    };
    for (const Case& c : cases) {
        uint8_t cell[53] = {};
        memcpy(cell, c.b, 4);
        cell[5] = 0x18;
        int type = -1, vpi = -1, vci = -1, pti = -1, oam = -1;
        ASSERT_EQ(0, atm_cell_check(cell, 53, &type, &vpi, &vci, &pti, &oam));
        EXPECT_EQ((std::vector<int>{c.type, c.vpi, c.vci, c.pti, 0x18}), (std::vector<int>{type, vpi, vci, pti, oam}));
        // Each output pointer may be null when the caller has no use for that value.
        EXPECT_EQ(0, atm_cell_check(cell, 53, nullptr, nullptr, nullptr, nullptr, nullptr));
    }
    // Starting from 7 proves that a short cell still gets its type written, although the call
    // fails.
    int type = 7;
    uint8_t shortCell[52] = {};
    EXPECT_EQ(-1, atm_cell_check(shortCell, 52, &type, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ATMCELL_UNKNOWN, type);
}

class Entries : public ::testing::Test {
protected:
    // The manual clock goes in before the state is cleared, so start times and time-out checks
    // both run on time that moves only when a test advances it.
    void SetUp() override
    {
        clock_ = std::make_shared<b500::ManualClock>();
        b500::setClock(clock_);
        clear_global();
    }
    void TearDown() override { clear_global(); }
    // Puts entry i in the state of a request just sent, without a driver. The result entry, its
    // start time and its taken mark belong together, so they are set under one hold of d_lock.
    void sent(int i, int vpi, int vci, int type)
    {
        pthread_mutex_lock(&d_lock);
        f_oamRst.vp[i] = {vpi, vci, VPSTAT_SENT, static_cast<ATMCELL_TYPE>(type)};
        f_oamStart[i] = b500::fromNs(b500::clock().monotonicNs());
        f_oamTaken[i] = 1;
        pthread_mutex_unlock(&d_lock);
    }
    // Copies the states out under the lock, so that a failing comparison never happens while
    // d_lock is held.
    std::vector<int> states()
    {
        std::vector<int> s;
        pthread_mutex_lock(&d_lock);
        for (auto& vp : f_oamRst.vp)
            s.push_back(vp.stat);
        pthread_mutex_unlock(&d_lock);
        return s;
    }
    // atm_tx_check is run with d_lock held, whereas the tests call atm_tx_received without it.
    void check()
    {
        pthread_mutex_lock(&d_lock);
        atm_tx_check();
        pthread_mutex_unlock(&d_lock);
    }
    std::shared_ptr<b500::ManualClock> clock_;
};

// A reply carries nothing here that singles out one request, so VPI, VCI and type together decide:
// entries 0 and 1 both become OK. Entry 2 differs only in type and stays pending, and the unused
// fifth entry stays NA.
TEST_F(Entries, RepliesMatchEveryEqualPendingEntry)
{
    sent(0, 1, 32, ATMCELL_F5EE);
    sent(1, 1, 32, ATMCELL_F5EE);
    sent(2, 1, 32, ATMCELL_F5SG);
    sent(3, 2, 4, ATMCELL_F4EE);
    atm_tx_received(1, 32, ATMCELL_F5EE);
    EXPECT_EQ((std::vector<int>{VPSTAT_OK, VPSTAT_OK, VPSTAT_SENT, VPSTAT_SENT, VPSTAT_NA}), states());
    b500test::StdoutCapture out;
    atm_tx_received(9, 99, ATMCELL_F5EE);
    EXPECT_NE(std::string::npos, out.text().find("** Unknown OAM loop back reply msg, vpi=9, vci=99, type=3"));
    EXPECT_EQ((std::vector<int>{VPSTAT_OK, VPSTAT_OK, VPSTAT_SENT, VPSTAT_SENT, VPSTAT_NA}), states());
}

// The limit is exclusive: at exactly 2000 ms the entry is still pending, and one millisecond more
// times it out.
TEST_F(Entries, APendingEntryTimesOutAfterTwoSeconds)
{
    sent(0, 1, 32, ATMCELL_F5EE);
    clock_->advanceNs(2000 * b500::kNsPerMs);
    check();
    EXPECT_EQ(VPSTAT_SENT, states()[0]);
    clock_->advanceNs(b500::kNsPerMs);
    check();
    EXPECT_EQ(VPSTAT_TIMEOUT, states()[0]);
}

TEST_F(Entries, ARequestOfTheFarEndChangesNoEntry)
{
    sent(0, 1, 32, ATMCELL_F5EE);
    unsigned char cell[64];
    // The last argument 0 makes this a request, with the same address and type as the pending
    // entry. Only the request mark keeps it from being taken for the reply.
    atm_cell_lp(cell, sizeof cell, ATMCELL_F5EE, 1, 32, 0);
    eng_onOamEvt(cell, 53);  // no send queue here: the answer's post fails and is logged
    EXPECT_EQ(VPSTAT_SENT, states()[0]);
    pthread_mutex_lock(&d_lock);
    EXPECT_EQ(1, f_oamRst.f5_cnt);
    pthread_mutex_unlock(&d_lock);
}

// Counters 0, 2, 4 and 10 are cells sent, HEC errors, cells received and cells dropped. Counts add
// up over calls, but the rates come from the latest reading alone: 1000 cells of 53 * 8 = 424 bits
// give 424000 after either call.
TEST_F(Entries, CountersAccumulateWideAndSaturate)
{
    ACK_ATM_TC_LinkPmParamGet p;
    memset(&p, 0, sizeof p);
    p.Counter[0] = 1000;
    p.Counter[2] = 3;
    p.Counter[4] = 990;
    p.Counter[10] = 7;
    b500test::StdoutCapture out;
    pthread_mutex_lock(&d_lock);
    atm_oam_applycnt(&p);
    atm_oam_applycnt(&p);
    SHDSL_ATM_OAM_RESULT r = f_oamRst;
    pthread_mutex_unlock(&d_lock);
    EXPECT_EQ((std::vector<int>{2000, 1980, 14, 6, 424000, 419760, 0}),
              (std::vector<int>{r.tx_cnt, r.rx_cnt, r.rx_dropped, r.hec_error, r.tx_rate, r.rx_rate, r.tx_dropped}));
    EXPECT_NE(std::string::npos, out.text().find("ATM Counter (Channel 0): tx=1000, rx=990, dropped=7, HEC error=3"));

    // 2^31 cells and more: the fields stay at INT32_MAX, never negative.
    p.Counter[0] = 0x80000000u;
    p.Counter[4] = 0xFFFFFFFFu;
    pthread_mutex_lock(&d_lock);
    for (int i = 0; i < 3; ++i)
        atm_oam_applycnt(&p);
    r = f_oamRst;
    // The wide total keeps counting after the int fields have stopped: 2000 + 3 * 2^31 is
    // 6442452944, far over INT32_MAX.
    const uint64_t tx = f_oamTotals.tx;
    pthread_mutex_unlock(&d_lock);
    EXPECT_EQ(INT32_MAX, r.tx_cnt);
    EXPECT_EQ(INT32_MAX, r.rx_cnt);
    EXPECT_EQ(INT32_MAX, r.tx_rate);
    EXPECT_EQ(INT32_MAX, r.rx_rate);
    EXPECT_EQ(2000u + 3ull * 0x80000000u, tx);
}

// One dump line: the label padded to 32 characters, then the value.
std::string padded(const std::string& label, int value)
{
    std::string s = label;
    // resize pads a short label but would cut one longer than 32 characters, so the labels
    // compared must fit.
    s.resize(32, ' ');
    return s + " " + std::to_string(value) + "\n";
}

// Raises one counter at a time, so an index missing from a list, or one too many in it, fails
// under its own trace. Indexes 0, 1, 8 and 9 are in both lists.
TEST(EfmCounters, ChecksAndDumpsCoverTheirLists)
{
    const int tcListed[] = {0, 1, 4, 5, 6, 8, 9};
    const int macListed[] = {0, 1, 2, 7, 8, 9, 10, 19, 20, 21};
    for (int i = 0; i < 31; ++i) {
        SCOPED_TRACE(i);
        ACK_DbgCounterRead a, b;
        memset(&a, 0, sizeof a);
        b = a;
        b.Counter[i] = 5;
        const bool tc = std::find(std::begin(tcListed), std::end(tcListed), i) != std::end(tcListed);
        const bool mac = std::find(std::begin(macListed), std::end(macListed), i) != std::end(macListed);
        EXPECT_EQ(tc ? 1 : 0, efm_tc_checkcnt(&a, &b));
        EXPECT_EQ(mac ? 1 : 0, efm_mac_checkcnt(&a, &b));
        b500test::StdoutCapture out;
        efm_tc_dumpcnt(&a, &b);
        efm_mac_dumpcnt(&a, &b);
        const std::string text = out.text();
        // Both dumps write into the same capture, so these labels serve to recognise the TC lines.
        // Index 2, listed for the MAC only, must show none of them.
        EXPECT_EQ(tc, text.find("RX From System") != std::string::npos || text.find("To Line") != std::string::npos ||
                          text.find("From Line") != std::string::npos)
            << text;
        if (i == 27)
            EXPECT_NE(std::string::npos, text.find(padded("Overflow", 5))) << "dumped, not checked";
    }
    ACK_DbgCounterRead a, b;
    memset(&a, 0, sizeof a);
    b = a;
    b.Counter[4] = 17;
    b.Counter[5] = 16;
    b500test::StdoutCapture out;
    efm_tc_dumpcnt(&a, &b);
    // Comparing the whole output also proves that unchanged counters print nothing.
    EXPECT_EQ(padded("TX To Line", 17) + padded("RX From Line", 16), out.text());
}

}  // namespace
