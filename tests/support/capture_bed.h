// The bed of the capture's end-to-end test and benchmark: an agent namespace
// with netagent, port 3 on "p3" (one end of a veth pair, MTU 9000), and a
// peer namespace with "q3", the other end, where trafgen sends. tcpdump
// captures p3 in the agent namespace at the same time as the agent. Also
// readers of classic pcap files and of a process's CPU time.
#pragma once

#include "agent_under_test.h"
#include "netns.h"

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace b500test {

struct PcapRecord {
    uint32_t sec = 0, usec = 0, caplen = 0, len = 0;
    std::vector<uint8_t> data;
};

// The records of a classic pcap file (microsecond, host order); false when
// it cannot be read as one.
bool readPcapFile(const std::string& path, std::vector<PcapRecord>* out, uint32_t* snaplen = nullptr,
                  uint32_t* linktype = nullptr);

// utime + stime of a process in seconds (-1 when it is gone).
double processCpuSeconds(pid_t pid);

class CaptureBed {
public:
    ~CaptureBed();
    // Namespaces, wire and the agent with port 3 open on p3; the agent's /tmp
    // is a tmpfs, as on the unit.
    bool up(std::string* why);
    // A directory on that tmpfs for the comparison's own files.
    std::string scratch() const { return agent_->root() + "/tmp"; }

    NetNs& agentNs() { return *agentNs_; }
    NetNs& peerNs() { return *peerNs_; }
    AgentUnderTest& agent() { return *agent_; }
    std::string captureFile() const { return agent_->root() + "/tmp/tmp-pcap.pcap"; }

    // tcpdump -B 4096 -s 2048 -w path on p3, once it listens.
    bool startTcpdump(Peer& peer, const std::string& path, std::string* why);
    // trafgen on q3 from the peer namespace, one CPU: count frames of the
    // config, at rate frames a second (0: as fast as it can).
    bool startTrafgen(Peer& peer, const std::string& config, long count, long rate, std::string* why);
    // A trafgen config: IPv4/UDP frames of size bytes to p3, the source
    // address counting up from 0.0.0.0 (the frame's sequence number);
    // vlan: behind an 802.1Q tag.
    static std::string sequenceConfig(int size, bool vlan = false);
    // The sequence number of a frame of sequenceConfig, or -1.
    static long sequenceOf(const std::vector<uint8_t>& frame);

    // The agent's capture job ("pcap-test"), or -1.
    pid_t captureJob();

private:
    std::unique_ptr<NetNs> agentNs_, peerNs_;
    std::unique_ptr<AgentUnderTest> agent_;
    std::string mounted_;
};

}  // namespace b500test
