// How FTP jobs start and stop: an older job is killed (SIGTERM, 1 s, SIGKILL)
// and reaped before its slot takes the new one, a stop kills within 2 s, and
// with NOFORK_NETCHILD the transfer runs in the daemon, which goes on.
#include "cbasenetman.h"
#include "cnettest_ping.h"
#include "netportmap.h"
#include "stubjob.h"
#include "unit_root.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Only a bound against a hang: how quickly a stop or a restart ends is
// measured by bench/agent_jobs.
constexpr double kHangGuardS = 30.0;

// Write end of the fixture's pipe. It is global because the allocators pass a stub just the port
// and the receiver; a forked job inherits the descriptor.
int g_reportFd = -1;

// Small enough for a pipe write to be atomic, so reports from several processes do not mix.
struct Report {
    int32_t pid;
    int32_t phase;
};

class PipeStub : public CStubJobTest {
public:
    using CStubJobTest::CStubJobTest;

protected:
    void report(int32_t phase) override
    {
        // getpid() is taken where the body runs, which tells a forked job from one running in the
        // test process.
        Report r{getpid(), phase};
        ssize_t n = write(g_reportFd, &r, sizeof r);
        (void)n;
    }
};

// Puts the stub in place of both FTP transfers, so the manager's real start and stop code runs on
// a job whose behaviour the test picks.
class FtpManager : public CBaseNetManager {
public:
    CNetTest* allocNetFtpGet(int port, unsigned receiver) override { return new PipeStub(port, receiver); }
    CNetTest* allocNetFtpPut(int port, unsigned receiver) override { return new PipeStub(port, receiver); }
    int slot(int row, int port) const
    {
        // A port that is not registered reads as 0, the same as an empty slot.
        int index = findRegPortIndex(port);
        return index < 0 ? 0 : m_iJobPid[row][index];
    }
};

bool isZombieOrGone(int pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    if (!f)
        return true;
    std::string text;
    std::getline(f, text);
    // The command name stands in parentheses and may itself hold spaces or a ")", so the last one
    // is sought. The state letter follows after one space: "12 (a) b) Z" gives Z.
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

bool gone(int pid)
{
    // Signal 0 only probes. It still succeeds on a zombie, so ESRCH proves the job was reaped as
    // well as killed.
    return kill(pid, 0) != 0 && errno == ESRCH;
}

class FtpRule : public ::testing::Test {
protected:
    void SetUp() override
    {
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
        rd_ = p[0];
        g_reportFd = p[1];
        // The port has to be in the map before a job can be started on it, since slots are found
        // by the port's index.
        ASSERT_EQ(CNetPortMap::initPortMAP(), 0);
        ASSERT_EQ(CNetPortMap::registerPort(1, "lo", 0), 0);
        mgr_ = std::make_unique<FtpManager>();
        CBaseNetManager::NOFORK_NETCHILD = 0;
    }
    void TearDown() override
    {
        // The flag is static and would carry over into the next test.
        CBaseNetManager::NOFORK_NETCHILD = 0;
        // Kills and reaps a job left behind by a failed test. This needs the slots, so it comes
        // before the manager is destroyed.
        for (int row : {eNETJOB_ftpget, eNETJOB_ftpput})
            if (int pid = mgr_->slot(row, 1); pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        mgr_.reset();
        close(rd_);
        close(g_reportFd);
    }

    int start(int row, int32_t mode, int32_t run_ms)
    {
        stStubJob_setup s{1, mode, run_ms, 0};
        return mgr_->startTestJob(row, 1, 0x77, &s, sizeof s);
    }

    // Gives up after 300 rounds of at most 100 ms, about 30 s. Reports of other processes or
    // phases are read and dropped, so wait for jobs in the order they start.
    bool waitStart(int pid)
    {
        for (int i = 0; i < 300; ++i) {
            pollfd pf = {rd_, POLLIN, 0};
            if (poll(&pf, 1, 100) != 1)
                continue;
            Report r;
            if (read(rd_, &r, sizeof r) == static_cast<ssize_t>(sizeof r) && r.pid == pid && r.phase == eSTUB_start)
                return true;
        }
        return false;
    }

    double since(std::chrono::steady_clock::time_point t0)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    // Declared before the manager so that it is set up earlier and torn down later.
    b500test::UnitRoot root_;
    std::unique_ptr<FtpManager> mgr_;
    int rd_ = -1;
};

TEST_F(FtpRule, StartKillsATermIgnoringJobAfterOneSecond)
{
    for (int32_t mode : {int32_t(eSTUB_ignore_term), int32_t(eSTUB_pause)}) {
        int old = start(eNETJOB_ftpget, mode, 60000);
        ASSERT_GT(old, 0);
        ASSERT_TRUE(waitStart(old));
        auto t0 = std::chrono::steady_clock::now();
        int fresh = start(eNETJOB_ftpget, eSTUB_run, 60000);
        double s = since(t0);
        ASSERT_GT(fresh, 0);
        EXPECT_NE(fresh, old);
        // The lower bound proves that the old job got its full second before SIGKILL; 50 ms are
        // allowed for timing.
        EXPECT_GE(s, 0.95) << mode;
        EXPECT_LT(s, kHangGuardS) << mode;
        EXPECT_TRUE(gone(old)) << "killed and reaped, no zombie";
        EXPECT_EQ(mgr_->slot(eNETJOB_ftpget, 1), fresh);
        ASSERT_TRUE(waitStart(fresh));
        EXPECT_EQ(mgr_->stopFtpGetTest(1, 0), 0);
        EXPECT_TRUE(gone(fresh));
    }
}

TEST_F(FtpRule, StopKillsWithinTwoSeconds)
{
    int pid = start(eNETJOB_ftpput, eSTUB_ignore_term, 60000);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitStart(pid));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(mgr_->stopFtpPutTest(1, 0), 0);
    double s = since(t0);
    // A stop waits 2 s before SIGKILL, against 1 s when a new start replaces the job.
    EXPECT_GE(s, 1.95);
    EXPECT_LT(s, kHangGuardS);
    EXPECT_TRUE(gone(pid));
    EXPECT_EQ(mgr_->slot(eNETJOB_ftpput, 1), 0);

    // A job that ends on SIGTERM goes at once; no job, nothing to do.
    pid = start(eNETJOB_ftpput, eSTUB_run, 60000);
    ASSERT_TRUE(waitStart(pid));
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(mgr_->stopFtpPutTest(1, 0), 0);
    EXPECT_LT(since(t0), kHangGuardS);
    EXPECT_TRUE(isZombieOrGone(pid) && gone(pid));
    // Stopping an empty slot succeeds, while port 9 was never registered and gives -1.
    EXPECT_EQ(mgr_->stopFtpPutTest(1, 0), 0);
    EXPECT_EQ(mgr_->stopFtpPutTest(9, 0), -1);
    EXPECT_EQ(mgr_->startFtpPutTest(9, 0, nullptr, 0), -1);
}

TEST_F(FtpRule, ChildEndsWithStatusZero)
{
    int pid = start(eNETJOB_ftpget, eSTUB_return, 0);
    ASSERT_GT(pid, 0);
    int status = 0;
    // The job is a direct child of the test process, so the test can collect its status itself.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FtpRule, NoForkRunsInTheDaemonWhichGoesOn)
{
    CBaseNetManager::NOFORK_NETCHILD = 1;
    auto t0 = std::chrono::steady_clock::now();
    // Here -1 means there is no child pid to return. The call blocks for the whole 200 ms run,
    // which the next line checks.
    EXPECT_EQ(start(eNETJOB_ftpget, eSTUB_run, 200), -1);
    EXPECT_GE(since(t0), 0.19);
    // The report was written before start() returned and has been waiting in the pipe.
    EXPECT_TRUE(waitStart(getpid()));   // the body ran here
    EXPECT_EQ(g_bNetAppExitFlag, 0);
}

TEST(PingAllocator, TheBaseGivesThePingEngine)
{
    b500test::UnitRoot root;
    CBaseNetManager mgr;
    // The caller owns what an allocator returns. The base class has no traceroute engine and
    // returns null for it.
    std::unique_ptr<CNetTest> t(mgr.allocNetPing(1, 2));
    ASSERT_NE(t, nullptr);
    EXPECT_NE(dynamic_cast<CNetTest_Ping*>(t.get()), nullptr);
    EXPECT_EQ(mgr.allocNetTraceRoute(1, 2), nullptr);
}

}  // namespace
