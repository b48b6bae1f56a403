// Builds ICMP and ICMPv6 datagrams as the raw sockets deliver them, for the
// classifier tables and the fuzz seeds.
#pragma once

#include <stdint.h>

#include <vector>

namespace icmptest {

using Bytes = std::vector<uint8_t>;

// An ICMP message: type, code, zero checksum, identifier (as on the wire),
// sequence, then payload bytes.
inline Bytes icmp(uint8_t type, uint16_t identNet, uint16_t seq, size_t payload = 0)
{
    Bytes b = {type, 0, 0, 0, 0, 0, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq & 0xFF)};
    const uint8_t* id = reinterpret_cast<const uint8_t*>(&identNet);
    b[4] = id[0];
    b[5] = id[1];
    b.insert(b.end(), payload, 'x');
    return b;
}

// An IPv4 header (with optionBytes of options) in front of body.
inline Bytes ip4(const Bytes& body, uint8_t proto = 1, uint8_t ttl = 64, int optionBytes = 0,
                 const uint8_t src[4] = nullptr)
{
    int hl = 20 + optionBytes;
    Bytes b(hl, 0);
    b[0] = static_cast<uint8_t>(0x40 | (hl / 4));
    int total = hl + static_cast<int>(body.size());
    b[2] = static_cast<uint8_t>(total >> 8);
    b[3] = static_cast<uint8_t>(total & 0xFF);
    b[8] = ttl;
    b[9] = proto;
    static const uint8_t defSrc[4] = {192, 0, 2, 2};
    const uint8_t* s = src ? src : defSrc;
    for (int i = 0; i < 4; ++i)
        b[12 + i] = s[i];
    for (int i = 20; i < hl; ++i)
        b[i] = 1;   // NOP options
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// An IPv6 header in front of body.
inline Bytes ip6(const Bytes& body, uint8_t next = 58, uint8_t hops = 1)
{
    Bytes b(40, 0);
    b[0] = 0x60;
    b[4] = static_cast<uint8_t>(body.size() >> 8);
    b[5] = static_cast<uint8_t>(body.size() & 0xFF);
    b[6] = next;
    b[7] = hops;
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// An ICMP error (time exceeded by default) quoting the given packet.
inline Bytes icmpError(const Bytes& quoted, uint8_t type = 11)
{
    Bytes b = {type, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), quoted.begin(), quoted.end());
    return b;
}

}  // namespace icmptest
