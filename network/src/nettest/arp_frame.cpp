/*
 * Builds ARP requests and recognises ARP replies in Ethernet frames that may carry VLAN tags. A
 * request is laid down untagged and then handed to insertTags; the matchers go the other way,
 * checking the tags, then the EtherType behind them, then the 28 ARP bytes, and stop at the first
 * step that fails. Everything works on the caller's buffers and keeps no state. IPv4 addresses
 * stay in network byte order, while the 16-bit fields are turned into host order.
 */
#include "arp_frame.h"

#include <string.h>

namespace arpframe {

namespace {

const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

}  // namespace

bool arpAt(const uint8_t* frame, size_t len, size_t off, ArpFields* out)
{
    // off is compared with len before the subtraction, so len - off cannot wrap. With off equal to
    // len the remainder is 0 and the second test refuses it.
    if (!frame || off > len || len - off < kArpBytes)
        return false;
    const uint8_t* p = frame + off;
    ArpFields a;
    a.htype = static_cast<uint16_t>((p[0] << 8) | p[1]);
    a.ptype = static_cast<uint16_t>((p[2] << 8) | p[3]);
    a.hlen = p[4];
    a.plen = p[5];
    a.op = static_cast<uint16_t>((p[6] << 8) | p[7]);
    memcpy(a.sha, p + 8, 6);
    memcpy(&a.spa, p + 14, 4);
    memcpy(a.tha, p + 18, 6);
    memcpy(&a.tpa, p + 24, 4);
    *out = a;
    return true;
}

size_t buildRequest(uint8_t* out, size_t cap, const uint8_t src[6], const vlanframe::Tag* tags, int n,
                    const uint8_t sha[6], in_addr spa, const uint8_t tha[6], in_addr tpa, size_t minLen)
{
    if (!out || !src || !sha || !tha || n < 0)
        return 0;
    const size_t tagBytes = vlanframe::kTagBytes * static_cast<size_t>(n);
    size_t bare = vlanframe::kEthHeader + kArpBytes;
    // The padding goes in before the tags do: bare starts at 14 + 28 = 42, and with minLen 60 and
    // one 4-byte tag it becomes 56, so the tagged frame has 60 bytes.
    if (minLen > bare + tagBytes)
        bare = minLen - tagBytes;
    if (bare > cap)
        return 0;
    memset(out, 0, bare);
    memcpy(out, kBroadcast, 6);
    memcpy(out + 6, src, 6);
    put16(out + 12, vlanframe::kEtherArp);
    uint8_t* a = out + vlanframe::kEthHeader;
    put16(a, 1);
    put16(a + 2, vlanframe::kEtherIPv4);
    a[4] = 6;
    a[5] = 4;
    put16(a + 6, 1);
    memcpy(a + 8, sha, 6);
    memcpy(a + 14, &spa, 4);
    memcpy(a + 18, tha, 6);
    memcpy(a + 24, &tpa, 4);
    return vlanframe::insertTags(out, bare, cap, tags, n);
}

VlanArpVerdict matchVlanArpReply(const uint8_t* frame, size_t len, const uint16_t* ids, int n, in_addr target,
                                 uint8_t mac[6], int* tags)
{
    // Counts up to 64 tags, not just n, so that a frame with more tags than the test sent is a
    // mismatch too.
    const int count = vlanframe::countTags(frame, len, vlanframe::kTpid8021Q, 64);
    if (tags)
        *tags = count;
    if (count != n)
        return VlanArpVerdict::TagMismatch;
    for (int i = 0; i < n; ++i) {
        vlanframe::Tag t;
        vlanframe::tagAt(frame, len, i, &t);
        if (vlanframe::tagId(t.tci) != (ids[i] & 0xFFFu))
            return VlanArpVerdict::TagMismatch;
    }
    uint16_t type;
    if (!vlanframe::typeBehind(frame, len, n, &type) || type != vlanframe::kEtherArp)
        return VlanArpVerdict::NotArp;
    ArpFields a;
    if (!arpAt(frame, len, vlanframe::kEthHeader + vlanframe::kTagBytes * static_cast<size_t>(n), &a))
        return VlanArpVerdict::Short;
    if (a.htype != 1 || a.ptype != vlanframe::kEtherIPv4 || a.op != 2 || a.spa.s_addr != target.s_addr)
        return VlanArpVerdict::Other;
    if (mac)
        memcpy(mac, a.sha, 6);
    return VlanArpVerdict::Reply;
}

bool matchStreamArpReply(const uint8_t* frame, size_t len, const vlanframe::Tag* tags, int n,
                         const uint8_t streamMac[6], in_addr streamIp, in_addr asked, uint8_t mac[6])
{
    // 42 bytes are the Ethernet header plus the ARP message, the least an untagged reply can have.
    if (!frame || len <= 41 || len < 6 || memcmp(frame, streamMac, 6) != 0)
        return false;
    if (!vlanframe::matchTags(frame, len, tags, n))
        return false;
    uint16_t type;
    if (!vlanframe::typeBehind(frame, len, n, &type) || type != vlanframe::kEtherArp)
        return false;
    ArpFields a;
    if (!arpAt(frame, len, vlanframe::kEthHeader + vlanframe::kTagBytes * static_cast<size_t>(n), &a))
        return false;
    if (a.op != 2 || a.ptype != vlanframe::kEtherIPv4 || a.spa.s_addr != asked.s_addr ||
        a.tpa.s_addr != streamIp.s_addr)
        return false;
    if (mac)
        memcpy(mac, a.sha, 6);
    return true;
}

}  // namespace arpframe
