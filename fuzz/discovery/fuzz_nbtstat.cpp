// The node status parser and the name decoder over arbitrary answers: no
// read past the datagram, names of at most 15 characters, at most 100 entries.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "netbios.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact copy, so a read past its end is one past the allocation.
    std::vector<uint8_t> d(data, data + size);
    const int len = static_cast<int>(d.size());
    NMB_query_response* r = new NMB_query_response;
    char err[NETBIOS_ERRMSG_SIZE];
    if (parse_nbtstat(d.empty() ? nullptr : d.data(), len, r, err)) {
        if (r->nnodes < 0 || r->nnodes > NETBIOS_MAX_NODES)
            abort();
        for (int i = 0; i < r->nnodes; ++i)
            if (strnlen(r->nodes[i].name, sizeof r->nodes[i].name) > 15)
                abort();
        if (strnlen(r->computer, sizeof r->computer) > 15 || strnlen(r->domain, sizeof r->domain) > 15)
            abort();
        process_response(r);
    }
    delete r;
    if (!d.empty()) {
        const unsigned char* pos = d.data();
        char out[17];
        const int n = NETBIOS_unpack(&pos, d.data() + d.size(), out, sizeof out);
        if (n >= 0 && (n > 16 || pos > d.data() + d.size() || out[n] != '\0'))
            abort();
    }
    return 0;
}
