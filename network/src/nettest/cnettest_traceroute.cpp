/*
 * Runs a traceroute as one job: startTest() copies the configuration into run state, resolves the
 * target and opens a filtered raw socket, and onMainLoop() then probes hop by hop until the target
 * answers, the last hop times out or an exit is asked for. Each turn of the loop sends at most one
 * probe, waits up to a second in receive(), and lets m_table decide from the answer whether the
 * step moves. Failures in startTest() are kept as flags rather than returned, so the loop still
 * runs to its end and sends the final report. stopTest() releases the socket and buffers but
 * leaves the table, flags and times for that report.
 */
#include "cnettest_traceroute.h"

#include "icmp_answer.h"
#include "koutil.h"
#include "netlog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int CNetTest_TraceRoute::TRACETEST_DBGLEVEL = -1;

namespace {

// The 8-byte echo header plus 64 zero bytes of payload.
constexpr int kProbeLen = 72;
constexpr size_t kRecvLen = 1500;
// Also bounds how late the main loop notices an exit request or a passed time-out, as it looks at
// both only between two waits.
constexpr int64_t kRecvWaitUs = 1000000;

}  // namespace

CNetTest_TraceRoute::CNetTest_TraceRoute(int iPortID, unsigned uiReceiver) : CNetTest(iPortID, uiReceiver)
{
    snprintf(m_szProcTitle, sizeof m_szProcTitle, "%s", "trace-route");
    // The level is static: each new object reads the environment again and sets it for the others
    // too.
    TRACETEST_DBGLEVEL = netlog_str2level(getenv("TRACETEST_DBGLEVEL"));
    clearConfig();
    m_table.reset(0);
}

CNetTest_TraceRoute::~CNetTest_TraceRoute()
{
    if (m_iSock >= 0)
        close(m_iSock);
}

void CNetTest_TraceRoute::clearConfig()
{
    m_bUseInet6 = 0;
    memset(m_szHost, 0, sizeof m_szHost);
    m_iTimeoutSec = 0;
    m_iHopMax = 0;
}

int CNetTest_TraceRoute::applyTestSetting(const void*, int)
{
    return -1;
}

// The engine ignores the result of this hook, so the -1 of the base does not stop a run.
int CNetTest_TraceRoute::reportTraceResult(int)
{
    return -1;
}

int CNetTest_TraceRoute::startTest()
{
    // The run works on its own copy, so a configuration changed meanwhile cannot mix address
    // families within one trace.
    m_bRunInet6 = m_bUseInet6 ? 1 : 0;
    m_bDnsFail = m_bStartFailed = m_bReached = 0;
    m_llStartUs = m_llStopUs = m_llLastSendUs = m_llLastRecvUs = 0;
    m_tvDnsBegin = m_tvDnsEnd = timeval{};
    m_addr4 = in_addr{};
    m_addr6 = in6addr_any;
    m_table.reset(m_iHopMax);   // over 60 is 60: the report holds 60 hops
    // The first report goes out before the address check and the name lookup, with the table
    // already emptied.
    reportTraceResult(1);

    const int family = m_bRunInet6 ? AF_INET6 : AF_INET;
    // Without an address of its own the port neither resolves nor probes:
    // the start fails at its socket step.
    if (requirePortAddress(family) != 0) {
        // Returning 0 is deliberate: onMainLoop() sees the flag, sends no probe and goes straight
        // to the final report.
        m_bStartFailed = 1;
        NETLOG_MOD(TRACETEST_DBGLEVEL, 0, "trace route start!(ret=%d)", 11);
        return 0;
    }
    int rc = m_bRunInet6 ? resolveIn6Addr(m_szHost, &m_addr6, &m_tvDnsBegin, &m_tvDnsEnd)
                         : resolveIn4Addr(m_szHost, &m_addr4, &m_tvDnsBegin, &m_tvDnsEnd);
    if (rc != 0) {
        NETLOG(NETLOG_ERR, "err: invalid trace route target!");
        m_bDnsFail = 1;
        return 0;
    }
    int ret = 0;
    // Bound to the port's own address: the probes leave with it, and the
    // answers come back to this port.
    m_iSock = openPortSocket(family, SOCK_RAW, m_bRunInet6 ? IPPROTO_ICMPV6 : IPPROTO_ICMP, 0);
    if (m_iSock < 0)
        ret = 11;
    if (!ret) {
        // Echo replies and time exceeded only.
        if (m_bRunInet6) {
            icmp6_filter f;
            // Block everything first, then open the two types; the order matters because the first
            // macro overwrites the whole filter.
            ICMP6_FILTER_SETBLOCKALL(&f);
            ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &f);
            ICMP6_FILTER_SETPASS(ICMP6_TIME_EXCEEDED, &f);
            if (setsockopt(m_iSock, IPPROTO_ICMPV6, ICMP6_FILTER, &f, sizeof f) < 0)
                ret = 12;
        } else {
            icmp_filter f;
            // A set bit in this mask drops that ICMP type, hence the inversion. Types 0 and 11
            // give 0x801, and its complement 0xFFFFF7FE lets just these two through.
            f.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_TIME_EXCEEDED));
            if (setsockopt(m_iSock, SOL_RAW, ICMP_FILTER, &f, sizeof f) < 0)
                ret = 12;
        }
    }
    if (!ret) {
        memset(&m_sa4, 0, sizeof m_sa4);
        memset(&m_sa6, 0, sizeof m_sa6);
        if (m_bRunInet6) {
            m_sa6.sin6_family = AF_INET6;
            m_sa6.sin6_addr = m_addr6;
            // A link-local address is valid on one link only, so the kernel needs the interface
            // index to know where to send.
            if (IN6_IS_ADDR_LINKLOCAL(&m_addr6))
                m_sa6.sin6_scope_id = static_cast<uint32_t>(getBindDevIface());
        } else {
            m_sa4.sin_family = AF_INET;
            m_sa4.sin_addr = m_addr4;
        }
        m_iProbeLen = kProbeLen;
        // A filled buffer also marks the run as ready: sendTracePackage() and receive() refuse to
        // work while theirs is empty.
        m_sendBuf.assign(kProbeLen + 4, 0);
        m_recvBuf.assign(kRecvLen, 0);
        // One random identifier per job: a ping or another trace on the unit
        // never answers this one.
        m_uIdent = static_cast<uint16_t>(ko_random_u32() & 0xFFFF);
    }
    if (ret) {
        m_bStartFailed = 1;
        if (m_iSock >= 0) {
            close(m_iSock);
            m_iSock = -1;
        }
    }
    NETLOG_MOD(TRACETEST_DBGLEVEL, 0, "trace route start!(ret=%d)", ret);
    return 0;
}

int CNetTest_TraceRoute::sendTracePackage(int step)
{
    int ret = 0;
    if (m_sendBuf.empty())
        ret = 11;
    else if (m_iSock < 0)
        ret = 12;
    if (!ret) {
        // Taken here and again just before sendto(), so that building the probe does not count as
        // round-trip time.
        m_llLastSendUs = clockUs();
        uint8_t* m = m_sendBuf.data();
        // Clears the checksum field as well, which must be zero while the sum over the message is
        // computed.
        memset(m, 0, static_cast<size_t>(m_iProbeLen));
        m[0] = m_bRunInet6 ? ICMP6_ECHO_REQUEST : ICMP_ECHO;
        memcpy(m + 4, &m_uIdent, 2);
        // The sequence runs one ahead of the step and goes out high byte first: step 1 sends bytes
        // 00 02.
        const uint16_t seq = static_cast<uint16_t>(step + 1);
        m[6] = static_cast<uint8_t>(seq >> 8);
        m[7] = static_cast<uint8_t>(seq & 0xFF);
        // Needed for IPv4, where a raw socket sends the ICMP message as given. For ICMPv6 the
        // kernel puts in its own checksum, which also covers the pseudo header.
        uint16_t sum = u16CheckSum(m, m_iProbeLen);
        memcpy(m + 2, &sum, 2);
        // The hop limit is what makes the router at this distance answer: with 3, the third router
        // drops the probe and reports time exceeded.
        int hops = step;
        if (m_bRunInet6) {
            if (setsockopt(m_iSock, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops) < 0)
                ret = 22;
        } else if (setsockopt(m_iSock, IPPROTO_IP, IP_TTL, &hops, sizeof hops) < 0)
            ret = 21;
    }
    if (!ret) {
        m_llLastSendUs = clockUs();
        ssize_t n = m_bRunInet6 ? sendto(m_iSock, m_sendBuf.data(), static_cast<size_t>(m_iProbeLen), 0,
                                         reinterpret_cast<sockaddr*>(&m_sa6), sizeof m_sa6)
                                : sendto(m_iSock, m_sendBuf.data(), static_cast<size_t>(m_iProbeLen), 0,
                                         reinterpret_cast<sockaddr*>(&m_sa4), sizeof m_sa4);
        (void)n;   // a probe that did not leave ends by its time-out
        // Only the first probe sets the start; stopTest() relies on a non-zero value to know that
        // the run probed at all.
        if (!m_llStartUs)
            m_llStartUs = m_llLastSendUs;
        m_table.noteProbe(step, m_llLastSendUs);
    }
    NETLOG_MOD(TRACETEST_DBGLEVEL, 1, "send probe(step=%d) done!(ret=%d)", step, ret);
    return ret ? -1 : 0;
}

// Handles at most one datagram per call. A quiet second returns 0; the main loop ignores the
// result and judges progress by the table's step and m_bReached.
int CNetTest_TraceRoute::receive(int family)
{
    NETLOG_MOD(TRACETEST_DBGLEVEL, 1, "start ...");
    int ret = 0;
    if (m_recvBuf.empty())
        ret = 11;
    else if (m_iSock < 0)
        ret = 12;
    int r = 0;
    if (!ret) {
        r = waitReady(m_iSock, POLLIN, clockUs() + kRecvWaitUs);
        // A wait broken off by an exit request is a normal end, not an error.
        if (r < 0 && !isExecExit())
            ret = 21;
    }
    if (!ret && r == 1) {
        sockaddr_storage from;
        socklen_t flen = sizeof from;
        // MSG_DONTWAIT because a readable socket may still have nothing to deliver, for instance
        // after a bad checksum; that case counts as no answer.
        ssize_t n = recvfrom(m_iSock, m_recvBuf.data(), m_recvBuf.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &flen);
        if (n < 0)
            ret = (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : 22;
        else {
            m_llLastRecvUs = clockUs();
            TraceAnswerInfo info;
            // The identifier separates this job's answers from those to other programs, since a
            // raw socket gets a copy of each ICMP message its filter passes.
            ret = classifyTraceAnswer(m_recvBuf.data(), static_cast<int>(n), family, m_uIdent, &info);
            if (!ret) {
                const uint8_t* addr;
                int alen;
                if (family == AF_INET) {
                    // A raw IPv4 socket delivers the IP header too, with the source at offset 12.
                    // A raw IPv6 socket does not, so there the address comes from recvfrom().
                    addr = m_recvBuf.data() + 12;   // source of the outer IP header
                    alen = 4;
                } else {
                    addr = reinterpret_cast<const uint8_t*>(&reinterpret_cast<sockaddr_in6*>(&from)->sin6_addr);
                    alen = 16;
                }
                // Read before apply(), which may move the step on.
                const int step = m_table.step();
                if (info.kind == TRACE_ECHO_REPLY)
                    NETLOG_MOD(TRACETEST_DBGLEVEL, 0, family == AF_INET ? "ICMP echo reply received"
                                                                        : "ICMPv6 echo reply received");
                else
                    NETLOG_MOD(TRACETEST_DBGLEVEL, 0, "ttl received for step=%d ttl=%d", step, info.quotedTtl);
                if (m_table.apply(info, addr, alen, m_llLastRecvUs) == tracebook::kFinished)
                    m_bReached = 1;
            }
        }
    }
    NETLOG_MOD(TRACETEST_DBGLEVEL, 1, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

int CNetTest_TraceRoute::recvInet4TracePackage()
{
    return receive(AF_INET);
}

int CNetTest_TraceRoute::recvInet6TracePackage()
{
    return receive(AF_INET6);
}

int CNetTest_TraceRoute::onMainLoop()
{
    NETLOG_MOD(TRACETEST_DBGLEVEL, 0, "trace route main loop start(pid=%d)...", static_cast<int>(getpid()));
    NETLOG_MOD(TRACETEST_DBGLEVEL, 0, "trace route main loop entering ...");
    m_table.setStep(1);
    int32_t lastReportSec = static_cast<int32_t>(clockUs() / 1000000);
    int64_t stepSec = 0;
    const bool runnable = !m_bDnsFail && !m_bStartFailed;
    while (runnable && !m_bStartFailed && !m_bReached && m_table.step() <= m_table.hopMax() && !isExecExit()) {
        const int step = m_table.step();
        NETLOG_MOD(TRACETEST_DBGLEVEL, 1, "trace route on step(step=%d)", step);
        // One probe per step: later turns on the same step only go on waiting for its answer.
        if (m_table.hop(step)->probes == 0) {
            stepSec = clockUs() / 1000000;
            if (sendTracePackage(step) != 0) {
                m_bStartFailed = 1;   // the socket refuses the hop limit: nothing can be probed
                break;
            }
        }
        if (m_bRunInet6)
            recvInet6TracePackage();
        else
            recvInet4TracePackage();
        const int64_t nowSec = clockUs() / 1000000;
        // At most one interim report per clock second, however many datagrams arrive.
        if (nowSec != lastReportSec) {
            lastReportSec = static_cast<int32_t>(nowSec);
            reportTraceResult(1);
        }
        // The step was answered or the run is over, so the time-out below no longer concerns it.
        if (m_table.step() != step || m_bReached || isExecExit())
            continue;
        // Whole seconds are compared with a strict "greater". With a time-out of 3, a probe sent
        // at 100.0 or at 100.9 is given up from 104.0 on, after 4.0 or 3.1 seconds, plus what is
        // left of the current receive wait.
        if (nowSec - stepSec > m_iTimeoutSec) {
            NETLOG_MOD(TRACETEST_DBGLEVEL, 0, "time out on step(%d)", step);
            if (step < m_table.hopMax())
                m_table.setStep(step + 1);
            else
                break;
        }
    }
    NETLOG_MOD(TRACETEST_DBGLEVEL, 0, "trace route main loop exited!");
    // Before the final report, so that the report finds the stop time set.
    stopTest();
    reportTraceResult(0);
    NETLOG_MOD(TRACETEST_DBGLEVEL, 0, "trace route main loop finished(pid=%d)!", static_cast<int>(getpid()));
    return 0;
}

// May be called again: the descriptor is -1 after the first close, and a stop time once set is
// kept. A run without a probe keeps a stop time of 0.
int CNetTest_TraceRoute::stopTest()
{
    if (m_iSock >= 0) {
        close(m_iSock);
        m_iSock = -1;
    }
    memset(&m_sa4, 0, sizeof m_sa4);
    memset(&m_sa6, 0, sizeof m_sa6);
    m_iProbeLen = 0;
    m_sendBuf.clear();
    m_recvBuf.clear();
    m_uIdent = 0;
    if (m_llStartUs && !m_llStopUs)
        m_llStopUs = clockUs();
    return 0;
}
