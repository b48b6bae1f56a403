/*
 * Runs one HTTP download as a chain of steps, each of which has to succeed before the next starts.
 * onMainLoop owns the receive buffer and repeats runCycle while it returns 1 for a redirect; a
 * cycle goes from URL to address, socket, request, head and body. The step fields, error flags and
 * time stamps record how far a cycle got, and the virtual hooks read or report them. readHead and
 * readBody share m_pBuf, so body bytes that arrive with the head are counted before readBody
 * overwrites them. startTest has to fill in the configuration defaults before onMainLoop uses
 * them.
 */
#include "http_engine.h"

#include "netlog.h"
#include "transfer_wait.h"

#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

// The leading :: is needed: inside this initializer the plain name would find the class member,
// and the reference would bind to itself.
int& CNetTest_HttpBase::HTTPTEST_DBGLEVEL = ::HTTPTEST_DBGLEVEL;

namespace {

// Lower bound of the receive buffer and also the default block size. A smaller block_size shortens
// the body reads but not the buffer.
constexpr size_t kMinBuffer = 524288;
// Longest wait of one body read. Its passing is no error; it only brings readBody back to its idle
// and once-a-second checks.
constexpr int64_t kBodyReadUs = 2000000;
constexpr int64_t kDefaultWaitUs = 60000000;

// The cast comes before the multiplication, so the product is formed in 64 bits even where tv_sec
// is narrower.
int64_t toUs(const timeval& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_usec;
}

}  // namespace

CNetTest_HttpBase::CNetTest_HttpBase(int iPortID, unsigned uiReceiver) : CNetTest(iPortID, uiReceiver)
{
    HTTPTEST_DBGLEVEL = netlog_str2level(getenv("HTTPTEST_DBGLEVEL"));
    // Zero stands for "not configured" in the timeouts and sizes; startTest turns it into the
    // defaults.
    memset(&m_stConfig, 0, sizeof m_stConfig);
    // During construction the virtual onHttpResetEx called from here is this class's own, not an
    // override.
    resetHttpSession(nullptr);
}

CNetTest_HttpBase::~CNetTest_HttpBase()
{
    stopTest();
    free(m_pBuf);
}

int CNetTest_HttpBase::applyTestSetting(const void*, int)
{
    return -1;
}

int CNetTest_HttpBase::stopTest()
{
    // Setting m_sock to -1 makes repeated calls harmless, which matters because startTest,
    // runCycle and the destructor all come through here.
    if (m_sock >= 0) {
        ::close(m_sock);
        m_sock = -1;
    }
    return 0;
}

int CNetTest_HttpBase::reportHttpTestResult(int)
{
    return -1;
}

int CNetTest_HttpBase::onHttpResetEx(const char*)
{
    return 0;
}

int CNetTest_HttpBase::onTranExStart(const timeval*)
{
    return 0;
}

int CNetTest_HttpBase::onTranExStat(int, const timeval*)
{
    return 0;
}

void CNetTest_HttpBase::resetHttpSession(const char* url)
{
    // Clears what belongs to a single request. m_iRedirects, the socket and the buffer are left
    // alone: were the count reset here, a redirect loop would never reach its limit.
    m_strCurUrl = url ? url : "";
    m_stUrl = nettest::HttpUrl();
    m_stSrvAddr4 = in_addr();
    m_stSrvAddr6 = in6_addr();
    m_iSrvPort = 0;
    m_bErrAddrResolv = m_bErrConnectFail = m_bErrConnectDown = m_bErrRecv = 0;
    m_bDownloadDone = 0;
    m_ePrepareStep = m_eConnectStep = m_eHeadStep = m_eDownloadStep = eNET_step_unknown;
    m_stHead = nettest::HttpHead();
    // -1 is "length unknown". A 0 would mean an empty body, which readBody takes as complete at
    // once.
    m_llExpectLength = -1;
    m_ullHeadSize = 0;
    m_ullRecvBytes = 0;
    m_stRate = nettest::TransferRate();
    m_tvConnStart = m_tvConnected = m_tvRequest = m_tvHeadRecv = m_tvDataStart = m_tvLastData = timeval{0, 0};
    m_stChunks = nettest::ChunkDecoder();
    // Called last, so that an override finds the fields already cleared.
    onHttpResetEx(url);
}

int CNetTest_HttpBase::startTest()
{
    if (m_stConfig.connect_timeout < 1)
        m_stConfig.connect_timeout = -1;
    if (!nettest::tvSet(m_stConfig.head_wait))
        m_stConfig.head_wait = nettest::usToTimeval(kDefaultWaitUs);
    if (m_stConfig.block_size < 1)
        m_stConfig.block_size = static_cast<int>(kMinBuffer);
    if (m_stConfig.body_idle_limit < 1)
        m_stConfig.body_idle_limit = static_cast<int>(kDefaultWaitUs);
    stopTest();
    return 0;
}

int CNetTest_HttpBase::onMainLoop()
{
    // With block_size 1000 the buffer still gets 524288 bytes; a larger block_size sets the size
    // itself, so a full block fits.
    m_nBufSize = std::max(static_cast<size_t>(m_stConfig.block_size), kMinBuffer);
    m_pBuf = static_cast<char*>(calloc(1, m_nBufSize));
    if (!m_pBuf) {
        NETLOG(NETLOG_ERR, "no memory for the receive buffer!");
        // Reports 0 here too, so that the run ends with a "not running" report even when it could
        // not begin.
        reportHttpTestResult(0);
        return 0;
    }
    m_iRedirects = 0;
    resetHttpSession(m_stConfig.url);
    reportHttpTestResult(1);
    // Only a redirect to be followed yields 1. Success, failure and the exit flag all end the
    // loop, and the step fields tell them apart.
    while (!isExecExit() && runCycle() == 1) {
    }
    reportHttpTestResult(0);
    free(m_pBuf);
    // The destructor frees m_pBuf as well, so it must not keep the old address.
    m_pBuf = nullptr;
    return 0;
}

int CNetTest_HttpBase::runCycle()
{
    // Drops the connection of the previous cycle: after a redirect the request goes out on a new
    // socket.
    stopTest();
    m_ePrepareStep = eNET_step_inprogress;
    if (parseHttpURL() != 0) {
        m_ePrepareStep = eNET_step_fail;
        return 0;
    }
    if (isExecExit())
        return 0;
    // Without an address of its own the port neither resolves nor connects.
    if (requirePortAddress(m_stConfig.use_inet6 ? AF_INET6 : AF_INET) != 0) {
        m_ePrepareStep = eNET_step_fail;
        return 0;
    }
    int r = m_stConfig.use_inet6 ? resolveIn6Addr(m_stUrl.host.c_str(), &m_stSrvAddr6, nullptr, nullptr)
                                 : resolveIn4Addr(m_stUrl.host.c_str(), &m_stSrvAddr4, nullptr, nullptr);
    if (r != 0) {
        NETLOG(NETLOG_ERR, "resolve host(%s) failed!", ko_log_escaped(m_stUrl.host).c_str());
        m_bErrAddrResolv = 1;
        m_ePrepareStep = eNET_step_fail;
        return 0;
    }
    m_iSrvPort = m_stUrl.port;
    m_ePrepareStep = eNET_step_pass;
    if (isExecExit())
        return 0;

    m_eConnectStep = eNET_step_inprogress;
    // Reported before the clock is read, so the time spent in the hook does not count as connect
    // time. The request stamp below follows the same order.
    reportHttpTestResult(1);
    m_tvConnStart = nettest::usToTimeval(clockUs());
    if (connectHttpServ() != 0) {
        m_bErrConnectFail = 1;
        m_eConnectStep = eNET_step_fail;
        NETLOG(NETLOG_ERR, "connect http server failed!");
        return 0;
    }
    m_tvConnected = nettest::usToTimeval(clockUs());
    m_eConnectStep = eNET_step_pass;
    if (isExecExit())
        return 0;

    m_eHeadStep = eNET_step_inprogress;
    reportHttpTestResult(1);
    // readHead counts its deadline from this stamp, so the time needed for sending is part of
    // head_wait.
    m_tvRequest = nettest::usToTimeval(clockUs());
    if (sendHttpGet() != 0) {
        m_eHeadStep = eNET_step_fail;
        NETLOG(NETLOG_ERR, "send http request failed!");
        return 0;
    }
    int64_t dataStartUs = 0;
    size_t headEnd = 0, held = 0;
    if (readHead(&dataStartUs, &headEnd, &held) != 0)
        return 0;
    if (isExecExit())
        return 0;
    // The body of a redirect or an error answer is read to its end too, before the status decides
    // what follows.
    readBody(dataStartUs);
    // Besides a failure this catches the exit flag, which leaves the step in progress.
    if (m_eDownloadStep != eNET_step_pass)
        return 0;

    int status = m_stHead.status;
    // An error page that arrived completely has passed as a transfer, so the step is turned back
    // to fail here.
    if (status >= 400) {
        NETLOG(NETLOG_INF, "http status %d: the resource was not fetched", status);
        m_eDownloadStep = eNET_step_fail;
        return 0;
    }
    // A 3xx answer without a Location has nowhere to lead and stays a finished download.
    if (status < 300 || status > 399 || !m_stHead.hasLocation)
        return 0;

    std::string target;
    bool resolved = nettest::resolveHttpLocation(m_stUrl, m_stHead.location, &target);
    // The count grows only when a redirect is followed: numbers 1 to 20 pass, and the 21st finds
    // m_iRedirects at 20 and ends the run.
    if (!resolved || m_iRedirects >= kMaxRedirects) {
        // The last report then shows the refused target, or the current URL when no target could
        // be built. The reset clears the steps, so the failure has to be set after it.
        resetHttpSession(resolved ? target.c_str() : m_strCurUrl.c_str());
        NETLOG(NETLOG_ERR, "%s", resolved ? "too many redirects" : "redirect location too long");
        m_ePrepareStep = eNET_step_fail;
        return 0;
    }
    ++m_iRedirects;
    NETLOG_MOD(HTTPTEST_DBGLEVEL, 0, "redirect(%d) to %s", m_iRedirects, ko_log_escaped(target, 200).c_str());
    resetHttpSession(target.c_str());
    return 1;
}

int CNetTest_HttpBase::readHead(int64_t* pDataStartUs, size_t* pHeadEnd, size_t* pHeld)
{
    // Fixed once for the whole head: neither interim answers nor a slow trickle of bytes extend
    // it.
    int64_t deadline = toUs(m_tvRequest) + toUs(m_stConfig.head_wait);
    // Bytes [start, held) of the buffer are not parsed yet. searched counts from start, so it
    // stays valid when those bytes move to the front, but has to return to 0 when start advances
    // to another head.
    size_t start = 0, held = 0, searched = 0;
    for (;;) {
        size_t end = held > start ? nettest::findHeadEnd(m_pBuf + start, held - start, &searched) : 0;
        if (end) {
            nettest::HttpHead head;
            nettest::HeadVerdict v = nettest::parseHttpHead(m_pBuf + start, end, &head);
            if (v == nettest::HeadVerdict::Ok && head.status >= 100 && head.status <= 199) {
                // An interim answer: the final head follows within the same deadline.
                start += end;
                searched = 0;
                continue;
            }
            m_tvHeadRecv = nettest::usToTimeval(clockUs());
            // Size of the final head alone; interim heads before it are not included.
            m_ullHeadSize = end;
            if (v != nettest::HeadVerdict::Ok) {
                NETLOG(NETLOG_ERR, "%s", v == nettest::HeadVerdict::BadStatus ? "http answer without a status line!"
                                                                              : "http head with a bad Content-Length!");
                m_eHeadStep = eNET_step_fail;
                return -1;
            }
            m_stHead = head;
            m_eHeadStep = eNET_step_pass;
            m_llExpectLength = nettest::httpBodyLength(head);
            *pHeadEnd = start + end;
            *pHeld = held;
            break;
        }
        // Checked before the buffer is enlarged, so a head without an end cannot make it grow
        // without bound.
        if (held - start >= nettest::kHeadMax) {
            NETLOG(NETLOG_ERR, "http head larger than %zu bytes!", nettest::kHeadMax);
            m_eHeadStep = eNET_step_fail;
            return -1;
        }
        // A full buffer first gives up the space of interim heads already skipped, and grows only
        // when there is none.
        if (held == m_nBufSize) {
            if (start > 0) {
                memmove(m_pBuf, m_pBuf + start, held - start);
                held -= start;
                start = 0;
            } else {
                // Always an increase: start is 0 and the limit check has passed, so m_nBufSize is
                // below kHeadMax here. 524288 becomes 1048576, for example.
                size_t grown = std::min(m_nBufSize * 2, nettest::kHeadMax + 1);
                char* p = static_cast<char*>(realloc(m_pBuf, grown));
                // A failed realloc leaves the old block valid. m_pBuf still holds it and
                // onMainLoop frees it.
                if (!p) {
                    m_eHeadStep = eNET_step_fail;
                    return -1;
                }
                m_pBuf = p;
                m_nBufSize = grown;
            }
        }
        // One clock reading serves the deadline check, the start of the wait and *pDataStartUs.
        // The last value stored there is from just before the read that completed the head, so
        // body bytes that came in that read fall inside the measured time.
        int64_t nowUs = clockUs();
        if (nowUs >= deadline) {
            NETLOG(NETLOG_ERR, "http head wait timeout!");
            m_eHeadStep = eNET_step_fail;
            return -1;
        }
        *pDataStartUs = nowUs;
        int closed = 0, error = 0;
        int n = recvHttpReply(deadline - nowUs, m_pBuf + held,
                              static_cast<int>(std::min<size_t>(m_nBufSize - held, INT32_MAX)), &closed, &error, nowUs);
        // Leaves the head step in progress: a stopped test is neither a pass nor a fail.
        if (isExecExit())
            return -1;
        if (closed || error) {
            m_bErrConnectDown |= closed;
            m_bErrRecv |= error;
            m_eHeadStep = eNET_step_fail;
            return -1;
        }
        // n is 0 when the wait passed or the receive has to be repeated; the next round then meets
        // the deadline check.
        held += static_cast<size_t>(n);
    }

    // Bytes behind the head are the body's first.
    size_t extra = *pHeld - *pHeadEnd;
    if (m_stHead.chunked) {
        size_t used = 0;
        // Bad framing is only marked here and the head still counts as read; readBody sees the
        // mark, logs it and returns.
        if (m_stChunks.feed(m_pBuf + *pHeadEnd, extra, &m_ullRecvBytes, &used) == nettest::ChunkDecoder::Result::Bad)
            m_eDownloadStep = eNET_step_fail;
    } else if (m_llExpectLength >= 0) {
        // Capped at the announced length: with Content-Length 1000 and 1500 bytes behind the head,
        // 1000 are counted. readBody subtracts this count from the length in unsigned arithmetic,
        // so it must not be larger.
        m_ullRecvBytes = std::min<uint64_t>(extra, static_cast<uint64_t>(m_llExpectLength));
    } else {
        m_ullRecvBytes = extra;
    }
    return 0;
}

void CNetTest_HttpBase::readBody(int64_t dataStartUs)
{
    if (m_eDownloadStep == eNET_step_fail) {
        NETLOG(NETLOG_ERR, "bad chunk framing!");
        return;
    }
    m_eDownloadStep = eNET_step_inprogress;
    m_tvDataStart = nettest::usToTimeval(dataStartUs);
    m_tvLastData = m_tvDataStart;
    m_stRate.begin(m_tvDataStart);
    onTranExStart(&m_tvDataStart);
    int64_t lastByteUs = dataStartUs;
    int64_t nowUs = clockUs();
    int block = static_cast<int>(std::min<size_t>(static_cast<size_t>(m_stConfig.block_size), m_nBufSize));
    for (;;) {
        // Tested before reading, because the body may be empty or may have come with the head. A
        // read would then only wait for the server to close.
        bool complete = m_stHead.chunked ? m_stChunks.done()
                                          : (m_llExpectLength >= 0 && m_ullRecvBytes >= static_cast<uint64_t>(m_llExpectLength));
        if (!complete) {
            int closed = 0, error = 0;
            int n = recvHttpReply(kBodyReadUs, m_pBuf, block, &closed, &error, nowUs);
            nowUs = clockUs();
            if (closed) {
                // A close is a regular end only when neither a length nor chunks frame the body.
                // With Content-Length 1000 and 600 bytes counted it is a broken connection.
                if (m_llExpectLength >= 0 || m_stHead.chunked) {
                    m_bErrConnectDown = 1;
                    m_eDownloadStep = eNET_step_fail;
                    NETLOG(NETLOG_ERR, "http server closed before the end of the body!");
                    m_tvLastData = nettest::usToTimeval(nowUs);
                    return;
                }
                complete = true;
            }
            if (error) {
                m_bErrRecv = 1;
                m_eDownloadStep = eNET_step_fail;
                return;
            }
            m_tvLastData = nettest::usToTimeval(nowUs);
            if (n > 0) {
                lastByteUs = nowUs;
                if (m_stHead.chunked) {
                    size_t used = 0;
                    if (m_stChunks.feed(m_pBuf, static_cast<size_t>(n), &m_ullRecvBytes, &used) ==
                        nettest::ChunkDecoder::Result::Bad) {
                        NETLOG(NETLOG_ERR, "bad chunk framing!");
                        m_eDownloadStep = eNET_step_fail;
                        return;
                    }
                    complete = m_stChunks.done();
                } else if (m_llExpectLength >= 0) {
                    // At least 1 here, since a complete body does not get this far. With 1000
                    // announced, 900 counted and 300 read, left is 100 and only those are added.
                    uint64_t left = static_cast<uint64_t>(m_llExpectLength) - m_ullRecvBytes;
                    m_ullRecvBytes += std::min<uint64_t>(static_cast<uint64_t>(n), left);
                    complete = m_ullRecvBytes >= static_cast<uint64_t>(m_llExpectLength);
                } else {
                    m_ullRecvBytes += static_cast<uint64_t>(n);
                }
            } else if (!complete && nowUs - lastByteUs >= m_stConfig.body_idle_limit) {
                // Looked at only between reads, so the limit may be noticed up to one read wait
                // late.
                NETLOG(NETLOG_ERR, "no body data for %d ms!", m_stConfig.body_idle_limit / 1000);
                m_bErrRecv = 1;
                m_eDownloadStep = eNET_step_fail;
                return;
            }
        } else {
            // No read has refreshed the clock on this path, and the closing measurement needs a
            // current time.
            nowUs = clockUs();
        }
        if (isExecExit())
            return;
        timeval now = nettest::usToTimeval(nowUs);
        if (complete) {
            // The last, partial second is measured before the step passes, so the final report
            // includes it.
            httpTranStat(&now);
            m_bDownloadDone = 1;
            m_eDownloadStep = eNET_step_pass;
            return;
        }
        // Also reached after a read that brought nothing, so a stalled transfer keeps being
        // measured and reported.
        if (nettest::secondTicked(m_tvDataStart, m_stRate.lastStat, now)) {
            httpTranStat(&now);
            reportHttpTestResult(1);
        }
    }
}

int CNetTest_HttpBase::parseHttpURL()
{
    int r = nettest::parseHttpUrl(m_strCurUrl.c_str(), &m_stUrl);
    if (r != 0) {
        NETLOG(NETLOG_ERR, "parse url(%s%s) failed!(ret=%d, %s)", ko_log_escaped(m_strCurUrl, 20).c_str(),
               m_strCurUrl.size() > 20 ? "..." : "", r, nettest::httpUrlError(r));
        return -1;
    }
    return 0;
}

int CNetTest_HttpBase::connectHttpServ()
{
    m_sock = nettest::connectStream(*this, m_stConfig.use_inet6, m_stSrvAddr4, m_stSrvAddr6, m_iSrvPort,
                                    m_stConfig.connect_timeout);
    return m_sock >= 0 ? 0 : -1;
}

int CNetTest_HttpBase::sendHttpGet()
{
    std::string req = nettest::httpGetRequest(m_stUrl);
    NETLOG_MOD(HTTPTEST_DBGLEVEL, 1, "GET %s", ko_log_escaped(m_stUrl.path, 200).c_str());
    // The request has to go out in one piece: a short send counts as failure, as there is no loop
    // for the rest. MSG_NOSIGNAL turns a connection closed by the peer into an error return
    // instead of SIGPIPE.
    ssize_t n = send(m_sock, req.data(), req.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n == static_cast<ssize_t>(req.size()) ? 0 : -1;
}

int CNetTest_HttpBase::recvHttpReply(int64_t waitUs, char* buf, int size, int* pClosed, int* pError, int64_t nowUs)
{
    *pClosed = *pError = 0;
    // Looks to the caller like a wait that passed, with both flags clear.
    if (m_sock < 0 || size <= 0)
        return 0;
    pollfd p = {m_sock, POLLIN, 0};
    if (CNetBase::waitReadyAny(&p, 1, nowUs, nowUs + (waitUs > 0 ? waitUs : 0)) <= 0)
        return 0;
    ssize_t n = recv(m_sock, buf, static_cast<size_t>(size), MSG_DONTWAIT);
    // size is above 0 here, so a result of 0 can only mean that the server closed its side.
    if (n == 0) {
        *pClosed = 1;
        NETLOG_MOD(HTTPTEST_DBGLEVEL, 0, "http server disconnect detected!");
        return 0;
    }
    if (n < 0) {
        // An interrupted call, or data gone again after the poll, is no failure; the caller simply
        // reads again.
        if (errno != EINTR && errno != EAGAIN) {
            *pError = 1;
            NETLOG(NETLOG_ERR, "http server connection error detected!");
        }
        return 0;
    }
    return static_cast<int>(n);
}

int CNetTest_HttpBase::httpTranStat(const timeval* now)
{
    timeval t = (now && nettest::tvSet(*now)) ? *now : nettest::usToTimeval(clockUs());
    // A negative result skips the hook. commit comes after it, so the hook runs before this
    // measurement becomes the base of the next.
    int first = m_stRate.measure(m_ullRecvBytes, t);
    if (first >= 0)
        onTranExStat(first, &t);
    m_stRate.commit(m_ullRecvBytes, t);
    return 0;
}
