// The ping and traceroute adapters: settings taken from the command records,
// report records built from the engines' state.
#include "cb500nettest_ping.h"
#include "cb500nettest_traceroute.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

// Opens the engine's state to the table below.
class PingUnderTest : public CB500NetTest_Ping {
public:
    PingUnderTest() : CB500NetTest_Ping(1, 0x1234) {}
    using CNetTest_Ping::m_bContinuous;
    using CNetTest_Ping::m_bDnsFail;
    using CNetTest_Ping::m_bInvalidParam;
    using CNetTest_Ping::m_bStartFailed;
    using CNetTest_Ping::m_book;
    using CNetTest_Ping::m_iCount;
    using CNetTest_Ping::m_iRate;
    using CNetTest_Ping::m_iTimeoutMs;
    using CNetTest_Ping::m_llEchoLen;
    using CNetTest_Ping::m_llStopUs;
    using CNetTest_Ping::m_szHost;
    using CNetTest_Ping::m_tvDnsBegin;
    using CNetTest_Ping::m_bUseInet6;
};

// A valid baseline that the test changes field by field.
stIPC_PING_setup pingSetup()
{
    stIPC_PING_setup s;
    // Fields not set below, such as use_inet6, are then zero rather than leftover stack bytes.
    memset(&s, 0, sizeof s);
    s.switch_on = 1;
    snprintf(s.dst_host, sizeof s.dst_host, "192.0.2.2");
    s.ping_number = 3;
    s.ping_speed = 1;
    // With the fixed part of 28 on the next line this gives the 36 bytes of echo data expected
    // later.
    s.ping_length = 64;
    s.pkt_fixlen = 28;
    s.ping_timeout = 1500;
    return s;
}

TEST(PingAdapter, TakesTheSetupRecord)
{
    PingUnderTest p;
    stIPC_PING_setup s = pingSetup();
    // Any value but zero has to arrive as plain 1.
    s.use_inet6 = 7;
    EXPECT_EQ(p.applyTestSetting(&s, sizeof s), 0);
    EXPECT_STREQ(p.m_szHost, "192.0.2.2");
    EXPECT_EQ(p.m_bUseInet6, 1);
    EXPECT_EQ(p.m_iCount, 3);
    EXPECT_EQ(p.m_iRate, 1);
    EXPECT_EQ(p.m_iTimeoutMs, 1500);
    EXPECT_EQ(p.m_llEchoLen, 36);

    // A host text that fills all 64 bytes keeps 63 characters.
    memset(s.dst_host, 'h', sizeof s.dst_host);
    // Shorter than the fixed part of 28, so it is taken as the echo length unchanged.
    s.ping_length = 20;
    p.applyTestSetting(&s, sizeof s);
    // The record's field has no terminator now, so the copy has to stop at 63 characters and add
    // its own.
    EXPECT_EQ(strlen(p.m_szHost), 63u);
    EXPECT_EQ(p.m_llEchoLen, 20);
}

TEST(PingAdapter, ReportSteps)
{
    // 100 s, which puts the send time of the started rows, 2.5 s earlier, at 97.5 s. Start and
    // elapsed time are reported in whole seconds, as 97 and 2.
    const int64_t now = 100LL * 1000000;
    // Each row sets only what leads to its step. When nothing was sent, the step depends on
    // whether a name was looked up: init for a literal address, unknown for a name. Once something
    // was sent and the job has ended, one reply is enough for a pass.
    struct Case {
        const char* what;
        int running, invalid, dns, startFailed, received;
        bool dnsAsked, started, stopped;
        int step;
    } cases[] = {
        {"invalid length", 0, 1, 0, 0, 0, false, false, false, em_step_invalidparam},
        {"resolution failed", 0, 0, 1, 0, 0, true, false, false, em_step_fail},
        {"running", 1, 0, 0, 0, 0, false, true, false, em_step_inprogress},
        {"start failed", 0, 0, 0, 1, 0, false, false, false, em_step_fail},
        {"nothing sent, literal", 0, 0, 0, 0, 0, false, false, false, em_step_init},
        {"nothing sent, name", 0, 0, 0, 0, 0, true, false, false, em_step_unknown},
        {"answered", 0, 0, 0, 0, 1, false, true, true, em_step_pass},
        {"unanswered", 0, 0, 0, 0, 0, false, true, true, em_step_fail},
    };
    for (const Case& c : cases) {
        // A new object for each row, so that no flag or count carries over from the row before.
        PingUnderTest p;
        p.m_book.start(2048, 1000000);
        p.m_bInvalidParam = c.invalid;
        p.m_bDnsFail = c.dns;
        p.m_bStartFailed = c.startFailed;
        // A begin time other than zero is what marks that resolution was asked for.
        if (c.dnsAsked)
            p.m_tvDnsBegin = timeval{5, 0};
        if (c.started) {
            uint16_t seq = p.m_book.noteSent(now - 2500000);
            if (c.received)
                p.m_book.noteReply(seq, now - 2500000 + 700);
        }
        // The running row has no stop time, so its elapsed time comes from the now passed in; both
        // ways must give 2.
        if (c.stopped)
            p.m_llStopUs = now;
        stIPC_PING_result r = p.buildResult(c.running, now);
        EXPECT_EQ(r.overall_step, c.step) << c.what;
        // Expected to be 0 in the running row too: there, progress shows only in overall_step.
        EXPECT_EQ(r.test_running, 0) << c.what;
        EXPECT_EQ(r.dns_fail, c.dns) << c.what;
        if (c.started) {
            EXPECT_EQ(r.test_time.time_start, 97) << c.what;
            EXPECT_EQ(r.test_time.time_elapse, 2) << c.what;
            EXPECT_EQ(r.pkt_sent, 1) << c.what;
        }
        if (c.received)
            EXPECT_EQ(r.rtp_cur, 700) << c.what;
    }
}

TEST(PingAdapter, CountsSaturate)
{
    PingUnderTest p;
    p.m_book.start(2048, 1000000);
    // Set directly, as 2^33 requests could not be sent in a test. Sent and the longest time exceed
    // 32 bits and must stick at INT32_MAX, while the small missed count passes unchanged.
    p.m_book.sent = 1ULL << 33;
    p.m_book.missed = 5;
    p.m_book.maxUs = 1LL << 40;
    stIPC_PING_result r = p.buildResult(1, 0);
    EXPECT_EQ(r.pkt_sent, INT32_MAX);
    EXPECT_EQ(r.pkt_miss, 5);
    EXPECT_EQ(r.rtp_max, INT32_MAX);
}

// Opens the traceroute engine's state in the same way as PingUnderTest does for ping.
class TraceUnderTest : public CB500NetTest_TraceRoute {
public:
    TraceUnderTest() : CB500NetTest_TraceRoute(2, 0x55) {}
    using CNetTest_TraceRoute::m_bDnsFail;
    using CNetTest_TraceRoute::m_iHopMax;
    using CNetTest_TraceRoute::m_iTimeoutSec;
    using CNetTest_TraceRoute::m_llStartUs;
    using CNetTest_TraceRoute::m_llStopUs;
    using CNetTest_TraceRoute::m_szHost;
    using CNetTest_TraceRoute::m_table;
};

TEST(TraceAdapter, SetupAndReport)
{
    TraceUnderTest t;
    stIPC_TRACE_setup s;
    memset(&s, 0, sizeof s);
    memset(s.dst_host, 'x', sizeof s.dst_host);
    s.time_out = 2;
    // One more than the table takes: the reset below cuts it to 60.
    s.hop_max = 61;
    t.applyTestSetting(&s, sizeof s);
    EXPECT_EQ(strlen(t.m_szHost), 63u);
    EXPECT_EQ(t.m_iTimeoutSec, 2);
    t.m_table.reset(t.m_iHopMax);
    EXPECT_EQ(t.m_table.hopMax(), 60);

    // Two hops: a router answered step 1, step 2 is open.
    t.m_table.setStep(1);
    t.m_table.noteProbe(1, 10000000);
    const uint8_t r1[4] = {10, 0, 1, 1};
    // The answer comes 4500 us after the probe and is reported as 4, in whole milliseconds.
    t.m_table.apply({TRACE_TIME_EXCEEDED, 2, 1}, r1, 4, 10004500);
    t.m_table.noteProbe(2, 10005000);
    t.m_llStartUs = 10000000;
    stIPC_TRACE_result r = t.buildResult(1);
    EXPECT_EQ(r.overall_step, em_step_inprogress);
    // No stop time is set yet, and buildResult takes no current time here, so the elapsed time of
    // a running trace stays 0.
    EXPECT_EQ(r.test_time.time_elapse, 0);
    // The open step counts as a hop as well, with a response time of 0 until it is answered.
    EXPECT_EQ(r.hop_num, 2);
    EXPECT_EQ(r.hop[0].hop_resp, 4);
    // Compared as bytes, since the address is kept in the order it has on the wire.
    EXPECT_EQ(0, memcmp(&r.hop[0].hop_ipv4, r1, 4));
    EXPECT_EQ(r.hop[1].hop_resp, 0);

    t.m_llStopUs = 13500000;
    r = t.buildResult(0);
    // A trace that has ended passes even though its last hop is still open. From 10 s to 13.5 s is
    // 3 whole seconds.
    EXPECT_EQ(r.overall_step, em_step_pass);
    EXPECT_EQ(r.test_time.time_start, 10);
    EXPECT_EQ(r.test_time.time_elapse, 3);

    TraceUnderTest none;
    none.m_table.setStep(1);
    r = none.buildResult(0);
    // A step was set but no start time, so the trace counts as never begun, yet it still reports
    // that one hop.
    EXPECT_EQ(r.overall_step, em_step_init);
    EXPECT_EQ(r.hop_num, 1);

    TraceUnderTest dns;
    dns.m_bDnsFail = 1;
    r = dns.buildResult(0);
    // A failed lookup gives a different step here than in the ping adapter, which reports fail. No
    // step was set, so there are no hops.
    EXPECT_EQ(r.overall_step, em_step_notavailable);
    EXPECT_EQ(r.hop_num, 0);
}

}  // namespace
