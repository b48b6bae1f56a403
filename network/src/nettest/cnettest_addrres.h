// CNetTest_AddrRes: the address resolution engine. One ARP request for an
// IPv4 address, or one neighbour solicitation for an IPv6 address, on the
// port's device (the packet layer of CNetBase), a wait up to the time-out
// for the answer, and one report through the adapter's hook.
#pragma once

#include "cnettest.h"

#include <netinet/in.h>
#include <sys/time.h>

class CNetTest_AddrRes : public CNetTest {
public:
    CNetTest_AddrRes(int iPortID, unsigned uiReceiver);

    int onMainLoop() override;
    // The engine takes no record: the adapter fills the configuration. -1.
    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
    int startTest() override;
    int stopTest() override;

    virtual int reportAddrResResult(int running);

    // The wait of a time-out in seconds, in the packet layer's microseconds:
    // at most 2147 s, the longest an int carries.
    static int waitUs(int timeoutSeconds);

    static int& ADDRRESTEST_DBGLEVEL;

protected:
    // Configuration, filled by the adapter.
    int m_iCookie = 0;
    int m_bUseInet6 = 0;
    int m_iTimeout = 0;
    in_addr m_stAddr4 = {};
    in6_addr m_stAddr6 = {};
    void clearConfig();

    // Run state.
    int m_iRunCookie = 0;
    int m_bRunInet6 = 0;
    in_addr m_stRunAddr4 = {};
    in6_addr m_stRunAddr6 = {};
    int m_bResolved = 0;
    timeval m_tvResp = {};
    unsigned char m_cMAC[6] = {};
};
