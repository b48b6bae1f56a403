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
    const size_t logBefore = bed.agent().err().size();
    auto nak = bed.cli({"fix", "--port", "1", "--renew"});
    EXPECT_EQ(nak.exitCode, 1) << log(nak);
    EXPECT_EQ(requestTries(logBefore), 1) << "a refusal ends the renewal at once";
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

// What a port set up must go when its kind changes and when it is
// disconnected or closed, and what it must leave to the other ports of its
// device: after every step the global addresses on eth1 and eth2 are exactly
// those the open ports' attributes record, the IPv4 routes those that these
// addresses make, no port keeps attributes of a kind other than its
// net-type's, and at the end of a row nothing the ports set up is left.
TEST_F(ConnE2E, KindChangesLeaveNothingBehind)
{
    std::string why;
    // The kernel configures nothing of its own from the advertisements.
    for (const char* dev : {"eth1", "eth2"})
        ASSERT_TRUE(bed.agentNs().run({"sysctl", "-qw", std::string("net.ipv6.conf.") + dev + ".accept_ra=0"}).ok());
    ASSERT_TRUE(bed.startDhcp(&why, {"--enable-ra", "--dhcp-range=2001:db8:1::,ra-only,64", "--ra-param=br0,4"}))
        << why;
    ASSERT_TRUE(bed.startDns(&why)) << why;

    struct Step {
        std::vector<std::string> args;
        int exit;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        const char* neverSource;  // an address no packet on the LAN may come from
    } rows[] = {
        {"IPv4, then IPv6 static on an alias port, then its disconnect and close",
         {{{"open", "--port", "3", "--dev", "eth1", "--alias", "1"}, 0},
          {{"ipv4", "--port", "3", "--static", "--addr", "192.0.2.78/24", "--no-gw-dns"}, 0},
          {{"ipv6", "--port", "3", "--static", "--addr", "2001:db8:1::78/64", "--no-gw-dns"}, 0},
          {{"disconnect", "--port", "3"}, 0},
          {{"close", "--port", "3"}, 0}},
         nullptr},
        {"IPv6, then IPv4 static on port 1",
         {{{"ipv6", "--port", "1", "--static", "--addr", "2001:db8:1::79/64", "--no-gw-dns"}, 0},
          {{"ipv4", "--port", "1", "--static", "--addr", "192.0.2.79/24", "--no-gw-dns"}, 0},
          {{"disconnect", "--port", "1"}, 0}},
         nullptr},
        {"DHCPv4, then autoconfiguration on ports 1 and 2",
         {{{"open", "--port", "2", "--dev", "eth2"}, 0},
          {{"ipv4", "--port", "1", "--dhcp"}, 0},
          {{"ipv4", "--port", "2", "--dhcp"}, 0},
          {{"ipv6", "--port", "1", "--auto"}, 0},
          {{"ipv6", "--port", "2", "--auto"}, 0},
          {{"disconnect", "--port", "1"}, 0},
          {{"close", "--port", "2"}, 0}},
         nullptr},
        {"a disconnect beside an alias port in the same subnet",
         {{{"open", "--port", "3", "--dev", "eth1", "--alias", "1"}, 0},
          {{"ipv4", "--port", "1", "--static", "--addr", "192.0.2.80/24", "--no-gw-dns"}, 0},
          {{"ipv4", "--port", "3", "--static", "--addr", "192.0.2.81/24", "--no-gw-dns"}, 1},  // subnet of port 1
          {{"fix", "--port", "3", "--policy", "continue"}, 0},
          {{"disconnect", "--port", "1"}, 0},
          {{"close", "--port", "3"}, 0}},
         nullptr},
        {"two ports on one device, each with its own address",
         {{{"open", "--port", "5", "--dev", "eth1"}, 0},
          {{"ipv4", "--port", "5", "--static", "--addr", "198.18.2.5/24", "--no-gw-dns"}, 0},
          {{"ipv4", "--port", "1", "--static", "--addr", "198.18.3.1/24", "--no-gw-dns"}, 0},  // beside port 5's
          {{"ipv4", "--port", "1", "--static", "--addr", "198.18.2.5/24", "--no-gw-dns"}, 1},  // port 5's address
          {{"ipv4", "--port", "1", "--static", "--addr", "198.18.2.6/24", "--no-gw-dns"}, 1},  // port 5's subnet
          {{"fix", "--port", "1", "--policy", "continue"}, 0},
          {{"disconnect", "--port", "5"}, 0},
          {{"ipv4", "--port", "5", "--static", "--addr", "198.18.4.5/24", "--no-gw-dns"}, 0},
          {{"disconnect", "--port", "1"}, 0},
          {{"close", "--port", "5"}, 0}},
         nullptr},
        {"a static port beside a DHCP lease on one device",
         {{{"open", "--port", "2", "--dev", "eth2"}, 0},
          {{"ipv4", "--port", "2", "--dhcp"}, 0},
          {{"open", "--port", "6", "--dev", "eth2"}, 0},
          {{"ipv4", "--port", "6", "--static", "--addr", "198.18.3.6/24", "--no-gw-dns"}, 0},
          {{"fix", "--port", "2", "--renew"}, 0},
          {{"close", "--port", "2"}, 0},
          {{"close", "--port", "6"}, 0}},
         nullptr},
        {"the old address of an alias port is no source of another port's ping",
         {{{"open", "--port", "3", "--dev", "eth2", "--alias", "1"}, 0},
          {{"ipv4", "--port", "3", "--static", "--addr", "192.0.2.34/24", "--no-gw-dns"}, 0},
          {{"ipv6", "--port", "3", "--static", "--addr", "2001:db8:1::34/64", "--no-gw-dns"}, 0},
          {{"ipv6", "--port", "1", "--static", "--addr", "2001:db8:1::35/64", "--no-gw-dns"}, 0},
          // Port 1 has no IPv4 address, so the ping cannot pass.
          {{"ping", "--port", "1", "--host", "192.0.2.1", "--number", "2"}, 1},
          {{"disconnect", "--port", "1"}, 0},
          {{"close", "--port", "3"}, 0}},
         "192.0.2.34"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.neverSource)
            ASSERT_TRUE(bed.startCapture(&why, "ip")) << why;
        std::set<int> open = {1};
        for (const Step& step : row.steps) {
            std::string text;
            for (const std::string& a : step.args)
                text += a + " ";
            SCOPED_TRACE(text);
            auto r = bed.cli(step.args);
            EXPECT_EQ(r.exitCode, step.exit) << log(r);
            const int port = std::stoi(step.args[2]);
            if (step.args[0] == "open")
                open.insert(port);
            else if (step.args[0] == "close")
                open.erase(port);
            EXPECT_EQ(heldAddrs(), recordedAddrs(open));
            EXPECT_EQ(routes4(), prefixRoutes4());
        }
        // Nothing the ports set up stays: no address, no IPv4 route.
        EXPECT_TRUE(heldAddrs().empty());
        EXPECT_EQ(bed.agentNs().run({"ip", "-4", "route", "show"}).out, "");
        if (row.neverSource) {
            // h1's echo, once the capture holds it, shows that everything
            // before it has reached the file.
            bed.hostNs().run({"ping", "-c", "1", "-W", "2", "192.0.2.1"});
            std::string sources;
            for (int i = 0; i < 50 && sources.find("192.0.2.9") == std::string::npos; ++i) {
                if (i)
                    usleep(200000);
                sources = bed.readCapture(bed.captureFile(), {"-T", "fields", "-e", "ip.src"});
            }
            bed.stopCapture();
            EXPECT_NE(sources.find("192.0.2.9"), std::string::npos) << sources;
            EXPECT_EQ(sources.find(row.neverSource), std::string::npos) << sources;
        }
        // The next row starts from bare devices and a fresh port 1, whatever
        // this one left.
        open.insert(1);
        for (int port : open)
            bed.cli({"close", "--port", std::to_string(port)});
        for (const char* dev : {"eth1", "eth2"})
            bed.agentNs().run({"ip", "addr", "flush", "dev", dev, "scope", "global"});
        ASSERT_TRUE(bed.openPort(1, "eth1", 0, &why)) << why;
    }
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
