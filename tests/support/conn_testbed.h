// The testbed of the connection tests and benchmarks: the agent's namespace
// with eth1 and eth2, a LAN namespace with the bridge br0 (192.0.2.1/24,
// 2001:db8:1::1/64) that both wires and the host namespace h1 hang on, the
// agent on a private unit root, and the peers of the LAN: dnsmasq as DHCP
// server (and as DNS server for probe4.test), scripts, tcpdump on br0.
#pragma once

#include "agent_under_test.h"
#include "netns.h"
#include "test_env.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace conntest {

class ConnTestbed {
public:
    struct Options {
        std::vector<std::string> agentEnv;
        bool openPort1 = true;  // port 1 on eth1
        std::function<void(const std::string& root)> prepareRoot;  // before the agent starts
    };

    ConnTestbed();
    ~ConnTestbed();

    bool up(const Options& options, std::string* why);
    bool up(std::string* why) { return up(Options(), why); }

    b500test::NetNs& agentNs() { return *agentNs_; }
    b500test::NetNs& lanNs() { return *lanNs_; }
    b500test::NetNs& hostNs() { return *hostNs_; }
    b500test::AgentUnderTest& agent() { return *agent_; }
    // A directory of the test's own for peer files.
    const std::string& dir() const { return dir_.path(); }

    // dnsmasq as DHCP server on br0 (the options: range, 2 min
    // leases, router and DNS 192.0.2.1, authoritative, --no-ping unless
    // ping is set), plus extra options.
    bool startDhcp(std::string* why, const std::vector<std::string>& extra = {}, bool ping = false,
                   const std::string& range = "192.0.2.100,192.0.2.150");
    void stopDhcp();
    // dnsmasq as DNS server on 192.0.2.1:53 answering probe4.test.
    bool startDns(std::string* why);
    // Any other program in the LAN namespace (a scripted server); with
    // udpPort, ready once something listens on it.
    bool startLanPeer(const std::vector<std::string>& argv, std::string* why, int udpPort = 0);
    // Any program in the agent's namespace, in the background (a client
    // command whose end the test does not wait for).
    b500test::Peer& startAgentPeer(const std::vector<std::string>& argv, std::string* why);
    void stopLanPeers();

    // tcpdump -w on br0 until stopCapture(), which returns the file.
    bool startCapture(std::string* why, const std::string& filter = "");
    std::string stopCapture();
    // The running capture's file (tcpdump writes it packet by packet).
    const std::string& captureFile() const { return captureFile_; }
    // tshark's output for a capture (its arguments after "-r FILE").
    std::string readCapture(const std::string& file, const std::vector<std::string>& tsharkArgs);

    // Opens a port of the agent on a device (and alias).
    bool openPort(int port, const std::string& dev, int alias, std::string* why);
    b500::ProcessResult cli(const std::vector<std::string>& args, int64_t timeoutMs = 120000);
    std::string attr(int port, const std::string& name) const;
    // The standard error of every peer started so far.
    std::string peerLogs() const;
    // The MAC of br0 in upper-case hexadecimal pairs.
    std::string bridgeMac();
    // IPv4 addresses of a device in the agent's namespace ("a/len" each).
    std::vector<std::string> agentAddrs(const std::string& dev);

private:
    static void stopVlanStandins(const std::string& dir);
    // Until something listens on the UDP port in the LAN namespace, or the
    // peer that should ends.
    bool waitUdp(b500test::Peer& peer, int port, std::string* why);

    b500test::TempDir dir_;
    std::unique_ptr<b500test::NetNs> agentNs_, lanNs_, hostNs_;
    std::unique_ptr<b500test::AgentUnderTest> agent_;
    std::unique_ptr<b500test::Peer> dhcp_, dns_, capture_;
    std::vector<std::unique_ptr<b500test::Peer>> lanPeers_, agentPeers_;
    std::string captureFile_;
    int serial_ = 0;
};

// The iptools-cli lines of one report type with their fields.
struct CliReport {
    int type = 0;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string get(const std::string& key) const;
    long long num(const std::string& key) const;  // the leading number, -1 when absent
};
std::vector<CliReport> cliReports(const std::string& out, int type = 0);

}  // namespace conntest
