// The sweep's ARP check and the echo check over arbitrary datagrams.
// Byte 0 chooses which, bytes 1-4 the asked address, 5-6 the identifier.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "discovery_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7)
        return 0;
    in_addr asked;
    memcpy(&asked, data + 1, 4);
    uint16_t ident;
    memcpy(&ident, data + 5, 2);
    std::vector<uint8_t> d(data + 7, data + size);
    const int len = static_cast<int>(d.size());
    const uint8_t* p = d.empty() ? nullptr : d.data();
    if (data[0] & 1) {
        uint8_t mac[6];
        if (discArpReplyCheck(p, len, asked, mac) == 0 && (len < DISC_ARP_SIZE || memcmp(p + 14, &asked, 4) != 0))
            abort();
    } else if (discEchoReplyCheck(p, len, asked, ident) == 0) {
        if (len < DISC_ECHO_MIN_DATAGRAM || memcmp(p + 12, &asked, 4) != 0)
            abort();
    }
    return 0;
}
