/*
 * Makes network namespaces with the ip tool and runs programs inside them. Namespaces and peers
 * are entered in fixed global tables when made and taken out when they end; cleanupAll kills or
 * unmounts what is still listed at normal exit or on a fatal signal. NetNs holds an open
 * descriptor of its namespace, which Peer hands to the spawner and socket() enters with setns.
 * Peer keeps its pid until waitpid reports the end, and its waits poll through running(). The proc
 * functions read process facts from /proc.
 */
#include "netns.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <chrono>
#include <mutex>

namespace b500test {

namespace {

// What must go when the test program dies: our namespaces' mount points and
// our peers. Fixed storage, so the fatal-signal handler only reads it.
constexpr int kMaxNs = 32;
constexpr int kMaxPids = 64;
char g_nsPaths[kMaxNs][160];
volatile sig_atomic_t g_nsUsed[kMaxNs];
volatile pid_t g_pids[kMaxPids];
std::mutex g_regLock;
std::once_flag g_handlersOnce;
struct sigaction g_oldActions[NSIG];
const int kFatal[] = {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE};

// Takes no lock, because it also runs from the signal handler, which may have interrupted a thread
// that holds g_regLock.
void cleanupAll()
{
    for (int i = 0; i < kMaxPids; ++i) {
        pid_t p = g_pids[i];
        if (p > 0)
            kill(p, SIGKILL);
    }
    for (int i = 0; i < kMaxNs; ++i) {
        if (g_nsUsed[i]) {
            // MNT_DETACH works even while the mount is busy; the unlink then removes the file that
            // served as mount point.
            umount2(g_nsPaths[i], MNT_DETACH);
            unlink(g_nsPaths[i]);
            g_nsUsed[i] = 0;
        }
    }
}

void onFatal(int sig)
{
    cleanupAll();
    // The earlier action is put back and the signal raised again, so the process still ends by
    // that signal, or the earlier handler gets it. The signal is blocked while this handler runs,
    // so it is delivered on return.
    sigaction(sig, &g_oldActions[sig], nullptr);
    raise(sig);
}

void installCleanup()
{
    // Must happen once: a second pass would store onFatal itself as the old action, and the raise
    // in onFatal would then loop.
    std::call_once(g_handlersOnce, [] {
        atexit(cleanupAll);
        for (int sig : kFatal) {
            struct sigaction sa = {};
            sa.sa_handler = onFatal;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESETHAND;
            sigaction(sig, &sa, &g_oldActions[sig]);
        }
    });
}

int registerNs(const std::string& path)
{
    installCleanup();
    std::lock_guard<std::mutex> lock(g_regLock);
    for (int i = 0; i < kMaxNs; ++i) {
        if (!g_nsUsed[i]) {
            snprintf(g_nsPaths[i], sizeof g_nsPaths[i], "%s", path.c_str());
            // Set after the path is written, so that cleanup does not use a slot whose path is
            // unfinished.
            g_nsUsed[i] = 1;
            return i;
        }
    }
    return -1;
}

void unregisterNs(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_regLock);
    for (int i = 0; i < kMaxNs; ++i)
        if (g_nsUsed[i] && path == g_nsPaths[i])
            g_nsUsed[i] = 0;
}

void registerPid(pid_t pid)
{
    installCleanup();
    std::lock_guard<std::mutex> lock(g_regLock);
    // Static storage starts as zeros, so a value of 0 or less marks a free slot.
    for (int i = 0; i < kMaxPids; ++i)
        if (g_pids[i] <= 0) {
            g_pids[i] = pid;
            return;
        }
}

void unregisterPid(pid_t pid)
{
    std::lock_guard<std::mutex> lock(g_regLock);
    for (int i = 0; i < kMaxPids; ++i)
        if (g_pids[i] == pid)
            g_pids[i] = 0;
}

// Pid plus a counter: process 4242 gets 4242n0, then 4242n1. Names thus differ between test
// programs running at once and between the namespaces of one program.
std::string runId()
{
    static std::atomic<int> counter{0};
    return std::to_string(getpid()) + "n" + std::to_string(counter++);
}

bool runIp(const std::vector<std::string>& argv, std::string* why)
{
    b500::ProcessOptions o;
    o.timeoutMs = 10000;
    b500::ProcessResult r = b500::runProcess(argv, o);
    if (r.ok())
        return true;
    if (why) {
        std::string cmd;
        for (const auto& a : argv)
            cmd += (cmd.empty() ? "" : " ") + a;
        *why = cmd + ": " + (r.error.empty() ? r.err : r.error);
    }
    return false;
}

// The steady clock keeps the deadlines below in place when the wall clock is set.
int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Follows the shell's convention: exit(3) gives 3, death by SIGKILL (9) gives 137.
int decodeStatus(int st)
{
    if (WIFEXITED(st))
        return WEXITSTATUS(st);
    if (WIFSIGNALED(st))
        return 128 + WTERMSIG(st);
    return -1;
}

}  // namespace

std::string netnsUnavailable()
{
    // Worked out at the first call and kept for the process. The probe namespace is deleted again
    // when the initializer returns.
    static std::string why = [] {
        if (geteuid() != 0)
            return std::string("network namespaces need root");
        NetNs probe("probe");
        return probe.ok() ? std::string() : "cannot make a network namespace: " + probe.error();
    }();
    return why;
}

// On failure fd_ is -1, which is what ok() tests, and error_ holds the reason.
NetNs::NetNs(const std::string& role) : name_("na" + runId() + "-" + role)
{
    std::string path = "/run/netns/" + name_;
    if (!runIp({"ip", "netns", "add", name_}, &error_))
        return;
    // Registered before the steps that can still fail, so that exit cleanup also covers a
    // half-made namespace.
    registerNs(path);
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = "cannot open " + path + ": " + strerror(errno);
        return;
    }
    if (!ip({"link", "set", "lo", "up"}, &error_)) {
        close(fd_);
        fd_ = -1;
    }
}

NetNs::~NetNs()
{
    // An open descriptor would keep the namespace alive after its name is deleted.
    if (fd_ >= 0)
        close(fd_);
    std::string path = "/run/netns/" + name_;
    // The access test skips a namespace that was not made or is already gone. If ip cannot delete
    // it, the mount is detached and its file removed directly.
    if (access(path.c_str(), F_OK) == 0 && !runIp({"ip", "netns", "del", name_}, nullptr)) {
        umount2(path.c_str(), MNT_DETACH);
        unlink(path.c_str());
    }
    // Comes last, so that a fatal signal during the deletion still finds the entry.
    unregisterNs(path);
}

bool NetNs::ip(const std::vector<std::string>& args, std::string* why)
{
    std::vector<std::string> argv = {"ip", "-n", name_};
    argv.insert(argv.end(), args.begin(), args.end());
    return runIp(argv, why);
}

b500::ProcessResult NetNs::run(const std::vector<std::string>& argv, b500::ProcessOptions options)
{
    if (options.timeoutMs < 0)
        options.timeoutMs = 30000;
    std::vector<std::string> full = {"ip", "netns", "exec", name_};
    full.insert(full.end(), argv.begin(), argv.end());
    return b500::runProcess(full, options);
}

int NetNs::socket(int domain, int type, int protocol)
{
    int s = -1;
    int err = 0;
    // Only the calling thread enters the namespace; the socket stays in it.
    std::thread t([&] {
        if (setns(fd_, CLONE_NEWNET) != 0) {
            err = errno;
            return;
        }
        s = ::socket(domain, type | SOCK_CLOEXEC, protocol);
        err = errno;
    });
    t.join();
    // errno belongs to a thread, so the helper thread's value is carried over for the caller.
    errno = err;
    return s;
}

bool NetNs::addAddress(const std::string& dev, const std::string& cidr, const std::string& label, std::string* why)
{
    std::vector<std::string> args = {"addr", "add", cidr, "dev", dev};
    if (!label.empty()) {
        args.push_back("label");
        args.push_back(label);
    }
    return ip(args, why);
}

bool addVeth(NetNs& a, const std::string& aName, NetNs& b, const std::string& bName, std::string* why)
{
    // The peer end is created directly in b's namespace. The chain stops at the first step that
    // fails, and *why tells about that step.
    return a.ip({"link", "add", aName, "type", "veth", "peer", "name", bName, "netns", b.name()}, why) &&
           a.ip({"link", "set", aName, "up"}, why) && b.ip({"link", "set", bName, "up"}, why);
}

Peer::~Peer() { stop(1000); }

bool Peer::start(NetNs& ns, const std::vector<std::string>& argv, const Options& options, std::string* why)
{
    b500::SpawnOptions so;
    so.env = options.env;
    so.stdoutPath = options.stdoutPath;
    so.stderrPath = options.stderrPath;
    so.closeStdin = options.closeStdin;
    so.netnsFd = ns.fd();
    pid_ = b500::spawnProcess(argv, so, why);
    // Forgets the status of an earlier run, so that it is not reported for this one.
    status_ = -1;
    if (pid_ > 0)
        registerPid(pid_);
    return pid_ > 0;
}

// Reaps without blocking; waitpid gives 0 while the program runs. Once it has ended, pid_ becomes
// -1, so that a pid the kernel may hand out again is not signalled. ECHILD means the child was
// already reaped elsewhere, and status_ then stays -1.
bool Peer::running()
{
    if (pid_ <= 0)
        return false;
    int st;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        if (r == pid_)
            status_ = decodeStatus(st);
        unregisterPid(pid_);
        pid_ = -1;
        return false;
    }
    return true;
}

bool Peer::waitUntil(const std::function<bool()>& ready, int timeoutMs)
{
    const int64_t end = nowMs() + timeoutMs;
    while (nowMs() < end) {
        if (ready())
            return true;
        if (!running())
            return false;
        usleep(10000);
    }
    // One last look at the deadline; with a timeout of 0 it is the only one, as the loop is not
    // entered.
    return ready();
}

int Peer::waitExit(int timeoutMs)
{
    const int64_t end = nowMs() + timeoutMs;
    for (;;) {
        if (!running())
            return status_;
        if (nowMs() >= end)
            return -1;
        usleep(5000);
    }
}

int Peer::stop(int termWaitMs)
{
    if (pid_ <= 0)
        return status_;
    if (!running())
        return status_;
    kill(pid_, SIGTERM);
    // A -1 from waitExit can mean still running or ended with unknown status. Testing pid_ tells
    // them apart and matters: kill(-1, SIGKILL) would go to every process we may signal.
    if (waitExit(termWaitMs) != -1 || pid_ <= 0)
        return status_;
    kill(pid_, SIGKILL);
    waitExit(5000);
    return status_;
}

namespace proc {

namespace {

// Parent pid and state of /proc/<pid>/stat; false when unreadable.
bool stat(pid_t pid, pid_t* ppid, char* state)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = fopen(path, "re");
    if (!f)
        return false;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = '\0';
    // The command name may itself hold spaces and parentheses, so parsing starts after the last
    // one: "12 (a) b) S 7" gives state S and parent 7.
    const char* close = strrchr(buf, ')');
    int pp;
    if (!close || sscanf(close + 1, " %c %d", state, &pp) != 2)
        return false;
    *ppid = pp;
    return true;
}

std::set<pid_t> childrenWhere(pid_t parent, bool zombiesOnly)
{
    std::set<pid_t> out;
    DIR* d = opendir("/proc");
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        pid_t pid = atoi(e->d_name);
        pid_t pp;
        char state;
        // A process that ends between readdir and this call makes stat fail and is passed over.
        if (stat(pid, &pp, &state) && pp == parent && (!zombiesOnly || state == 'Z'))
            out.insert(pid);
    }
    closedir(d);
    return out;
}

}  // namespace

std::set<pid_t> children(pid_t parent) { return childrenWhere(parent, false); }
std::set<pid_t> zombieChildren(pid_t parent) { return childrenWhere(parent, true); }

std::set<int> fds(pid_t pid)
{
    std::set<int> out;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d)
        return out;
    // When pid is the calling process, the set includes the descriptor opendir holds for this very
    // scan.
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            out.insert(atoi(e->d_name));
    closedir(d);
    return out;
}

std::string fdTarget(pid_t pid, int fd)
{
    char buf[256];
    std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0)
        return "";
    // readlink writes no terminator, so the length comes from n; a target over 255 bytes is cut.
    return std::string(buf, static_cast<size_t>(n));
}

std::string comm(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/comm";
    FILE* f = fopen(path.c_str(), "re");
    if (!f)
        return "";
    char buf[64] = {0};
    if (!fgets(buf, sizeof buf, f))
        buf[0] = '\0';
    fclose(f);
    std::string s = buf;
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

}  // namespace proc

}  // namespace b500test
