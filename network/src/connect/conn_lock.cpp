/*
 * Serialises work on a port with an flock on a file that also records the holder's pid. acquire
 * first tries the lock without waiting; only when that fails does it read the pid, check the
 * process name and decide between signalling and plain waiting. The pid is written after the lock
 * is won, so what the file says matters only while someone holds it. The descriptor kept in fd_ is
 * the lock itself, and closing it is the release.
 */
#include "conn_lock.h"

#include "netlog.h"
#include "clock.h"
#include "unitpath.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

const char* const CConnLock::kJobTitle = "net-connect";

namespace {

int64_t nowMs() { return b500::clock().monotonicMs(); }

void sleepMs(int ms) { b500::clock().sleepMs(ms); }

// The lock directory: made 0700 when missing; used only when it is a real
// directory (no symlink) owned by us.
bool lockDir(const std::string& dir)
{
    // Creates the path one prefix at a time: /tmp/var gives /tmp with 0755, then /tmp/var with
    // 0700. A part that already exists keeps its mode, hence the check below, which also refuses
    // group or world write permission.
    for (size_t pos = 1; pos != std::string::npos;) {
        pos = dir.find('/', pos + 1);
        std::string part = dir.substr(0, pos);
        if (mkdir(part.c_str(), pos == std::string::npos ? 0700 : 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && !(st.st_mode & 022);
}

bool tryLock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

// Polls the lock every 20 ms until ms have passed.
bool lockWithin(int fd, int ms)
{
    const int64_t end = nowMs() + ms;
    for (;;) {
        if (tryLock(fd))
            return true;
        // The deadline is tested after a try, so even 0 ms gives one attempt.
        if (nowMs() >= end)
            return false;
        sleepMs(20);
    }
}

pid_t holderPid(int fd)
{
    char buf[32] = {};
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return -1;
    long pid = strtol(buf, nullptr, 10);
    // Pids of 1 or less are refused because kill would hit init or whole process groups; our own
    // pid because this process may hold the lock through another descriptor.
    return pid > 1 && pid != getpid() ? static_cast<pid_t>(pid) : -1;
}

bool isConnectionJob(pid_t pid)
{
    char path[64], comm[64] = {};
    snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(pid));
    FILE* f = fopen(path, "re");
    if (!f)
        return false;
    bool ok = fgets(comm, sizeof comm, f) != nullptr;
    fclose(f);
    comm[strcspn(comm, "\n")] = '\0';
    // A recorded pid can have been reused by an unrelated process, so the name must match before
    // any signal.
    return ok && !strcmp(comm, CConnLock::kJobTitle);
}

}  // namespace

CConnLock::~CConnLock() { release(); }

void CConnLock::release()
{
    if (fd_ >= 0)
        close(fd_);  // the lock goes with the descriptor
    fd_ = -1;
}

int CConnLock::acquire(int port)
{
    release();
    const std::string dir = b500::unitPath("/tmp/var/run/netagent");
    const std::string path = dir + "/conn-" + std::to_string(port) + ".lock";
    if (!lockDir(dir)) {
        NETLOG(NETLOG_WRN, "connection lock directory %s unusable, port %d runs unlocked", dir.c_str(), port);
        return 0;
    }
    // No O_TRUNC, since the holder's pid must stay readable; O_CLOEXEC keeps executed programs
    // from inheriting the lock.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        NETLOG(NETLOG_WRN, "connection lock %s not opened (%s), port %d runs unlocked", path.c_str(), strerror(errno),
               port);
        return 0;
    }
    if (!tryLock(fd)) {
        pid_t holder = holderPid(fd);
        bool locked = false;
        if (holder > 0 && isConnectionJob(holder)) {
            NETLOG(NETLOG_WRN, "connection job(pid=%d) of port %d still runs, stop it", holder, port);
            kill(holder, SIGTERM);
            locked = lockWithin(fd, 5000);
            if (!locked) {
                kill(holder, SIGKILL);
                NETLOG(NETLOG_WRN, "kill process(pid=%d) by SIGKILL.", holder);
                locked = lockWithin(fd, 1000);
            }
        } else {
            // An unidentified holder is never signalled, only given the same 6 s in total.
            locked = lockWithin(fd, 6000);
        }
        if (!locked) {
            NETLOG(NETLOG_ERR, "port %d: connection lock held by pid %d, nothing done", port, holder);
            close(fd);
            return -1;
        }
    }
    char text[32];
    int n = snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
    // On failure the lock still counts; a later caller may just not identify this holder.
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text, static_cast<size_t>(n), 0) != n)
        NETLOG(NETLOG_WRN, "connection lock of port %d: pid not recorded", port);
    fd_ = fd;
    return 0;
}
