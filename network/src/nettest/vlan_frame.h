// 802.1Q tags inside Ethernet frames: the one place that builds, reads,
// matches, inserts and removes them, for the VLAN ARP test and the stream
// devices alike. Every function takes the frame as (pointer, length) and
// reads nothing beyond the length.
//
// A frame here is what goes on the wire: destination and source MAC, the
// tags outermost first, the EtherType, the payload. Linux hands a packet
// socket the frame with its outer tag already removed into the auxiliary
// data; restoreOuterTag puts it back, so every reader sees wire frames.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vlanframe {

constexpr size_t kMacBytes = 12;       // destination and source MAC
constexpr size_t kTagBytes = 4;
constexpr size_t kEthHeader = 14;
constexpr uint16_t kTpid8021Q = 0x8100;
constexpr uint16_t kTpid8021AD = 0x88A8;
constexpr uint16_t kEtherIPv4 = 0x0800;
constexpr uint16_t kEtherArp = 0x0806;

// Largest frame read from a device or socket, and the buffer it is read
// into: room for three tags behind it (or a restored outer tag and two).
constexpr size_t kFrameMax = 4096;
constexpr size_t kFrameBuf = kFrameMax + 3 * kTagBytes;

// One tag in wire form.
struct Tag {
    uint16_t tpid = 0;
    uint16_t tci = 0;   // priority (3 bits), CFI (1 bit), VLAN id (12 bits)
};

// The tag control word: only the low 3 bits of the priority, the low bit of
// the CFI and the low 12 bits of the id fit.
constexpr uint16_t makeTci(uint32_t priority, uint32_t cfi, uint32_t id)
{
    return static_cast<uint16_t>(((priority & 7u) << 13) | ((cfi & 1u) << 12) | (id & 0xFFFu));
}
constexpr Tag makeTag(uint16_t tpid, uint32_t priority, uint32_t id) { return Tag{tpid, makeTci(priority, 0, id)}; }
constexpr unsigned tagPriority(uint16_t tci) { return tci >> 13; }
constexpr unsigned tagCfi(uint16_t tci) { return (tci >> 12) & 1u; }
constexpr unsigned tagId(uint16_t tci) { return tci & 0xFFFu; }

// TPIDs that mark a further tag (802.1Q, 802.1ad, the older QinQ values).
bool isVlanTpid(uint16_t type);

// The 16-bit word at off (network order) when it lies within len.
bool word16At(const uint8_t* frame, size_t len, size_t off, uint16_t* out);
// The tag at position i (0 outermost) when it lies within len; its TPID is
// not judged.
bool tagAt(const uint8_t* frame, size_t len, int i, Tag* out);
// The EtherType behind n tags when it lies within len.
bool typeBehind(const uint8_t* frame, size_t len, int n, uint16_t* out);
// The leading tags whose TPID is tpid and that lie wholly within len, at
// most max of them.
int countTags(const uint8_t* frame, size_t len, uint16_t tpid, int max);
// The frame's first n tags carry want's TPIDs and VLAN ids in order (the
// priority is not compared), an EtherType follows them, and no further tag
// does. n 0 asks for an untagged frame.
bool matchTags(const uint8_t* frame, size_t len, const Tag* want, int n);

// Puts n tags (n >= 0) behind the MACs of a frame of len bytes in a buffer
// of cap bytes. The new length, or 0 (frame unchanged) when the frame is
// shorter than its MACs or the tags do not fit.
size_t insertTags(uint8_t* frame, size_t len, size_t cap, const Tag* tags, int n);
// Cuts the n tags behind the MACs out. The new length, or 0 (frame
// unchanged) when the frame does not hold n tags and an EtherType.
size_t removeTags(uint8_t* frame, size_t len, int n);

// What the kernel said of a received frame (struct tpacket_auxdata).
struct AuxTag {
    bool present = false;   // TP_STATUS_VLAN_VALID
    bool tpidKnown = false; // TP_STATUS_VLAN_TPID_VALID
    uint16_t tci = 0;
    uint16_t tpid = 0;
};
// Puts the outer tag the kernel took off back in front of the frame's other
// tags (TPID from the kernel when it gave one, else 0x8100). A frame without
// such a tag (tags still in the data, or none) stays as it is. The new
// length, or 0 when the frame is shorter than its MACs or the tag does not fit.
size_t restoreOuterTag(uint8_t* frame, size_t len, size_t cap, const AuxTag& aux);

}  // namespace vlanframe
