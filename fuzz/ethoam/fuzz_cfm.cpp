// The 802.1ag helpers over arbitrary input. Byte 0 chooses:
//   0: the rest as MAC text (a text that parses prints and parses back alike)
//   1: the rest as a received frame for both reply matchers
//   2: the rest as a frame for the LTM setters, on a copy of exactly its length
#include "ieee8021ag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<uint8_t> rest(data + 1, data + size);
    const int len = static_cast<int>(rest.size());
    const uint8_t a[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    switch (data[0] % 3) {
    case 0: {
        const std::string text(rest.begin(), rest.end());
        uint8_t mac[6];
        if (eth_addr_parse(mac, text.c_str()) == 0) {
            char again[18];
            snprintf(again, sizeof again, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                     mac[5]);
            uint8_t back[6];
            if (eth_addr_parse(back, again) != 0 || memcmp(mac, back, 6) != 0)
                abort();
        }
        break;
    }
    case 1: {
        int hit = 0;
        const int lbr = cfm_matchlbr(rest.data(), len, rest.size() >= 6 ? rest.data() : a,
                                     rest.size() >= 12 ? rest.data() + 6 : a, 0, 0, 0);
        const uint32_t id = rest.size() >= 26 ? (uint32_t(rest[18]) << 24 | rest[19] << 16 | rest[20] << 8 | rest[21])
                                              : 0;
        const int ltr = cfm_matchltr(rest.data(), len, rest.size() >= 6 ? rest.data() : a, 0, 0, id, &hit);
        if ((lbr && ltr) || (hit && !ltr))
            abort();
        break;
    }
    default: {
        std::vector<uint8_t> copy = rest;
        cfm_ltm_settransid(0xDEADBEEF, copy.data(), len);
        cfm_ltm_setttl(7, copy.data(), len);
        if (copy.size() != rest.size())
            abort();
        break;
    }
    }
    return 0;
}
