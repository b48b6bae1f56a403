// ARP in Ethernet frames with 802.1Q tags: the request frames the VLAN ARP
// test and the streams send, and the two reply matchers. Frames are
// (pointer, length) in wire form (see vlan_frame.h); nothing is read beyond
// the length.
#pragma once

#include "vlan_frame.h"

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

namespace arpframe {

constexpr size_t kArpBytes = 28;          // Ethernet/IPv4 ARP message
constexpr size_t kWireMin = 60;           // Ethernet minimum without the FCS

struct ArpFields {
    uint16_t htype = 0;
    uint16_t ptype = 0;
    uint8_t hlen = 0;
    uint8_t plen = 0;
    uint16_t op = 0;
    uint8_t sha[6] = {};
    in_addr spa = {};
    uint8_t tha[6] = {};
    in_addr tpa = {};
};

// The ARP message at byte off when all 28 bytes lie within len.
bool arpAt(const uint8_t* frame, size_t len, size_t off, ArpFields* out);

// A broadcast ARP request (operation 1) from src with the tags, padded with
// zeros to at least minLen bytes with its tags. Its length, or 0 when it
// does not fit in cap.
size_t buildRequest(uint8_t* out, size_t cap, const uint8_t src[6], const vlanframe::Tag* tags, int n,
                    const uint8_t sha[6], in_addr spa, const uint8_t tha[6], in_addr tpa, size_t minLen);

// What the VLAN ARP test makes of one received frame.
enum class VlanArpVerdict {
    TagMismatch,   // another number of 802.1Q tags, or another VLAN id at a position
    NotArp,        // the EtherType behind the tags is not ARP
    Short,         // ARP, but the message is cut short
    Other,         // an ARP message that is not the reply from the target
    Reply,         // the target's reply: *mac holds its sender MAC
};
// Judges a frame against the test's n VLAN ids (outermost first, 12 bits
// each as sent) and its target. *tags gets the number of 0x8100 tags read.
VlanArpVerdict matchVlanArpReply(const uint8_t* frame, size_t len, const uint16_t* ids, int n, in_addr target,
                                 uint8_t mac[6], int* tags);

// Whether a frame is the reply to a stream's ARP request: addressed to the
// stream's MAC, carrying exactly the stream's tags, an ARP reply for IPv4
// from the asked address to the stream's address. *mac gets its sender MAC.
bool matchStreamArpReply(const uint8_t* frame, size_t len, const vlanframe::Tag* tags, int n,
                         const uint8_t streamMac[6], in_addr streamIp, in_addr asked, uint8_t mac[6]);

}  // namespace arpframe
