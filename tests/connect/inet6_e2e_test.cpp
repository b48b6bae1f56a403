// The IPv6 connection driven with iptools-cli against real peers: radvd and
// dnsmasq (DHCPv6) on the LAN bridge, h1 holding an address of the LAN.
#include "conn_e2e_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>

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

    static constexpr const char* kPrefix = "  prefix 2001:db8:1::/64 { AdvOnLink on; AdvAutonomous on; };\n";

    // radvd on br0 with RDNSS and the prefix 2001:db8:1::/64 (or the prefix
    // blocks given); extra lines go into the interface block.
    bool startRadvd(std::string* why, const std::string& extra = "", int routerLifetime = 600,
                    const std::string& prefixes = kPrefix)
    {
        const std::string conf = bed.dir() + "/radvd" + std::to_string(++serial_) + ".conf";
        std::ofstream(conf) << "interface br0 {\n  AdvSendAdvert on;\n  MinRtrAdvInterval 3;\n"
                            << "  MaxRtrAdvInterval 4;\n  AdvDefaultLifetime " << routerLifetime << ";\n" << extra
                            << prefixes << "  RDNSS 2001:db8:1::1 { };\n};\n";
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

    // The scripted neighbour on h1's side in one of its modes, answering for
    // addr; true once it listens.
    bool startNeighbour(b500test::Peer& peer, const std::string& mode, const std::string& addr, std::string* why)
    {
        b500test::Peer::Options o;
        o.stdoutPath = bed.dir() + "/ns_" + mode + ".out";
        return peer.start(bed.hostNs(), {"python3", peerScript("ns_peer.py"), mode, "eth0", addr}, o, why) &&
               peer.waitUntil([&] { return b500test::readFile(o.stdoutPath).find("ready") != std::string::npos; },
                              10000);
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

    // Global IPv6 addresses of a device that nothing can send from yet or
    // ever: the kernel's duplicate address detection is still running or
    // failed.
    std::vector<std::string> unusable(const std::string& dev)
    {
        std::vector<std::string> out;
        auto r = bed.agentNs().run({"ip", "-6", "-o", "addr", "show", "dev", dev, "scope", "global"});
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            if (line.find("tentative") != std::string::npos || line.find("dadfailed") != std::string::npos)
                out.push_back(line);
        return out;
    }

    // The link-local address of a device in the agent's namespace.
    std::string linkLocal(const std::string& dev)
    {
        auto r = bed.agentNs().run({"ip", "-6", "-o", "addr", "show", "dev", dev, "scope", "link"});
        std::smatch m;
        static const std::regex inet(R"(inet6 (fe80::[0-9a-f:]+)/)");
        return std::regex_search(r.out, m, inet) ? std::string(m[1]) : "";
    }

    // Waits until the agent's log after offset holds text.
    bool logged(b500test::Peer& job, const std::string& text, size_t offset, int timeoutMs = 30000)
    {
        return job.waitUntil([&] { return bed.agent().err().find(text, offset) != std::string::npos; }, timeoutMs);
    }

    // The autoconfiguration step has gone round its wait at least once more
    // since now (it checks for its end after every datagram, before it waits)
    // and has not ended.
    bool stillWaiting(b500test::Peer& job)
    {
        const size_t now = bed.agent().err().size();
        return logged(job, "no route message available", now) &&
               bed.agent().err().find("stateless autoconfiguration done!") == std::string::npos;
    }

    // Takes down what the kernel learnt from earlier advertisements.
    void forgetAdvertisements()
    {
        bed.stopLanPeers();
        for (const char* dev : {"eth1", "eth2"})
            bed.agentNs().run({"ip", "-6", "addr", "flush", "dev", dev, "scope", "global"});
        bed.agentNs().run({"ip", "-6", "route", "flush", "proto", "ra"});
    }

    // Disconnects a running autoconfiguration job: it ends with a final
    // report at step 5 and the connection's code 12.
    void stopWaitingJob(b500test::Peer& job, const std::string& out)
    {
        const size_t before = bed.agent().err().size();
        auto d = bed.cli({"disconnect", "--port", "1"});
        EXPECT_EQ(d.exitCode, 0) << log(d);
        EXPECT_EQ(job.waitExit(20000), 1);
        auto rows = cliReports(b500test::readFile(out), 20108);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().num("overall_step"), 5) << b500test::readFile(out);
        EXPECT_NE(bed.agent().err().find("connect inet6 done!(ret=12)", before), std::string::npos) << bed.agent().err();
    }

    // The routes of the main table through a device in the agent's
    // namespace: "destination" or "destination via gateway", sorted.
    std::vector<std::string> routes(const std::string& dev)
    {
        std::vector<std::string> out;
        auto r = bed.agentNs().run({"ip", "-6", "route", "show", "dev", dev});
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string dst, word, via;
            words >> dst;
            while (words >> word)
                if (word == "via")
                    words >> via;
            if (!dst.empty())
                out.push_back(via.empty() ? dst : dst + " via " + via);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // The routes that the open ports of a device record: the link-local
    // prefix, the /64 of each port's address, and for a port that
    // autoconfigured, the default route through the router it recorded.
    std::vector<std::string> recordedRoutes(const std::vector<int>& ports)
    {
        std::vector<std::string> out = {"fe80::/64"};
        for (int port : ports) {
            in6_addr a{};
            if (inet_pton(AF_INET6, bed.attr(port, "inet6_ip").c_str(), &a) == 1 && !IN6_IS_ADDR_UNSPECIFIED(&a)) {
                memset(a.s6_addr + 8, 0, 8);
                char text[INET6_ADDRSTRLEN];
                out.push_back(std::string(inet_ntop(AF_INET6, &a, text, sizeof text)) + "/64");
            }
            const std::string gw = bed.attr(port, "inet6_gw");
            if (bed.attr(port, "net-type") == "inet6-auto" && gw != "::" && !gw.empty())
                out.push_back("default via " + gw);
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    static constexpr const char* kFarHost = "2001:db8:99::1";

    // A host behind the router, off the LAN's link: an address of the
    // router's own namespace outside the advertised prefixes.
    void addFarHost()
    {
        std::string why;
        ASSERT_TRUE(bed.lanNs().ip({"addr", "add", std::string(kFarHost) + "/128", "dev", "lo"}, &why)) << why;
    }

    // Whether the agent's namespace has a route for the far host out of a
    // device.
    bool routeToFarHost(const std::string& dev)
    {
        return bed.agentNs().run({"ip", "-6", "route", "get", kFarHost, "oif", dev}).ok();
    }

    // One echo request of iptools-cli's ping from a port.
    b500::ProcessResult ping(int port, const std::string& host)
    {
        return bed.cli({"ping", "--port", std::to_string(port), "--inet6", "--host", host, "--number", "1"});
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

// Advertisements that must not configure the port, one autoconfiguration job
// each, and a withdrawn prefix that the step forgets before it passes.
TEST_F(Inet6E2E, AdvertisementsThatDoNotConfigureThePort)
{
    std::string why;
    int serial = 0;
    auto startJob = [&](b500test::Peer& job, std::string* out, bool routerWanted) {
        *out = bed.dir() + "/auto" + std::to_string(++serial) + ".out";
        b500test::Peer::Options po;
        po.stdoutPath = *out;
        std::vector<std::string> argv = {b500test::buildProgram("iptools-cli"), "ipv6", "--port", "1", "--auto",
                                         "--wait", "120"};
        if (!routerWanted)
            argv.push_back("--no-gw-dns");
        return job.start(bed.agentNs(), argv, po, &why);
    };

    {
        SCOPED_TRACE("advertisements sent to eth2 only");
        const std::string eth2 = linkLocal("eth2");
        ASSERT_FALSE(eth2.empty());
        b500test::Peer job;
        std::string out;
        const size_t before = bed.agent().err().size();
        ASSERT_TRUE(startJob(job, &out, true)) << why;
        ASSERT_TRUE(logged(job, "turn on stateless autoconfiguration", before));
        // Started once the step watches: what eth2 learns is announced to it.
        ASSERT_TRUE(startRadvd(&why, "  clients { " + eth2 + "; };\n")) << why;
        // eth2 takes an address and a default route from them; port 1's step
        // sees both announced and takes neither.
        ASSERT_TRUE(job.waitUntil(
            [&] {
                auto a = bed.agentNs().run({"ip", "-6", "-o", "addr", "show", "dev", "eth2", "scope", "global"});
                auto r = bed.agentNs().run({"ip", "-6", "route", "show", "default", "dev", "eth2"});
                return a.out.find("inet6 2001:db8:1:") != std::string::npos &&
                       a.out.find("tentative") == std::string::npos && !r.out.empty();
            },
            30000))
            << bed.peerLogs();
        EXPECT_TRUE(stillWaiting(job)) << bed.agent().err();
        EXPECT_TRUE(globals("eth1").empty());
        stopWaitingJob(job, out);
    }

    forgetAdvertisements();
    {
        SCOPED_TRACE("h1 holds the port's own autoconfiguration address");
        // The address the kernel makes of the prefix and the port's MAC
        // (EUI-64): its duplicate address detection fails.
        const std::string ll = linkLocal("eth1");
        ASSERT_EQ(ll.rfind("fe80::", 0), 0u) << ll;
        in6_addr ownAddr;
        ASSERT_EQ(inet_pton(AF_INET6, ("2001:db8:1::" + ll.substr(6)).c_str(), &ownAddr), 1) << ll;
        char ownText[INET6_ADDRSTRLEN];
        const std::string own = inet_ntop(AF_INET6, &ownAddr, ownText, sizeof ownText);
        ASSERT_TRUE(bed.hostNs().ip({"addr", "add", own + "/64", "dev", "eth0", "nodad"}, &why)) << why;
        ASSERT_TRUE(startRadvd(&why)) << why;
        b500test::Peer job;
        std::string out;
        const size_t before = bed.agent().err().size();
        ASSERT_TRUE(startJob(job, &out, false)) << why;
        ASSERT_TRUE(logged(job, "conflict: duplicate address detection failed for " + own + "/64", before))
            << bed.agent().err();
        EXPECT_TRUE(stillWaiting(job)) << bed.agent().err();
        stopWaitingJob(job, out);
        ASSERT_TRUE(bed.hostNs().ip({"addr", "del", own + "/64", "dev", "eth0"}, &why)) << why;
    }

    forgetAdvertisements();
    {
        SCOPED_TRACE("router lifetime 0, then the prefix withdrawn");
        // A router that is no default router, announcing a prefix whose
        // addresses live 6 s unless announced again.
        ASSERT_TRUE(startRadvd(&why, "", 0,
                               "  prefix 2001:db8:1::/64 { AdvOnLink on; AdvAutonomous on; AdvValidLifetime 6; "
                               "AdvPreferredLifetime 4; };\n"))
            << why;
        b500test::Peer job;
        std::string out;
        const size_t before = bed.agent().err().size();
        ASSERT_TRUE(startJob(job, &out, true)) << why;
        ASSERT_TRUE(logged(job, "add address 2001:db8:1:", before)) << bed.agent().err();
        EXPECT_TRUE(stillWaiting(job)) << "an address without a router does not do";
        // The router goes: its address expires and the step forgets it ...
        const size_t stopped = bed.agent().err().size();
        bed.stopLanPeers();
        ASSERT_TRUE(logged(job, "del address 2001:db8:1:", stopped)) << bed.agent().err();
        EXPECT_TRUE(stillWaiting(job));
        // ... and passes with the next router's prefix, not the old address.
        ASSERT_TRUE(startRadvd(&why, "", 600, "  prefix 2001:db8:2::/64 { AdvOnLink on; AdvAutonomous on; };\n"))
            << why;
        EXPECT_EQ(job.waitExit(30000), 0) << b500test::readFile(out) << bed.agent().err();
        auto rows = cliReports(b500test::readFile(out), 20108);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().num("overall_step"), 6);
        EXPECT_EQ(rows.back().get("ip_addr").rfind("2001:db8:2:", 0), 0u) << rows.back().get("ip_addr");
        EXPECT_EQ(rows.back().get("gw_addr").rfind("fe80::", 0), 0u) << rows.back().get("gw_addr");
        EXPECT_EQ(bed.cli({"disconnect", "--port", "1"}).exitCode, 0);
    }

    forgetAdvertisements();
    {
        SCOPED_TRACE("20 prefixes");
        std::string prefixes;
        for (int i = 0; i < 20; ++i)
            prefixes += "  prefix 2001:db8:1:" + std::to_string(i) + "::/64 { AdvOnLink on; AdvAutonomous on; };\n";
        ASSERT_TRUE(startRadvd(&why, "", 600, prefixes)) << why;
        auto r = bed.cli({"ipv6", "--port", "1", "--auto"});
        EXPECT_EQ(r.exitCode, 0) << log(r);
        auto f = final(r);
        EXPECT_EQ(f.num("overall_step"), 6);
        EXPECT_TRUE(std::regex_match(f.get("ip_addr"), std::regex(R"(2001:db8:1:1?[0-9]?:[0-9a-f:]+/64)")))
            << f.get("ip_addr");
        EXPECT_EQ(f.num("gw_available"), 1);
    }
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
    // Set in spite of h1, and usable: the kernel's own detection would
    // find h1 too and refuse it.
    EXPECT_TRUE(unusable("eth1").empty()) << ::testing::PrintToString(unusable("eth1"));

    // A host that misses the connection's solicitation but defends the
    // address against the kernel's duplicate address detection: the same
    // host duplicate, found a little later, and nothing left on the device.
    {
        SCOPED_TRACE("host found by the kernel's detection");
        b500test::Peer late;
        ASSERT_TRUE(startNeighbour(late, "dad", "2001:db8:1::66", &why)) << why;
        auto late1 = bed.cli({"ipv6", "--port", "1", "--static", "--addr", "2001:db8:1::66/64", "--no-gw-dns"});
        EXPECT_EQ(late1.exitCode, 1) << log(late1);
        EXPECT_EQ(final(late1).num("ip_step"), 5);
        auto found = cliReports(late1.out, 20109);
        ASSERT_EQ(found.size(), 1u) << log(late1);
        EXPECT_EQ(found[0].num("ipconflict_type"), 3);
        EXPECT_EQ(found[0].get("host_ip"), "2001:db8:1::66");
        EXPECT_EQ(found[0].get("host_mac"), h1Mac);
        EXPECT_TRUE(globals("eth1").empty());
        EXPECT_EQ(bed.attr(1, "inet6_ip"), "::");
        auto goOn = bed.cli({"fix", "--port", "1", "--inet6", "--policy", "continue"});
        EXPECT_EQ(goOn.exitCode, 0) << log(goOn);
        EXPECT_EQ(globals("eth1"), std::vector<std::string>{"2001:db8:1::66/64"});
        EXPECT_TRUE(unusable("eth1").empty()) << ::testing::PrintToString(unusable("eth1"));
        EXPECT_EQ(bed.attr(1, "inet6_ip"), "2001:db8:1::66");
    }

    // Another address, then the same one with another length: the device
    // ends with the new one only.
    for (const char* addr : {"2001:db8:1::80/64", "2001:db8:1::80/96"}) {
        SCOPED_TRACE(addr);
        auto s = bed.cli({"ipv6", "--port", "1", "--static", "--addr", addr, "--no-gw-dns"});
        EXPECT_EQ(s.exitCode, 0) << log(s);
        EXPECT_EQ(globals("eth1"), std::vector<std::string>{addr});
        EXPECT_EQ(final(s).num("overall_step"), 6);
    }

    // Another port asking for port 1's address, on another device (port 2)
    // or on port 1's own (port 3 on eth1:1): an address duplicate either
    // way, stopping even under "continue", and port 1 keeps its address.
    ASSERT_TRUE(bed.openPort(2, "eth2", 0, &why)) << why;
    ASSERT_TRUE(bed.openPort(3, "eth1", 1, &why)) << why;
    for (const char* port : {"2", "3"}) {
        SCOPED_TRACE(std::string("port ") + port);
        auto other = bed.cli({"ipv6", "--port", port, "--static", "--addr", "2001:db8:1::80/96", "--no-gw-dns"});
        EXPECT_EQ(other.exitCode, 1) << log(other);
        auto dup = cliReports(other.out, 20109);
        ASSERT_EQ(dup.size(), 1u) << log(other);
        EXPECT_EQ(dup[0].num("ipconflict_type"), 1);
        EXPECT_EQ(dup[0].num("port_other"), 1);
        EXPECT_EQ(dup[0].get("addr_other"), "2001:db8:1::80/96");
        auto still = bed.cli({"fix", "--port", port, "--inet6", "--policy", "continue"});
        EXPECT_EQ(still.exitCode, 1) << log(still);
        EXPECT_EQ(cliReports(still.out, 20109).size(), 1u);
        EXPECT_EQ(globals("eth1"), std::vector<std::string>{"2001:db8:1::80/96"});
        EXPECT_EQ(bed.attr(std::stoi(port), "inet6_ip"), "::");
    }

    // The gateway probe: a second solicitation follows an unanswered first.
    b500test::Peer second;
    ASSERT_TRUE(startNeighbour(second, "second", "2001:db8:1::251", &why)) << why;
    struct Probe {
        const char* name;
        const char* gw;
        long long available;
    } probes[] = {
        {"gateway silent", "2001:db8:1::250", 0},
        {"gateway answers the second solicitation", "2001:db8:1::251", 1},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        auto s = bed.cli({"ipv6", "--port", "1", "--static", "--addr", "2001:db8:1::80/96", "--gw", p.gw});
        EXPECT_EQ(s.exitCode, 0) << log(s);
        EXPECT_EQ(final(s).num("with_gw"), 1);
        EXPECT_EQ(final(s).num("gw_available"), p.available) << log(s);
        EXPECT_EQ(bed.attr(1, "inet6_gw"), p.gw);
    }

    auto d = bed.cli({"disconnect", "--port", "1"});
    EXPECT_EQ(d.exitCode, 0) << log(d);
    EXPECT_TRUE(globals("eth1").empty());
    EXPECT_EQ(bed.attr(1, "inet6_ip"), "::");

    // A disconnect of a port whose attributes say "::" already writes none
    // of them (the files keep a time stamp set in the past).
    const timespec past[2] = {{1000000, 0}, {1000000, 0}};
    const char* attrs[] = {"inet6_ip", "inet6_gw", "inet6_dns1", "inet6_dns2"};
    auto attrFile = [&](const char* a) { return bed.agent().root() + "/proc/sys/net/konet/port-1/" + a; };
    for (const char* a : attrs)
        ASSERT_EQ(utimensat(AT_FDCWD, attrFile(a).c_str(), past, 0), 0) << a;
    auto again = bed.cli({"disconnect", "--port", "1"});
    EXPECT_EQ(again.exitCode, 0) << log(again);
    for (const char* a : attrs) {
        struct stat st;
        ASSERT_EQ(stat(attrFile(a).c_str(), &st), 0) << a;
        EXPECT_EQ(st.st_mtim.tv_sec, past[1].tv_sec) << a << " written";
        EXPECT_EQ(bed.attr(1, a), "::") << a;
    }
}

// Ports that share a device (eth1 with its alias eth1:1, eth2 with eth2:1):
// each connect, autoconfiguration and disconnect touches only the address
// its own port set, and the same address asked for twice is a conflict.
// After every step each device holds exactly the addresses its open ports
// record in "inet6_ip".
TEST_F(Inet6E2E, PortsSharingADeviceKeepEachOthersAddresses)
{
    std::string why;
    // The kernel takes no advertisement unasked: only the agent's
    // autoconfiguration step switches it on.
    for (const char* dev : {"eth1", "eth2"})
        for (const char* s : {"accept_ra=0", "autoconf=0"})
            ASSERT_TRUE(bed.agentNs().run({"sysctl", "-qw", std::string("net.ipv6.conf.") + dev + "." + s}).ok());
    ASSERT_TRUE(bed.openPort(2, "eth2", 0, &why)) << why;
    ASSERT_TRUE(bed.openPort(3, "eth1", 1, &why)) << why;
    ASSERT_TRUE(bed.openPort(4, "eth2", 1, &why)) << why;
    ASSERT_TRUE(startRadvd(&why)) << why;

    auto v6 = [](int port, const std::string& addr) {
        return std::vector<std::string>{"ipv6", "--port", std::to_string(port), "--static", "--addr", addr,
                                        "--no-gw-dns"};
    };
    auto autoconf = [](int port) { return std::vector<std::string>{"ipv6", "--port", std::to_string(port), "--auto"}; };
    auto down = [](int port) { return std::vector<std::string>{"disconnect", "--port", std::to_string(port)}; };
    struct Step {
        const char* name;
        std::vector<std::string> args;
        int exit;
        int conflictWith;  // the other port of an address duplicate, 0: no conflict report
        const char* otherAddr;
        std::vector<int> onEth1, onEth2;  // the ports whose addresses the devices hold
    } steps[] = {
        {"port 1 static", v6(1, "2001:db8:1::80/64"), 0, 0, "", {1}, {}},
        {"port 3 static beside it", v6(3, "2001:db8:1::81/64"), 0, 0, "", {1, 3}, {}},
        {"port 3 disconnected", down(3), 0, 0, "", {1}, {}},
        {"port 3 static again", v6(3, "2001:db8:1::81/64"), 0, 0, "", {1, 3}, {}},
        {"port 1 disconnected", down(1), 0, 0, "", {3}, {}},
        {"port 1 static again", v6(1, "2001:db8:1::80/64"), 0, 0, "", {1, 3}, {}},
        {"port 1 reconfigured", v6(1, "2001:db8:1::90/64"), 0, 0, "", {1, 3}, {}},
        {"port 3 asks for port 1's address", v6(3, "2001:db8:1::90/64"), 1, 1, "2001:db8:1::90/64", {1}, {}},
        {"port 3 static once more", v6(3, "2001:db8:1::81/64"), 0, 0, "", {1, 3}, {}},
        {"port 1 asks for port 3's address", v6(1, "2001:db8:1::81/64"), 1, 3, "2001:db8:1::81/64", {3}, {}},
        {"port 2 autoconfigured", autoconf(2), 0, 0, "", {3}, {2}},
        {"port 4 static beside it", v6(4, "2001:db8:1::82/64"), 0, 0, "", {3}, {2, 4}},
        {"port 2 autoconfigured again", autoconf(2), 0, 0, "", {3}, {2, 4}},
        {"port 2 disconnected", down(2), 0, 0, "", {3}, {4}},
        {"port 2 autoconfigured beside port 4", autoconf(2), 0, 0, "", {3}, {2, 4}},
        {"port 4 reconfigured", v6(4, "2001:db8:1::83/64"), 0, 0, "", {3}, {2, 4}},
        {"port 4 disconnected", down(4), 0, 0, "", {3}, {2}},
        {"port 2 and 3 disconnected", down(2), 0, 0, "", {3}, {}},
        {"all down", down(3), 0, 0, "", {}, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        auto r = bed.cli(s.args);
        EXPECT_EQ(r.exitCode, s.exit) << log(r);
        auto conflicts = cliReports(r.out, 20109);
        if (s.conflictWith) {
            EXPECT_EQ(conflicts.size(), 1u) << log(r);
            for (const auto& c : conflicts) {
                EXPECT_EQ(c.num("ipconflict_type"), 1);
                EXPECT_EQ(c.num("port_other"), s.conflictWith);
                EXPECT_EQ(c.get("addr_other"), s.otherAddr);
            }
        } else {
            EXPECT_TRUE(conflicts.empty()) << log(r);
        }
        if (s.args[0] == "ipv6" && s.exit == 0)
            EXPECT_EQ(final(r).get("ip_addr"), bed.attr(std::stoi(s.args[2]), "inet6_ip") + "/64");
        // The devices hold what the open ports record, no more, no less.
        for (const auto& dev : {std::make_pair("eth1", &s.onEth1), std::make_pair("eth2", &s.onEth2)}) {
            std::vector<std::string> recorded;
            for (int port : *dev.second)
                recorded.push_back(bed.attr(port, "inet6_ip") + "/64");
            std::vector<std::string> held = globals(dev.first);
            std::sort(recorded.begin(), recorded.end());
            std::sort(held.begin(), held.end());
            EXPECT_EQ(held, recorded) << dev.first;
        }
        // Whatever a step leaves on a device can be sent from.
        for (const char* dev : {"eth1", "eth2"})
            EXPECT_TRUE(unusable(dev).empty()) << dev << ": " << ::testing::PrintToString(unusable(dev));
        for (int port : {1, 2, 3, 4}) {
            const bool holds = std::count(s.onEth1.begin(), s.onEth1.end(), port) +
                                   std::count(s.onEth2.begin(), s.onEth2.end(), port) >
                               0;
            EXPECT_EQ(bed.attr(port, "inet6_ip") != "::", holds) << "port " << port << ": "
                                                                   << bed.attr(port, "inet6_ip");
        }
    }

    // Autoconfiguration of a third port of eth2 (eth2:2) that no router
    // answers: its down and up keeps port 4's static address all along, and
    // port 2's autoconfigured one, which the kernel drops, is put back when
    // the step ends.
    ASSERT_EQ(bed.cli(autoconf(2)).exitCode, 0);
    ASSERT_EQ(bed.cli(v6(4, "2001:db8:1::82/64")).exitCode, 0);
    const std::string port2 = bed.attr(2, "inet6_ip") + "/64";
    bed.stopLanPeers();
    ASSERT_TRUE(bed.openPort(5, "eth2", 2, &why)) << why;
    b500test::Peer job;
    b500test::Peer::Options po;
    po.stdoutPath = bed.dir() + "/port5.out";
    const size_t before = bed.agent().err().size();
    ASSERT_TRUE(job.start(bed.agentNs(), {b500test::buildProgram("iptools-cli"), "ipv6", "--port", "5", "--auto",
                                          "--wait", "120"},
                          po, &why))
        << why;
    ASSERT_TRUE(logged(job, "turn on stateless autoconfiguration", before)) << bed.agent().err();
    ASSERT_TRUE(logged(job, "no route message available", bed.agent().err().size())) << bed.agent().err();
    auto held = globals("eth2");
    EXPECT_NE(std::find(held.begin(), held.end(), "2001:db8:1::82/64"), held.end()) << "port 4's address kept";
    EXPECT_EQ(bed.cli(down(5)).exitCode, 0);
    EXPECT_EQ(job.waitExit(20000), 1);
    held = globals("eth2");
    std::sort(held.begin(), held.end());
    std::vector<std::string> recorded = {port2, "2001:db8:1::82/64"};
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(held, recorded) << bed.agent().err();
    EXPECT_EQ(bed.attr(5, "inet6_ip"), "::");

    // Each port of eth1 sends from the address it holds, not from the
    // device's first, as soon as its connection has said it is up.
    for (int port : {1, 3}) {
        SCOPED_TRACE("ping from port " + std::to_string(port));
        ASSERT_TRUE(bed.startCapture(&why, "icmp6 and ip6[40] == 128")) << why;
        ASSERT_EQ(bed.cli(v6(port, port == 1 ? "2001:db8:1::80/64" : "2001:db8:1::81/64")).exitCode, 0);
        auto p = bed.cli({"ping", "--port", std::to_string(port), "--inet6", "--host", "2001:db8:1::1", "--number", "2"});
        EXPECT_EQ(p.exitCode, 0) << log(p);
        const std::string own = bed.attr(port, "inet6_ip");
        EXPECT_EQ(bed.readCapture(bed.stopCapture(), {"-T", "fields", "-e", "ipv6.src"}), own + "\n" + own + "\n");
    }
}

// What the device learnt from router advertisements while a port's
// autoconfiguration let it take them goes with the port: at its disconnect
// and when it is connected again as another kind. Then a host behind the
// router is out of reach until a port records a router again.
TEST_F(Inet6E2E, RoutesLearntFromAdvertisementsGoWithThePort)
{
    std::string why;
    addFarHost();
    // The device takes route information too, as a unit's may.
    ASSERT_TRUE(bed.agentNs().run({"sysctl", "-qw", "net.ipv6.conf.eth1.accept_ra_rt_info_max_plen=64"}).ok());
    const std::string more = std::string(kPrefix) +
                             "  prefix 2001:db8:7::/64 { AdvOnLink on; AdvAutonomous on; AdvValidLifetime infinity; "
                             "AdvPreferredLifetime infinity; };\n"
                             "  prefix 2001:db8:8::/64 { AdvOnLink on; AdvAutonomous off; };\n";
    struct Router {
        const char* name;
        std::function<bool()> start;
        std::vector<std::string> alsoLearnt;  // beyond what the port records; GW: its router
        bool full;  // a static connection after it, and kind changes
    } routers[] = {
        {"radvd", [&] { return startRadvd(&why); }, {}, true},
        {"radvd with route information and more prefixes",
         [&] {
             // The router is on the link of each prefix it advertises.
             return bed.lanNs().ip({"addr", "replace", "2001:db8:7::1/64", "dev", "br0", "nodad"}, &why) &&
                    startRadvd(&why, "  route 2001:db8:99::/48 { AdvRouteLifetime 300; };\n", 600, more);
         },
         {"2001:db8:8::/64", "2001:db8:99::/48 via GW"},
         false},
        {"dnsmasq",
         [&] {
             return bed.startLanPeer({"dnsmasq", "-k", "--conf-file=/dev/null", "--bind-interfaces", "--interface=br0",
                                      "--except-interface=lo", "--port=0", "--enable-ra",
                                      "--dhcp-range=2001:db8:1::,ra-only,64", "--ra-param=br0,4,600",
                                      "--log-facility=-", "--user=root",
                                      "--pid-file=" + bed.dir() + "/ra.pid"},
                                     &why);
         },
         {},
         false},
    };
    auto autoconfigure = [&](const std::vector<std::string>& alsoLearnt) {
        auto up = bed.cli({"ipv6", "--port", "1", "--auto"});
        ASSERT_EQ(up.exitCode, 0) << log(up);
        const std::vector<std::string> held = routes("eth1");
        std::vector<std::string> want = recordedRoutes({1});
        for (std::string r : alsoLearnt) {
            if (r.size() > 2 && r.compare(r.size() - 2, 2, "GW") == 0)
                r = r.substr(0, r.size() - 2) + bed.attr(1, "inet6_gw");
            want.push_back(r);
        }
        for (const std::string& r : want)
            EXPECT_NE(std::find(held.begin(), held.end(), r), held.end()) << r << " not in "
                                                                           << ::testing::PrintToString(held);
        if (alsoLearnt.empty())
            EXPECT_EQ(held, recordedRoutes({1}));
        auto p = ping(1, kFarHost);
        EXPECT_EQ(p.exitCode, 0) << log(p);
    };
    // Nothing of it is left: no route out of the LAN, and nothing passes.
    auto forgotten = [&](const std::vector<std::string>& addresses) {
        EXPECT_EQ(routes("eth1"), recordedRoutes({1}));
        EXPECT_EQ(globals("eth1"), addresses);
        EXPECT_FALSE(routeToFarHost("eth1"));
        EXPECT_EQ(sysctl6("accept_ra"), "0");
    };
    const std::vector<std::string> static6 = {"ipv6", "--port", "1", "--static", "--addr", "2001:db8:1::92/64",
                                              "--no-gw-dns"};
    for (const Router& router : routers) {
        SCOPED_TRACE(router.name);
        forgetAdvertisements();
        ASSERT_TRUE(router.start()) << why;
        autoconfigure(router.alsoLearnt);

        auto d = bed.cli({"disconnect", "--port", "1"});
        EXPECT_EQ(d.exitCode, 0) << log(d);
        forgotten({});

        if (!router.full)
            continue;

        auto s = bed.cli(static6);
        EXPECT_EQ(s.exitCode, 0) << log(s);
        forgotten({"2001:db8:1::92/64"});
        // The router advertises again: the device takes nothing of it.
        auto advertised = [&] {
            const std::string logs = bed.peerLogs();
            size_t n = 0;
            for (size_t at = logs.find("timer_handler called"); at != std::string::npos;
                 at = logs.find("timer_handler called", at + 1))
                ++n;
            return n;
        };
        const size_t before = advertised();
        for (int i = 0; i < 200 && advertised() == before; ++i)  // bounded: 20 s
            usleep(100000);
        ASSERT_GT(advertised(), before) << bed.peerLogs();
        forgotten({"2001:db8:1::92/64"});
        auto far = ping(1, kFarHost);
        EXPECT_NE(far.exitCode, 0) << log(far);
        auto near = ping(1, "2001:db8:1::1");
        EXPECT_EQ(near.exitCode, 0) << log(near);

        struct Change {
            const char* name;
            std::vector<std::string> args;
            std::vector<std::string> addresses;
        } changes[] = {
            {"to static IPv6", static6, {"2001:db8:1::92/64"}},
            {"to IPv4", {"ipv4", "--port", "1", "--static", "--addr", "192.0.2.92/24", "--no-gw-dns"}, {}},
        };
        for (const Change& c : changes) {
            SCOPED_TRACE(c.name);
            autoconfigure({});
            auto r = bed.cli(c.args);
            EXPECT_EQ(r.exitCode, 0) << log(r);
            forgotten(c.addresses);
        }
    }
    EXPECT_EQ(bed.cli({"disconnect", "--port", "1"}).exitCode, 0);
}

// Two ports of one device (eth1 and its alias eth1:1): what an
// autoconfigured port leaves when it goes is the other's while the other
// autoconfigures too, and the other's autoconfiguration keeps working.
// After every step the device's routes are those its open ports record.
TEST_F(Inet6E2E, RoutesLearntFromAdvertisementsOnASharedDevice)
{
    std::string why;
    addFarHost();
    ASSERT_TRUE(bed.openPort(3, "eth1", 1, &why)) << why;
    ASSERT_TRUE(startRadvd(&why)) << why;

    auto step = [&](const std::vector<std::string>& args, const std::vector<int>& open) {
        auto r = bed.cli(args);
        EXPECT_EQ(r.exitCode, 0) << log(r);
        EXPECT_EQ(routes("eth1"), recordedRoutes(open)) << bed.agent().err();
    };
    const std::vector<std::string> static3 = {"ipv6", "--port", "3", "--static", "--addr", "2001:db8:1::93/64",
                                              "--no-gw-dns"};
    step({"ipv6", "--port", "1", "--auto"}, {1, 3});
    step(static3, {1, 3});
    EXPECT_EQ(ping(3, kFarHost).exitCode, 0);
    step({"disconnect", "--port", "1"}, {1, 3});
    EXPECT_EQ(globals("eth1"), std::vector<std::string>{"2001:db8:1::93/64"});
    EXPECT_FALSE(routeToFarHost("eth1"));
    EXPECT_NE(ping(3, kFarHost).exitCode, 0);
    EXPECT_EQ(ping(3, "2001:db8:1::1").exitCode, 0);

    // Both autoconfigured: the kernel gives the device one address of the
    // prefix, which port 3 cannot have too. What it learnt is port 1's, and
    // goes with it.
    step({"disconnect", "--port", "3"}, {1, 3});
    step({"ipv6", "--port", "1", "--auto"}, {1, 3});
    auto dup = bed.cli({"ipv6", "--port", "3", "--auto"});
    EXPECT_EQ(dup.exitCode, 1) << log(dup);
    auto conflicts = cliReports(dup.out, 20109);
    ASSERT_EQ(conflicts.size(), 1u) << log(dup);
    EXPECT_EQ(conflicts[0].num("port_other"), 1);
    EXPECT_EQ(routes("eth1"), recordedRoutes({1, 3}));
    step({"disconnect", "--port", "1"}, {1, 3});
    EXPECT_EQ(routes("eth1"), std::vector<std::string>{"fe80::/64"});
    EXPECT_TRUE(globals("eth1").empty());

    // Port 1 autoconfigured again; then port 3's autoconfiguration waits for
    // a router while port 1 goes.
    step({"ipv6", "--port", "1", "--auto"}, {1, 3});
    bed.stopLanPeers();
    b500test::Peer job;
    b500test::Peer::Options po;
    po.stdoutPath = bed.dir() + "/port3.out";
    const size_t before = bed.agent().err().size();
    ASSERT_TRUE(job.start(bed.agentNs(),
                          {b500test::buildProgram("iptools-cli"), "ipv6", "--port", "3", "--auto", "--wait", "120"}, po,
                          &why))
        << why;
    ASSERT_TRUE(logged(job, "turn on stateless autoconfiguration", before)) << bed.agent().err();
    ASSERT_TRUE(logged(job, "no route message available", bed.agent().err().size())) << bed.agent().err();
    auto d = bed.cli({"disconnect", "--port", "1"});
    EXPECT_EQ(d.exitCode, 0) << log(d);
    EXPECT_EQ(sysctl6("accept_ra"), "1") << "port 3 takes advertisements still";
    ASSERT_TRUE(startRadvd(&why)) << why;
    EXPECT_EQ(job.waitExit(60000), 0) << b500test::readFile(po.stdoutPath) << bed.agent().err();
    EXPECT_EQ(routes("eth1"), recordedRoutes({1, 3}));
    EXPECT_NE(bed.attr(3, "inet6_gw"), "::");
    EXPECT_EQ(ping(3, kFarHost).exitCode, 0);

    step({"disconnect", "--port", "3"}, {1, 3});
    EXPECT_EQ(routes("eth1"), std::vector<std::string>{"fe80::/64"});
    EXPECT_TRUE(globals("eth1").empty());
    EXPECT_EQ(sysctl6("accept_ra"), "0");

    // The same, but port 3's autoconfiguration ends without a router: what
    // port 1 held when it began is not put back, port 1 having gone.
    step({"ipv6", "--port", "1", "--auto"}, {1, 3});
    bed.stopLanPeers();
    b500test::Peer waiting;
    po.stdoutPath = bed.dir() + "/port3-again.out";
    const size_t again = bed.agent().err().size();
    ASSERT_TRUE(waiting.start(bed.agentNs(),
                              {b500test::buildProgram("iptools-cli"), "ipv6", "--port", "3", "--auto", "--wait", "120"},
                              po, &why))
        << why;
    ASSERT_TRUE(logged(waiting, "turn on stateless autoconfiguration", again)) << bed.agent().err();
    ASSERT_TRUE(logged(waiting, "no route message available", bed.agent().err().size())) << bed.agent().err();
    step({"disconnect", "--port", "1"}, {1, 3});
    step({"disconnect", "--port", "3"}, {1, 3});
    EXPECT_EQ(waiting.waitExit(20000), 1);
    EXPECT_EQ(routes("eth1"), std::vector<std::string>{"fe80::/64"});
    EXPECT_TRUE(globals("eth1").empty()) << ::testing::PrintToString(globals("eth1"));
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
