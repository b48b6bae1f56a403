// ppp-session: the PPPoE client of a port in this process, as a connection
// job runs it (load, apply, save, connect, save), with the kernel stand-in
// for AF_PPPOX and /dev/ppp unless --kernel is given.
//
//   ppp-session pppoe --port N --dev IF [--auth pap|chap|chap-and-pap]
//       [--user U] [--password-file F] [--dns A]... [--trymax N] [--for S]
//       [--kernel]
//
// Prints one line per status save. SIGTERM or --for S stops the session.
// Exit 0 once the interface was up, 1 when a step failed or the peer ended
// the session before that, 2 when stopped before that.
#include "cpppnetconnect.h"
#include "netportmap.h"
#include "netsignal.h"
#include "ppp_kernel_standin.h"

#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
    int port = 0;
    std::string dev;
    int auth = ePPP_auth_unknown;
    std::string user;
    std::string passwordFile;
    std::vector<in_addr> dns;
    int trymax = 0;
    int seconds = 0;
    bool kernel = false;
};

int usage()
{
    fprintf(stderr,
            "usage: ppp-session pppoe --port N --dev IF [--auth pap|chap|chap-and-pap] [--user U]\n"
            "                         [--password-file F] [--dns A]... [--trymax N] [--for S] [--kernel]\n");
    return 64;
}

// Text from the peer, printable and without blanks.
std::string shown(const uint8_t* p, int len)
{
    std::string out;
    for (int i = 0; i < len; ++i) {
        if (p[i] > 0x20 && p[i] < 0x7F && p[i] != '\\') {
            out += static_cast<char>(p[i]);
        } else {
            char b[5];
            snprintf(b, sizeof b, "\\x%02x", p[i]);
            out += b;
        }
    }
    return out;
}

std::string dotted(in_addr a)
{
    char b[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, b, sizeof b);
    return b;
}

const char* stepText(enet_step_type s)
{
    switch (s) {
    case eNET_step_init:
        return "init";
    case eNET_step_inprogress:
        return "inprogress";
    case eNET_step_fail:
        return "fail";
    case eNET_step_pass:
        return "pass";
    default:
        return "unknown";
    }
}

class Session : public CPPPNetConnect {
public:
    Session(const Options& o, const std::string& password, const PppSysCalls* sys)
        : CPPPNetConnect(o.port, 0, sys), o_(o), password_(password)
    {
    }

    int onApplyNetConfig(const void*) override
    {
        stPPPConfig& c = m_stPPPConfig;
        c.ppp_auth_type = static_cast<ePPP_auth_type>(o_.auth);
        snprintf(c.ppp_auth_user, sizeof c.ppp_auth_user, "%s", o_.user.c_str());
        snprintf(c.ppp_auth_pass, sizeof c.ppp_auth_pass, "%s", password_.c_str());
        if (!o_.dns.empty()) {
            c.flag_manual_dns = 1;
            c.with_dns = static_cast<int32_t>(o_.dns.size());
            c.dns1_addr = o_.dns[0];
            if (o_.dns.size() > 1)
                c.dns2_addr = o_.dns[1];
        }
        discover_trymax = o_.trymax;
        return 0;
    }

    int onSaveNetStatusEnd() override
    {
        const stPPPStatus& s = m_stPPPStatus;
        const stPPPoEDiscovery& d = m_stPPPoEDiscovery;
        printf("discover_step=%s lcpconf_step=%s lcpauth_step=%s ncpconf_step=%s inet4up_step=%s session_id=%d "
               "ac_name=%s ppp_ifname=%s inet4_our=%s inet4_his=%s dns1=%s dns2=%s\n",
               stepText(d.discover_step), stepText(s.lcpconf_step), stepText(s.lcpauth_step),
               stepText(s.ncpconf_step), stepText(s.inet4up_step), d.session_id,
               shown(d.ac_name.data, d.ac_name.length).c_str(), s.ppp_ifname[0] ? s.ppp_ifname : "-",
               dotted(s.ipcp_inet4_our).c_str(), dotted(s.ipcp_inet4_his).c_str(), dotted(s.ipcp_inet4_dns1).c_str(),
               dotted(s.ipcp_inet4_dns2).c_str());
        fflush(stdout);
        if (s.inet4up_step == eNET_step_pass)
            passed = true;
        for (enet_step_type st : {d.discover_step, s.lcpconf_step, s.lcpauth_step, s.ncpconf_step, s.inet4up_step})
            if (st == eNET_step_fail)
                failed = true;
        if (d.peer_terminated)
            peerEnded = true;
        return CPPPNetConnect::onSaveNetStatusEnd();
    }

    // The port's bind device starts as the Ethernet device.
    void bindTo(const std::string& dev) { writeSysCtrlConf("devbind", dev.c_str()); }

    bool passed = false, failed = false, peerEnded = false;

private:
    const Options& o_;
    std::string password_;
};

void onStop(int) { g_bNetAppExitFlag = 1; }

bool parse(int argc, char** argv, Options* o)
{
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--kernel") {
            o->kernel = true;
            continue;
        }
        if (!hasValue)
            return false;
        const char* v = argv[++i];
        if (a == "--port") {
            o->port = atoi(v);
        } else if (a == "--dev") {
            o->dev = v;
        } else if (a == "--auth") {
            if (!strcmp(v, "pap"))
                o->auth = ePPP_auth_pap;
            else if (!strcmp(v, "chap"))
                o->auth = ePPP_auth_chap;
            else if (!strcmp(v, "chap-and-pap"))
                o->auth = ePPP_auth_chap_and_pap;
            else
                return false;
        } else if (a == "--user") {
            o->user = v;
        } else if (a == "--password-file") {
            o->passwordFile = v;
        } else if (a == "--dns") {
            in_addr d;
            if (inet_pton(AF_INET, v, &d) != 1 || o->dns.size() >= 2)
                return false;
            o->dns.push_back(d);
        } else if (a == "--trymax") {
            o->trymax = atoi(v);
        } else if (a == "--for") {
            o->seconds = atoi(v);
        } else {
            return false;
        }
    }
    return o->port >= 1 && o->port <= 8 && !o->dev.empty() && o->dev.size() < 16;
}

// The first line of the file, without its line end.
bool readPassword(const std::string& path, std::string* out)
{
    out->clear();
    if (path.empty())
        return true;
    FILE* f = fopen(path.c_str(), "r");
    if (!f)
        return false;
    char line[256] = {};
    const bool ok = fgets(line, sizeof line, f) != nullptr || !ferror(f);
    fclose(f);
    line[strcspn(line, "\r\n")] = '\0';
    *out = line;
    memset(line, 0, sizeof line);
    return ok && out->size() < sizeof(stPPPConfig::ppp_auth_pass);
}

int runPppoe(const Options& o)
{
    std::string password;
    if (!readPassword(o.passwordFile, &password)) {
        fprintf(stderr, "ppp-session: cannot read the password file %s\n", o.passwordFile.c_str());
        return 64;
    }
    CNetPortMap::initPortMAP();
    char dev[32] = {};
    int alias = 0;
    if (CNetPortMap::readRegPortInfo(o.port, dev, &alias) != 0 && CNetPortMap::registerPort(o.port, o.dev.c_str(), 0) != 0) {
        fprintf(stderr, "ppp-session: port %d cannot be registered on %s\n", o.port, o.dev.c_str());
        return 64;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGALRM, &sa, nullptr);
    if (o.seconds > 0)
        alarm(static_cast<unsigned>(o.seconds));

    Session s(o, password, o.kernel ? &pppKernelCalls() : &pppStandinCalls());
    // The connection job's order.
    s.init();
    s.bindTo(o.dev);
    s.init();
    s.applyNetConfig(nullptr);
    s.saveConfig();
    s.connectNet();
    s.onMainLoop();
    s.saveStatus();
    if (s.passed)
        return 0;
    if (s.failed || s.peerEnded)
        return 1;
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    Options o;
    if (!strcmp(argv[1], "pppoe")) {
        if (!parse(argc, argv, &o))
            return usage();
        return runPppoe(o);
    }
    return usage();
}
