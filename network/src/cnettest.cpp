#include "cnettest.h"

#include "netlog.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>

CNetTest::CNetTest(int iPortID, unsigned uiReceiver) : CNetBase(iPortID, uiReceiver), m_pTestArg(nullptr), m_iTestArgSize(0)
{
    snprintf(m_szProcTitle, sizeof m_szProcTitle, "%s", "net-test");
}

CNetTest::~CNetTest() { free(m_pTestArg); }

int CNetTest::init() { return CNetBase::init(); }

int CNetTest::applyTestSetting(const void* pTestArg, int iTestArgSize)
{
    free(m_pTestArg);
    m_pTestArg = nullptr;
    m_iTestArgSize = 0;
    if (pTestArg && iTestArgSize > 0) {
        m_pTestArg = calloc(1, static_cast<size_t>(iTestArgSize));
        if (m_pTestArg) {
            memcpy(m_pTestArg, pTestArg, static_cast<size_t>(iTestArgSize));
            m_iTestArgSize = iTestArgSize;
        }
    }
    return 0;
}

int CNetTest::startTest() { return 0; }

int CNetTest::stopTest() { return 0; }

namespace {

void clearTimes(timeval* pStart, timeval* pEnd)
{
    if (pStart)
        *pStart = timeval{};
    if (pEnd)
        *pEnd = timeval{};
}

}  // namespace

// Literal addresses are taken as they stand. Host names need the agent's DNS
// client, which resolves them once it is part of the agent; until then a name
// is not resolved (step 11).
int CNetTest::resolveIn4Addr(const char* pszHost, in_addr* pAddr, timeval* pStart, timeval* pEnd)
{
    NETLOG_MOD(DNSRES_DBGLEVEL, 0, "start ...");
    int ret = 0;
    in_addr addr{};
    if (pAddr)
        *pAddr = addr;
    clearTimes(pStart, pEnd);
    if (!pszHost || !*pszHost)
        ret = 1;
    else if (inet_pton(AF_INET, pszHost, &addr) != 1 || addr.s_addr == 0)
        ret = 11;
    if (ret == 0 && pAddr)
        *pAddr = addr;
    NETLOG_MOD(DNSRES_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

int CNetTest::resolveIn6Addr(const char* pszHost, in6_addr* pAddr, timeval* pStart, timeval* pEnd)
{
    NETLOG_MOD(DNSRES_DBGLEVEL, 0, "start ...");
    int ret = 0;
    in6_addr addr{};
    if (pAddr)
        *pAddr = addr;
    clearTimes(pStart, pEnd);
    if (!pszHost || !*pszHost)
        ret = 1;
    else if (inet_pton(AF_INET6, pszHost, &addr) != 1 || IN6_IS_ADDR_UNSPECIFIED(&addr))
        ret = 11;
    if (ret == 0 && pAddr)
        *pAddr = addr;
    NETLOG_MOD(DNSRES_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}
