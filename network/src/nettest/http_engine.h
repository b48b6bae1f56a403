// CNetTest_HttpBase: the HTTP download test. It splits the URL, resolves the
// host, sends one GET, reads the head (skipping interim 1xx heads), counts
// the body (decoding chunked framing) while it measures the rate, and follows
// up to 20 redirects. The product adapter fills the configuration, sends the
// reports and adds the line rate through the hooks.
//
// One receive buffer per session holds the head and then each body block;
// body bytes are counted, never kept. Every wait polls in slices of at most
// 250 ms and ends on the exit flag.
#pragma once

#include "cnettest.h"
#include "http_chunk.h"
#include "http_head.h"
#include "http_url.h"
#include "transfer_stat.h"

#include <stdint.h>

#include <string>

struct HTTPTEST_CONFIG {
    int use_inet6;
    int download;
    char url[128];
    int connect_timeout;       // microseconds; below 1: blocking
    struct timeval head_wait;  // request to end of head; {0, 0}: 60 s
    int block_size;            // bytes per body read
    int body_idle_limit;       // microseconds without a body byte; below 1: 60 s
};

class CNetTest_HttpBase : public CNetTest {
public:
    static constexpr int kMaxRedirects = 20;

    CNetTest_HttpBase(int iPortID, unsigned uiReceiver);
    ~CNetTest_HttpBase() override;

    int onMainLoop() override;
    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
    int startTest() override;
    int stopTest() override;

    virtual int reportHttpTestResult(int bRunning);
    virtual int onHttpResetEx(const char* url_req);
    virtual int onTranExStart(const timeval* start_stamp);
    virtual int onTranExStat(int bFirstStat, const timeval* stat_stamp);

    // Module log level: the module variable of komodules.h under the class name.
    static int& HTTPTEST_DBGLEVEL;

protected:
    void resetHttpSession(const char* url);
    int parseHttpURL();
    int connectHttpServ();
    int sendHttpGet();
    // One read within waitUs of nowUs (the caller's latest clock reading):
    // the count; 0 when the wait passed or the server closed (*pClosed) or a
    // receive failed (*pError).
    int recvHttpReply(int64_t waitUs, char* buf, int size, int* pClosed, int* pError, int64_t nowUs);
    int httpTranStat(const timeval* now);

    // One request-answer cycle; returns 1 when a redirect is to be followed.
    int runCycle();
    int readHead(int64_t* pDataStartUs, size_t* pHeadEnd, size_t* pHeld);
    void readBody(int64_t dataStartUs);

    HTTPTEST_CONFIG m_stConfig;
    int m_sock = -1;

    std::string m_strCurUrl;
    nettest::HttpUrl m_stUrl;
    in_addr m_stSrvAddr4 = {};
    in6_addr m_stSrvAddr6 = {};
    int m_iSrvPort = 0;

    int m_bErrAddrResolv = 0;
    int m_bErrConnectFail = 0;
    int m_bErrConnectDown = 0;
    int m_bErrRecv = 0;
    int m_bDownloadDone = 0;

    enet_step_type m_ePrepareStep = eNET_step_unknown;
    enet_step_type m_eConnectStep = eNET_step_unknown;
    enet_step_type m_eHeadStep = eNET_step_unknown;
    enet_step_type m_eDownloadStep = eNET_step_unknown;

    nettest::HttpHead m_stHead;
    int64_t m_llExpectLength = -1;
    uint64_t m_ullHeadSize = 0;
    uint64_t m_ullRecvBytes = 0;
    nettest::TransferRate m_stRate;

    timeval m_tvConnStart = {0, 0};
    timeval m_tvConnected = {0, 0};
    timeval m_tvRequest = {0, 0};
    timeval m_tvHeadRecv = {0, 0};
    timeval m_tvDataStart = {0, 0};
    timeval m_tvLastData = {0, 0};

private:
    char* m_pBuf = nullptr;
    size_t m_nBufSize = 0;
    int m_iRedirects = 0;
    nettest::ChunkDecoder m_stChunks;
};
