// CNetTest_TcpThrpt: TCP throughput, as a client that sends a pattern buffer
// to a remote server for a number of seconds, or as a server that accepts up
// to 8 concurrent sessions and counts what each delivers until the stop.
// Statistics once a second per connection; the product adapter turns them
// into reports.
//
// The server reads without blocking after a poll; the client's sends block
// for at most 250 ms each (a send time-out on its socket). So a stalled peer
// never holds up a stop: every wait is a slice of at most 250 ms.
#pragma once

#include "cnettest.h"
#include "tcpthroughput_stat.h"

#include <stdint.h>

struct TCPTHRPT_CONFIG {
    int use_inet6;
    int server_test;
    int client_test;
    int tcp_rwsize;
    int tcp_winsize;
    int server_locport;
    char client_peerhost[256];
    int client_peerport;
    int client_testtime;
};

struct TCPTHRPT_CLTDATA {
    int flagFailed;
    int errResolve;
    int errConnect;
    int errSend;
    in_addr client_peeraddr4;
    in6_addr client_peeraddr6;
    int client_peerport;
    int sizeCltIO;
    char* buffCltIO;
};

struct TCPTHRPT_SRVDATA {
    int flagFailed;
    in_addr server_addr4;
    in6_addr server_addr6;
    int server_port;
    int numbRejected;
};

struct TCPTHRPT_SESDATA {
    int flagValid;
    int flagRunning;
    int flagFailed;
    int sockSrvSession;
    int sizeSrvIO;
    char* buffSrvIO;
    in_addr client_addr4;
    in6_addr client_addr6;
    unsigned int client_port;
};

class CNetTest_TcpThrpt : public CNetTest {
public:
    static constexpr int kSessions = 8;

    CNetTest_TcpThrpt(int iPortID, unsigned uiReceiver);
    ~CNetTest_TcpThrpt() override;

    int onMainLoop() override;
    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
    int startTest() override;
    int stopTest() override;

    virtual int reportTCPThrptClient(int bRunning);
    virtual int reportTCPThrptServer(int bRunning);
    virtual int reportTCPThrptSrvSes(int bRunning, int iSesIndex);
    virtual int onServerLoop();
    virtual int onClientLoop();

    static void statTCPThrptSession(int skStat, KONET_TCPTHRPT_SESSTAT* pSesStat, const timeval* stat_stamp);

    // Module log level: the module variable of komodules.h under the class name.
    static int& TCPTHRPT_DBGLEVEL;

protected:
    int onTCPThrptServerStart();
    int onTCPThrptServerStop();
    int onTCPThrptSrvSessionNew();
    int onTCPThrptSrvSessionProc(int iSesIndex);
    int onTCPThrptSrvSessionEnd(int iSesIndex);
    int onTCPThrptClientStart();
    int onTCPThrptClientStop();
    int onTCPThrptCltSessionProc();
    // Sessions now open.
    int runningSessions() const;

    TCPTHRPT_CONFIG m_stConfig;
    int m_skClient = -1;
    TCPTHRPT_CLTDATA m_stClientData;
    KONET_TCPTHRPT_SESSTAT m_stClientStat;
    int m_skServer = -1;
    TCPTHRPT_SRVDATA m_stServerData;
    KONET_TCPTHRPT_SESSTAT m_stServerStat;
    TCPTHRPT_SESDATA m_stSrvSesData[kSessions];
    KONET_TCPTHRPT_SESSTAT m_stSrvSesStat[kSessions];

private:
    int m_iCltOffset = 0;  // where the next send continues in the buffer
};
