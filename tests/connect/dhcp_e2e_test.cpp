// The DHCP client against scripted and misbehaving servers, stray traffic
// and stops in each of its waits.
#include "conn_e2e_fixture.h"

namespace {

using namespace conne2e;

TEST_F(ConnE2E, ScriptedServerReplies)
{
    struct Row {
        const char* mode;
        int exit;
        const char* ip;
        long long lease;
        long long withDns;  // -1: not looked at
    } rows[] = {
        {"short", 0, "192.0.2.77", 120, -1},        {"op1", 0, "192.0.2.77", 120, -1},
        {"badcookie", 0, "192.0.2.77", 120, -1},    {"yiaddr0", 0, "192.0.2.77", 120, -1},
        {"yiaddr-bcast", 0, "192.0.2.77", 120, -1}, {"yiaddr-mcast", 0, "192.0.2.77", 120, -1},
        {"pads", 0, "192.0.2.77", 120, -1},         {"past-end", 0, "192.0.2.77", 0, 0},
        {"lease2", 0, "192.0.2.77", 0, -1},         {"leaseinf", 0, "192.0.2.77", -1, -1},
        {"dns3", 0, "192.0.2.77", 0, 0},            {"dns5", 0, "192.0.2.77", 0, 1},
        {"dns9", 0, "192.0.2.77", 0, 2},            {"nak", 1, "0.0.0.0", 0, -1},
    };
    const std::string script = std::string(getenv("B500_SOURCE_DIR") ? getenv("B500_SOURCE_DIR") : "..") +
                               "/tests/connect/peers/dhcp_script.py";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        bed.stopLanPeers();
        std::string why;
        ASSERT_TRUE(bed.startLanPeer({"python3", script, row.mode}, &why, 67)) << why;
        std::vector<std::string> args = {"ipv4", "--port", "1", "--dhcp"};
        if (row.withDns < 0)
            args.push_back("--no-gw-dns");
        const size_t before = bed.agent().err().size();
        auto r = bed.cli(args);
        EXPECT_EQ(r.exitCode, row.exit) << log(r);
        auto f = final(r);
        EXPECT_EQ(f.get("ip_addr"), row.ip);
        EXPECT_EQ(f.num("dhcp_leasetime"), row.lease);
        if (row.withDns >= 0)
            EXPECT_EQ(f.num("with_dns"), row.withDns);
        if (row.exit)
            EXPECT_EQ(requestTries(before), 1) << "a NAK ends the tries at once";
    }
}

// A fix reports as a connect does: once its DHCP step starts, before each
// probe, and at the end, when it has its result; every report before the
// last one says "in progress". What the port holds afterwards is what its
// attributes and net-stat say.
TEST_F(ConnE2E, FixReportsOnlyWhatItHasDone)
{
    enum Server { kHostOwned, kDnsmasq };
    struct Row {
        const char* name;
        Server server;  // kHostOwned: the scripted server offers h1's 192.0.2.9
        int connectExit;
        std::vector<long long> connectSteps;  // overall step of each 20106 of the connect
        // dnsmasq restarted on another range before the fix: it refuses the
        // lease. Port 3 (eth1:1) then holds an address in the lease's subnet.
        bool refuse;
        std::vector<std::string> fix;
        int fixExit;
        std::vector<long long> fixSteps;
        const char* ipStatus;  // net-stat's ip_status once the fix has ended
        bool keepsAddress;     // eth1 holds the lease's address after the fix
    } rows[] = {
        {"offered address another host owns, then continue", kHostOwned, 1, {4, 5}, false,
         {"--policy", "continue"}, 0, {4, 6}, "pass", true},
        {"renewal after a stopped address step", kHostOwned, 1, {4, 5}, false,
         {"--renew", "--policy", "continue"}, 0, {4, 4, 6}, "pass", true},
        {"renewal", kDnsmasq, 0, {4, 4, 4, 6}, false, {"--renew"}, 0, {4, 4, 4, 6}, "pass", true},
        {"renewal refused beside an alias port", kDnsmasq, 0, {4, 4, 4, 6}, true, {"--renew"}, 1, {4, 5}, "unknown",
         false},
    };
    auto steps = [](const b500::ProcessResult& r) {
        std::vector<long long> out;
        for (const auto& rep : cliReports(r.out, 20106)) {
            out.push_back(rep.num("overall_step"));
            EXPECT_EQ(rep.num("switch_on"), 1);
        }
        return out;
    };
    const std::string statFile = bed.agent().root() + "/proc/sys/net/konet/port-1/net-stat";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string why;
        bed.stopLanPeers();
        // A DNS server that never answers: each DNS probe takes its full 2 s,
        // so a report sent before the probes cannot pass for the last one.
        ASSERT_TRUE(bed.startLanPeer({"python3", "-c",
                                      "import socket\ns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                      "s.bind(('192.0.2.1', 53))\nwhile True: s.recv(2048)\n"},
                                     &why, 53))
            << why;
        if (row.server == kHostOwned) {
            bed.stopDhcp();
            ASSERT_TRUE(bed.startLanPeer({"python3", peerScript("dhcp_script.py"), "good", "br0", "192.0.2.9"}, &why, 67))
                << why;
        } else {
            ASSERT_TRUE(bed.startDhcp(&why)) << why;
        }

        auto c = bed.cli({"ipv4", "--port", "1", "--dhcp"});
        ASSERT_EQ(c.exitCode, row.connectExit) << log(c);
        EXPECT_EQ(steps(c), row.connectSteps) << log(c);
        auto conflicts = cliReports(c.out, 20107);
        if (row.server == kHostOwned) {
            ASSERT_EQ(conflicts.size(), 1u) << log(c);
            EXPECT_EQ(conflicts[0].num("ipconflict_type"), 3);
            EXPECT_EQ(conflicts[0].get("host_ip"), "192.0.2.9");
        } else {
            EXPECT_TRUE(conflicts.empty()) << log(c);
        }
        const std::string lease = final(c).get("ip_addr");
        const std::string xidBefore = statKey(b500test::readFile(statFile), "dhcp_req_xid");

        if (row.refuse) {
            ASSERT_TRUE(bed.openPort(3, "eth1", 1, &why)) << why;
            auto a = bed.cli({"ipv4", "--port", "3", "--static", "--addr", "192.0.2.78/24", "--no-gw-dns"});
            ASSERT_EQ(cliReports(a.out, 20107).size(), 1u) << log(a);  // the subnet of port 1
            ASSERT_EQ(bed.cli({"fix", "--port", "3", "--policy", "continue"}).exitCode, 0);
            ASSERT_TRUE(bed.startDhcp(&why, {}, false, "192.0.2.200,192.0.2.220")) << why;
        }
        std::vector<std::string> args = {"fix", "--port", "1"};
        args.insert(args.end(), row.fix.begin(), row.fix.end());
        const size_t logBefore = bed.agent().err().size();
        auto f = bed.cli(args);
        // Read at once: the client's exit is the moment a user looks.
        const std::string stat = b500test::readFile(statFile);
        const auto addrs = bed.agentAddrs("eth1");
        EXPECT_EQ(f.exitCode, row.fixExit) << log(f);
        EXPECT_EQ(steps(f), row.fixSteps) << log(f);
        auto last = final(f);
        EXPECT_EQ(statKey(stat, "ip_status"), row.ipStatus) << stat;
        const bool renew = std::find(row.fix.begin(), row.fix.end(), "--renew") != row.fix.end();
        if (renew && !row.refuse)
            EXPECT_NE(statKey(stat, "dhcp_req_xid"), xidBefore) << "the renewal's request is in net-stat";
        if (row.keepsAddress) {
            EXPECT_EQ(last.get("ip_addr"), lease);
            EXPECT_EQ(addrs, std::vector<std::string>{lease + "/24"});
            EXPECT_EQ(bed.attr(1, "inet4_ip"), lease);
            // The last report comes after the probes of this job.
            EXPECT_EQ(last.num("gw_probed"), 1) << log(f);
            if (row.server == kDnsmasq)
                EXPECT_EQ(last.num("dns1_probed"), 1) << log(f);
        } else {
            EXPECT_EQ(requestTries(logBefore), 1) << "a refusal ends the renewal at once";
            EXPECT_EQ(last.num("dhcp_step"), 5);
            EXPECT_EQ(last.num("ip_step"), 0);
            EXPECT_EQ(last.get("ip_addr"), "0.0.0.0");
            EXPECT_EQ(addrs, std::vector<std::string>{"192.0.2.78/24"}) << "port 3's address stays";
            EXPECT_EQ(bed.attr(3, "inet4_ip"), "192.0.2.78");
            EXPECT_EQ(bed.agentNs().run({"sysctl", "-n", "net.ipv4.conf.eth1.promote_secondaries"}).out, "0\n")
                << "the device's setting is put back";
            for (const char* a : {"inet4_ip", "inet4_gw", "inet4_dns1", "inet4_dns2"})
                EXPECT_EQ(bed.attr(1, a), "0.0.0.0") << a;
        }
    }
}

// A renewal acknowledged with another lease is taken as a DHCP client takes
// a new one: the old address leaves the device (the server takes it as
// free), the new one goes on, gateway and DNS server as acknowledged, and
// another port of the device keeps its address. The final report, net-stat,
// the attributes and the device agree after each step.
TEST_F(ConnE2E, RenewalAcknowledgedWithAnotherLease)
{
    struct Row {
        const char* name;
        const char* renewed;  // the address the renewal is acknowledged with
        const char* router;   // and its router and DNS server
        bool hostOwned;       // renewed is h1's: the renewal stops at a host duplicate
    } rows[] = {
        {"another address, gateway and DNS server", "192.0.2.141", "192.0.2.9", false},
        {"the same address, another gateway and DNS server", "192.0.2.140", "192.0.2.9", false},
        {"another address that another host answers for", "192.0.2.9", "192.0.2.1", true},
    };
    const std::set<int> open = {1, 5};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string why;
        bed.stopLanPeers();
        ASSERT_TRUE(bed.startLanPeer({"python3", peerScript("dhcp_script.py"), "moves", "br0", "192.0.2.140",
                                      row.renewed, row.router},
                                     &why, 67))
            << why;
        auto c = bed.cli({"ipv4", "--port", "1", "--dhcp"});
        ASSERT_EQ(c.exitCode, 0) << log(c);
        ASSERT_EQ(final(c).get("ip_addr"), "192.0.2.140");
        ASSERT_TRUE(bed.openPort(5, "eth1", 0, &why)) << why;
        ASSERT_EQ(bed.cli({"ipv4", "--port", "5", "--static", "--addr", "198.18.5.5/24", "--no-gw-dns"}).exitCode, 0);
        EXPECT_EQ(heldAddrs(), recordedAddrs(open));

        auto f = bed.cli({"fix", "--port", "1", "--renew"});
        const std::string stat = netStat(1);
        EXPECT_EQ(f.exitCode, row.hostOwned ? 1 : 0) << log(f);
        EXPECT_EQ(heldAddrs(), recordedAddrs(open));
        EXPECT_EQ(routes4(), prefixRoutes4());
        EXPECT_EQ(bed.attr(5, "inet4_ip"), "198.18.5.5");
        const auto last = final(f);
        EXPECT_EQ(last.get("ip_addr"), row.renewed);
        EXPECT_EQ(statKey(stat, "dhcp_ip_addr"), row.renewed) << stat;
        auto conflicts = cliReports(f.out, 20107);
        if (row.hostOwned) {
            // The old address went; the new one is another host's.
            ASSERT_EQ(conflicts.size(), 1u) << log(f);
            EXPECT_EQ(conflicts[0].num("ipconflict_type"), 3);
            EXPECT_EQ(conflicts[0].get("host_ip"), row.renewed);
            EXPECT_EQ(last.num("ip_step"), 5);
            EXPECT_EQ(statKey(stat, "ip_status"), "fail") << stat;
            for (const char* a : {"inet4_ip", "inet4_gw", "inet4_dns1"})
                EXPECT_EQ(bed.attr(1, a), "0.0.0.0") << a;
            EXPECT_EQ(bed.agentAddrs("eth1"), std::vector<std::string>{"198.18.5.5/24"});
        } else {
            EXPECT_TRUE(conflicts.empty()) << log(f);
            EXPECT_EQ(last.num("overall_step"), 6) << log(f);
            EXPECT_EQ(last.get("gw_addr"), row.router);
            EXPECT_EQ(last.get("dns1_addr"), row.router);
            EXPECT_EQ(statKey(stat, "ip_status"), "pass") << stat;
            EXPECT_EQ(bed.attr(1, "inet4_ip"), row.renewed);
            EXPECT_EQ(bed.attr(1, "inet4_gw"), row.router);
            EXPECT_EQ(bed.attr(1, "inet4_dns1"), row.router);
            auto addrs = bed.agentAddrs("eth1");
            std::sort(addrs.begin(), addrs.end());
            std::vector<std::string> want = {"198.18.5.5/24", std::string(row.renewed) + "/24"};
            std::sort(want.begin(), want.end());
            EXPECT_EQ(addrs, want);
        }
        EXPECT_EQ(bed.cli({"close", "--port", "5"}).exitCode, 0);
        EXPECT_EQ(bed.cli({"disconnect", "--port", "1"}).exitCode, 0);
        EXPECT_TRUE(heldAddrs().empty());
    }
}

TEST_F(ConnE2E, OfferNeverAcknowledged)
{
    const std::string script = std::string(getenv("B500_SOURCE_DIR") ? getenv("B500_SOURCE_DIR") : "..") +
                               "/tests/connect/peers/dhcp_script.py";
    std::string why;
    ASSERT_TRUE(bed.startLanPeer({"python3", script, "offer-only"}, &why, 67)) << why;
    auto r = bed.cli({"ipv4", "--port", "1", "--dhcp"});
    EXPECT_EQ(r.exitCode, 1) << log(r);
    EXPECT_EQ(final(r).num("dhcp_step"), 5);
    EXPECT_NE(bed.agent().err().find("DHCP Request(try=2)"), std::string::npos);
    EXPECT_NE(bed.agent().err().find("connect inet4 port 1 failed(ret=11)"), std::string::npos);
}

TEST_F(ConnE2E, UnicastAndTheNonLocalBindSetting)
{
    std::string why;
    ASSERT_TRUE(bed.startDhcp(&why)) << why;
    ASSERT_TRUE(bed.startCapture(&why, "udp port 67 or udp port 68")) << why;
    ASSERT_TRUE(bed.agentNs().run({"sysctl", "-qw", "net.ipv4.ip_nonlocal_bind=1"}).ok());
    auto r = bed.cli({"ipv4", "--port", "1", "--dhcp", "--unicast", "--no-gw-dns"});
    EXPECT_EQ(r.exitCode, 0) << log(r);
    std::string wire = bed.readCapture(bed.stopCapture(), {"-T", "fields", "-e", "dhcp.option.dhcp", "-e", "dhcp.flags"});
    EXPECT_NE(wire.find("1\t0x0000"), std::string::npos) << wire;
    EXPECT_EQ(wire.find("0x8000"), std::string::npos) << wire;
    auto v = bed.agentNs().run({"sysctl", "-n", "net.ipv4.ip_nonlocal_bind"});
    EXPECT_EQ(v.out, "1\n") << "a setting the step did not change is left as it was";
}

TEST_F(ConnE2E, StopInEachWait)
{
    std::string why;
    // Port 4 sits behind the unit's switch: the DHCP step opens it for all.
    ASSERT_TRUE(bed.cli({"open", "--port", "4", "--dev", "eth1", "--eswitch"}).exitCode == 0);
    struct Row {
        const char* name;
        const char* mode;  // "" : no server (the discover wait)
        const char* waitLine;
    } rows[] = {{"discover wait", "", "DHCP Discover(try=0)"}, {"request wait", "offer-only", "DHCP Request(try=0)"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bed.stopLanPeers();
        if (*row.mode)
            ASSERT_TRUE(bed.startLanPeer({"python3", peerScript("dhcp_script.py"), row.mode}, &why, 67)) << why;
        const size_t before = bed.agent().err().size();
        b500test::Peer& cli = bed.startAgentPeer({b500test::buildProgram("iptools-cli"), "ipv4", "--port", "4", "--dhcp"}, &why);
        ASSERT_TRUE(bed.agent().waitLog([&](const std::string& l) { return l.find(row.waitLine, before) != std::string::npos; },
                                        15000));
        std::string l = bed.agent().err().substr(before);
        static const std::string kStart = "child connection process(pid=";
        size_t at = l.find(kStart);
        ASSERT_NE(at, std::string::npos);
        pid_t job = atoi(l.c_str() + at + kStart.size());
        ASSERT_GT(job, 0);
        ASSERT_EQ(kill(job, SIGTERM), 0);
        EXPECT_EQ(cli.waitExit(5000), 1) << "the final report says fail";
        auto v = bed.agentNs().run({"sysctl", "-n", "net.ipv4.ip_nonlocal_bind"});
        EXPECT_EQ(v.out, "0\n");
    }
    std::string calls = b500test::readFile(bed.agent().root() + "/var/log/b500-portcfg.calls");
    EXPECT_NE(calls.find("--enable-all"), std::string::npos) << calls;
}

TEST_F(ConnE2E, ServersAndStrayTraffic)
{
    std::string why;
    // Two servers: the first offer is taken and requested once.
    ASSERT_TRUE(bed.startDhcp(&why)) << why;
    b500test::Peer other;
    b500test::Peer::Options po;
    ASSERT_TRUE(other.start(bed.hostNs(), {"python3", peerScript("dhcp_script.py"), "good", "eth0", "192.0.2.99"}, po, &why))
        << why;
    ASSERT_TRUE(bed.startCapture(&why, "udp port 67 or udp port 68")) << why;
    auto r = bed.cli({"ipv4", "--port", "1", "--dhcp", "--no-gw-dns"});
    EXPECT_EQ(r.exitCode, 0) << log(r);
    std::string wire = bed.readCapture(bed.stopCapture(), {"-Y", "dhcp.option.dhcp == 3", "-T", "fields", "-e", "dhcp.id"});
    EXPECT_EQ(std::count(wire.begin(), wire.end(), '\n'), 1) << wire;
    other.stop(2000);

    // dnsmasq pinging the address first: its offer misses the first wait.
    ASSERT_TRUE(bed.startDhcp(&why, {}, true)) << why;
    const size_t before = bed.agent().err().size();
    r = bed.cli({"ipv4", "--port", "1", "--dhcp", "--no-gw-dns"});
    EXPECT_EQ(r.exitCode, 0) << log(r);
    EXPECT_NE(bed.agent().err().find("DHCP Discover(try=1)", before), std::string::npos);

    // 1000 stray datagrams a second do not stretch the waits.
    bed.stopDhcp();
    ASSERT_TRUE(bed.startLanPeer({"python3", peerScript("flood68.py"), "br0", "1000", "30"}, &why)) << why;
    const int64_t t0 = nowMs();
    r = bed.cli({"ipv4", "--port", "1", "--dhcp", "--no-gw-dns"});
    EXPECT_EQ(r.exitCode, 1) << log(r);
    EXPECT_LT(nowMs() - t0, 25000) << "hang guard: three tries take 12 s";
}

}  // namespace
