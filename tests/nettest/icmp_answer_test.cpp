// The classifiers of the ping and traceroute sockets over good, short, long
// and foreign datagrams.
#include "icmp_answer.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include "icmp_packets.h"

namespace {

using namespace icmptest;

// No byte-order conversion happens on the way: icmp() copies the two bytes of this value as they
// lie in memory, and the tests hand the same value to the classifier. The comparison therefore
// holds on a host of either byte order.
constexpr uint16_t kId = 0xBEEF;
constexpr uint16_t kOther = 0x1234;

TEST(PingClassifier, Table)
{
    // The shortest message taken as a complete reply: 8 header bytes and 36 of payload, 44 in all.
    // The IPv6 row with 35 payload bytes has 43 and is refused, while the longer IPv4 reply
    // passes.
    const int msgLen = 8 + 36;
    Bytes reply = icmp(0, kId, 7, 36);
    Bytes cut = ip4(reply);
    // The length field in the header still announces 20 + 44 = 64 bytes, but 63 are left, as after
    // a truncated read.
    cut.resize(cut.size() - 1);
    Bytes badVersion = ip4(reply);
    // The low nibble stays 5, so the header length is still valid and the version alone is wrong.
    badVersion[0] = 0x65;
    Bytes badHl = ip4(reply);
    // Version 4 is kept, but 4 words of 4 bytes make a 16-byte header, below the 20 that IPv4
    // requires.
    badHl[0] = 0x44;
    struct Case {
        const char* what;
        int family;
        Bytes d;
        int code;
        int hl;
    } cases[] = {
        {"reply", AF_INET, ip4(reply), 0, 20},
        {"reply with 40 bytes of options", AF_INET, ip4(reply, 1, 64, 40), 0, 60},
        {"longer reply", AF_INET, ip4(icmp(0, kId, 7, 100)), 0, 20},
        {"19 bytes", AF_INET, Bytes(19, 0x45), 31, 0},
        {"not IPv4", AF_INET, badVersion, 31, 0},
        {"header length 16", AF_INET, badHl, 31, 0},
        {"cut short", AF_INET, cut, 32, 0},
        {"header only", AF_INET, ip4({}), 32, 0},
        {"our request (loopback)", AF_INET, ip4(icmp(8, kId, 7, 36)), 33, 0},
        {"unreachable", AF_INET, ip4(icmpError(ip4(icmp(8, kId, 7, 36)), 3)), 33, 0},
        {"other identifier", AF_INET, ip4(icmp(0, kOther, 7, 36)), 34, 0},
        {"v6 reply", AF_INET6, icmp(129, kId, 7, 36), 0, 0},
        {"v6 cut short", AF_INET6, icmp(129, kId, 7, 35), 42, 0},
        {"v6 empty", AF_INET6, {}, 42, 0},
        {"v6 request", AF_INET6, icmp(128, kId, 7, 36), 43, 0},
        {"v6 other identifier", AF_INET6, icmp(129, kOther, 7, 36), 44, 0},
        {"other family", AF_UNIX, icmp(0, kId, 7, 36), 9, 0},
    };
    // The outputs are compared for accepted replies alone; a refused datagram promises nothing
    // about info here.
    for (const Case& c : cases) {
        PingReplyInfo info{};
        EXPECT_EQ(classifyPingReply(c.d.data(), static_cast<int>(c.d.size()), c.family, kId, msgLen, &info),
                  c.code)
            << c.what;
        if (c.code == 0) {
            EXPECT_EQ(info.sequence, 7) << c.what;
            EXPECT_EQ(info.headerLen, c.hl) << c.what;
        }
    }
}

TEST(TraceClassifier, Table)
{
    const uint8_t router[4] = {198, 51, 100, 1};
    Bytes probe = icmp(8, kId, 3, 64);
    Bytes probe6 = icmp(128, kId, 3, 64);
    // What routers quote: the IP header and at least the first 8 bytes of our probe.
    Bytes quoted = ip4(Bytes(probe.begin(), probe.begin() + 8), 1, 1);
    // With 20 bytes of options the quoted header is 40 bytes long, so the quoted probe starts at
    // offset 40 and not 20. A classifier that assumed a fixed header would read the options as the
    // probe.
    Bytes quotedOpts = ip4(Bytes(probe.begin(), probe.begin() + 8), 1, 1, 20);
    // The eight bytes are the same as in the good quote, so the protocol number is the sole reason
    // to refuse this one.
    Bytes udpQuoted = ip4(Bytes(probe.begin(), probe.begin() + 8), 17, 1);
    Bytes quoted6 = ip6(Bytes(probe6.begin(), probe6.begin() + 8));
    // One byte less than the quoted ICMPv6 header: 8 + 40 + 7 gives the 55 bytes named in the
    // table.
    Bytes quoted6short = ip6(Bytes(probe6.begin(), probe6.begin() + 7));
    struct Case {
        const char* what;
        int family;
        Bytes d;
        int code;
        int kind;
        int ttl;
    } cases[] = {
        {"echo reply", AF_INET, ip4(icmp(0, kId, 3, 64)), 0, TRACE_ECHO_REPLY, 0},
        {"time exceeded", AF_INET, ip4(icmpError(quoted), 1, 64, 0, router), 0, TRACE_TIME_EXCEEDED, 1},
        {"time exceeded, whole probe", AF_INET, ip4(icmpError(ip4(probe, 1, 1))), 0, TRACE_TIME_EXCEEDED, 1},
        {"quoted header with options", AF_INET, ip4(icmpError(quotedOpts)), 0, TRACE_TIME_EXCEEDED, 1},
        {"outer options", AF_INET, ip4(icmpError(quoted), 1, 64, 40), 0, TRACE_TIME_EXCEEDED, 1},
        {"19 bytes", AF_INET, Bytes(19, 0x45), 22, 0, 0},
        {"IP header only", AF_INET, ip4({}), 32, 0, 0},
        {"time exceeded cut", AF_INET, [&] { Bytes b = ip4(icmpError(quoted)); b.pop_back(); return b; }(), 35, 0, 0},
        {"quoted options cut", AF_INET, [&] { Bytes b = ip4(icmpError(quotedOpts)); b.resize(b.size() - 4); return b; }(),
         35, 0, 0},
        {"unreachable", AF_INET, ip4(icmpError(quoted, 3)), 33, 0, 0},
        {"echo request", AF_INET, ip4(icmp(8, kId, 3)), 33, 0, 0},
        {"other identifier", AF_INET, ip4(icmp(0, kOther, 3)), 34, 0, 0},
        {"quoting another pinger", AF_INET, ip4(icmpError(ip4(icmp(8, kOther, 3), 1, 1))), 34, 0, 0},
        {"quoting UDP", AF_INET, ip4(icmpError(udpQuoted)), 36, 0, 0},
        {"quoting a reply", AF_INET, ip4(icmpError(ip4(icmp(0, kId, 3), 1, 1))), 36, 0, 0},
        {"v6 echo reply", AF_INET6, icmp(129, kId, 3, 64), 0, TRACE_ECHO_REPLY, 0},
        {"v6 time exceeded", AF_INET6, icmpError(quoted6, 3), 0, TRACE_TIME_EXCEEDED, 1},
        {"v6 7 bytes", AF_INET6, Bytes(7, 129), 32, 0, 0},
        {"v6 time exceeded 55 bytes", AF_INET6, icmpError(quoted6short, 3), 35, 0, 0},
        {"v6 quoting UDP", AF_INET6, icmpError(ip6(Bytes(probe6.begin(), probe6.begin() + 8), 17), 3), 36, 0, 0},
        {"v6 unreachable", AF_INET6, icmpError(quoted6, 1), 33, 0, 0},
        {"v6 other identifier", AF_INET6, icmp(129, kOther, 3), 34, 0, 0},
        {"other family", AF_UNIX, icmp(0, kId, 3), 9, 0, 0},
    };
    // Sequence 3 has to be found in two places: in the answer's own header for an echo reply, and
    // in the quoted probe for a time exceeded. The latter also yields the TTL or hop limit of the
    // quoted header, 1 in these rows, while an echo reply quotes nothing and gives 0.
    for (const Case& c : cases) {
        TraceAnswerInfo info{};
        EXPECT_EQ(classifyTraceAnswer(c.d.data(), static_cast<int>(c.d.size()), c.family, kId, &info), c.code)
            << c.what;
        if (c.code == 0) {
            EXPECT_EQ(info.kind, c.kind) << c.what;
            EXPECT_EQ(info.sequence, 3) << c.what;
            EXPECT_EQ(info.quotedTtl, c.ttl) << c.what;
        }
    }
}

}  // namespace
