// The VLAN ARP, address resolution and stream test objects without a
// network: settings taken from the command records, report records built
// from the engines' state, the time-out bound, the ping program's words and
// how its output is read.
#include "cb500nettest_addrres.h"
#include "cb500nettest_vlanarp.h"
#include "ckq500nettest_multistream.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

// The using declarations make inherited state public, so a test can read what the settings became
// and plant a sent request or a received reply without any socket. They compile only while the
// base keeps these members at least protected.
class VlanArpUnderTest : public CB500NetTest_VlanArp {
public:
    VlanArpUnderTest() : CB500NetTest_VlanArp(1, 0x1234) {}
    using CNetTest_VlanArp::m_bReplyRecv;
    using CNetTest_VlanArp::m_bReqSent;
    using CNetTest_VlanArp::m_cReplyMAC;
    using CNetTest_VlanArp::m_iTagNum;
    using CNetTest_VlanArp::m_iTagsBuilt;
    using CNetTest_VlanArp::m_iTimeout;
    using CNetTest_VlanArp::m_tvReply;
    using CNetTest_VlanArp::m_tvSend;
};

// All four tag slots are filled whatever count is passed, so a count of 6 or -1 tests only how the
// count is bounded. Priorities run from 9 to 12 and ids from 4097 to 4100, too large for a tag's
// 3-bit and 12-bit fields, which shows whether the report masks them.
stIPC_VLANARP_setup vlanSetup(int tags)
{
    stIPC_VLANARP_setup s;
    memset(&s, 0, sizeof s);
    s.arp_magic = 0x7FFF0001;
    s.time_out = 2;
    s.with_vlan_tags = tags;
    for (int i = 0; i < 4; ++i) {
        s.vlan_tags[i].protocol = 0x88A8;
        s.vlan_tags[i].priority = static_cast<uint32_t>(9 + i);
        s.vlan_tags[i].vlan_id = static_cast<uint32_t>(4097 + i);
    }
    inet_pton(AF_INET, "198.51.100.7", &s.dst_addr);
    return s;
}

TEST(VlanArpAdapter, SettingsAndReport)
{
    // The record has room for four tags, so a count of six must come out as 4, and a negative one
    // as 0.
    struct Case {
        const char* what;
        int tags;
        int used;
    } cases[] = {{"no tags", 0, 0}, {"two", 2, 2}, {"four", 4, 4}, {"six", 6, 4}, {"negative", -1, 0}};
    for (const Case& c : cases) {
        VlanArpUnderTest t;
        stIPC_VLANARP_setup s = vlanSetup(c.tags);
        EXPECT_EQ(t.applyTestSetting(&s, sizeof s), 0) << c.what;
        EXPECT_EQ(t.m_iTagNum, c.used) << c.what;
        EXPECT_EQ(t.m_iTimeout, 2) << c.what;
        // No device in this process: the start fails, the tags are built.
        EXPECT_EQ(t.startTest(), -1) << c.what;
        EXPECT_EQ(t.m_iTagsBuilt, c.used) << c.what;
        stIPC_VLANARP_result r = t.buildResult(0);
        EXPECT_EQ(r.test_running, 0) << c.what;
        EXPECT_EQ(r.overall_step, em_step_init) << c.what;
        EXPECT_EQ(r.arp_magic, 0x7FFF0001) << c.what;
        EXPECT_EQ(r.with_vlan_tags, c.used) << c.what;
        // The report leaves the protocol at 0 although the setup gave 0x88A8, while priority and
        // id come back unmasked: the first tag reads 9 and 4097, not 1 and 1.
        for (int i = 0; i < c.used; ++i) {
            EXPECT_EQ(r.vlan_tags[i].protocol, 0u) << c.what;
            EXPECT_EQ(r.vlan_tags[i].priority, static_cast<uint32_t>(9 + i)) << c.what;
            EXPECT_EQ(r.vlan_tags[i].vlan_id, static_cast<uint32_t>(4097 + i)) << c.what;
        }
        EXPECT_EQ(r.dst_addr.s_addr, s.dst_addr.s_addr) << c.what;
    }
}

TEST(VlanArpAdapter, Steps)
{
    // The reply case crosses a second boundary: from 100.999000 to 101.000500 the microsecond
    // parts differ by -998500, and the carried second makes that 1500.
    struct Case {
        const char* what;
        int sent, replied;
        int step;
        int resp;
    } cases[] = {
        {"no request", 0, 0, em_step_init, 0},
        {"no reply", 1, 0, em_step_fail, 0},
        {"reply", 1, 1, em_step_pass, 1500},
    };
    for (const Case& c : cases) {
        VlanArpUnderTest t;
        t.m_bReqSent = c.sent;
        t.m_bReplyRecv = c.replied;
        if (c.sent)
            t.m_tvSend = timeval{100, 999000};
        if (c.replied) {
            t.m_tvReply = timeval{101, 500};
            memcpy(t.m_cReplyMAC, "\x02\x00\x00\x00\x10\x20", 6);
        }
        stIPC_VLANARP_result r = t.buildResult(0);
        EXPECT_EQ(r.overall_step, c.step) << c.what;
        EXPECT_EQ(r.host_resp, c.resp) << c.what;
        EXPECT_EQ(r.mac_addr[5], c.replied ? 0x20 : 0) << c.what;
        // A MAC fills bytes 0 to 5, so the byte after it must stay zero even when a reply was
        // copied in.
        EXPECT_EQ(r.mac_addr[6], 0) << c.what;
    }
}

class AddrResUnderTest : public CB500NetTest_AddrRes {
public:
    AddrResUnderTest() : CB500NetTest_AddrRes(2, 0x99) {}
    using CNetTest_AddrRes::m_bResolved;
    using CNetTest_AddrRes::m_bUseInet6;
    using CNetTest_AddrRes::m_cMAC;
    using CNetTest_AddrRes::m_iTimeout;
    using CNetTest_AddrRes::m_tvResp;
};

TEST(AddrResAdapter, SettingsAndReport)
{
    stIPC_NetAddrRes_setup s;
    memset(&s, 0, sizeof s);
    s.switch_on = 1;
    s.res_magic = -5;
    s.time_out = 3000;
    // Any nonzero switch must be stored as 1; the report is checked for the same 1 further down.
    s.use_inet6 = 5;
    inet_pton(AF_INET6, "2001:db8:100::1", &s.dst_addr6);
    AddrResUnderTest t;
    EXPECT_EQ(t.applyTestSetting(&s, sizeof s), 0);
    EXPECT_EQ(t.m_bUseInet6, 1);
    // The setting keeps the full 3000 seconds; the bound is applied by waitUs when seconds become
    // microseconds.
    EXPECT_EQ(t.m_iTimeout, 3000);
    EXPECT_EQ(t.startTest(), 0);
    stIPC_NetAddrRes_result r = t.buildResult(0);
    EXPECT_EQ(r.flag_running, 0);
    EXPECT_EQ(r.flag_resolved, 0);
    EXPECT_EQ(r.res_magic, -5);
    EXPECT_EQ(r.use_inet6, 1);
    EXPECT_EQ(memcmp(&r.dst_addr6, &s.dst_addr6, 16), 0);
    EXPECT_EQ(r.host_resp, 0);

    t.m_bResolved = 1;
    // This is an elapsed time, not a point in time: 0 s and 345 us must be reported as 345.
    t.m_tvResp = timeval{0, 345};
    memcpy(t.m_cMAC, "\xaa\xbb\xcc\xdd\xee\xff", 6);
    r = t.buildResult(0);
    EXPECT_EQ(r.flag_resolved, 1);
    EXPECT_EQ(r.host_resp, 345);
    EXPECT_EQ(r.mac_addr[0], 0xAA);
    // A running report never says resolved.
    r = t.buildResult(1);
    EXPECT_EQ(r.flag_running, 1);
    EXPECT_EQ(r.flag_resolved, 0);
    // A response time beyond the field saturates.
    t.m_tvResp = timeval{5000, 0};
    // 5000 s is 5000000000 us, more than an int holds, so the report must give INT_MAX and not a
    // wrapped value.
    EXPECT_EQ(t.buildResult(0).host_resp, INT_MAX);
}

TEST(AddrResAdapter, WaitBound)
{
    // The bound is 2147 whole seconds either way, since 2148000000 us would pass INT_MAX
    // (2147483647). Small negative values are converted as they are, so -3 gives -3000000.
    struct Case {
        int seconds;
        int us;
    } cases[] = {{0, 0}, {1, 1000000}, {2147, 2147000000}, {2148, 2147000000}, {3000, 2147000000},
                 {INT_MAX, 2147000000}, {-3, -3000000}, {INT_MIN, -2147000000}};
    for (const Case& c : cases)
        EXPECT_EQ(CNetTest_AddrRes::waitUs(c.seconds), c.us) << c.seconds;
}

TEST(StreamPing, ProgramWordsAndOutput)
{
    in_addr a;
    inet_pton(AF_INET, "198.51.100.1", &a);
    EXPECT_EQ(CKQ500NetTest_MutilStreamPing::pingCommand(a, "tap_0_3"),
              (std::vector<std::string>{"ping", "198.51.100.1", "-I", "tap_0_3", "-c", "2"}));
    const std::string head = "PING 198.51.100.1 (198.51.100.1) from 198.51.100.50 tap_0_0: 56(84) bytes of data.\n";
    // The padding puts "time=" at offset 191, so a search limited to the start of the output would
    // miss the second answer. The unreachable case has the header and an icmp_seq but no answer,
    // so neither may count as a reply.
    struct Case {
        const char* what;
        std::string out;
        bool reply;
    } cases[] = {
        {"nothing", "", false},
        {"short, no reply", "ping: connect: Network is unreachable\n", false},
        {"first lost, second answered (time= after byte 127)",
         head + "\n" + std::string(60, ' ') + "\n64 bytes from 198.51.100.1: icmp_seq=2 ttl=64 time=0.38 ms\n", true},
        {"unreachable", head + "From 198.51.100.50 icmp_seq=1 Destination Host Unreachable\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CKQ500NetTest_MutilStreamPing::outputShowsReply(c.out), c.reply) << c.what;
}

}  // namespace
