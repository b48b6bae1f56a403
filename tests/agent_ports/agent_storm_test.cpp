// A storm of 1,000 commands from one client on netagent-stubjobs: random
// starts and stops over every test kind and ports 1-8, with IPv4 connects in
// between and a probe as a barrier every 50 commands. The agent must leave no
// zombie, no child and no descriptor behind, and a job must hold nothing of
// the daemon but the command socket.
#include "agent_client.h"
#include "agent_under_test.h"
#include "cbasenetman.h"
#include "netns.h"
#include "stubjob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

using namespace b500test;

namespace {

// Waits (bounded) until pred holds.
bool eventually(const std::function<bool()>& pred, int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string socketOf(pid_t pid, int fd) { return proc::fdTarget(pid, fd); }

TEST(Storm, ThousandCommandsLeaveNothingBehind)
{
    std::string why = netnsUnavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    NetNs ns("storm");
    ASSERT_TRUE(ns.ok()) << ns.error();
    AgentUnderTest::Options o;
    o.binary = buildProgram("netagent-stubjobs");
    o.args = {"-l", "err"};
    AgentUnderTest agent(ns, o);
    ASSERT_TRUE(agent.start(&why)) << why;
    AgentClient client(agent);
    ASSERT_TRUE(client.ok());
    const pid_t daemon = agent.pid();
    const std::set<int> fdsAtStart = proc::fds(daemon);

    for (int port = 1; port <= 8; ++port)
        ASSERT_EQ(client.open(port, "lo"), eIPC_rpt_NETPORT_opened) << port;

    // One long job to look into while the storm runs (port 8, ping row).
    ASSERT_TRUE(client.job(eIPC_cmd_PING, 8, 1, eSTUB_run, 60000));
    ASSERT_TRUE(client.waitType(eIPC_rpt_PING_result, 8, kHangGuardMs));
    std::set<pid_t> kids = proc::children(daemon);
    ASSERT_EQ(kids.size(), 1u);
    pid_t sample = *kids.begin();
    std::set<int> childFds = proc::fds(sample);
    std::set<int> stdio = {0, 1, 2};
    int socketFd = -1;
    for (int fd : childFds)
        if (!stdio.count(fd))
            socketFd = fd;
    EXPECT_EQ(childFds.size(), 4u);
    ASSERT_GE(socketFd, 0);
    EXPECT_EQ(socketOf(sample, socketFd).rfind("socket:", 0), 0u);
    EXPECT_EQ(socketOf(sample, socketFd), socketOf(daemon, socketFd));  // the command socket itself

    std::mt19937 rng(20261217);
    std::vector<int> kinds;
    for (const NetJobKind& k : g_netJobKinds)
        if (k.command)
            kinds.push_back(k.command);
    std::uniform_int_distribution<int> pickKind(0, static_cast<int>(kinds.size()) - 1);
    std::uniform_int_distribution<int> pickPort(1, 7);
    std::uniform_int_distribution<int> pickRun(0, 200);
    std::uniform_int_distribution<int> pickWhat(0, 9);
    std::vector<uint8_t> ipv4(412, 0);

    int zombieBarriers = 0;
    for (int i = 1; i <= 1000; ++i) {
        int port = pickPort(rng);
        int what = pickWhat(rng);
        if (what == 0) {
            ASSERT_TRUE(client.send(eIPC_cmd_IPV4_connect, port, ipv4.data(), ipv4.size()));
        } else {
            int32_t on = what < 7 ? 1 : 0;
            ASSERT_TRUE(client.job(kinds[pickKind(rng)], port, on, eSTUB_run, pickRun(rng)));
        }
        if (i % 50 == 0) {
            ASSERT_EQ(client.probe(1), eIPC_rpt_NETPORT_opened) << "barrier " << i;
            // A job that ended just now may wait for the loop's next turn;
            // none stays a zombie.
            if (!eventually([&] { return proc::zombieChildren(daemon).empty(); }, kHangGuardMs))
                ++zombieBarriers;
        }
    }
    EXPECT_EQ(zombieBarriers, 0);

    // Stop the long job and drain: every child ends and is reaped.
    ASSERT_TRUE(client.job(eIPC_cmd_PING, 8, 0));
    EXPECT_TRUE(eventually([&] { return proc::children(daemon).empty(); }, kHangGuardMs))
        << proc::children(daemon).size() << " children left";
    EXPECT_EQ(proc::fds(daemon), fdsAtStart);
    EXPECT_EQ(agent.stop(), 0);
}

}  // namespace
