// The testbed of the transfer tests and benchmarks: an agent namespace
// (eth0 192.0.2.1, 2001:db8::1) with netagent, port 1 on eth0 and port 2 on
// lo; a peer namespace (p0 192.0.2.2 and .3, 2001:db8::2) on the other end
// of the wire; a silent network 198.51.100.0/24 routed to the peer, which
// drops it. Servers are started on demand through peers() (peer namespace)
// and local() (the agent's loopback).
#pragma once

#include "agent_under_test.h"
#include "netns.h"
#include "transfer_peers.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace transfertest {

class TransferTestbed {
public:
    static constexpr const char* kSilentNet = "198.51.100.0/24";
    static constexpr const char* kSilentHost = "198.51.100.1";

    // Namespaces, wire, addresses and the agent with its two ports.
    bool up(const std::vector<std::string>& agentEnv, std::string* why);

    b500test::NetNs& agentNs() { return *agentNs_; }
    b500test::NetNs& peerNs() { return *peerNs_; }
    TransferPeers& peers() { return *peers_; }
    TransferPeers& local() { return *local_; }
    b500test::AgentUnderTest& agent() { return *agent_; }
    // A file holding the FTP password (never on a command line).
    const std::string& passwordFile() const { return password_; }

    // iptools-cli in the agent namespace.
    b500::ProcessResult cli(const std::vector<std::string>& args, int64_t timeoutMs = 120000);

private:
    bool openPort(int port, const std::string& dev, const std::string& gw, std::string* why);

    std::unique_ptr<b500test::NetNs> agentNs_, peerNs_;
    std::unique_ptr<TransferPeers> peers_, local_;
    std::unique_ptr<b500test::AgentUnderTest> agent_;
    std::string password_;
};

}  // namespace transfertest

namespace transfertest {

// One report line of iptools-cli: "<ms> NAME(type) port=.. cookie=.. k=v ...".
struct CliLine {
    int64_t ms = 0;
    int type = 0;
    std::map<std::string, std::string> f;
    // The field as a number, -1 when absent.
    long long num(const std::string& key) const;
};

std::vector<CliLine> parseCliLines(const std::string& out);
std::vector<CliLine> linesOfType(const std::vector<CliLine>& all, int type);

// A session that iptools-cli stops kStopAfterMs into it, in one phase of one
// engine: against the silent network (connects), vsftpd with pub/5G and
// incoming/ (data), nginx's /slow (body), the sink on 5001 (TCP client) and
// a server port nobody feeds.
struct StopCase {
    const char* name;
    std::vector<std::string> args;  // with "--for"
    int finalType;
};
constexpr int kStopAfterMs = 1000;
std::vector<StopCase> stopCases(const std::string& passwordFile);

}  // namespace transfertest
