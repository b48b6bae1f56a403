/*
 * Runs the agent binary as a child process inside a network namespace and talks to it from there
 * as a client. start() prepares the root directory, launches the child with its output going to
 * files under that root, and then polls probe() until an answer comes or the child ends. probe()
 * opens a fresh UDP session for each attempt, while out(), err() and waitLog() read the output
 * files back. The root outlives stop(), so a second start() finds the files of the first.
 */
#include "agent_under_test.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace b500test {

namespace {

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Without B500_BINARY_DIR the last two path components of the running program are dropped:
// /b/tests/x becomes /b, giving /b/bin/name.
std::string buildProgram(const std::string& name)
{
    const char* dir = getenv("B500_BINARY_DIR");
    if (dir && *dir)
        return std::string(dir) + "/bin/" + name;
    // Run by hand: test programs live in <build>/tests.
    char self[4096];
    // readlink() writes no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : "./tests/x";
    path = path.substr(0, path.rfind('/'));
    return path.substr(0, path.rfind('/')) + "/bin/" + name;
}

AgentUnderTest::AgentUnderTest(NetNs& ns) : AgentUnderTest(ns, Options()) {}

AgentUnderTest::AgentUnderTest(NetNs& ns, Options options) : ns_(ns), options_(std::move(options))
{
    if (options_.binary.empty())
        options_.binary = buildProgram("netagent");
}

AgentUnderTest::~AgentUnderTest() { stop(2000); }

const std::string& AgentUnderTest::root() const
{
    // The result is a reference, so the empty case needs an object that outlives the call.
    static const std::string none;
    return root_ ? root_->path() : none;
}

bool AgentUnderTest::start(std::string* why)
{
    // A restart is the same unit: the root (and the port map in it) stays.
    if (!root_) {
        root_ = std::make_unique<UnitRoot>(true);
        // Runs once per object, not once per start(), so a restart keeps whatever the agent
        // changed in these files.
        if (options_.prepareRoot)
            options_.prepareRoot(root_->path());
    }
    outPath_ = root_->path() + "/netagent.stdout";
    errPath_ = root_->path() + "/netagent.stderr";
    Peer::Options po;
    po.env = options_.env;
    po.env.push_back("B500_FAKEROOT=" + root_->path());
    po.stdoutPath = outPath_;
    po.stderrPath = errPath_;
    po.closeStdin = options_.closeStdin;
    std::vector<std::string> argv = {options_.binary};
    argv.insert(argv.end(), options_.args.begin(), options_.args.end());
    if (!peer_.start(ns_, argv, po, why))
        return false;
    if (!options_.waitReady)
        return true;
    const int64_t end = nowMs() + options_.readyTimeoutMs;
    while (nowMs() < end) {
        // A child that has exited can't answer, so its log is reported at once instead of after
        // the full timeout.
        if (!peer_.running()) {
            if (why)
                *why = "netagent ended during start-up:\n" + err();
            return false;
        }
        // Opened and closed both count as ready; only the arrival of an answer matters.
        if (probe(1, 100))
            return true;
    }
    if (why)
        *why = "netagent did not answer a probe within " + std::to_string(options_.readyTimeoutMs) + " ms:\n" + err();
    return false;
}

int AgentUnderTest::stop(int timeoutMs) { return peer_.stop(timeoutMs); }

std::string AgentUnderTest::out() const { return outPath_.empty() ? "" : readFile(outPath_); }
std::string AgentUnderTest::err() const { return errPath_.empty() ? "" : readFile(errPath_); }

bool AgentUnderTest::waitLog(const std::function<bool(const std::string&)>& pred, int timeoutMs)
{
    // The predicate is tested before the deadline, so a timeout of 0 still checks the log once.
    const int64_t end = nowMs() + timeoutMs;
    for (;;) {
        if (pred(err()))
            return true;
        if (nowMs() >= end)
            return false;
        usleep(10000);
    }
}

bool AgentUnderTest::openSession(iptools::Session& session, const std::string& agent, const std::string& bind)
{
    struct sockaddr_in a, b;
    if (!iptools::parseEndpoint(agent, &a, nullptr) || !iptools::parseEndpoint(bind, &b, nullptr))
        return false;
    // The socket is created through ns_, so loopback addresses mean the namespace's own loopback,
    // not the host's.
    int fd = ns_.socket(AF_INET, SOCK_DGRAM);
    if (fd < 0)
        return false;
    if (::bind(fd, reinterpret_cast<struct sockaddr*>(&b), sizeof b) != 0) {
        close(fd);
        return false;
    }
    return session.adopt(fd, a, nullptr);
}

std::optional<int> AgentUnderTest::probe(int port, int timeoutMs)
{
    iptools::Session s;
    if (!openSession(s) || !s.send(eIPC_cmd_NETPORT_probe, port, nullptr, 0, nullptr))
        return std::nullopt;
    const int64_t end = nowMs() + timeoutMs;
    for (;;) {
        // One deadline covers all messages: with 100 ms, an unrelated message after 30 ms leaves
        // 70 ms for the next receive.
        int64_t left = end - nowMs();
        if (left < 0)
            return std::nullopt;
        auto r = s.receive(static_cast<int>(left));
        if (!r)
            return std::nullopt;
        if (r->port == port && (r->type == eIPC_rpt_NETPORT_opened || r->type == eIPC_rpt_NETPORT_closed))
            return r->type;
    }
}

b500::ProcessResult AgentUnderTest::cli(const std::vector<std::string>& args, const std::string& input,
                                        int64_t timeoutMs)
{
    b500::ProcessOptions o;
    o.input = input;
    o.timeoutMs = timeoutMs;
    std::vector<std::string> argv = {buildProgram("iptools-cli")};
    argv.insert(argv.end(), args.begin(), args.end());
    return ns_.run(argv, o);
}

}  // namespace b500test
