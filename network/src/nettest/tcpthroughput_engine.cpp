/*
 * Measures TCP throughput in one of two roles: a server that counts and discards what its clients
 * send, or a client that sends a digit pattern for a set time. The settings must be in m_stConfig
 * before startTest, which opens the sockets; onMainLoop then runs the role's loop, releases
 * everything and sends the final report. Byte counts gather in the statistics structures, and a
 * pass about once a second works on them before each report. The exit flag and the role's
 * flagFailed end the loops. The report methods here send nothing and are overridden by a derived
 * class.
 */
#include "tcpthroughput_engine.h"

#include "netlog.h"
#include "transfer_stat.h"
#include "transfer_wait.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// The member is a reference to the global of the same name, so a level set through either is seen
// by both and shared by all objects.
int& CNetTest_TcpThrpt::TCPTHRPT_DBGLEVEL = ::TCPTHRPT_DBGLEVEL;

namespace {

// Bounds the server's wait, so that the exit flag is seen and the statistics pass runs even when
// no client sends.
constexpr int64_t kLoopWaitUs = 1000000;
// Longest single blocking send of the client: the exit flag is seen within it.
constexpr int kSendWaitUs = 250000;
// Bound of a client connect: TCP_SYNCNT gives up after about 3 s already.
constexpr int kConnectWaitUs = 5000000;
// Connections queued while the loop serves others: eight clients starting
// together must not wait for SYN retries.
constexpr int kListenBacklog = 16;

timeval nowTv()
{
    return nettest::usToTimeval(CNetBase::clockUs());
}

}  // namespace

CNetTest_TcpThrpt::CNetTest_TcpThrpt(int iPortID, unsigned uiReceiver) : CNetTest(iPortID, uiReceiver)
{
    TCPTHRPT_DBGLEVEL = netlog_str2level(getenv("TCPTHRPT_DBGLEVEL"));
    snprintf(m_szProcTitle, sizeof m_szProcTitle, "%s", "tcp-thrpt");
    memset(&m_stConfig, 0, sizeof m_stConfig);
    memset(&m_stClientData, 0, sizeof m_stClientData);
    memset(&m_stClientStat, 0, sizeof m_stClientStat);
    memset(&m_stServerData, 0, sizeof m_stServerData);
    memset(&m_stServerStat, 0, sizeof m_stServerStat);
    memset(m_stSrvSesData, 0, sizeof m_stSrvSesData);
    memset(m_stSrvSesStat, 0, sizeof m_stSrvSesStat);
    // 0 is a valid descriptor, so a merely zeroed slot would look open; -1 marks a slot without a
    // socket.
    for (TCPTHRPT_SESDATA& s : m_stSrvSesData)
        s.sockSrvSession = -1;
}

// Virtual calls made from here reach this class's own report methods, as the derived part is
// already gone. A session ended by the destructor therefore sends no report.
CNetTest_TcpThrpt::~CNetTest_TcpThrpt()
{
    // The stops of onMainLoop close the sockets; an object deleted without
    // its loop still leaves nothing open.
    onTCPThrptServerStop();
    onTCPThrptClientStop();
}

int CNetTest_TcpThrpt::applyTestSetting(const void*, int)
{
    return -1;
}

int CNetTest_TcpThrpt::stopTest()
{
    return 0;
}

int CNetTest_TcpThrpt::reportTCPThrptClient(int)
{
    return -1;
}

int CNetTest_TcpThrpt::reportTCPThrptServer(int)
{
    return -1;
}

int CNetTest_TcpThrpt::reportTCPThrptSrvSes(int, int)
{
    return -1;
}

void CNetTest_TcpThrpt::statTCPThrptSession(int skStat, KONET_TCPTHRPT_SESSTAT* pSesStat, const timeval* stat_stamp)
{
    nettest::tcpThrptStatPass(skStat, pSesStat, stat_stamp);
}

int CNetTest_TcpThrpt::runningSessions() const
{
    int n = 0;
    for (const TCPTHRPT_SESDATA& s : m_stSrvSesData)
        n += s.flagValid && s.flagRunning;
    return n;
}

// The result is 0 even when a start step fails. The failure is carried by flagFailed and the exit
// flag: onMainLoop then skips its loop but still cleans up and reports.
int CNetTest_TcpThrpt::startTest()
{
    if (!isExecExit() && m_stConfig.server_test && onTCPThrptServerStart() != 0) {
        NETLOG(NETLOG_ERR, "prepare tcp throughput server fail!");
        exitExec();
    }
    if (!isExecExit() && m_stConfig.client_test && onTCPThrptClientStart() != 0) {
        NETLOG(NETLOG_ERR, "prepare tcp throughput client fail!");
        exitExec();
    }
    return 0;
}

int CNetTest_TcpThrpt::onMainLoop()
{
    if (m_stConfig.server_test && !isExecExit())
        onServerLoop();
    else if (m_stConfig.client_test && !isExecExit())
        onClientLoop();
    // Stopping comes before the report: it ends the sessions still running, so the final server
    // record counts none as running.
    if (m_stConfig.server_test) {
        onTCPThrptServerStop();
        reportTCPThrptServer(0);
    } else {
        onTCPThrptClientStop();
        reportTCPThrptClient(0);
    }
    return 0;
}

int CNetTest_TcpThrpt::onTCPThrptServerStart()
{
    memset(&m_stServerData, 0, sizeof m_stServerData);
    memset(&m_stServerStat, 0, sizeof m_stServerStat);
    // Open sessions have to be ended before the memset, which would otherwise lose their sockets
    // and buffers.
    for (int i = 0; i < kSessions; ++i)
        onTCPThrptSrvSessionEnd(i);
    memset(m_stSrvSesData, 0, sizeof m_stSrvSesData);
    memset(m_stSrvSesStat, 0, sizeof m_stSrvSesStat);
    for (TCPTHRPT_SESDATA& s : m_stSrvSesData)
        s.sockSrvSession = -1;
    m_stServerStat.timeTestBegin = nowTv();
    // Ports 1 to 65535 pass. A failure here sends no report of its own; flagFailed goes out with
    // the final one.
    if (!m_stConfig.server_test || m_stConfig.tcp_rwsize < 1 || m_stConfig.server_locport < 1 ||
        m_stConfig.server_locport > 65535) {
        m_stServerData.flagFailed = 1;
        return -1;
    }
    getINET4Info(&m_stServerData.server_addr4, nullptr, nullptr);
    getINET6Info(&m_stServerData.server_addr6, nullptr, nullptr);
    m_stServerData.server_port = m_stConfig.server_locport;
    // Listening on the port's own address only: a port without one answers
    // no client in the name of another port.
    const int family = m_stConfig.use_inet6 ? AF_INET6 : AF_INET;
    if (requirePortAddress(family) != 0) {
        m_stServerData.flagFailed = 1;
        return -1;
    }
    m_skServer = openPortSocket(family, SOCK_STREAM, IPPROTO_TCP, m_stConfig.server_locport);
    if (m_skServer < 0 || listen(m_skServer, kListenBacklog) != 0) {
        NETLOG(NETLOG_ERR, "tcp throughput server can not listen on port %d!", m_stConfig.server_locport);
        if (m_skServer >= 0)
            ::close(m_skServer);
        m_skServer = -1;
        m_stServerData.flagFailed = 1;
        return -1;
    }
    NETLOG_MOD(TCPTHRPT_DBGLEVEL, 0, "tcp throughput server listening on port %d", m_stConfig.server_locport);
    // Announces the listening server before a client has connected.
    reportTCPThrptServer(1);
    return 0;
}

int CNetTest_TcpThrpt::onTCPThrptClientStart()
{
    // Releases the socket and buffer of an earlier start while the pointer is still known; the
    // memset below clears it.
    onTCPThrptClientStop();
    memset(&m_stClientData, 0, sizeof m_stClientData);
    memset(&m_stClientStat, 0, sizeof m_stClientStat);
    m_iCltOffset = 0;
    if (!m_stConfig.client_test || m_stConfig.tcp_rwsize < 1 || m_stConfig.client_peerport < 1 ||
        m_stConfig.client_peerport > 65535) {
        m_stClientData.flagFailed = 1;
        return -1;
    }
    m_stClientData.sizeCltIO = m_stConfig.tcp_rwsize;
    m_stClientStat.timeTestBegin = nowTv();
    // Sent before resolving and connecting, which can take seconds, so the test shows as running
    // meanwhile.
    reportTCPThrptClient(1);
    // Without an address of its own the port neither resolves nor connects:
    // the client fails at its socket step.
    const int family = m_stConfig.use_inet6 ? AF_INET6 : AF_INET;
    if (requirePortAddress(family) != 0) {
        m_stClientData.flagFailed = 1;
        return -1;
    }
    int r = m_stConfig.use_inet6
        ? resolveIn6Addr(m_stConfig.client_peerhost, &m_stClientData.client_peeraddr6, nullptr, nullptr)
        : resolveIn4Addr(m_stConfig.client_peerhost, &m_stClientData.client_peeraddr4, nullptr, nullptr);
    m_stClientData.errResolve = r != 0;
    m_stClientData.client_peerport = m_stConfig.client_peerport;
    // A stop during the resolve leaves here, ahead of the error message for a name that did not
    // resolve.
    if (isExecExit()) {
        m_stClientData.flagFailed = 1;
        return -1;
    }
    if (m_stClientData.errResolve) {
        NETLOG(NETLOG_ERR, "server address resolve failed, abort test!");
        m_stClientData.flagFailed = 1;
        return -1;
    }
    // Page-aligned: the kernel copies each send into page-aligned buffers,
    // and a source at a page offset of its own (malloc's 16 bytes) makes
    // every copy dearer.
    void* buf = nullptr;
    // On failure the pointer keeps the null from the memset above, which the next test catches.
    if (posix_memalign(&buf, 4096, static_cast<size_t>(m_stClientData.sizeCltIO)) == 0)
        m_stClientData.buffCltIO = static_cast<char*>(buf);
    if (!m_stClientData.buffCltIO) {
        m_stClientData.flagFailed = 1;
        return -1;
    }
    // Byte i holds the digit i % 10. With the adapter's 131072 bytes the last one is '1' and the
    // next round starts at '0' again, so the sequence jumps once per buffer.
    for (int i = 0; i < m_stClientData.sizeCltIO; ++i)
        m_stClientData.buffCltIO[i] = static_cast<char>('0' + i % 10);
    // Failures from here on return with the socket and buffer still held; onTCPThrptClientStop,
    // called from onMainLoop or the destructor, releases them.
    m_skClient = openPortSocket(family, SOCK_STREAM, IPPROTO_TCP, 0);
    if (m_skClient < 0) {
        m_stClientData.flagFailed = 1;
        return -1;
    }
    // One retransmitted SYN, then the connect gives up (about 3 s).
    int syncnt = 1;
    // Has to be set before the connect, since it governs the SYNs of that handshake.
    setsockopt(m_skClient, IPPROTO_TCP, TCP_SYNCNT, &syncnt, sizeof syncnt);
    if (isExecExit()) {
        m_stClientData.flagFailed = 1;
        return -1;
    }
    sockaddr_storage sa = {};
    if (m_stConfig.use_inet6) {
        auto* s6 = reinterpret_cast<sockaddr_in6*>(&sa);
        s6->sin6_family = AF_INET6;
        s6->sin6_port = htons(static_cast<uint16_t>(m_stConfig.client_peerport));
        s6->sin6_addr = m_stClientData.client_peeraddr6;
        NETLOG_MOD(TCPTHRPT_DBGLEVEL, 0, "connect IPv6 server ...");
    } else {
        auto* s4 = reinterpret_cast<sockaddr_in*>(&sa);
        s4->sin_family = AF_INET;
        s4->sin_port = htons(static_cast<uint16_t>(m_stConfig.client_peerport));
        s4->sin_addr = m_stClientData.client_peeraddr4;
        NETLOG_MOD(TCPTHRPT_DBGLEVEL, 0, "connect IPv4 server ...");
    }
    if (connectTCP(m_skClient, reinterpret_cast<sockaddr*>(&sa), kConnectWaitUs) != 0) {
        m_stClientData.errConnect = 1;
        m_stClientData.flagFailed = 1;
        NETLOG(NETLOG_ERR, "connect server failed!");
        return -1;
    }
    // Sends block until the connection takes the buffer, a slice at most: a
    // stalled peer never holds up the stop, and no poll runs per buffer.
    timeval sendWait = nettest::usToTimeval(kSendWaitUs);
    // Set after the connect because Linux applies the send time-out to a blocking connect as well,
    // where 250 ms could be too short.
    setsockopt(m_skClient, SOL_SOCKET, SO_SNDTIMEO, &sendWait, sizeof sendWait);
    return 0;
}

int CNetTest_TcpThrpt::onClientLoop()
{
    KONET_TCPTHRPT_SESSTAT& st = m_stClientStat;
    int64_t nowUs = clockUs();
    // The transfer time starts here, after resolve and connect, so neither lowers the measured
    // rate. timeTestBegin keeps the earlier start.
    st.timeTranBegin = st.timeStat = nettest::usToTimeval(nowUs);
    int64_t beginUs = nowUs;
    while (!isExecExit() && !m_stClientData.flagFailed) {
        // The blocking send is the wait for a writable socket (one slice at
        // most, see onTCPThrptClientStart).
        onTCPThrptCltSessionProc();
        if (isExecExit())
            break;
        nowUs = clockUs();
        timeval now = nettest::usToTimeval(nowUs);
        // Whole seconds are compared: with a test time of 10, 9999999 us counts as 9 and goes on,
        // 10000000 us ends the test. A test time of 0 ends after the first send.
        if ((nowUs - beginUs) / 1000000 >= m_stConfig.client_testtime) {
            st.timeTranEnd = now;
            break;
        }
        if (nettest::secondTicked(st.timeTranBegin, st.timeStat, now)) {
            statTCPThrptSession(m_skClient, &st, &now);
            reportTCPThrptClient(1);
        }
    }
    // Still unset when a stop or a failed send ended the loop, rather than the test time.
    if (!nettest::tvSet(st.timeTranEnd))
        st.timeTranEnd = nowTv();
    // Takes in what was sent since the last tick. The socket must still be open, so this runs
    // before onTCPThrptClientStop; onMainLoop sends the report.
    statTCPThrptSession(m_skClient, &st, &st.timeTranEnd);
    return 0;
}

int CNetTest_TcpThrpt::onTCPThrptCltSessionProc()
{
    if (m_skClient < 0 || !m_stClientData.buffCltIO)
        return -1;
    int size = m_stClientData.sizeCltIO;
    // One blocking send of the buffer. A send cut short by its time-out or a
    // signal goes on where it stopped next time, so the peer still sees the
    // digits in order.
    ssize_t n = send(m_skClient, m_stClientData.buffCltIO + m_iCltOffset, static_cast<size_t>(size - m_iCltOffset),
                     MSG_NOSIGNAL);
    if (n > 0) {
        m_stClientStat.sizeTran += static_cast<uint64_t>(n);
        // Wraps to the buffer's start once it has all gone. With a size of 131072, a first send of
        // 100000 leaves the offset there and the next asks for 31072; if all of that goes, the
        // offset is 0 again.
        m_iCltOffset = static_cast<int>((m_iCltOffset + n) % size);
        return 0;
    }
    // EAGAIN is the 250 ms time-out running out. It is no failure: offset and count stay as they
    // are and the loop checks its end conditions.
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;  // nothing went within the slice; a stop, if any, is seen by the loop
    // Setting flagFailed is what ends onClientLoop, which does not look at the result of this
    // method.
    m_stClientData.flagFailed = 1;
    m_stClientData.errSend = 1;
    NETLOG(NETLOG_ERR, "send packet failed, exit exec!");
    return -1;
}

int CNetTest_TcpThrpt::onServerLoop()
{
    KONET_TCPTHRPT_SESSTAT& st = m_stServerStat;
    int64_t nowUs = clockUs();
    st.timeTranBegin = st.timeStat = nettest::usToTimeval(nowUs);
    while (!isExecExit() && !m_stServerData.flagFailed) {
        // The poll set is rebuilt on every pass because sessions come and go. index maps an entry
        // back to its slot: with slots 0 and 2 running it is -1, 0, 2 and count is 3.
        pollfd fds[1 + kSessions];
        int index[1 + kSessions];
        int count = 0;
        fds[count] = {m_skServer, POLLIN, 0};
        index[count++] = -1;
        for (int i = 0; i < kSessions; ++i) {
            const TCPTHRPT_SESDATA& s = m_stSrvSesData[i];
            if (s.flagValid && s.flagRunning && s.sockSrvSession >= 0) {
                fds[count] = {s.sockSrvSession, POLLIN, 0};
                index[count++] = i;
            }
        }
        int r = CNetBase::waitReadyAny(fds, count, nowUs, nowUs + kLoopWaitUs);
        if (isExecExit() || r < 0)
            break;
        if (r > 0) {
            // A session accepted here is not in fds and is first read on the next pass. It cannot
            // take a slot listed in index either, as those are still running and only unused or
            // finished slots are given out.
            if (fds[0].revents) {
                int idx = onTCPThrptSrvSessionNew();
                reportTCPThrptServer(1);
                if (idx >= 0)
                    reportTCPThrptSrvSes(1, idx);
            }
            for (int k = 1; k < count; ++k)
                if (fds[k].revents)
                    onTCPThrptSrvSessionProc(index[k]);
        }
        nowUs = clockUs();
        timeval now = nettest::usToTimeval(nowUs);
        if (nettest::secondTicked(st.timeTranBegin, st.timeStat, now)) {
            statTCPThrptSession(m_skServer, &st, &now);
            reportTCPThrptServer(1);
        }
        for (int i = 0; i < kSessions; ++i) {
            TCPTHRPT_SESDATA& s = m_stSrvSesData[i];
            KONET_TCPTHRPT_SESSTAT& ss = m_stSrvSesStat[i];
            // Each session ticks by its own begin and statistics times, so sessions that started
            // apart also report apart.
            if (s.flagValid && s.flagRunning && nettest::secondTicked(ss.timeTranBegin, ss.timeStat, now)) {
                statTCPThrptSession(s.sockSrvSession, &ss, &now);
                reportTCPThrptSrvSes(1, i);
            }
        }
    }
    // The server has no test time of its own, so the end is stamped when the loop is left.
    if (!nettest::tvSet(st.timeTranEnd))
        st.timeTranEnd = nowTv();
    return 0;
}

int CNetTest_TcpThrpt::onTCPThrptSrvSessionNew()
{
    // Taken before the accept as the start of the session's test; its transfer time starts later,
    // once the slot is set up.
    timeval acceptTime = nowTv();
    sockaddr_storage peer = {};
    socklen_t len = sizeof peer;
    int fd = accept4(m_skServer, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        NETLOG(NETLOG_ERR, "tcp throughput server can not accept client connection!");
        return -1;
    }
    // Never-used slots first, then the highest finished one.
    int slot = -1;
    for (int i = 0; i < kSessions && slot < 0; ++i)
        if (!m_stSrvSesData[i].flagValid)
            slot = i;
    // flagValid stays 1 after a session ends, so its figures remain in the slot until it is
    // reused. With all slots used and 2 and 5 finished, 5 is taken.
    for (int i = kSessions - 1; i >= 0 && slot < 0; --i)
        if (!m_stSrvSesData[i].flagRunning && m_stSrvSesData[i].sockSrvSession < 0)
            slot = i;
    // With every slot busy the connection is closed at once, so the client sees an end instead of
    // waiting in the queue.
    if (slot < 0) {
        ::close(fd);
        m_stServerData.numbRejected += 1;
        NETLOG(NETLOG_ERR, "tcp throughput server can not create new session!");
        return -1;
    }
    // The slot is not running, so this sends no report; it only makes sure nothing is still held
    // before the slot is zeroed.
    onTCPThrptSrvSessionEnd(slot);
    TCPTHRPT_SESDATA& s = m_stSrvSesData[slot];
    KONET_TCPTHRPT_SESSTAT& ss = m_stSrvSesStat[slot];
    memset(&s, 0, sizeof s);
    memset(&ss, 0, sizeof ss);
    s.sockSrvSession = -1;
    s.buffSrvIO = static_cast<char*>(malloc(static_cast<size_t>(m_stConfig.tcp_rwsize)));
    // The slot is still zeroed with its socket at -1, so after this failure it counts as never
    // used and can be given out again.
    if (!s.buffSrvIO) {
        NETLOG(NETLOG_ERR, "tcp throughput server can not alloc memory for new session!");
        ::close(fd);
        return -1;
    }
    s.sizeSrvIO = m_stConfig.tcp_rwsize;
    s.flagValid = 1;
    s.flagRunning = 1;
    s.sockSrvSession = fd;
    if (peer.ss_family == AF_INET6) {
        auto* p6 = reinterpret_cast<sockaddr_in6*>(&peer);
        s.client_addr6 = p6->sin6_addr;
        s.client_port = ntohs(p6->sin6_port);
    } else {
        auto* p4 = reinterpret_cast<sockaddr_in*>(&peer);
        s.client_addr4 = p4->sin_addr;
        s.client_port = ntohs(p4->sin_port);
    }
    ss.timeTestBegin = acceptTime;
    ss.timeTranBegin = ss.timeStat = nowTv();
    NETLOG_MOD(TCPTHRPT_DBGLEVEL, 0, "tcp throughput server create new session(index=%d)!", slot);
    return slot;
}

int CNetTest_TcpThrpt::onTCPThrptSrvSessionProc(int i)
{
    if (i < 0 || i >= kSessions)
        return -1;
    TCPTHRPT_SESDATA& s = m_stSrvSesData[i];
    if (!s.flagRunning || !s.buffSrvIO || s.sockSrvSession < 0)
        return -1;
    // The server only counts what arrives: MSG_TRUNC has the kernel drop the
    // bytes instead of copying them out, so the unit's own copy does not
    // stand between the link and the figure.
    ssize_t n = recv(s.sockSrvSession, s.buffSrvIO, static_cast<size_t>(s.sizeSrvIO), MSG_DONTWAIT | MSG_TRUNC);
    if (n > 0) {
        // Each byte is counted twice, in the server's total and in the session's own figure.
        m_stServerStat.sizeTran += static_cast<uint64_t>(n);
        m_stSrvSesStat[i].sizeTran += static_cast<uint64_t>(n);
        NETLOG_MOD(TCPTHRPT_DBGLEVEL, 4, "%d bytes received!", static_cast<int>(n));
        return 0;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    // 0 means the peer closed; other errors end the session the same way and leave the server
    // running. The session's last report goes out first, then a server report with one session
    // fewer.
    onTCPThrptSrvSessionEnd(i);
    reportTCPThrptServer(1);
    return 0;
}

// Ends a session and leaves its slot reusable. It may be called on any slot at any time: a second
// call finds no socket, a null buffer and flagRunning 0, and does nothing. flagValid and the
// statistics are kept.
int CNetTest_TcpThrpt::onTCPThrptSrvSessionEnd(int i)
{
    if (i < 0 || i >= kSessions)
        return -1;
    TCPTHRPT_SESDATA& s = m_stSrvSesData[i];
    int sock = s.sockSrvSession;
    s.sockSrvSession = -1;
    free(s.buffSrvIO);
    s.buffSrvIO = nullptr;
    if (s.flagRunning) {
        s.flagRunning = 0;
        timeval now = nowTv();
        m_stSrvSesStat[i].timeTranEnd = now;
        // The last statistics pass is given the session's socket, so the close has to come after
        // it.
        statTCPThrptSession(sock, &m_stSrvSesStat[i], &now);
        reportTCPThrptSrvSes(0, i);
    }
    if (sock >= 0)
        ::close(sock);
    return 0;
}

int CNetTest_TcpThrpt::onTCPThrptServerStop()
{
    // Each session still running sends its closing report here, before the listening socket goes.
    for (int i = 0; i < kSessions; ++i)
        onTCPThrptSrvSessionEnd(i);
    if (m_skServer >= 0) {
        ::close(m_skServer);
        m_skServer = -1;
    }
    return 0;
}

// Harmless to repeat: the descriptor is reset to -1 and the pointer to null, and free accepts
// null. The start step, onMainLoop and the destructor all rely on that.
int CNetTest_TcpThrpt::onTCPThrptClientStop()
{
    if (m_skClient >= 0) {
        ::close(m_skClient);
        m_skClient = -1;
    }
    free(m_stClientData.buffCltIO);
    m_stClientData.buffCltIO = nullptr;
    return 0;
}
