/*
 * Builds a small LAN out of three network namespaces and a bridge, runs the agent in one of them,
 * and starts and stops the servers, clients and captures around it. up() comes first, because it
 * creates the namespaces and the agent that the start functions and cli() dereference. Background
 * programs are held as Peer objects whose output goes to files in dir(), mostly numbered by the
 * shared counter serial_, so that a failed start can quote the program's own messages. The
 * functions at the end turn the agent's command-line report lines into key and value pairs.
 */
#include "conn_testbed.h"

#include <csignal>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace conntest {

namespace {

// How long a peer may take to be ready: a bound against a hang, since
// python and the servers start slowly on a busy machine; a peer that ends
// fails at once.
constexpr int kReadyMs = 60000;

// Returns false in every case, so that an error path is a single return statement; a null why just
// drops the text.
bool fail(std::string* why, const std::string& text)
{
    if (why)
        *why = text;
    return false;
}

// Polls every 20 ms against the steady clock, so a change of the wall clock neither stretches nor
// cuts the wait.
bool waitFor(const std::function<bool()>& ready, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last check after the deadline: a condition that came true during the final sleep still
    // counts, and with ms at 0 it is tested once.
    return ready();
}

}  // namespace

ConnTestbed::ConnTestbed() = default;

// Takes the names from ls, reads a pid from the start of each file, and ends that process with
// SIGTERM. A directory that does not exist yields no names, so nothing is signalled.
void ConnTestbed::stopVlanStandins(const std::string& dir)
{
    // The agent's VLAN levels run detached; each state file holds the pid.
    auto r = b500::runProcess({"ls", dir});
    std::istringstream names(r.out);
    for (std::string name; std::getline(names, name);) {
        if (name.find(".qos") != std::string::npos)
            continue;
        std::ifstream in(dir + "/" + name);
        long pid = 0;
        // A pid of 1 or less must not reach kill(): 0 would signal the caller's own process group,
        // -1 every process it may signal, and 1 is init.
        if (!(in >> pid) || pid <= 1)
            continue;
        // A state file can outlive its process and the pid can be reused, so the process name is
        // compared before the signal goes out.
        if (b500test::proc::comm(static_cast<pid_t>(pid)) != "vlan-standin")
            continue;
        kill(static_cast<pid_t>(pid), SIGTERM);
        // Signal 0 delivers nothing and just tests whether the pid exists. The result is ignored:
        // after 3 seconds the loop moves on to the next file.
        waitFor([&] { return kill(static_cast<pid_t>(pid), 0) != 0; }, 3000);
    }
}

// The agent stops before its VLAN processes are collected, and the collecting needs agent_ for the
// path of the state files. agent_ is null when up() failed early or was not called, hence the
// checks.
ConnTestbed::~ConnTestbed()
{
    if (agent_) {
        agent_->stop(3000);
        stopVlanStandins(agent_->root() + "/proc/net/vlan");
    }
    for (auto& p : agentPeers_)
        p->stop(2000);
    stopLanPeers();
    stopDhcp();
    if (dns_)
        dns_->stop(2000);
    if (capture_)
        capture_->stop(2000);
}

// The steps build on each other: namespaces, bridge and wires, addresses, agent, port. A failure
// returns at once and leaves what was built to the destructor.
bool ConnTestbed::up(const Options& options, std::string* why)
{
    agentNs_ = std::make_unique<b500test::NetNs>("cagent");
    lanNs_ = std::make_unique<b500test::NetNs>("clan");
    hostNs_ = std::make_unique<b500test::NetNs>("ch1");
    for (auto* ns : {agentNs_.get(), lanNs_.get(), hostNs_.get()})
        if (!ns->ok())
            return fail(why, ns->error());
    b500test::NetNs& lan = *lanNs_;
    // The chain ends at the first command that fails, so no later step can replace its message in
    // why.
    if (!lan.ip({"link", "add", "br0", "type", "bridge"}, why) || !lan.ip({"link", "set", "br0", "up"}, why) ||
        !b500test::addVeth(*agentNs_, "eth1", lan, "l1", why) || !b500test::addVeth(*agentNs_, "eth2", lan, "l2", why) ||
        !b500test::addVeth(*hostNs_, "eth0", lan, "lh1", why))
        return false;
    // With their LAN ends enslaved to br0, the agent's eth1 and eth2 and the host's eth0 share one
    // broadcast domain.
    for (const char* port : {"l1", "l2", "lh1"})
        if (!lan.ip({"link", "set", port, "master", "br0"}, why))
            return false;
    // nodad skips duplicate address detection, so the IPv6 address is usable at once instead of
    // staying tentative for a while.
    if (!lan.addAddress("br0", "192.0.2.1/24", "", why) ||
        !lan.ip({"addr", "add", "2001:db8:1::1/64", "dev", "br0", "nodad"}, why) ||
        !hostNs_->addAddress("eth0", "192.0.2.9/24", "", why))
        return false;

    b500test::AgentUnderTest::Options o;
    o.args = {"-l", "dbg4"};
    o.env = options.agentEnv;
    o.prepareRoot = options.prepareRoot;
    agent_ = std::make_unique<b500test::AgentUnderTest>(*agentNs_, o);
    if (!agent_->start(why))
        return false;
    if (options.openPort1 && !openPort(1, "eth1", 0, why))
        return false;
    return true;
}

bool ConnTestbed::openPort(int port, const std::string& dev, int alias, std::string* why)
{
    std::vector<std::string> args = {"open", "--port", std::to_string(port), "--dev", dev};
    // An alias of 0 or less means none, and the option is left out.
    if (alias > 0) {
        args.push_back("--alias");
        args.push_back(std::to_string(alias));
    }
    auto r = agent_->cli(args);
    if (r.exitCode != 0)
        return fail(why, "open port " + std::to_string(port) + ": " + r.out + r.err);
    return true;
}

// An earlier server is stopped first, as both would want port 67 on br0. The new serial number
// gives each server its own lease file, so it starts without the leases of the one before.
bool ConnTestbed::startDhcp(std::string* why, const std::vector<std::string>& extra, bool ping,
                            const std::string& range)
{
    stopDhcp();
    const std::string n = std::to_string(++serial_);
    // -k keeps dnsmasq in the foreground, so the Peer's process is the server itself. --port=0
    // turns its DNS side off, which leaves port 53 to startDns().
    std::vector<std::string> argv = {"dnsmasq", "-k", "--conf-file=/dev/null", "--bind-interfaces",
                                     "--interface=br0", "--except-interface=lo", "--port=0",
                                     "--dhcp-range=" + range + ",255.255.255.0,2m", "--dhcp-option=3,192.0.2.1",
                                     "--dhcp-option=6,192.0.2.1", "--dhcp-authoritative", "--log-dhcp", "--log-facility=-",
                                     "--user=root", "--dhcp-leasefile=" + dir() + "/leases" + n,
                                     "--pid-file=" + dir() + "/dhcp" + n + ".pid"};
    // Otherwise dnsmasq pings an address before it offers it, which delays the offer.
    if (!ping)
        argv.push_back("--no-ping");
    argv.insert(argv.end(), extra.begin(), extra.end());
    dhcp_ = std::make_unique<b500test::Peer>();
    b500test::Peer::Options po;
    po.stdoutPath = dir() + "/dhcp" + n + ".out";
    po.stderrPath = dir() + "/dhcp" + n + ".err";
    if (!dhcp_->start(*lanNs_, argv, po, why))
        return false;
    // The text replaces the shorter one waitUdp() left in why and adds the server's log, which
    // --log-facility=- sends to stderr.
    return waitUdp(*dhcp_, 67, why) ? true
                                     : fail(why, "dnsmasq does not listen on port 67: " + b500test::readFile(po.stderrPath));
}

bool ConnTestbed::waitUdp(b500test::Peer& peer, int port, std::string* why)
{
    bool ok = peer.waitUntil(
        [&] {
            // -H drops the header line, so empty output means no socket has the port. The match is
            // on the port, not on the process that owns it.
            auto r = lanNs_->run({"ss", "-Hlun", "sport = :" + std::to_string(port)});
            return r.ok() && !r.out.empty();
        },
        kReadyMs);
    return ok ? true : fail(why, "nothing listens on UDP port " + std::to_string(port));
}

void ConnTestbed::stopDhcp()
{
    if (dhcp_)
        dhcp_->stop(2000);
    dhcp_.reset();
}

// --no-resolv and --no-hosts keep the machine's own resolver setup out of the answers. The log is
// dns.err, without a serial number, so peerLogs() does not include it.
bool ConnTestbed::startDns(std::string* why)
{
    dns_ = std::make_unique<b500test::Peer>();
    b500test::Peer::Options po;
    po.stderrPath = dir() + "/dns.err";
    std::vector<std::string> argv = {"dnsmasq", "-k", "--conf-file=/dev/null", "--bind-interfaces",
                                     "--listen-address=192.0.2.1", "--port=53", "--no-resolv", "--no-hosts",
                                     "--user=root", "--pid-file=" + dir() + "/dns.pid",
                                     "--address=/probe4.test/192.0.2.1"};
    if (!dns_->start(*lanNs_, argv, po, why))
        return false;
    return waitUdp(*dns_, 53, why) ? true : fail(why, "DNS dnsmasq does not listen: " + b500test::readFile(po.stderrPath));
}

// The reference is returned whether or not the start worked; a failure shows in why alone. It
// stays valid while the vector grows, since the vector holds pointers, and lasts as long as the
// testbed.
b500test::Peer& ConnTestbed::startAgentPeer(const std::vector<std::string>& argv, std::string* why)
{
    auto p = std::make_unique<b500test::Peer>();
    b500test::Peer::Options po;
    po.stdoutPath = dir() + "/agentpeer" + std::to_string(++serial_) + ".out";
    p->start(*agentNs_, argv, po, why);
    agentPeers_.push_back(std::move(p));
    return *agentPeers_.back();
}

bool ConnTestbed::startLanPeer(const std::vector<std::string>& argv, std::string* why, int udpPort)
{
    auto p = std::make_unique<b500test::Peer>();
    b500test::Peer::Options po;
    po.stdoutPath = dir() + "/peer" + std::to_string(++serial_) + ".out";
    po.stderrPath = dir() + "/peer" + std::to_string(serial_) + ".err";
    if (!p->start(*lanNs_, argv, po, why))
        return false;
    // Stored before the wait for the port, so that a peer that runs but does not listen is still
    // stopped by stopLanPeers().
    lanPeers_.push_back(std::move(p));
    if (!udpPort || waitUdp(*lanPeers_.back(), udpPort, why))
        return true;
    // Appended here, not replaced: the result reads "nothing listens on UDP port N: " and then the
    // peer's stderr.
    if (why)
        *why += ": " + b500test::readFile(po.stderrPath);
    return false;
}

// The output files and serial_ stay as they are, so peerLogs() still shows peers that were stopped
// here.
void ConnTestbed::stopLanPeers()
{
    for (auto& p : lanPeers_)
        p->stop(2000);
    lanPeers_.clear();
}

bool ConnTestbed::startCapture(std::string* why, const std::string& filter)
{
    captureFile_ = dir() + "/br0-" + std::to_string(++serial_) + ".pcap";
    capture_ = std::make_unique<b500test::Peer>();
    b500test::Peer::Options po;
    po.stderrPath = dir() + "/tcpdump.err";
    std::vector<std::string> argv = {"tcpdump", "-i", "br0", "-U", "-n", "-s", "0", "-w", captureFile_};
    if (!filter.empty())
        argv.push_back(filter);
    if (!capture_->start(*lanNs_, argv, po, why))
        return false;
    // tcpdump says "listening on" once its socket is open.
    bool ok = capture_->waitUntil([&] { return b500test::readFile(po.stderrPath).find("listening") != std::string::npos; },
                                  kReadyMs);
    return ok ? true : fail(why, "tcpdump did not start: " + b500test::readFile(po.stderrPath));
}

// The stop() after the wait covers a tcpdump that did not end on SIGINT within 3 seconds. Without
// a running capture the name of the last file is returned, empty if there was none.
std::string ConnTestbed::stopCapture()
{
    if (capture_) {
        // SIGINT lets tcpdump flush what it holds.
        kill(capture_->pid(), SIGINT);
        capture_->waitExit(3000);
        capture_->stop(1000);
    }
    capture_.reset();
    return captureFile_;
}

// Runs in the caller's namespace, as it needs nothing but the file. The exit code is not passed
// on, so a failed tshark looks like empty or short output.
std::string ConnTestbed::readCapture(const std::string& file, const std::vector<std::string>& tsharkArgs)
{
    std::vector<std::string> argv = {"tshark", "-r", file};
    argv.insert(argv.end(), tsharkArgs.begin(), tsharkArgs.end());
    b500::ProcessOptions o;
    o.timeoutMs = 30000;
    auto r = b500::runProcess(argv, o);
    return r.out;
}

b500::ProcessResult ConnTestbed::cli(const std::vector<std::string>& args, int64_t timeoutMs)
{
    return agent_->cli(args, "", timeoutMs);
}

std::string ConnTestbed::attr(int port, const std::string& name) const
{
    std::string text = b500test::readFile(agent_->root() + "/proc/sys/net/konet/port-" + std::to_string(port) + "/" +
                                          name);
    // The length 3 keeps the NUL in the set of terminators; from the bare literal the string would
    // end before it. "eth1\n" gives "eth1".
    size_t end = text.find_first_of(std::string("\r\n\0", 3));
    return end == std::string::npos ? text : text.substr(0, end);
}

// Picks the first run of six hexadecimal pairs from ip's output and raises it to upper case; empty
// when there is no match.
std::string ConnTestbed::bridgeMac()
{
    auto r = lanNs_->run({"ip", "-br", "link", "show", "br0"});
    std::smatch m;
    static const std::regex mac6(R"(([0-9a-f]{2}(:[0-9a-f]{2}){5}))");
    std::string mac = std::regex_search(r.out, m, mac6) ? std::string(m[1]) : "";
    for (char& c : mac)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return mac;
}

std::vector<std::string> ConnTestbed::agentAddrs(const std::string& dev)
{
    std::vector<std::string> out;
    auto r = agentNs_->run({"ip", "-4", "-o", "addr", "show", "dev", dev});
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        static const std::regex inet(R"(inet (\S+))");
        if (std::regex_search(line, m, inet))
            out.push_back(m[1]);
    }
    return out;
}

std::string ConnTestbed::peerLogs() const
{
    std::string out;
    // Captures and agent peers draw on the same counter, so numbers can be missing for these two
    // kinds. With DHCP as 1, a capture as 2 and a LAN peer as 3, dhcp1.err and peer3.err are read.
    for (int i = 1; i <= serial_; ++i)
        for (const char* kind : {"dhcp", "peer"}) {
            std::string f = dir() + "/" + kind + std::to_string(i) + ".err";
            if (access(f.c_str(), F_OK) == 0)
                out += "[" + f + "]\n" + b500test::readFile(f);
        }
    return out;
}

// The first match wins when a key repeats. cliReports() stores no empty values, so for its reports
// "" means the key is absent.
std::string CliReport::get(const std::string& key) const
{
    for (const auto& f : fields)
        if (f.first == key)
            return f.second;
    return "";
}

long long CliReport::num(const std::string& key) const
{
    std::string v = get(key);
    if (v.empty())
        return -1;
    // For a value such as "name(12)" the number in the parentheses counts, giving 12; "42ms" gives
    // 42. Text without a leading number gives 0, not -1.
    size_t paren = v.find('(');
    if (paren != std::string::npos)
        v = v.substr(paren + 1);
    return std::atoll(v.c_str());
}

// A line "5 name(7) port=1 cookie=3 ms=12 state=up" becomes type 7 with the fields ms=12 and
// state=up; port and cookie are consumed by the head pattern and do not appear. Lines of another
// form are skipped, and type 0 accepts all types. A value ends at the first white space.
std::vector<CliReport> cliReports(const std::string& out, int type)
{
    std::vector<CliReport> lines;
    std::istringstream in(out);
    static const std::regex head(R"(^\d+ \w+\((\d+)\) port=\S+ cookie=\S+(.*)$)");
    static const std::regex kv(R"((\w+)=(\S+))");
    for (std::string s; std::getline(in, s);) {
        std::smatch m;
        if (!std::regex_match(s, m, head))
            continue;
        CliReport r;
        r.type = std::stoi(m[1]);
        if (type && r.type != type)
            continue;
        std::string rest = m[2];
        for (std::sregex_iterator it(rest.begin(), rest.end(), kv), end; it != end; ++it)
            r.fields.emplace_back((*it)[1], (*it)[2]);
        lines.push_back(r);
    }
    return lines;
}

}  // namespace conntest
