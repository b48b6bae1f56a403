/*
 * Holds the command datagram code to one byte layout, from both directions. The parse tests hand
 * whole and damaged datagrams to b500IpcCheck, which returns 0 or the number of the step that
 * failed, and look at the decoded fields only after a 0. The build test compares what b500IpcBuild
 * writes with the same golden bytes, so parser and builder cannot drift apart unnoticed. The
 * catalogue test looks types up by number and compares their names and record sizes. No socket is
 * opened and the tests share only constant data.
 */
#include "b500ipc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The golden probe of port 1 with the cookie 0x12345678.
const std::vector<uint8_t> kGoldenProbe = {0x4B, 0x4F, 0x56, 0x41, 0x49, 0x50, 0x43, 0x00, 0x20, 0x00, 0x00,
                                           0x00, 0x75, 0x27, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12, 0x01, 0x00,
                                           0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};

// A datagram of total bytes whose size field says size.
std::vector<uint8_t> datagram(size_t total, int32_t size)
{
    // Under 32 bytes the fill is all there is, so a short datagram carries no tag and no size
    // field.
    std::vector<uint8_t> d(total, 0xAB);
    if (total >= 32) {
        // Eight bytes take the NUL after the seven letters along, since the check counts it as
        // part of the tag.
        memcpy(d.data(), B500_IPC_TAG, 8);
        memcpy(d.data() + 8, &size, 4);
        int32_t type = eIPC_cmd_NETPORT_probe;
        memcpy(d.data() + 12, &type, 4);
    }
    return d;
}

TEST(IpcCheck, Table)
{
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        int step;
        int payload;
    };
    auto tag7 = datagram(32, 32);
    tag7[6] = 'X';
    auto tag8 = datagram(32, 32);
    tag8[7] = 'X';
    // Step 13 means fewer than 32 bytes or a size field below 32, 21 a wrong tag, 22 a size above
    // the received length or above 1400. Bytes behind the stated size are ignored: 40 bytes with
    // size 36 pass with a payload of 36 - 32 = 4.
    std::vector<Row> rows = {
        {"golden probe", kGoldenProbe, 0, 0},
        {"31 bytes", datagram(31, 31), 13, 0},
        {"size 20", datagram(32, 20), 13, 0},
        {"negative size", datagram(32, -1), 13, 0},
        {"size 40 on 36 bytes", datagram(36, 40), 22, 0},
        {"7th tag letter wrong", tag7, 21, 0},
        {"8th tag byte not NUL", tag8, 21, 0},
        {"1400 bytes, size 1400", datagram(1400, 1400), 0, 1368},
        {"1401 bytes, size 1401", datagram(1401, 1401), 22, 0},
        {"1401 bytes, size 1400", datagram(1401, 1400), 0, 1368},
        {"40 bytes, size 36", datagram(40, 36), 0, 4},
        {"empty", {}, 13, 0},
    };
    for (const Row& r : rows) {
        B500IpcHeader h = {};
        int step = b500IpcCheck(r.bytes.data(), r.bytes.size(), &h);
        EXPECT_EQ(step, r.step) << r.name;
        if (step == 0) {
            EXPECT_EQ(h.payload_size, r.payload) << r.name;
            // The payload is not copied but points into the datagram, so the header is of use only
            // while those bytes live.
            EXPECT_EQ(h.payload, r.bytes.data() + 32) << r.name;
        }
    }
}

TEST(IpcCheck, GoldenProbeFields)
{
    B500IpcHeader h;
    ASSERT_EQ(b500IpcCheck(kGoldenProbe.data(), kGoldenProbe.size(), &h), 0);
    EXPECT_EQ(h.type, 10101);
    EXPECT_EQ(h.receiver, 0x12345678u);
    EXPECT_EQ(h.port_id, 1);
    EXPECT_EQ(h.size, 32);
}

TEST(IpcBuild, ProbeAndAnswerBytes)
{
    uint8_t buf[B500_IPC_MAX_SIZE];
    ASSERT_EQ(b500IpcBuild(buf, sizeof buf, eIPC_cmd_NETPORT_probe, 1, 0x12345678, nullptr, 0), 32u);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 32), kGoldenProbe);
    ASSERT_EQ(b500IpcBuild(buf, sizeof buf, eIPC_rpt_NETPORT_closed, 1, 0x12345678, nullptr, 0), 32u);
    // The type sits at offset 12, low byte first: 20102 is 0x4E86, hence 86 4E 00 00.
    EXPECT_EQ(std::vector<uint8_t>(buf + 12, buf + 16), (std::vector<uint8_t>{0x86, 0x4E, 0x00, 0x00}));

    // One byte more than fits, so the refused call below still names memory that exists. The limit
    // is 1400 - 32 = 1368.
    std::vector<uint8_t> payload(1369, 1);
    EXPECT_EQ(b500IpcBuild(buf, sizeof buf, 20112, 1, 0, payload.data(), 1368), 1400u);
    EXPECT_EQ(b500IpcBuild(buf, sizeof buf, 20112, 1, 0, payload.data(), 1369), 0u);
    EXPECT_EQ(b500IpcBuild(buf, sizeof buf, 20112, 1, 0, nullptr, 4), 0u);
    // 32 + 80 = 112 bytes do not fit into the 100 offered, and 0 tells the caller that there is
    // nothing to send.
    EXPECT_EQ(b500IpcBuild(buf, 100, 20112, 1, 0, payload.data(), 80), 0u) << "buffer too small";
}

TEST(IpcCatalogue, SizesAndNames)
{
    struct Row {
        int type;
        const char* name;
        int size;
    } rows[] = {
        {10100, "eIPC_cmd_CLOSEALLNET", 68}, {10101, "eIPC_cmd_NETPORT_probe", 0},
        {10104, "eIPC_cmd_ETHPORT_setup", 56}, {10114, "eIPC_cmd_PING", 96},
        {10211, "eIPC_cmd_WIFICONN", 184}, {20102, "eIPC_rpt_NETPORT_closed", 0},
        {20113, "eIPC_rpt_TRACE_result", 1252}, {20211, "eIPC_rpt_WIFICONN_result", 124},
    };
    for (const Row& r : rows) {
        const B500IpcType* t = b500IpcFind(r.type);
        ASSERT_NE(t, nullptr) << r.type;
        EXPECT_STREQ(t->name, r.name);
        EXPECT_EQ(b500IpcRecordSize(r.type), r.size) << r.name;
    }
    EXPECT_EQ(b500IpcFind(10118), nullptr);
    // An unknown type gives -1, because 0 is already the answer for a known type without a record,
    // such as the probe.
    EXPECT_EQ(b500IpcRecordSize(10118), -1);
    for (const B500IpcType& t : kIpcReports)
        EXPECT_LE(t.size, B500_IPC_MAX_PAYLOAD) << t.name;
}

}  // namespace
