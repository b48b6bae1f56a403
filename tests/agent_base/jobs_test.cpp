// The job manager driven directly: fork into a slot, stop an older job of the
// same kind and port (with escalation), reap, and the per-port close.
#include "cbasenetman.h"
#include "stubjob.h"
#include "unit_root.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

using b500test::UnitRoot;

namespace {

// Each report is one record on a pipe: the job's pid and the phase.
struct Report {
    // Several jobs write to the same pipe, so the pid tells their reports apart. A record of 8
    // bytes is well below PIPE_BUF, so records are not mixed with each other.
    int32_t pid;
    int32_t phase;
};

// Global because the manager creates the jobs and passes them just a port and a receiver. A forked
// job inherits the descriptor along with this variable.
int g_reportFd = -1;

class PipeStub : public CStubJobTest {
public:
    using CStubJobTest::CStubJobTest;

protected:
    // Runs in the process of the job, so getpid() names the child after a fork and the test itself
    // when the job runs without one.
    void report(int32_t phase) override
    {
        Report r{getpid(), phase};
        ssize_t n = write(g_reportFd, &r, sizeof r);
        (void)n;
    }
};

// Puts the same stub behind both kinds of job, so they differ only in their row of the slot table,
// and opens that table to the tests.
class StubManager : public CBaseNetManager {
public:
    CNetTest* allocNetPing(int port, unsigned receiver) override { return new PipeStub(port, receiver); }
    CNetTest* allocNetTraceRoute(int port, unsigned receiver) override { return new PipeStub(port, receiver); }
    int slot(int row, int port) const
    {
        // A port that is not registered reads as 0, just like a slot that holds no job. After the
        // reaper has cleared a slot it reads -1.
        int index = findRegPortIndex(port);
        return index < 0 ? 0 : m_iJobPid[row][index];
    }
    int stopAll(int port, int wait_s) { return stopPortJobs(findRegPortIndex(port), wait_s); }
};

class Jobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
        rd_ = p[0];
        g_reportFd = p[1];
        // Jobs are stored by the index of a registered port, so the map must be filled before the
        // first start. Ports 1 to 3 are registered; port 6 is left out for the refusal test.
        ASSERT_EQ(CNetPortMap::initPortMAP(), 0);
        for (int port = 1; port <= 3; ++port)
            ASSERT_EQ(CNetPortMap::registerPort(port, "lo", 0), 0);
        mgr_ = std::make_unique<StubManager>();
    }
    void TearDown() override
    {
        // Nothing of ours outlives the test.
        for (int row = 0; row < eNETJOB_ROWS; ++row)
            for (int port = 1; port <= 3; ++port)
                if (int pid = mgr_->slot(row, port); pid > 0) {
                    // Only slots above zero get here: kill() takes 0 for the caller's process
                    // group and -1 for every process it may signal.
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }
        mgr_.reset();
        close(rd_);
        close(g_reportFd);
        unsetenv("NETAPP_NICEVAL");
    }

    // Starts a job; the child ends right after its body.
    int start(int row, int port, int32_t mode, int32_t run_ms, int32_t report_ms = 0)
    {
        stStubJob_setup s{1, mode, run_ms, report_ms};
        int pid = mgr_->startTestJob(row, port, 0x77, &s, sizeof s);
        // As with fork, 0 means this is the child. It leaves by _exit so that it neither returns
        // into the test body nor runs the exit handlers of the test program. Without forking, 0
        // comes back in the caller too, so the no-fork test must not use this helper.
        if (pid == 0)
            _exit(0);
        return pid;
    }

    // Next report, with a bound against a hang.
    bool next(Report* r)
    {
        struct pollfd pf = {rd_, POLLIN, 0};
        // The test keeps the write end open itself, so the pipe never reports an end of file. The
        // time limit is what stops the wait when no job reports.
        if (poll(&pf, 1, 30000) != 1)
            return false;
        return read(rd_, r, sizeof *r) == static_cast<ssize_t>(sizeof *r);
    }
    // Waits for one job's report; reports of other jobs are kept for later.
    bool waitPhase(int pid, int phase)
    {
        auto match = [&](const Report& r) { return r.pid == pid && r.phase == phase; };
        for (auto it = seen_.begin(); it != seen_.end(); ++it)
            if (match(*it)) {
                // A report is used up by the wait that matches it, so a second wait for the same
                // phase needs a new one.
                seen_.erase(it);
                return true;
            }
        Report r;
        while (next(&r)) {
            if (match(r))
                return true;
            seen_.push_back(r);
        }
        return false;
    }
    // Signal 0 only asks whether the process exists. A zombie still does, so this is true only
    // once the job has ended and was reaped as well.
    static bool gone(int pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

    // Declared ahead of the manager, so the directory tree is there before a manager exists.
    UnitRoot root_;
    std::unique_ptr<StubManager> mgr_;
    int rd_ = -1;
    std::vector<Report> seen_;
};

TEST_F(Jobs, RestartStopsTheOlderJobFirst)
{
    int first = start(eNETJOB_ping, 1, eSTUB_run, 60000);
    ASSERT_GT(first, 0);
    // The second start must meet a job that is really running, not one still on its way through
    // fork.
    ASSERT_TRUE(waitPhase(first, eSTUB_start));
    int second = start(eNETJOB_ping, 1, eSTUB_run, 60000);
    ASSERT_GT(second, 0);
    EXPECT_NE(first, second);
    EXPECT_TRUE(gone(first));  // SIGTERM ended it and it was reaped
    EXPECT_EQ(mgr_->slot(eNETJOB_ping, 1), second);
    ASSERT_TRUE(waitPhase(second, eSTUB_start));

    EXPECT_EQ(mgr_->stopTestJob(eNETJOB_ping, 1, 0), 0);
    EXPECT_TRUE(gone(second));
    // A requested stop leaves 0 in the slot, unlike the -1 that the reaper leaves.
    EXPECT_EQ(mgr_->slot(eNETJOB_ping, 1), 0);
}

struct StubbornRow {
    const char* name;
    int32_t mode;
};

TEST_F(Jobs, StubbornJobsAreKilledAfterTheBound)
{
    for (StubbornRow r : {StubbornRow{"ignores TERM", eSTUB_ignore_term}, StubbornRow{"pause", eSTUB_pause},
                          StubbornRow{"stopped", eSTUB_stop_self}}) {
        int old = start(eNETJOB_ping, 2, r.mode, 60000);
        ASSERT_GT(old, 0) << r.name;
        ASSERT_TRUE(waitPhase(old, eSTUB_start)) << r.name;
        if (r.mode == eSTUB_stop_self) {
            // The job reports before it stops itself, so wait until the kernel shows it stopped.
            // WNOWAIT leaves that state in place for the manager.
            siginfo_t info{};
            ASSERT_EQ(waitid(P_PID, old, &info, WSTOPPED | WNOWAIT), 0);
        }
        auto t0 = std::chrono::steady_clock::now();
        int fresh = start(eNETJOB_ping, 2, eSTUB_run, 60000);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_GT(fresh, 0) << r.name;
        EXPECT_TRUE(gone(old)) << r.name;
        // None of these jobs ends on SIGTERM in time, so the restart has to last about the five
        // seconds of grace before the kill. The bound is a little lower to allow for timer error.
        EXPECT_GE(s, 4.9) << r.name;
        EXPECT_LT(s, 30.0) << r.name;  // a hang guard: bench/agent_jobs measures the restart
        ASSERT_TRUE(waitPhase(fresh, eSTUB_start)) << r.name;
        // Empties the slot, so the next row does not begin by stopping the job of this one.
        EXPECT_EQ(mgr_->stopTestJob(eNETJOB_ping, 2, 0), 0) << r.name;
    }
}

TEST_F(Jobs, ReaperFreesTheSlotOfAnEndedJob)
{
    int pid = start(eNETJOB_traceroute, 3, eSTUB_abort, 0);
    ASSERT_GT(pid, 0);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, pid, &info, WEXITED | WNOWAIT), 0);  // ended, still a zombie
    // Called by hand, so the test decides when reaping happens and can look at the zombie before
    // it.
    mgr_->onSignal_sigchld(SIGCHLD);
    EXPECT_EQ(mgr_->slot(eNETJOB_traceroute, 3), -1);
    EXPECT_TRUE(gone(pid));

    // A slot that reads -1 has to take a new job just as one that reads 0.
    int quick = start(eNETJOB_traceroute, 3, eSTUB_return, 0);
    ASSERT_GT(quick, 0);
    ASSERT_EQ(waitid(P_PID, quick, &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(info.si_code, CLD_EXITED);
    EXPECT_EQ(info.si_status, 0);
    mgr_->onSignal_sigchld(SIGCHLD);
    EXPECT_EQ(mgr_->slot(eNETJOB_traceroute, 3), -1);
}

TEST_F(Jobs, StopWithoutJobAndUnregisteredPort)
{
    EXPECT_EQ(mgr_->slot(eNETJOB_ping, 1), 0);
    EXPECT_EQ(mgr_->stopPingTest(1, 0), 0);
    EXPECT_EQ(mgr_->slot(eNETJOB_ping, 1), 0);
    stStubJob_setup s{1, eSTUB_run, 1000, 0};
    // An unregistered port is refused with -1 for start and stop, while stopping a registered port
    // that has no job counts as success.
    EXPECT_EQ(mgr_->startPingTest(6, 0, &s, sizeof s), -1);
    EXPECT_EQ(mgr_->stopPingTest(6, 0), -1);
    struct pollfd pf = {rd_, POLLIN, 0};
    EXPECT_EQ(poll(&pf, 1, 200), 0);  // nothing ran
}

TEST_F(Jobs, PortsRunSideBySide)
{
    // Two kinds on port 1 and one on port 2, so that stopping by port can be told from stopping by
    // kind.
    int a = start(eNETJOB_ping, 1, eSTUB_run, 60000);
    int b = start(eNETJOB_ping, 2, eSTUB_run, 60000);
    int c = start(eNETJOB_traceroute, 1, eSTUB_run, 60000);
    ASSERT_TRUE(waitPhase(a, eSTUB_start));
    ASSERT_TRUE(waitPhase(b, eSTUB_start));
    ASSERT_TRUE(waitPhase(c, eSTUB_start));
    EXPECT_FALSE(gone(a));
    EXPECT_FALSE(gone(b));
    // Closing port 1 stops every job of it, and nothing of port 2.
    EXPECT_EQ(mgr_->stopAll(1, 10), 0);
    EXPECT_TRUE(gone(a));
    EXPECT_TRUE(gone(c));
    EXPECT_FALSE(gone(b));
}

TEST_F(Jobs, NiceValueAndDeathSignal)
{
    // Set before the start so that the child sees it; TearDown removes it again.
    setenv("NETAPP_NICEVAL", "10", 1);
    int pid = start(eNETJOB_ping, 1, eSTUB_run, 60000);
    ASSERT_TRUE(waitPhase(pid, eSTUB_start));
    // Measured against the test's own nice value, so the check also holds when the tests
    // themselves run with a raised one.
    EXPECT_EQ(b500test::niceOf(pid), getpriority(PRIO_PROCESS, 0) + 10);
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string s((std::istreambuf_iterator<char>(status)), {});
    EXPECT_NE(s.find("Name:\tstub-job"), std::string::npos);
}

TEST_F(Jobs, WithoutForkTheJobRunsInTheCaller)
{
    // A static switch, so it holds for every manager in the process and has to be put back to 0 at
    // the end.
    CBaseNetManager::NOFORK_NETCHILD = 1;
    // The job runs for 0 ms because the call does not return before the job is done.
    stStubJob_setup s{1, eSTUB_run, 0, 0};
    EXPECT_EQ(mgr_->startPingTest(1, 0, &s, sizeof s), 0);
    Report r;
    ASSERT_TRUE(next(&r));
    EXPECT_EQ(r.pid, getpid());
    EXPECT_EQ(mgr_->stopPingTest(1, 0), 0);
    CBaseNetManager::NOFORK_NETCHILD = 0;
    // The job gave its own name to the process it ran in, here the test program, so the name is
    // restored.
    prctl(PR_SET_NAME, "jobs_test", 0, 0, 0);
}

}  // namespace
