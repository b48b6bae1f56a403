// The ARP packet for Ethernet and IPv4 (28 bytes), as a cooked packet socket
// sends and receives it: the agent's address resolution and the discovery's
// sweep build and read it.
#pragma once

#include <stdint.h>

#pragma pack(push, 1)
struct ArpPacket {
    uint16_t htype;
    uint16_t ptype;
    uint8_t hlen;
    uint8_t plen;
    uint16_t op;
    uint8_t sha[6];
    uint8_t spa[4];
    uint8_t tha[6];
    uint8_t tpa[4];
};
#pragma pack(pop)
static_assert(sizeof(ArpPacket) == 28, "ARP packet for Ethernet/IPv4");
