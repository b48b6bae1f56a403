// Classifiers of what the ping and traceroute raw sockets receive. Pure
// functions over the received bytes: they never read past len, and they tell
// the engine either what the datagram answers or the code it is dropped with.
//
// An IPv4 raw ICMP socket delivers the IP header in front of the ICMP message;
// an ICMPv6 raw socket delivers the ICMPv6 message alone. Identifiers are
// compared as they stand on the wire (network order).
#pragma once

#include <stdint.h>

// The ping test's reply.
struct PingReplyInfo {
    uint16_t sequence;   // host order
    int headerLen;       // IPv4 header length (0 for IPv6)
};

// Classifies one datagram of the ping socket. msgLen is the length of our
// echo message (8 + echo payload); a reply must carry at least that much.
// Returns 0 for an echo reply with our identifier, else the drop code:
//   IPv4: 31 shorter than an IP header (or a bad header length), 32 shorter than
//         header + message, 33 not an echo reply, 34 another identifier;
//   IPv6: 42 shorter than the message, 43 not an echo reply, 44 another identifier;
//   9 any other family.
int classifyPingReply(const uint8_t* buf, int len, int family, uint16_t identNet, int msgLen,
                      PingReplyInfo* out);

// What a traceroute datagram answers.
enum TraceAnswerKind {
    TRACE_ECHO_REPLY = 1,      // the target answered our probe
    TRACE_TIME_EXCEEDED = 2,   // a router quoted our probe
};

struct TraceAnswerInfo {
    int kind;            // TraceAnswerKind
    uint16_t sequence;   // of the probe answered or quoted, host order
    int quotedTtl;       // TTL / hop limit left in the quoted header (time exceeded)
};

// Classifies one datagram of the traceroute socket. Returns 0 for an echo
// reply with our identifier or a time exceeded that quotes one of our echo
// requests, else the drop code:
//   IPv4: 22 shorter than an IP header, 32 shorter than header + 8 (or a bad
//         header length), 33 another type, 34 another identifier, 35 time
//         exceeded too short for the quoted headers, 36 quoted packet not our
//         kind of probe;
//   IPv6: 32 shorter than 8, 33 another type, 34 another identifier, 35 time
//         exceeded shorter than 56, 36 quoted packet not our kind of probe;
//   9 any other family.
int classifyTraceAnswer(const uint8_t* buf, int len, int family, uint16_t identNet,
                        TraceAnswerInfo* out);
