// The testbed of the VLAN ARP, address resolution and stream tests and
// benchmarks: netagent in an agent namespace with "eth1" and "usb1", both
// wired to a far namespace whose bridge br0 holds 198.51.100.1/24 and
// 2001:db8:100::1/64 (the kernel peer). The agent namespace has
// 198.51.100.2/24 on eth1; ports 1 to 8 are opened on eth1 (port 1's
// streams go out on usb1). The tagged responder (tests/nettest/peers)
// answers inside VLANs on the far ends of both wires; tshark captures there.
// The far side fills in its checksums itself, as a host on a wire does.
#pragma once

#include "agent_under_test.h"
#include "netns.h"
#include "transfer_testbed.h"

#include <memory>
#include <string>
#include <vector>

namespace vlantest {

class VlanTestbed {
public:
    static constexpr const char* kPeer4 = "198.51.100.1";
    static constexpr const char* kPeer6 = "2001:db8:100::1";
    static constexpr const char* kAgent4 = "198.51.100.2";

    // Namespaces, wires, addresses, the agent and its ports 1 to 8.
    bool up(std::string* why, const std::vector<std::string>& agentEnv = {}, const std::string& logLevel = "inf");
    // The responder with entries "TAGS=IPV4=MAC[=MODE]"; waits until it listens.
    bool startResponder(const std::vector<std::string>& entries, std::string* why);

    b500test::NetNs& agentNs() { return *agentNs_; }
    b500test::NetNs& farNs() { return *farNs_; }
    b500test::AgentUnderTest& agent() { return *agent_; }
    // The far host's MAC (the bridge's), lower case.
    const std::string& peerMac() const { return peerMac_; }

    // iptools-cli in the agent namespace (30 s without a report ends it).
    b500::ProcessResult cli(std::vector<std::string> args, int64_t timeoutMs = 120000);
    // Whether an interface of the agent namespace is up.
    bool linkUp(const std::string& dev);
    // The agent namespace's interfaces named tap_*.
    int tapDevices();
    // Writes a single-value attribute of a port as the port module keeps it
    // (value "" removes it).
    void attr(int port, const std::string& name, const std::string& value);

private:
    std::unique_ptr<b500test::NetNs> agentNs_, farNs_;
    std::unique_ptr<b500test::AgentUnderTest> agent_;
    std::unique_ptr<b500test::Peer> responder_;
    std::string peerMac_;
};

// tshark on a far end of a wire: start() returns once it captures; frames()
// stops it and gives one line per frame of the fields asked for.
class FarCapture {
public:
    FarCapture(VlanTestbed& bed, const std::string& dev);
    ~FarCapture();
    bool start(std::string* why);
    // "-e" fields of every frame that matches the display filter, one line
    // each, fields separated by '|'. The capture ends at the first call,
    // once at least atLeast such frames are in it (bounded).
    std::vector<std::string> frames(const std::string& filter, const std::vector<std::string>& fields,
                                    size_t atLeast = 0);

private:
    std::vector<std::string> read(const std::string& filter, const std::vector<std::string>& fields);
    VlanTestbed& bed_;
    std::string dev_;
    std::string file_;
    std::string err_;
    b500test::Peer tshark_;
    bool stopped_ = false;
};

// The source file of this tree (rel from its top).
std::string sourcePath(const std::string& rel);

}  // namespace vlantest
