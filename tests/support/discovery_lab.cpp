/*
 * Puts the agent and several host namespaces on one bridge and runs on the hosts what the agent is
 * to discover: Python scripts, snmpd and nmbd. up() must succeed first, since the rest uses its
 * namespaces and agent. Running programs are owned by peers_, and callers get plain pointers that
 * hold until stopPeer() or the end of the lab. Scripts and snmpd are returned once they have shown
 * they are ready, while nmbd is returned right after its start and waitNetbios() does the waiting.
 * cli() asks for JSON output, which discReports() filters into the discovery reports.
 */
#include "discovery_lab.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace disctest {

namespace {

// Replaces the whole file, or creates it; the directory must exist already.
bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream f(path);
    f << text;
    return static_cast<bool>(f);
}

}  // namespace

// why must point to a string, as the failure paths here write to it without a check.
bool DiscoveryLab::up(std::string* why)
{
    agentNs_ = std::make_unique<b500test::NetNs>("dagent");
    bridgeNs_ = std::make_unique<b500test::NetNs>("dbr");
    if (!agentNs_->ok() || !bridgeNs_->ok()) {
        *why = agentNs_->error() + bridgeNs_->error();
        return false;
    }
    if (!bridgeNs_->ip({"link", "add", "br0", "type", "bridge"}, why) || !bridgeNs_->ip({"link", "set", "br0", "up"}, why) ||
        !b500test::addVeth(*agentNs_, "eth0", *bridgeNs_, "va", why) ||
        !bridgeNs_->ip({"link", "set", "va", "master", "br0"}, why) ||
        !agentNs_->addAddress("eth0", "192.0.2.1/24", "", why))
        return false;
    // Names and addresses count from 1 but hosts_ from 0: dh1 with bridge leg v1 is hosts_[0].
    for (int i = 1; i <= kHosts; ++i) {
        hosts_.push_back(std::make_unique<b500test::NetNs>("dh" + std::to_string(i)));
        b500test::NetNs& h = *hosts_.back();
        const std::string leg = "v" + std::to_string(i);
        if (!h.ok()) {
            *why = h.error();
            return false;
        }
        if (!b500test::addVeth(h, "e0", *bridgeNs_, leg, why) || !bridgeNs_->ip({"link", "set", leg, "master", "br0"}, why) ||
            !h.addAddress("e0", hostAddr(i) + "/24", "", why))
            return false;
    }
    // With reverse-path filtering on, the kernel drops packets whose source it would not route
    // back through the receiving interface. The fixed indexes require kHosts to be at least 3.
    for (b500test::NetNs* ns : {agentNs_.get(), hosts_[0].get(), hosts_[1].get(), hosts_[2].get()})
        ns->run({"sysctl", "-qw", "net.ipv4.conf.all.rp_filter=0", "net.ipv4.conf.default.rp_filter=0"});

    b500test::AgentUnderTest::Options o;
    o.args = {"-l", "dbg4"};
    // The SNMP client must read no MIB and write no state, whatever the
    // environment asks.
    mkdir(snmpClientDir().c_str(), 0700);
    o.env = {"B500NWDISC_DBGLEVEL=dbg0", "MIBS=ALL", "SNMP_PERSISTENT_DIR=" + snmpClientDir()};
    agent_ = std::make_unique<b500test::AgentUnderTest>(*agentNs_, o);
    if (!agent_->start(why))
        return false;
    auto r = agent_->cli({"open", "--port", "1", "--dev", "eth0"});
    if (r.exitCode != 0) {
        *why = "open port 1: " + r.out + r.err;
        return false;
    }
    // The attributes a connection of the port would have written.
    const std::string port = agent_->root() + "/proc/sys/net/konet/port-1";
    // Comes after the open, because writeFile() makes no directories and the port's directory has
    // to be there by now.
    writeFile(port + "/devbind", "eth0\n");
    writeFile(port + "/inet4_gw", "192.0.2.254\n");
    // The frame counters come from the kernel's statistics under the unit root.
    const std::string procNet = agent_->root() + "/proc/net";
    mkdir((agent_->root() + "/proc").c_str(), 0755);
    mkdir(procNet.c_str(), 0755);
    // /proc/self is resolved by whichever process opens the link, so the agent reads the counters
    // of its own namespace. A link or file that already exists is accepted.
    if (symlink("/proc/self/net/dev", (procNet + "/dev").c_str()) != 0 && errno != EEXIST) {
        *why = "cannot link " + procNet + "/dev";
        return false;
    }
    return true;
}

// Returns the address in ip's lower-case form with colons, 17 characters for six pairs, or an
// empty string when none is found.
std::string DiscoveryLab::mac(int i)
{
    auto r = host(i).run({"ip", "-o", "link", "show", "e0"});
    std::smatch m;
    static const std::regex ether(R"(link/ether ([0-9a-f:]{17}))");
    return std::regex_search(r.out, m, ether) ? m[1].str() : std::string();
}

b500test::Peer* DiscoveryLab::startPeer(int i, const std::vector<std::string>& argv, const std::string& base,
                                        std::string* why)
{
    auto peer = std::make_unique<b500test::Peer>();
    b500test::Peer::Options o;
    o.stdoutPath = base + ".out";
    o.stderrPath = base + ".err";
    if (!peer->start(host(i), argv, o, why))
        return nullptr;
    // A peer joins the list after a successful start; before that, a failure destroys it on
    // return. The list holds pointers, so the one handed out survives growth of the vector.
    peers_.push_back(std::move(peer));
    return peers_.back().get();
}

b500test::Peer* DiscoveryLab::startScript(int i, const std::string& script, const std::vector<std::string>& args,
                                          std::string* why)
{
    const std::string base = dir() + "/script" + std::to_string(peers_.size());
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(B500_SOURCE_DIR) + "/tests/nettest/peers/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    b500test::Peer* p = startPeer(i, argv, base, why);
    if (!p)
        return nullptr;
    // The script has to print "ready" as its first line of output. The file is opened anew on each
    // poll, and a partly written line does not match.
    auto isReady = [&] {
        std::ifstream f(base + ".out");
        std::string line;
        return std::getline(f, line) && line == "ready";
    };
    // The line is checked once more after the wait, so success rests on the output itself. On
    // failure stopPeer() destroys the peer, which leaves p unusable.
    if (!p->waitUntil(isReady, 30000) || !isReady()) {
        *why = script + " did not get ready";
        stopPeer(p);
        return nullptr;
    }
    return p;
}

void DiscoveryLab::stopPeer(b500test::Peer* peer)
{
    // The pointer is compared before it is used, so null or an unlisted peer changes nothing.
    // erase() destroys the object and invalidates the iterator, hence the immediate return.
    for (auto it = peers_.begin(); it != peers_.end(); ++it)
        if (it->get() == peer) {
            peer->stop();
            peers_.erase(it);
            return;
        }
}

b500test::Peer* DiscoveryLab::startSnmpd(int i, const std::string& descr, const std::string& community,
                                         std::string* why)
{
    const std::string d = dir() + "/snmpd" + std::to_string(i) + "-" + std::to_string(peers_.size());
    mkdir(d.c_str(), 0700);
    mkdir((d + "/persist").c_str(), 0700);
    writeFile(d + "/snmpd.conf", "rocommunity " + community + "\nsysDescr " + descr + "\n");
    auto peer = std::make_unique<b500test::Peer>();
    b500test::Peer::Options o;
    // The private persistent directory and MIB settings keep this snmpd apart from the machine's
    // own SNMP state and from other instances in the lab.
    o.env = {"SNMP_PERSISTENT_DIR=" + d + "/persist", "MIBS=", "MIBDIRS=" + d};
    o.stdoutPath = d + "/out";
    o.stderrPath = d + "/err";
    // -f keeps snmpd in the foreground, so the Peer follows the daemon itself, and -C makes the
    // file given with -c the sole configuration.
    if (!peer->start(host(i),
                     {"/usr/sbin/snmpd", "-f", "-Lo", "-C", "-c", d + "/snmpd.conf", "udp:" + hostAddr(i) + ":161"}, o,
                     why))
        return nullptr;
    peers_.push_back(std::move(peer));
    b500test::Peer* p = peers_.back().get();
    // Ready once it answers on its port.
    const bool answers = p->waitUntil(
        [&] {
            b500::ProcessOptions po;
            po.timeoutMs = 5000;
            po.env = {"MIBS=", "SNMP_PERSISTENT_DIR=" + d + "/persist"};
            // Asking from the agent's namespace also proves the path over the bridge and the
            // community. The OID, sysUpTime.0, is numeric because no MIB is loaded to translate
            // names. One try of 0.3 seconds keeps the polling quick, and the 5 second limit above
            // bounds a hung client.
            auto r = agentNs_->run({"snmpget", "-v1", "-c", community, "-t", "0.3", "-r", "0", "-Oqv", hostAddr(i),
                                    "1.3.6.1.2.1.1.3.0"},
                                   po);
            return r.exitCode == 0;
        },
        30000);
    if (!answers) {
        *why = "snmpd in h" + std::to_string(i) + " does not answer";
        stopPeer(p);
        return nullptr;
    }
    return p;
}

// The directory is named after the host alone, so a second start on the same host uses the same
// files.
b500test::Peer* DiscoveryLab::startNmbd(int i, const std::string& name, const std::string& workgroup, bool master,
                                        std::string* why)
{
    const std::string d = dir() + "/nmbd" + std::to_string(i);
    mkdir(d.c_str(), 0700);
    std::string conf = "[global]\nnetbios name = " + name + "\nworkgroup = " + workgroup +
                       "\ninterfaces = e0\nbind interfaces only = yes\n";
    // Each working directory is moved below d, away from the machine's Samba files. "lock" yields
    // "lock directory = .../lock", "private" needs the key "private dir", and "log" names a file
    // instead.
    for (const char* sub : {"lock", "state", "cache", "pid", "private", "log", "ncalrpc"}) {
        mkdir((d + "/" + sub).c_str(), 0700);
        const std::string key = std::string(sub) == "private" ? "private dir" : std::string(sub) + " directory";
        if (std::string(sub) == "log")
            conf += "log file = " + d + "/log/nmbd.log\n";
        else
            conf += key + " = " + d + "/" + sub + "\n";
    }
    // A preferred master forces a browser election when it starts, and level 65 outbids Samba's
    // default of 20.
    conf += master ? "local master = yes\npreferred master = yes\nos level = 65\n" : "local master = no\n";
    writeFile(d + "/smb.conf", conf);
    // nmbd's socket directory is fixed under /run: a tmpfs of its own there.
    const std::string cmd = "mount -t tmpfs tmpfs /run && mkdir -p /run/samba && exec /usr/sbin/nmbd -F "
                            "--no-process-group --debug-stdout -l " +
                            d + "/log -s " + d + "/smb.conf";
    // The private mount namespace keeps the tmpfs on /run out of sight of the rest of the machine.
    // exec replaces the shell, so stopping the Peer reaches nmbd directly.
    return startPeer(i, {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", cmd}, d + "/nmbd", why);
}

bool DiscoveryLab::waitNetbios(int i, const std::string& needle, int timeoutMs)
{
    // timeoutMs is spent in rounds of a nominal 500 ms, not by a clock: 2000 allows four scans,
    // and 0 none. There is no sleep, as nbtscan's own -t 500 sets the pace.
    for (int waited = 0; waited < timeoutMs; waited += 500) {
        b500::ProcessOptions po;
        po.timeoutMs = 5000;
        auto r = agentNs_->run({"nbtscan", "-v", "-t", "500", hostAddr(i)}, po);
        if (r.out.find(needle) != std::string::npos)
            return true;
    }
    return false;
}

b500::ProcessResult DiscoveryLab::cli(const std::vector<std::string>& args, int64_t timeoutMs)
{
    std::vector<std::string> a = {"--json"};
    a.insert(a.end(), args.begin(), args.end());
    return agent_->cli(a, "", timeoutMs);
}

std::vector<nlohmann::json> discReports(const std::string& out)
{
    std::vector<nlohmann::json> reports;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // The false turns exceptions off, so a line that is not JSON comes back as discarded and
        // is skipped.
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        // The order matters: value() throws on anything but an object, so is_object() has to be
        // tested before it.
        if (j.is_discarded() || !j.is_object() || j.value("type", 0) != 20122 || !j.contains("fields"))
            continue;
        nlohmann::json f = j["fields"];
        // The time stands beside the fields in the report and is copied in among them:
        // {"type":20122,"ms":40,"fields":{"a":"x"}} gives {"a":"x","ms":40}. A field already
        // called ms is overwritten.
        f["ms"] = j["ms"];
        reports.push_back(f);
    }
    return reports;
}

}  // namespace disctest
