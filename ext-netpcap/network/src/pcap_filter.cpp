/*
 * Decides for one frame whether the capture keeps it. The filter first finds the IPv4 header,
 * stepping over one VLAN tag, then compares bytes at fixed offsets from it; every length is
 * checked before the bytes are read.
 */
#include "pcap_filter.h"

#include "pcap_records.h"

#include <cstring>

namespace {

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

int pcapIPv4Offset(const uint8_t* frame, size_t len)
{
    if (len < 14)
        return -1;
    size_t at = 12;
    uint16_t type = be16(frame + at);
    // A tag moves the EtherType from offset 12 to 16, so the IPv4 header starts at 18 and the
    // frame needs 38 bytes instead of 34.
    if (type == 0x8100 || type == 0x88a8) {
        at += 4;
        if (len < at + 2)
            return -1;
        type = be16(frame + at);
    }
    const size_t ip = at + 2;
    // Protocol at +9, addresses at +12 and +16.
    if (type != 0x0800 || len < ip + 20)
        return -1;
    return static_cast<int>(ip);
}

int pcapFilterKeep(const PCapFilterConfig& f, const uint8_t* frame, size_t len)
{
    switch (f.filterMode) {
    case ePCAP_MACANDIP_MODE: {
        if (len < 12 || memcmp(frame + 6, f.src_mac, 6) != 0 || memcmp(frame, f.dst_mac, 6) != 0)
            return 0;
        int ip = pcapIPv4Offset(frame, len);
        if (ip < 0)
            return 0;
        uint32_t src, dst;
        // Copied with memcpy because the address may be unaligned: untagged, the source lies at 14
        // + 12 = 26.
        memcpy(&src, frame + ip + 12, 4);
        memcpy(&dst, frame + ip + 16, 4);
        return src == f.src_ip && dst == f.dst_ip;
    }
    case ePCAP_UDPANDTCP_MODE: {
        // Tested before the IPv4 lookup, so frames that are not IPv4 are kept too.
        if (f.protocol == ePCAP_PROTO_HTTP)
            return 1;
        int ip = pcapIPv4Offset(frame, len);
        if (ip < 0)
            return 0;
        const uint8_t proto = frame[ip + 9];
        switch (f.protocol) {
        case ePCAP_PROTO_UDP: return proto == 17;
        case ePCAP_PROTO_TCP: return proto == 6;
        case ePCAP_PROTO_UDPANDTCP: return proto == 6 || proto == 17;
        default: return 1;
        }
    }
    default:
        return 1;
    }
}
