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

// The address of a literal host text of the family; the step code (1 no
// text, 11 no address) and a zero address on failure. Host names need the
// agent's DNS client, which resolves them once it is part of the agent;
// until then a name is not resolved (step 11).
template <typename Addr>
int resolveLiteral(int family, const char* host, Addr* out, timeval* pStart, timeval* pEnd)
{
    NETLOG_MOD(CNetBase::DNSRES_DBGLEVEL, 0, "start ...");
    Addr addr{}, none{};
    if (out)
        *out = addr;
    if (pStart)
        *pStart = timeval{};
    if (pEnd)
        *pEnd = timeval{};
    int ret = 0;
    if (!host || !*host)
        ret = 1;
    else if (inet_pton(family, host, &addr) != 1 || memcmp(&addr, &none, sizeof addr) == 0)
        ret = 11;
    if (ret == 0 && out)
        *out = addr;
    NETLOG_MOD(CNetBase::DNSRES_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

}  // namespace

int CNetTest::resolveIn4Addr(const char* pszHost, in_addr* pAddr, timeval* pStart, timeval* pEnd)
{
    return resolveLiteral(AF_INET, pszHost, pAddr, pStart, pEnd);
}

int CNetTest::resolveIn6Addr(const char* pszHost, in6_addr* pAddr, timeval* pStart, timeval* pEnd)
{
    return resolveLiteral(AF_INET6, pszHost, pAddr, pStart, pEnd);
}
