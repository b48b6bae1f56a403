// Port commands end to end: netagent in a network namespace of its own,
// driven over UDP (and once through iptools-cli), on a private unit root
// with the port module stand-in.
#include "agent_client.h"
#include "agent_under_test.h"
#include "cnetbase.h"
#include "netns.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

using namespace b500test;

namespace {

bool exists(const std::string& p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

class Ports : public AgentTest {
protected:
    Ports() : AgentTest("ports") {}
    void startAgent(const std::string& program = "netagent") { AgentTest::startAgent(program); }
    std::string root() const { return agent_->root(); }
    std::string konet() const { return readFile(root() + "/dev/konet"); }
};

TEST_F(Ports, OpenProbeCloseThroughTheClientTool)
{
    startAgent();
    b500::ProcessResult r = agent_->cli({"open", "--port", "3", "--dev", "eth1", "--alias", "2", "--eswitch"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("NETPORT_opened(20101) port=3"), std::string::npos) << r.out;
    std::string map = konet();
    ASSERT_EQ(map.size(), 160u);
    EXPECT_EQ(map.substr(0, 10), std::string("\x03\0\0\0eth1:2", 10));
    EXPECT_EQ(readFile(root() + "/proc/sys/net/konet/port-3/devname"), std::string("eth1:2\n\0", 8));
    EXPECT_TRUE(exists(root() + "/var/etc/eswitch/port-3"));

    EXPECT_EQ(client_->probe(3), eIPC_rpt_NETPORT_opened);
    EXPECT_EQ(client_->close(3), eIPC_rpt_NETPORT_closed);
    EXPECT_EQ(client_->probe(3), eIPC_rpt_NETPORT_closed);
    EXPECT_FALSE(exists(root() + "/proc/sys/net/konet/port-3"));
    EXPECT_EQ(proc::comm(agent_->pid()), "netagent");

    // Opened again without --eswitch, the marker goes.
    EXPECT_EQ(client_->open(3, "eth1"), eIPC_rpt_NETPORT_opened);
    EXPECT_FALSE(exists(root() + "/var/etc/eswitch/port-3"));
}

TEST_F(Ports, RefusedOpensTouchNothing)
{
    startAgent();
    struct Row {
        const char* name;
        std::string dev;
    } rows[] = {
        {"shell", "p1;reboot"},
        {"16 characters", "abcdefghijklmnop"},
        {"no NUL", std::string(16, 'e')},
        {"dot dot", ".."},
        {"empty", ""},
    };
    for (const Row& r : rows) {
        char dev[16] = {};
        memcpy(dev, r.dev.data(), std::min<size_t>(16, r.dev.size()));
        EXPECT_EQ(client_->openRaw(4, dev), eIPC_rpt_NETPORT_closed) << r.name;
        EXPECT_EQ(client_->probe(4), eIPC_rpt_NETPORT_closed) << r.name;
    }
    EXPECT_EQ(client_->open(0, "eth0"), eIPC_rpt_NETPORT_closed);
    EXPECT_EQ(client_->open(4, "abcdefghijklm", 100), eIPC_rpt_NETPORT_closed);  // "dev:alias" too long
    std::string map = konet();
    EXPECT_TRUE(map.empty() || map == std::string(160, '\0'));
    EXPECT_FALSE(exists(root() + "/var/etc/eswitch/port-4"));
}

TEST_F(Ports, AFailedRegistrationAnswersClosed)
{
    startAgent();
    for (int p = 1; p <= 8; ++p)
        ASSERT_EQ(client_->open(p, "eth0"), eIPC_rpt_NETPORT_opened) << p;
    EXPECT_EQ(client_->open(9, "eth0", 0, 1), eIPC_rpt_NETPORT_closed);  // the map is full
    EXPECT_FALSE(exists(root() + "/var/etc/eswitch/port-9"));

    ASSERT_EQ(client_->close(8), eIPC_rpt_NETPORT_closed);
    ASSERT_EQ(chmod((root() + "/dev/konet").c_str(), 0444), 0);  // the module refuses the write
    EXPECT_EQ(client_->open(8, "eth0"), eIPC_rpt_NETPORT_closed);
    EXPECT_EQ(client_->probe(8), eIPC_rpt_NETPORT_closed);
}

TEST_F(Ports, CloseAllClosesTheListedPortsOnce)
{
    startAgent();
    struct Row {
        const char* name;
        int portnum;
        std::vector<int> ids;
        std::vector<int> closed;
    } rows[] = {
        {"3 and 7", 2, {3, 7}, {3, 7}},
        {"none listed", 0, {3, 5, 7}, {}},
        {"negative count", -1, {3, 5, 7}, {}},
        {"sixteenth entry counts", 16, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, {5}},
        {"past sixteen ignored", 20, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 5}, {}},
        {"unregistered listed", 1, {6}, {}},
    };
    for (const Row& r : rows) {
        for (int p : {3, 5, 7})
            ASSERT_EQ(client_->open(p, "eth0"), eIPC_rpt_NETPORT_opened) << r.name;
        auto closed = client_->closeAll(r.portnum, r.ids);
        ASSERT_TRUE(closed) << r.name;
        EXPECT_EQ(*closed, r.closed) << r.name;
        for (int p : {3, 5, 7}) {
            bool wasClosed = std::find(r.closed.begin(), r.closed.end(), p) != r.closed.end();
            EXPECT_EQ(client_->probe(p), wasClosed ? eIPC_rpt_NETPORT_closed : eIPC_rpt_NETPORT_opened) << r.name;
        }
    }
}

TEST_F(Ports, AFailedUnregisterIsTriedOnceAndReportedByNoAnswer)
{
    startAgent();
    ASSERT_EQ(client_->open(3, "eth0"), eIPC_rpt_NETPORT_opened);
    ASSERT_EQ(chmod((root() + "/dev/konet").c_str(), 0444), 0);

    auto closed = client_->closeAll(1, {3});
    ASSERT_TRUE(closed);  // 20100 still comes
    EXPECT_TRUE(closed->empty());
    std::string log = agent_->err();
    size_t first = log.find("close network port 3 failed");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("close network port 3 failed", first + 1), std::string::npos);

    client_->send(eIPC_cmd_NETPORT_close, 3);
    EXPECT_TRUE(client_->none(eIPC_rpt_NETPORT_closed, 1000));
    EXPECT_EQ(client_->probe(3), eIPC_rpt_NETPORT_opened);
}

TEST_F(Ports, CloseStopsEveryJobOfThePortFirst)
{
    startAgent("netagent-stubjobs");
    ASSERT_EQ(client_->open(2, "lo"), eIPC_rpt_NETPORT_opened);
    ASSERT_EQ(client_->open(4, "lo"), eIPC_rpt_NETPORT_opened);
    for (int type : {eIPC_cmd_PING, eIPC_cmd_TRACE, eIPC_cmd_HTTPGET, eIPC_cmd_WIFISCAN, eIPC_cmd_PCap}) {
        ASSERT_TRUE(client_->job(type, 2, 1, 0, 60000));
        ASSERT_TRUE(client_->waitFor([&](const iptools::Report& r) { return r.port == 2 && r.type > 20109; }, kHangGuardMs));
    }
    ASSERT_TRUE(client_->job(eIPC_cmd_PING, 4, 1, 0, 60000));
    ASSERT_TRUE(client_->waitType(eIPC_rpt_PING_result, 4, kHangGuardMs));
    std::set<pid_t> before = proc::children(agent_->pid());
    EXPECT_EQ(before.size(), 6u);

    EXPECT_EQ(client_->close(2), eIPC_rpt_NETPORT_closed);
    EXPECT_EQ(proc::children(agent_->pid()).size(), 1u);  // only port 4's ping
    EXPECT_EQ(proc::comm(agent_->pid()), "netagent-stubjo");
}

TEST_F(Ports, TheMapOutlivesARestart)
{
    startAgent();
    ASSERT_EQ(client_->open(5, "eth0", 1), eIPC_rpt_NETPORT_opened);
    EXPECT_EQ(agent_->stop(), 0);
    std::string why;
    ASSERT_TRUE(agent_->start(&why)) << why;
    client_ = std::make_unique<AgentClient>(*agent_);
    EXPECT_EQ(client_->probe(5), eIPC_rpt_NETPORT_opened);
    EXPECT_EQ(proc::comm(agent_->pid()), "netagent");
}

// The bind device of a port object against real interfaces: a veth in the
// test's namespace, with an address labelled as alias 2.
TEST_F(Ports, BindDeviceOnAVeth)
{
    NetNs peer("ports-peer");
    ASSERT_TRUE(peer.ok()) << peer.error();
    std::string why;
    ASSERT_TRUE(addVeth(*ns_, "eth0", peer, "eth0p", &why)) << why;
    ASSERT_TRUE(ns_->addAddress("eth0", "10.9.0.1/24", "eth0:2", &why)) << why;

    int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(home, 0);
    ASSERT_EQ(setns(ns_->fd(), CLONE_NEWNET), 0);
    struct Bind : CNetBase {
        using CNetBase::CNetBase;
        void set(const char* d) { snprintf(m_szBindDevName, sizeof m_szBindDevName, "%s", d); }
    } b(1, 0);
    int eth0 = static_cast<int>(if_nametoindex("eth0"));
    b.set("eth0:2");
    int viaLabel = b.getBindDevIface();
    b.set("nosuch0");
    int missing = b.getBindDevIface();
    b.set("abcdefghijklmnopqrst");
    int tooLong = b.getBindDevIface();
    b.set("eth0");
    char text[32];
    CNetBase::writeMAC6Addr(b.getBindDevHWAddr(1), text);
    ASSERT_EQ(setns(home, CLONE_NEWNET), 0);
    close(home);
    // sysfs of this process shows its own namespace: ask inside the test's.
    std::string mac = ns_->run({"cat", "/sys/class/net/eth0/address"}).out;

    EXPECT_GT(eth0, 0);
    EXPECT_EQ(viaLabel, eth0);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(tooLong, 0);
    std::string upper(mac.substr(0, 17));
    for (char& c : upper)
        c = static_cast<char>(toupper(c));
    EXPECT_EQ(std::string(text), upper);
}

}  // namespace
