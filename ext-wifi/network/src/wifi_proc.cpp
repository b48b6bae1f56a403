/*
 * Helpers for running a program, following its output and raising an interface. The functions keep
 * no state: pid, descriptor and read offset belong to the caller. A pid from wifiStartProgram is
 * polled with wifiProgramEnded or ended with wifiStopProgram, and both write -1 back once it is
 * gone. wifiFollow feeds new bytes to a WifiLineReader, which holds the unfinished line between
 * calls.
 */
#include "wifi_proc.h"

#include "ko.h"
#include "netlog.h"
#include "process.h"
#include "unitpath.h"
#include "wifi_scanline.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

const char kWifiScanProgram[] = "/usr/local/b500/sbin/wifi-scan";
const char kWifiSupplicantProgram[] = "/usr/local/b500/sbin/wpa_supplicant";

int wifiCreateFile(const std::string& path, mode_t mode)
{
    struct stat st;
    // lstat sees a symbolic link itself, so the link is unlinked and not its target. A directory
    // is left alone and makes the O_EXCL open fail.
    if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        unlink(path.c_str());
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // open applies the umask: 0664 under umask 022 would give 0644. fchmod sets the full mode.
    if (fd >= 0 && fchmod(fd, mode) != 0) {
        close(fd);
        unlink(path.c_str());
        return -1;
    }
    return fd;
}

pid_t wifiStartProgram(const char* program, const std::vector<std::string>& argv, int outFd, std::string* why)
{
    b500::SpawnOptions o;
    o.program = b500::unitPath(program);
    o.stdoutFd = outFd;
    o.deathSignal = SIGKILL;  // never outlives its job
    return b500::spawnProcess(argv, o, why);
}

bool wifiProgramEnded(pid_t* pid)
{
    // waitpid would take 0 or -1 as "any child" of a group or of the process and could reap a
    // stranger.
    if (*pid <= 0)
        return true;
    int status;
    pid_t r;
    do {
        r = waitpid(*pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // ECHILD means there is no such child left to wait for; counting it as ended keeps a polling
    // caller from waiting forever.
    if (r == *pid || (r < 0 && errno == ECHILD)) {
        *pid = -1;
        return true;
    }
    return false;
}

int wifiStopProgram(pid_t* pid, int logLevel)
{
    if (*pid <= 0)
        return 0;
    int p = *pid;
    int rc = ko_proc_killwait(logLevel, &p, 1, 2000000);
    *pid = rc == 0 ? -1 : p;
    return rc;
}

bool wifiDevUp(int sock, const char* dev, int logLevel)
{
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strncpy(ifr.ifr_name, dev, IFNAMSIZ - 1);
    if (sock < 0 || !*dev || ioctl(sock, SIOCGIFFLAGS, &ifr) != 0) {
        NETLOG_MOD(logLevel, 0, "net iface(%s) not found!", dev);
        return false;
    }
    if (ifr.ifr_flags & IFF_UP) {
        NETLOG_MOD(logLevel, 0, "net iface(%s) already UP!", dev);
        return true;
    }
    ifr.ifr_flags |= IFF_UP;
    ioctl(sock, SIOCSIFFLAGS, &ifr);
    NETLOG_MOD(logLevel, 0, "bringing UP net iface(%s) ...", dev);
    // The flags are read back, so the answer rests on the interface's real state and not on the
    // set request.
    if (ioctl(sock, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags & IFF_UP)) {
        NETLOG_MOD(logLevel, 0, "net iface(%s) bring UP!", dev);
        return true;
    }
    return false;
}

void WifiLineReader::take(const Sink& sink)
{
    size_t cr = line_.find('\r');
    if (cr != std::string::npos)
        line_.resize(cr);
    sink(line_.c_str());
    line_.clear();
}

void WifiLineReader::feed(const char* data, size_t len, const Sink& sink)
{
    for (size_t i = 0; i < len; ++i) {
        char c = data[i];
        if (c == '\n') {
            if (!overlong_)
                take(sink);
            overlong_ = false;
            line_.clear();
            continue;
        }
        if (overlong_)
            continue;
        line_ += c;
        // A line of 600 characters is delivered at 510 and the other 90 are skipped; its LF then
        // only clears overlong_, so no second line is delivered.
        if (line_.size() == kWifiLineMax) {
            take(sink);
            overlong_ = true;
        }
    }
}

void WifiLineReader::finish(const Sink& sink)
{
    if (!overlong_ && !line_.empty())
        take(sink);
    line_.clear();
    overlong_ = false;
}

ssize_t wifiFollow(int fd, off_t* offset, WifiLineReader& reader, const WifiLineReader::Sink& sink)
{
    char buf[4096];
    ssize_t n;
    do {
        // The program writes through the same open file, so a plain read would move its write
        // position.
        n = pread(fd, buf, sizeof buf, *offset);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        *offset += n;
        reader.feed(buf, static_cast<size_t>(n), sink);
    }
    return n;
}

std::string wifiUnitPath(const char* format, ...)
{
    char name[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(name, sizeof name, format, ap);
    va_end(ap);
    return b500::unitPath(name);
}
