/*
 * Fills the traceroute engine's members from a setup record and flattens its hop table into a
 * fixed-size result. buildResult only reads engine state, so it can serve a report during the run
 * as well as the final one. The caller's running flag, not the engine, tells the two apart.
 */
#include "cb500nettest_traceroute.h"

#include "netlog.h"

#include <cstring>

CB500NetTest_TraceRoute::CB500NetTest_TraceRoute(int iPortID, unsigned uiReceiver)
    : CNetTest_TraceRoute(iPortID, uiReceiver)
{
}

int CB500NetTest_TraceRoute::applyTestSetting(const void* pTestArg, int iTestArgSize)
{
    NETLOG_MOD(TRACETEST_DBGLEVEL, 0, "apply trace route setting ...");
    clearConfig();
    stIPC_TRACE_setup s = settingRecord<stIPC_TRACE_setup>(pTestArg, iTestArgSize);
    m_bUseInet6 = s.use_inet6 ? 1 : 0;
    memcpy(m_szHost, s.dst_host, sizeof s.dst_host - 1);   // at most 63 characters
    m_szHost[sizeof s.dst_host - 1] = '\0';
    m_iTimeoutSec = s.time_out;
    m_iHopMax = s.hop_max;
    NETLOG_MOD(TRACETEST_DBGLEVEL, 0, "trace route setting applied!");
    return 0;
}

// A failed lookup reports em_step_notavailable and leaves all other fields zero.
stIPC_TRACE_result CB500NetTest_TraceRoute::buildResult(int running) const
{
    stIPC_TRACE_result r;
    memset(&r, 0, sizeof r);
    if (m_bDnsFail) {
        r.overall_step = em_step_notavailable;
        return r;
    }
    r.test_time.time_start = static_cast<int32_t>(m_llStartUs / 1000000);
    if (running)
        r.overall_step = em_step_inprogress;
    else if (m_bStartFailed)
        r.overall_step = em_step_fail;
    else if (!m_llStartUs)
        r.overall_step = em_step_init;
    else {
        // Elapsed time needs a stop time and is cut to whole seconds: 2900000 us gives 2.
        if (m_llStopUs)
            r.test_time.time_elapse = static_cast<int32_t>((m_llStopUs - m_llStartUs) / 1000000);
        r.overall_step = m_table.step() > 0 ? em_step_pass : em_step_fail;
    }
    r.use_inet6 = m_bUseInet6 ? 1 : 0;
    if (m_bUseInet6)
        r.dst_addr6 = m_addr6;
    else
        r.dst_addr4 = m_addr4;
    int steps = m_table.step();
    // The loop writes one r.hop entry per step, so this cap bounds its index.
    if (steps > B500_TRACE_HOPS)
        steps = B500_TRACE_HOPS;
    r.hop_num = steps;
    for (int i = 0; i < steps; ++i) {
        const tracebook::Hop* h = m_table.hop(i + 1);
        // A silent hop keeps its zeroed entry but still counts in hop_num, so position tells the
        // hop number: with hop 2 of 3 silent, hop_num is 3 and r.hop[1] is zero.
        if (!h || !h->sendUs || !h->replyUs)
            continue;
        r.hop[i].hop_resp = m_table.respMs(i + 1);
        // An IPv4 address takes just the first 4 bytes of the field.
        memcpy(&r.hop[i].hop_ipv6, h->addr, m_bUseInet6 ? 16 : 4);
    }
    return r;
}

int CB500NetTest_TraceRoute::reportTraceResult(int running)
{
    NETLOG_MOD(TRACETEST_DBGLEVEL, 0, "start(bRunning=%d, step=%d) ...", running, m_table.step());
    stIPC_TRACE_result r = buildResult(running);
    sendMeasResult(eIPC_rpt_TRACE_result, m_iPortID, &r, sizeof r);
    NETLOG_MOD(TRACETEST_DBGLEVEL, 0, "done!");
    return 0;
}
