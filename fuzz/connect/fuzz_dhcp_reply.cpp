// The DHCP client's frame checks and reply parser over arbitrary bytes: the
// first 4 bytes are the expected xid, the next 6 the client's MAC, the rest
// the received IPv4 packet. Nothing is read past the input, what is taken
// lies inside it, and the same bytes always give the same answer.
#include "dhcp4_wire.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(const uint8_t* pkt, size_t len, bool sum, uint32_t xid, const uint8_t* mac)
{
    Dhcp4Frame f;
    if (dhcp4ParseFrame(pkt, len, &f, sum) != eDHCP4_ok)
        return;
    if (f.payload < pkt || f.payload + f.payloadLen > pkt + len)
        abort();
    Dhcp4Reply a, b;
    int ra = dhcp4ParseReply(f.payload, f.payloadLen, &a);
    int rb = dhcp4ParseReply(f.payload, f.payloadLen, &b);
    if (ra != rb || memcmp(&a, &b, sizeof a) != 0)
        abort();
    if (ra == eDHCP4_ok && (a.type < 1 || a.type > 255))
        abort();
    // What the client does next with a matching reply.
    if (ra == eDHCP4_ok && a.xid == xid && memcmp(a.chaddr, mac, 6) == 0) {
        volatile bool usable = dhcp4UsableAddress(a.yiaddr);
        volatile int32_t lease = a.hasLease ? dhcp4LeaseSeconds(a.lease) : 0;
        (void)usable;
        (void)lease;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 10)
        return 0;
    uint32_t xid = static_cast<uint32_t>(data[0]) << 24 | static_cast<uint32_t>(data[1]) << 16 |
                   static_cast<uint32_t>(data[2]) << 8 | data[3];
    const uint8_t* mac = data + 4;
    // A copy of exactly the packet's bytes, so any read past it is caught.
    size_t len = size - 10;
    uint8_t* pkt = static_cast<uint8_t*>(malloc(len ? len : 1));
    memcpy(pkt, data + 10, len);
    check(pkt, len, true, xid, mac);
    check(pkt, len, false, xid, mac);
    // The BOOTP parser alone on the same bytes.
    Dhcp4Reply r;
    dhcp4ParseReply(pkt, len, &r);
    free(pkt);
    return 0;
}
