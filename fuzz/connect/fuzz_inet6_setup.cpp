// IPv6 setup records of arbitrary bytes through the connection: record ->
// configuration -> net-conf -> a fresh object loads it -> net-conf again,
// which must be the same file; the kind is one of the record's.
#include "cb500inet6netconnect.h"
#include "conn_fuzz_root.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using connfuzz::readAll;

std::string g_root;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_root = connfuzz::makeRoot("fuzz-inet6", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    stIPC_IPV6_setup s;
    memset(&s, 0, sizeof s);
    memcpy(&s, data, size < sizeof s ? size : sizeof s);
    const std::string conf = connfuzz::netConf(g_root);
    {
        CB500INET6NetConnect c(1, 0);
        c.applyNetConfig(&s);
        if (c.confVlan().vlan_tags > 4)
            abort();
        c.saveConfig();
    }
    const std::string first = readAll(conf);
    {
        CB500INET6NetConnect d(1, 0);
        d.init();
        d.saveConfig();
    }
    if (readAll(conf) != first)
        abort();
    enet_proto_type k = CB500INET6NetConnect::b500Cmd2eNetProto(data, static_cast<int>(size));
    if (k != eNET_proto_off && k != eNET_proto_inet6_auto && k != eNET_proto_inet6_dhcp &&
        k != eNET_proto_inet6_static)
        abort();
    return 0;
}
