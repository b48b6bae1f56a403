// Response decoder and name decoder over arbitrary bytes.
// Input: byte 0 chooses the query type (A, AAAA, SRV), bytes 1-2 the id, the
// rest is the message. The decoder must end, keep names within 255
// characters and lists within 15 entries, give an address length that fits
// the family, and never read outside the message (ASan).
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kodns.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

void checkAnswer(const kodns_answer& a)
{
    check(strlen(a.name) <= KODNS_NAME_MAX);
    check(a.alias_count >= 0 && a.alias_count <= KODNS_LIST_MAX);
    check(a.addr_count >= 0 && a.addr_count <= KODNS_LIST_MAX);
    check(a.target_count >= 0 && a.target_count <= KODNS_LIST_MAX);
    for (int i = 0; i < a.alias_count; ++i)
        check(strlen(a.aliases[i]) <= KODNS_NAME_MAX);
    for (int i = 0; i < a.target_count; ++i)
        check(strlen(a.targets[i]) <= KODNS_NAME_MAX);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    static const int kTypes[] = {KODNS_TYPE_A, KODNS_TYPE_AAAA, KODNS_TYPE_SRV};
    const int qtype = kTypes[data[0] % 3];
    const int family = qtype == KODNS_TYPE_AAAA ? AF_INET6 : AF_INET;
    const int id = (data[1] << 8) | data[2];
    // An exact-size copy, so any read past the message is caught.
    std::vector<unsigned char> msg(data + 3, data + size);
    const int len = static_cast<int>(msg.size());

    static kodns_answer ans;
    for (const char* qname : {static_cast<const char*>(nullptr), "t1.test"}) {
        int code = kodns_decode_response(msg.data(), len, id, qtype, qname, &ans);
        checkAnswer(ans);
        if (code != 0)
            continue;
        kodns_judge(&ans);
        hostent h;
        kodns_fill_hostent(&ans, family, qtype, &h);
        check(h.h_length == (family == AF_INET ? 4 : 16));
        int n = 0;
        while (h.h_addr_list[n])
            ++n;
        check(n <= KODNS_LIST_MAX && (ans.addr_len == h.h_length || n == 0));
        n = 0;
        while (h.h_aliases[n])
            ++n;
        check(n <= KODNS_LIST_MAX);
    }

    // The name decoder alone at a few offsets.
    char out[KODNS_NAME_MAX + 1];
    for (int off : {0, 12, len / 2, len - 2, len - 1}) {
        int used = dnsname2hostname(msg.data(), len, off, out);
        check(used < 0 || (used > 0 && off + used <= len));
        check(strlen(out) <= KODNS_NAME_MAX);
    }
    return 0;
}
