/*
 * Looks up processes through /proc and stops, replaces or prepares child processes. The lookups
 * work on the exe link and the command line found in a pid's directory. ko_proc_killwait never
 * blocks in waitpid: it polls through waitReaped against a monotonic deadline. ko_proc_clean and
 * ko_proc_invoke serve a forked child, the first sorting out its descriptors before the second
 * execs.
 */
#include "koutil.h"

#include "kolog.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A path that ends in a slash gives an empty string, which ko_get_pidarr rejects with code 2.
const char* baseName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Based on the monotonic clock, so setting the system time does not move a deadline.
int64_t nowUs()
{
    struct timeval tv;
    ko_get_clock(&tv);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

void sleepUs(int64_t us)
{
    struct timespec ts = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    // nanosleep writes the unslept rest back into ts, so a signal does not make the sleep start
    // over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Reaps *pid without blocking. True when it is gone: reaped here, reaped by
// someone else (ECHILD), or the slot was freed meanwhile.
bool reaped(volatile int* pid)
{
    // Read once, so the test and waitpid see the same value even if the slot changes in between.
    int p = *pid;
    // waitpid takes 0 and negative values as a process group or any child, so they must not reach
    // it.
    if (p <= 0)
        return true;
    int st;
    pid_t r = waitpid(p, &st, WNOHANG);
    return r == p || (r < 0 && errno == ECHILD);
}

// Waits for the reap until deadline (monotonic µs), checking every 10 ms and
// logging the wait at most once a second.
bool waitReaped(int level, volatile int* pid, int64_t deadline)
{
    int64_t nextLog = nowUs() + 1000000;
    for (;;) {
        // The reap is tried before the clock is read, so a timeout of 0 still gets one check.
        if (reaped(pid))
            return true;
        int64_t now = nowUs();
        if (now > deadline)
            return false;
        if (now >= nextLog) {
            int64_t left = deadline - now;
            if (left >= 1000000)
                KOLOG_M(level, 0, "wait process(pid=%d) by sleep(1) ...", *pid);
            else
                KOLOG_M(level, 0, "wait process(pid=%d) by usleep(%d) ...", *pid, static_cast<int>(left));
            nextLog = now + 1000000;
        }
        // The extra microsecond carries the last sleep past the deadline: with 3000 µs left it
        // sleeps 3001, and the next round can give up.
        sleepUs(std::min<int64_t>(10000, deadline - now + 1));
    }
}

bool readLink(const char* path, char* out, size_t size)
{
    // readlink adds no terminator, so one byte is held back for it. A longer target is cut without
    // an error.
    ssize_t n = readlink(path, out, size - 1);
    if (n <= 0)
        return false;
    out[n] = '\0';
    return true;
}

// First bytes of a file; returns the count (0 on failure).
size_t readHead(const char* path, char* out, size_t size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ssize_t n;
    do {
        n = read(fd, out, size);
    } while (n < 0 && errno == EINTR);
    close(fd);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace

extern "C" {

int ko_get_pidarr(const char* name, int* pids, int max)
{
    // Step codes: 1 no name, 2 no base name, 11 /proc not readable. The variables stand ahead of
    // the gotos because C++ lets no jump cross an initialization.
    int ret = 0;
    int found = 0;
    const char* want;
    DIR* dir = nullptr;
    if (!name || !*name) {
        ret = 1;
        goto done;
    }
    want = baseName(name);
    if (!*want) {
        ret = 2;
        goto done;
    }
    dir = opendir("/proc");
    if (!dir) {
        ret = 11;
        goto done;
    }
    while (struct dirent* e = readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        char path[300];
        struct stat st;
        snprintf(path, sizeof path, "/proc/%s", e->d_name);
        if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        char exe[257];
        char cmd[256];
        snprintf(path, sizeof path, "/proc/%s/exe", e->d_name);
        bool haveExe = readLink(path, exe, sizeof exe);
        snprintf(path, sizeof path, "/proc/%s/cmdline", e->d_name);
        size_t n = readHead(path, cmd, sizeof cmd - 1);
        // The words of cmdline are separated by NULs, so as a string cmd is just the first word.
        cmd[n] = '\0';
        // Either match is enough. The exe link may be unreadable, and it ends in " (deleted)" once
        // the running file has been removed; the command line can still match then.
        bool match = (haveExe && strcmp(baseName(exe), want) == 0) || (n > 0 && strcmp(baseName(cmd), want) == 0);
        if (!match)
            continue;
        int pid = atoi(e->d_name);
        // At max the scan goes on but counts no further, so the result never exceeds max, even
        // with null pids.
        if (pid > 0 && found < max) {
            if (pids)
                pids[found] = pid;
            ++found;
        }
    }
    closedir(dir);
done:
    if (ret != 0) {
        KOLOG(KO_ERR, "done!(ret=%d)", ret);
        return 0;
    }
    return found;
}

int ko_get_pidof(const char* name)
{
    int pid = 0;
    return ko_get_pidarr(name, &pid, 1) > 0 ? pid : -1;
}

int ko_pid2basename(int pid, char* out)
{
    if (out)
        out[0] = '\0';
    int ret = 0;
    char path[64];
    char exe[256];
    if (pid < 0) {
        ret = 11;
    } else {
        snprintf(path, sizeof path, "/proc/%d/exe", pid);
        // The link has no target for kernel threads and needs permission for other users'
        // processes; both end in code 12.
        if (!readLink(path, exe, sizeof exe))
            ret = 12;
        else if (out)
            snprintf(out, 256, "%s", baseName(exe));
    }
    if (ret != 0)
        KOLOG(KO_ERR, "done!(ret=%d)", ret);
    return ret == 0 ? 0 : -1;
}

int ko_pid2argv(int pid, char** argv)
{
    if (!argv)
        return -1;
    argv[0] = nullptr;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Holds 1023 bytes and a NUL; a longer command line is cut. Since each word takes at least one
    // byte, 1024 argv slots are enough for any result.
    char* buf = static_cast<char*>(malloc(1024));
    if (!buf) {
        close(fd);
        return -1;
    }
    ssize_t n;
    do {
        n = read(fd, buf, 1023);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) {
        free(buf);
        // A zombie or a kernel thread has an empty command line, giving -2. argv[0] is still null
        // here, so there is nothing to free.
        return n < 0 ? -1 : -2;
    }
    buf[n] = '\0';
    int count = 0;
    for (ssize_t i = 0; i < n;) {
        argv[count++] = buf + i;
        // Steps over the word and its NUL: for "ls", "-l" (6 bytes) the words start at 0 and 3,
        // and i ends at 6.
        i += static_cast<ssize_t>(strlen(buf + i)) + 1;
    }
    argv[count] = nullptr;
    return 0;
}

int ko_proc_killwait(int log_level, int* pid, int kill_it, int timeout_us)
{
    if (!pid || *pid <= 0)
        return 0;
    volatile int* slot = pid;
    // Tried before any signal, so a child that has already exited is only reaped.
    if (reaped(slot)) {
        KOLOG_M(log_level, 0, "process(pid=%d) already exited!", *slot);
        *slot = 0;
    } else {
        // A negative timeout counts as 0.
        int64_t deadline = nowUs() + (timeout_us > 0 ? timeout_us : 0);
        if (kill_it) {
            kill(*slot, SIGTERM);
            KOLOG_M(log_level, 0, "kill process(pid=%d) by SIGTERM.", *slot);
        }
        if (waitReaped(log_level, slot, deadline)) {
            if (*slot > 0)
                KOLOG_M(log_level, 0, "process(pid=%d) were killed by SIGTERM!", *slot);
            *slot = 0;
        } else if (kill_it) {
            // SIGKILL cannot be caught and leaves no core behind.
            int p = *slot;
            kill(p, SIGKILL);
            KOLOG_M(log_level, 0, "kill process(pid=%d) by SIGKILL.", p);
            // The kernel may need a moment to end the process, so the reap gets its own second,
            // apart from timeout_us.
            if (waitReaped(log_level, slot, nowUs() + 1000000)) {
                KOLOG_M(log_level, 0, "process(pid=%d) killed by SIGKILL!", p);
                *slot = 0;
            }
        }
    }
    KOLOG_M(log_level, 0, "done!");
    // A child that is still there keeps its pid in the slot, so a later call can try again.
    return *slot > 0 ? -1 : 0;
}

int ko_proc_invoke(int log_level, const char* path, const char* args)
{
    if (!path || !*path) {
        KOLOG_M(log_level, 0, "running app not specified!");
        return 0;
    }
    if (access(path, X_OK) != 0) {
        KOLOG_M(log_level, 0, "running app(%s) doesn't exist!", path);
        return 0;
    }
    KOLOG_M(log_level, 0, "run app(%s) in proc=%d with args(%s) ...", path, static_cast<int>(getpid()),
            args ? args : "");
    char line[512];
    // The base name becomes argv[0]. Name and arguments together are cut at 511 characters.
    snprintf(line, sizeof line, "%s %s", baseName(path), args ? args : "");
    char* argv[256];
    int argc = 0;
    char* save = nullptr;
    // Runs of blanks count as one and quotes mean nothing, so no argument can contain a blank. The
    // limit of 255 words leaves the last slot for the null that execv needs.
    for (char* w = strtok_r(line, " ", &save); w && argc < 255; w = strtok_r(nullptr, " ", &save))
        argv[argc++] = w;
    argv[argc] = nullptr;
    // Returns only on failure; on success the new program takes over here.
    execv(path, argv);
    return 0;
}

void ko_proc_clean(int keep_stdio, int keep_count, ...)
{
    // Runs between fork and exec: no allocation, only system calls.
    int keep[64];
    int nkeep = 0;
    va_list ap;
    va_start(ap, keep_count);
    for (int i = 0; i < keep_count; ++i) {
        int fd = va_arg(ap, int);
        // Numbers 0 to 2 are governed by keep_stdio instead. Past 64 entries a descriptor is not
        // recorded, and the sweep closes it.
        if (fd > 2 && nkeep < 64)
            keep[nkeep++] = fd;
    }
    va_end(ap);
    // The sweep below walks the gaps in ascending order and relies on this.
    std::sort(keep, keep + nkeep);

    // Not close-on-exec: when 0, 1 or 2 were closed it lands there and stays.
    int null = open("/dev/null", O_RDWR);
    if (!keep_stdio && null >= 0) {
        for (int fd = 0; fd <= 2; ++fd)
            if (null != fd)
                dup2(null, fd);
    }
    // Kept descriptors must survive the exec.
    for (int i = 0; i < nkeep; ++i) {
        int fl = fcntl(keep[i], F_GETFD);
        if (fl >= 0)
            fcntl(keep[i], F_SETFD, fl & ~FD_CLOEXEC);
    }
    // Close every gap between the kept ones, wherever /dev/null landed.
    struct rlimit rl;
    // Bounds the close loop when the limit is unlimited, very large or unreadable.
    unsigned maxFd = 65535;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < 1048576)
        maxFd = static_cast<unsigned>(rl.rlim_cur);
    unsigned from = 3;
    for (int i = 0; i <= nkeep; ++i) {
        // Keeping 5 and 9 closes 3 to 4, 6 to 8, and 10 upwards. A duplicate 5 would give from 6
        // and to 4, an empty range that the next test skips.
        unsigned to = i < nkeep ? static_cast<unsigned>(keep[i]) - 1 : ~0U;
        if (from <= to) {
            // Kernels without close_range fail the call, and the descriptors are then closed one
            // by one.
            if (syscall(SYS_close_range, from, to, 0) != 0) {
                unsigned last = to < maxFd ? to : maxFd;
                for (unsigned fd = from; fd <= last; ++fd)
                    close(static_cast<int>(fd));
            }
        }
        if (i < nkeep)
            from = static_cast<unsigned>(keep[i]) + 1;
    }
    // /dev/null itself went with the sweep when it landed above 2.
}

}  // extern "C"
