/*
 * Sets up the two namespaces, the wire between them and the agent with its ports, and offers
 * helpers that read the command-line tool's report lines and list sessions to stop. up() comes
 * first, since the accessors and cli() dereference pointers that it fills. It makes the namespaces
 * before the peers and the agent, which hold on to them, and opens the ports once the agent runs.
 * parseCliLines() turns tool output into CliLine records, which linesOfType() filters.
 */
#include "transfer_testbed.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace transfertest {

bool TransferTestbed::up(const std::vector<std::string>& agentEnv, std::string* why)
{
    agentNs_ = std::make_unique<b500test::NetNs>("xagent");
    peerNs_ = std::make_unique<b500test::NetNs>("xpeer");
    if (!agentNs_->ok() || !peerNs_->ok()) {
        *why = agentNs_->error() + peerNs_->error();
        return false;
    }
    // The chain stops at the first step that fails, with the order kept: the wire, then its
    // addresses, then the route through one of them. nodad makes the IPv6 addresses usable at once
    // instead of after duplicate address detection.
    if (!b500test::addVeth(*agentNs_, "eth0", *peerNs_, "p0", why) ||
        !agentNs_->addAddress("eth0", "192.0.2.1/24", "", why) ||
        !peerNs_->addAddress("p0", "192.0.2.2/24", "", why) || !peerNs_->addAddress("p0", "192.0.2.3/24", "", why) ||
        !agentNs_->ip({"addr", "add", "2001:db8::1/64", "dev", "eth0", "nodad"}, why) ||
        !peerNs_->ip({"addr", "add", "2001:db8::2/64", "dev", "p0", "nodad"}, why) ||
        // The peer does not forward: what goes to the silent network is dropped.
        !agentNs_->ip({"route", "add", kSilentNet, "via", "192.0.2.2"}, why))
        return false;
    peers_ = std::make_unique<TransferPeers>(*peerNs_);
    local_ = std::make_unique<TransferPeers>(*agentNs_);

    b500test::AgentUnderTest::Options o;
    o.args = {"-l", "dbg4"};
    o.env = agentEnv;
    agent_ = std::make_unique<b500test::AgentUnderTest>(*agentNs_, o);
    if (!agent_->start(why))
        return false;
    if (!openPort(1, "eth0", "192.0.2.2", why) || !openPort(2, "lo", "127.0.0.1", why))
        return false;
    // The line rate reads the interface counters under the unit root.
    std::string procNet = agent_->root() + "/proc/net";
    // The results of both mkdir calls are ignored because a directory may exist already; one that
    // is really absent shows up as a failing symlink below.
    mkdir((agent_->root() + "/proc").c_str(), 0755);
    mkdir(procNet.c_str(), 0755);
    // /proc/self is resolved by whoever opens the link, so a process in the agent's namespace
    // reads that namespace's counters and not those of the test.
    if (symlink("/proc/self/net/dev", (procNet + "/dev").c_str()) != 0) {
        *why = "cannot link " + procNet + "/dev";
        return false;
    }
    password_ = agent_->root() + "/pw";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before up() returns.
    std::ofstream(password_) << "guest@example\n";
    return true;
}

// The open goes first because ofstream creates files but no directories: the port's directory has
// to be there when the attributes are written.
bool TransferTestbed::openPort(int port, const std::string& dev, const std::string& gw, std::string* why)
{
    auto r = agent_->cli({"open", "--port", std::to_string(port), "--dev", dev});
    if (r.exitCode != 0) {
        *why = "open port " + std::to_string(port) + ": " + r.out + r.err;
        return false;
    }
    // The attributes a connection of the port would have written.
    std::string dir = agent_->root() + "/proc/sys/net/konet/port-" + std::to_string(port);
    std::ofstream(dir + "/devbind") << dev << "\n";
    std::ofstream(dir + "/inet4_gw") << gw << "\n";
    std::ofstream(dir + "/inet6_gw") << "2001:db8::2\n";
    return true;
}

b500::ProcessResult TransferTestbed::cli(const std::vector<std::string>& args, int64_t timeoutMs)
{
    return agent_->cli(args, "", timeoutMs);
}

}  // namespace transfertest

namespace transfertest {

// Throws when the value does not begin with a number. A real value of -1 looks the same as an
// absent field.
long long CliLine::num(const std::string& key) const
{
    auto it = f.find(key);
    return it == f.end() ? -1 : std::stoll(it->second);
}

// Lines without the report head are skipped. "1003 NAME(20114) port=1 cookie=7 bytes=42" gives ms
// 1003, type 20114 and f with bytes=42 alone: the head consumes port and cookie, so num("port") is
// -1. When a key repeats, the last value stays.
std::vector<CliLine> parseCliLines(const std::string& out)
{
    std::vector<CliLine> lines;
    std::istringstream in(out);
    static const std::regex head(R"(^(\d+) \w+\((\d+)\) port=\S+ cookie=\S+(.*)$)");
    static const std::regex kv(R"((\w+)=(\S+))");
    for (std::string s; std::getline(in, s);) {
        std::smatch m;
        if (!std::regex_match(s, m, head))
            continue;
        CliLine l;
        l.ms = std::stoll(m[1]);
        l.type = std::stoi(m[2]);
        // The regex iterator points into this string, so it needs a named copy that lives through
        // the loop.
        std::string rest = m[3];
        for (std::sregex_iterator it(rest.begin(), rest.end(), kv), end; it != end; ++it)
            l.f[(*it)[1]] = (*it)[2];
        lines.push_back(l);
    }
    return lines;
}

std::vector<CliLine> linesOfType(const std::vector<CliLine>& all, int type)
{
    std::vector<CliLine> out;
    for (const CliLine& l : all)
        if (l.type == type)
            out.push_back(l);
    return out;
}

// Builds one row for each phase to interrupt. finalType goes with the command and not with the
// phase: both ftpget rows carry 20114 and all three tcpthrpt rows 20118.
std::vector<StopCase> stopCases(const std::string& passwordFile)
{
    const std::string silent = TransferTestbed::kSilentHost;
    auto ftp = [&](const char* cmd, const std::string& host, const char* path) {
        return std::vector<std::string>{cmd,    "--port", "1",      "--host",          host,         "--path",
                                        path,   "--user", "anonymous", "--password-file", passwordFile, "--passive"};
    };
    // Takes the first list by value, so it can be extended and returned without touching the
    // caller's.
    auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<StopCase> rows = {
        {"ftp connect", ftp("ftpget", silent, "/x"), 20114},
        {"ftp data", ftp("ftpget", "192.0.2.2", "/pub/5G"), 20114},
        {"ftp put", plus(ftp("ftpput", "192.0.2.2", "/incoming/stop"), {"--size", "2000000000"}), 20115},
        {"http connect", {"httpget", "--port", "1", "--url", "http://" + silent + "/x"}, 20116},
        {"http body", {"httpget", "--port", "1", "--url", "http://192.0.2.2/slow"}, 20116},
        {"tcp client",
         {"tcpthrpt", "--port", "1", "--client", "--host", "192.0.2.2", "--remport", "5001", "--time", "30"},
         20118},
        {"tcp server", {"tcpthrpt", "--port", "1", "--server", "--locport", "5003"}, 20118},
        {"tcp connect",
         {"tcpthrpt", "--port", "1", "--client", "--host", silent, "--remport", "5001", "--time", "30"},
         20118},
    };
    // Dividing by 1000.0 keeps fractions of a second: 1000 ms becomes "1.000000", and 1500 would
    // become "1.500000".
    for (StopCase& row : rows)
        row.args = plus(row.args, {"--for", std::to_string(kStopAfterMs / 1000.0)});
    return rows;
}

}  // namespace transfertest
