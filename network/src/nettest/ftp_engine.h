// CNetTest_FtpBase: one FTP session of a download or upload test. It opens
// the control connection, logs in, sets up the data connection in passive or
// active mode (PASV/PORT over IPv4, EPSV/EPRT over IPv6), moves one file while
// it measures the rate, and ends with QUIT. The product adapters fill the
// configuration, send the reports and add the line rate through the hooks.
//
// Data path: one buffer allocated per session; each block is one poll, one
// read or write and one clock reading; statistics once a second. Every wait
// polls in slices of at most 250 ms and ends on the exit flag.
#pragma once

#include "cnettest.h"
#include "ftp_reply.h"
#include "transfer_stat.h"

#include <stdint.h>

struct FTPTEST_CONFIG {
    int use_inet6;
    int download;
    int upload;
    int passive;
    int active;
    char host[64];
    int ctrl_port;
    char user[64];
    char password[64];
    char path[256];
    int64_t upload_size;
    int ctrl_connect_timeout;  // microseconds; below 1: blocking
    int data_connect_timeout;
    int ctrl_reply_wait;       // microseconds for each control reply
    int data_wait;             // microseconds without data progress
    int block_size;            // bytes per read or write
};

class CNetTest_FtpBase : public CNetTest {
public:
    CNetTest_FtpBase(int iPortID, unsigned uiReceiver);
    ~CNetTest_FtpBase() override;

    int onMainLoop() override;
    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
    int startTest() override;
    int stopTest() override;

    virtual int reportFtpTestResult(int bRunning);
    virtual int isIgnore226_onDataRecv();
    virtual int onFtpResetEx();
    virtual int onTranExStart(const timeval* start_stamp);
    virtual int onTranExStat(int bFirstStat, const timeval* stat_stamp);

    // Module log level: the module variable of komodules.h under the class name.
    static int& FTPTEST_DBGLEVEL;

protected:
    void resetFtpSession();
    int connectFtpCtrl();
    int connectFtpData();
    int acceptFtpData();
    int onPassiveMode();
    int onActiveMode();
    int sendFtpCtrl(const char* cmd, const char* arg);
    // Reads one reply within usecWait; its code, or -1.
    int recvFtpCtrl(int usecWait, nettest::FtpReply* reply = nullptr, bool stopOnExit = true);
    // Sends size bytes within usecWait of no progress; *pSent gets what went
    // out even when it fails. *pNowUs is the caller's latest clock reading
    // and comes back as the time of the last write. 0, or -1.
    int sendFtpData(int usecWait, const char* data, int size, int* pSent, int64_t* pNowUs);
    // One read of at most size bytes: the count, 0 at the server's close, -1
    // with *pCtrlPending (a control reply waits) or *pHardError.
    int recvFtpData(int usecWait, char* buf, int size, int* pCtrlPending, int* pHardError, int64_t nowUs);
    int ftpTranStat(const timeval* now);

    // Takes the pending reply after a transfer command: 226 ends the
    // download unless it is to be ignored, 4xx/5xx fails the transfer.
    void onCompletionReply(int code);
    int runSession(char* buf, int bufSize);
    void endSession();
    void downloadLoop(char* buf, int size);
    void uploadLoop(const char* buf, int size);
    void endOfTransfer();

    FTPTEST_CONFIG m_stConfig;

    int m_skCtrl = -1;
    int m_skData = -1;
    int m_skListen = -1;

    int64_t m_llDownloadSize = -1;
    uint64_t m_ullUploadTarget = 0;
    in_addr m_stSrvAddr4 = {};
    in6_addr m_stSrvAddr6 = {};
    int m_iCtrlPort = 21;
    in_addr m_stDataAddr4 = {};
    in6_addr m_stDataAddr6 = {};
    int m_iDataPort = 20;

    enet_step_type m_ePrepareStep = eNET_step_unknown;
    enet_step_type m_eCtrlConnStep = eNET_step_unknown;
    enet_step_type m_eCtrlAuthStep = eNET_step_unknown;
    enet_step_type m_eCtrlCmdStep = eNET_step_unknown;
    enet_step_type m_eDataConnStep = eNET_step_unknown;
    enet_step_type m_eDataTranStep = eNET_step_unknown;
    enet_step_type m_ePassiveStep = eNET_step_unknown;
    enet_step_type m_eActiveStep = eNET_step_unknown;

    int m_bErrAddrResolv = 0;
    int m_bErrCtrlConnect = 0;
    int m_bErrDataConnect = 0;
    int m_bErrDownload = 0;
    int m_bErrUpload = 0;

    int m_b226Received = 0;
    int m_bDownloadDone = 0;
    int m_bUploadDone = 0;

    uint64_t m_ullDataSent = 0;
    uint64_t m_ullDataRecv = 0;
    nettest::TransferRate m_stRate;  // speeds, transfer start, last statistics

    timeval m_tvCtrlConnStart = {0, 0};
    timeval m_tvWelcome = {0, 0};
    timeval m_tvTranStart = {0, 0};
    timeval m_tvLastData = {0, 0};

private:
    nettest::FtpReplyReader m_ctrlReader;
    int m_bCtrlClosed = 0;   // the server closed the control connection
    int m_bQuitSent = 0;
};
