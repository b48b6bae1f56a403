/*
 * Carries a ping run's data both ways between IPC records and the engine's members.
 * applyTestSetting fills the members the engine runs on; buildResult later reads the engine's
 * flags, times and m_book without changing them. reportPingResult joins the two ends: it takes the
 * clock, has the record built and sends it.
 */
#include "cb500nettest_ping.h"

#include "netlog.h"

#include <cstring>

CB500NetTest_Ping::CB500NetTest_Ping(int iPortID, unsigned uiReceiver) : CNetTest_Ping(iPortID, uiReceiver) {}

// clearConfig comes first, since it would otherwise wipe the values copied below.
int CB500NetTest_Ping::applyTestSetting(const void* pTestArg, int iTestArgSize)
{
    NETLOG_MOD(PINGTEST_DBGLEVEL, 0, "apply ping test settings ...");
    clearConfig();
    stIPC_PING_setup s = settingRecord<stIPC_PING_setup>(pTestArg, iTestArgSize);
    m_bUseInet6 = s.use_inet6 ? 1 : 0;
    // At most 63 characters: the client's text need not carry its NUL.
    memcpy(m_szHost, s.dst_host, sizeof s.dst_host - 1);
    m_szHost[sizeof s.dst_host - 1] = '\0';
    m_bContinuous = s.ping_continuous;
    m_iCount = s.ping_number;
    m_iRate = s.ping_speed;
    m_iTimeoutMs = s.ping_timeout;
    m_llEchoLen = pingbook::echoLength(s.ping_length, s.pkt_fixlen);
    NETLOG_MOD(PINGTEST_DBGLEVEL, 0, "ping test settings have been applied!");
    return 0;
}

// Invalid parameters and a failed name lookup return early, with the rest of the record zero.
stIPC_PING_result CB500NetTest_Ping::buildResult(int running, int64_t nowUs) const
{
    stIPC_PING_result r;
    memset(&r, 0, sizeof r);
    if (m_bInvalidParam) {
        r.overall_step = em_step_invalidparam;
        return r;
    }
    if (m_bDnsFail) {
        r.overall_step = em_step_fail;
        r.dns_fail = 1;
        return r;
    }
    const int64_t start = m_book.firstSendUs;
    const bool dnsAsked = m_tvDnsBegin.tv_sec || m_tvDnsBegin.tv_usec;
    // The order decides: a running test reports progress whatever else is set. After that, a pass
    // needs a first send, a stop time and one reply, so 1 answer to 10 echoes passes. A lookup
    // without a send ends as unknown.
    if (running)
        r.overall_step = em_step_inprogress;
    else if (m_bStartFailed)
        r.overall_step = em_step_fail;
    else if (!dnsAsked && !start)
        r.overall_step = em_step_init;
    else if (start && m_llStopUs)
        r.overall_step = m_book.received > 0 ? em_step_pass : em_step_fail;
    else
        r.overall_step = em_step_unknown;
    if (start) {
        r.test_time.time_start = static_cast<int32_t>(start / 1000000);
        const int64_t end = m_llStopUs ? m_llStopUs : nowUs;
        // Whole seconds with a borrow: from 10.9 s to 12.1 s gives 12 - 10 - 1 = 1, where the
        // plain difference of seconds would say 2.
        r.test_time.time_elapse = pingbook::reportUs(end / 1000000 - start / 1000000 -
                                                     ((end % 1000000) < (start % 1000000) ? 1 : 0));
    }
    r.use_inet6 = m_bRunInet6;
    if (m_bRunInet6)
        r.dst_addr6 = m_addr6;
    else
        r.dst_addr4 = m_addr4;
    r.pkt_sent = pingbook::reportCount(m_book.sent);
    r.pkt_recv = pingbook::reportCount(m_book.received);
    r.pkt_dup = pingbook::reportCount(m_book.duplicates);
    r.pkt_unreach = pingbook::reportCount(m_book.unreachable);
    r.pkt_miss = pingbook::reportCount(m_book.missed);
    r.rtp_cur = pingbook::reportUs(m_book.curUs);
    r.rtp_avg = pingbook::reportUs(m_book.avgUs());
    r.rtp_min = pingbook::reportUs(m_book.minUs);
    r.rtp_max = pingbook::reportUs(m_book.maxUs);
    return r;
}

int CB500NetTest_Ping::reportPingResult(int running)
{
    stIPC_PING_result r = buildResult(running, clockUs());
    sendMeasResult(eIPC_rpt_PING_result, m_iPortID, &r, sizeof r);
    NETLOG_MOD(PINGTEST_DBGLEVEL, 0, "ping result(sent=%d,recv=%d,miss=%d) reported!", r.pkt_sent, r.pkt_recv,
               r.pkt_miss);
    return 0;
}
