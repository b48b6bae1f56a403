// Setup records of arbitrary bytes through the connection: record ->
// configuration -> net-conf -> a fresh object loads it -> net-conf again.
// The files must be equal (a static setup's gateway and DNS counts may drop
// on the first load, when their addresses are 0.0.0.0; after that a reload
// changes nothing), and every text the object holds terminated and within
// its field.
#include "cb500inet4netconnect.h"
#include "conn_fuzz_root.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using connfuzz::readAll;

std::string g_root;

class Conn : public CB500INET4NetConnect {
public:
    using CB500INET4NetConnect::CB500INET4NetConnect;
    void checkTexts() const
    {
        if (strnlen(dhcpopt_hostname, sizeof dhcpopt_hostname) >= sizeof dhcpopt_hostname ||
            strnlen(dhcpopt_vendorclassid, sizeof dhcpopt_vendorclassid) >= sizeof dhcpopt_vendorclassid ||
            strnlen(m_szBindDevName, sizeof m_szBindDevName) >= sizeof m_szBindDevName)
            abort();
        if (dhcpopt_clientid_len < 0 || dhcpopt_clientid_len > 64 || dhcpopt_clientfqdn_len < 0 ||
            dhcpopt_clientfqdn_len > 64 || m_stNetConfVlan.vlan_tags > 4)
            abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_root = connfuzz::makeRoot("fuzz-conn", 2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    stIPC_IPV4_setup s;
    memset(&s, 0, sizeof s);
    memcpy(&s, data, size < sizeof s ? size : sizeof s);
    const std::string conf = connfuzz::netConf(g_root);
    {
        Conn c(1, 0);
        c.applyNetConfig(&s);
        c.checkTexts();
        c.saveConfig();
    }
    const std::string first = readAll(conf);
    {
        Conn d(1, 0);
        d.init();
        d.checkTexts();
        d.saveConfig();
    }
    const std::string second = readAll(conf);
    auto withoutCounts = [](const std::string& text) {
        std::string out;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(pos, end - pos);
            if (line.rfind("with_gw=", 0) != 0 && line.rfind("with_dns=", 0) != 0)
                out += line;
            pos = end;
        }
        return out;
    };
    if (withoutCounts(first) != withoutCounts(second))
        abort();
    {
        Conn e(1, 0);
        e.init();
        e.saveConfig();
    }
    if (readAll(conf) != second)
        abort();
    // The kind is what the record says, whatever else it holds.
    enet_proto_type k = CB500INET4NetConnect::b500Cmd2eNetProto(data, static_cast<int>(size));
    if (k != eNET_proto_off && k != eNET_proto_inet4_dhcp && k != eNET_proto_inet4_static)
        abort();
    return 0;
}
