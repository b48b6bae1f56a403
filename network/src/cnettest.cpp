/*
 * Keeps a test's setting bytes in a block it owns and turns host texts into addresses, one
 * template serving both families. Each resolve call clears the caller's outputs first and fills
 * them only on success, so a failed call leaves no half-written result. Start and stop do nothing
 * here and return 0, so a derived test can override just the one it needs.
 */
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
    // The old block goes before the new bytes are copied, so pTestArg must not point into it. Null
    // input, a size of 0 or less, or a failed calloc leaves a null pointer with size 0, and the
    // call still returns 0.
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

int CNetTest::requirePortAddress(int family)
{
    if (getPortSockAddr(family, 0, nullptr, nullptr) == 0)
        return 0;
    NETLOG(NETLOG_ERR, "port %d (%s) has no %s address: nothing is sent", m_iPortID,
           ko_log_escaped(m_szBindDevName, 63).c_str(), family == AF_INET6 ? "IPv6" : "IPv4");
    return -1;
}

int CNetTest::stopTest() { return 0; }

namespace {

timeval usToTimeval(int64_t us)
{
    timeval tv;
    // 2345678 us becomes 2 s and 345678 us.
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return tv;
}

void clearTimes(timeval* pStart, timeval* pEnd)
{
    if (pStart)
        *pStart = timeval{};
    if (pEnd)
        *pEnd = timeval{};
}

}  // namespace

// A literal address is taken as it stands, without DNS traffic; a host name
// is asked of the port's own DNS servers, with the clock read around it.
template <typename Addr>
static int resolve(CNetTest* self, int family, const char* pszHost, Addr* pAddr, timeval* pStart, timeval* pEnd)
{
    NETLOG_MOD(CNetBase::DNSRES_DBGLEVEL, 0, "start ...");
    int ret = 0;
    Addr addr{};
    if (pAddr)
        *pAddr = addr;
    clearTimes(pStart, pEnd);
    timeval t0{}, t1{};
    bool asked = false;
    if (!pszHost || !*pszHost)
        ret = 1;
    else if (inet_pton(family, pszHost, &addr) != 1) {
        t0 = usToTimeval(CNetBase::clockUs());
        hostent* h = self->getHostAddr(family, pszHost, nullptr);
        t1 = usToTimeval(CNetBase::clockUs());
        asked = true;
        // A lookup that fails or yields an address of another length leaves addr all zero; the
        // check below turns that into a failure.
        if (h && h->h_addr_list && h->h_addr_list[0] && h->h_length == static_cast<int>(sizeof addr))
            memcpy(&addr, h->h_addr_list[0], sizeof addr);
    }
    static const Addr zero{};
    if (!ret && memcmp(&addr, &zero, sizeof addr) == 0)
        ret = 11;
    if (!ret) {
        if (pAddr)
            *pAddr = addr;
        // Both times stay zero for a literal, since no lookup was timed.
        if (asked) {
            if (pStart)
                *pStart = t0;
            if (pEnd)
                *pEnd = t1;
        }
    }
    NETLOG_MOD(CNetBase::DNSRES_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

int CNetTest::resolveIn4Addr(const char* pszHost, in_addr* pAddr, timeval* pStart, timeval* pEnd)
{
    return resolve(this, AF_INET, pszHost, pAddr, pStart, pEnd);
}

int CNetTest::resolveIn6Addr(const char* pszHost, in6_addr* pAddr, timeval* pStart, timeval* pEnd)
{
    return resolve(this, AF_INET6, pszHost, pAddr, pStart, pEnd);
}
