/*
 * Connects the FTP and HTTP transfer engines to the product's message records. applyTestSetting
 * turns a command record into the engine's m_stConfig, onMainLoop runs the engine's own loop, the
 * transfer hooks sample the line rate of the bound device, and the report methods gather steps,
 * errors, times and speeds into a zeroed record for sendMeasResult. FTP get and put share
 * CB500NetTest_FtpXfer, where m_bUpload tells the direction.
 */
#include "transfer_adapters.h"

#include "netlog.h"
#include "transfer_records.h"

#include <string.h>

namespace {

// In microseconds: FTP waits 15 s for a connection and 60 s for a reply or data, HTTP 5 s for a
// connection.
constexpr int kFtpConnectWaitUs = 15000000;
constexpr int kFtpReplyWaitUs = 60000000;
constexpr int kHttpConnectWaitUs = 5000000;
// The numbers under which sendMeasResult sends the records. The two FTP numbers tell the
// direction, as both reports use the same struct.
constexpr int kRptFtpGet = 20114;
constexpr int kRptFtpPut = 20115;
constexpr int kRptHttpGet = 20116;

int32_t step(enet_step_type s)
{
    return CB500NetTest_Base::eNetStep2eMeasStep(s);
}

// The first step that is not pass, mapped; pass when all are; fail after a stop.
int32_t overallStep(const enet_step_type* steps, int n)
{
    // A stop outranks the steps, so an aborted run reads as failed even if each step had passed.
    if (CNetBase::isExecExit())
        return em_step_fail;
    // The caller must list the steps in order of execution, because the first one short of pass
    // decides: pass, in progress, fail gives in progress.
    for (int i = 0; i < n; ++i)
        if (steps[i] != eNET_step_pass)
            return step(steps[i]);
    return em_step_pass;
}

int32_t msField(const timeval& a, const timeval& b)
{
    return nettest::satInt32(nettest::msBetweenSet(a, b));
}

// A template because the FTP and HTTP result records are separate types that have these field
// names in common. When a flag is clear, its figures keep the zeros from the caller's memset.
template <class Rec>
void fillLineRate(const CB500TransferLineRate& l, Rec* r)
{
    r->with_rx_linerate = l.m_bWithB500RxLineRate;
    if (l.m_bWithB500RxLineRate) {
        r->rx_linerate_cur = l.m_iB500RxLineRateCur;
        r->rx_linerate_min = l.m_iB500RxLineRateMin;
        r->rx_linerate_max = l.m_iB500RxLineRateMax;
        r->rx_linerate_avg = l.m_iB500RxLineRateAvg;
    }
    r->with_tx_linerate = l.m_bWithB500TxLineRate;
    if (l.m_bWithB500TxLineRate) {
        r->tx_linerate_cur = l.m_iB500TxLineRateCur;
        r->tx_linerate_min = l.m_iB500TxLineRateMin;
        r->tx_linerate_max = l.m_iB500TxLineRateMax;
        r->tx_linerate_avg = l.m_iB500TxLineRateAvg;
    }
}

// The filter wrapper around a session; no adapter makes a filter today.
template <class F>
void withFilter(CB500TransferLineRate& l, CB500NetFilter_base* made, F run)
{
    // Stored before the filter is applied, so the session can reach it for the whole run. This
    // function owns the filter and clears the pointer after the delete, so that it does not
    // dangle.
    l.m_pB500NetFilter = made;
    if (made)
        made->execApplyFilter();
    run();
    if (made) {
        made->execCancelFilter();
        delete made;
        l.m_pB500NetFilter = nullptr;
    }
}

}  // namespace

// Copies a text field that may lack a terminating zero: strnlen stops at srcSize or at dstSize -
// 1, whichever is smaller. A full 64-byte field gives 63 characters and the zero in a 64-byte
// buffer, and all 64 characters in a larger one.
void copyRecordText(char* dst, size_t dstSize, const char* src, size_t srcSize)
{
    if (!dst || dstSize == 0)
        return;
    size_t n = src ? strnlen(src, srcSize < dstSize - 1 ? srcSize : dstSize - 1) : 0;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// ---- FTP -----------------------------------------------------------------

CB500NetTest_FtpXfer::CB500NetTest_FtpXfer(int iPortID, unsigned uiReceiver, bool upload)
    : CNetTest_FtpBase(iPortID, uiReceiver), m_bUpload(upload)
{
    m_bStatB500LineRate = 0;
    m_bFiltTCP113Port = 0;
    m_pB500NetFilter = nullptr;
    // During construction the call reaches this class's version even where a subclass overrides
    // it; the qualified name makes that plain.
    CB500NetTest_FtpXfer::onFtpResetEx();
}

CB500NetFilter_base* CB500NetTest_FtpXfer::allocNetFilter()
{
    // Null makes withFilter run the loop by itself. A filter returned here would pass into its
    // ownership and be deleted there, so it must come from new.
    return nullptr;
}

int CB500NetTest_FtpXfer::onMainLoop()
{
    // The qualified base name keeps the call from coming back to this override and recursing
    // without end. The engine's return value is dropped.
    withFilter(*this, allocNetFilter(), [this]() { CNetTest_FtpBase::onMainLoop(); });
    return 0;
}

int CB500NetTest_FtpXfer::onFtpResetEx()
{
    CNetTest_FtpBase::onFtpResetEx();
    resetLineRate();
    return 0;
}

int CB500NetTest_FtpXfer::onTranExStart(const timeval*)
{
    startLineRate(getBindDevName());
    return 0;
}

int CB500NetTest_FtpXfer::onTranExStat(int bFirstStat, const timeval* stat_stamp)
{
    // The engine's own time stamps are passed on, so line rate and transfer speed refer to the
    // same intervals. The direction flag is true for a download.
    statLineRate(getBindDevName(), bFirstStat, &m_stRate.lastStat, stat_stamp, &m_tvTranStart, !m_bUpload,
                 FTPTEST_DBGLEVEL);
    return 0;
}

// Fills the settings that get and put have in common. It does not clear m_stConfig, so the caller
// must zero it first and set block_size and upload_size afterwards.
void CB500NetTest_FtpXfer::applyCommon(int use_inet6, int with_passive, int with_active, int flag_linerate,
                                       int flag_flttcp113, const char* host, const char* path, const char* user,
                                       const char* password)
{
    m_stConfig.use_inet6 = use_inet6 != 0;
    m_stConfig.download = !m_bUpload;
    m_stConfig.upload = m_bUpload;
    m_stConfig.passive = with_passive;
    m_stConfig.active = with_active;
    // The pointer parameters have lost their array sizes, so the literals 64 and 128 must not
    // exceed the matching fields of either setup record.
    copyRecordText(m_stConfig.host, sizeof m_stConfig.host, host, 64);
    // The standard FTP control port, fixed here and not a parameter.
    m_stConfig.ctrl_port = 21;
    copyRecordText(m_stConfig.user, sizeof m_stConfig.user, user, 64);
    copyRecordText(m_stConfig.password, sizeof m_stConfig.password, password, 64);
    copyRecordText(m_stConfig.path, sizeof m_stConfig.path, path, 128);
    m_stConfig.ctrl_connect_timeout = m_stConfig.data_connect_timeout = kFtpConnectWaitUs;
    m_stConfig.ctrl_reply_wait = m_stConfig.data_wait = kFtpReplyWaitUs;
    m_bStatB500LineRate = flag_linerate != 0;
    m_bFiltTCP113Port = flag_flttcp113 != 0;
}

int CB500NetTest_FtpGet::applyTestSetting(const void* pTestArg, int)
{
    const auto* s = static_cast<const stIPC_FTPGET_setup*>(pTestArg);
    // Wipes the settings of the previous test, so it has to come before applyCommon. The size
    // argument is unused: pTestArg must point to a whole setup record.
    memset(&m_stConfig, 0, sizeof m_stConfig);
    applyCommon(s->use_inet6, s->with_passive, s->with_active, s->flag_linerate, s->flag_flttcp113, s->srv_host,
                s->file_path, s->username, s->password);
    // A size of zero or less leaves block_size at the 0 set by the memset.
    if (s->data_recvsize > 0) {
        m_stConfig.block_size = s->data_recvsize;
        NETLOG_MOD(FTPTEST_DBGLEVEL, 0, "ftp get test setting: change data getput size to %d", s->data_recvsize);
    }
    return 0;
}

int CB500NetTest_FtpPut::applyTestSetting(const void* pTestArg, int)
{
    const auto* s = static_cast<const stIPC_FTPPUT_setup*>(pTestArg);
    memset(&m_stConfig, 0, sizeof m_stConfig);
    applyCommon(s->use_inet6, s->with_passive, s->with_active, s->flag_linerate, s->flag_flttcp113, s->srv_host,
                s->file_path, s->username, s->password);
    m_stConfig.upload_size = s->file_size;
    if (s->data_sendsize > 0) {
        m_stConfig.block_size = s->data_sendsize;
        NETLOG_MOD(FTPTEST_DBGLEVEL, 0, "ftp put test setting: change data getput size to %d", s->data_sendsize);
    }
    return 0;
}

// Serves both running and final reports, in both directions. Put results travel in the get layout
// too; the report number and the counter behind data_size depend on m_bUpload.
int CB500NetTest_FtpXfer::reportFtpTestResult(int bRunning)
{
    stIPC_FTPGET_result r;
    memset(&r, 0, sizeof r);
    r.flag_valid = 1;
    r.flag_running = bRunning;
    r.flag_abort = isExecExit() ? 1 : 0;
    r.flag_inet6 = m_stConfig.use_inet6 ? 1 : 0;
    const enet_step_type steps[6] = {m_ePrepareStep, m_eCtrlConnStep, m_eCtrlAuthStep,
                                     m_eCtrlCmdStep,  m_eDataConnStep, m_eDataTranStep};
    r.overall_step = overallStep(steps, 6);
    // A final report must not leave the test open: pass, pass, in progress reads as in progress
    // while running, but as fail once bRunning is 0. The single step fields below keep their own
    // values.
    if (!bRunning && r.overall_step == em_step_inprogress)
        r.overall_step = em_step_fail;
    r.step_prepare = step(m_ePrepareStep);
    r.ctrlconn_step = step(m_eCtrlConnStep);
    r.ctrlauth_step = step(m_eCtrlAuthStep);
    r.ctrlget_step = step(m_eCtrlCmdStep);
    r.dataconn_step = step(m_eDataConnStep);
    r.datatran_step = step(m_eDataTranStep);
    r.err_addrresolv = m_bErrAddrResolv;
    // Control and data connection share this flag, so the step fields are needed to tell which of
    // them failed.
    r.err_connectfail = m_bErrCtrlConnect || m_bErrDataConnect;
    r.err_connectdown = m_bErrDownload || m_bErrUpload;
    r.dst_addr4 = m_stSrvAddr4;
    r.dst_addr6 = m_stSrvAddr6;
    // Measured from the start of the control connection to the welcome, so the time to connect is
    // included.
    r.srv_resp = msField(m_tvCtrlConnStart, m_tvWelcome);
    r.data_size = m_bUpload ? m_ullDataSent : m_ullDataRecv;
    r.data_time = msField(m_tvTranStart, m_tvLastData);
    r.speed_cur = nettest::sat32(m_stRate.cur);
    r.speed_min = nettest::sat32(m_stRate.min);
    r.speed_max = nettest::sat32(m_stRate.max);
    r.speed_avg = nettest::sat32(m_stRate.avg);
    fillLineRate(*this, &r);
    sendMeasResult(m_bUpload ? kRptFtpPut : kRptFtpGet, m_iPortID, &r, sizeof r);
    return 0;
}

// ---- HTTP ----------------------------------------------------------------

CB500NetTest_HttpGet::CB500NetTest_HttpGet(int iPortID, unsigned uiReceiver) : CNetTest_HttpBase(iPortID, uiReceiver)
{
    m_bStatB500LineRate = 0;
    m_bFiltTCP113Port = 0;
    m_pB500NetFilter = nullptr;
    // Null because no request exists yet at construction.
    CB500NetTest_HttpGet::onHttpResetEx(nullptr);
}

CB500NetFilter_base* CB500NetTest_HttpGet::allocNetFilter()
{
    return nullptr;
}

int CB500NetTest_HttpGet::onMainLoop()
{
    withFilter(*this, allocNetFilter(), [this]() { CNetTest_HttpBase::onMainLoop(); });
    return 0;
}

int CB500NetTest_HttpGet::applyTestSetting(const void* pTestArg, int)
{
    const auto* s = static_cast<const stIPC_HTTPGET_setup*>(pTestArg);
    memset(&m_stConfig, 0, sizeof m_stConfig);
    m_stConfig.use_inet6 = s->use_inet6 != 0;
    m_stConfig.download = 1;
    // url_path is still an array here, so sizeof follows the record if the field changes, unlike
    // the literals in applyCommon.
    copyRecordText(m_stConfig.url, sizeof m_stConfig.url, s->url_path, sizeof s->url_path);
    m_stConfig.connect_timeout = kHttpConnectWaitUs;
    if (s->data_recvsize > 0) {
        m_stConfig.block_size = s->data_recvsize;
        NETLOG_MOD(HTTPTEST_DBGLEVEL, 0, "http get test setting: change data getput size to %d", s->data_recvsize);
    }
    m_bStatB500LineRate = s->flag_linerate != 0;
    m_bFiltTCP113Port = s->flag_flttcp113 != 0;
    return 0;
}

int CB500NetTest_HttpGet::onHttpResetEx(const char* url_req)
{
    CNetTest_HttpBase::onHttpResetEx(url_req);
    resetLineRate();
    return 0;
}

int CB500NetTest_HttpGet::onTranExStart(const timeval*)
{
    startLineRate(getBindDevName());
    return 0;
}

int CB500NetTest_HttpGet::onTranExStat(int bFirstStat, const timeval* stat_stamp)
{
    // The direction is a constant because this adapter only downloads. Time counts from the start
    // of the data, which keeps the connect and head phases out of the line rate.
    statLineRate(getBindDevName(), bFirstStat, &m_stRate.lastStat, stat_stamp, &m_tvDataStart, true,
                 HTTPTEST_DBGLEVEL);
    return 0;
}

int CB500NetTest_HttpGet::reportHttpTestResult(int bRunning)
{
    stIPC_HTTPGET_result r;
    memset(&r, 0, sizeof r);
    r.flag_valid = 1;
    r.flag_running = bRunning;
    r.flag_abort = isExecExit() ? 1 : 0;
    r.flag_inet6 = m_stConfig.use_inet6 ? 1 : 0;
    const enet_step_type steps[4] = {m_ePrepareStep, m_eConnectStep, m_eHeadStep, m_eDownloadStep};
    r.overall_step = overallStep(steps, 4);
    r.step_prepare = step(m_ePrepareStep);
    r.step_connect = step(m_eConnectStep);
    r.step_gethead = step(m_eHeadStep);
    r.step_download = step(m_eDownloadStep);
    r.err_addrresolv = m_bErrAddrResolv;
    r.err_connectfail = m_bErrConnectFail;
    r.err_connectdown = m_bErrConnectDown;
    r.err_connecterr = m_bErrRecv;
    r.dst_addr4 = m_stSrvAddr4;
    r.dst_addr6 = m_stSrvAddr6;
    // Three separate spans: the wait between connection and request belongs to none of them, so
    // their sum can be less than the whole test time.
    r.time_conn = msField(m_tvConnStart, m_tvConnected);
    r.time_head = msField(m_tvRequest, m_tvHeadRecv);
    r.time_data = msField(m_tvDataStart, m_tvLastData);
    // Past 4294967295 bytes a size stays at that maximum, so for a very large download size_data
    // divided by time_data comes out below the real speed; speed_avg is taken from m_stRate
    // instead.
    r.size_head = nettest::sat32(m_ullHeadSize);
    r.size_data = nettest::sat32(m_ullRecvBytes);
    r.speed_cur = nettest::sat32(m_stRate.cur);
    r.speed_min = nettest::sat32(m_stRate.min);
    r.speed_max = nettest::sat32(m_stRate.max);
    r.speed_avg = nettest::sat32(m_stRate.avg);
    fillLineRate(*this, &r);
    sendMeasResult(kRptHttpGet, m_iPortID, &r, sizeof r);
    return 0;
}
