// The IPv4 connection driven with iptools-cli against real peers: dnsmasq on
// the LAN bridge, the LAN's own address, a second port of the agent.
#include "conn_testbed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

using conntest::cliReports;
using conntest::ConnTestbed;

namespace {

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class ConnE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = b500test::netnsUnavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        ConnTestbed::Options o;
        o.agentEnv = {"NETINET4_DBGLEVEL=inf", "NETINET4_DBGDHCP=inf", "NETCONN_DBGLEVEL=inf"};
        ASSERT_TRUE(bed.up(o, &why)) << why;
    }

    // The last 20106 of a cli run.
    conntest::CliReport final(const b500::ProcessResult& r)
    {
        auto rows = cliReports(r.out, 20106);
        return rows.empty() ? conntest::CliReport() : rows.back();
    }

    std::string log(const b500::ProcessResult& r)
    {
        return r.out + r.err + "\n--- agent ---\n" + bed.agent().err() + "\n--- peers ---\n" + bed.peerLogs();
    }

    ConnTestbed bed;
};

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
        const int64_t t0 = nowMs();
        auto r = bed.cli(args);
        EXPECT_EQ(r.exitCode, row.exit) << log(r);
        auto f = final(r);
        EXPECT_EQ(f.get("ip_addr"), row.ip);
        EXPECT_EQ(f.num("dhcp_leasetime"), row.lease);
        if (row.withDns >= 0)
            EXPECT_EQ(f.num("with_dns"), row.withDns);
        if (row.exit)
            EXPECT_LT(nowMs() - t0, 4000) << "a NAK ends the tries at once";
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

    // A connection job left running by a daemon that ended keeps the
    // command port until it ends (it inherited the socket); the next daemon
    // then serves the port again, and its connect works on the port alone.
    bed.startAgentPeer({b500test::buildProgram("iptools-cli"), "ipv4", "--port", "1", "--dhcp"}, &why);
    ASSERT_TRUE(bed.agent().waitLog(
        [](const std::string& l) { return l.rfind("DHCP Discover(try=0)") != l.find("DHCP Discover(try=0)"); }, 10000));
    bed.agent().stop(3000);
    ASSERT_TRUE(bed.agent().start(&why)) << why;
    auto again = bed.cli({"ipv4", "--port", "1", "--static", "--addr", "192.0.2.61/24", "--no-gw-dns"});
    EXPECT_EQ(again.exitCode, 0) << log(again);
    EXPECT_EQ(bed.agentAddrs("eth1"), std::vector<std::string>{"192.0.2.61/24"});
}

}  // namespace
