/*
 * Creates, removes and tunes VLAN devices, either through SIOCSIFVLAN or through one helper
 * process per device; ops() picks the way by whether a fake root is set. The helper's state file
 * holds the second way together: add() waits for it to appear, exists() tests for it, and del()
 * and setEgressPriority() take from it the pid to signal. Failures come back as -1 with errno set.
 * Names are checked before they enter a fixed-size ioctl field or a path.
 */
#include "vlan_ops.h"

#include "process.h"
#include "clock.h"
#include "unitpath.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <linux/if_vlan.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlan {

namespace {

int64_t nowMs() { return b500::clock().monotonicMs(); }

void sleepMs(int ms) { b500::clock().sleepMs(ms); }

// Uses lstat, so a symbolic link counts as existing even when its target does not.
bool fileExists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool makeDirs(const std::string& path)
{
    // Makes one level per turn: "/a/b" gives "/a", then the whole path when no further slash is
    // found. A level that already exists is accepted.
    for (size_t pos = 1; pos != std::string::npos;) {
        pos = path.find('/', pos + 1);
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// The copy has no bound of its own: dev must have passed validName(), whose 15 characters plus the
// terminating zero fit device1.
vlan_ioctl_args vlanArgs(int cmd, const std::string& dev)
{
    vlan_ioctl_args a;
    memset(&a, 0, sizeof a);
    a.cmd = cmd;
    memcpy(a.device1, dev.c_str(), dev.size() + 1);
    return a;
}

class KernelOps : public Ops {
public:
    int add(const std::string& parent, unsigned vid) override
    {
        // 802.1Q reserves ids 0 and 4095. The joined name is checked as well, since a valid
        // 12-character parent with vid 100 makes 16 characters, one too many.
        if (!validName(parent) || vid < 1 || vid > 4094 || !validName(parent + "." + std::to_string(vid)))
            return fail(EINVAL);
        vlan_ioctl_args a = vlanArgs(ADD_VLAN_CMD, parent);
        a.u.VID = static_cast<int>(vid);
        return call(a);
    }
    int del(const std::string& name) override
    {
        if (!validName(name))
            return fail(EINVAL);
        vlan_ioctl_args a = vlanArgs(DEL_VLAN_CMD, name);
        return call(a);
    }
    int exists(const std::string& name) override { return validName(name) && fileExists(stateFile(name)) ? 1 : 0; }
    int setFlag(const std::string& name, unsigned flag, unsigned value) override
    {
        if (!validName(name))
            return fail(EINVAL);
        vlan_ioctl_args a = vlanArgs(SET_VLAN_FLAG_CMD, name);
        a.u.flag = flag;
        a.vlan_qos = static_cast<short>(value);
        return call(a);
    }
    int setEgressPriority(const std::string& name, unsigned skbPrio, unsigned qos) override
    {
        if (!validName(name))
            return fail(EINVAL);
        vlan_ioctl_args a = vlanArgs(SET_VLAN_EGRESS_PRIORITY_CMD, name);
        a.u.skb_priority = skbPrio;
        a.vlan_qos = static_cast<short>(qos);
        return call(a);
    }

protected:
    static int fail(int e)
    {
        errno = e;
        return -1;
    }

private:
    static int call(vlan_ioctl_args& a)
    {
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return -1;
        int rc = ioctl(s, SIOCSIFVLAN, &a);
        // Kept across close(), so the caller sees the ioctl's error.
        int e = errno;
        close(s);
        errno = e;
        return rc < 0 ? -1 : 0;
    }
};

// The program beside the running one (both live in <build>/bin).
std::string standinProgram()
{
    // A variable that is set but empty counts as unset.
    if (const char* env = getenv("B500_VLAN_STANDIN"))
        if (*env)
            return env;
    char self[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "vlan-standin";
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "vlan-standin";
}

bool hooked(const std::string& verb, const std::string& name)
{
    // Read afresh on each call, so hooks can change while the program runs. The whole line must
    // match, including its single space.
    std::ifstream in(b500::unitPath("/dev/vlan-hooks"));
    for (std::string line; std::getline(in, line);)
        if (line == verb + " " + name)
            return true;
    return false;
}

// The process runs: it exists and is not a zombie waiting for init to reap it.
bool processRuns(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The process name in parentheses may itself contain spaces or parentheses, so the search is
    // for the last one; the state letter stands two characters after it. A vanished process leaves
    // the line empty and counts as not running.
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size())
        return false;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

pid_t standinPid(const std::string& name)
{
    std::ifstream in(stateFile(name));
    long pid = 0;
    // Zero and negative values would make kill() address whole groups of processes, and 1 is init.
    if (!(in >> pid) || pid <= 1)
        return -1;
    // Only our own tool is ever signalled.
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string c;
    std::getline(comm, c);
    // Guards against a stale file whose pid now belongs to another program. The 12-character name
    // fits the kernel's 15-character limit for comm.
    return c == "vlan-standin" ? static_cast<pid_t>(pid) : -1;
}

class StandinOps : public KernelOps {
public:
    int add(const std::string& parent, unsigned vid) override
    {
        std::string name = parent + "." + std::to_string(vid);
        if (!validName(parent) || !validName(name) || vid < 1 || vid > 4094)
            return fail(EINVAL);
        if (hooked("refuse-add", name))
            return fail(EPERM);
        // Refused before the spawn, because an old state file would make the wait below succeed at
        // once.
        if (exists(name))
            return fail(EEXIST);
        if (!makeDirs(b500::unitPath("/proc/net/vlan")))
            return fail(EIO);
        std::string why;
        pid_t pid = b500::spawnProcess({standinProgram(), "--parent", parent, "--vid", std::to_string(vid), "--state",
                                        stateFile(name)},
                                       orphaned(), &why);
        if (pid < 0)
            return fail(ENOENT);
        // The tool writes its state file once the device is there. The
        // kernel's own call returns with the device made, so the wait is
        // bounded only against a tool that never comes up: a busy machine
        // may take seconds to start it. A tool that ended without its state
        // file could not make the device (the name taken, say): no device.
        const int64_t end = nowMs() + 30000;
        while (nowMs() < end) {
            if (fileExists(stateFile(name)))
                return 0;
            // The file is looked for once more, as the tool may have written it and ended between
            // the two checks.
            if (!processRuns(pid))
                return fileExists(stateFile(name)) ? 0 : fail(ENODEV);
            sleepMs(10);
        }
        return fail(ETIMEDOUT);
    }
    int del(const std::string& name) override
    {
        if (!validName(name))
            return fail(EINVAL);
        if (hooked("refuse-del", name))
            return fail(EPERM);
        // With no live tool the leftover files are still removed and the call succeeds, so
        // deleting an absent device is no error.
        pid_t pid = standinPid(name);
        if (pid > 0) {
            kill(pid, SIGTERM);
            const int64_t end = nowMs() + 3000;
            // Signal 0 only probes for the process. The tool gets up to 3 seconds to end by itself
            // before SIGKILL.
            while (nowMs() < end && kill(pid, 0) == 0)
                sleepMs(10);
            if (kill(pid, 0) == 0)
                kill(pid, SIGKILL);
        }
        // A killed tool cannot clean up after itself, so its files are removed here.
        unlink(stateFile(name).c_str());
        unlink((stateFile(name) + ".qos").c_str());
        return 0;
    }
    int setFlag(const std::string& name, unsigned, unsigned) override
    {
        return exists(name) ? 0 : fail(ENODEV);  // the stand-in never reorders headers
    }
    int setEgressPriority(const std::string& name, unsigned skbPrio, unsigned qos) override
    {
        if (!exists(name))
            return fail(ENODEV);
        if (skbPrio != 0)
            return 0;  // the agent maps priority 0 only
        // Written under a temporary name and renamed into place, so a reader finds either the old
        // priority or the new one, not half a file. The inner scope closes the stream before the
        // rename.
        std::string tmp = stateFile(name) + ".qos.tmp";
        {
            std::ofstream out(tmp);
            // PCP is a 3-bit field: a qos of 9 is stored as 1.
            out << (qos & 7) << "\n";
            if (!out)
                return fail(EIO);
        }
        if (rename(tmp.c_str(), (stateFile(name) + ".qos").c_str()) != 0)
            return -1;
        // Signalled after the rename, so that the reload finds the new value.
        pid_t pid = standinPid(name);
        if (pid > 0)
            kill(pid, SIGHUP);  // the tool reloads its priority
        return 0;
    }

private:
    static b500::SpawnOptions orphaned()
    {
        b500::SpawnOptions o;
        o.orphan = true;
        return o;
    }
};

}  // namespace

// Without a slash, and with "." and ".." refused, a name stays a single component below its
// directory. The limit of 15 leaves room for the terminating zero in a 16-byte interface name.
bool validName(const std::string& name)
{
    if (name.empty() || name.size() > 15 || name == "." || name == "..")
        return false;
    for (char c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != ':' && c != '-')
            return false;
    return true;
}

// Does not check the name; a caller that opens or unlinks the result has to do so first.
std::string stateFile(const std::string& name) { return b500::unitPath("/proc/net/vlan/" + name); }

Ops& ops()
{
    // Neither object has data members, so a change of root between calls loses no state.
    static KernelOps kernel;
    static StandinOps standin;
    if (b500::fakeRoot().empty())
        return kernel;
    return standin;
}

}  // namespace vlan
