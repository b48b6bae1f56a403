// Jobs end to end on netagent-stubjobs: replies, stubborn jobs, a killed
// daemon, jobs without fork and the nice value.
#include "agent_client.h"
#include "agent_under_test.h"
#include "netns.h"
#include "stubjob.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

using namespace b500test;

namespace {

// Signal 0 only asks whether the process exists. A zombie still does, so a child counts as gone
// only once it has been reaped.
bool gone(pid_t pid) { return kill(pid, 0) != 0; }

bool waitGone(pid_t pid, int ms)
{
    // Checks every 10 ms and once more after the last sleep: 25 ms means two sleeps and three
    // checks.
    for (int i = 0; i < ms / 10; ++i) {
        if (gone(pid))
            return true;
        usleep(10000);
    }
    return gone(pid);
}

class Jobs : public AgentTest {
protected:
    Jobs() : AgentTest("jobs") {}
    void startAgent(std::vector<std::string> env = {})
    {
        AgentTest::startAgent("netagent-stubjobs", std::move(env));
        // Port 1 on loopback is opened here because the tests run their jobs on it; another port
        // needs its own open.
        ASSERT_EQ(client_->open(1, "lo"), eIPC_rpt_NETPORT_opened);
    }
    // Reports of other phases are passed over and kept, so waiting for the end works while
    // progress reports come in between.
    std::optional<iptools::Report> waitPhase(int type, int port, int32_t ph, int ms)
    {
        return client_->waitFor(
            [&](const iptools::Report& r) { return r.type == type && r.port == port && phaseOf(r) == ph; }, ms);
    }
};

TEST_F(Jobs, ReportsReachTheSenderOfTheStartWithItsCookie)
{
    startAgent();
    ASSERT_EQ(client_->open(2, "lo"), eIPC_rpt_NETPORT_opened);
    const uint32_t cookie = client_->session().cookie();
    ASSERT_TRUE(client_->job(eIPC_cmd_PING, 2, 1, eSTUB_run, 1500, 100));
    auto first = waitPhase(eIPC_rpt_PING_result, 2, eSTUB_start, kHangGuardMs);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->cookie, cookie);
    EXPECT_EQ(first->payload.size(), 80u);

    // A second client talks to the agent meanwhile; the job keeps answering
    // the first.
    AgentClient other(*agent_);
    ASSERT_TRUE(other.ok());
    // The probe makes the second client the latest to talk to the agent about port 2. A job that
    // answered the latest sender would now report to the wrong one.
    EXPECT_EQ(other.probe(2), eIPC_rpt_NETPORT_opened);
    EXPECT_EQ(other.open(3, "lo"), eIPC_rpt_NETPORT_opened);
    auto last = waitPhase(eIPC_rpt_PING_result, 2, eSTUB_end, kHangGuardMs);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->cookie, cookie);
    // The end report has already arrived, so the job has nothing more to send and a short wait is
    // enough.
    EXPECT_TRUE(other.none(eIPC_rpt_PING_result, 300));
}

TEST_F(Jobs, ATermIgnoringJobIsKilledAndReplaced)
{
    startAgent();
    // The 60 s run time is twice the hang guard, so the job cannot pass the test by ending on its
    // own.
    ASSERT_TRUE(client_->job(eIPC_cmd_TRACE, 1, 1, eSTUB_ignore_term, 60000));
    ASSERT_TRUE(waitPhase(eIPC_rpt_TRACE_result, 1, eSTUB_start, kHangGuardMs));
    // Read only after the start report, when the child is sure to exist.
    std::set<pid_t> old = proc::children(agent_->pid());
    ASSERT_EQ(old.size(), 1u);
    ASSERT_TRUE(client_->job(eIPC_cmd_TRACE, 1, 1, eSTUB_run, 60000));
    // The first job's start report was used up by the earlier wait, so this one can only come from
    // the replacement.
    ASSERT_TRUE(waitPhase(eIPC_rpt_TRACE_result, 1, eSTUB_start, kHangGuardMs));
    EXPECT_TRUE(gone(*old.begin()));
    EXPECT_NE(agent_->err().find("kill process(pid=" + std::to_string(*old.begin()) + ") by SIGKILL."),
              std::string::npos);
    // Stop: the job ends with its final report and the slot is free again.
    ASSERT_TRUE(client_->job(eIPC_cmd_TRACE, 1, 0));
    EXPECT_TRUE(waitPhase(eIPC_rpt_TRACE_result, 1, eSTUB_end, kHangGuardMs));
}

TEST_F(Jobs, AnAbortedJobIsReaped)
{
    startAgent();
    ASSERT_TRUE(client_->job(eIPC_cmd_HTTPGET, 1, 1, eSTUB_abort));
    // The log line is what tells that the daemon noticed the abort. The search text must match the
    // daemon's spelling exactly.
    EXPECT_TRUE(agent_->waitLog(
        [](const std::string& log) { return log.find("HTTP Get process(pic=") != std::string::npos; }, kHangGuardMs));
    EXPECT_TRUE(proc::zombieChildren(agent_->pid()).empty());
    EXPECT_TRUE(proc::children(agent_->pid()).empty());
}

TEST_F(Jobs, TestJobsEndWithAKilledDaemonAndANewOneAnswers)
{
    startAgent();
    ASSERT_TRUE(client_->job(eIPC_cmd_PING, 1, 1, eSTUB_run, 60000));
    ASSERT_TRUE(waitPhase(eIPC_rpt_PING_result, 1, eSTUB_start, kHangGuardMs));
    std::set<pid_t> jobs = proc::children(agent_->pid());
    ASSERT_EQ(jobs.size(), 1u);
    // SIGKILL leaves the daemon no chance to stop its jobs, so the job has to end without its
    // help. stop() then gives 128 + 9 = 137.
    kill(agent_->pid(), SIGKILL);
    EXPECT_EQ(agent_->stop(), 128 + SIGKILL);
    EXPECT_TRUE(waitGone(*jobs.begin(), kHangGuardMs));
    // The daemon is dead by now, so the final report reaches the old session without it.
    EXPECT_TRUE(waitPhase(eIPC_rpt_PING_result, 1, eSTUB_end, kHangGuardMs));

    std::string why;
    ASSERT_TRUE(agent_->start(&why)) << why;
    client_ = std::make_unique<AgentClient>(*agent_);
    // No open was sent to the new daemon: the port is still registered from before the kill.
    EXPECT_EQ(client_->probe(1), eIPC_rpt_NETPORT_opened);
}

TEST_F(Jobs, WithoutForkTheDaemonRunsOneJobAndEnds)
{
    startAgent({"NOFORK_NETCHILD=1"});
    ASSERT_TRUE(client_->job(eIPC_cmd_PING, 1, 1, eSTUB_run, 200, 50));
    EXPECT_TRUE(waitPhase(eIPC_rpt_PING_result, 1, eSTUB_end, kHangGuardMs));
    // The job runs in the daemon's own process, so the daemon exits with it, and status 0 shows a
    // normal end.
    EXPECT_EQ(agent_->peer().waitExit(kHangGuardMs), 0);
}

TEST_F(Jobs, NiceValueOfEveryJob)
{
    startAgent({"NETAPP_NICEVAL=10"});
    ASSERT_TRUE(client_->job(eIPC_cmd_NwDISCREQ, 1, 1, eSTUB_run, 60000));
    ASSERT_TRUE(waitPhase(eIPC_rpt_NwDISCREQ_result, 1, eSTUB_start, kHangGuardMs));
    std::set<pid_t> jobs = proc::children(agent_->pid());
    ASSERT_EQ(jobs.size(), 1u);
    // The value is added to the daemon's own: 0 becomes 10. Linux stops at 19, so the sum holds
    // only for a daemon at 9 or below.
    EXPECT_EQ(niceOf(*jobs.begin()), niceOf(agent_->pid()) + 10);
    EXPECT_NE(agent_->err().find("adjust net app's priority to 10!"), std::string::npos);
    EXPECT_EQ(proc::comm(*jobs.begin()), "stub-job");
}

}  // namespace
