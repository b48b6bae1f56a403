// IPv6 setup records of arbitrary bytes through the connection: record ->
// configuration -> net-conf -> a fresh object loads it -> net-conf again,
// which must be the same file; the kind is one of the record's.
#include "cb500inet6netconnect.h"
#include "netlog.h"
#include "netportmap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_root;

std::string readAll(const std::string& path)
{
    std::string out;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        fclose(f);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    netlog_level = -1;
    char tmpl[] = "/tmp/fuzz-inet6-XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    g_root = tmpl;
    mkdir((g_root + "/dev").c_str(), 0755);
    setenv("B500_FAKEROOT", g_root.c_str(), 1);
    CNetPortMap::initPortMAP();
    if (CNetPortMap::registerPort(1, "eth1", 0) != 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    stIPC_IPV6_setup s;
    memset(&s, 0, sizeof s);
    memcpy(&s, data, size < sizeof s ? size : sizeof s);
    const std::string conf = g_root + "/proc/sys/net/konet/port-1/net-conf";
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
