/*
 * Builds a two-namespace bench for capture tests: the agent sits at one end of a veth pair and a
 * packet generator at the other. up() must succeed before the other members are used, since they
 * rely on the namespaces and the agent it creates. Generated frames carry a counter in their IPv4
 * source address, which sequenceOf() reads back from captured bytes to reveal loss or reordering.
 * The free functions parse capture files and read a process's CPU time.
 */
#include "capture_bed.h"

#include "test_env.h"

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace b500test {

// Returns false for a bad header or a damaged record, but the records read before the damage stay
// in out.
bool readPcapFile(const std::string& path, std::vector<PcapRecord>* out, uint32_t* snaplen, uint32_t* linktype)
{
    out->clear();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint32_t h[6];
    // Fields are compared in host byte order, so a file written with the other byte order is
    // rejected. On a little-endian host the low half of h[1] is the major version and the high
    // half the minor, here 2.4.
    bool ok = fread(h, sizeof h, 1, f) == 1 && h[0] == 0xa1b2c3d4u && (h[1] & 0xffff) == 2 && (h[1] >> 16) == 4;
    if (ok) {
        if (snaplen)
            *snaplen = h[4];
        if (linktype)
            *linktype = h[5];
        uint32_t p[4];
        // An incomplete record header at the end just stops the loop, so a file cut there still
        // counts as good.
        while (fread(p, sizeof p, 1, f) == 1) {
            PcapRecord r;
            r.sec = p[0];
            r.usec = p[1];
            r.caplen = p[2];
            r.len = p[3];
            // Checked before resize(), so a corrupt length can't cause a huge allocation.
            if (r.caplen > 262144) {
                ok = false;
                break;
            }
            r.data.resize(r.caplen);
            if (r.caplen && fread(r.data.data(), 1, r.caplen, f) != r.caplen) {
                ok = false;
                break;
            }
            out->push_back(std::move(r));
        }
    }
    fclose(f);
    return ok;
}

double processCpuSeconds(pid_t pid)
{
    std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name is in parentheses and may itself contain spaces or a ')', so fields are
    // counted from the last one.
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream in(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Counting starts at field 3, the first after the name; 14 and 15 are user and system time in
    // clock ticks. At 100 ticks per second, 250 and 50 give 3.0 s.
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool CaptureBed::up(std::string* why)
{
    *why = netnsUnavailable();
    if (!why->empty())
        return false;
    if (access("/usr/sbin/trafgen", X_OK) != 0 || access("/usr/bin/tcpdump", X_OK) != 0) {
        *why = "needs trafgen (netsniff-ng) and tcpdump";
        return false;
    }
    agentNs_ = std::make_unique<NetNs>("cap");
    peerNs_ = std::make_unique<NetNs>("gen");
    if (!agentNs_->ok() || !peerNs_->ok()) {
        *why = agentNs_->error() + peerNs_->error();
        return false;
    }
    // The fixed MAC addresses must match those written by sequenceConfig().
    if (!addVeth(*agentNs_, "p3", *peerNs_, "q3", why) ||
        !agentNs_->ip({"link", "set", "p3", "mtu", "9000", "address", "02:00:00:00:00:02"}, why) ||
        !peerNs_->ip({"link", "set", "q3", "mtu", "9000", "address", "02:00:00:00:00:01"}, why))
        return false;
    // Quiet wire: no IPv6 chatter of the two ends.
    agentNs_->run({"sysctl", "-q", "-w", "net.ipv6.conf.p3.disable_ipv6=1"});
    peerNs_->run({"sysctl", "-q", "-w", "net.ipv6.conf.q3.disable_ipv6=1"});
    agent_ = std::make_unique<AgentUnderTest>(*agentNs_);
    if (!agent_->start(why))
        return false;
    const std::string tmp = agent_->root() + "/tmp";
    // The result is not checked: the directory may already exist, and mount() fails if it is
    // missing.
    mkdir(tmp.c_str(), 0755);
    if (mount("tmpfs", tmp.c_str(), "tmpfs", 0, "size=256m,mode=1777") != 0) {
        *why = std::string("cannot mount a tmpfs on the unit's /tmp: ") + strerror(errno);
        return false;
    }
    // Set only after a successful mount, so the destructor never unmounts anything else.
    mounted_ = tmp;
    b500::ProcessResult r = agent_->cli({"open", "--port", "3", "--dev", "p3"});
    if (r.exitCode != 0) {
        *why = "port 3 not opened: " + r.out + r.err;
        return false;
    }
    return true;
}

CaptureBed::~CaptureBed()
{
    // The agent stops before the unmount, and both happen before the members, including the
    // agent's root, are destroyed. MNT_DETACH detaches the mount even if a file on it is still
    // open.
    if (agent_)
        agent_->stop();
    if (!mounted_.empty())
        umount2(mounted_.c_str(), MNT_DETACH);
}

bool CaptureBed::startTcpdump(Peer& peer, const std::string& path, std::string* why)
{
    Peer::Options o;
    o.stderrPath = path + ".err";
    if (!peer.start(*agentNs_, {"tcpdump", "-i", "p3", "-B", "4096", "-s", "2048", "-w", path}, o, why))
        return false;
    // Packets sent before tcpdump listens would be missing from its file, so the caller gets
    // control only after this message.
    if (!peer.waitUntil([&] { return readFile(o.stderrPath).find("listening on") != std::string::npos; }, 20000)) {
        *why = "tcpdump did not start: " + readFile(o.stderrPath);
        return false;
    }
    return true;
}

bool CaptureBed::startTrafgen(Peer& peer, const std::string& config, long count, long rate, std::string* why)
{
    // The kernel's socket memory and interrupts are left as they are.
    std::vector<std::string> argv = {"trafgen", "-o", "q3", "-P", "1", "-n", std::to_string(count), "--no-sock-mem",
                                     "--notouch-irq"};
    // A rate of 0 or less adds no limit.
    if (rate > 0) {
        argv.push_back("-b");
        argv.push_back(std::to_string(rate) + "pps");
    }
    argv.push_back(config);
    Peer::Options o;
    return peer.start(*peerNs_, argv, o, why);
}

std::string CaptureBed::sequenceConfig(int size, bool vlan)
{
    // size counts the whole frame from the Ethernet header on: 64 bytes leave 22 of fill untagged
    // (42 of headers) or 18 with a VLAN tag. It must exceed the header length.
    const int headers = 14 + (vlan ? 4 : 0) + 20 + 8;
    return std::string("{ eth(da=02:00:00:00:00:02, sa=02:00:00:00:00:01), ") + (vlan ? "vlan(id=100), " : "") +
           "ipv4(saddr=dinc(), daddr=192.0.2.2), udp(sport=1000, dport=2000), fill(0x41, " +
           std::to_string(size - headers) + ") }";
}

long CaptureBed::sequenceOf(const std::vector<uint8_t>& f)
{
    size_t ip = 14;
    if (f.size() >= 18 && f[12] == 0x81 && f[13] == 0x00)
        ip = 18;
    if (f.size() < ip + 28 || f[ip - 2] != 0x08 || f[ip - 1] != 0x00 || f[ip + 9] != 17 || f[ip + 22] != 0x07 ||
        f[ip + 23] != 0xd0)
        return -1;
    return static_cast<long>(f[ip + 12]) << 24 | f[ip + 13] << 16 | f[ip + 14] << 8 | f[ip + 15];
}

// Looks only at the agent's children and returns the first match, or -1 when no capture is
// running.
pid_t CaptureBed::captureJob()
{
    for (pid_t p : proc::children(agent_->pid()))
        if (proc::comm(p) == "pcap-test")
            return p;
    return -1;
}

}  // namespace b500test
