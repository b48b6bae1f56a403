// CNetTest_Ping: the ping engine. It resolves the target, sends ICMP or
// ICMPv6 echo requests on a schedule from the port's device, matches the
// replies to the requests and keeps round-trip statistics. It knows nothing
// of the command and report records: the product adapter fills the
// configuration and builds the reports through the two virtual hooks.
//
// One measuring loop drives everything from the monotonic clock: each
// wake-up sends the requests that are due, drains the socket, finalises the
// requests whose time-out has passed and reports once a second. No signal
// handler sends, so nothing races the loop.
#pragma once

#include "cnettest.h"
#include "ping_book.h"

#include <netinet/in.h>
#include <stdint.h>

#include <vector>

class CNetTest_Ping : public CNetTest {
public:
    CNetTest_Ping(int iPortID, unsigned uiReceiver);
    ~CNetTest_Ping() override;

    int onMainLoop() override;
    // The engine takes no record: the adapter's applyTestSetting fills the
    // configuration.
    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
    int startTest() override;
    int stopTest() override;

    virtual int reportPingResult(int running);
    // One send tick: the next request, or the end of the count.
    virtual int onPingTimer();
    // Finalises the record in a ring slot; -1 for a slot outside the ring.
    virtual int statPingRecord(int index);
    virtual int sendPingPackage();
    // Waits up to *wait for one datagram and handles it.
    virtual int recvPingPackage(const timeval* wait);

    static int PINGTEST_DBGLEVEL;

protected:
    // Configuration, filled by the adapter.
    int m_bUseInet6 = 0;
    char m_szHost[256] = {};
    int m_bContinuous = 0;
    int m_iCount = 0;
    int m_iRate = 0;
    int64_t m_llEchoLen = 0;    // "ping_echolen"
    int m_iTimeoutMs = 0;
    void clearConfig();

    // Run state.
    int m_bRunInet6 = 0;
    int m_iSock = -1;
    sockaddr_in m_sa4 = {};
    sockaddr_in6 m_sa6 = {};
    int m_iMsgLen = 0;
    std::vector<uint8_t> m_sendBuf;
    std::vector<uint8_t> m_recvBuf;
    int64_t m_llIntervalUs = 0;
    uint32_t m_uRate = 0;
    uint16_t m_uIdent = 0;       // network order
    int64_t m_llTimeoutUs = 0;
    int m_bDnsFail = 0;
    int m_bInvalidParam = 0;     // the echo length fits no datagram
    int m_bStartFailed = 0;      // socket, bind or buffer: the test cannot run
    int m_bCountDone = 0;        // every request of the count went out
    in_addr m_addr4 = {};        // the target, then the latest in-time replier
    in6_addr m_addr6 = {};
    timeval m_tvDnsBegin = {};
    timeval m_tvDnsEnd = {};
    int64_t m_llStopUs = 0;
    int64_t m_llLastReportUs = 0;
    int64_t m_llLastRecvUs = 0;
    int64_t m_llExitSeenUs = 0;  // when the loop first saw the exit flag
    pingbook::Book m_book;
    pingbook::Schedule m_sched;
    uint64_t m_ullMovesLogged = 0;

private:
    // Receives one datagram within waitUs (0: poll); *got says whether one
    // was read. The code of recvPingPackage.
    int receiveOne(int64_t waitUs, bool* got);
    // The receive time of a datagram on the monotonic base.
    int64_t arrivalUs(const struct msghdr& mh);
    void runMeasureLoop();
    void runRestLoop();
    void reportIfDue(int64_t now);
};
