// The adapters on their own: the settings they make of a command record
// (fixed waits, bounded text copies), the report records they build from
// engine states, and the line rate from the interface counters.
#include "engine_fixture.h"
#include "tcpthroughput_adapter.h"
#include "transfer_adapters.h"
#include "transfer_records.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>

using namespace transfertest;

namespace {

// The adapters with their engine state open to the test.
class FtpGet : public CB500NetTest_FtpGet {
public:
    FtpGet() : CB500NetTest_FtpGet(1, 0x51) {}
    using CB500NetTest_FtpGet::m_stConfig;
    using CNetTest_FtpBase::m_eCtrlAuthStep;
    using CNetTest_FtpBase::m_eCtrlCmdStep;
    using CNetTest_FtpBase::m_eCtrlConnStep;
    using CNetTest_FtpBase::m_eDataConnStep;
    using CNetTest_FtpBase::m_eDataTranStep;
    using CNetTest_FtpBase::m_ePrepareStep;
    using CNetTest_FtpBase::m_stRate;
    using CNetTest_FtpBase::m_tvTranStart;
    using CNetTest_FtpBase::m_ullDataRecv;
    using CB500TransferLineRate::m_bStatB500LineRate;
    // Puts the five steps up to the data connection at pass and leaves m_eDataTranStep alone, so a
    // test sets that one step itself and sees its effect on the overall step.
    void allPass()
    {
        m_ePrepareStep = m_eCtrlConnStep = m_eCtrlAuthStep = m_eCtrlCmdStep = m_eDataConnStep = eNET_step_pass;
    }
};

class FtpPut : public CB500NetTest_FtpPut {
public:
    FtpPut() : CB500NetTest_FtpPut(1, 0x51) {}
    using CB500NetTest_FtpPut::m_stConfig;
};

class HttpGet : public CB500NetTest_HttpGet {
public:
    HttpGet() : CB500NetTest_HttpGet(1, 0x51) {}
    using CB500NetTest_HttpGet::m_stConfig;
    using CNetTest_HttpBase::m_eConnectStep;
    using CNetTest_HttpBase::m_eDownloadStep;
    using CNetTest_HttpBase::m_eHeadStep;
    using CNetTest_HttpBase::m_ePrepareStep;
};

class Tcp : public CB500NetTest_TcpThrpt {
public:
    Tcp() : CB500NetTest_TcpThrpt(1, 0x51) {}
    using CB500NetTest_TcpThrpt::m_stConfig;
};

// Reads a 32-bit value in host byte order at a byte offset of the raw payload. It copies the bytes
// because the payload is a byte buffer with no promised alignment; the caller keeps off + 4 within
// the payload.
int32_t at(const Report& r, size_t off)
{
    int32_t v;
    memcpy(&v, r.payload.data() + off, 4);
    return v;
}

}  // namespace

class Adapters : public ::testing::Test {
protected:
    // The exit flag belongs to the whole process. If the one set through exitExec() stayed, the
    // reports of the next test in this binary would count as aborted.
    void TearDown() override { clearExitFlag(); }
};

TEST_F(Adapters, FtpSettingsFixedWaitsAndBoundedTexts)
{
    stIPC_FTPGET_setup g;
    memset(&g, 'A', sizeof g);  // no text field is terminated
    // The fill above also left 0x41414141 in the integer fields, so those that the checks rely on
    // get real values here. 7 and 2 are chosen because a flag may arrive as some other nonzero
    // number and must still come out as 1.
    g.use_inet6 = 7;
    g.with_passive = 1;
    g.with_active = 0;
    g.flag_linerate = 2;
    g.data_recvsize = 65536;
    FtpGet get;
    get.applyTestSetting(&g, sizeof g);
    EXPECT_EQ(strlen(get.m_stConfig.host), 63u) << "64-byte field into 64 bytes: 63 and the NUL";
    EXPECT_EQ(strlen(get.m_stConfig.path), 128u) << "128-byte field into 256 bytes: the field only";
    EXPECT_EQ(strlen(get.m_stConfig.user), 63u);
    EXPECT_EQ(strlen(get.m_stConfig.password), 63u);
    EXPECT_EQ(get.m_stConfig.use_inet6, 1);
    EXPECT_EQ(get.m_stConfig.download, 1);
    EXPECT_EQ(get.m_stConfig.upload, 0);
    EXPECT_EQ(get.m_stConfig.ctrl_port, 21);
    // The waits are in microseconds: 15 s for either connect, 60 s for a reply or for data. They
    // are fixed by the adapter, not taken from the record.
    EXPECT_EQ(get.m_stConfig.ctrl_connect_timeout, 15000000);
    EXPECT_EQ(get.m_stConfig.data_connect_timeout, 15000000);
    EXPECT_EQ(get.m_stConfig.ctrl_reply_wait, 60000000);
    EXPECT_EQ(get.m_stConfig.data_wait, 60000000);
    EXPECT_EQ(get.m_stConfig.block_size, 65536);
    EXPECT_EQ(get.m_bStatB500LineRate, 1);

    stIPC_FTPPUT_setup p;
    memset(&p, 0, sizeof p);
    p.file_size = 12345;
    // A negative block size must not reach the engine as it is; it comes out as 0.
    p.data_sendsize = -1;
    strcpy(p.srv_host, "h");
    FtpPut put;
    put.applyTestSetting(&p, sizeof p);
    EXPECT_EQ(put.m_stConfig.upload, 1);
    EXPECT_EQ(put.m_stConfig.upload_size, 12345);
    EXPECT_EQ(put.m_stConfig.block_size, 0) << "the engine's default at the start";
}

TEST_F(Adapters, HttpAndTcpSettings)
{
    stIPC_HTTPGET_setup h;
    memset(&h, 'u', sizeof h);
    // These two are set after the fill, which would otherwise leave 0x75757575 in them. The url
    // stays without a terminator, so its copy has to stop at 127 characters and the NUL.
    h.use_inet6 = 0;
    h.data_recvsize = 0;
    HttpGet http;
    http.applyTestSetting(&h, sizeof h);
    EXPECT_EQ(strlen(http.m_stConfig.url), 127u);
    EXPECT_EQ(http.m_stConfig.connect_timeout, 5000000);
    EXPECT_EQ(http.m_stConfig.download, 1);
    // The three values below are checked only after the start. The requested size of 0 has become
    // 524288 (512 KiB) by then. head_wait is a timeval, so 60 is in seconds, while body_idle_limit
    // counts microseconds, 60000000 for the same minute.
    http.startTest();
    EXPECT_EQ(http.m_stConfig.head_wait.tv_sec, 60);
    EXPECT_EQ(http.m_stConfig.block_size, 524288);
    EXPECT_EQ(http.m_stConfig.body_idle_limit, 60000000);

    stIPC_TCPTHRPT_setup t;
    // No byte of the record is zero after this fill, yet server_test is expected to be 0 below.
    // The peer host has no terminator either: its copy is 64 characters long, so the setting needs
    // at least 65 bytes for it.
    memset(&t, 'x', sizeof t);
    t.use_client = 1;
    t.client_remport = 5001;
    t.client_testtime = 9;
    Tcp tcp;
    tcp.applyTestSetting(&t, sizeof t);
    EXPECT_EQ(tcp.m_stConfig.tcp_rwsize, 131072);
    EXPECT_EQ(tcp.m_stConfig.client_test, 1);
    EXPECT_EQ(tcp.m_stConfig.server_test, 0);
    EXPECT_EQ(strlen(tcp.m_stConfig.client_peerhost), 64u);
    EXPECT_EQ(tcp.m_stConfig.client_peerport, 5001);
    EXPECT_EQ(tcp.m_stConfig.client_testtime, 9);
}

TEST_F(Adapters, OverallStepOfRunningFinalAndAbortedReports)
{
    ReportSink sink;
    ASSERT_TRUE(sink.ok());
    FtpGet ftp;
    ftp.allPass();
    ftp.m_eDataTranStep = eNET_step_inprogress;  // a final report taken mid-transfer
    // The argument ends up in flag_running: 1 for a report on the way, 0 for the final one. Both
    // calls see the same engine state, so only this flag can turn the overall step from in
    // progress into fail.
    ftp.reportFtpTestResult(1);
    ftp.reportFtpTestResult(0);
    HttpGet http;
    http.m_ePrepareStep = http.m_eConnectStep = http.m_eHeadStep = eNET_step_pass;
    http.m_eDownloadStep = eNET_step_inprogress;
    http.reportHttpTestResult(0);
    // Comes after the first three reports, which have to be built while no stop is pending. The
    // ftp object is unchanged, so the abort mark in the fourth report stems from the exit flag
    // alone.
    CNetBase::exitExec();
    ftp.reportFtpTestResult(0);
    auto r = sink.drain(300);
    // Stops the test here if a report is missing, since the checks below index the records in the
    // order they were sent.
    ASSERT_EQ(r.size(), 4u);
    // Offsets of the wire: flag_running 4, flag_abort 8, overall_step 16.
    EXPECT_EQ(r[0].type, eIPC_rpt_FTPGET_result);
    EXPECT_EQ(r[0].payload.size(), 176u);
    EXPECT_EQ(at(r[0], 0), 1);
    EXPECT_EQ(at(r[0], 4), 1);
    EXPECT_EQ(at(r[0], 16), em_step_inprogress);
    EXPECT_EQ(at(r[0], 48), em_step_inprogress);  // datatran_step
    EXPECT_EQ(at(r[1], 4), 0);
    EXPECT_EQ(at(r[1], 16), em_step_fail) << "FTP: a final report in progress says fail";
    EXPECT_EQ(r[2].type, eIPC_rpt_HTTPGET_result);
    EXPECT_EQ(r[2].payload.size(), 168u);
    EXPECT_EQ(at(r[2], 16), em_step_inprogress) << "HTTP: the mapped step as it stands";
    EXPECT_EQ(at(r[3], 8), 1);
    EXPECT_EQ(at(r[3], 16), em_step_fail) << "aborted";
}

TEST_F(Adapters, LineRateFirstPassAndFlagOff)
{
    b500test::TempDir root;
    mkdir(root.file("proc").c_str(), 0755);
    mkdir(root.file("proc/net").c_str(), 0755);
    // Rewrites the whole counter table of the fake root, with received bytes in the first column
    // and sent bytes in the ninth. The stream is a temporary, so the file is flushed and closed
    // when the statement ends and the next read sees complete numbers.
    auto counters = [&](unsigned long long rx, unsigned long long tx) {
        std::ofstream(root.file("proc/net/dev"))
            << "Inter-|   Receive                                                |  Transmit\n"
            << " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo "
               "colls carrier compressed\n"
            << "  eth0: " << rx << " 10 0 0 0 0 0 0 " << tx << " 20 0 0 0 0 0 0\n";
    };
    const char* saved = getenv("B500_FAKEROOT");
    // Copied at once, because the setenv() below may invalidate the pointer that getenv()
    // returned.
    std::string savedRoot = saved ? saved : "";
    setenv("B500_FAKEROOT", root.path().c_str(), 1);

    struct OnEth0 : FtpGet {
        int init() override
        {
            // The base init() runs first, so that the device name written after it stands. It has
            // to match the eth0 row of the table.
            FtpGet::init();
            snprintf(m_szBindDevName, sizeof m_szBindDevName, "eth0");
            return 0;
        }
    };
    for (int flag : {1, 0}) {
        OnEth0 ftp;
        ftp.init();
        ftp.m_bStatB500LineRate = flag;
        ReportSink sink;
        // The order matters: the first counters must be in place before onTranExStart() takes its
        // starting point, and the second ones before onTranExStat() looks again.
        counters(1000, 500);
        // Made-up times, 100 s and 102 s, give an interval of exactly 2 s, so the expected rates
        // don't depend on how fast the test runs.
        ftp.m_tvTranStart = {100, 0};
        ftp.m_stRate.begin(ftp.m_tvTranStart);
        ftp.onTranExStart(&ftp.m_tvTranStart);
        counters(1000 + 2000000, 500 + 40000);  // 2 MB in, 40 kB out over 2 s
        timeval t = {102, 0};
        ftp.onTranExStat(1, &t);
        ftp.reportFtpTestResult(1);
        auto r = sink.drain(300);
        ASSERT_EQ(r.size(), 1u);
        auto rec = r[0].as<stIPC_FTPGET_result>();
        if (flag) {
            EXPECT_EQ(rec.with_rx_linerate, 1);
            // Bytes per second: 2000000 / 2 = 1000000 received and 40000 / 2 = 20000 sent. After a
            // single interval the current, lowest, highest and average rates are all this one
            // value; a minimum that started at 0 would show here.
            EXPECT_EQ(rec.rx_linerate_cur, 1000000u);
            EXPECT_EQ(rec.rx_linerate_min, 1000000u);
            EXPECT_EQ(rec.rx_linerate_max, 1000000u);
            EXPECT_EQ(rec.rx_linerate_avg, 1000000u);
            EXPECT_EQ(rec.tx_linerate_cur, 20000u);
            EXPECT_EQ(rec.tx_linerate_avg, 20000u);
        } else {
            // The counters moved just as in the first round, so zeros here show that the flag, not
            // a lack of traffic, keeps the rates out of the record.
            EXPECT_EQ(rec.with_rx_linerate, 0);
            EXPECT_EQ(rec.with_tx_linerate, 0);
            EXPECT_EQ(rec.rx_linerate_cur + rec.rx_linerate_min + rec.rx_linerate_max + rec.rx_linerate_avg, 0u);
            EXPECT_EQ(rec.tx_linerate_cur + rec.tx_linerate_min + rec.tx_linerate_max + rec.tx_linerate_avg, 0u);
        }
    }
    // Puts the variable back for later tests in this process. An unset variable is removed again
    // rather than left empty, as the two are different to getenv().
    if (saved)
        setenv("B500_FAKEROOT", savedRoot.c_str(), 1);
    else
        unsetenv("B500_FAKEROOT");
}
