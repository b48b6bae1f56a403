// The stream classifier, the echo reply, tag insertion, removal and
// matching and the stream ARP reply matcher over arbitrary frames and ten
// arbitrary stream snapshots.
// Input: 10 x 24 bytes of snapshots (flags: bit 0 usable, 1 up, 2 has an
// address; MAC; address; tag count; three tags of TPID and control word),
// then the frame.
#include "arp_frame.h"
#include "tap_frame.h"
#include "vlan_frame.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kViewBytes = 24;

tapframe::StreamView viewOf(const uint8_t* p)
{
    tapframe::StreamView v;
    v.usable = p[0] & 1;
    v.up = p[0] & 2;
    v.hasIp = p[0] & 4;
    memcpy(v.mac, p + 1, 6);
    memcpy(&v.ip, p + 7, 4);
    v.tagNum = p[11] % 4;
    for (int i = 0; i < 3; ++i) {
        v.tags[i].tpid = static_cast<uint16_t>(p[12 + 4 * i] << 8 | p[13 + 4 * i]);
        v.tags[i].tci = static_cast<uint16_t>(p[14 + 4 * i] << 8 | p[15 + 4 * i]);
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 10 * kViewBytes)
        return 0;
    tapframe::StreamView views[10];
    for (int i = 0; i < 10; ++i)
        views[i] = viewOf(data + i * kViewBytes);
    const uint8_t* f = data + 10 * kViewBytes;
    const size_t len = size - 10 * kViewBytes < vlanframe::kFrameMax ? size - 10 * kViewBytes : vlanframe::kFrameMax;
    std::vector<uint8_t> frame(f, f + len);
    frame.shrink_to_fit();

    tapframe::Decision d = tapframe::classify(frame.data(), frame.size(), views, 10);
    for (int i = 0; i < 10; ++i) {
        const tapframe::StreamView& v = views[i];
        if (d.action[i] == tapframe::Action::Drop)
            continue;
        if (!v.usable || !v.up)
            abort();
        // What the server does with it: the stream's tags cut, then the
        // frame delivered or answered.
        std::vector<uint8_t> work(frame);
        size_t n = v.tagNum ? vlanframe::removeTags(work.data(), work.size(), v.tagNum) : work.size();
        if (v.tagNum && n != frame.size() - vlanframe::kTagBytes * static_cast<size_t>(v.tagNum))
            abort();
        work.resize(n);
        work.shrink_to_fit();
        if (d.action[i] == tapframe::Action::Echo) {
            std::vector<uint8_t> out(tapframe::kEchoReplyBuf);
            size_t r = tapframe::buildEchoReply(work.data(), work.size(), v.tags, v.tagNum, out.data(), out.size());
            if (r > out.size() || (r && (r < 42 + vlanframe::kTagBytes * static_cast<size_t>(v.tagNum) ||
                                         !vlanframe::matchTags(out.data(), r, v.tags, v.tagNum))))
                abort();
        }
    }
    // Tags into the frame's buffer room and out again.
    std::vector<uint8_t> buf(frame);
    buf.resize(frame.size() + 3 * vlanframe::kTagBytes);
    buf.shrink_to_fit();
    const int n = views[0].tagNum;
    size_t grown = vlanframe::insertTags(buf.data(), frame.size(), buf.size(), views[0].tags, n);
    if (grown) {
        if (grown != frame.size() + vlanframe::kTagBytes * static_cast<size_t>(n))
            abort();
        // With its EtherType a frame comes out as it went in.
        if (frame.size() >= vlanframe::kEthHeader &&
            (vlanframe::removeTags(buf.data(), grown, n) != frame.size() ||
             memcmp(buf.data(), frame.data(), frame.size()) != 0))
            abort();
    }
    uint8_t mac[6];
    arpframe::matchStreamArpReply(frame.data(), frame.size(), views[1].tags, views[1].tagNum, views[1].mac, views[1].ip,
                                  views[2].ip, mac);
    return 0;
}
