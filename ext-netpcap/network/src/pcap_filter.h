// The capture's frame filter. Pure code.
//
//   mode 1 (MAC and IP): source and destination MAC equal the setup's, and
//     the frame is IPv4 whose source and destination addresses, read as
//     32-bit words in host byte order, equal the configured words (the setup's
//     fields byte-reversed, so the frame's address bytes are the setup
//     field's bytes in reverse order);
//   mode 2 (protocol): the frame is IPv4 carrying UDP (17), TCP (6) or
//     either, as the protocol says; "HTTP" keeps every frame;
//   mode 0, 3 and any other: every frame is kept.
// The IP fields are looked at only when the EtherType is 0x0800, directly or
// behind one 802.1Q (0x8100) or 802.1ad (0x88a8) tag; other frames do not
// match modes 1 and 2.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct PCapFilterConfig {
    uint32_t filterMode = 0;
    uint8_t src_mac[6] = {};
    uint8_t dst_mac[6] = {};
    uint32_t src_ip = 0;       // as configured (host order of the byte-reversed setup field)
    uint32_t dst_ip = 0;
    uint32_t protocol = 0;
};

// 1 keep, 0 drop.
int pcapFilterKeep(const PCapFilterConfig& f, const uint8_t* frame, size_t len);

// The offset of the IPv4 header in the frame (14, or 18 behind one tag), or
// -1 when the frame is not IPv4 or too short for the fields the filter reads.
int pcapIPv4Offset(const uint8_t* frame, size_t len);
