// The capture filter over arbitrary frames and settings: byte 0 the mode,
// byte 1 the protocol, bytes 2-21 the MACs and addresses, the rest the frame.
// It ends, reads nothing outside the frame (ASan), keeps every frame in
// modes 0 and 3, and keeps only IPv4 frames (behind at most one tag) in
// modes 1 and 2 unless the protocol is HTTP.
#include "pcap_filter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 22)
        return 0;
    PCapFilterConfig f;
    f.filterMode = data[0] % 5;
    f.protocol = data[1] % 5;
    memcpy(f.src_mac, data + 2, 6);
    memcpy(f.dst_mac, data + 8, 6);
    memcpy(&f.src_ip, data + 14, 4);
    memcpy(&f.dst_ip, data + 18, 4);
    std::vector<uint8_t> frame(data + 22, data + size);
    int keep = pcapFilterKeep(f, frame.data(), frame.size());
    if (keep != 0 && keep != 1)
        abort();
    if ((f.filterMode == 0 || f.filterMode >= 3) && keep != 1)
        abort();
    const bool http = f.filterMode == 2 && f.protocol == 3;
    if ((f.filterMode == 1 || f.filterMode == 2) && !http && keep && pcapIPv4Offset(frame.data(), frame.size()) < 0)
        abort();
    return 0;
}
