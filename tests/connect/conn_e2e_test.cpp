// The IPv4 connection driven with iptools-cli against real peers: dnsmasq on
// the LAN bridge, the LAN's own address, other ports of the agent.
#include "conn_e2e_fixture.h"

namespace {

using namespace conne2e;

TEST_F(ConnE2E, DhcpLeaseRenewalAndNak)
{
    std::string why;
    ASSERT_TRUE(bed.startDhcp(&why)) << why;
    ASSERT_TRUE(bed.startDns(&why)) << why;
    ASSERT_TRUE(bed.startCapture(&why, "udp port 67 or udp port 68")) << why;

    auto r = bed.cli({"ipv4", "--port", "1", "--dhcp"});
    ASSERT_EQ(r.exitCode, 0) << log(r);
    auto f = final(r);
    EXPECT_EQ(f.num("overall_step"), 6);
    EXPECT_EQ(f.num("dhcp_step"), 6);
    EXPECT_EQ(f.num("dhcp_leasetime"), 120);
    EXPECT_TRUE(std::regex_match(f.get("ip_addr"), std::regex(R"(192\.0\.2\.(1[0-4][0-9]|150))"))) << f.get("ip_addr");
    EXPECT_EQ(bed.attr(1, "inet4_ip"), f.get("ip_addr"));
    EXPECT_EQ(bed.attr(1, "inet4_gw"), "192.0.2.1");
    EXPECT_EQ(bed.attr(1, "inet4_dns1"), "192.0.2.1");
    // The first report, while DHCP runs, says so.
    auto all = cliReports(r.out, 20106);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all.front().num("overall_step"), 4);
    EXPECT_EQ(all.front().num("switch_on"), 1);

    auto p = bed.cli({"ping", "--port", "1", "--host", "probe4.test", "--number", "3"});
    EXPECT_EQ(p.exitCode, 0) << log(p);
    // An HTTP transfer over the port, by name through the lease's DNS server.
    std::ofstream(bed.dir() + "/index.html") << std::string(10000, 'x');
    ASSERT_TRUE(bed.startLanPeer({"python3", "-m", "http.server", "80", "--bind", "192.0.2.1", "--directory", bed.dir()},
                                 &why));
    b500::ProcessResult h;
    for (int i = 0; i < 50; ++i) {  // until the server listens (bounded)
        h = bed.cli({"httpget", "--port", "1", "--url", "http://probe4.test/index.html"});
        if (h.exitCode == 0)
            break;
        usleep(100000);
    }
    EXPECT_EQ(h.exitCode, 0) << log(h);

    std::string cap = bed.stopCapture();
    std::string wire = bed.readCapture(cap, {"-T", "fields", "-e", "dhcp.option.dhcp", "-e", "dhcp.flags"});
    EXPECT_EQ(std::count(wire.begin(), wire.end(), '\n'), 4) << wire;  // DISCOVER, OFFER, REQUEST, ACK
    EXPECT_NE(wire.find("1\t0x8000"), std::string::npos) << wire;
    EXPECT_NE(wire.find("3\t0x8000"), std::string::npos) << wire;

    const std::string statFile = bed.agent().root() + "/proc/sys/net/konet/port-1/net-stat";
    const std::string xid = b500test::readFile(statFile);
    auto renew = bed.cli({"fix", "--port", "1", "--renew"});
    EXPECT_EQ(renew.exitCode, 0) << log(renew);
    auto xidOf = [](const std::string& stat) {
        std::smatch m;
        static const std::regex re(R"(dhcp_req_xid='(0x[0-9a-f]+)')");
        return std::regex_search(stat, m, re) ? std::string(m[1]) : std::string();
    };
    std::string before = xidOf(xid);
    std::string stat = b500test::readFile(statFile);
    EXPECT_FALSE(before.empty());
    EXPECT_NE(xidOf(stat), before);

    // Another range: the server refuses the old address at once.
    ASSERT_TRUE(bed.startDhcp(&why, {}, false, "192.0.2.200,192.0.2.220")) << why;
    const int64_t t0 = nowMs();
    auto nak = bed.cli({"fix", "--port", "1", "--renew"});
    EXPECT_EQ(nak.exitCode, 1) << log(nak);
    EXPECT_LT(nowMs() - t0, 3000);
    EXPECT_EQ(final(nak).num("dhcp_step"), 5);
}

TEST_F(ConnE2E, NoServerFailsAfterThreeDiscovers)
{
    const int64_t t0 = nowMs();
    auto r = bed.cli({"ipv4", "--port", "1", "--dhcp"});
    const int64_t took = nowMs() - t0;
    EXPECT_EQ(r.exitCode, 1) << log(r);
    EXPECT_EQ(final(r).num("dhcp_step"), 5);
    EXPECT_GE(took, 11000);
    EXPECT_LT(took, 30000);
}

TEST_F(ConnE2E, StaticConflictFixAndDisconnect)
{
    auto r = bed.cli({"ipv4", "--port", "1", "--static", "--addr", "192.0.2.1/24"});
    EXPECT_EQ(r.exitCode, 1) << log(r);
    auto conflicts = cliReports(r.out, 20107);
    ASSERT_EQ(conflicts.size(), 1u) << log(r);
    EXPECT_EQ(conflicts[0].num("ipconflict_type"), 3);
    EXPECT_EQ(conflicts[0].get("host_mac"), bed.bridgeMac());

    auto fix = bed.cli({"fix", "--port", "1", "--policy", "continue"});
    EXPECT_EQ(fix.exitCode, 0) << log(fix);
    EXPECT_EQ(bed.agentAddrs("eth1"), std::vector<std::string>{"192.0.2.1/24"});

    auto d = bed.cli({"disconnect", "--port", "1"});
    EXPECT_EQ(d.exitCode, 0) << log(d);
    auto rows = cliReports(d.out, 20106);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().num("switch_on"), 0);
    EXPECT_TRUE(bed.agentAddrs("eth1").empty());
    for (const char* a : {"inet4_ip", "inet4_gw", "inet4_dns1", "inet4_dns2"})
        EXPECT_EQ(bed.attr(1, a), "0.0.0.0") << a;
}

TEST_F(ConnE2E, UnusableStaticAddressTouchesNothing)
{
    auto r = bed.cli({"ipv4", "--port", "1", "--static", "--addr", "0.0.0.0/24"});
    EXPECT_EQ(r.exitCode, 1) << log(r);
    EXPECT_EQ(final(r).num("ip_step"), 5);
    EXPECT_NE(bed.agent().err().find("connect inet4 port 1 failed(ret=21)"), std::string::npos);
}

TEST_F(ConnE2E, JobsOfAPort)
{
    std::string why;
    // A DHCP connect that waits for a server nobody runs ...
    b500test::Peer& first = bed.startAgentPeer({b500test::buildProgram("iptools-cli"), "ipv4", "--port", "1", "--dhcp"}, &why);
    ASSERT_TRUE(bed.agent().waitLog([](const std::string& l) { return l.find("DHCP Discover(try=0)") != std::string::npos; },
                                    10000));
    // ... is stopped by the next connect, which takes the old one down first.
    auto r = bed.cli({"ipv4", "--port", "1", "--static", "--addr", "192.0.2.60/24", "--no-gw-dns"});
    EXPECT_EQ(r.exitCode, 0) << log(r);
    EXPECT_NE(first.waitExit(10000), -1) << "the first command got its final report";
    EXPECT_NE(bed.agent().err().find("Net Connect process(pic="), std::string::npos);

    // A port never opened: nothing starts, nothing answers.
    auto none = bed.cli({"ipv4", "--port", "7", "--dhcp", "--wait", "2"});
    EXPECT_EQ(none.exitCode, 2) << log(none);

    // A connection job of a daemon that ends ends with it (it holds the
    // command port it inherited); the next daemon then serves the port
    // again, and its connect works on the port alone.
    bed.startAgentPeer({b500test::buildProgram("iptools-cli"), "ipv4", "--port", "1", "--dhcp"}, &why);
    ASSERT_TRUE(bed.agent().waitLog(
        [](const std::string& l) { return l.rfind("DHCP Discover(try=0)") != l.find("DHCP Discover(try=0)"); }, 10000));
    bed.agent().stop(3000);
    ASSERT_TRUE(bed.agent().start(&why)) << why;
    auto again = bed.cli({"ipv4", "--port", "1", "--static", "--addr", "192.0.2.61/24", "--no-gw-dns"});
    EXPECT_EQ(again.exitCode, 0) << log(again);
    EXPECT_EQ(bed.agentAddrs("eth1"), std::vector<std::string>{"192.0.2.61/24"});
}

TEST_F(ConnE2E, ConflictsWithOtherPorts)
{
    std::string why;
    ASSERT_TRUE(bed.openPort(2, "eth2", 0, &why)) << why;
    ASSERT_TRUE(bed.openPort(3, "eth1", 1, &why)) << why;
    ASSERT_EQ(bed.cli({"ipv4", "--port", "2", "--static", "--addr", "192.0.2.70/24", "--no-gw-dns"}).exitCode, 0);

    // The address of another port: always stops, always reported.
    auto r = bed.cli({"ipv4", "--port", "1", "--static", "--addr", "192.0.2.70/24", "--no-gw-dns"});
    EXPECT_EQ(r.exitCode, 1) << log(r);
    auto c = cliReports(r.out, 20107);
    ASSERT_EQ(c.size(), 1u) << log(r);
    EXPECT_EQ(c[0].num("ipconflict_type"), 1);
    EXPECT_EQ(c[0].num("port_other"), 2);
    EXPECT_EQ(c[0].get("addr_other"), "192.0.2.70");
    auto f = bed.cli({"fix", "--port", "1", "--policy", "continue"});
    EXPECT_EQ(f.exitCode, 1) << log(f);
    EXPECT_EQ(cliReports(f.out, 20107).size(), 1u);

    // The subnet of another port on the same device.
    ASSERT_EQ(bed.cli({"ipv4", "--port", "3", "--static", "--addr", "192.0.2.71/24", "--no-gw-dns"}).exitCode, 0);
    r = bed.cli({"ipv4", "--port", "1", "--static", "--addr", "192.0.2.72/24", "--no-gw-dns"});
    EXPECT_EQ(r.exitCode, 1) << log(r);
    c = cliReports(r.out, 20107);
    ASSERT_EQ(c.size(), 1u) << log(r);
    EXPECT_EQ(c[0].num("ipconflict_type"), 2);
    EXPECT_EQ(c[0].num("port_other"), 3);
    f = bed.cli({"fix", "--port", "1", "--policy", "abort"});
    EXPECT_EQ(f.exitCode, 1) << log(f);
    EXPECT_TRUE(cliReports(f.out, 20107).empty()) << "abort stops silently";
    f = bed.cli({"fix", "--port", "1", "--policy", "continue"});
    EXPECT_EQ(f.exitCode, 0) << log(f);
    EXPECT_EQ(bed.attr(1, "inet4_ip"), "192.0.2.72");
}

TEST_F(ConnE2E, Probes)
{
    std::string why;
    ASSERT_TRUE(bed.startDns(&why)) << why;
    const std::string arp = peerScript("arp_second.py");
    b500test::Peer second;
    b500test::Peer::Options po;
    ASSERT_TRUE(second.start(bed.hostNs(), {"python3", arp, "eth0", "192.0.2.251"}, po, &why)) << why;
    struct Row {
        const char* name;
        std::vector<std::string> extra;
        long long withGw, gwAvailable, dns1Available;
        bool probes;
    } rows[] = {
        {"gateway silent", {"--gw", "192.0.2.250"}, 1, 0, 0, true},
        {"gateway answers the second ARP", {"--gw", "192.0.2.251"}, 1, 1, 0, true},
        {"DNS resolves probe4.test", {"--gw", "192.0.2.1", "--dns", "192.0.2.1"}, 1, 1, 1, true},
        {"no gateway, no DNS", {"--no-gw-dns"}, 0, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = bed.agent().err().size();
        std::vector<std::string> args = {"ipv4", "--port", "1", "--static", "--addr", "192.0.2.80/24"};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        auto r = bed.cli(args);
        EXPECT_EQ(r.exitCode, 0) << log(r);
        auto f = final(r);
        EXPECT_EQ(f.num("with_gw"), row.withGw);
        EXPECT_EQ(f.num("gw_available"), row.gwAvailable);
        EXPECT_EQ(f.num("dns1_available"), row.dns1Available);
        const std::string lines = bed.agent().err().substr(before);
        EXPECT_EQ(lines.find("probe gateway(first try)") != std::string::npos, row.probes);
    }
}

}  // namespace
