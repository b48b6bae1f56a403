// The wire-frame rebuild, the tag readers and the VLAN ARP reply matcher
// over arbitrary frames and auxiliary data.
// Input: byte 0 flags (bit 0 the kernel took a tag, bit 1 it gave the TPID,
// bits 2-4 the test's tag count, at most 4), bytes 1-2 the taken tag's
// control word, 3-4 its TPID, then 2 bytes per configured VLAN id, then the
// frame as the socket handed it over.
#include "arp_frame.h"
#include "vlan_frame.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    vlanframe::AuxTag aux;
    aux.present = data[0] & 1;
    aux.tpidKnown = data[0] & 2;
    const int n = ((data[0] >> 2) & 7) > 4 ? 4 : (data[0] >> 2) & 7;
    aux.tci = static_cast<uint16_t>(data[1] << 8 | data[2]);
    aux.tpid = static_cast<uint16_t>(data[3] << 8 | data[4]);
    size_t off = 5;
    uint16_t ids[4] = {};
    for (int i = 0; i < n && off + 2 <= size; ++i, off += 2)
        ids[i] = static_cast<uint16_t>(data[off] << 8 | data[off + 1]);
    const size_t len = size - off < 512 ? size - off : 512;

    // The frame in a buffer with exactly one tag's room behind it.
    std::vector<uint8_t> buf(data + off, data + off + len);
    buf.resize(len + vlanframe::kTagBytes);
    buf.shrink_to_fit();
    size_t wire = vlanframe::restoreOuterTag(buf.data(), len, buf.size(), aux);
    if (wire > buf.size() || (wire && wire != len && wire != len + vlanframe::kTagBytes))
        abort();
    if (wire == 0)
        return 0;
    std::vector<uint8_t> frame(buf.begin(), buf.begin() + static_cast<long>(wire));
    frame.shrink_to_fit();

    const int count = vlanframe::countTags(frame.data(), frame.size(), vlanframe::kTpid8021Q, 64);
    if (vlanframe::kMacBytes + vlanframe::kTagBytes * static_cast<size_t>(count) > frame.size())
        abort();
    uint8_t mac[6];
    int seen = -1;
    in_addr target{};
    memcpy(&target, data + 1, 4);
    arpframe::VlanArpVerdict v = arpframe::matchVlanArpReply(frame.data(), frame.size(), ids, n, target, mac, &seen);
    if (seen != count)
        abort();
    if (v == arpframe::VlanArpVerdict::Reply &&
        (count != n || frame.size() < vlanframe::kEthHeader + vlanframe::kTagBytes * static_cast<size_t>(n) + 28))
        abort();
    return 0;
}
