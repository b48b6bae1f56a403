// Round trip of netagent's probe against socat's UDP echo on loopback (the
// floor: one datagram in, one out), then both idle side by side.
//
//   agent_roundtrip [count]        default 10000 probes, one outstanding
//
// netagent needs UDP port 6011 on 127.0.0.1 free; socat listens on a free port.

#include "b500ipc.h"
#include "process.h"
#include "test_env.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Found through /proc, not argv[0], so it also works when the program was started by a search of
// PATH. For /x/bin/agent_roundtrip the result is /x/bin.
std::string selfDir()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string p(buf, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/'));
}

// A client socket on loopback. Unconnected: a refusal before the program
// listens is not kept as an error; socat then talks to this socket only.
struct Client {
    int fd;
    struct sockaddr_in to = {};
    explicit Client(int port) : fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(port));
    }
    ~Client() { close(fd); }

    // One send and its answer; the time in ns, or -1 after waitMs without.
    int64_t roundTrip(const uint8_t* msg, size_t len, int waitMs = 1000)
    {
        int64_t t0 = nowNs();
        // The clock already runs when the send begins, so the time covers both system calls, the
        // wait and the other program's work.
        if (sendto(fd, msg, len, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to) != static_cast<ssize_t>(len))
            return -1;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) != 1)
            return -1;
        uint8_t buf[2048];
        if (recv(fd, buf, sizeof buf, 0) <= 0)
            return -1;
        return nowNs() - t0;
    }

    // Until the program answers, at most 5 s.
    bool waitAnswer(const uint8_t* msg, size_t len)
    {
        // What is sent before the program listens is lost, so the message is repeated: 250 tries
        // of 20 ms make the 5 s.
        for (int i = 0; i < 250; ++i)
            if (roundTrip(msg, len, 20) >= 0)
                return true;
        return false;
    }
};

struct Series {
    std::vector<int64_t> ns;
    int lost = 0;
    double pct(double q) const
    {
        if (ns.empty())
            return 0;
        std::vector<int64_t> s = ns;
        // Rounds to the nearest rank and stays inside the list. With 10000 samples, q = 0.5 gives
        // 4999.5 + 0.5, index 5000, and q = 0.99 gives 9899.51, index 9899.
        size_t i = std::min(s.size() - 1, static_cast<size_t>(q * (s.size() - 1) + 0.5));
        // Puts the wanted rank in its place without a full sort. It reorders the elements, hence
        // the copy above. The division then turns nanoseconds into microseconds.
        std::nth_element(s.begin(), s.begin() + static_cast<long>(i), s.end());
        return s[i] / 1000.0;
    }
};

Series measure(Client& c, const uint8_t* msg, size_t len, int count)
{
    Series r;
    // These results are thrown away, so one-time costs such as cold caches stay out of the series.
    for (int i = 0; i < 100; ++i)  // warm-up
        c.roundTrip(msg, len);
    for (int i = 0; i < count; ++i) {
        // A lost probe costs its full wait of 1 s but adds no sample, so the percentiles describe
        // answered probes only and the losses are reported beside them.
        int64_t t = c.roundTrip(msg, len);
        if (t < 0)
            ++r.lost;
        else
            r.ns.push_back(t);
    }
    return r;
}

// Memory and descriptor counts are snapshots. volSwitches and cpuTicks are totals since the
// process started, so only the difference of two samples says anything about an interval.
struct Usage {
    long rssKb = 0, pssKb = 0, fds = 0, volSwitches = 0;
    long cpuTicks = 0;
};

// The key must open the line, which keeps "voluntary_ctxt_switches:" from matching the
// "nonvoluntary_ctxt_switches:" line. atol skips the blanks and stops at the unit, so "VmRSS:
// 1234 kB" gives 1234. An unreadable file or a missing key gives 0.
long field(const std::string& file, const std::string& key)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return atol(line.c_str() + key.size());
    return 0;
}

Usage usage(pid_t pid)
{
    Usage u;
    std::string base = "/proc/" + std::to_string(pid);
    u.rssKb = field(base + "/status", "VmRSS:");
    u.pssKb = field(base + "/smaps_rollup", "Pss:");
    u.volSwitches = field(base + "/status", "voluntary_ctxt_switches:");
    if (DIR* d = opendir((base + "/fd").c_str())) {
        // Entries are named by descriptor number, so the dot test leaves out just "." and "..".
        while (dirent* e = readdir(d))
            u.fds += e->d_name[0] != '.';
        closedir(d);
    }
    std::ifstream st(base + "/stat");
    std::string all((std::istreambuf_iterator<char>(st)), std::istreambuf_iterator<char>());
    // The process name in parentheses may itself hold blanks or parentheses, so counting starts
    // behind the last one. Two characters on is field 3, the state; utime and stime are fields 14
    // and 15.
    auto close = all.rfind(')');
    if (close != std::string::npos) {
        std::istringstream rest(all.substr(close + 2));
        std::string f;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> f; ++i) {
            if (i == 14)
                utime = atol(f.c_str());
            if (i == 15)
                stime = atol(f.c_str());
        }
        u.cpuTicks = utime + stime;
    }
    return u;
}


// SIGTERM, then SIGKILL after 3 s; true when it ended on SIGTERM.
bool stop(pid_t pid)
{
    // kill() with 0 or -1 would signal our own group or every process we may reach. main passes on
    // the pid of a failed spawn, so this test is needed.
    if (pid <= 0)
        return false;
    kill(pid, SIGTERM);
    for (int i = 0; i < 3000; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        usleep(1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, which then falls back to the default, as a negative
    // count does.
    int count = argc > 1 ? atoi(argv[1]) : 10000;
    if (count < 1)
        count = 10000;
    char root[] = "/tmp/agent-roundtrip-XXXXXX";
    if (!mkdtemp(root)) {
        perror("mkdtemp");
        return 1;
    }
    // Has to precede both spawns, as children inherit the environment as it is when they start.
    setenv("B500_FAKEROOT", root, 1);

    std::string why;
    pid_t agent = b500::spawnDetached({selfDir() + "/netagent"}, &why);
    int echoPort = b500test::freeLoopbackPort(SOCK_DGRAM);
    pid_t echo = b500::spawnDetached(
        {"socat", "UDP4-LISTEN:" + std::to_string(echoPort) + ",bind=127.0.0.1,reuseaddr", "PIPE"}, &why);
    if (agent <= 0 || echo <= 0) {
        fprintf(stderr, "agent_roundtrip: %s\n", why.c_str());
        stop(agent);
        stop(echo);
        return 1;
    }

    // A bare header without payload. socat gets the same bytes, so both programs receive datagrams
    // of equal size.
    uint8_t probe[B500_IPC_HEADER_SIZE];
    b500IpcBuild(probe, sizeof probe, eIPC_cmd_NETPORT_probe, 1, 0x12345678, nullptr, 0);
    // The same two clients serve for the readiness check and the measurement. A second socket for
    // socat would get no answers, as it stays with the first sender.
    Client toAgent(6011), toEcho(echoPort);
    if (!toAgent.waitAnswer(probe, sizeof probe) || !toEcho.waitAnswer(probe, sizeof probe)) {
        fprintf(stderr, "agent_roundtrip: netagent on 127.0.0.1:6011 or socat did not answer "
                        "(is 6011 taken by another agent?)\n");
        stop(agent);
        stop(echo);
        return 1;
    }

    // Measured one after the other, so neither series is disturbed by the other's traffic.
    Series a = measure(toAgent, probe, sizeof probe, count);
    Series e = measure(toEcho, probe, sizeof probe, count);
    printf("round trip of %d datagrams, one outstanding (microseconds)\n", count);
    printf("%-22s %10s %10s %8s\n", "", "p50", "p99", "lost");
    printf("%-22s %10.1f %10.1f %8d\n", "netagent probe", a.pct(0.5), a.pct(0.99), a.lost);
    printf("%-22s %10.1f %10.1f %8d\n", "socat UDP echo", e.pct(0.5), e.pct(0.99), e.lost);
    // A median or p99 of 0, as when every probe was lost, prints a ratio of 0 instead of dividing
    // by it.
    printf("%-22s %10.2f %10.2f\n", "ratio", e.pct(0.5) > 0 ? a.pct(0.5) / e.pct(0.5) : 0,
           e.pct(0.99) > 0 ? a.pct(0.99) / e.pct(0.99) : 0);

    const int idleS = 10;
    // Both processes are sampled around one shared sleep, so their figures cover the same 10 s.
    Usage a0 = usage(agent), e0 = usage(echo);
    std::this_thread::sleep_for(std::chrono::seconds(idleS));
    Usage a1 = usage(agent), e1 = usage(echo);
    // Milliseconds per clock tick. At 100 ticks a second this is 10, so CPU use is shown in steps
    // of 10 ms and a nearly idle process may show 0.
    double tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    printf("\nidle %d s\n", idleS);
    printf("%-22s %8s %8s %5s %12s %8s\n", "", "RSS kB", "PSS kB", "fds", "vol. sw./s", "CPU ms");
    printf("%-22s %8ld %8ld %5ld %12.1f %8.0f\n", "netagent", a1.rssKb, a1.pssKb, a1.fds,
           (a1.volSwitches - a0.volSwitches) / static_cast<double>(idleS), (a1.cpuTicks - a0.cpuTicks) * tick);
    printf("%-22s %8ld %8ld %5ld %12.1f %8.0f\n", "socat", e1.rssKb, e1.pssKb, e1.fds,
           (e1.volSwitches - e0.volSwitches) / static_cast<double>(idleS), (e1.cpuTicks - e0.cpuTicks) * tick);

    int64_t t0 = nowNs();
    // stop() looks for the exit about once a millisecond, which limits how fine this figure can
    // be.
    bool byTerm = stop(agent);
    printf("\nnetagent SIGTERM -> exit  %.1f ms%s\n", (nowNs() - t0) / 1e6, byTerm ? "" : " (killed after 3 s)");
    stop(echo);
    b500::runProcess({"rm", "-rf", "--", root});
    return 0;
}
