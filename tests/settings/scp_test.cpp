// The version check against a real sshd: a forked child in network and mount
// namespaces of its own runs sshd on 127.0.0.1 with keys the test makes, and
// serves the chassis's vendor information from a tmpfs over /usr/local.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "clock.h"
#include "mainframe/common/source/commutils.h"
#include "process.h"
#include "settings_root.h"

using settingstest::UnitRoot;

namespace {

// Checks CUICommUtils::isNeedUpgrade against a live sshd. The test makes the unit root and a
// scratch directory, then forks, so that the child can change its namespaces while the parent
// keeps its own network and mounts. The child brings loopback up, mounts its tmpfs, makes keys,
// writes the configuration, starts sshd and waits for its port; the order matters because later
// steps use what earlier ones set up. The result comes back only as an exit code, which the parent
// compares with 0 and reports along with sshd's log.
bool writeText(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "w");
    if (!f)
        return false;
    fwrite(text.data(), 1, text.size(), f);
    return fclose(f) == 0;
}

bool loUp()
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    strcpy(ifr.ifr_name, "lo");
    ioctl(s, SIOCGIFFLAGS, &ifr);
    ifr.ifr_flags |= IFF_UP;
    const int rc = ioctl(s, SIOCSIFFLAGS, &ifr);
    close(s);
    return rc == 0;
}

// Having sshd's pid does not mean that its port is bound, so a completed connection is taken as
// the sign. Each try uses a new socket, with 10 ms between tries.
bool listening()
{
    for (int i = 0; i < 1000; ++i) {  // up to about 10 s
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(22);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        if (ok)
            return true;
        usleep(10000);
    }
    return false;
}

// Runs in the child; its exit code is the first failed step (0: all passed).
int checkAgainstSshd(const UnitRoot& root, const std::string& work)
{
    // In its own network namespace the child can bind port 22 even when the host already has an
    // sshd there.
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0 || !loUp())
        return 10;
    // The private remount must come first: where mounts are shared, the two tmpfs mounts would
    // otherwise spread to the host and cover its /usr/local and /run. The new /run is empty, so
    // sshd's directory is made again.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/usr/local", "tmpfs", 0, "size=1m") != 0 || mount("tmpfs", "/run", "tmpfs", 0, "size=1m") != 0 ||
        mkdir("/run/sshd", 0755) != 0)
        return 11;
    const auto quiet = [](const std::vector<std::string>& argv) { return b500::runProcess(argv).ok(); };
    const std::string ssh = root.path("/root/.ssh");
    // The first pair identifies the server, the second is the client's login key in the unit root.
    // Both are ed25519, whatever the second one's file name suggests.
    if (!quiet({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", work + "/host_key"}) ||
        !quiet({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", ssh + "/id_rsa.db"}))
        return 12;
    chmod(work.c_str(), 0700);
    // Each side learns the other's public key: the server accepts the client's through
    // authorized_keys, and the client knows the host through a known_hosts line made of the
    // address and the key.
    if (!writeText(work + "/authorized_keys", settingstest::slurp(ssh + "/id_rsa.db.pub")) ||
        !writeText(ssh + "/known_hosts", "127.0.0.1 " + settingstest::slurp(work + "/host_key.pub")) ||
        !writeText(work + "/sshd_config",
               "ListenAddress 127.0.0.1\nPort 22\nHostKey " + work + "/host_key\nAuthorizedKeysFile " + work +
                   "/authorized_keys\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                   "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\nPidFile " + work +
                   "/sshd.pid\nSubsystem sftp internal-sftp\n"))
        return 13;
    b500::SpawnOptions so;
    so.stderrPath = work + "/sshd.log";
    // With -D sshd stays in the foreground, so this pid is the daemon that is signalled and reaped
    // below. With -e it logs to stderr, which goes to the file the parent prints on failure.
    const pid_t sshd = b500::spawnProcess({"/usr/sbin/sshd", "-D", "-e", "-f", work + "/sshd_config"}, so);
    if (sshd <= 0 || !listening())
        return 14;
    // From here on a failure is recorded instead of returned, so that control still reaches the
    // kill and waitpid that end sshd.
    int failed = 0;
    // Equal versions, then different ones.
    writeText("/usr/local/reduzir-vendor-info.txt", "chassis-Release-3.1\n");
    // writeText fills the real path that sshd serves, while root.put fills the same path inside
    // the unit root, the module's own version. The texts differ in their first word but must count
    // as equal, and the copy in the unit root's /tmp shows that the chassis file was fetched.
    root.put("/usr/local/reduzir-vendor-info.txt", "module-Release-3.1\n");
    if (CUICommUtils::isNeedUpgrade() || root.get("/tmp/reduzir-vendor-info.txt") != "chassis-Release-3.1\n")
        failed = 20;
    writeText("/usr/local/reduzir-vendor-info.txt", "chassis-Release-3.2\n");
    if (!failed && !CUICommUtils::isNeedUpgrade())
        failed = 21;
    // An unknown host key is refused, never asked about: the old copy stays.
    writeText(ssh + "/known_hosts", "");
    if (!failed && (!CUICommUtils::isNeedUpgrade() || root.get("/tmp/reduzir-vendor-info.txt") != "chassis-Release-3.2\n"))
        failed = 22;
    kill(sshd, SIGTERM);
    waitpid(sshd, nullptr, 0);
    return failed;
}

TEST(VersionCheckSshd, CopiesTheChassisVersionOverScp)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for network and mount namespaces";
    if (access("/usr/sbin/sshd", X_OK) != 0)
        GTEST_SKIP() << "no sshd (openssh-server)";
    UnitRoot root;
    root.mkdirs("/root/.ssh");
    root.mkdirs("/usr/local");
    b500test::TempDir work;
    // Set before the fork so that the child inherits the manual clock. The parent puts the system
    // clock back once the child has ended.
    b500::setClock(std::make_shared<b500::ManualClock>());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit keeps the child from running the rest of the test program and the destructors of root
    // and work, which the parent still uses.
    if (child == 0)
        _exit(checkAgainstSshd(root, work.path()));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    b500::setClock(std::make_shared<b500::SystemClock>());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed step; sshd log:\n" << settingstest::slurp(work.file("sshd.log"));
}

}  // namespace
