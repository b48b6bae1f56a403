/*
 * Connects an agent namespace by two wires to a bridge in a far namespace, starts the agent with
 * eight ports on eth1, and lets tests answer and record traffic at the far end. up() comes first:
 * the responder and the captures put their files under the agent's root and run in the far
 * namespace. Both are started and then polled until their output says they are ready, so traffic
 * sent afterwards is not lost. FarCapture then ends its recording at the first frames() call and
 * reads the file as often as asked.
 */
#include "vlan_testbed.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace vlantest {

namespace {

constexpr int kReadyMs = 60000;   // a bound against a hang (python and tshark start slowly on a busy machine)

// A file that does not exist yet gives an empty string, so the polls below can begin before the
// process has written anything.
std::string slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

// Without B500_SOURCE_DIR the path is relative to the working directory, so the test then has to
// run from the source root.
std::string sourcePath(const std::string& rel)
{
    const char* dir = getenv("B500_SOURCE_DIR");
    return std::string(dir ? dir : ".") + "/" + rel;
}

bool VlanTestbed::up(std::string* why, const std::vector<std::string>& agentEnv, const std::string& logLevel)
{
    agentNs_ = std::make_unique<b500test::NetNs>("vagent");
    farNs_ = std::make_unique<b500test::NetNs>("vfar");
    if (!agentNs_->ok() || !farNs_->ok()) {
        *why = agentNs_->error() + farNs_->error();
        return false;
    }
    b500test::NetNs& a = *agentNs_;
    b500test::NetNs& f = *farNs_;
    // br0 has to exist before the far ends can join it. As both are its members, the peer's
    // addresses on br0 are reached over either wire. Only eth1 gets addresses on the agent's side;
    // usb1 is left without.
    if (!b500test::addVeth(a, "eth1", f, "f_eth1", why) || !b500test::addVeth(a, "usb1", f, "f_usb1", why) ||
        !f.ip({"link", "add", "br0", "type", "bridge"}, why) || !f.ip({"link", "set", "f_eth1", "master", "br0"}, why) ||
        !f.ip({"link", "set", "f_usb1", "master", "br0"}, why) || !f.ip({"link", "set", "br0", "up"}, why) ||
        !f.addAddress("br0", std::string(kPeer4) + "/24", "", why) ||
        !f.ip({"addr", "add", std::string(kPeer6) + "/64", "dev", "br0", "nodad"}, why) ||
        !a.addAddress("eth1", std::string(kAgent4) + "/24", "", why) ||
        !a.ip({"addr", "add", "2001:db8:100::2/64", "dev", "eth1", "nodad"}, why))
        return false;
    // A veth hands frames over with their checksums still to be filled in
    // (the other end would do it); a wire carries them filled in. Frames
    // that the streams pass into their TAP interfaces must be as on a wire.
    for (const char* dev : {"br0", "f_eth1", "f_usb1"})
        if (!f.run({"ethtool", "-K", dev, "tx", "off"}).ok()) {
            *why = std::string("ethtool -K ") + dev + " tx off failed";
            return false;
        }
    b500::ProcessResult mac = f.run({"cat", "/sys/class/net/br0/address"});
    // A MAC address in text form has 17 characters, six pairs of digits and five colons; the cut
    // drops the line end. Empty output gives an empty string and does not throw.
    peerMac_ = mac.out.substr(0, 17);

    b500test::AgentUnderTest::Options o;
    o.args = {"-l", logLevel};
    o.env = agentEnv;
    agent_ = std::make_unique<b500test::AgentUnderTest>(a, o);
    if (!agent_->start(why))
        return false;
    // The gateway attribute is written only after a successful open, because attr() creates the
    // file but not the port's directory.
    for (int port = 1; port <= 8; ++port) {
        auto r = agent_->cli({"open", "--port", std::to_string(port), "--dev", "eth1"});
        if (r.exitCode != 0) {
            *why = "open port " + std::to_string(port) + ": " + r.out + r.err;
            return false;
        }
        attr(port, "inet4_gw", kPeer4);
    }
    return true;
}

// Parsing without exceptions turns bad or empty output into a value that is no array, so an absent
// device reads as not up. "UP" is the administrative state; the carrier has a flag of its own,
// LOWER_UP.
bool VlanTestbed::linkUp(const std::string& dev)
{
    b500::ProcessResult r = agentNs_->run({"ip", "-j", "link", "show", "dev", dev});
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    if (!j.is_array() || j.empty())
        return false;
    for (const auto& f : j[0]["flags"])
        if (f == "UP")
            return true;
    return false;
}

int VlanTestbed::tapDevices()
{
    b500::ProcessResult r = agentNs_->run({"ip", "-j", "link", "show"});
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    int n = 0;
    // rfind with position 0 matches only at the start, so it tests the prefix, and each hit adds
    // 1. Output that cannot be parsed counts as 0.
    if (j.is_array())
        for (const auto& l : j)
            n += l.value("ifname", "").rfind("tap_", 0) == 0;
    return n;
}

// An empty value deletes the attribute, which is how a test makes it absent. Otherwise the file
// holds the value, an LF and a NUL: "eth1" takes 6 bytes.
void VlanTestbed::attr(int port, const std::string& name, const std::string& value)
{
    const std::string path = agent_->root() + "/proc/sys/net/konet/port-" + std::to_string(port) + "/" + name;
    if (value.empty()) {
        unlink(path.c_str());
        return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << value << '\n' << '\0';
}

bool VlanTestbed::startResponder(const std::vector<std::string>& entries, std::string* why)
{
    std::vector<std::string> argv = {"python3", sourcePath("tests/nettest/peers/vlan_responder.py"), "--if", "f_eth1",
                                     "--if", "f_usb1"};
    for (const std::string& e : entries)
        argv.push_back("--entry=" + e);
    b500test::Peer::Options o;
    o.stdoutPath = agent_->root() + "/responder.out";
    o.stderrPath = agent_->root() + "/responder.err";
    responder_ = std::make_unique<b500test::Peer>();
    if (!responder_->start(*farNs_, argv, o, why))
        return false;
    // Waits for the word in the responder's output, since frames sent before it listens would go
    // unanswered.
    if (!responder_->waitUntil([&] { return slurp(o.stdoutPath).find("ready") != std::string::npos; }, kReadyMs)) {
        *why = "responder not ready: " + slurp(o.stderrPath);
        return false;
    }
    return true;
}

b500::ProcessResult VlanTestbed::cli(std::vector<std::string> args, int64_t timeoutMs)
{
    // The option goes in front of the subcommand: {"open", ...} becomes {"--timeout", "30",
    // "open", ...}.
    args.insert(args.begin(), {"--timeout", "30"});
    return agent_->cli(args, "", timeoutMs);
}

// The counter is shared by all captures of the process, so two on the same device get different
// files. bed must be up already, and it has to outlive the capture, which keeps a reference.
FarCapture::FarCapture(VlanTestbed& bed, const std::string& dev) : bed_(bed), dev_(dev)
{
    static int serial = 0;
    file_ = bed.agent().root() + "/capture-" + dev + "-" + std::to_string(++serial) + ".pcap";
    err_ = file_ + ".err";
}

FarCapture::~FarCapture()
{
    if (!stopped_)
        tshark_.stop();
}

bool FarCapture::start(std::string* why)
{
    b500test::Peer::Options o;
    o.stderrPath = err_;
    if (!tshark_.start(bed_.farNs(), {"tshark", "-n", "-q", "-i", dev_, "-w", file_}, o, why))
        return false;
    // tshark prints this text to stderr, so the error file doubles as the sign that it has
    // started.
    if (!tshark_.waitUntil([&] { return slurp(err_).find("Capturing on") != std::string::npos; }, kReadyMs)) {
        *why = "tshark did not start: " + slurp(err_);
        return false;
    }
    return true;
}

// Each frame that passes the filter becomes one line with its fields joined by '|'; a field the
// frame lacks leaves its place empty. If the only field asked for is absent, the line is empty and
// dropped. The exit status is not looked at, because a file still being written may end in the
// middle of a packet.
std::vector<std::string> FarCapture::read(const std::string& filter, const std::vector<std::string>& fields)
{
    std::vector<std::string> argv = {"tshark", "-n", "-r", file_, "-Y", filter, "-T", "fields", "-E", "separator=|"};
    for (const std::string& f : fields) {
        argv.push_back("-e");
        argv.push_back(f);
    }
    b500::ProcessOptions o;
    o.timeoutMs = kReadyMs;
    b500::ProcessResult r = b500::runProcess(argv, o);
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            lines.push_back(l);
    return lines;
}

// Only the first call waits and ends the capture; later calls read the same finished file, and
// atLeast has no effect on them. When the time runs out the result is simply shorter than atLeast,
// so the caller has to check its size.
std::vector<std::string> FarCapture::frames(const std::string& filter, const std::vector<std::string>& fields,
                                            size_t atLeast)
{
    if (!stopped_) {
        // The frames that must be there have reached the file (bounded),
        // then the capture ends.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyMs);
        // A count of 0 skips the wait and ends the capture at once.
        while (atLeast > 0 && read(filter, fields).size() < atLeast && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        tshark_.stop();
        stopped_ = true;
    }
    // Reads again after the stop, as more frames may have arrived since the last poll.
    return read(filter, fields);
}

}  // namespace vlantest
