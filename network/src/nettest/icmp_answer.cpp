/*
 * Both classifiers work in the same order: lengths first, then the ICMP type, then the identifier,
 * so no field is read before the bytes holding it are known to exist. IPv4 input first has its IP
 * header measured and skipped, while IPv6 input starts at the ICMPv6 message. Nothing is kept
 * between calls, and the result struct is written only when the answer is accepted.
 */
#include "icmp_answer.h"

#include <sys/socket.h>

#include <cstring>

namespace {

constexpr uint8_t kIcmpEchoReply = 0;
constexpr uint8_t kIcmpEchoRequest = 8;
constexpr uint8_t kIcmpTimeExceeded = 11;
constexpr uint8_t kIcmp6EchoRequest = 128;
constexpr uint8_t kIcmp6EchoReply = 129;
constexpr uint8_t kIcmp6TimeExceeded = 3;
constexpr uint8_t kProtoIcmp = 1;
constexpr uint8_t kProtoIcmp6 = 58;
constexpr int kIp6HeaderLen = 40;

uint16_t rawIdent(const uint8_t* icmp)
{
    // memcpy reads the field at any alignment and keeps the wire order, so identNet must be passed
    // in network order too.
    uint16_t v;
    memcpy(&v, icmp + 4, 2);
    return v;
}

uint16_t sequenceOf(const uint8_t* icmp)
{
    return static_cast<uint16_t>((icmp[6] << 8) | icmp[7]);
}

// Length of a plausible IPv4 header at p (len bytes available), or -1.
int ip4HeaderLen(const uint8_t* p, int len)
{
    // The low four bits count 32-bit words: 0x45 gives 5 x 4 = 20 bytes. The result can reach 60
    // and is not compared with len, so callers check what remains behind the header.
    if (len < 20 || (p[0] >> 4) != 4)
        return -1;
    int hl = (p[0] & 0x0F) * 4;
    return hl < 20 ? -1 : hl;
}

}  // namespace

int classifyPingReply(const uint8_t* buf, int len, int family, uint16_t identNet, int msgLen,
                      PingReplyInfo* out)
{
    // The identifier and sequence sit in bytes 4 to 7, so a smaller msgLen would let a datagram
    // through that ends before them.
    if (msgLen < 8)
        msgLen = 8;
    const uint8_t* icmp;
    int hl = 0;
    if (family == AF_INET) {
        if (!buf || len < 20)
            return 31;
        hl = ip4HeaderLen(buf, len);
        if (hl < 0)
            return 31;
        // With a 20-byte header and a msgLen of 64, fewer than 84 bytes are refused. A header
        // length beyond len makes the difference negative and ends here as well.
        if (len - hl < msgLen)
            return 32;
        icmp = buf + hl;
        if (icmp[0] != kIcmpEchoReply)
            return 33;
        if (rawIdent(icmp) != identNet)
            return 34;
    } else if (family == AF_INET6) {
        if (!buf || len < msgLen)
            return 42;
        icmp = buf;
        if (icmp[0] != kIcmp6EchoReply)
            return 43;
        if (rawIdent(icmp) != identNet)
            return 44;
    } else
        return 9;
    if (out) {
        out->sequence = sequenceOf(icmp);
        out->headerLen = hl;
    }
    return 0;
}

int classifyTraceAnswer(const uint8_t* buf, int len, int family, uint16_t identNet,
                        TraceAnswerInfo* out)
{
    // Zeroed so that an echo reply reports a quotedTtl of 0.
    TraceAnswerInfo info{};
    if (family == AF_INET) {
        if (!buf || len < 20)
            return 22;
        int hl = ip4HeaderLen(buf, len);
        if (hl < 0 || len - hl < 8)
            return 32;
        const uint8_t* icmp = buf + hl;
        const int icmpLen = len - hl;
        if (icmp[0] == kIcmpEchoReply) {
            if (rawIdent(icmp) != identNet)
                return 34;
            info.kind = TRACE_ECHO_REPLY;
            info.sequence = sequenceOf(icmp);
        } else if (icmp[0] == kIcmpTimeExceeded) {
            // ICMP header, quoted IP header, the first 8 bytes of our probe.
            if (icmpLen < 8 + 20 + 8)
                return 35;
            const uint8_t* quoted = icmp + 8;
            int qhl = ip4HeaderLen(quoted, icmpLen - 8);
            // The quoted header may carry options: at 24 bytes, the ICMP part must hold 8 + 24 + 8
            // = 40 bytes, more than the minimum of 36 tested above.
            if (qhl < 0 || icmpLen - 8 - qhl < 8)
                return 35;
            if (quoted[9] != kProtoIcmp)
                return 36;
            const uint8_t* probe = quoted + qhl;
            if (probe[0] != kIcmpEchoRequest)
                return 36;
            // A time exceeded message has no identifier of its own, so ours is looked for in the
            // quoted probe.
            if (rawIdent(probe) != identNet)
                return 34;
            info.kind = TRACE_TIME_EXCEEDED;
            info.sequence = sequenceOf(probe);
            info.quotedTtl = quoted[8];
        } else
            return 33;
    } else if (family == AF_INET6) {
        if (!buf || len < 8)
            return 32;
        if (buf[0] == kIcmp6EchoReply) {
            if (rawIdent(buf) != identNet)
                return 34;
            info.kind = TRACE_ECHO_REPLY;
            info.sequence = sequenceOf(buf);
        } else if (buf[0] == kIcmp6TimeExceeded) {
            if (len < 8 + kIp6HeaderLen + 8)
                return 35;
            const uint8_t* quoted = buf + 8;
            // The ICMPv6 header must directly follow the fixed 40-byte header; a quoted packet
            // with an extension header between them gets 36.
            if ((quoted[0] >> 4) != 6 || quoted[6] != kProtoIcmp6)
                return 36;
            const uint8_t* probe = quoted + kIp6HeaderLen;
            if (probe[0] != kIcmp6EchoRequest)
                return 36;
            if (rawIdent(probe) != identNet)
                return 34;
            info.kind = TRACE_TIME_EXCEEDED;
            info.sequence = sequenceOf(probe);
            info.quotedTtl = quoted[7];
        } else
            return 33;
    } else
        return 9;
    if (out)
        *out = info;
    return 0;
}
