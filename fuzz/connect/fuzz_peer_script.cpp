// A PPPoE setup record of arbitrary bytes, taken as the adapter takes it,
// written as a peer script and read back with pppd's word rules: the same
// user and password come back and no value adds an option of its own.
#include "pppd_wire.h"
#include "pppoe_records.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof(stIPC_PPPoE_setup))
        return 0;
    stIPC_PPPoE_setup s;
    memcpy(&s, data, sizeof s);
    PppdScriptConfig c;
    c.plugin = "/usr/local/lib/pppd/2.4.5/rp-pppoe.so";
    c.device = "eth1";
    if (size > sizeof s) {
        // The rest names the device (as the VLAN levels would).
        c.device.assign(reinterpret_cast<const char*>(data + sizeof s), size - sizeof s);
    }
    c.logfile = "/tmp/var/log/pppd-pppd-1.log";
    c.manualMtu = s.flag_manual_mtu;
    c.mtu = s.lcp_mtu;
    c.manualDns = s.flag_manual_dns;
    c.authType = s.ppp_auth_type >= 1 && s.ppp_auth_type <= 3 ? s.ppp_auth_type : 0;
    c.user.assign(s.ppp_auth_user, strnlen(s.ppp_auth_user, 127));
    c.password.assign(s.ppp_auth_pass, strnlen(s.ppp_auth_pass, 127));
    std::string script;
    if (!pppdBuildScript(c, &script)) {
        if (pppdDeviceNameOk(c.device))
            abort();  // only a bad device may refuse
        return 0;
    }
    bool ok = false;
    auto w = pppdReadWords(script, &ok);
    if (!ok)
        abort();
    static const std::set<std::string> options = {
        "plugin", "logfile", "default-asyncmap", "nodetach", "mtu", "mru", "noaccomp", "nodeflate", "nopcomp",
        "novj", "novjccomp", "noauth", "require-pap", "require-chap", "refuse-chap", "refuse-pap", "refuse-eap",
        "user", "kopap_password", "kochap_password", "lcp-echo-interval", "lcp-echo-failure", "noipdefault",
        "nodefaultroute", "usepeerdns"};
    static const std::set<std::string> withValue = {"logfile", "mtu", "mru", "user", "kopap_password",
                                                    "kochap_password", "lcp-echo-interval", "lcp-echo-failure"};
    for (size_t i = 0; i < w.size(); ++i) {
        if (!options.count(w[i]))
            abort();
        if (w[i] == "plugin") {
            if (i + 2 >= w.size() || w[i + 2] != c.device)
                abort();
            i += 2;
        } else if (withValue.count(w[i])) {
            if (i + 1 >= w.size())
                abort();
            const std::string& v = w[++i];
            if (w[i - 1] == "user" && v != c.user)
                abort();
            if ((w[i - 1] == "kopap_password" || w[i - 1] == "kochap_password") && v != c.password)
                abort();
        }
    }
    return 0;
}
