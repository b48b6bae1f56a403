/*
 * Tests the process, wait and lookup helpers against real children, pipes and /proc entries. The
 * kill tests fork a child in a known state, time the helper, and check its result, its log line
 * and whether the child was reaped. The descriptor test execs a real program and reads its open
 * files from outside. Children that the helper leaves behind are killed and reaped by the test, so
 * none outlives its row.
 */
#include "ko.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Upper bounds only guard against a hang; a loaded machine may take long.
constexpr double kHangGuardS = 30.0;

enum class Child { Exits, Pauses, IgnoresTerm };

// Forks a child that behaves as asked and returns once it is set up.
pid_t spawn(Child kind)
{
    // The pipe reports readiness: the child writes one byte after its signal setup, so the parent
    // cannot send SIGTERM before SIG_IGN is in place.
    int p[2];
    if (pipe(p) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        if (kind == Child::IgnoresTerm)
            signal(SIGTERM, SIG_IGN);
        if (kind == Child::Exits)
            _exit(0);
        char c = 'r';
        if (write(p[1], &c, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    // With the parent's write end closed, a child that dies early makes the read below return 0
    // instead of blocking for good.
    close(p[1]);
    char c;
    if (kind != Child::Exits && read(p[0], &c, 1) != 1)
        ADD_FAILURE() << "child did not start";
    close(p[0]);
    if (kind == Child::Exits) {
        siginfo_t info;
        // WNOWAIT leaves the child a zombie, so the helper under test still finds something to
        // reap.
        waitid(P_PID, pid, &info, WEXITED | WNOWAIT);  // exited, not yet reaped
    }
    return pid;
}

// SIGKILL cannot be ignored, so the waitpid ends. The guard matters because kill treats 0 and
// negative numbers as process groups or as every process.
void reapForSure(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

class KoProc : public ::testing::Test {
protected:
    // Opens the log fully, since the rows look for messages written at KO_INF.
    void SetUp() override { kovalog_set_level("dbg4"); }
    void TearDown() override { __kova_log_level = 0; }
};

TEST_F(KoProc, KillWait)
{
    struct Row {
        const char* name;
        Child child;
        int kill;
        // In microseconds: 60000000 is 60 s, twice the hang guard, so a row using it passes only
        // if the helper returns early.
        int timeoutUs;
        int result;
        // A printf format that receives the child's pid; null skips the check.
        const char* line;      // expected in the log
        // Slightly below the time-out, 0.9 for 1 s and 0.25 for 0.3 s, to tolerate timer rounding.
        double minSeconds;
        double maxSeconds;
    } rows[] = {
        // A minute's time-out that ends within the hang guard was not waited out.
        {"already exited", Child::Exits, 1, 60000000, 0, "process(pid=%d) already exited!", 0, kHangGuardS},
        {"dies on TERM", Child::Pauses, 1, 60000000, 0, "process(pid=%d) were killed by SIGTERM!", 0, kHangGuardS},
        {"ignores TERM, kill", Child::IgnoresTerm, 1, 1000000, 0, "kill process(pid=%d) by SIGKILL.", 0.9,
         kHangGuardS},
        {"ignores TERM, no kill", Child::IgnoresTerm, 0, 300000, -1, nullptr, 0.25, kHangGuardS},
    };
    for (const Row& r : rows) {
        pid_t child = spawn(r.child);
        ASSERT_GT(child, 0);
        // The helper gets a copy, which it must zero on success and leave alone on failure; child
        // keeps the real number for the checks.
        int pid = child;
        b500test::StderrCapture cap;
        auto t0 = Clock::now();
        int rc = ko_proc_killwait(KO_INF, &pid, r.kill, r.timeoutUs);
        double took = std::chrono::duration<double>(Clock::now() - t0).count();
        std::string log = cap.text();
        EXPECT_EQ(rc, r.result) << r.name;
        EXPECT_EQ(pid, r.result == 0 ? 0 : child) << r.name;
        EXPECT_GE(took, r.minSeconds) << r.name;
        EXPECT_LE(took, r.maxSeconds) << r.name;
        if (r.line) {
            char want[128];
            snprintf(want, sizeof want, r.line, child);
            EXPECT_NE(log.find(want), std::string::npos) << r.name << "\n" << log;
        }
        EXPECT_EQ(log.find("SIGSEGV"), std::string::npos) << r.name;
        // waitpid gives -1 once the pid is no longer our child, which shows that the helper
        // collected it. After a failure the child still runs and is removed here.
        if (r.result == 0)
            EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1) << r.name << ": already reaped";
        else
            reapForSure(child);
    }
}

TEST_F(KoProc, KillWaitTreatsAFreedSlotAsGone)
{
    // 0, a null pointer and -1 all mean there is no process to wait for, which counts as success.
    int pid = 0;
    EXPECT_EQ(ko_proc_killwait(KO_INF, &pid, 1, 1000), 0);
    EXPECT_EQ(ko_proc_killwait(KO_INF, nullptr, 1, 1000), 0);
    pid = -1;
    EXPECT_EQ(ko_proc_killwait(KO_INF, &pid, 1, 1000), 0);
}

// An unreadable directory gives an empty set. Used on another process, so the descriptor opendir
// takes here is not in the result.
std::set<int> openFds(pid_t pid)
{
    std::set<int> fds;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d)
        return fds;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            fds.insert(atoi(e->d_name));
    closedir(d);
    return fds;
}

// The child keeps 5 and 9 of 3..10 (with 4 closed, so /dev/null lands there)
// and execs a program; only 0-2 and the kept ones may reach it.
TEST_F(KoProc, CleanLeavesOnlyStdioAndKeptDescriptors)
{
    for (int keepStdio : {1, 0}) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDONLY);
            // If null already lies in this range, dup2 onto itself changes nothing, so the whole
            // range ends up open.
            for (int fd = 3; fd <= 10; ++fd)
                dup2(null, fd);
            fcntl(5, F_SETFD, FD_CLOEXEC);  // kept descriptors survive the exec anyway
            close(4);
            // The 2 is the number of descriptors to keep, listed after it.
            ko_proc_clean(keepStdio, 2, 5, 9);
            execlp("sleep", "sleep", "10", static_cast<char*>(nullptr));
            // _exit avoids running the parent's exit handlers in the forked copy.
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        // Wait (bounded) until the program sleeps: while it starts up it may
        // hold files of its own for a moment.
        bool running = false;
        // At most 500 rounds of 10 ms, about 5 s.
        for (int i = 0; i < 500 && !running; ++i) {
            char cmd[64] = {0};
            char stat[256] = {0};
            std::string base = "/proc/" + std::to_string(pid);
            int fd = open((base + "/cmdline").c_str(), O_RDONLY);
            if (fd >= 0) {
                // Arguments in cmdline are separated by NUL, so the comparison below sees only
                // argv[0], which becomes "sleep" with the exec.
                ssize_t n = read(fd, cmd, sizeof cmd - 1);
                close(fd);
                (void)n;
            }
            fd = open((base + "/stat").c_str(), O_RDONLY);
            if (fd >= 0) {
                ssize_t n = read(fd, stat, sizeof stat - 1);
                close(fd);
                (void)n;
            }
            // The name in parentheses may itself contain a parenthesis, so the last one marks its
            // end; a space and the state letter follow, S for sleeping.
            const char* state = strrchr(stat, ')');
            running = strcmp(cmd, "sleep") == 0 && state && state[1] == ' ' && state[2] == 'S';
            if (!running)
                usleep(10000);
        }
        ASSERT_TRUE(running);
        EXPECT_EQ(openFds(pid), (std::set<int>{0, 1, 2, 5, 9})) << "keep_stdio=" << keepStdio;
        if (!keepStdio) {
            char target[64] = {0};
            std::string link = "/proc/" + std::to_string(pid) + "/fd/1";
            ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
            EXPECT_STREQ(target, "/dev/null");
        }
        reapForSure(pid);
    }
}

TEST(KoWait, ReadWait)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_EQ(ko_read_wait(p[0], nullptr), 0) << "null time-out polls";
    struct timeval tv = {0, 50000};
    auto t0 = Clock::now();
    EXPECT_EQ(ko_read_wait(p[0], &tv), 0);
    // The wait was 50 ms; 5 ms of slack absorbs timer differences.
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(45));
    ASSERT_EQ(write(p[1], "x", 1), 1);
    EXPECT_EQ(ko_read_wait(p[0], nullptr), 1);
    EXPECT_EQ(ko_read_wait(-1, nullptr), -1);
    close(p[0]);
    close(p[1]);
}

TEST(KoWait, ClockAndNames)
{
    struct timeval tv;
    int32_t s = ko_get_clock(&tv);
    EXPECT_EQ(s, tv.tv_sec);
    EXPECT_GE(tv.tv_usec, 0);
    EXPECT_LT(tv.tv_usec, 1000000);
    // The prefix "/tmp/.ko_" takes 9 of the 20 bytes, leaving 10 for the unique part and one for
    // the terminator.
    char a[20], b[20];
    ASSERT_EQ(ko_get_tmpnam(a), a);
    ASSERT_EQ(ko_get_tmpnam(b), b);
    EXPECT_EQ(std::string(a).rfind("/tmp/.ko_", 0), 0u);
    EXPECT_STRNE(a, b);
    EXPECT_EQ(ko_get_tmpnam(nullptr), nullptr);
}

TEST(KoLookup, FindsItselfAndItsArguments)
{
    char name[256];
    ASSERT_EQ(ko_pid2basename(getpid(), name), 0);
    // Holds only while the test binary is named ko_test.
    EXPECT_STREQ(name, "ko_test");
    EXPECT_EQ(ko_pid2basename(-5, name), -1);
    // A failed lookup must empty the buffer, which still held the name from the call before.
    EXPECT_STREQ(name, "");

    int pids[4];
    // Only the last path component counts, as this directory is not where the test runs from.
    int n = ko_get_pidarr("/some/dir/ko_test", pids, 4);
    ASSERT_GE(n, 1);
    EXPECT_NE(std::find(pids, pids + n, getpid()), pids + n);
    EXPECT_EQ(ko_get_pidarr("", pids, 4), 0);
    EXPECT_EQ(ko_get_pidof("no-such-program-here"), -1);

    char* argv[64];
    ASSERT_EQ(ko_pid2argv(getpid(), argv), 0);
    EXPECT_NE(std::string(argv[0]).find("ko_test"), std::string::npos);
    // Freeing argv[0] is the only release the test makes for the whole list. After a failure
    // argv[0] is null, so freeing it would do nothing.
    free(argv[0]);
    EXPECT_EQ(ko_pid2argv(999999999, argv), -1);
    EXPECT_EQ(argv[0], nullptr);
}

}  // namespace
