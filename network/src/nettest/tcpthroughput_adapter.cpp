/*
 * Translates between the wire records and the TCP throughput engine. applyTestSetting fills
 * m_stConfig and has to run before the engine's startTest, which checks the values it left. From
 * then on the engine calls the report methods at its start, about once a second and at the end;
 * each copies the engine's current data and statistics into a fresh record and sends it for the
 * port.
 */
#include "tcpthroughput_adapter.h"

#include "transfer_adapters.h"

#include <string.h>

namespace {

constexpr int kRptResult = 20118;
constexpr int kRptSession = 20119;
constexpr int kRwSize = 131072;

// A zeroed report 20118 with the flags that open it.
stIPC_TCPTHRPT_result resultRecord(int running, int failed, int inet6, int srvmode)
{
    stIPC_TCPTHRPT_result r;
    // Clearing the whole record makes fields the caller does not fill, and any padding, go out as
    // zero instead of stack contents.
    memset(&r, 0, sizeof r);
    r.flag_valid = 1;
    r.flag_running = running;
    r.flag_failed = failed;
    r.flag_abort = CNetBase::isExecExit() ? 1 : 0;
    r.flag_inet6 = inet6;
    r.flag_srvmode = srvmode;
    return r;
}

}  // namespace

void CB500NetTest_TcpThrpt::koSesStat2b500SesStat(const KONET_TCPTHRPT_SESSTAT* pKoStat,
                                                   st_TCPTHRPT_sesstat* pB500Stat)
{
    if (pKoStat && pB500Stat)
        nettest::tcpSesStatToRecord(*pKoStat, pB500Stat);
}

int CB500NetTest_TcpThrpt::applyTestSetting(const void* pTestArg, int)
{
    const auto* s = static_cast<const stIPC_TCPTHRPT_setup*>(pTestArg);
    memset(&m_stConfig, 0, sizeof m_stConfig);
    m_stConfig.use_inet6 = s->use_inet6 != 0;
    // use_client alone picks the role, so exactly one of the two flags is set and one set of
    // fields below is filled.
    m_stConfig.server_test = s->use_client == 0;
    m_stConfig.client_test = s->use_client != 0;
    m_stConfig.tcp_rwsize = kRwSize;
    m_stConfig.tcp_winsize = 0;
    if (m_stConfig.server_test) {
        // A port above 65535 becomes 0, which the engine's start step refuses: 70000 ends as a
        // failed test, not as some other port.
        m_stConfig.server_locport = s->server_locport > 65535 ? 0 : static_cast<int>(s->server_locport);
    } else {
        copyRecordText(m_stConfig.client_peerhost, sizeof m_stConfig.client_peerhost, s->client_remhost,
                       sizeof s->client_remhost);
        m_stConfig.client_peerport = s->client_remport > 65535 ? 0 : static_cast<int>(s->client_remport);
        m_stConfig.client_testtime = s->client_testtime;
    }
    return 0;
}

int CB500NetTest_TcpThrpt::reportTCPThrptClient(int bRunning)
{
    // The engine may call this in either role; -1 means nothing was sent.
    if (!m_stConfig.client_test)
        return -1;
    stIPC_TCPTHRPT_result r = resultRecord(bRunning, m_stClientData.flagFailed, m_stConfig.use_inet6, 0);
    st_TCPTHRPT_clientret& c = r.clientret;
    c.err_resolve = m_stClientData.errResolve;
    c.err_connect = m_stClientData.errConnect;
    c.err_send = m_stClientData.errSend;
    c.server_addr4 = m_stClientData.client_peeraddr4;
    c.server_addr6 = m_stClientData.client_peeraddr6;
    c.server_port = m_stClientData.client_peerport;
    koSesStat2b500SesStat(&m_stClientStat, &c.client_stat);
    sendMeasResult(kRptResult, m_iPortID, &r, sizeof r);
    return 0;
}

int CB500NetTest_TcpThrpt::reportTCPThrptServer(int bRunning)
{
    if (!m_stConfig.server_test)
        return -1;
    stIPC_TCPTHRPT_result r = resultRecord(bRunning, m_stServerData.flagFailed, m_stConfig.use_inet6, 1);
    st_TCPTHRPT_serverret& s = r.serverret;
    s.srvses_number = kSessions;
    // Counted at the moment of the report, so a session that has just ended is already left out.
    s.srvses_runnum = runningSessions();
    s.server_addr4 = m_stServerData.server_addr4;
    s.server_addr6 = m_stServerData.server_addr6;
    s.server_port = m_stServerData.server_port;
    koSesStat2b500SesStat(&m_stServerStat, &s.server_stat);
    sendMeasResult(kRptResult, m_iPortID, &r, sizeof r);
    return 0;
}

int CB500NetTest_TcpThrpt::reportTCPThrptSrvSes(int bRunning, int i)
{
    if (i < 0 || i >= kSessions)
        return -1;
    const TCPTHRPT_SESDATA& d = m_stSrvSesData[i];
    stIPC_TCPTHRPT_srvses r;
    memset(&r, 0, sizeof r);
    // Validity comes from the slot here, while the totals are marked valid in resultRecord. The
    // running flag is the caller's: the engine passes 0 for the last report of a session.
    r.flag_valid = d.flagValid;
    r.flag_running = bRunning;
    r.flag_failed = d.flagFailed;
    r.flag_abort = isExecExit() ? 1 : 0;
    r.flag_inet6 = m_stConfig.use_inet6;
    r.srvses_number = kSessions;
    r.srvses_index = i;
    r.client_addr4 = d.client_addr4;
    r.client_addr6 = d.client_addr6;
    r.client_port = static_cast<int32_t>(d.client_port);
    koSesStat2b500SesStat(&m_stSrvSesStat[i], &r.srvses_stat);
    sendMeasResult(kRptSession, m_iPortID, &r, sizeof r);
    return 0;
}
