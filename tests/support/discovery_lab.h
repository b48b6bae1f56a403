// The network discovery's lab, shared by its tests and its benchmark: an
// agent namespace (eth0 192.0.2.1/24, port 1 with the attributes devbind and
// inet4_gw written here), a bridge namespace, and hosts h1..h3 at
// 192.0.2.11-13 on veth legs of the bridge; .10 and .14 stay silent. Peers
// start on demand: snmpd and nmbd with every file they write under the lab's
// directory (nmbd in a mount namespace of its own with /run on tmpfs), and
// scripted peers (python3) in any host.
#pragma once

#include "agent_under_test.h"
#include "netns.h"
#include "test_env.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace disctest {

constexpr int kHosts = 3;

class DiscoveryLab {
public:
    // Namespaces, bridge, addresses and the agent with port 1 on eth0.
    bool up(std::string* why);

    b500test::NetNs& agentNs() { return *agentNs_; }
    b500test::NetNs& bridgeNs() { return *bridgeNs_; }
    // Host i (1..3) at 192.0.2.1i, interface e0.
    b500test::NetNs& host(int i) { return *hosts_[i - 1]; }
    b500test::AgentUnderTest& agent() { return *agent_; }
    const std::string& dir() const { return dir_.path(); }
    static std::string hostAddr(int i) { return "192.0.2.1" + std::to_string(i); }
    // The MAC of host i's e0, lower case.
    std::string mac(int i);

    // Peers; each start gives the peer (owned by the lab) or null with why.
    // snmpd in host i answering community for sysDescr descr.
    b500test::Peer* startSnmpd(int i, const std::string& descr, const std::string& community, std::string* why);
    // nmbd in host i as name in workgroup; master: preferred local master.
    b500test::Peer* startNmbd(int i, const std::string& name, const std::string& workgroup, bool master,
                              std::string* why);
    // tests/nettest/peers/<script> args in host i, once it printed "ready".
    b500test::Peer* startScript(int i, const std::string& script, const std::vector<std::string>& args,
                                std::string* why);
    // Stops one peer.
    void stopPeer(b500test::Peer* peer);
    // Waits (bounded) until nbtscan from the agent shows needle for host i.
    bool waitNetbios(int i, const std::string& needle, int timeoutMs);
    // The directory the agent's SNMP client is pointed at (SNMP_PERSISTENT_DIR).
    std::string snmpClientDir() const { return dir() + "/agent-snmp"; }

    // iptools-cli --json in the agent namespace.
    b500::ProcessResult cli(const std::vector<std::string>& args, int64_t timeoutMs = 120000);

private:
    // Made first, so removed last: snmpd writes its persistent state into it
    // when it stops, and the agent's SNMP client works in it.
    b500test::TempDir dir_;
    std::unique_ptr<b500test::NetNs> agentNs_, bridgeNs_;
    std::vector<std::unique_ptr<b500test::NetNs>> hosts_;
    std::unique_ptr<b500test::AgentUnderTest> agent_;
    b500test::Peer* startPeer(int i, const std::vector<std::string>& argv, const std::string& base, std::string* why);

    std::vector<std::unique_ptr<b500test::Peer>> peers_;
};

// The 20122 reports of iptools-cli --json output: the fields of each, in order,
// with "ms" added.
std::vector<nlohmann::json> discReports(const std::string& out);

}  // namespace disctest
