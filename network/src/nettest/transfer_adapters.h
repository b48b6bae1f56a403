// Product adapters of the transfer tests: command records in, engine
// configuration out; engine state in, report records out; plus the port's
// line rate. FTP get (10116 -> 20114), FTP put (10117 -> 20115), HTTP get
// (10119 -> 20116).
#pragma once

#include "cb500nettest_base.h"
#include "ftp_engine.h"
#include "http_engine.h"
#include "transfer_linerate.h"

// Copies a record text field into a configuration field: at most the source
// field's size and the destination's size - 1, always terminated.
void copyRecordText(char* dst, size_t dstSize, const char* src, size_t srcSize);

class CB500NetTest_FtpXfer : public CNetTest_FtpBase, public CB500NetTest_Base, protected CB500TransferLineRate {
public:
    int onMainLoop() override;
    int reportFtpTestResult(int bRunning) override;
    int onFtpResetEx() override;
    int onTranExStart(const timeval* start_stamp) override;
    int onTranExStat(int bFirstStat, const timeval* stat_stamp) override;
    virtual CB500NetFilter_base* allocNetFilter();

protected:
    CB500NetTest_FtpXfer(int iPortID, unsigned uiReceiver, bool upload);
    // The settings both directions share.
    void applyCommon(int use_inet6, int with_passive, int with_active, int flag_linerate, int flag_flttcp113,
                     const char* host, const char* path, const char* user, const char* password);

    bool m_bUpload;
};

class CB500NetTest_FtpGet : public CB500NetTest_FtpXfer {
public:
    CB500NetTest_FtpGet(int iPortID, unsigned uiReceiver) : CB500NetTest_FtpXfer(iPortID, uiReceiver, false) {}
    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
};

class CB500NetTest_FtpPut : public CB500NetTest_FtpXfer {
public:
    CB500NetTest_FtpPut(int iPortID, unsigned uiReceiver) : CB500NetTest_FtpXfer(iPortID, uiReceiver, true) {}
    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
};

class CB500NetTest_HttpGet : public CNetTest_HttpBase, public CB500NetTest_Base, protected CB500TransferLineRate {
public:
    CB500NetTest_HttpGet(int iPortID, unsigned uiReceiver);
    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
    int onMainLoop() override;
    int reportHttpTestResult(int bRunning) override;
    int onHttpResetEx(const char* url_req) override;
    int onTranExStart(const timeval* start_stamp) override;
    int onTranExStat(int bFirstStat, const timeval* stat_stamp) override;
    virtual CB500NetFilter_base* allocNetFilter();
};
