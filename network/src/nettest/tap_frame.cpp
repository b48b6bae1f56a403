/*
 * Judges a frame against each stream by destination MAC and tags, and builds ICMP echo replies.
 * classify settles broadcasts itself and passes unicast frames to unicastAction, which looks past
 * the stream's tags at the EtherType and IPv4 header. buildEchoReply reads the EtherType right
 * after the MACs, so a request must reach it with its tags already removed; the reply gets its
 * tags last. Nothing is kept between calls.
 */
#include "tap_frame.h"

#include <string.h>

namespace tapframe {

namespace {

constexpr uint8_t kIcmpProto = 1;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;

const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The IPv4 header of an untagged frame: its length and total length when
// they hold together within len.
bool ipv4Header(const uint8_t* f, size_t len, size_t* ihl, size_t* total)
{
    if (len < vlanframe::kEthHeader + 20)
        return false;
    const uint8_t* ip = f + vlanframe::kEthHeader;
    if ((ip[0] >> 4) != 4)
        return false;
    *ihl = static_cast<size_t>(ip[0] & 0x0F) * 4;
    *total = static_cast<size_t>((ip[2] << 8) | ip[3]);
    // The total length is not held against len here; buildEchoReply does that itself. A first byte
    // of 0x45 gives an ihl of 5 * 4 = 20, the smallest accepted.
    return *ihl >= 20 && *total >= *ihl && vlanframe::kEthHeader + *ihl <= len;
}

// What a unicast frame for a stream (its own tags already judged, the
// EtherType at typeOff) does there.
Action unicastAction(const uint8_t* f, size_t len, size_t typeOff, const StreamView& v)
{
    uint16_t type;
    if (!vlanframe::word16At(f, len, typeOff, &type))
        return Action::Drop;
    if (type != vlanframe::kEtherIPv4)
        return v.up ? Action::Deliver : Action::Drop;
    const size_t ipOff = typeOff + 2;
    // The length test must stand before the compare: the destination address is bytes 16 to 19 of
    // the IPv4 header, and the reads below rely on the same 20 bytes.
    if (!v.up || !v.hasIp || len < ipOff + 20 || memcmp(f + ipOff + 16, &v.ip, 4) != 0)
        return Action::Drop;
    const uint8_t* ip = f + ipOff;
    const size_t ihl = static_cast<size_t>(ip[0] & 0x0F) * 4;
    // The mask leaves out the don't-fragment bit: bytes 40 00 are a whole packet, 20 00 a first
    // fragment. Fragmented echo requests are delivered, not echoed.
    const bool fragment = ((ip[6] & 0x3F) | ip[7]) != 0;   // more fragments, or an offset
    if (ip[9] == kIcmpProto && !fragment && ihl >= 20 && ipOff + ihl < len && f[ipOff + ihl] == kEchoRequest)
        return Action::Echo;
    return Action::Deliver;
}

}  // namespace

Decision classify(const uint8_t* frame, size_t len, const StreamView* views, int count)
{
    // Actions start as zero, which is Drop, so a stream skipped below gets nothing.
    Decision d;
    if (!frame || !views || len < vlanframe::kEthHeader)
        return d;
    if (count > kStreams)
        count = kStreams;
    const bool broadcast = memcmp(frame, kBroadcast, 6) == 0;
    for (int i = 0; i < count; ++i) {
        const StreamView& v = views[i];
        if (!v.usable)
            continue;
        if (!broadcast && memcmp(frame, v.mac, 6) != 0)
            continue;
        const int n = v.tagNum < 0 ? 0 : (v.tagNum > kMaxTags ? kMaxTags : v.tagNum);
        // A stream without tags skips this test, so tagged frames for its MAC match it too.
        if (n > 0 && !vlanframe::matchTags(frame, len, v.tags, n))
            continue;
        if (broadcast) {
            d.action[i] = v.up ? Action::Deliver : Action::Drop;
            continue;
        }
        d.action[i] = unicastAction(frame, len, vlanframe::kMacBytes + vlanframe::kTagBytes * static_cast<size_t>(n), v);
    }
    return d;
}

size_t buildEchoReply(const uint8_t* req, size_t len, const vlanframe::Tag* tags, int n, uint8_t* out, size_t cap)
{
    uint16_t type;
    size_t ihl, total;
    if (!req || !out || n < 0 || !vlanframe::word16At(req, len, 12, &type) || type != vlanframe::kEtherIPv4 ||
        !ipv4Header(req, len, &ihl, &total))
        return 0;
    const uint8_t* ip = req + vlanframe::kEthHeader;
    // The length comes from the IP header, so Ethernet padding is not echoed: a total of 29 gives
    // a 43-byte reply even when the request was padded to 60.
    const size_t replyLen = vlanframe::kEthHeader + total;
    // An echo request needs its 8-byte header; one without payload (42
    // bytes of frame) is not answered.
    if (ip[9] != kIcmpProto || total < ihl + 8 || replyLen > len || replyLen <= 42 ||
        ip[ihl] != kEchoRequest)
        return 0;
    if (replyLen + vlanframe::kTagBytes * static_cast<size_t>(n) > cap)
        return 0;
    memcpy(out, req, replyLen);
    // The swapped addresses are read from req, not out, so neither copy overwrites the other's
    // source.
    memcpy(out, req + 6, 6);
    memcpy(out + 6, req, 6);
    uint8_t* rip = out + vlanframe::kEthHeader;
    memcpy(rip + 12, ip + 16, 4);
    memcpy(rip + 16, ip + 12, 4);
    // The checksum field has to be zero while the header is summed; the ICMP one below likewise.
    rip[10] = rip[11] = 0;
    uint16_t sum = inet_cksum(reinterpret_cast<const uint16_t*>(rip), static_cast<int>(ihl));
    memcpy(rip + 10, &sum, 2);
    uint8_t* icmp = rip + ihl;
    icmp[0] = kEchoReply;
    icmp[2] = icmp[3] = 0;
    sum = inet_cksum(reinterpret_cast<const uint16_t*>(icmp), static_cast<int>(total - ihl));
    memcpy(icmp + 2, &sum, 2);
    return vlanframe::insertTags(out, replyLen, cap, tags, n);
}

}  // namespace tapframe
