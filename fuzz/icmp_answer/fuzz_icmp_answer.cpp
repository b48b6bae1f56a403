// Both ICMP classifiers over arbitrary datagrams.
// Input: byte 0 chooses the family (even IPv4, odd IPv6), bytes 1-2 the
// identifier as on the wire, byte 3 the echo payload length / 4, the rest is
// the datagram as the raw socket delivers it.
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "icmp_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const int family = (data[0] & 1) ? AF_INET6 : AF_INET;
    uint16_t ident;
    __builtin_memcpy(&ident, data + 1, 2);
    const int msgLen = 8 + data[3] * 4;
    std::vector<uint8_t> d(data + 4, data + size);
    const int len = static_cast<int>(d.size());

    PingReplyInfo p{};
    if (classifyPingReply(d.data(), len, family, ident, msgLen, &p) == 0) {
        if (family == AF_INET && (p.headerLen < 20 || p.headerLen + msgLen > len))
            abort();
    }
    TraceAnswerInfo t{};
    if (classifyTraceAnswer(d.data(), len, family, ident, &t) == 0) {
        if (t.kind != TRACE_ECHO_REPLY && t.kind != TRACE_TIME_EXCEEDED)
            abort();
    }
    return 0;
}
