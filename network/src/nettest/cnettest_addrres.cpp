/*
 * Resolves one IPv4 or IPv6 address to a MAC with a single call into the packet layer, then
 * reports once. The adapter fills the configuration, startTest copies it into the run fields and
 * clears the old result, and onMainLoop resolves and calls reportAddrResResult. The base versions
 * of applyTestSetting and of the report hook just return -1.
 */
#include "cnettest_addrres.h"

#include "netlog.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// A reference to the global level, so a change through either name reaches both.
int& CNetTest_AddrRes::ADDRRESTEST_DBGLEVEL = ::ADDRRESTEST_DBGLEVEL;

CNetTest_AddrRes::CNetTest_AddrRes(int iPortID, unsigned uiReceiver) : CNetTest(iPortID, uiReceiver)
{
    snprintf(m_szProcTitle, sizeof m_szProcTitle, "%s", "addrres-test");
    ADDRRESTEST_DBGLEVEL = netlog_str2level(getenv("ADDRRESTEST_DBGLEVEL"));
    clearConfig();
}

void CNetTest_AddrRes::clearConfig()
{
    m_iCookie = 0;
    m_bUseInet6 = 0;
    m_iTimeout = 0;
    m_stAddr4 = in_addr{};
    m_stAddr6 = in6addr_any;
}

int CNetTest_AddrRes::applyTestSetting(const void*, int)
{
    return -1;
}

int CNetTest_AddrRes::reportAddrResResult(int)
{
    return -1;
}

int CNetTest_AddrRes::stopTest()
{
    return 0;
}

int CNetTest_AddrRes::waitUs(int timeoutSeconds)
{
    // 3000 s is cut to 2147 s, which gives 2147000000 and stays below INT_MAX (2147483647);
    // without the limit the product would overflow.
    constexpr int kMaxSeconds = INT_MAX / 1000000;   // 2147
    if (timeoutSeconds > kMaxSeconds)
        timeoutSeconds = kMaxSeconds;
    if (timeoutSeconds < -kMaxSeconds)
        timeoutSeconds = -kMaxSeconds;
    return timeoutSeconds * 1000000;
}

int CNetTest_AddrRes::startTest()
{
    m_iRunCookie = m_iCookie;
    m_bRunInet6 = m_bUseInet6;
    m_stRunAddr4 = m_stAddr4;
    m_stRunAddr6 = m_stAddr6;
    m_bResolved = 0;
    m_tvResp = timeval{};
    memset(m_cMAC, 0, sizeof m_cMAC);
    return 0;
}

int CNetTest_AddrRes::onMainLoop()
{
    NETLOG_MOD(ADDRRESTEST_DBGLEVEL, 0, "resolve main loop start(pid=%d)...", static_cast<int>(getpid()));
    // The packet layer's lines of this run are the test's lines.
    const int saved = ADDRRES_DBGLEVEL;
    ADDRRES_DBGLEVEL = ADDRRESTEST_DBGLEVEL;
    const int wait = waitUs(m_iTimeout);
    int rc = m_bRunInet6 ? inet6ND_AddrRes(wait, &m_stRunAddr6, m_cMAC, &m_tvResp)
                         : arpEthINET4(wait, &m_stRunAddr4, m_cMAC, &m_tvResp);
    ADDRRES_DBGLEVEL = saved;
    m_bResolved = rc == 0 ? 1 : 0;
    // The hook is called after a failure as well; m_bResolved carries the outcome.
    reportAddrResResult(0);
    NETLOG_MOD(ADDRRESTEST_DBGLEVEL, 0, "resolve main loop finished(pid=%d)!", static_cast<int>(getpid()));
    return 0;
}
