/*
 * Translates between the command protocol's address resolution records and the engine's members. A
 * setup record fills the configuration members; a report is built from the separate run members,
 * so it describes the run and not a configuration applied since.
 */
#include "cb500nettest_addrres.h"

#include "netlog.h"

#include <cstring>

CB500NetTest_AddrRes::CB500NetTest_AddrRes(int iPortID, unsigned uiReceiver) : CNetTest_AddrRes(iPortID, uiReceiver)
{
}

int CB500NetTest_AddrRes::applyTestSetting(const void* pTestArg, int iTestArgSize)
{
    NETLOG_MOD(ADDRRESTEST_DBGLEVEL, 0, "apply Addr Resolve arguments ...");
    clearConfig();
    stIPC_NetAddrRes_setup s;
    memset(&s, 0, sizeof s);
    // The size is tested for being positive before the cast, because a negative one would become a
    // huge size_t. A short record leaves the remaining fields 0, a longer one is cut.
    if (pTestArg && iTestArgSize > 0)
        memcpy(&s, pTestArg, static_cast<size_t>(iTestArgSize) < sizeof s ? static_cast<size_t>(iTestArgSize) : sizeof s);
    m_iCookie = s.res_magic;
    m_bUseInet6 = s.use_inet6 ? 1 : 0;
    m_iTimeout = s.time_out;
    m_stAddr4 = s.dst_addr4;
    m_stAddr6 = s.dst_addr6;
    NETLOG_MOD(ADDRRESTEST_DBGLEVEL, 0, "Addr Resolve arguments applied!");
    return 0;
}

stIPC_NetAddrRes_result CB500NetTest_AddrRes::buildResult(int running) const
{
    stIPC_NetAddrRes_result r;
    memset(&r, 0, sizeof r);
    if (running)
        r.flag_running = 1;
    else
        r.flag_resolved = m_bResolved;
    r.res_magic = m_iRunCookie;
    r.use_inet6 = m_bRunInet6;
    r.dst_addr4 = m_stRunAddr4;
    r.dst_addr6 = m_stRunAddr6;
    // Without a response time host_resp stays 0, which also keeps reportAddrResResult from logging
    // one.
    if (m_tvResp.tv_sec || m_tvResp.tv_usec)
        r.host_resp = CB500NetTest_Base::timeval2usecs(&m_tvResp);
    memcpy(r.mac_addr, m_cMAC, 6);
    return r;
}

int CB500NetTest_AddrRes::reportAddrResResult(int running)
{
    stIPC_NetAddrRes_result r = buildResult(running);
    if (r.host_resp)
        NETLOG_MOD(ADDRRESTEST_DBGLEVEL, 0, "Resp sec=%d, usec=%d", static_cast<int>(m_tvResp.tv_sec),
                   static_cast<int>(m_tvResp.tv_usec));
    sendMeasResult(eIPC_rpt_NetAddrRes_result, m_iPortID, &r, sizeof r);
    NETLOG_MOD(ADDRRESTEST_DBGLEVEL, 0, "Addr Resolve result reported!");
    return 0;
}
