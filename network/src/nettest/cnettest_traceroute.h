// CNetTest_TraceRoute: the traceroute engine. One ICMP or ICMPv6 echo
// request per step with the hop limit equal to the step, starting at 1; the
// router that reports the time exceeded, or the target's echo reply, fills
// the step's entry. The step moves on when answered or when its time-out (in
// whole seconds of the monotonic clock) has passed. The product adapter fills
// the configuration and builds the reports through the two virtual hooks.
#pragma once

#include "cnettest.h"
#include "trace_book.h"

#include <netinet/in.h>
#include <stdint.h>

#include <vector>

class CNetTest_TraceRoute : public CNetTest {
public:
    CNetTest_TraceRoute(int iPortID, unsigned uiReceiver);
    ~CNetTest_TraceRoute() override;

    int onMainLoop() override;
    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
    int startTest() override;
    int stopTest() override;

    virtual int reportTraceResult(int running);
    // Sends the probe of a step; -1 without buffer or socket, or when the
    // socket refuses the hop limit.
    virtual int sendTracePackage(int step);
    // Wait up to a second for one datagram and handle it.
    virtual int recvInet4TracePackage();
    virtual int recvInet6TracePackage();

    static int TRACETEST_DBGLEVEL;

protected:
    // Configuration, filled by the adapter.
    int m_bUseInet6 = 0;
    char m_szHost[256] = {};
    int m_iTimeoutSec = 0;
    int m_iHopMax = 0;
    void clearConfig();

    // Run state.
    int m_bRunInet6 = 0;
    int m_iSock = -1;
    sockaddr_in m_sa4 = {};
    sockaddr_in6 m_sa6 = {};
    int m_iProbeLen = 0;
    std::vector<uint8_t> m_sendBuf;
    std::vector<uint8_t> m_recvBuf;
    uint16_t m_uIdent = 0;      // network order
    int m_bDnsFail = 0;
    int m_bStartFailed = 0;     // no socket, no buffer or a refused hop limit
    int m_bReached = 0;         // the target answered
    int64_t m_llStartUs = 0;    // first probe
    int64_t m_llStopUs = 0;
    timeval m_tvDnsBegin = {};
    timeval m_tvDnsEnd = {};
    in_addr m_addr4 = {};
    in6_addr m_addr6 = {};
    int64_t m_llLastSendUs = 0;
    int64_t m_llLastRecvUs = 0;
    tracebook::Table m_table;

private:
    int receive(int family);
};
