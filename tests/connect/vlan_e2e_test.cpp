// VLAN levels of a connection on the stand-in (this kernel has no 802.1Q):
// two stacked levels on the wire, a refused level, a level whose device
// cannot be made, a name too long for an interface, a DHCP lease across one
// level, and a level that stays through tagged frames while it is down.
#include "conn_e2e_fixture.h"
#include "conn_testbed.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using conne2e::peerScript;
using conntest::cliReports;
using conntest::ConnTestbed;

namespace {

class VlanE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = b500test::netnsUnavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        ConnTestbed::Options o;
        o.agentEnv = {"NETCONN_DBGLEVEL=inf"};
        ASSERT_TRUE(bed.up(o, &why)) << why;
    }
    std::string log(const b500::ProcessResult& r) { return r.out + r.err + "\n--- agent ---\n" + bed.agent().err(); }
    bool exists(const std::string& dev) { return bed.agentNs().run({"ip", "link", "show", dev}).ok(); }
    // Frames a device of the agent's namespace has received (-1 unreadable).
    long received(const std::string& dev)
    {
        auto r = bed.agentNs().run({"cat", "/sys/class/net/" + dev + "/statistics/rx_packets"});
        return r.ok() ? std::atol(r.out.c_str()) : -1;
    }
    ConnTestbed bed;
};

TEST_F(VlanE2E, TwoLevelsOnTheWireAndTheirRemoval)
{
    std::string why;
    ASSERT_TRUE(bed.startCapture(&why, "vlan")) << why;
    auto r = bed.cli({"ipv4", "--port", "1", "--static", "--addr", "198.51.100.2/24", "--gw", "198.51.100.1",
                      "--vlan", "100:3", "--vlan", "200:5"});
    auto rows = cliReports(r.out, 20106);
    ASSERT_FALSE(rows.empty()) << log(r);
    EXPECT_EQ(rows.back().get("bind_devname"), "eth1.100.200");
    EXPECT_EQ(rows.back().num("with_vlan_tags"), 2);
    EXPECT_EQ(rows.back().num("ip_step"), 6) << log(r);
    EXPECT_EQ(bed.attr(1, "devbind"), "eth1.100.200");
    EXPECT_TRUE(exists("eth1.100.200"));
    std::string cap = bed.stopCapture();
    // The gateway probe's ARP went out with both tags.
    std::string wire = bed.readCapture(cap, {"-T", "fields", "-e", "vlan.id", "-e", "vlan.priority", "-e", "arp.dst.proto_ipv4"});
    EXPECT_NE(wire.find("100,200\t3,5\t198.51.100.1"), std::string::npos) << wire;

    auto d = bed.cli({"disconnect", "--port", "1"});
    EXPECT_EQ(d.exitCode, 0) << log(d);
    EXPECT_FALSE(exists("eth1.100.200"));
    EXPECT_FALSE(exists("eth1.100"));
    EXPECT_EQ(bed.attr(1, "devbind"), "eth1");
}

TEST_F(VlanE2E, RefusedAndOverlongLevelsFailTheConnection)
{
    std::ofstream(bed.agent().root() + "/dev/vlan-hooks") << "refuse-add eth1.100.200\n";
    auto r = bed.cli({"ipv4", "--port", "1", "--static", "--addr", "198.51.100.2/24", "--vlan", "100", "--vlan", "200"});
    EXPECT_EQ(r.exitCode, 1) << log(r);
    EXPECT_TRUE(exists("eth1.100")) << "level 0 stays";
    EXPECT_FALSE(exists("eth1.100.200"));
    EXPECT_EQ(bed.attr(1, "devbind"), "eth1") << "the bind device is not committed";
    EXPECT_NE(bed.agent().err().find("done!(ret=201)"), std::string::npos);
    std::string stat = b500test::readFile(bed.agent().root() + "/proc/sys/net/konet/port-1/net-stat");
    EXPECT_NE(stat.find("vlan_tags='1'"), std::string::npos) << stat;

    std::ofstream(bed.agent().root() + "/dev/vlan-hooks") << "";
    // The name is another device's: the level's device cannot be made, and
    // the connection fails as soon as that is known.
    ASSERT_TRUE(bed.agentNs().ip({"link", "add", "eth1.7", "type", "veth", "peer", "name", "x7"}, nullptr));
    r = bed.cli({"ipv4", "--port", "1", "--static", "--addr", "198.51.100.2/24", "--vlan", "7"});
    EXPECT_EQ(r.exitCode, 1) << log(r);
    EXPECT_NE(bed.agent().err().find("vlan device eth1.7 not made: No such device"), std::string::npos) << log(r);
    EXPECT_EQ(bed.attr(1, "devbind"), "eth1");

    r = bed.cli({"ipv4", "--port", "1", "--static", "--addr", "198.51.100.2/24", "--vlan", "4000", "--vlan", "4001",
                 "--vlan", "4002"});
    EXPECT_EQ(r.exitCode, 1) << log(r);
    EXPECT_NE(bed.agent().err().find("done!(ret=301)"), std::string::npos) << "eth1.4000.4001.4002 is 19 characters";
    EXPECT_TRUE(exists("eth1.4000.4001"));

    // A level refused before the DHCP or autoconfiguration step began: the
    // last report says the connection failed, not that it is in progress.
    std::ofstream(bed.agent().root() + "/dev/vlan-hooks") << "refuse-add eth1.300\n";
    const struct {
        std::vector<std::string> args;
        int report;
    } refused[] = {{{"ipv4", "--port", "1", "--dhcp", "--vlan", "300"}, 20106},
                   {{"ipv6", "--port", "1", "--dhcp", "--vlan", "300"}, 20108},
                   {{"ipv6", "--port", "1", "--auto", "--vlan", "300"}, 20108}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args[0] + " " + c.args[3]);
        r = bed.cli(c.args);
        EXPECT_EQ(r.exitCode, 1) << log(r);
        auto rows = cliReports(r.out, c.report);
        ASSERT_FALSE(rows.empty()) << log(r);
        EXPECT_EQ(rows.back().num("overall_step"), 5) << log(r);
    }
}

TEST_F(VlanE2E, LeaseAcrossOneLevel)
{
    // The LAN's own level on the bridge, with a DHCP server on it.
    std::string why;
    const std::string state = bed.dir() + "/br0.100.state";
    ASSERT_TRUE(bed.startLanPeer({b500test::buildProgram("vlan-standin"), "--parent", "br0", "--vid", "100",
                                  "--state", state},
                                 &why))
        << why;
    for (int i = 0; i < 1500 && access(state.c_str(), F_OK) != 0; ++i)
        usleep(20000);
    ASSERT_EQ(access(state.c_str(), F_OK), 0) << "the LAN's level never came up";
    ASSERT_TRUE(bed.lanNs().ip({"link", "set", "br0.100", "up"}, &why)) << why;
    ASSERT_TRUE(bed.lanNs().addAddress("br0.100", "198.51.100.1/24", "", &why)) << why;
    ASSERT_TRUE(bed.startDhcp(&why, {"--interface=br0.100"}, false, "198.51.100.100,198.51.100.150")) << why;

    auto r = bed.cli({"ipv4", "--port", "1", "--dhcp", "--vlan", "100"});
    ASSERT_EQ(r.exitCode, 0) << log(r) << bed.peerLogs();
    auto rows = cliReports(r.out, 20106);
    EXPECT_EQ(rows.back().get("bind_devname"), "eth1.100");
    EXPECT_EQ(rows.back().get("ip_addr").rfind("198.51.100.", 0), 0u) << rows.back().get("ip_addr");
}

// A connection's level is made down and brought up a moment later; tagged
// frames of the LAN may come in between. They are dropped, as the kernel's
// level drops them, and the level stays; once up it carries them.
TEST_F(VlanE2E, LevelStaysThroughTaggedFramesWhileDown)
{
    std::string why;
    ASSERT_TRUE(bed.startLanPeer({"python3", peerScript("tagged_flood.py"), "br0", "100", "500", "60"}, &why)) << why;
    const std::string state = bed.dir() + "/eth1.100.state";
    const std::string err = bed.dir() + "/level.err";
    b500test::Peer level;
    b500test::Peer::Options o;
    o.stderrPath = err;
    ASSERT_TRUE(level.start(bed.agentNs(),
                            {b500test::buildProgram("vlan-standin"), "--parent", "eth1", "--vid", "100", "--state",
                             state},
                            o, &why))
        << why;
    ASSERT_TRUE(level.waitUntil([&] { return access(state.c_str(), F_OK) == 0; }, 30000)) << b500test::readFile(err);
    const long before = received("eth1");
    ASSERT_GE(before, 0);
    EXPECT_TRUE(level.waitUntil([&] { return received("eth1") >= before + 100; }, 30000))
        << "the level ended while down: " << b500test::readFile(err);
    ASSERT_TRUE(level.running());
    EXPECT_EQ(access(state.c_str(), F_OK), 0);
    EXPECT_EQ(received("eth1.100"), 0) << "nothing comes in while down";

    ASSERT_TRUE(bed.agentNs().ip({"link", "set", "eth1.100", "up"}, &why)) << why;
    EXPECT_TRUE(level.waitUntil([&] { return received("eth1.100") >= 10; }, 30000)) << b500test::readFile(err);
    EXPECT_EQ(level.stop(3000), 0);
    EXPECT_FALSE(exists("eth1.100"));
    EXPECT_NE(access(state.c_str(), F_OK), 0);
}

}  // namespace
