// Builds Ethernet frames with 802.1Q tags (ARP, IPv4 ICMP echo) as they are
// on the wire, for the tables of the VLAN tests and the fuzz seeds. Written
// from the protocols, apart from the agent's own frame code.
#pragma once

#include <arpa/inet.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace vlantest {

using Bytes = std::vector<uint8_t>;

struct WireTag {
    uint16_t tpid;
    uint16_t id;
    uint8_t pri = 0;
};

inline const Bytes kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline const Bytes kPeerMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x07};
inline const Bytes kOwnMac = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x01};

inline void put16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

inline Bytes addr(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&a);
    return Bytes(p, p + 4);
}

inline in_addr inAddr(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a;
}

// Destination, source, the tags outermost first, the EtherType, the body.
inline Bytes eth(const Bytes& dst, const Bytes& src, const std::vector<WireTag>& tags, unsigned type,
                 const Bytes& body)
{
    Bytes f(dst);
    f.insert(f.end(), src.begin(), src.end());
    for (const WireTag& t : tags) {
        put16(f, t.tpid);
        put16(f, static_cast<unsigned>(t.pri & 7) << 13 | (t.id & 0xFFF));
    }
    put16(f, type);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// An Ethernet/IPv4 ARP message.
inline Bytes arp(unsigned op, const Bytes& sha, const char* spa, const Bytes& tha, const char* tpa)
{
    Bytes m;
    put16(m, 1);
    put16(m, 0x0800);
    m.push_back(6);
    m.push_back(4);
    put16(m, op);
    m.insert(m.end(), sha.begin(), sha.end());
    Bytes s = addr(spa), t = addr(tpa);
    m.insert(m.end(), s.begin(), s.end());
    m.insert(m.end(), tha.begin(), tha.end());
    m.insert(m.end(), t.begin(), t.end());
    return m;
}

// The one's complement sum of 16-bit big-endian words, folded: 0xFFFF over
// a block whose checksum is right.
inline unsigned onesSum(const uint8_t* p, size_t n)
{
    unsigned long s = 0;
    for (size_t i = 0; i < n; i += 2)
        s += (static_cast<unsigned>(p[i]) << 8) | (i + 1 < n ? p[i + 1] : 0);
    while (s > 0xFFFF)
        s = (s & 0xFFFF) + (s >> 16);
    return static_cast<unsigned>(s);
}

// An IPv4 packet: header of ihlWords words (options zero), protocol, the
// total length the header claims (0: the real one), then the body; the
// header checksum is filled in.
inline Bytes ip4(const char* src, const char* dst, uint8_t proto, const Bytes& body, int ihlWords = 5,
                 int claimedTotal = 0)
{
    Bytes h(static_cast<size_t>(ihlWords < 5 ? 20 : ihlWords * 4), 0);
    h[0] = static_cast<uint8_t>(0x40 | (ihlWords & 0x0F));
    const size_t total = claimedTotal ? static_cast<size_t>(claimedTotal) : h.size() + body.size();
    h[2] = static_cast<uint8_t>(total >> 8);
    h[3] = static_cast<uint8_t>(total);
    h[8] = 64;
    h[9] = proto;
    Bytes s = addr(src), d = addr(dst);
    std::copy(s.begin(), s.end(), h.begin() + 12);
    std::copy(d.begin(), d.end(), h.begin() + 16);
    unsigned sum = onesSum(h.data(), h.size());
    h[10] = static_cast<uint8_t>(~sum >> 8);
    h[11] = static_cast<uint8_t>(~sum);
    h.insert(h.end(), body.begin(), body.end());
    return h;
}

// An ICMP echo message (type 8 request, 0 reply) with its checksum.
inline Bytes echo(uint8_t type, uint16_t id, uint16_t seq, size_t payload)
{
    Bytes m = {type, 0, 0, 0};
    put16(m, id);
    put16(m, seq);
    for (size_t i = 0; i < payload; ++i)
        m.push_back(static_cast<uint8_t>('a' + i % 26));
    unsigned sum = onesSum(m.data(), m.size());
    m[2] = static_cast<uint8_t>(~sum >> 8);
    m[3] = static_cast<uint8_t>(~sum);
    return m;
}

}  // namespace vlantest
