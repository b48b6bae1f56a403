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
//
//   ppp-session dialup --port N [--dev IF] [--apn A] [--user U]
//       [--password-file F] [--dns A]...
//
// Runs the dial-up adapter on a 10107 record of the options (pppd and its
// log under the unit root) and prints every 20105 record it builds, until
// pppd exits or SIGTERM. A port not yet registered is registered on IF
// (default lo).
#include "cb500pppnetconnect_dialup.h"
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

// Filled by parse for both subcommands. The default port 0 fails the range check of 1 to 8, so
// leaving out --port is refused, and seconds 0 means no time limit.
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
    std::string apn;
};

// Returns 64, apart from the 0, 1 and 2 that tell how a session ended.
int usage()
{
    fprintf(stderr,
            "usage: ppp-session pppoe --port N --dev IF [--auth pap|chap|chap-and-pap] [--user U]\n"
            "                         [--password-file F] [--dns A]... [--trymax N] [--for S] [--kernel]\n"
            "       ppp-session dialup --port N [--dev IF] [--apn A] [--user U] [--password-file F] [--dns A]...\n");
    return 64;
}

// Text from the peer, printable and without blanks.
std::string shown(const uint8_t* p, int len)
{
    std::string out;
    for (int i = 0; i < len; ++i) {
        // The backslash is escaped as well, so that an escape in the output cannot be confused
        // with the same characters sent by the peer: a blank becomes \x20, a backslash \x5c.
        if (p[i] > 0x20 && p[i] < 0x7F && p[i] != '\\') {
            out += static_cast<char>(p[i]);
        } else {
            // Room for the backslash, the x, two hex digits and the NUL.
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

// Puts the command line into CPPPNetConnect's hooks: options go in at onApplyNetConfig, and each
// status save comes out as a line at onSaveNetStatusEnd. It keeps a reference to the Options,
// which therefore have to outlive it.
class Session : public CPPPNetConnect {
public:
    Session(const Options& o, const std::string& password, const PppSysCalls* sys)
        : CPPPNetConnect(o.port, 0, sys), o_(o), password_(password)
    {
    }

    // The record passed in is ignored, as the settings come from the options. A user name longer
    // than its field is cut; the password's length was already checked by readPassword.
    int onApplyNetConfig(const void*) override
    {
        stPPPConfig& c = m_stPPPConfig;
        c.ppp_auth_type = static_cast<ePPP_auth_type>(o_.auth);
        snprintf(c.ppp_auth_user, sizeof c.ppp_auth_user, "%s", o_.user.c_str());
        snprintf(c.ppp_auth_pass, sizeof c.ppp_auth_pass, "%s", password_.c_str());
        // Without --dns the manual DNS fields are left as they are. parse accepts at most two
        // addresses, which matches the two fields.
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
        // The peer's name goes through shown(), so it cannot add blanks or line breaks, and an
        // interface without a name prints as "-". That keeps the line splittable at blanks.
        printf("discover_step=%s lcpconf_step=%s lcpauth_step=%s ncpconf_step=%s inet4up_step=%s session_id=%d "
               "ac_name=%s ppp_ifname=%s inet4_our=%s inet4_his=%s dns1=%s dns2=%s\n",
               stepText(d.discover_step), stepText(s.lcpconf_step), stepText(s.lcpauth_step),
               stepText(s.ncpconf_step), stepText(s.inet4up_step), d.session_id,
               shown(d.ac_name.data, d.ac_name.length).c_str(), s.ppp_ifname[0] ? s.ppp_ifname : "-",
               dotted(s.ipcp_inet4_our).c_str(), dotted(s.ipcp_inet4_his).c_str(), dotted(s.ipcp_inet4_dns1).c_str(),
               dotted(s.ipcp_inet4_dns2).c_str());
        // stdout is buffered in full when it is a pipe; the flush lets a reader see each save as
        // it happens.
        fflush(stdout);
        // These flags are set and not cleared again, so a session that was up once still counts as
        // passed after the link has gone down.
        if (s.inet4up_step == eNET_step_pass)
            passed = true;
        for (enet_step_type st : {d.discover_step, s.lcpconf_step, s.lcpauth_step, s.ncpconf_step, s.inet4up_step})
            if (st == eNET_step_fail)
                failed = true;
        if (d.peer_terminated)
            peerEnded = true;
        // The base class runs last, after the line is out, and its result is the one returned.
        return CPPPNetConnect::onSaveNetStatusEnd();
    }

    // The port's bind device starts as the Ethernet device.
    void bindTo(const std::string& dev) { writeSysCtrlConf("devbind", dev.c_str()); }

    bool passed = false, failed = false, peerEnded = false;

private:
    const Options& o_;
    std::string password_;
};

// Serves SIGTERM, SIGINT and SIGALRM alike. It only sets a flag, since little else may be done in
// a signal handler.
void onStop(int) { g_bNetAppExitFlag = 1; }

// Starts after the subcommand and knows the options of both, so one that belongs to the other
// subcommand is accepted: --apn with pppoe has no effect. Returns false on an unknown option, a
// missing value or a bad --auth or --dns.
bool parse(int argc, char** argv, Options* o)
{
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        // The only option without a value, so it is handled before the check that a value follows.
        if (a == "--kernel") {
            o->kernel = true;
            continue;
        }
        if (!hasValue)
            return false;
        const char* v = argv[++i];
        if (a == "--port") {
            // atoi gives 0 for text that is no number, which the callers' range check then
            // refuses.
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
            // A third --dns is an error, not silently dropped, because the records hold two
            // addresses.
            if (inet_pton(AF_INET, v, &d) != 1 || o->dns.size() >= 2)
                return false;
            o->dns.push_back(d);
        } else if (a == "--trymax") {
            o->trymax = atoi(v);
        } else if (a == "--apn") {
            o->apn = v;
        } else if (a == "--for") {
            o->seconds = atoi(v);
        } else {
            return false;
        }
    }
    return true;
}

// The first line of the file, without its line end.
bool readPassword(const std::string& path, std::string* out)
{
    out->clear();
    // No password file means an empty password, not a failure.
    if (path.empty())
        return true;
    FILE* f = fopen(path.c_str(), "r");
    if (!f)
        return false;
    char line[256] = {};
    // An empty file gives a null from fgets without a read error, and so counts as an empty
    // password.
    const bool ok = fgets(line, sizeof line, f) != nullptr || !ferror(f);
    fclose(f);
    // Cuts at the first CR or LF, so files with either kind of line end work, as does a last line
    // without one.
    line[strcspn(line, "\r\n")] = '\0';
    *out = line;
    memset(line, 0, sizeof line);
    // The password has to be shorter than its field in stPPPConfig, so that the NUL fits and the
    // later snprintf does not cut it. runDialUp applies the same limit.
    return ok && out->size() < sizeof(stPPPConfig::ppp_auth_pass);
}

// The dial-up adapter, printing each record it reports.
class DialUp : public CB500PPPNetConnect_DialUp {
public:
    explicit DialUp(int port) : CB500PPPNetConnect_DialUp(port, 0) {}
    int fixNetResult(int running, void* record, int type, int size) override
    {
        // The base class handles the record first, so the line printed below shows the record as
        // it stands after that.
        CB500PPPNetConnect_DialUp::fixNetResult(running, record, type, size);
        // Both the type and the size have to match before the record may be read as a
        // stIPC_DialUp_result. Anything else is passed over without a line.
        if (!record || type != eIPC_rpt_DialUp_result || size < static_cast<int>(sizeof(stIPC_DialUp_result)))
            return 0;
        const auto* r = static_cast<const stIPC_DialUp_result*>(record);
        // The name may fill its field with no NUL at the end, so it is copied into a zeroed buffer
        // one byte longer before it is printed.
        char bind[sizeof r->bind_devname + 1] = {};
        memcpy(bind, r->bind_devname, sizeof r->bind_devname);
        printf("type=%d flag_running=%d switch_on=%d overall_step=%d bind_devname=%s modem_hangup=%d lcp_step=%d "
               "chap_step=%d pap_step=%d ncp_step=%d net_step=%d ip_addr=%s rt_addr=%s with_dns=%d dns1_addr=%s "
               "dns2_addr=%s\n",
               type, r->flag_running, r->switch_on, r->overall_step, bind[0] ? bind : "-", r->modem_hangup,
               r->lcp_step, r->chap_step, r->pap_step, r->ncp_step, r->net_step, dotted(r->ip_addr).c_str(),
               dotted(r->rt_addr).c_str(), r->with_dns, dotted(r->dns1_addr).c_str(), dotted(r->dns2_addr).c_str());
        fflush(stdout);
        return 0;
    }
};

// True if the port is registered already or can be registered now. An existing registration is
// kept as it is, and dev is not compared with it.
bool registerPort(int port, const std::string& dev)
{
    CNetPortMap::initPortMAP();
    char known[32] = {};
    int alias = 0;
    return CNetPortMap::readRegPortInfo(port, known, &alias) == 0 || CNetPortMap::registerPort(port, dev.c_str(), 0) == 0;
}

// Called before the connection starts, so that a stop during setup is caught too.
void catchStops(int seconds)
{
    struct sigaction sa;
    // The zeroed flags leave out SA_RESTART, so a signal makes a blocking call return with EINTR
    // instead of resuming it.
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGALRM, &sa, nullptr);
    // The SIGALRM handler is in place by now; without it the alarm would kill the process. Zero or
    // a negative value sets no limit.
    if (seconds > 0)
        alarm(static_cast<unsigned>(seconds));
}

// Takes the options by value because it fills in the default device.
int runDialUp(Options o)
{
    if (o.dev.empty())
        o.dev = "lo";
    std::string password;
    if (o.port < 1 || o.port > 8 || o.dev.size() >= 16 || !readPassword(o.passwordFile, &password)) {
        fprintf(stderr, "ppp-session: bad port or unreadable password file\n");
        return 64;
    }
    if (!registerPort(o.port, o.dev)) {
        fprintf(stderr, "ppp-session: port %d cannot be registered on %s\n", o.port, o.dev.c_str());
        return 64;
    }
    catchStops(o.seconds);
    stIPC_DialUp_setup s;
    // Fields that no option sets stay zero in the record.
    memset(&s, 0, sizeof s);
    snprintf(s.dial_apn, sizeof s.dial_apn, "%s", o.apn.c_str());
    snprintf(s.dial_username, sizeof s.dial_username, "%s", o.user.c_str());
    snprintf(s.dial_password, sizeof s.dial_password, "%s", password.c_str());
    s.with_dns = static_cast<int32_t>(o.dns.size());
    if (!o.dns.empty())
        s.dns1_addr = o.dns[0];
    if (o.dns.size() > 1)
        s.dns2_addr = o.dns[1];
    DialUp d(o.port);
    d.init();
    // The adapter gets its settings from this record, while Session takes its own from the
    // options.
    d.applyNetConfig(&s);
    // The record holds the password and is not used below, so it is wiped before the session runs.
    memset(&s, 0, sizeof s);
    d.saveConfig();
    d.connectNet();
    d.onMainLoop();
    d.saveStatus();
    // The exit code is 0 however the connection went; the outcome shows only in the printed
    // records.
    return 0;
}

int runPppoe(const Options& o)
{
    // Unlike dialup there is no default device, so a missing --dev ends in the usage text.
    if (o.port < 1 || o.port > 8 || o.dev.empty() || o.dev.size() >= 16)
        return usage();
    std::string password;
    if (!readPassword(o.passwordFile, &password)) {
        fprintf(stderr, "ppp-session: cannot read the password file %s\n", o.passwordFile.c_str());
        return 64;
    }
    if (!registerPort(o.port, o.dev)) {
        fprintf(stderr, "ppp-session: port %d cannot be registered on %s\n", o.port, o.dev.c_str());
        return 64;
    }
    catchStops(o.seconds);

    Session s(o, password, o.kernel ? &pppKernelCalls() : &pppStandinCalls());
    // The connection job's order.
    s.init();
    // init runs once before the bind device is written and once more after it, so the second run
    // has the new setting in place.
    s.bindTo(o.dev);
    s.init();
    // No record is needed, as Session's onApplyNetConfig does not look at it.
    s.applyNetConfig(nullptr);
    s.saveConfig();
    s.connectNet();
    s.onMainLoop();
    s.saveStatus();
    if (!o.kernel) {
        const PppStandinCounters k = pppStandinCounters();
        fprintf(stderr, "kernel stand-in: from_peer=%llu to_peer=%llu dropped_in=%llu dropped_out=%llu\n",
                static_cast<unsigned long long>(k.fromPeer), static_cast<unsigned long long>(k.toPeer),
                static_cast<unsigned long long>(k.droppedIn), static_cast<unsigned long long>(k.droppedOut));
    }
    // Success is tested first: a session that came up and was then ended by the peer sets both
    // passed and peerEnded, and exits with 0.
    if (s.passed)
        return 0;
    if (s.failed || s.peerEnded)
        return 1;
    // Neither up, failed nor ended by the peer, as when a signal or --for stopped the session
    // early.
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    // Lives until main returns, which covers the reference that Session keeps.
    Options o;
    if (!strcmp(argv[1], "pppoe")) {
        if (!parse(argc, argv, &o))
            return usage();
        return runPppoe(o);
    }
    if (!strcmp(argv[1], "dialup")) {
        if (!parse(argc, argv, &o))
            return usage();
        return runDialUp(o);
    }
    return usage();
}
