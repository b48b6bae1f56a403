/*
 * Starts small real programs through the process helpers and checks what comes back. runProcess
 * waits for the end and returns output, exit code and errors in one result, whereas spawnDetached
 * and spawnProcess return a process id and leave the waiting to the caller. With the orphan option
 * the program is not the caller's child, so it cannot be waited for. A program that cannot be
 * executed must be reported by the call itself, not by a later exit code.
 */
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <csignal>
#include <cerrno>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

TEST(Process, CapturesOutputAndExitCode)
{
    // A non-zero exit code still counts as started, but ok() is false. The two output streams are
    // kept apart.
    auto r = b500::runProcess({"sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_FALSE(r.ok());
}

TEST(Process, ArgumentsAreNeverInterpretedByAShell)
{
    // printf repeats its format for each remaining argument, so every argument arrives as one
    // piece closed by a bar, with the shell characters untouched.
    auto r = b500::runProcess({"printf", "%s|", "a b", "$(id)", ";rm -rf /"});
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.out, "a b|$(id)|;rm -rf /|");
}

TEST(Process, MissingProgramIsReportedNotRun)
{
    auto r = b500::runProcess({"/nonexistent/program"});
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.error.find("No such file"), std::string::npos) << r.error;
    // An empty argument list has no program to run and is reported the same way.
    EXPECT_FALSE(b500::runProcess({}).started);
}

TEST(Process, DeadlineKillsTheWholeGroup)
{
    b500::ProcessOptions o;
    o.timeoutMs = 200;
    // The shell leaves one sleep in the background, which holds the output pipe open as well.
    // Killing just the shell would leave that sleep running for its 30 s.
    auto r = b500::runProcess({"sh", "-c", "sleep 30 & sleep 30"}, o);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.signal, SIGKILL);
}

TEST(Process, InputEnvironmentAndDirectory)
{
    b500::ProcessOptions o;
    o.input = "hello\n";
    // Added to the inherited environment, since cleanEnv is not set here.
    o.env = {"B500_PROBE=42"};
    o.cwd = "/";
    auto r = b500::runProcess({"sh", "-c", "read x; echo \"$x $B500_PROBE $(pwd)\""}, o);
    EXPECT_TRUE(r.ok()) << r.err;
    EXPECT_EQ(r.out, "hello 42 /\n");
}

// A clean environment holds the given entries and nothing of ours.
TEST(Process, CleanEnvironmentHoldsOnlyTheGivenEntries)
{
    // Set in this process so that an environment which was not cleaned would show it.
    setenv("B500_PROBE_OURS", "x", 1);
    struct Case {
        std::vector<std::string> env;
        const char* want;
    } cases[] = {
        {{}, ""},
        {{"PATH=/usr/bin:/bin", "B500_PROBE=1"}, "B500_PROBE=1\nPATH=/usr/bin:/bin\n"},
    };
    for (const Case& c : cases) {
        b500::ProcessOptions o;
        o.cleanEnv = true;
        o.env = c.env;
        // env itself is found on our PATH; it prints what it was given.
        auto r = b500::runProcess({"/usr/bin/env"}, o);
        ASSERT_TRUE(r.ok()) << r.error << r.err;
        std::vector<std::string> lines;
        // Splits at the newlines and relies on env ending each entry with one. Empty output skips
        // the loop.
        for (size_t pos = 0; pos < r.out.size();) {
            size_t end = r.out.find('\n', pos);
            lines.push_back(r.out.substr(pos, end - pos));
            pos = end + 1;
        }
        // The order in which env prints is not part of the check, so the lines are sorted and the
        // expected text is written in sorted order.
        std::sort(lines.begin(), lines.end());
        std::string sorted;
        for (const auto& l : lines)
            sorted += l + "\n";
        EXPECT_EQ(sorted, c.want) << c.env.size();
    }
    unsetenv("B500_PROBE_OURS");
}

TEST(Process, OurDescriptorsAreNotInherited)
{
    int fd = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(fd, 0);
    // A fixed, high number that is easy to find in the listing. dup2 leaves close-on-exec off for
    // the copy, so it would reach the program unless the helper closes it.
    ASSERT_EQ(dup2(fd, 57), 57);
    // ls lists its own open descriptors, one per line because its output is not a terminal.
    auto r = b500::runProcess({"ls", "/proc/self/fd"});
    close(57);
    close(fd);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.out.find("57\n"), std::string::npos) << r.out;
}

TEST(Process, OutputIsCappedButDrained)
{
    b500::ProcessOptions o;
    o.maxOutput = 100;
    // 200000 bytes are more than a Linux pipe holds by default. If reading stopped at the cap,
    // head would block or fail on its write; ok() shows that the rest was read and thrown away.
    auto r = b500::runProcess({"sh", "-c", "head -c 200000 /dev/zero"}, o);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.out.size(), 100u);
}

TEST(Process, SpawnDetachedRunsInItsOwnSession)
{
    pid_t pid = b500::spawnDetached({"sh", "-c", "exit 7"});
    ASSERT_GT(pid, 0);
    int st = 0;
    // The program is detached but still our child, so it can and must be waited for here.
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_EQ(WEXITSTATUS(st), 7);
    std::string why;
    EXPECT_EQ(b500::spawnDetached({"/nonexistent/x"}, &why), -1);
    EXPECT_FALSE(why.empty());
}

TEST(Process, OrphanIsLeftToInitAndStillReportsExecFailure)
{
    b500::SpawnOptions o;
    o.orphan = true;
    pid_t pid = b500::spawnProcess({"sleep", "30"}, o);
    ASSERT_GT(pid, 0);
    errno = 0;
    // Failing with ECHILD proves that the running program is not a child of this process.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // Its session id equals its process id, so it leads a session of its own.
    EXPECT_EQ(getsid(pid), pid);
    // Ends the sleep at once instead of leaving it behind for 30 s.
    EXPECT_EQ(kill(pid, SIGKILL), 0);
    std::string why;
    EXPECT_EQ(b500::spawnProcess({"/nonexistent/x"}, o, &why), -1);
    EXPECT_NE(why.find("cannot run"), std::string::npos) << why;
}

TEST(Process, ProgramByPathWithItsNameAndOutputOntoOurDescriptor)
{
    char path[] = "/tmp/b500-process-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The file now lives through its descriptor alone and vanishes when that is closed.
    unlink(path);
    b500::SpawnOptions o;
    o.stdoutFd = fd;
    // Cannot be opened, so a successful start shows that stdoutFd takes precedence over the path.
    o.stdoutPath = "/nonexistent/dir/never-opened";
    // The file to execute; the first argument then serves merely as the name the program sees for
    // itself.
    o.program = "/usr/bin/printf";
    pid_t pid = b500::spawnProcess({"its-name", "one\ntwo\n"}, o);
    ASSERT_GT(pid, 0);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_EQ(WEXITSTATUS(st), 0);
    char buf[32] = {};
    // The program shares the file offset with us and has moved it to the end, so pread reads from
    // 0 explicitly. Two words of three letters with a newline each make 8 bytes.
    EXPECT_EQ(pread(fd, buf, sizeof buf - 1, 0), 8);
    EXPECT_STREQ(buf, "one\ntwo\n");
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the descriptor stays ours and open";
    close(fd);
}

// The program ends with the thread that started it: a helper process starts
// it and ends; orphans come to this process, which then sees how it ended.
TEST(Process, DeathSignalEndsTheProgramWithItsStarter)
{
    // Makes this process adopt orphaned descendants, without which waitpid could not see the
    // program once the helper is gone.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Case {
        const char* what;
        int deathSignal;
        bool killed;
    } cases[] = {{"with a death signal", SIGKILL, true}, {"without", 0, false}};
    for (const Case& c : cases) {
        // Carries the program's process id from the helper to the test.
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid_t helper = fork();
        ASSERT_GE(helper, 0);
        if (helper == 0) {
            b500::SpawnOptions o;
            o.deathSignal = c.deathSignal;
            pid_t pid = b500::spawnProcess({"sleep", "30"}, o);
            ssize_t w = write(p[1], &pid, sizeof pid);
            // Leaves without running the exit handlers or flushing the buffers copied from the
            // test process.
            _exit(w == sizeof pid ? 0 : 1);
        }
        // With our copy of the write end closed, the read below sees end of file instead of
        // hanging if the helper ends without writing.
        close(p[1]);
        pid_t pid = -1;
        ASSERT_EQ(read(p[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid)) << c.what;
        close(p[0]);
        ASSERT_GT(pid, 0) << c.what;
        // Has to come first: the helper's end is what triggers the death signal and the
        // reparenting.
        ASSERT_EQ(waitpid(helper, nullptr, 0), helper);
        // Reparented here; a killed program is reaped at once, a living one
        // is still there after the helper ended.
        int st = 0;
        if (c.killed) {
            // If the signal failed to arrive, this would wait out the 30 s and then see a normal
            // exit, which the next check rejects.
            ASSERT_EQ(waitpid(pid, &st, 0), pid) << c.what;
            EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << c.what;
        } else {
            // 0 means a child that is still running; -1 would mean that it was not adopted.
            EXPECT_EQ(waitpid(pid, &st, WNOHANG), 0) << c.what;
            kill(pid, SIGKILL);
            EXPECT_EQ(waitpid(pid, &st, 0), pid);
        }
    }
    // Undone so that later tests do not inherit orphans.
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
