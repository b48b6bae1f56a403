// The IPv6 connection driven with iptools-cli against real peers: radvd and
// dnsmasq (DHCPv6) on the LAN bridge, h1 holding an address of the LAN.
#include "conn_e2e_fixture.h"

#include <fstream>

namespace {

using namespace conne2e;

class Inet6E2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = b500test::netnsUnavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        ConnTestbed::Options o;
        o.agentEnv = {"NETINET6_DBGLEVEL=inf", "NETINET6_DBGAUTO=dbg1", "NETINET6_DBGDHCP=inf",
                      "NETCONN_DBGLEVEL=inf", "NETCONN_PROBEHOST6=probe6.test"};
        ASSERT_TRUE(bed.up(o, &why)) << why;
        ASSERT_TRUE(bed.lanNs().run({"sysctl", "-qw", "net.ipv6.conf.all.forwarding=1"}).ok());
    }

    // radvd on br0 with the prefix 2001:db8:1::/64 and RDNSS; extra lines go
    // into the interface block.
    bool startRadvd(std::string* why, const std::string& extra = "", int routerLifetime = 600)
    {
        const std::string conf = bed.dir() + "/radvd" + std::to_string(++serial_) + ".conf";
        std::ofstream(conf) << "interface br0 {\n  AdvSendAdvert on;\n  MinRtrAdvInterval 3;\n"
                            << "  MaxRtrAdvInterval 4;\n  AdvDefaultLifetime " << routerLifetime << ";\n" << extra
                            << "  prefix 2001:db8:1::/64 { AdvOnLink on; AdvAutonomous on; };\n"
                            << "  RDNSS 2001:db8:1::1 { };\n};\n";
        return bed.startLanPeer({"radvd", "-n", "-m", "stderr", "-d", "1", "-C", conf, "-p",
                                 bed.dir() + "/radvd" + std::to_string(serial_) + ".pid"},
                                why);
    }

    conntest::CliReport final(const b500::ProcessResult& r)
    {
        auto rows = cliReports(r.out, 20108);
        return rows.empty() ? conntest::CliReport() : rows.back();
    }

    std::string log(const b500::ProcessResult& r)
    {
        return r.out + r.err + "\n--- agent ---\n" + bed.agent().err() + "\n--- peers ---\n" + bed.peerLogs();
    }

    std::string sysctl6(const std::string& name)
    {
        auto r = bed.agentNs().run({"sysctl", "-n", "net.ipv6.conf.eth1." + name});
        return r.out.substr(0, r.out.find('\n'));
    }

    bool promiscuous(const std::string& dev)
    {
        auto r = bed.agentNs().run({"ip", "-d", "link", "show", dev});
        return r.out.find("PROMISC") != std::string::npos;
    }

    // Global IPv6 addresses of a device in the agent's namespace.
    std::vector<std::string> globals(const std::string& dev)
    {
        std::vector<std::string> out;
        auto r = bed.agentNs().run({"ip", "-6", "-o", "addr", "show", "dev", dev, "scope", "global"});
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            static const std::regex inet(R"(inet6 (\S+))");
            if (std::regex_search(line, m, inet))
                out.push_back(m[1]);
        }
        return out;
    }

    ConnTestbed bed;
    int serial_ = 0;
};

TEST_F(Inet6E2E, AutoconfigurationWithARouter)
{
    std::string why;
    ASSERT_TRUE(startRadvd(&why)) << why;
    ASSERT_TRUE(bed.startLanPeer({"dnsmasq", "-k", "--conf-file=/dev/null", "--bind-interfaces",
                                  "--listen-address=2001:db8:1::1", "--port=53", "--no-resolv", "--no-hosts",
                                  "--user=root", "--pid-file=" + bed.dir() + "/dns6.pid",
                                  "--address=/probe6.test/2001:db8:1::1"},
                                 &why, 53))
        << why;
    const bool promiscBefore = promiscuous("eth1");

    auto r = bed.cli({"ipv6", "--port", "1", "--auto", "--dns", "2001:db8:1::1"});
    ASSERT_EQ(r.exitCode, 0) << log(r);
    auto all = cliReports(r.out, 20108);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all.front().num("overall_step"), 4);
    EXPECT_EQ(all.front().num("switch_on"), 1);
    auto f = final(r);
    EXPECT_EQ(f.num("overall_step"), 6);
    EXPECT_EQ(f.num("ipsetup_type"), 1);
    EXPECT_TRUE(std::regex_match(f.get("ip_addr"), std::regex(R"(2001:db8:1:0?:[0-9a-f:]+/64)"))) << f.get("ip_addr");
    EXPECT_EQ(f.get("gw_addr").rfind("fe80::", 0), 0u) << f.get("gw_addr");
    EXPECT_EQ(f.num("gw_available"), 1);
    EXPECT_EQ(f.num("dns1_available"), 1);
    EXPECT_EQ(bed.attr(1, "inet6_ip") + "/64", f.get("ip_addr"));
    EXPECT_EQ(bed.attr(1, "inet6_gw"), f.get("gw_addr"));
    EXPECT_EQ(bed.attr(1, "inet6_dns1"), "2001:db8:1::1");
    // The kernel's autoconfiguration is off again and the flags as before.
    EXPECT_EQ(sysctl6("accept_ra"), "0");
    EXPECT_EQ(sysctl6("autoconf"), "0");
    EXPECT_EQ(promiscuous("eth1"), promiscBefore);
    // The link-local address the kernel adds on the way up never counts.
    EXPECT_EQ(bed.agent().err().find("add address fe80"), std::string::npos);

    auto p = bed.cli({"ping", "--port", "1", "--inet6", "--host", "2001:db8:1::1", "--number", "3"});
    EXPECT_EQ(p.exitCode, 0) << log(p);

    auto d = bed.cli({"disconnect", "--port", "1"});
    EXPECT_EQ(d.exitCode, 0) << log(d);
    auto rows = cliReports(d.out, 20108);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().num("switch_on"), 0);
    EXPECT_EQ(rows.back().num("overall_step"), 0);
    EXPECT_EQ(rows.back().num("ipsetup_type"), 1);
    for (const char* a : {"inet6_ip", "inet6_gw", "inet6_dns1", "inet6_dns2"})
        EXPECT_EQ(bed.attr(1, a), "::") << a;
}

TEST_F(Inet6E2E, AutoconfigurationWithoutARouterRunsUntilStopped)
{
    const bool promiscBefore = promiscuous("eth1");
    std::string why;
    b500test::Peer job;
    b500test::Peer::Options po;
    po.stdoutPath = bed.dir() + "/job.out";
    ASSERT_TRUE(job.start(bed.agentNs(),
                          {b500test::buildProgram("iptools-cli"), "ipv6", "--port", "1", "--auto", "--wait", "120"}, po,
                          &why))
        << why;
    ASSERT_TRUE(job.waitUntil([&] { return promiscuous("eth1"); }, 20000)) << bed.agent().err();
    ASSERT_TRUE(job.waitUntil([&] { return sysctl6("accept_ra") == "1"; }, 20000));
    auto d = bed.cli({"disconnect", "--port", "1"});
    EXPECT_EQ(d.exitCode, 0) << log(d);
    EXPECT_EQ(job.waitExit(20000), 1);
    auto rows = cliReports(b500test::readFile(po.stdoutPath), 20108);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().num("overall_step"), 5) << b500test::readFile(po.stdoutPath);
    EXPECT_NE(bed.agent().err().find("connect inet6 done!(ret=12)"), std::string::npos) << bed.agent().err();
    EXPECT_EQ(promiscuous("eth1"), promiscBefore);
    EXPECT_EQ(sysctl6("accept_ra"), "0");
    EXPECT_TRUE(globals("eth1").empty());
}

TEST_F(Inet6E2E, StaticAddressesAndConflicts)
{
    std::string why;
    ASSERT_TRUE(bed.hostNs().ip({"addr", "add", "2001:db8:1::77/64", "dev", "eth0", "nodad"}, &why)) << why;
    const std::string h1Mac = [&] {
        auto r = bed.hostNs().run({"cat", "/sys/class/net/eth0/address"});
        std::string m = r.out.substr(0, 17);
        for (char& c : m)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return m;
    }();

    // Addresses a port cannot hold: code 32 of the address step, the device
    // untouched.
    for (const char* bad : {"::/64", "2001:db8:1::5/200", "2001:db8:1::5/0", "ff02::1/64", "fe80::5/64", "::1/128"}) {
        SCOPED_TRACE(bad);
        auto r = bed.cli({"ipv6", "--port", "1", "--static", "--addr", bad});
        EXPECT_EQ(r.exitCode, 1) << log(r);
        EXPECT_EQ(final(r).num("ip_step"), 5);
        EXPECT_TRUE(globals("eth1").empty());
    }

    auto r = bed.cli({"ipv6", "--port", "1", "--static", "--addr", "2001:db8:1::77/64"});
    EXPECT_EQ(r.exitCode, 1) << log(r);
    auto conflicts = cliReports(r.out, 20109);
    ASSERT_EQ(conflicts.size(), 1u) << log(r);
    EXPECT_EQ(conflicts[0].num("ipconflict_type"), 3);
    EXPECT_EQ(conflicts[0].get("host_mac"), h1Mac);
    EXPECT_EQ(conflicts[0].get("host_ip"), "2001:db8:1::77");
    EXPECT_TRUE(globals("eth1").empty());

    auto abort = bed.cli({"fix", "--port", "1", "--inet6", "--policy", "abort"});
    EXPECT_EQ(abort.exitCode, 1) << log(abort);
    EXPECT_TRUE(cliReports(abort.out, 20109).empty());

    auto fix = bed.cli({"fix", "--port", "1", "--inet6", "--policy", "continue"});
    EXPECT_EQ(fix.exitCode, 0) << log(fix);
    EXPECT_EQ(globals("eth1"), std::vector<std::string>{"2001:db8:1::77/64"});
    EXPECT_EQ(bed.attr(1, "inet6_ip"), "2001:db8:1::77");

    // Another address, then the same one with another length: the device
    // ends with the new one only.
    for (const char* addr : {"2001:db8:1::80/64", "2001:db8:1::80/96"}) {
        SCOPED_TRACE(addr);
        auto s = bed.cli({"ipv6", "--port", "1", "--static", "--addr", addr, "--no-gw-dns"});
        EXPECT_EQ(s.exitCode, 0) << log(s);
        EXPECT_EQ(globals("eth1"), std::vector<std::string>{addr});
        EXPECT_EQ(final(s).num("overall_step"), 6);
    }

    // Another port on another device holding the address: an address
    // duplicate, stopping even under "continue".
    ASSERT_TRUE(bed.openPort(2, "eth2", 0, &why)) << why;
    auto two = bed.cli({"ipv6", "--port", "2", "--static", "--addr", "2001:db8:1::80/96", "--no-gw-dns"});
    EXPECT_EQ(two.exitCode, 1) << log(two);
    auto dup = cliReports(two.out, 20109);
    ASSERT_EQ(dup.size(), 1u) << log(two);
    EXPECT_EQ(dup[0].num("ipconflict_type"), 1);
    EXPECT_EQ(dup[0].num("port_other"), 1);
    EXPECT_EQ(dup[0].get("addr_other"), "2001:db8:1::80/96");
    auto still = bed.cli({"fix", "--port", "2", "--inet6", "--policy", "continue"});
    EXPECT_EQ(still.exitCode, 1) << log(still);
    EXPECT_EQ(cliReports(still.out, 20109).size(), 1u);

    auto d = bed.cli({"disconnect", "--port", "1"});
    EXPECT_EQ(d.exitCode, 0) << log(d);
    EXPECT_TRUE(globals("eth1").empty());
    EXPECT_EQ(bed.attr(1, "inet6_ip"), "::");
}

TEST_F(Inet6E2E, DhcpSendsOneWellFormedSolicit)
{
    std::string why;
    ASSERT_TRUE(bed.startLanPeer({"dnsmasq", "-k", "--conf-file=/dev/null", "--bind-interfaces", "--interface=br0",
                                  "--except-interface=lo", "--port=0", "--dhcp-range=2001:db8:1::100,2001:db8:1::1ff,64,2m",
                                  "--log-dhcp", "--log-facility=-", "--user=root",
                                  "--dhcp-leasefile=" + bed.dir() + "/leases6",
                                  "--pid-file=" + bed.dir() + "/dhcp6.pid"},
                                 &why, 547))
        << why;
    auto r = bed.cli({"ipv6", "--port", "1", "--dhcp"});
    EXPECT_EQ(r.exitCode, 1) << log(r);
    auto f = final(r);
    EXPECT_EQ(f.num("overall_step"), 5);
    EXPECT_EQ(f.num("dhcp_step"), 5);
    EXPECT_NE(bed.agent().err().find("connect inet6 done!(ret=22)"), std::string::npos);
    // The server takes the Solicit (it ignores one without a client
    // identifier) and answers it: its log names our DUID-LL, made of the
    // port's MAC, once.
    std::string mac = bed.agentNs().run({"cat", "/sys/class/net/eth1/address"}).out.substr(0, 17);
    const std::string duid = "00:03:00:01:" + mac;
    auto count = [&](const std::string& what) {
        const std::string logs = bed.peerLogs();
        int n = 0;
        for (size_t at = logs.find(what); at != std::string::npos; at = logs.find(what, at + 1))
            ++n;
        return n;
    };
    for (int i = 0; i < 100 && count("DHCPADVERTISE(br0) " + duid) == 0; ++i)  // bounded: 10 s
        usleep(100000);
    EXPECT_EQ(count("DHCPSOLICIT(br0) " + duid), 1) << log(r);
    EXPECT_EQ(count("DHCPSOLICIT"), 1) << log(r);
    EXPECT_EQ(count("DHCPADVERTISE(br0) " + duid), 1) << log(r);
}

}  // namespace
