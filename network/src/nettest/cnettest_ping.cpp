/*
 * Measures round trips with ICMP or ICMPv6 echo requests on a raw socket. startTest resolves the
 * host, opens the socket and prepares buffers, m_book (the record of requests and replies) and
 * m_sched (when the next request is due). onMainLoop then runs the measuring loop, the rest loop
 * for late replies and the final report. A failed start is not returned to the caller but kept in
 * flags, which onMainLoop reads to go straight to that report. stopTest releases the socket and
 * buffers but leaves m_book, since the final report comes after it.
 */
#include "cnettest_ping.h"

#include "icmp_answer.h"
#include "koutil.h"
#include "netlog.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int CNetTest_Ping::PINGTEST_DBGLEVEL = -1;

namespace {

// Bounds the work of one wake-up, so that a backlog or a flood of replies cannot keep the loop
// from its reports and its check of the exit flag.
constexpr uint32_t kBurstMax = 256;          // requests or datagrams per wake-up
constexpr int64_t kSecondUs = 1000000;
constexpr int64_t kStopGraceUs = 1000000;    // the rest loop after a stop

int64_t timevalUs(const timeval& tv)
{
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

}  // namespace

CNetTest_Ping::CNetTest_Ping(int iPortID, unsigned uiReceiver) : CNetTest(iPortID, uiReceiver)
{
    snprintf(m_szProcTitle, sizeof m_szProcTitle, "%s", "ping-test");
    // The level is static, so each new object reads the environment again for all of them.
    PINGTEST_DBGLEVEL = netlog_str2level(getenv("PINGTEST_DBGLEVEL"));
    clearConfig();
}

// Covers an object whose stopTest never ran; after stopTest m_iSock is -1 and nothing is closed
// twice.
CNetTest_Ping::~CNetTest_Ping()
{
    if (m_iSock >= 0)
        close(m_iSock);
}

void CNetTest_Ping::clearConfig()
{
    m_bUseInet6 = 0;
    memset(m_szHost, 0, sizeof m_szHost);
    m_bContinuous = 0;
    m_iCount = 0;
    m_iRate = 0;
    m_llEchoLen = 0;
    m_iTimeoutMs = 0;
}

int CNetTest_Ping::applyTestSetting(const void*, int)
{
    return -1;
}

int CNetTest_Ping::reportPingResult(int)
{
    return -1;
}

// Returns 0 on failure too. The cause is left in m_bInvalidParam, m_bDnsFail or m_bStartFailed,
// and onMainLoop still sends the final report.
int CNetTest_Ping::startTest()
{
    NETLOG_MOD(PINGTEST_DBGLEVEL, 0, "ping start(use_inet6=%d, ping_echolen=%lld) ...", m_bUseInet6,
               static_cast<long long>(m_llEchoLen));
    m_bRunInet6 = m_bUseInet6 ? 1 : 0;
    m_bDnsFail = m_bInvalidParam = m_bStartFailed = m_bCountDone = 0;
    m_llStopUs = m_llLastRecvUs = m_llExitSeenUs = 0;
    m_tvDnsBegin = m_tvDnsEnd = timeval{};
    m_addr4 = in_addr{};
    m_addr6 = in6addr_any;

    // A length that no datagram can carry: nothing is sent, and the one
    // report is the final "invalid parameter".
    if (!pingbook::echoLengthFits(m_bRunInet6, m_llEchoLen)) {
        m_bInvalidParam = 1;
        NETLOG_MOD(PINGTEST_DBGLEVEL, 0, "ping start!(ret=%d)", 1);
        return 0;
    }

    // A first report goes out before the name lookup, which can take a while; another follows once
    // the address is known.
    reportPingResult(1);
    int ret = 0;
    const int family = m_bRunInet6 ? AF_INET6 : AF_INET;
    // Without an address of its own the port asks no DNS server, finds no
    // neighbour and sends no request: the start fails at its bind step.
    if (requirePortAddress(family) != 0) {
        ret = m_bRunInet6 ? 13 : 12;
        m_bStartFailed = 1;
        NETLOG_MOD(PINGTEST_DBGLEVEL, 0, "ping start!(ret=%d)", ret);
        return 0;
    }
    int rc = m_bRunInet6 ? resolveIn6Addr(m_szHost, &m_addr6, &m_tvDnsBegin, &m_tvDnsEnd)
                         : resolveIn4Addr(m_szHost, &m_addr4, &m_tvDnsBegin, &m_tvDnsEnd);
    if (rc != 0) {
        m_bDnsFail = 1;
        NETLOG_MOD(PINGTEST_DBGLEVEL, 0, "ping start!(ret=%d)", 1);
        return 0;
    }
    // Only delays the start while the neighbour is found (up to 2 s).
    if (!m_bRunInet6)
        arpEthINET4Target(2000000, &m_addr4, nullptr);
    reportPingResult(1);
    m_llLastReportUs = clockUs();

    // Bound to the port's own address: replies come to this port only.
    int step = 0;
    m_iSock = openPortSocket(family, SOCK_RAW, m_bRunInet6 ? IPPROTO_ICMPV6 : IPPROTO_ICMP, 0, &step);
    if (m_iSock < 0)
        ret = step == 13 || step == 21 ? (m_bRunInet6 ? 13 : 12) : 11;
    if (!ret) {
        // Only echo replies reach the socket; a busy port's other ICMP
        // traffic never costs a wake-up.
        int on = 1;
        if (m_bRunInet6) {
            icmp6_filter f;
            ICMP6_FILTER_SETBLOCKALL(&f);
            ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &f);
            if (setsockopt(m_iSock, IPPROTO_ICMPV6, ICMP6_FILTER, &f, sizeof f) < 0)
                ret = 14;
        } else {
            icmp_filter f;
            // A set bit blocks its ICMP type. ICMP_ECHOREPLY is 0, so the mask is 0xFFFFFFFE and
            // type 0 alone passes.
            f.data = ~(1u << ICMP_ECHOREPLY);
            if (setsockopt(m_iSock, SOL_RAW, ICMP_FILTER, &f, sizeof f) < 0)
                ret = 14;
        }
        // The results of this call and of the buffer size call are ignored: the test can run
        // without either, whereas a missing filter ends the start with 14.
        setsockopt(m_iSock, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        int rcvbuf = 1 << 20;
        setsockopt(m_iSock, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    }
    if (!ret) {
        memset(&m_sa4, 0, sizeof m_sa4);
        memset(&m_sa6, 0, sizeof m_sa6);
        if (m_bRunInet6) {
            m_sa6.sin6_family = AF_INET6;
            m_sa6.sin6_addr = m_addr6;
            // A link-local address can exist on every link, so the kernel needs the interface
            // index to know which one is meant.
            if (IN6_IS_ADDR_LINKLOCAL(&m_addr6) || IN6_IS_ADDR_MC_LINKLOCAL(&m_addr6))
                m_sa6.sin6_scope_id = static_cast<uint32_t>(getBindDevIface());
        } else {
            m_sa4.sin_family = AF_INET;
            m_sa4.sin_addr = m_addr4;
        }
        // The 8 bytes are the ICMP echo header: 56 bytes of data make a message of 64.
        m_iMsgLen = static_cast<int>(m_llEchoLen) + 8;
        m_sendBuf.assign(static_cast<size_t>(m_iMsgLen) + 4, 0);
        // The payload is drawn once: letters and digits.
        for (int i = 0; i < m_llEchoLen; ++i) {
            int c;
            // Draws again until the character is a letter or digit; 62 of the 128 values pass in
            // the C locale, so about two draws are needed for each byte.
            do
                c = rand() % 128;
            while (!isalnum(c));
            m_sendBuf[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(c);
        }
        // Room for an IPv4 header with 40 bytes of options in front of the reply.
        m_recvBuf.assign(static_cast<size_t>(m_llEchoLen) + 68, 0);

        // The order matters: the rate and the time-out are both derived from the interval, and the
        // ring size from the rate and the time-out.
        m_llIntervalUs = pingbook::intervalUs(m_iRate);
        m_uRate = pingbook::derivedRate(m_llIntervalUs);
        // One random identifier per job: jobs started in the same second
        // never take each other's replies.
        m_uIdent = static_cast<uint16_t>(ko_random_u32() & 0xFFFF);
        m_llTimeoutUs = pingbook::timeoutUs(m_iTimeoutMs, m_llIntervalUs);
        if (!m_book.start(pingbook::ringSizeFor(m_uRate, m_llTimeoutUs), m_llTimeoutUs))
            ret = 31;
    }
    if (ret) {
        m_bStartFailed = 1;
        if (m_iSock >= 0) {
            close(m_iSock);
            m_iSock = -1;
        }
    } else {
        // The schedule starts last, so the time spent on the lookup and the neighbour search does
        // not count as a backlog of due requests.
        m_sched.start(clockUs(), m_llIntervalUs);
        m_ullMovesLogged = 0;
    }
    NETLOG_MOD(PINGTEST_DBGLEVEL, 0, "ping start!(ret=%d)", ret);
    return 0;
}

// The end of the count takes a tick of its own: with a count of 3, three ticks send and the fourth
// finds sent at 3 and sets m_bCountDone.
int CNetTest_Ping::onPingTimer()
{
    if (isExecExit() || m_bCountDone)
        return 0;
    if (m_bContinuous || m_book.sent < static_cast<uint32_t>(m_iCount))
        return sendPingPackage();
    // The count is reached: sending ends, the rest loop waits for the last reply.
    NETLOG_MOD(PINGTEST_DBGLEVEL, 0, "exit ping test program by timer!");
    m_bCountDone = 1;
    return 0;
}

int CNetTest_Ping::sendPingPackage()
{
    int ret = 0;
    if (m_sendBuf.empty() || !m_book.ready())
        ret = 11;
    else if (m_iSock < 0)
        ret = 12;
    if (ret) {
        NETLOG_MOD(PINGTEST_DBGLEVEL, 1, "done!(ret=%d)", ret);
        return -1;
    }
    // Just the low 16 bits fit the header, so the sequence wraps: a sendCounter of 65535 gives 0
    // for the next request.
    const uint16_t seq = static_cast<uint16_t>((m_book.sendCounter + 1) & 0xFFFF);
    uint8_t* m = m_sendBuf.data();
    m[0] = m_bRunInet6 ? ICMP6_ECHO_REQUEST : ICMP_ECHO;
    m[1] = 0;
    // The buffer is reused and still holds the last request's checksum. The field must be zero
    // while the new sum is taken.
    m[2] = m[3] = 0;
    // Copied as it lies in memory, without a byte swap; classifyPingReply gets the same value to
    // compare with.
    memcpy(m + 4, &m_uIdent, 2);
    m[6] = static_cast<uint8_t>(seq >> 8);
    m[7] = static_cast<uint8_t>(seq & 0xFF);
    // On the ICMPv6 socket the stack puts in the pseudo-header checksum.
    uint16_t sum = u16CheckSum(m, m_iMsgLen);
    memcpy(m + 2, &sum, 2);
    uint32_t index = 0;
    // Noted before sendto, so the measured time includes the send call and the record exists
    // whatever sendto returns.
    m_book.noteSent(clockUs(), &index);
    ssize_t n;
    if (m_bRunInet6)
        n = sendto(m_iSock, m, static_cast<size_t>(m_iMsgLen), 0, reinterpret_cast<sockaddr*>(&m_sa6), sizeof m_sa6);
    else
        n = sendto(m_iSock, m, static_cast<size_t>(m_iMsgLen), 0, reinterpret_cast<sockaddr*>(&m_sa4), sizeof m_sa4);
    (void)n;   // a request that fails to leave still counts as sent
    NETLOG_MOD(PINGTEST_DBGLEVEL, 2, "ping packet(index=%u) sent!", index);
    return 0;
}

int64_t CNetTest_Ping::arrivalUs(const struct msghdr& mh)
{
    return CNetBase::arrivalUs(mh);
}

// Returns 0 when a datagram was handled or none was there, otherwise a code for the debug log.
// *got is separate from that: a foreign or malformed datagram gives a code with *got true, so a
// draining loop goes on to the next one, while a socket error leaves it false and ends the loop.
int CNetTest_Ping::receiveOne(int64_t waitUs, bool* got)
{
    *got = false;
    int ret = 0;
    if (m_recvBuf.empty())
        ret = 11;
    else if (m_iSock < 0)
        ret = 12;
    if (ret)
        return ret;
    if (waitUs > 0) {
        int r = waitReady(m_iSock, POLLIN, clockUs() + waitUs);
        // A wait broken off because the test is to exit is no error; it counts as no datagram.
        if (r == 0 || (r < 0 && isExecExit()))
            return 0;
        if (r < 0)
            return 21;
    }
    sockaddr_storage from;
    alignas(cmsghdr) unsigned char control[256];
    msghdr mh;
    // MSG_DONTWAIT keeps this from blocking when polled with waitUs 0 or when the datagram is gone
    // after the wait.
    ssize_t n = recvDatagram(m_iSock, m_recvBuf.data(), m_recvBuf.size(), &from, sizeof from, control, sizeof control,
                             MSG_DONTWAIT, &mh);
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : 21;
    *got = true;
    const int64_t at = arrivalUs(mh);
    if (n == 0)
        return m_bRunInet6 ? 23 : 22;
    if (mh.msg_flags & MSG_TRUNC)
        return m_bRunInet6 ? 42 : 32;   // longer than any reply of ours
    PingReplyInfo info;
    // A raw socket also sees echo replies meant for other ping jobs on the host; the identifier
    // tells ours apart.
    ret = classifyPingReply(m_recvBuf.data(), static_cast<int>(n), m_bRunInet6 ? AF_INET6 : AF_INET, m_uIdent,
                            m_iMsgLen, &info);
    if (ret)
        return ret;
    // Set before the book judges the reply, so duplicate and late replies move it too.
    m_llLastRecvUs = at;
    switch (m_book.noteReply(info.sequence, at)) {
    // The replier's address goes into m_addr4 or m_addr6 alone. Requests are sent to m_sa4 or
    // m_sa6, which keep the resolved target even if another host answers.
    case pingbook::kReplyCounted:
        if (m_bRunInet6)
            m_addr6 = reinterpret_cast<sockaddr_in6*>(&from)->sin6_addr;
        else
            m_addr4 = reinterpret_cast<sockaddr_in*>(&from)->sin_addr;
        // At a rate of 1 or below each counted reply is reported at once, which also puts off the
        // periodic report by a full second.
        if (m_iRate <= 1) {
            reportPingResult(1);
            m_llLastReportUs = clockUs();
        }
        break;
    case pingbook::kReplyDuplicate:
    case pingbook::kReplyLate:
    case pingbook::kReplyUnmatched:
        break;
    }
    return 0;
}

// A null wait means a poll without waiting. The detailed code goes to the log, and the caller sees
// just 0 or -1.
int CNetTest_Ping::recvPingPackage(const timeval* wait)
{
    NETLOG_MOD(PINGTEST_DBGLEVEL, 2, "start ...");
    bool got;
    int ret = receiveOne(wait ? timevalUs(*wait) : 0, &got);
    NETLOG_MOD(PINGTEST_DBGLEVEL, 2, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

int CNetTest_Ping::statPingRecord(int index)
{
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || static_cast<uint32_t>(index) >= m_book.ringSize())
        return -1;
    NETLOG_MOD(PINGTEST_DBGLEVEL, 2, "stat ping result record(index=%d) ...", index);
    return m_book.finalise(static_cast<uint32_t>(index));
}

void CNetTest_Ping::reportIfDue(int64_t now)
{
    if (now - m_llLastReportUs < kSecondUs)
        return;
    // Requests past their time-out are settled first, so that this report already counts them as
    // missed.
    m_book.finaliseDue(now);
    reportPingResult(1);
    // The next second runs from now, not from the time the report was due, so a late report is not
    // followed by a burst of others.
    m_llLastReportUs = now;
}

void CNetTest_Ping::runMeasureLoop()
{
    while (!isExecExit() && !m_bCountDone) {
        NETLOG_MOD(PINGTEST_DBGLEVEL, 2, "ping main loop running ...");
        int64_t now = clockUs();
        if (!m_bStartFailed) {
            // The end of the count can come in the middle of a burst, hence the second condition;
            // the tick that ends the count is not passed to m_sched as a sent request.
            for (uint32_t n = m_sched.due(now, kBurstMax); n > 0 && !m_bCountDone; --n) {
                onPingTimer();
                if (!m_bCountDone)
                    m_sched.sent();
            }
            if (m_sched.moves() != m_ullMovesLogged) {
                // m_ullMovesLogged is 0 until the first move is seen, so the warning appears once
                // in a run, however often the schedule slips.
                if (m_ullMovesLogged == 0) {
                    int64_t span = now - m_book.firstSendUs;
                    NETLOG(NETLOG_WRN, "ping falls behind its schedule: %lld requests in %lld ms",
                           static_cast<long long>(m_book.sent), static_cast<long long>(span / 1000));
                }
                m_ullMovesLogged = m_sched.moves();
            }
            bool got = true;
            for (uint32_t i = 0; i < kBurstMax && got; ++i) {
                int code = receiveOne(0, &got);
                if (code)
                    NETLOG_MOD(PINGTEST_DBGLEVEL, 2, "done!(ret=%d)", code);
            }
        }
        now = clockUs();
        reportIfDue(now);
        // Leaves without the sleep below, so the rest loop takes over the waiting at once.
        if (m_bCountDone)
            break;
        // Sleep until the next request or the next report second.
        int64_t until = m_llLastReportUs + kSecondUs;
        // With the last report at 10.0 s and the next request due at 10.2 s the loop sleeps until
        // 10.2 s; with the request due at 12 s it wakes at 11.0 s to report. A reply ends the
        // sleep earlier.
        if (!m_bStartFailed && m_sched.nextUs() < until)
            until = m_sched.nextUs();
        if (until > now) {
            if (m_iSock >= 0)
                waitReady(m_iSock, POLLIN, until);
            else
                waitReady(-1, POLLIN, until);
        }
    }
}

void CNetTest_Ping::runRestLoop()
{
    NETLOG_MOD(PINGTEST_DBGLEVEL, 0, "ping rest loop entering ...");
    while (m_book.sent > 0 && m_iSock >= 0) {
        const int64_t now = clockUs();
        // Just the first sight of the exit flag is kept; renewing it on each pass would push the
        // deadline ahead for good.
        if (isExecExit() && !m_llExitSeenUs)
            m_llExitSeenUs = now;
        // The last request gets its whole time-out, a stopped test at most a second.
        int64_t deadline = m_book.lastSendUs + m_llTimeoutUs;
        // With the last request at 10 s and a time-out of 5 s the deadline is 15 s; a stop seen at
        // 11 s brings it forward to 12 s.
        if (m_llExitSeenUs && m_llExitSeenUs + kStopGraceUs < deadline)
            deadline = m_llExitSeenUs + kStopGraceUs;
        if (now >= deadline)
            break;
        // Every request answered or given up: nothing left to wait for.
        m_book.finaliseDue(now);
        if (m_book.received + m_book.missed >= m_book.sent)
            break;
        NETLOG_MOD(PINGTEST_DBGLEVEL, 2, "ping rest loop running ...");
        // Wakes for whichever comes first, the deadline or the next report, so reports go on while
        // the last replies are awaited.
        int64_t until = deadline < m_llLastReportUs + kSecondUs ? deadline : m_llLastReportUs + kSecondUs;
        bool got = false;
        if (until > now)
            receiveOne(until - now, &got);
        // Empties the socket after the first datagram; when the wait brought none, got is false
        // and the loop is skipped.
        for (uint32_t i = 0; got && i < kBurstMax; ++i)
            receiveOne(0, &got);
        reportIfDue(clockUs());
    }
    NETLOG_MOD(PINGTEST_DBGLEVEL, 0, "ping rest loop exited!");
}

int CNetTest_Ping::onMainLoop()
{
    NETLOG_MOD(PINGTEST_DBGLEVEL, 0, "ping main loop start(pid=%d)...", static_cast<int>(getpid()));
    if (m_bInvalidParam || m_bDnsFail) {
        // The argument 0 marks the final report, while the reports during a run pass 1.
        reportPingResult(0);
    } else {
        NETLOG_MOD(PINGTEST_DBGLEVEL, 0, "ping main loop entering(continous=%d, ping_number=%d) ...", m_bContinuous,
                   m_iCount);
        if (m_bStartFailed) {
            // Nothing can be sent: the one final report says so.
            NETLOG_MOD(PINGTEST_DBGLEVEL, 0, "ping main loop exited!");
        } else {
            runMeasureLoop();
            NETLOG_MOD(PINGTEST_DBGLEVEL, 0, "ping main loop exited!");
            runRestLoop();
            if (m_book.cursor < m_book.sendCounter)
                NETLOG_MOD(PINGTEST_DBGLEVEL, 0, "stat ping result record(stat=%llu, sent=%llu)",
                           static_cast<unsigned long long>(m_book.cursor),
                           static_cast<unsigned long long>(m_book.sendCounter));
            // Settles the requests still open, so it has to come before the final report.
            m_book.finaliseRest();
        }
        // Called ahead of the final report so that m_llStopUs is already set when the hook builds
        // it.
        stopTest();
        reportPingResult(0);
        m_llLastReportUs = clockUs();
    }
    NETLOG_MOD(PINGTEST_DBGLEVEL, 0, "ping main loop finished(pid=%d)!", static_cast<int>(getpid()));
    return 0;
}

// Can be called again: the socket is closed once and the first stop time is kept. With the buffers
// empty, later calls to sendPingPackage and receiveOne end early without touching a socket.
int CNetTest_Ping::stopTest()
{
    if (m_iSock >= 0) {
        close(m_iSock);
        m_iSock = -1;
    }
    memset(&m_sa4, 0, sizeof m_sa4);
    memset(&m_sa6, 0, sizeof m_sa6);
    m_iMsgLen = 0;
    m_sendBuf.clear();
    m_recvBuf.clear();
    m_llIntervalUs = 0;
    m_uRate = 0;
    m_uIdent = 0;
    m_llTimeoutUs = 0;
    // A run that sent nothing has no first send time and so gets no stop time either.
    if (m_book.firstSendUs && !m_llStopUs)
        m_llStopUs = clockUs();
    return 0;
}
