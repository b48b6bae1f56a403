/*
 * Starts other programs by fork and exec. runProcess feeds the program its input, collects its
 * output and waits for its end within a deadline, while spawnProcess returns the pid as soon as
 * the program runs. Both build an ExecPlan before the fork and let childExec finish the work in
 * the child. A failed start comes back over a close-on-exec report pipe: a successful exec closes
 * it, so the parent reads end of file, while a failure sends errno. That works only if the parent
 * closes its own write end before it reads.
 */
#include "process.h"

#include "clock.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace b500 {

namespace {

// Owns one descriptor; reset closes the old one before it takes over the new, and -1 means none.
// Returning early from the functions below thus closes whatever pipes were made so far.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset(int f = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = f;
    }
    int release()
    {
        int f = fd;
        fd = -1;
        return f;
    }
};

bool makePipe(Fd& rd, Fd& wr)
{
    int p[2];
    // The flag is set as the pipe is made, so a fork in another thread cannot pass the ends on to
    // its program, where a stray write end would hold back end of file.
    if (pipe2(p, O_CLOEXEC) != 0)
        return false;
    rd.reset(p[0]);
    wr.reset(p[1]);
    return true;
}

// Everything the child needs, built before fork: after it only
// async-signal-safe calls run.
struct ExecPlan {
    // argv points into these strings, so a copied plan would point into the original's storage;
    // the plan is built once and passed by reference.
    std::vector<std::string> argvStore;
    std::vector<char*> argv;
    std::string program;  // what is executed: argv[0] unless set
    std::vector<std::string> envStore;
    std::vector<char*> envp;
    // False lets the child keep the environment of this process as it is.
    bool ownEnv = false;

    explicit ExecPlan(const std::vector<std::string>& a, const std::vector<std::string>& extra, bool clean = false)
        : argvStore(a)
    {
        for (auto& s : argvStore)
            argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        program = argvStore.empty() ? std::string() : argvStore[0];
        if (!extra.empty() || clean) {
            ownEnv = true;
            // A clean environment takes nothing over. Otherwise an inherited entry is dropped when
            // extra sets the same name: with PATH=/bin inherited and PATH=/opt in extra, only
            // PATH=/opt goes in.
            for (char** e = clean ? nullptr : environ; e && *e; ++e) {
                std::string entry(*e);
                std::string name = entry.substr(0, entry.find('='));
                bool replaced = false;
                for (auto& x : extra)
                    if (x.substr(0, x.find('=')) == name)
                        replaced = true;
                if (!replaced)
                    envStore.push_back(entry);
            }
            for (auto& x : extra)
                envStore.push_back(x);
            // The pointers are taken after envStore is complete, since a growing vector may move
            // its strings.
            for (auto& s : envStore)
                envp.push_back(const_cast<char*>(s.c_str()));
            envp.push_back(nullptr);
        }
    }
};

// What the child does beyond its standard streams.
struct ChildSetup {
    const char* cwd = nullptr;
    bool closeIn = false;
    // -1 stays in the network namespace of the starter.
    int netnsFd = -1;
    int deathSignal = 0;
    pid_t parent = 0;  // the starter, for the death signal
    bool ownGroup = true;  // its own process group
};

[[noreturn]] void childExec(const ExecPlan& plan, int in, int out, int err, int report, const ChildSetup& setup)
{
    if (setup.deathSignal) {
        // Set before anything else, then make sure the starter did not end
        // before it took effect.
        if (prctl(PR_SET_PDEATHSIG, setup.deathSignal) != 0 || getppid() != setup.parent)
            goto fail;
    }
    // Own process group, so a deadline can take the program's children too.
    if (setup.ownGroup)
        setpgid(0, 0);
    // A blocked or ignored signal stays so across exec; the program should start with an empty
    // mask and the usual SIGPIPE, whatever this process has set for itself.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // A copy made by dup2 does not carry the close-on-exec flag, so the standard streams survive
    // the exec while the pipe ends they came from do not.
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        goto fail;
    if (setup.cwd && *setup.cwd && chdir(setup.cwd) != 0)
        goto fail;
    // Has to come before the loop below, which would close netnsFd.
    if (setup.netnsFd >= 0 && setns(setup.netnsFd, CLONE_NEWNET) != 0)
        goto fail;
    // The program then starts without descriptor 0, and the first file it opens gets that number.
    if (setup.closeIn)
        close(0);
    // Keep only stdio and the report pipe (close-on-exec) open.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != report)
            close(fd);
    // The search for the program uses the PATH of this process, even when the plan's environment
    // sets another.
    if (plan.ownEnv)
        execvpe(plan.program.c_str(), plan.argv.data(), const_cast<char**>(plan.envp.data()));
    else
        execvp(plan.program.c_str(), plan.argv.data());
fail:
    int code = errno;
    ssize_t w = write(report, &code, sizeof code);
    (void)w;
    // _exit, not exit: the child holds copies of the parent's stdio buffers and exit handlers,
    // which must not be run a second time.
    _exit(127);
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
{
    ProcessResult r;
    if (argv.empty() || argv[0].empty()) {
        r.error = "no program given";
        return r;
    }
    ExecPlan plan(argv, options.env, options.cleanEnv);

    Fd devnull(open("/dev/null", O_RDWR | O_CLOEXEC));
    Fd inRd, inWr, outRd, outWr, errRd, errWr, repRd, repWr;
    if (devnull.fd < 0 || !makePipe(repRd, repWr)) {
        r.error = std::string("cannot prepare the program's descriptors: ") + strerror(errno);
        return r;
    }
    if (!options.input.empty() && !makePipe(inRd, inWr)) {
        r.error = std::string("cannot create the input pipe: ") + strerror(errno);
        return r;
    }
    if (options.capture && (!makePipe(outRd, outWr) || !makePipe(errRd, errWr))) {
        r.error = std::string("cannot create the output pipes: ") + strerror(errno);
        return r;
    }

    // Without a pipe a stream goes to /dev/null: empty input reads as end of file at once, and
    // output that is not captured is dropped.
    int childIn = inRd.fd >= 0 ? inRd.fd : devnull.fd;
    int childOut = outWr.fd >= 0 ? outWr.fd : devnull.fd;
    int childErr = errWr.fd >= 0 ? errWr.fd : devnull.fd;

    pid_t pid = fork();
    if (pid < 0) {
        r.error = std::string("fork failed: ") + strerror(errno);
        return r;
    }
    if (pid == 0) {
        ChildSetup setup;
        setup.cwd = options.cwd.c_str();
        setup.ownGroup = options.ownGroup;
        childExec(plan, childIn, childOut, childErr, repWr.fd, setup);
    }

    if (options.ownGroup)
        setpgid(pid, pid);  // also here, so the group exists before any kill
    // kill takes a negative pid as a process group, so children of the program are hit as well.
    const pid_t victim = options.ownGroup ? -pid : pid;
    // A write end left open here would keep outRd and errRd from reaching end of file, and an open
    // repWr would make the read below wait for ever.
    inRd.reset();
    outWr.reset();
    errWr.reset();
    repWr.reset();

    int execErr = 0;
    ssize_t n;
    do {
        n = read(repRd.fd, &execErr, sizeof execErr);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof execErr)) {
        int st;
        // The child is ending after its failed exec; it is reaped here so that no zombie stays
        // behind.
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        r.error = "cannot run " + argv[0] + ": " + strerror(execErr);
        return r;
    }
    r.started = true;

    // A clock of its own, so the deadline runs in real time even when the process-wide clock is
    // scaled or manual.
    SystemClock real;
    const int64_t start = real.monotonicNs();
    auto remainingMs = [&]() -> int {
        // -1 is poll's value for no limit, and 0 means the deadline has passed. With 2000 ms
        // allowed and 1500 gone, 500 remain.
        if (options.timeoutMs < 0)
            return -1;
        int64_t left = options.timeoutMs - (real.monotonicNs() - start) / kNsPerMs;
        return left > 0 ? static_cast<int>(left) : 0;
    };

    size_t inOff = 0;
    // A blocking write to a program that is itself stuck writing output would leave both waiting
    // for each other.
    if (inWr.fd >= 0)
        fcntl(inWr.fd, F_SETFL, O_NONBLOCK);
    // The streams are served together until they are closed; reading one to its end first could
    // stall a program that has filled the other pipe.
    while (outRd.fd >= 0 || errRd.fd >= 0 || inWr.fd >= 0) {
        struct pollfd pf[3];
        int cnt = 0;
        int iOut = -1, iErr = -1, iIn = -1;
        if (outRd.fd >= 0) { iOut = cnt; pf[cnt++] = {outRd.fd, POLLIN, 0}; }
        if (errRd.fd >= 0) { iErr = cnt; pf[cnt++] = {errRd.fd, POLLIN, 0}; }
        if (inWr.fd >= 0) { iIn = cnt; pf[cnt++] = {inWr.fd, POLLOUT, 0}; }
        int wait = remainingMs();
        if (wait == 0) {
            r.timedOut = true;
            break;
        }
        int rc = poll(pf, cnt, wait);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // The wait ran out; the top of the loop works out the time left and decides.
        if (rc == 0)
            continue;
        auto drain = [&](int idx, Fd& fd, std::string& into) {
            // POLLHUP leads to a read as well, since data may still lie in a pipe whose writer has
            // gone.
            if (idx < 0 || !(pf[idx].revents & (POLLIN | POLLHUP | POLLERR)))
                return;
            char buf[4096];
            ssize_t got = read(fd.fd, buf, sizeof buf);
            if (got > 0) {
                // Output beyond the limit is still read and thrown away, so the program does not
                // block on a full pipe. With a limit of 10000 and 8192 bytes held, 1808 of the
                // next 4096 are kept.
                size_t room = options.maxOutput > into.size() ? options.maxOutput - into.size() : 0;
                into.append(buf, std::min(room, static_cast<size_t>(got)));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                fd.reset();
            }
        };
        drain(iOut, outRd, r.out);
        drain(iErr, errRd, r.err);
        if (iIn >= 0 && (pf[iIn].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = write(inWr.fd, options.input.data() + inOff, options.input.size() - inOff);
            if (w > 0)
                inOff += static_cast<size_t>(w);
            // A program that stops reading early is no error: the rest of the input is dropped and
            // its output is still collected.
            if (w < 0 && errno != EAGAIN && errno != EINTR)
                inWr.reset();
            // Closing the pipe is what tells the program that its input has ended.
            if (inOff >= options.input.size())
                inWr.reset();
        }
    }

    if (r.timedOut)
        kill(victim, SIGKILL);

    int status = 0;
    // The program mostly ends as its output closes: look again soon, then less often.
    int64_t napMs = 1;
    for (;;) {
        // Blocks when the program was killed or has no deadline; otherwise it just looks, so that
        // the deadline stays in force.
        pid_t w = waitpid(pid, &status, r.timedOut || options.timeoutMs < 0 ? 0 : WNOHANG);
        if (w == pid)
            break;
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0) {
            r.error = std::string("waitpid failed: ") + strerror(errno);
            return r;
        }
        // Output closed but the program still runs: wait on, within the deadline.
        int left = remainingMs();
        if (left == 0) {
            r.timedOut = true;
            kill(victim, SIGKILL);
            // timedOut is now set, so the next waitpid blocks until the killed program is reaped.
            continue;
        }
        // The naps last 1, 2, 4, 8 and then 10 ms, cut to the time left: with 3 ms to go, a nap of
        // 8 becomes 3.
        struct timespec ts = fromNs(std::min<int64_t>(left, napMs) * kNsPerMs);
        nanosleep(&ts, nullptr);
        napMs = std::min<int64_t>(napMs * 2, 10);
    }
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    return r;
}

pid_t spawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options, std::string* why)
{
    if (argv.empty() || argv[0].empty()) {
        if (why)
            *why = "no program given";
        return -1;
    }
    ExecPlan plan(argv, options.env);
    // argv[0] stays what the program sees as its own name, while another file may be executed.
    if (!options.program.empty())
        plan.program = options.program;
    Fd devnull(open("/dev/null", O_RDWR | O_CLOEXEC));
    Fd repRd, repWr, out, err;
    if (devnull.fd < 0 || !makePipe(repRd, repWr)) {
        if (why)
            *why = std::string("cannot prepare descriptors: ") + strerror(errno);
        return -1;
    }
    // Opened before the fork so that a failure can be reported with its path's errno. An existing
    // file is emptied even if the program then cannot be run.
    auto openOut = [&](const std::string& path, Fd& fd) {
        if (!path.empty())
            fd.reset(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        return path.empty() || fd.fd >= 0;
    };
    if ((options.stdoutFd < 0 && !openOut(options.stdoutPath, out)) || !openOut(options.stderrPath, err)) {
        if (why)
            *why = std::string("cannot open an output file: ") + strerror(errno);
        return -1;
    }
    // An orphan's pid comes back from the intermediate child on this pipe.
    Fd pidRd, pidWr;
    if (options.orphan && !makePipe(pidRd, pidWr)) {
        if (why)
            *why = std::string("cannot prepare descriptors: ") + strerror(errno);
        return -1;
    }
    // A descriptor given by the caller wins over a path, and it stays the caller's to close.
    const int childOut = options.stdoutFd >= 0 ? options.stdoutFd : out.fd >= 0 ? out.fd : devnull.fd;
    ChildSetup setup;
    setup.closeIn = options.closeStdin;
    setup.netnsFd = options.netnsFd;
    // An orphan's parent is the intermediate child, which ends at once, so a death signal would
    // strike straight away. For others the kernel ties the signal to the thread that forks here,
    // not to the whole process.
    setup.deathSignal = options.orphan ? 0 : options.deathSignal;
    setup.parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        if (why)
            *why = std::string("fork failed: ") + strerror(errno);
        return -1;
    }
    if (pid == 0) {
        if (options.orphan) {
            // The intermediate child reports the program's pid and exits. The program passes to
            // another parent, which reaps it, so the caller has no zombie to collect.
            pid_t program = fork();
            if (program != 0) {
                ssize_t w = write(pidWr.fd, &program, sizeof program);
                (void)w;
                _exit(program < 0 ? 127 : 0);
            }
        }
        // The setpgid in childExec then fails, because a session leader already leads its own
        // group; its result is ignored for that reason too.
        if (options.newSession)
            setsid();
        childExec(plan, devnull.fd, childOut, err.fd >= 0 ? err.fd : devnull.fd, repWr.fd, setup);
    }
    repWr.reset();
    if (options.orphan) {
        pidWr.reset();
        int st;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        pid_t program = -1;
        ssize_t n;
        do {
            n = read(pidRd.fd, &program, sizeof program);
        } while (n < 0 && errno == EINTR);
        // Covers a second fork that failed, where -1 was sent, and an intermediate child that
        // ended without sending a pid.
        if (n != static_cast<ssize_t>(sizeof program) || program <= 0) {
            if (why)
                *why = "fork failed";
            return -1;
        }
        pid = program;
    }
    int execErr = 0;
    ssize_t n;
    do {
        n = read(repRd.fd, &execErr, sizeof execErr);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof execErr)) {
        int st;
        // An orphan is no child of this process, so there is nothing to wait for.
        while (!options.orphan && waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        if (why)
            *why = "cannot run " + plan.program + ": " + strerror(execErr);
        return -1;
    }
    // The program is running by now. Unless it is an orphan, the caller has to reap it with
    // waitpid, as walkPackage does.
    return pid;
}

pid_t spawnDetached(const std::vector<std::string>& argv, std::string* why)
{
    // The pid and the failure text mean the same as in spawnProcess; the defaults of SpawnOptions
    // settle the rest.
    return spawnProcess(argv, SpawnOptions(), why);
}

}  // namespace b500
