/*
 * Runs one PPP session as a blocking job. connectNet prepares the device and connectNetPPPD forks
 * pppd, then passes each log line to procPPPDLog, which keeps the session's state in
 * m_stPPPDStatus; the saved status, the reports and the bind device all follow from that state.
 * onPPPDBegin must come before the first log line and onPPPDEnd after the last report, as both
 * wipe the status. m_bMarkDisconnect tells a session we stopped from one that ended by itself, and
 * so decides which method sends the final report. The settings pass separately through the load
 * and save hooks.
 */
#include "cpppdnetconnect.h"

#include "conn_keys.h"
#include "conn_text.h"
#include "koutil.h"
#include "netconf_secret.h"
#include "netlog.h"
#include "unitpath.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

int& CPPPDNetConnect::NETPPP_DBGLEVEL = ::NETPPP_DBGLEVEL;

namespace {

std::string dotted(in_addr a)
{
    char t[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &a, t, sizeof t);
}

// "%u.%u.%u.%u" after a prefix, each number at most 255.
bool readDotted(const char* text, in_addr* out)
{
    unsigned b[4];
    if (sscanf(text, "%u.%u.%u.%u", &b[0], &b[1], &b[2], &b[3]) != 4)
        return false;
    for (unsigned v : b)
        if (v > 255)
            return false;
    char t[32];
    snprintf(t, sizeof t, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return inet_pton(AF_INET, t, out) == 1;
}

// A directory of ours for pppd's files: made 0700 when missing (parents as
// the system's), a real directory owned by us and writable by nobody else.
bool safeDirectory(const std::string& dir)
{
    struct stat st;
    // lstat does not follow a symbolic link, so a link in the directory's place fails the S_ISDIR
    // test at the end.
    if (lstat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return false;
        // The search starts at 1 to skip the root slash: for /tmp/var/log it makes /tmp and
        // /tmp/var, and the last part is made below with the tighter mode.
        for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1))
            if (mkdir(dir.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        // Looked at again even after mkdir, because EEXIST only says that something has that name,
        // not that it is a directory of ours.
        if (lstat(dir.c_str(), &st) != 0)
            return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 002) == 0;
}

std::string dirOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Collects the child without blocking and answers whether it is gone. A pid of zero or below means
// there is none, and must not reach waitpid, where it would select other children. ECHILD also
// counts as gone. The pid is reset to -1 so that no later signal can hit a process that has been
// given the same number.
bool reapNow(pid_t* pid)
{
    if (*pid <= 0)
        return true;
    int st;
    pid_t r = waitpid(*pid, &st, WNOHANG);
    if (r == *pid || (r < 0 && errno == ECHILD)) {
        *pid = -1;
        return true;
    }
    return false;
}

bool ifFlags(int sock, const char* dev, unsigned long req, short* flags)
{
    ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%.*s", IFNAMSIZ - 1, dev);
    // Only a set passes flags in. SIOCSIFFLAGS takes the whole flag word, so a caller reads it
    // first and adds its bits to what is there.
    if (req == SIOCSIFFLAGS)
        ifr.ifr_flags = *flags;
    if (ioctl(sock, req, &ifr) != 0)
        return false;
    *flags = ifr.ifr_flags;
    return true;
}

// Reads (get) an IPv4 address of the interface, or sets it (set).
bool ifAddr(int sock, const char* dev, unsigned long req, in_addr* a)
{
    ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%.*s", IFNAMSIZ - 1, dev);
    auto* sin = reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr);
    sin->sin_family = AF_INET;
    sin->sin_addr = *a;
    if (ioctl(sock, req, &ifr) != 0)
        return false;
    *a = sin->sin_addr;
    return true;
}

// One address of the interface brought to want: read, compared, set.
bool ensureAddr(int sock, const char* dev, unsigned long get, unsigned long set, in_addr want)
{
    // A failed read, as on an interface that has no address yet, counts as a difference and leads
    // to the set.
    in_addr cur{};
    if (ifAddr(sock, dev, get, &cur) && cur.s_addr == want.s_addr)
        return true;
    return ifAddr(sock, dev, set, &want);
}

int64_t nowUs() { return CNetBase::clockUs(); }

}  // namespace

// The clears are called by class name because a subclass is not yet constructed here, so its
// overrides could not run anyway.
CPPPDNetConnect::CPPPDNetConnect(int iPortID, unsigned uiReceiver) : CBaseNetConnect(iPortID, uiReceiver)
{
    KO_MODULE_READ(NETPPP_DBGLEVEL);
    m_bMarkDisconnect = 0;
    CPPPDNetConnect::onClearNetConfig();
    CPPPDNetConnect::onClearNetStatus();
}

CPPPDNetConnect::~CPPPDNetConnect()
{
    // Whatever way the job ends, the password does not stay in its memory.
    explicit_bzero(m_stPPPDConfig.ppp_auth_pass, sizeof m_stPPPDConfig.ppp_auth_pass);
}

// Blocks for the whole session and returns 0 whatever its outcome, which is told by the reports
// alone. disconnectNetGen runs on both paths, so levels made before a failure are removed too.
// After a stop the final report is sent here, once the device is taken down; in the other cases it
// has already gone out.
int CPPPDNetConnect::connectNet()
{
    m_bMarkDisconnect = 0;
    if (connectNetGen() == 0)
        connectNetPPPD();
    else
        failNoDevice();
    disconnectNetGen();
    if (m_bMarkDisconnect) {
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "last report of pppd connection(disconnect).");
        reportNetResult(0);
    }
    m_bMarkDisconnect = 0;
    return 0;
}

int CPPPDNetConnect::disconnectNet(int report)
{
    // A running job is stopped before a disconnect and clears the port
    // itself; this runs when none is left, and a job that died without its
    // end left the link's attributes, bind name and kind behind.
    onPPPDEnd();
    // This has to follow onPPPDEnd: with the status cleared, evalDevBindName no longer answers
    // with the PPP interface and falls back to the base's device.
    commitDevBindName();
    disconnectNetGen();
    if (report)
        reportNetResult(0);
    return 0;
}

// Answers with the PPP interface only while its IPv4 side is configured and its name is known. A
// caller's buffer must hold 64 bytes; on this path a null out just gives the result code.
int CPPPDNetConnect::evalDevBindName(char* out)
{
    if (m_stPPPDStatus.inet4up_step == eNET_step_pass && m_stPPPDStatus.ppp_ifname[0]) {
        if (out)
            snprintf(out, 64, "%s", m_stPPPDStatus.ppp_ifname);
        return 0;
    }
    return CBaseNetConnect::evalDevBindName(out);
}

void CPPPDNetConnect::failNoDevice()
{
    // Not every VLAN level asked for is there: pppd would run on a device
    // below the one the link belongs to. The run fails before pppd starts;
    // the report shows the levels that were made. The bind device stays the
    // port's own: those levels go again at once.
    NETLOG(NETLOG_ERR, "pppd not started: VLAN level %u on %s not made", m_stNetStatVlan.vlan_tags, m_szNetDevName);
    m_eNetProto = m_eNetConfProto;
    // Order matters here: the begin hook wipes the status, the device hook marks the failed step,
    // and the save and the report come before the end hook wipes it again.
    onPPPDBegin();
    onPPPDDeviceFail();
    saveNetStatus();
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "last report of pppd connection(failure).");
    reportNetResult(0);
    onPPPDEnd();
}

// With these defaults no program is started: the child of connectNetPPPD leaves at once with code
// 127, and the run ends as one whose pppd failed. A subclass supplies the real steps.
int CPPPDNetConnect::getPPPDExecVP(char*, char**) { return -1; }
int CPPPDNetConnect::onPPPDDeviceFail() { return 0; }
int CPPPDNetConnect::onWritePPPDScripts() { return -1; }
int CPPPDNetConnect::onBindDialModem() { return -1; }

int CPPPDNetConnect::onPPPDBegin()
{
    memset(&m_stPPPDStatus, 0, sizeof m_stPPPDStatus);
    m_stPPPDStatus.pppd_pid = -1;
    return 0;
}

int CPPPDNetConnect::onPPPDEnd()
{
    clearNET_inet4();
    // The levels in place stay for the removal that follows.
    const stNetVlanStack levels = m_stNetStatVlan;
    onClearNetStatus();
    m_stNetStatVlan = levels;
    return 0;
}

// Blocks for up to waitMs, unlike signalStop. The helper gets a copy of the pid, and either a zero
// result or a pid no longer positive is taken as gone. Otherwise m_childPid is kept, so that a
// later call can try again.
bool CPPPDNetConnect::stopPppd(int waitMs)
{
    if (reapNow(&m_childPid))
        return true;
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "kill child pppd(pid=%d) execution ...", m_childPid);
    int pid = m_childPid;
    const bool gone = ko_proc_killwait(KO_WRN, &pid, 1, waitMs * 1000) == 0 || pid <= 0;
    if (gone)
        m_childPid = -1;
    return gone;
}

// Called on each pass of the follow loop after SIGTERM was sent, and sends at most one signal per
// call. Both waits count from m_termAtUs: with SIGTERM at 0 ms, SIGSEGV goes out on the first pass
// from 3000 ms on, and SIGKILL on a later pass from 4000 ms on. Stages 0 and 3 send nothing.
void CPPPDNetConnect::signalStop()
{
    if (m_childPid <= 0)
        return;
    const int64_t since = (nowUs() - m_termAtUs) / 1000;
    if (m_stopStage == 1 && since >= kSegvAfterMs) {
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "kill child pppd(pid=%d) by SIGSEGV ...", m_childPid);
        kill(m_childPid, SIGSEGV);
        m_stopStage = 2;
    } else if (m_stopStage == 2 && since >= kSegvAfterMs + kKillAfterMs) {
        NETLOG(NETLOG_WRN, "kill child pppd(pid=%d) by SIGKILL ...", m_childPid);
        kill(m_childPid, SIGKILL);
        m_stopStage = 3;
    }
}

int CPPPDNetConnect::connectNetPPPD()
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "start ...");
    stPPPDConfig& c = m_stPPPDConfig;
    // Port 3 gets the session name pppd-3, the script /tmp/var/etc/ppp/peers/pppd-3 and the log
    // /tmp/var/log/pppd-pppd-3.log, each then mapped by unitPath.
    snprintf(c.pppd_sesname, sizeof c.pppd_sesname, "pppd-%d", m_iPortID);
    snprintf(c.pppd_script, sizeof c.pppd_script, "/tmp/var/etc/ppp/peers/%s", c.pppd_sesname);
    snprintf(c.pppd_logfile, sizeof c.pppd_logfile, "/tmp/var/log/pppd-%s.log", c.pppd_sesname);
    const std::string script = b500::unitPath(c.pppd_script);
    const std::string logfile = b500::unitPath(c.pppd_logfile);
    // Files of an earlier run must go first: the wait below takes the log's appearance as the sign
    // that pppd runs, and old lines would be read as steps of this session.
    unlink(script.c_str());
    unlink(logfile.c_str());
    if (!safeDirectory(dirOf(logfile)))
        NETLOG(NETLOG_ERR, "pppd log directory %s unusable (not ours or open to others)", dirOf(logfile).c_str());

    m_eNetProto = m_eNetConfProto;
    onPPPDBegin();
    saveNetStatus();
    reportNetResult(1);
    onWritePPPDScripts();
    onBindDialModem();

    // The program and its words are taken before the fork: the child only
    // execs (no allocation between fork and exec).
    char path[256] = "";
    char* argv[256] = {};
    const int wanted = getPPPDExecVP(path, argv);
    std::string rootEnv;
    if (const char* root = getenv("B500_FAKEROOT"))
        rootEnv = std::string("B500_FAKEROOT=") + root;
    char pathEnv[] = "PATH=/usr/local/sbin:/usr/sbin:/usr/bin:/sbin:/bin";
    // A null entry ends the list, so without B500_FAKEROOT the child sees PATH alone. Nothing else
    // of the job's environment is passed on.
    char* envp[3] = {pathEnv, rootEnv.empty() ? nullptr : &rootEnv[0], nullptr};
    if (wanted == 0)
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "launch pppd execution in child process ...");
    // Taken before the fork so that the child can compare it with its own view of the parent.
    const pid_t parent = getpid();
    m_stopStage = 0;
    m_childPid = fork();
    if (m_childPid == 0) {
        // pppd does not outlive its job.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal only covers a parent that dies after prctl. If it died between the fork
        // and that call, the child already has another parent and must leave by itself.
        if (getppid() != parent)
            _exit(127);
        // exec resets caught signals but keeps ignored ones ignored; without these lines pppd
        // could inherit that and not react to the stop signals.
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGSEGV, SIG_DFL);
        ko_proc_clean(0, 0);
        if (wanted == 0)
            execve(path, argv, envp);
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise run or be flushed twice.
        _exit(127);
    }
    // getPPPDExecVP must fill argv with malloc'ed strings. The array starts all null, so freeing
    // every slot is right however many were used, and the child keeps its own copy of the memory.
    for (char*& a : argv)
        free(a);
    if (m_childPid < 0)
        NETLOG(NETLOG_ERR, "pppd not started: %s", strerror(errno));

    // The log: it appears once pppd runs. A pppd that ends first (a failed
    // exec, a script it refused) ends the wait at once.
    bool childEnded = m_childPid <= 0;
    const int64_t giveUp = nowUs() + int64_t(kLogWaitMs) * 1000;
    int64_t nextNote = 0;
    int logfd = -1;
    while (!isExecExit() && !childEnded) {
        logfd = open(logfile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (logfd >= 0)
            break;
        if (reapNow(&m_childPid)) {
            childEnded = true;
            break;
        }
        const int64_t now = nowUs();
        if (now >= giveUp)
            break;
        // The open is tried ten times a second, but the note is logged only once a second.
        if (now >= nextNote) {
            NETLOG_MOD(NETPPP_DBGLEVEL, 0, "wait pppd log file to appear ...");
            nextNote = now + 1000000;
        }
        usleep(100000);
    }
    if (logfd < 0 && childEnded)
        logfd = open(logfile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);  // what it wrote before it ended
    if (logfd >= 0) {
        struct stat st;
        if (fstat(logfd, &st) != 0 || !S_ISREG(st.st_mode)) {
            NETLOG(NETLOG_ERR, "pppd log %s is no regular file", logfile.c_str());
            close(logfd);
            logfd = -1;
        }
    }
    // A stop requested during the wait comes through here as well. The follow loop is then skipped
    // and m_bMarkDisconnect stays 0, so the final report is sent at the end of this method and not
    // by connectNet.
    if (logfd < 0 && !childEnded) {
        NETLOG(NETLOG_ERR, "no pppd log within %d s: pppd stopped", kLogWaitMs / 1000);
        stopPppd(1000);
    }

    // Follow the log until pppd has ended and said so (or has been quiet for
    // a while after its end).
    int watch = logfd >= 0 ? inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
    // Losing the watch is not fatal: the loop then looks at the file every 100 ms. With it, lines
    // written between a read and the poll have already queued an event, so the poll returns at
    // once.
    if (watch >= 0 && inotify_add_watch(watch, logfile.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
        close(watch);
        watch = -1;
    }
    PppdLogSplitter splitter;
    int64_t quietSince = nowUs();
    while (logfd >= 0) {
        // The reap comes before the read below. In the other order pppd could write its last lines
        // after an empty read and be reaped straight away, and those lines might be missed.
        if (m_childPid > 0 && reapNow(&m_childPid)) {
            NETLOG_MOD(NETPPP_DBGLEVEL, 0, "pppd(pid=%d) exit execution ...", m_stPPPDStatus.pppd_pid);
            childEnded = true;
            quietSince = nowUs();
        }
        // Entered once per session: the mark is set even when pppd has already ended, and
        // connectNet relies on it for the report. SIGTERM starts the clock, and later passes go to
        // signalStop.
        if (!m_bMarkDisconnect && isExecExit()) {
            m_bMarkDisconnect = 1;
            if (m_childPid > 0) {
                NETLOG_MOD(NETPPP_DBGLEVEL, 0, "kill child pppd(pid=%d) execution ...", m_childPid);
                kill(m_childPid, SIGTERM);
                m_termAtUs = nowUs();
                m_stopStage = 1;
            }
        } else if (m_bMarkDisconnect) {
            signalStop();
        }
        // Read before deciding to end: a pppd that wrote its lines and ended
        // between two passes has all of them in the file, and they count.
        char buf[512];
        const ssize_t n = read(logfd, buf, sizeof buf);
        if (n > 0) {
            splitter.feed(buf, static_cast<size_t>(n), [this](const char* line) {
                NETLOG_MOD(NETPPP_DBGLEVEL, 1, "pppd log: \"%s\"", line);
                procPPPDLog(line);
            });
            quietSince = nowUs();
            // Back to the top after every block of up to 512 bytes, so a pppd that logs without
            // pause still gets the stop signals in time.
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // At the end of the file. pppd gone (reaped before this read, so all
        // it wrote has been read): done once it said its exit line, or was
        // stopped by us (nothing more will come, and the manager's wait for
        // the job is short), or has been quiet for a while.
        if (childEnded && (!m_stPPPDStatus.flag_running || m_bMarkDisconnect ||
                           nowUs() - quietSince >= int64_t(kTailQuietMs) * 1000)) {
            if (m_stPPPDStatus.flag_running)
                NETLOG(NETLOG_WRN, "pppd ended without its exit line");
            break;
        }
        // Else wait for the file to grow, but see a stop or pppd's end
        // within a short while.
        const int waitMs = m_bMarkDisconnect || childEnded ? 100 : 1000;
        if (watch >= 0) {
            pollfd p = {watch, POLLIN, 0};
            if (poll(&p, 1, waitMs) > 0) {
                char events[4096];
                // All queued events are thrown away, since only the wake-up matters. Left unread
                // they would make the next poll return at once; the descriptor is non-blocking, so
                // this loop ends when the queue is empty.
                while (read(watch, events, sizeof events) > 0) {
                }
            }
        } else {
            usleep(100000);
        }
    }
    if (watch >= 0)
        close(watch);
    if (logfd >= 0)
        close(logfd);
    if (splitter.dropped())
        NETLOG(NETLOG_WRN, "%u over-long pppd log lines dropped", splitter.dropped());
    // pppd is gone by now; should anything remain, it is ended here.
    if (m_childPid > 0)
        stopPppd(1000);

    // A stopped session gets its final report from connectNet instead, which keeps it to one. The
    // report precedes onPPPDEnd, which clears the steps.
    if (!m_bMarkDisconnect) {
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "last report of pppd connection(failure).");
        reportNetResult(0);
    }
    onPPPDEnd();
    commitDevBindName();
    // The password's only copy outside net-conf goes with pppd.
    unlink(script.c_str());
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "done!");
    return 0;
}

int CPPPDNetConnect::writePeerScript(const std::string& text)
{
    const std::string path = b500::unitPath(m_stPPPDConfig.pppd_script);
    if (!safeDirectory(dirOf(path))) {
        NETLOG(NETLOG_ERR, "peer script directory %s unusable (not ours or open to others)", dirOf(path).c_str());
        return -1;
    }
    // Removing the old file and then asking for O_EXCL gives a new one, so the mode 0600 applies;
    // open does not change the mode of a file that already exists.
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        NETLOG(NETLOG_ERR, "peer script %s not created: %s", path.c_str(), strerror(errno));
        return -1;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        // write may take only part: if 300 of 500 bytes go out, the next round starts at byte 300.
        // An interrupted call is repeated and any other failure ends the loop.
        ssize_t w = write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            ok = false;
        else
            done += static_cast<size_t>(w);
    }
    ok = ok && fsync(fd) == 0;
    // The descriptor is closed whatever happened before, and an error reported only at this point
    // still counts. A script that failed halfway is then removed, so pppd cannot start with half
    // its options.
    if (close(fd) != 0)
        ok = false;
    if (!ok) {
        NETLOG(NETLOG_ERR, "peer script %s not written", path.c_str());
        unlink(path.c_str());
        return -1;
    }
    return 0;
}

// Matches the line against fixed prefixes and updates the status; unknown lines are ignored. The
// text must agree with pppd's wording to the blank. Address lines are only stored, and take effect
// together at the line that says IPCP is up.
int CPPPDNetConnect::procPPPDLog(const char* line)
{
    stPPPDStatus& s = m_stPPPDStatus;
    auto starts = [line](const char* prefix) { return strncmp(line, prefix, strlen(prefix)) == 0; };
    auto saveAndReport = [this] {
        saveNetStatus();
        reportNetResult(1);
    };
    if (starts("program: start")) {
        unsigned pid;
        if (sscanf(line, "program: start(pid=%u)", &pid) == 1) {
            s.pppd_pid = static_cast<pid_t>(pid);
            NETLOG_MOD(NETPPP_DBGLEVEL, 0, "pppd %d started(%s)", s.pppd_pid, line);
            s.flag_running = 1;
        }
    } else if (starts("Connect: ppp")) {
        int unit;
        char dev[64];
        // Both fields must be read: "Connect: ppp0 <--> eth1" gives unit 0 and device eth1. The
        // name is rebuilt from the checked number, so nothing else from the line gets into
        // ppp_ifname.
        if (sscanf(line, "Connect: ppp%d <--> %63s", &unit, dev) == 2 && unit >= 0 && unit < 10000) {
            snprintf(s.ppp_ifname, sizeof s.ppp_ifname, "ppp%d", unit);
            NETLOG_MOD(NETPPP_DBGLEVEL, 0, "ppp%d is used for dialup(device=%s)", unit, dev);
        }
    } else if (starts("lcp(info): LCP has come UP")) {
        s.lcpconf_step = eNET_step_pass;
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "LCP config success(%s)", line);
        saveAndReport();
    } else if (starts("auth: CHAP authentication succeeded")) {
        s.lcpauth_chap_step = s.lcpauth_step = eNET_step_pass;
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "CHAP auth success(%s)", line);
        saveAndReport();
    } else if (starts("auth: PAP authentication succeeded")) {
        s.lcpauth_pap_step = s.lcpauth_step = eNET_step_pass;
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PAP auth success(%s)", line);
        saveAndReport();
    } else if (starts("auth: EAP authentication succeeded")) {
        s.lcpauth_eap_step = s.lcpauth_step = eNET_step_pass;
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "EAP auth success(%s)", line);
        saveAndReport();
    } else if (starts("auth: peer needn't authenticate!")) {
        // Passes the overall step but none of the CHAP, PAP or EAP ones, as no method was used.
        s.lcpauth_step = eNET_step_pass;
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "Peer needn't authenticate(%s)", line);
        saveAndReport();
    } else if (starts("ipcp: local  IP address")) {
        // 23 is the length of this prefix and of the remote one, and 27 that of both DNS prefixes;
        // the blanks inside them count. Changing a prefix means changing its offset.
        readDotted(line + 23, &s.ipcp_inet4_our);
    } else if (starts("ipcp: remote IP address")) {
        readDotted(line + 23, &s.ipcp_inet4_his);
    } else if (starts("ipcp: primary   DNS address")) {
        readDotted(line + 27, &s.ipcp_inet4_dns1);
    } else if (starts("ipcp: secondary DNS address")) {
        readDotted(line + 27, &s.ipcp_inet4_dns2);
    } else if (starts("ipcp: up done!")) {
        const stPPPDConfig& c = m_stPPPDConfig;
        // The manual servers only fill gaps left by the peer. With with_dns at 1 and no server
        // from the peer, the first is taken from the settings and the second stays 0.0.0.0.
        if (s.ipcp_inet4_dns1.s_addr == 0 && c.flag_manual_dns && c.with_dns > 0)
            s.ipcp_inet4_dns1 = c.dns1_addr;
        if (s.ipcp_inet4_dns2.s_addr == 0 && c.flag_manual_dns && c.with_dns > 1)
            s.ipcp_inet4_dns2 = c.dns2_addr;
        s.ncpconf_step = eNET_step_pass;
        // The configuration must come first, because it sets inet4up_step, which evalDevBindName
        // tests. Its result needs no check here: a failure is kept in that step and goes out with
        // the report.
        configNET_inet4();
        commitDevBindName();
        saveAndReport();
    } else if (starts("Modem hangup")) {
        s.modem_hangup = 1;
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "modem hangup!");
    } else if (starts("ipcp: down done!")) {
        // With inet4up_step no longer passed, the commit moves the bind device back from the PPP
        // interface.
        s.ncpconf_step = s.inet4up_step = eNET_step_unknown;
        commitDevBindName();
    } else if (starts("program: exit")) {
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "pppd exited!");
        // This lets the follow loop end as soon as pppd is reaped.
        s.flag_running = 0;
    }
    return 0;
}

// Brings the interface to the negotiated state in steps, where the first failure sets ret and the
// rest are skipped. Values that already match are not set again. inet4up_step passes only when all
// of it worked.
int CPPPDNetConnect::configNET_inet4()
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "config PPP INET4 start ...");
    stPPPDStatus& s = m_stPPPDStatus;
    s.inet4up_step = eNET_step_init;
    int ret = 0;
    const char* dev = s.ppp_ifname;
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        ret = 11;
    } else if (!dev[0]) {
        ret = 22;  // pppd never named its interface
    } else {
        short flags = 0;
        if (!ifFlags(sock, dev, SIOCGIFFLAGS, &flags) || (flags & (IFF_UP | IFF_POINTOPOINT)) != (IFF_UP | IFF_POINTOPOINT)) {
            flags = static_cast<short>(flags | IFF_UP | IFF_POINTOPOINT);
            if (!ifFlags(sock, dev, SIOCSIFFLAGS, &flags))
                ret = 22;
        }
        if (!ret && !ensureAddr(sock, dev, SIOCGIFADDR, SIOCSIFADDR, s.ipcp_inet4_our))
            ret = 31;
        if (!ret && !ensureAddr(sock, dev, SIOCGIFDSTADDR, SIOCSIFDSTADDR, s.ipcp_inet4_his))
            ret = 32;
        // The gateway of a point-to-point link is the peer's address. clearNET_inet4 resets it at
        // the end of the session, also when a later step here fails.
        if (!ret)
            writeSysCtrlConf("inet4_gw", dotted(s.ipcp_inet4_his).c_str());
        in_addr all;
        all.s_addr = INADDR_BROADCAST;
        if (!ret && !ensureAddr(sock, dev, SIOCGIFNETMASK, SIOCSIFNETMASK, all))
            ret = 33;
        if (!ret) {
            writeSysCtrlConf("inet4_dns1", dotted(s.ipcp_inet4_dns1).c_str());
            writeSysCtrlConf("inet4_dns2", dotted(s.ipcp_inet4_dns2).c_str());
            s.inet4up_step = eNET_step_pass;
        }
    }
    if (ret) {
        s.inet4up_step = eNET_step_fail;
        NETLOG(NETLOG_ERR, "config PPP INET4 on %s failed: %s", dev, strerror(errno));
    }
    if (sock >= 0)
        close(sock);
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "config PPP INET4 done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

int CPPPDNetConnect::clearNET_inet4()
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "clear PPP INET4 start ...");
    for (const char* name : {"inet4_gw", "inet4_dns1", "inet4_dns2"})
        writeSysCtrlConf(name, "0.0.0.0");
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "clear PPP INET4 done!");
    return 0;
}

// --- files ---------------------------------------------------------------------

int CPPPDNetConnect::onClearNetConfig()
{
    CBaseNetConnect::onClearNetConfig();
    // explicit_bzero because the structure holds the password, and a plain memset may be optimised
    // away.
    explicit_bzero(&m_stPPPDConfig, sizeof m_stPPPDConfig);
    return 0;
}

int CPPPDNetConnect::onLoadNetConfigBegin() { return CBaseNetConnect::onLoadNetConfigBegin(); }

int CPPPDNetConnect::onLoadNetConfig(const char* key, const char* value)
{
    // The base sees every key first, including those handled below, so a name used here should not
    // have another meaning there.
    CBaseNetConnect::onLoadNetConfig(key, value);
    stPPPDConfig& c = m_stPPPDConfig;
    if (!strcmp(key, "ppp_auth_type")) {
        readPPPAuthType(value, &c.ppp_auth_type);
    } else if (!strcmp(key, "ppp_auth_user")) {
        connTextDecode(value, c.ppp_auth_user, sizeof c.ppp_auth_user);
    } else if (!strcmp(key, "ppp_auth_pass")) {
        // A password that cannot be opened is logged and loading goes on, so the port's other
        // settings are still read.
        if (netconf::revealSecret(key, value, c.ppp_auth_pass, sizeof c.ppp_auth_pass) < 0)
            NETLOG(NETLOG_ERR, "port %d: the stored PPP password does not open (another key?); it is empty",
                   m_iPortID);
    } else if (!strcmp(key, "with_dns")) {
        readIntValue(value, &c.with_dns);
    } else if (!strcmp(key, "dns1_addr")) {
        readINET4Addr(value, &c.dns1_addr);
    } else if (!strcmp(key, "dns2_addr")) {
        readINET4Addr(value, &c.dns2_addr);
    } else if (!strcmp(key, "flag_manual_mtu")) {
        readIntValue(value, &c.flag_manual_mtu);
    } else if (!strcmp(key, "lcp_mtu")) {
        readIntValue(value, &c.lcp_mtu);
    } else if (!strcmp(key, "flag_manual_dns")) {
        readIntValue(value, &c.flag_manual_dns);
    }
    return 0;
}

int CPPPDNetConnect::onLoadNetConfigEnd() { return CBaseNetConnect::onLoadNetConfigEnd(); }
int CPPPDNetConnect::onSaveNetConfigBegin() { return CBaseNetConnect::onSaveNetConfigBegin(); }

int CPPPDNetConnect::onSaveNetConfig(FILE* f)
{
    CBaseNetConnect::onSaveNetConfig(f);
    const stPPPDConfig& c = m_stPPPDConfig;
    char text[32];
    writePPPAuthType(c.ppp_auth_type, text);
    writeFileLine(f, "ppp_auth_type", text);
    if (c.ppp_auth_user[0])
        writeFileLineLong(f, "ppp_auth_user", connTextEncode(c.ppp_auth_user).c_str());
    std::string pass;
    // On failure the line is left out; the password is never written in plain form instead. An
    // empty result writes no line either.
    if (netconf::protectSecret("ppp_auth_pass", c.ppp_auth_pass, &pass)) {
        if (!pass.empty())
            writeFileLineLong(f, "ppp_auth_pass", pass.c_str());
    } else {
        NETLOG(NETLOG_ERR, "port %d: the PPP password could not be protected and is not saved", m_iPortID);
    }
    connkeys::writeInt(f, "with_dns", c.with_dns);
    connkeys::writeAddr4(f, "dns1_addr", c.dns1_addr);
    connkeys::writeAddr4(f, "dns2_addr", c.dns2_addr);
    // Kept so that a fix, which starts pppd from the saved settings, keeps
    // them too.
    connkeys::writeInt(f, "flag_manual_mtu", c.flag_manual_mtu);
    connkeys::writeInt(f, "lcp_mtu", c.lcp_mtu);
    connkeys::writeInt(f, "flag_manual_dns", c.flag_manual_dns);
    return 0;
}

int CPPPDNetConnect::onSaveNetConfigEnd() { return CBaseNetConnect::onSaveNetConfigEnd(); }

int CPPPDNetConnect::onClearNetStatus()
{
    CBaseNetConnect::onClearNetStatus();
    memset(&m_stPPPDStatus, 0, sizeof m_stPPPDStatus);
    m_stPPPDStatus.pppd_pid = -1;
    return 0;
}

int CPPPDNetConnect::onLoadNetStatusBegin() { return CBaseNetConnect::onLoadNetStatusBegin(); }
int CPPPDNetConnect::onLoadNetStatus(const char* key, const char* value)
{
    return CBaseNetConnect::onLoadNetStatus(key, value);
}
int CPPPDNetConnect::onLoadNetStatusEnd() { return CBaseNetConnect::onLoadNetStatusEnd(); }
int CPPPDNetConnect::onSaveNetStatusBegin() { return CBaseNetConnect::onSaveNetStatusBegin(); }

// Only the four main steps are added to the base's lines. onLoadNetStatus hands every key to the
// base and sets none of these steps again.
int CPPPDNetConnect::onSaveNetStatus(FILE* f)
{
    CBaseNetConnect::onSaveNetStatus(f);
    connkeys::writeStep(f, "lcpconf_step", m_stPPPDStatus.lcpconf_step);
    connkeys::writeStep(f, "lcpauth_step", m_stPPPDStatus.lcpauth_step);
    connkeys::writeStep(f, "ncpconf_step", m_stPPPDStatus.ncpconf_step);
    connkeys::writeStep(f, "inet4up_step", m_stPPPDStatus.inet4up_step);
    return 0;
}

int CPPPDNetConnect::onSaveNetStatusEnd() { return CBaseNetConnect::onSaveNetStatusEnd(); }
