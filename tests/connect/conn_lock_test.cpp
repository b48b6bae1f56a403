// The per-port connection lock between processes: a holder that is a
// connection job is ended, one that ignores SIGTERM is killed, one that is
// not a connection job keeps the port.
#include "conn_lock.h"
#include "vlan_ops.h"
#include "unit_root.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using b500test::UnitRoot;

namespace {

// A child that takes port 5's lock under title, says so on a pipe, and
// sleeps (ignoring SIGTERM when asked).
pid_t holder(const char* title, bool ignoreTerm)
{
    int p[2];
    if (pipe(p) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        CConnLock lock;
        if (lock.acquire(5) != 0)
            _exit(3);
        prctl(PR_SET_NAME, title, 0, 0, 0);
        if (ignoreTerm)
            signal(SIGTERM, SIG_IGN);
        char c = 'x';
        if (write(p[1], &c, 1) != 1)
            _exit(4);
        for (int i = 0; i < 600; ++i)
            sleep(1);
        _exit(0);
    }
    close(p[1]);
    char c;
    ssize_t n = read(p[0], &c, 1);
    close(p[0]);
    return n == 1 ? pid : -1;
}

int reap(pid_t pid)
{
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFSIGNALED(st) ? WTERMSIG(st) : -1;
}

TEST(ConnLock, HoldersOfAPort)
{
    UnitRoot root;
    struct Row {
        const char* name;
        const char* title;
        bool ignoreTerm;
        int acquired;
        int signal;  // what ended the holder
    } rows[] = {
        {"connection job", CConnLock::kJobTitle, false, 0, SIGTERM},
        {"job ignoring SIGTERM", CConnLock::kJobTitle, true, 0, SIGKILL},
        {"another program", "other-holder", false, -1, SIGKILL},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        pid_t pid = holder(r.title, r.ignoreTerm);
        ASSERT_GT(pid, 0);
        CConnLock lock;
        EXPECT_EQ(lock.acquire(5), r.acquired);
        if (r.acquired != 0)
            kill(pid, SIGKILL);
        EXPECT_EQ(reap(pid), r.signal);
    }
    // Free: taken at once, and released with the object.
    {
        CConnLock a;
        EXPECT_EQ(a.acquire(5), 0);
    }
    CConnLock b;
    EXPECT_EQ(b.acquire(5), 0);
}

}  // namespace

namespace {

// Without a unit root the kernel's 802.1Q is used; this kernel has none, so
// a level cannot be made, and names that could reach an ioctl are checked.
TEST(VlanOps, KernelBackendAndNames)
{
    const char* root = getenv("B500_FAKEROOT");
    std::string saved = root ? root : "";
    unsetenv("B500_FAKEROOT");
    EXPECT_EQ(vlan::ops().add("lo", 7), -1);
    EXPECT_EQ(vlan::ops().exists("lo.7"), 0);
    if (root)
        setenv("B500_FAKEROOT", saved.c_str(), 1);
    const struct {
        const char* name;
        bool ok;
    } rows[] = {{"eth1.100", true}, {"eth1:3", true}, {"a-b_c", true},   {"", false},
                {".", false},       {"..", false},   {"eth1/x", false}, {"eth1 x", false},
                {"eth1.4000.4001.4002", false}, {"0123456789abcde", true}, {"0123456789abcdef", false}};
    for (const auto& r : rows)
        EXPECT_EQ(vlan::validName(r.name), r.ok) << r.name;
}

}  // namespace
