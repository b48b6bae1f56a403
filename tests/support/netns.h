// Network namespaces, veth pairs and programs inside them, for the tests of
// netagent. Everything a test makes here is its own: namespaces are named
// na<run id>-<role>, and only those are removed (destructors, normal exit and
// fatal signals). Tests send traffic only inside namespaces they made.
//
// The helpers need root (CAP_SYS_ADMIN and CAP_NET_ADMIN); netnsUnavailable()
// says why they cannot run, for GTEST_SKIP.
#pragma once

#include "process.h"

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace b500test {

// Why namespaces cannot be used here, "" when they can.
std::string netnsUnavailable();

class NetNs {
public:
    // Creates na<run id>-<role>, with its loopback up. ok() says whether it
    // worked; error() says why not.
    explicit NetNs(const std::string& role);
    ~NetNs();
    NetNs(const NetNs&) = delete;
    NetNs& operator=(const NetNs&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }
    // A descriptor of the namespace (for setns).
    int fd() const { return fd_; }

    // Runs "ip -n <name> args..."; false with the reason in *why.
    bool ip(const std::vector<std::string>& args, std::string* why = nullptr);
    // Runs argv in the namespace and waits (deadline, captured output).
    b500::ProcessResult run(const std::vector<std::string>& argv, b500::ProcessOptions options = {});
    // A socket created inside the namespace; the caller owns it. -1 on error.
    int socket(int domain, int type, int protocol = 0);

    // ip -n <name> addr add <cidr> dev <dev> [label <label>]
    bool addAddress(const std::string& dev, const std::string& cidr, const std::string& label = "",
                    std::string* why = nullptr);

private:
    std::string name_;
    std::string error_;
    int fd_ = -1;
};

// A veth pair named aName in a and bName in b, both up.
bool addVeth(NetNs& a, const std::string& aName, NetNs& b, const std::string& bName, std::string* why = nullptr);

// A program running in a namespace, started by the process runner with its
// output in files. stop() ends it: SIGTERM, then SIGKILL after a bound.
class Peer {
public:
    struct Options {
        std::vector<std::string> env;   // extra NAME=value
        std::string stdoutPath;         // "" : /dev/null
        std::string stderrPath;
        bool closeStdin = false;        // start with descriptor 0 closed
    };
    Peer() = default;
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool start(NetNs& ns, const std::vector<std::string>& argv, const Options& options, std::string* why);
    pid_t pid() const { return pid_; }
    // True while it has not ended (it is reaped once it has).
    bool running();
    // Waits (bounded) until ready() holds or the program ends.
    bool waitUntil(const std::function<bool()>& ready, int timeoutMs);
    // SIGTERM, up to termWaitMs for the end, then SIGKILL. Returns the exit
    // status, 128 + signal when a signal ended it, -1 when not started.
    int stop(int termWaitMs = 3000);
    // The status once it ended by itself (waits up to timeoutMs); -1 when it
    // still runs.
    int waitExit(int timeoutMs);

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// What /proc says about processes.
namespace proc {
std::set<pid_t> children(pid_t parent);
std::set<pid_t> zombieChildren(pid_t parent);
std::set<int> fds(pid_t pid);
// The target of /proc/<pid>/fd/<fd> ("" when unreadable).
std::string fdTarget(pid_t pid, int fd);
std::string comm(pid_t pid);
}  // namespace proc

}  // namespace b500test
