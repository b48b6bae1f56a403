/*
 * Runs one FTP download or upload and records how far it got. startTest checks the settings and
 * resolves the server; onMainLoop then runs the session only if that step passed, and closes with
 * endSession in either case. runSession goes through login, data mode, transfer command and
 * transfer in protocol order, and the loops count bytes and report as they go. The step fields
 * carry the outcome, more than the return values do. Waits are in microseconds, and a stop request
 * is tested between the steps, so an interrupted step can stay in progress.
 */
#include "ftp_engine.h"

#include "ftp_codec.h"
#include "netlog.h"
#include "transfer_wait.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

using nettest::FtpReply;

// The member is a reference to the global of the same name, so an assignment through either one
// changes the level for every test object in the process.
int& CNetTest_FtpBase::FTPTEST_DBGLEVEL = ::FTPTEST_DBGLEVEL;

namespace {

// Serves both as the default block size and as the smallest buffer that is allocated.
constexpr int kMinDataBuffer = 524288;
constexpr int64_t kAcceptWaitUs = 5000000;
// Upper limit for the QUIT reply, and also for the completion reply after an upload.
constexpr int64_t kQuitWaitUs = 1000000;
constexpr int64_t kQuitWaitStoppedUs = 500000;

timeval nowTv()
{
    return nettest::usToTimeval(CNetBase::clockUs());
}

void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// A reply line as it may appear in a log: control characters become '.'.
bool isErrorReply(int code) { return code >= 400 && code <= 599; }

}  // namespace

// While this constructor runs, the reset reaches only this class's own onFtpResetEx, not that of a
// derived class, which has to set up its own fields itself.
CNetTest_FtpBase::CNetTest_FtpBase(int iPortID, unsigned uiReceiver) : CNetTest(iPortID, uiReceiver)
{
    FTPTEST_DBGLEVEL = netlog_str2level(getenv("FTPTEST_DBGLEVEL"));
    memset(&m_stConfig, 0, sizeof m_stConfig);
    resetFtpSession();
}

// The control socket is closed here: endSession sends QUIT on it but leaves it open.
CNetTest_FtpBase::~CNetTest_FtpBase()
{
    closeFd(m_skData);
    closeFd(m_skCtrl);
    closeFd(m_skListen);
}

int CNetTest_FtpBase::applyTestSetting(const void*, int)
{
    return -1;
}

int CNetTest_FtpBase::stopTest()
{
    return 0;
}

int CNetTest_FtpBase::reportFtpTestResult(int)
{
    return -1;
}

// With a known size, a 226 does not excuse missing bytes, so silence on the data connection stays
// an error. With an unknown size (-1) the 226 is the only sign that the data is complete.
int CNetTest_FtpBase::isIgnore226_onDataRecv()
{
    return m_llDownloadSize >= 0;
}

int CNetTest_FtpBase::onFtpResetEx()
{
    return 0;
}

int CNetTest_FtpBase::onTranExStart(const timeval*)
{
    return 0;
}

int CNetTest_FtpBase::onTranExStat(int, const timeval*)
{
    return 0;
}

// Clears the results of a run but touches neither the settings nor the sockets. The hook comes
// last so that it finds the cleared fields.
void CNetTest_FtpBase::resetFtpSession()
{
    m_llDownloadSize = -1;
    m_ullUploadTarget = 0;
    m_stSrvAddr4 = in_addr();
    m_stSrvAddr6 = in6_addr();
    m_stDataAddr4 = in_addr();
    m_stDataAddr6 = in6_addr();
    m_iCtrlPort = 21;
    m_iDataPort = 20;
    m_ePrepareStep = m_eCtrlConnStep = m_eCtrlAuthStep = eNET_step_unknown;
    m_eCtrlCmdStep = m_eDataConnStep = m_eDataTranStep = eNET_step_unknown;
    m_bErrAddrResolv = m_bErrCtrlConnect = m_bErrDataConnect = m_bErrDownload = m_bErrUpload = 0;
    m_b226Received = m_bDownloadDone = m_bUploadDone = 0;
    m_ullDataSent = m_ullDataRecv = 0;
    m_stRate = nettest::TransferRate();
    m_tvCtrlConnStart = m_tvWelcome = m_tvTranStart = m_tvLastData = timeval{0, 0};
    onFtpResetEx();
}

// Returns 0 on every path; whether the session may run is told by m_ePrepareStep alone, which
// onMainLoop tests for pass.
int CNetTest_FtpBase::startTest()
{
    if (m_stConfig.ctrl_connect_timeout < 1)
        m_stConfig.ctrl_connect_timeout = -1;
    if (m_stConfig.data_connect_timeout < 1)
        m_stConfig.data_connect_timeout = -1;
    if (m_stConfig.block_size < 1)
        m_stConfig.block_size = kMinDataBuffer;
    resetFtpSession();
    m_ePrepareStep = eNET_step_inprogress;
    reportFtpTestResult(1);

    // Texts that go into control commands must not carry a line end: the
    // rest would run as a command of its own.
    if (!nettest::ftpArgumentSafe(m_stConfig.user, sizeof m_stConfig.user) ||
        !nettest::ftpArgumentSafe(m_stConfig.password, sizeof m_stConfig.password) ||
        !nettest::ftpArgumentSafe(m_stConfig.path, sizeof m_stConfig.path)) {
        NETLOG(NETLOG_ERR, "invalid parameter");
        m_ePrepareStep = eNET_step_fail;
        return 0;
    }
    // A size of 0 or less gives target 0, which the upload loop reaches with its first block.
    if (m_stConfig.upload)
        m_ullUploadTarget = m_stConfig.upload_size > 0 ? static_cast<uint64_t>(m_stConfig.upload_size) : 0;
    // Leaves the step in progress, neither passed nor failed, which is enough to keep onMainLoop
    // from starting the session.
    if (isExecExit())
        return 0;
    // Without an address of its own the port neither resolves nor connects.
    if (requirePortAddress(m_stConfig.use_inet6 ? AF_INET6 : AF_INET) != 0) {
        m_ePrepareStep = eNET_step_fail;
        return 0;
    }

    int r = m_stConfig.use_inet6 ? resolveIn6Addr(m_stConfig.host, &m_stSrvAddr6, nullptr, nullptr)
                                 : resolveIn4Addr(m_stConfig.host, &m_stSrvAddr4, nullptr, nullptr);
    if (r != 0) {
        NETLOG(NETLOG_ERR, "resolve server(%s) failed!", ko_log_escaped(m_stConfig.host, 63).c_str());
        m_bErrAddrResolv = 1;
        m_ePrepareStep = eNET_step_fail;
        return 0;
    }
    m_iCtrlPort = m_stConfig.ctrl_port > 0 ? m_stConfig.ctrl_port : 21;
    // Until a passive reply names another port, the data connection is aimed at the server's own
    // address.
    m_stDataAddr4 = m_stSrvAddr4;
    m_stDataAddr6 = m_stSrvAddr6;
    m_iDataPort = 20;
    if (!isExecExit())
        m_ePrepareStep = eNET_step_pass;
    return 0;
}

int CNetTest_FtpBase::onMainLoop()
{
    if (m_ePrepareStep == eNET_step_pass && !isExecExit()) {
        // A block size of 1000 still allocates 524288 bytes, but the transfer loops get 1000 as
        // their size. The buffer is zeroed, so an upload sends zero bytes.
        int size = std::max(m_stConfig.block_size, kMinDataBuffer);
        char* buf = static_cast<char*>(calloc(1, static_cast<size_t>(size)));
        if (buf)
            runSession(buf, m_stConfig.block_size);
        else
            NETLOG(NETLOG_ERR, "no memory for the data buffer!");
        free(buf);
    }
    // Runs without a session too, so the final report goes out even when the preparation failed or
    // memory was short.
    endSession();
    return 0;
}

// Walks the protocol steps; each needs the one before it. A failed step is marked in its field
// before -1 is returned. 0 means only that the transfer phase was reached: its result is in
// m_eDataTranStep. Sockets still open are left to endSession and the destructor.
int CNetTest_FtpBase::runSession(char* buf, int block)
{
    // a: control connection
    m_eCtrlConnStep = eNET_step_inprogress;
    m_tvCtrlConnStart = nowTv();
    if (connectFtpCtrl() != 0) {
        m_bErrCtrlConnect = 1;
        m_eCtrlConnStep = eNET_step_fail;
        NETLOG(NETLOG_ERR, "ctrl connect failed!");
        return -1;
    }
    if (isExecExit())
        return -1;
    // b: welcome
    if (recvFtpCtrl(m_stConfig.ctrl_reply_wait) != 220) {
        m_eCtrlConnStep = eNET_step_fail;
        NETLOG(NETLOG_ERR, "wait login failed!");
        return -1;
    }
    m_eCtrlConnStep = eNET_step_pass;
    m_tvWelcome = nowTv();
    if (isExecExit())
        return -1;

    // c, d: login
    m_eCtrlAuthStep = eNET_step_inprogress;
    int code = sendFtpCtrl("USER", m_stConfig.user) == 0 ? recvFtpCtrl(m_stConfig.ctrl_reply_wait) : -1;
    // 331 asks for a password. A server that answers USER with 230 has logged the user in already,
    // so PASS is skipped. Any other code, or -1 for no reply, fails the login.
    if (code == 331) {
        if (isExecExit())
            return -1;
        code = sendFtpCtrl("PASS", m_stConfig.password) == 0 ? recvFtpCtrl(m_stConfig.ctrl_reply_wait) : -1;
        if (code != 230) {
            m_eCtrlAuthStep = eNET_step_fail;
            NETLOG(NETLOG_ERR, "password failed!");
            return -1;
        }
    } else if (code != 230) {
        m_eCtrlAuthStep = eNET_step_fail;
        NETLOG(NETLOG_ERR, "username failed!");
        return -1;
    }
    if (isExecExit())
        return -1;

    // e: binary type
    m_eCtrlAuthStep = eNET_step_pass;
    m_eCtrlCmdStep = eNET_step_inprogress;
    // The code is not evaluated, but the reply has to be read: otherwise the next command would
    // take it for its own.
    if (sendFtpCtrl("TYPE", "I") == 0)
        recvFtpCtrl(m_stConfig.ctrl_reply_wait);
    if (isExecExit())
        return -1;

    // f: data mode
    m_ePassiveStep = m_eActiveStep = eNET_step_inprogress;
    if (!m_stConfig.passive && !m_stConfig.active) {
        m_bErrDataConnect = 1;
        m_eDataConnStep = eNET_step_fail;
        NETLOG(NETLOG_ERR, "neither passive nor active mode allowed!");
        return -1;
    }
    if (m_stConfig.passive)
        m_ePassiveStep = onPassiveMode() == 0 ? eNET_step_pass : eNET_step_fail;
    // Passive mode has priority. Active mode is tried when passive failed or was not allowed,
    // since m_ePassiveStep is then still in progress rather than passed.
    if (m_ePassiveStep != eNET_step_pass && m_stConfig.active && !isExecExit())
        m_eActiveStep = onActiveMode() == 0 ? eNET_step_pass : eNET_step_fail;
    bool passive = m_ePassiveStep == eNET_step_pass;
    if (!passive && m_eActiveStep != eNET_step_pass)
        return -1;
    // A failed passive attempt has set this step to fail; when active mode then worked, it has to
    // be passed again.
    m_eCtrlAuthStep = eNET_step_pass;
    if (isExecExit())
        return -1;

    // g, h: size of the download, room for the upload
    if (m_stConfig.download) {
        FtpReply reply;
        int64_t size = -1;
        // A server without SIZE does not fail the test. The size stays -1 and the end of the
        // download is then known from the closed data connection, or from a 226 followed by
        // silence.
        if (sendFtpCtrl("SIZE", m_stConfig.path) == 0 && recvFtpCtrl(m_stConfig.ctrl_reply_wait, &reply) == 213 &&
            nettest::parseSizeReply(reply.firstLine, &size)) {
            m_llDownloadSize = size;
        } else {
            m_llDownloadSize = -1;
            NETLOG_MOD(FTPTEST_DBGLEVEL, 0, "SIZE response failed!");
        }
    }
    if (m_stConfig.upload) {
        std::string target = std::to_string(m_ullUploadTarget);
        code = sendFtpCtrl("ALLO", target.c_str()) == 0 ? recvFtpCtrl(m_stConfig.ctrl_reply_wait) : -1;
        // 202 counts as success as well, since a server that needs no reservation answers ALLO
        // that way.
        if (code != 200 && code != 202) {
            m_eCtrlCmdStep = eNET_step_fail;
            NETLOG(NETLOG_ERR, "allocate failed!");
            return -1;
        }
    }
    if (isExecExit() || m_eCtrlCmdStep != eNET_step_inprogress)
        return -1;

    // i, j: passive data connection before the transfer command
    m_eDataConnStep = eNET_step_inprogress;
    // In passive mode the server is already listening, so the connection can be made before RETR
    // or STOR. In active mode the server connects to us because of that command, so the accept has
    // to come after it.
    if (passive && connectFtpData() != 0) {
        m_bErrDataConnect = 1;
        m_eDataConnStep = eNET_step_fail;
        NETLOG(NETLOG_ERR, "PASV mode: data connect failed!");
        return -1;
    }
    if (isExecExit())
        return -1;
    // k, l: transfer command
    if (m_stConfig.download) {
        code = sendFtpCtrl("RETR", m_stConfig.path) == 0 ? recvFtpCtrl(m_stConfig.ctrl_reply_wait) : -1;
        // 125 and 150 announce the data and pass. The -1 of a missing reply and the 4xx and 5xx
        // errors fall outside the range.
        if (code < 1 || code > 150) {
            m_eCtrlCmdStep = eNET_step_fail;
            NETLOG(NETLOG_ERR, "RETR failed!");
            return -1;
        }
        m_eCtrlCmdStep = eNET_step_pass;
    }
    // Shared by both modes because STOR has a different place in each: before the accept in active
    // mode, after the connect in passive mode.
    auto store = [this]() {
        int c = sendFtpCtrl("STOR", m_stConfig.path) == 0 ? recvFtpCtrl(m_stConfig.ctrl_reply_wait) : -1;
        if (c != 125 && c != 150) {
            m_eCtrlCmdStep = eNET_step_fail;
            NETLOG(NETLOG_ERR, "allocate failed!");
            return -1;
        }
        m_eCtrlCmdStep = eNET_step_pass;
        return 0;
    };
    if (m_stConfig.upload && !passive && store() != 0)
        return -1;
    if (isExecExit())
        return -1;
    // m: active data connection after the transfer command
    if (!passive && acceptFtpData() != 0) {
        m_bErrDataConnect = 1;
        m_eDataConnStep = eNET_step_fail;
        NETLOG(NETLOG_ERR, "PORT mode: data connect failed!");
        return -1;
    }
    // n, o
    m_bErrDataConnect = 0;
    m_eDataConnStep = eNET_step_pass;
    if (m_stConfig.upload && passive && store() != 0)
        return -1;
    if (isExecExit())
        return -1;

    // p: the transfer
    if (m_eCtrlCmdStep != eNET_step_pass || m_eDataConnStep != eNET_step_pass)
        return -1;
    m_eDataTranStep = eNET_step_inprogress;
    m_tvTranStart = nowTv();
    // The rate starts from the same instant as the transfer, so the first measurement covers
    // exactly the time since m_tvTranStart.
    m_stRate.begin(m_tvTranStart);
    onTranExStart(&m_tvTranStart);
    if (m_stConfig.download)
        downloadLoop(buf, block);
    else if (m_stConfig.upload)
        uploadLoop(buf, block);
    // q
    closeFd(m_skData);
    // The data socket has to be closed by now: in an upload its close is the end of the file for
    // the server, which confirms with 226 only after that.
    if (!isExecExit())
        endOfTransfer();
    return 0;
}

// An error reply turns the transfer step to fail even if the loop had already passed it. Other
// codes change nothing, among them the -1 of a reply that has not fully arrived.
void CNetTest_FtpBase::onCompletionReply(int code)
{
    if (code == 226) {
        m_b226Received = 1;
    } else if (isErrorReply(code)) {
        NETLOG(NETLOG_ERR, "transfer failed by the server(reply %d)!", code);
        m_eDataTranStep = eNET_step_fail;
    }
}

// Receives until the known size is reached, the server closes the data connection, a wait runs out
// or the server reports an error. Each of these sets the transfer step, while a stop request
// returns with it still in progress.
void CNetTest_FtpBase::downloadLoop(char* buf, int size)
{
    int64_t nowUs = clockUs();
    while (m_stConfig.download && !m_bDownloadDone) {
        if (isExecExit())
            return;
        // pending means that the control connection has something to read, hard that waiting on
        // makes no sense. With neither set, a negative n just starts another round.
        int pending = 0, hard = 0;
        // Once the server has said 226 the data is all on its way: a short
        // silence then ends the download instead of failing it.
        int wait = m_b226Received ? std::min(m_stConfig.data_wait, 1000000) : m_stConfig.data_wait;
        int n = recvFtpData(wait, buf, size, &pending, &hard, nowUs);
        nowUs = clockUs();
        timeval now = nettest::usToTimeval(nowUs);
        if (pending) {
            // A wait of 0 takes only what is there. A partly received line stays in the reader and
            // is completed in a later round.
            int code = recvFtpCtrl(0);
            onCompletionReply(code);
            if (m_eDataTranStep == eNET_step_fail) {
                m_tvLastData = now;
                break;
            }
        }
        if (n < 0 && hard) {
            // Example: with data_wait at 5 s and a 226 received, one second of silence leads here.
            // An unknown size then passes, a known size that was not reached fails.
            if (m_b226Received && !isIgnore226_onDataRecv()) {
                m_eDataTranStep = eNET_step_pass;
                m_bDownloadDone = 1;
                ftpTranStat(&now);
                break;
            }
            m_eDataTranStep = eNET_step_fail;
            m_bErrDownload = 1;
            NETLOG(NETLOG_ERR, "download data wait timeout!");
            break;
        }
        if (n == 0) {
            m_tvLastData = now;
            // The server closed the connection: 600 of 1000 announced bytes is a failure, while
            // with an unknown size the close is the regular end.
            if (m_llDownloadSize >= 0 && m_ullDataRecv < static_cast<uint64_t>(m_llDownloadSize)) {
                m_eDataTranStep = eNET_step_fail;
                NETLOG(NETLOG_ERR, "data download failed(peer shutdown)!");
            } else {
                m_eDataTranStep = eNET_step_pass;
                m_bDownloadDone = 1;
                ftpTranStat(&now);
            }
            break;
        }
        if (n > 0) {
            m_ullDataRecv += static_cast<uint64_t>(n);
            m_tvLastData = now;
            if (nettest::secondTicked(m_tvTranStart, m_stRate.lastStat, now)) {
                ftpTranStat(&now);
                reportFtpTestResult(1);
            }
        }
        // Ends on the byte count without waiting for the server's close. The 226 is then fetched
        // by endOfTransfer if it has not arrived yet.
        if (m_llDownloadSize >= 0 && m_ullDataRecv >= static_cast<uint64_t>(m_llDownloadSize)) {
            m_eDataTranStep = eNET_step_pass;
            m_bDownloadDone = 1;
            m_tvLastData = now;
            NETLOG_MOD(FTPTEST_DBGLEVEL, 0, "data downloaded accomplished(known size)!");
            ftpTranStat(&now);
            break;
        }
    }
}

// Sends whole blocks until the target is reached, so the total can exceed it: a target of 1000000
// with blocks of 524288 takes two blocks, 1048576 bytes. m_bUploadDone stays 0 here, as only the
// server's 226 sets it in endOfTransfer.
void CNetTest_FtpBase::uploadLoop(const char* buf, int size)
{
    int64_t nowUs = clockUs();
    while (m_stConfig.upload && !m_bUploadDone) {
        if (isExecExit())
            return;
        int sent = 0;
        int r = sendFtpData(m_stConfig.data_wait, buf, size, &sent, &nowUs);
        timeval now = nettest::usToTimeval(nowUs);
        // Counted before the result is looked at, because a block that failed halfway has still
        // put these bytes on the way.
        m_ullDataSent += static_cast<uint64_t>(sent);
        if (r != 0) {
            // A send cut short by a stop request is no upload error, so the step is left as it is.
            if (isExecExit())
                return;
            m_eDataTranStep = eNET_step_fail;
            m_bErrUpload = 1;
            m_tvLastData = now;
            NETLOG(NETLOG_ERR, "upload data wait timeout!");
            break;
        }
        m_tvLastData = now;
        if (nettest::secondTicked(m_tvTranStart, m_stRate.lastStat, now)) {
            ftpTranStat(&now);
            reportFtpTestResult(1);
        }
        if (m_ullDataSent >= m_ullUploadTarget) {
            m_eDataTranStep = eNET_step_pass;
            NETLOG_MOD(FTPTEST_DBGLEVEL, 0, "data upload accomplished!");
            ftpTranStat(&now);
            break;
        }
    }
}

void CNetTest_FtpBase::endOfTransfer()
{
    // A configured 10 s becomes 1 s here, while 300 ms stays 300 ms.
    int64_t shortWait = std::min<int64_t>(m_stConfig.ctrl_reply_wait, kQuitWaitUs);
    if (m_stConfig.download) {
        if (m_b226Received) {
            NETLOG_MOD(FTPTEST_DBGLEVEL, 0, "data close(226) already received!");
        } else {
            // A download waits the full reply time for the 226, unlike the upload below, which
            // uses the short wait.
            int code = recvFtpCtrl(m_stConfig.ctrl_reply_wait);
            onCompletionReply(code);
            if (code == 226)
                NETLOG_MOD(FTPTEST_DBGLEVEL, 0, "data close(226) newly received!");
        }
        if (m_b226Received)
            m_bDownloadDone = 1;
    }
    if (m_stConfig.upload && !m_bUploadDone) {
        int code = recvFtpCtrl(static_cast<int>(shortWait));
        onCompletionReply(code);
        if (code == 226)
            m_bUploadDone = 1;
    }
    if (isExecExit())
        return;
    // Set before sending, so endSession does not try a second QUIT even when this one fails.
    m_bQuitSent = 1;
    if (sendFtpCtrl("QUIT", nullptr) == 0)
        recvFtpCtrl(static_cast<int>(shortWait));
}

// Sends the final report first, so that a slow or dead server cannot delay it. QUIT follows only
// if none was sent and the control connection is still open.
void CNetTest_FtpBase::endSession()
{
    reportFtpTestResult(0);
    closeFd(m_skListen);
    closeFd(m_skData);
    if (!m_bQuitSent && m_skCtrl >= 0 && !m_bCtrlClosed) {
        m_bQuitSent = 1;
        if (sendFtpCtrl("QUIT", nullptr) == 0) {
            // After a stop the reply gets a short wait of its own: the final
            // report is already out.
            bool stopped = isExecExit();
            int64_t wait = std::min<int64_t>(m_stConfig.ctrl_reply_wait, stopped ? kQuitWaitStoppedUs : kQuitWaitUs);
            // After a stop, the wait must not react to the stop request, or it would end at once
            // and the reply would never be read.
            recvFtpCtrl(static_cast<int>(wait), nullptr, !stopped);
        }
    }
}

int CNetTest_FtpBase::connectFtpCtrl()
{
    int sock = nettest::connectStream(*this, m_stConfig.use_inet6, m_stSrvAddr4, m_stSrvAddr6, m_iCtrlPort,
                                      m_stConfig.ctrl_connect_timeout);
    if (sock < 0)
        return -1;
    m_skCtrl = sock;
    // Bytes left from an earlier connection would otherwise be read as the welcome of this one.
    m_ctrlReader.clear();
    m_bCtrlClosed = 0;
    m_bQuitSent = 0;
    return 0;
}

int CNetTest_FtpBase::connectFtpData()
{
    m_skData = nettest::connectStream(*this, m_stConfig.use_inet6, m_stDataAddr4, m_stDataAddr6, m_iDataPort,
                                      m_stConfig.data_connect_timeout);
    return m_skData >= 0 ? 0 : -1;
}

// Asks the server for a port to connect to and leaves it in m_iDataPort. On failure the old port
// stays, and runSession may still go on to active mode.
int CNetTest_FtpBase::onPassiveMode()
{
    FtpReply reply;
    uint16_t port = 0;
    bool ok = false;
    if (m_stConfig.use_inet6) {
        // The EPSV reply carries a port but no address, so the server's address is used again.
        ok = sendFtpCtrl("EPSV", nullptr) == 0 && recvFtpCtrl(m_stConfig.ctrl_reply_wait, &reply) == 229 &&
             nettest::parseEpsvReply(reply.firstLine, &port);
        m_stDataAddr6 = m_stSrvAddr6;
    } else {
        in_addr offered = {};
        ok = sendFtpCtrl("PASV", nullptr) == 0 && recvFtpCtrl(m_stConfig.ctrl_reply_wait, &reply) == 227 &&
             nettest::parsePasvReply(reply.firstLine, &offered, &port);
        // The data connection goes where the control connection went: an
        // address named in the reply could point the test at anyone.
        if (ok && offered.s_addr != m_stSrvAddr4.s_addr) {
            char text[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &offered, text, sizeof text);
            NETLOG(NETLOG_WRN, "PASV names %s, connecting to the server's own address", text);
        }
        m_stDataAddr4 = m_stSrvAddr4;
    }
    if (!ok) {
        m_eCtrlAuthStep = eNET_step_fail;
        NETLOG(NETLOG_ERR, "use passive mode failed");
        return -1;
    }
    m_iDataPort = port;
    return 0;
}

// Opens a listener and tells the server its address. It uses the local address of the control
// connection, which is one the server can already reach. On success m_skListen stays open for
// acceptFtpData, on failure it is closed here.
int CNetTest_FtpBase::onActiveMode()
{
    sockaddr_storage local = {};
    socklen_t len = sizeof local;
    int family = m_stConfig.use_inet6 ? AF_INET6 : AF_INET;
    bool ok = getsockname(m_skCtrl, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
              (local.ss_family == AF_INET || local.ss_family == AF_INET6);
    if (!ok)
        NETLOG(NETLOG_ERR, "soscket family error!");
    if (ok) {
        family = local.ss_family;
        m_skListen = socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        int on = 1;
        // Port 0 lets the kernel choose a free one. The second getsockname below reads the chosen
        // port back into local, and the PORT or EPRT argument is built from it.
        if (family == AF_INET)
            reinterpret_cast<sockaddr_in*>(&local)->sin_port = 0;
        else
            reinterpret_cast<sockaddr_in6*>(&local)->sin6_port = 0;
        ok = m_skListen >= 0 && setsockopt(m_skListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
             bind(m_skListen, reinterpret_cast<sockaddr*>(&local), len) == 0 &&
             getsockname(m_skListen, reinterpret_cast<sockaddr*>(&local), &len) == 0 && listen(m_skListen, 1) == 0;
    }
    if (ok) {
        std::string arg;
        const char* cmd;
        if (family == AF_INET) {
            auto* sin = reinterpret_cast<sockaddr_in*>(&local);
            char text[32];
            ip_address_to_port_repr(&sin->sin_addr, ntohs(sin->sin_port), text, sizeof text);
            arg = text;
            cmd = "PORT";
        } else {
            auto* sin6 = reinterpret_cast<sockaddr_in6*>(&local);
            arg = nettest::eprtArgument(AF_INET6, &sin6->sin6_addr, ntohs(sin6->sin6_port));
            cmd = "EPRT";
        }
        // Both commands are accepted with 200 only.
        ok = sendFtpCtrl(cmd, arg.c_str()) == 0 && recvFtpCtrl(m_stConfig.ctrl_reply_wait) == 200;
    }
    if (!ok) {
        closeFd(m_skListen);
        m_eCtrlAuthStep = eNET_step_fail;
        NETLOG(NETLOG_ERR, "use active mode failed");
        return -1;
    }
    return 0;
}

int CNetTest_FtpBase::acceptFtpData()
{
    int64_t nowUs = clockUs();
    // One deadline covers the whole loop: a refused peer or a failed accept does not extend the
    // five seconds.
    int64_t deadline = nowUs + kAcceptWaitUs;
    while (m_skListen >= 0) {
        pollfd p = {m_skListen, POLLIN, 0};
        if (CNetBase::waitReadyAny(&p, 1, nowUs, deadline) <= 0)
            break;
        nowUs = clockUs();
        sockaddr_storage peer = {};
        socklen_t len = sizeof peer;
        int fd = accept4(m_skListen, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Only the server we talk to may bring the data.
        bool same = peer.ss_family == AF_INET
            ? reinterpret_cast<sockaddr_in*>(&peer)->sin_addr.s_addr == m_stSrvAddr4.s_addr
            : peer.ss_family == AF_INET6 &&
                  memcmp(&reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, &m_stSrvAddr6, sizeof m_stSrvAddr6) == 0;
        if (!same) {
            NETLOG(NETLOG_WRN, "data connection from a foreign address closed");
            ::close(fd);
            continue;
        }
        // One data connection is enough, so the listener goes as soon as it has been accepted.
        m_skData = fd;
        closeFd(m_skListen);
        return 0;
    }
    closeFd(m_skListen);
    return -1;
}

// Sends one command line without waiting. 0 means that the whole line was handed to the socket;
// the reply is a separate call to recvFtpCtrl.
int CNetTest_FtpBase::sendFtpCtrl(const char* cmd, const char* arg)
{
    if (!cmd || !*cmd || m_skCtrl < 0 || m_bCtrlClosed)
        return -1;
    std::string line = cmd;
    if (arg && *arg)
        line += std::string(" ") + arg;
    line += "\r\n";
    // The limit includes the CR and LF, so command, blank and argument may take 510 bytes
    // together.
    if (line.size() > 512)
        return -1;
    bool secret = strcmp(cmd, "PASS") == 0;
    NETLOG_MOD(FTPTEST_DBGLEVEL, 1, "send ctrl: %s %s", cmd, secret ? "" : ko_log_escaped(arg ? arg : "", 200).c_str());
    // MSG_NOSIGNAL makes a connection closed by the server an error here instead of a SIGPIPE that
    // would end the process. A line sent only in part counts as failed.
    ssize_t n = send(m_skCtrl, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n == static_cast<ssize_t>(line.size()) ? 0 : -1;
}

// Returns the code of the next complete reply, or -1 for a timeout, a stop, a malformed reply or a
// closed connection. The deadline is fixed at the start, so a server that sends byte by byte
// cannot stretch the wait.
int CNetTest_FtpBase::recvFtpCtrl(int usecWait, FtpReply* out, bool stopOnExit)
{
    if (m_skCtrl < 0)
        return -1;
    FtpReply reply;
    int64_t nowUs = clockUs();
    int64_t deadline = nowUs + (usecWait > 0 ? usecWait : 0);
    for (;;) {
        // The reader is asked before the socket: one recv may have brought two replies, and the
        // second would not make the socket readable again.
        nettest::FtpReplyReader::Status st = m_ctrlReader.next(&reply);
        if (st == nettest::FtpReplyReader::Status::Complete) {
            NETLOG_MOD(FTPTEST_DBGLEVEL, 1, "ctrl reply: %s", ko_log_escaped(reply.firstLine, 200).c_str());
            if (out)
                *out = reply;
            return reply.code;
        }
        if (st == nettest::FtpReplyReader::Status::Bad) {
            NETLOG(NETLOG_ERR, "ctrl response not understood(%s)!", m_ctrlReader.error().c_str());
            return -1;
        }
        // Tested only after the reader, so replies that came in before the close are still
        // delivered.
        if (m_bCtrlClosed)
            return -1;
        pollfd p = {m_skCtrl, POLLIN, 0};
        int r = CNetBase::waitReadyAny(&p, 1, nowUs, deadline, stopOnExit);
        if (r <= 0) {
            // With a wait of 0 an empty result is normal, so it is not logged as a timeout.
            if (r == 0 && usecWait > 0)
                NETLOG(NETLOG_ERR, "ctrl response wait timeout!");
            return -1;
        }
        nowUs = clockUs();
        char tmp[4096];
        ssize_t n = recv(m_skCtrl, tmp, sizeof tmp, MSG_DONTWAIT);
        if (n > 0) {
            m_ctrlReader.append(tmp, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // The server is gone: stop watching the control connection.
            m_bCtrlClosed = 1;
            NETLOG_MOD(FTPTEST_DBGLEVEL, 0, "ctrl connection closed by the server");
        }
    }
}

// Sends one block and keeps the caller's clock current through pNowUs. usecWait limits the time
// without progress, not the whole block. pSent is right on failure too, so the caller can count a
// partly sent block.
int CNetTest_FtpBase::sendFtpData(int usecWait, const char* data, int size, int* pSent, int64_t* pNowUs)
{
    *pSent = 0;
    if (m_skData < 0)
        return -1;
    int64_t& nowUs = *pNowUs;
    int64_t deadline = nowUs + (usecWait > 0 ? usecWait : 0);
    int off = 0;
    while (off < size || (size == 0 && off == 0)) {
        pollfd p = {m_skData, POLLOUT, 0};
        if (CNetBase::waitReadyAny(&p, 1, nowUs, deadline) <= 0) {
            nowUs = clockUs();
            break;
        }
        ssize_t n = send(m_skData, data + off, static_cast<size_t>(size - off), MSG_NOSIGNAL | MSG_DONTWAIT);
        nowUs = clockUs();
        if (n > 0) {
            off += static_cast<int>(n);
            *pSent = off;
            // Each accepted piece starts the wait anew, so a slow connection that keeps moving
            // does not time out.
            deadline = nowUs + (usecWait > 0 ? usecWait : 0);
            continue;
        }
        if (n == 0 && size == 0)
            return 0;
        if (n < 0 && (errno == EAGAIN || errno == EINTR) && !isExecExit())
            continue;
        return -1;
    }
    return off == size ? 0 : -1;
}

// Waits for data while also watching the control connection. More than 0 is the number of bytes, 0
// the server's close of the data connection, and -1 no data this time, which is final only when
// pHardError is set.
int CNetTest_FtpBase::recvFtpData(int usecWait, char* buf, int size, int* pCtrlPending, int* pHardError,
                                  int64_t nowUs)
{
    *pCtrlPending = 0;
    *pHardError = 0;
    if (m_skData < 0) {
        *pHardError = 1;
        return -1;
    }
    bool watchCtrl = m_skCtrl >= 0 && !m_bCtrlClosed;
    // A reply already held by the reader leaves nothing on the socket for poll to see, so it is
    // reported before waiting.
    if (watchCtrl && m_ctrlReader.hasComplete()) {
        *pCtrlPending = 1;
        return -1;
    }
    pollfd fds[2] = {{m_skData, POLLIN, 0}, {m_skCtrl, POLLIN, 0}};
    // A closed control socket is left out by the count of 1: it would be readable at all times and
    // make each wait return at once.
    int r = CNetBase::waitReadyAny(fds, watchCtrl ? 2 : 1, nowUs, nowUs + (usecWait > 0 ? usecWait : 0));
    // A wait ended by a stop request is not marked as a hard error, so downloadLoop reaches its
    // own stop test instead of recording a failure.
    if (r < 0) {
        if (!isExecExit())
            *pHardError = 1;
        return -1;
    }
    if (r == 0) {
        *pHardError = 1;
        return -1;
    }
    if (watchCtrl && fds[1].revents) {
        *pCtrlPending = 1;
        NETLOG_MOD(FTPTEST_DBGLEVEL, 2, "ctrl response detected ...");
    }
    // Only the control connection woke us. The caller reads the reply and comes back for data.
    if (!fds[0].revents)
        return -1;
    ssize_t n = recv(m_skData, buf, static_cast<size_t>(size), MSG_DONTWAIT);
    // EINTR and EAGAIN after a successful wait just mean trying again; other errors end the
    // transfer.
    if (n < 0) {
        if (errno != EINTR && errno != EAGAIN)
            *pHardError = 1;
        return -1;
    }
    return static_cast<int>(n);
}

int CNetTest_FtpBase::ftpTranStat(const timeval* now)
{
    // A missing or zero time is replaced by the current one.
    timeval t = (now && nettest::tvSet(*now)) ? *now : nowTv();
    uint64_t bytes = m_stConfig.download ? m_ullDataRecv : m_ullDataSent;
    int first = m_stRate.measure(bytes, t);
    if (first >= 0)
        onTranExStat(first, &t);
    // Commits after the hook, so onTranExStat still finds the rate state as the previous
    // measurement left it, apart from what measure itself changed.
    m_stRate.commit(bytes, t);
    return 0;
}
