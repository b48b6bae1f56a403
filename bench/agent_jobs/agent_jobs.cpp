// Job latency of netagent, measured on netagent-stubjobs: start -> first
// report, restart (a start while the same kind runs) -> the new job's first
// report, stop -> final report; next to a floor taken in the same run: one
// fork plus one datagram from the child. Then the kill bounds: a restart
// over a job that ignores SIGTERM (ping: killed after 5 s, FTP: after 1 s).
//
//   agent_jobs [rounds [stubborn_rounds]]     default 500 and 2
//
// As root it runs in a network namespace of its own (port 6011 of the host
// stays free); otherwise on the host's loopback.
#include "b500ipc.h"
#include "process.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double usSince(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

void loopbackUp()
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct ifreq ifr = {};
    strcpy(ifr.ifr_name, "lo");
    if (ioctl(s, SIOCGIFFLAGS, &ifr) == 0) {
        ifr.ifr_flags |= IFF_UP;
        ioctl(s, SIOCSIFFLAGS, &ifr);
    }
    close(s);
}

// The benchmark's side of the conversation: one UDP socket that sends commands to the agent and
// receives its reports. One instance serves the whole run, so reports that nobody waited for stay
// queued until a later wait reads past them.
struct Client {
    int fd = -1;
    sockaddr_in agent{};
    uint8_t buf[B500_IPC_MAX_SIZE];

    Client()
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free one. Binding now, not at the first send, fixes the
        // address that getsockname later hands to the forked child.
        bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me);
        agent.sin_family = AF_INET;
        agent.sin_port = htons(B500_IPC_PORT);
        agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    void send(int type, int port, const void* payload, size_t size)
    {
        uint8_t d[B500_IPC_MAX_SIZE];
        size_t n = b500IpcBuild(d, sizeof d, type, port, 0xbe4c, payload, size);
        sendto(fd, d, n, 0, reinterpret_cast<sockaddr*>(&agent), sizeof agent);
    }
    // Next report (type and first payload int32) within ms.
    bool next(int* type, int32_t* first, int ms)
    {
        // Silence, a receive error and a datagram that fails the check all return false, so a
        // caller can't tell them apart and simply tries again until its own deadline.
        struct pollfd pf = {fd, POLLIN, 0};
        if (poll(&pf, 1, ms) != 1)
            return false;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        B500IpcHeader h;
        if (n < 0 || b500IpcCheck(buf, static_cast<size_t>(n), &h) != 0)
            return false;
        *type = h.type;
        *first = 0;
        // A payload shorter than four bytes leaves the value at 0.
        if (h.payload_size >= 4)
            memcpy(first, h.payload, 4);
        return true;
    }
    // Reads and drops every report that doesn't match, which clears leftovers of earlier steps out
    // of the way. A negative first accepts any value. The deadline is tested between waits of 50
    // ms, so the call can overrun ms by about that much.
    bool waitFor(int type, int32_t first, int ms)
    {
        int t;
        int32_t f;
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end)
            if (next(&t, &f, 50) && t == type && (first < 0 || f == first))
                return true;
        return false;
    }
};

// Takes its own copy to sort. The index is p times n, cut to a whole number and held inside the
// list: 500 samples give v[250] and v[495], while 2 samples give v[1] for both columns. An empty
// list prints 0.0.
void row(const char* name, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    auto pct = [&](double p) { return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(p * v.size()))]; };
    printf("%-28s %6zu %10.1f %10.1f\n", name, v.size(), pct(0.50), pct(0.99));
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 500;
    const int stubbornRounds = argc > 2 ? atoi(argv[2]) : 2;
    // Must come before the client socket and the agent are created: a socket stays in the
    // namespace it was opened in, and a child inherits its parent's. If unshare fails, the run
    // goes on in the host's namespace.
    bool ownNs = geteuid() == 0 && unshare(CLONE_NEWNET) == 0;
    if (ownNs)
        loopbackUp();

    char root[] = "/tmp/agent_jobs-XXXXXX";
    if (!mkdtemp(root))
        return 1;
    mkdir((std::string(root) + "/dev").c_str(), 0755);
    // Set before the agent is spawned, since a child can only inherit what the environment holds
    // by then.
    setenv("B500_FAKEROOT", root, 1);

    std::string self(argv[0]);
    // The agent is looked for beside this program: "build/agent_jobs" gives "build", and a name
    // without a slash gives the current directory.
    std::string dir = self.find('/') == std::string::npos ? "." : self.substr(0, self.rfind('/'));
    std::string why;
    pid_t agent = b500::spawnDetached({dir + "/netagent-stubjobs"}, &why);
    if (agent < 0) {
        fprintf(stderr, "agent_jobs: %s\n", why.c_str());
        return 1;
    }
    Client c;
    bool ready = false;
    // A datagram sent before the agent listens is lost, so the probe is repeated: up to 100 times
    // with 50 ms each, about 5 s.
    for (int i = 0; i < 100 && !ready; ++i) {
        c.send(eIPC_cmd_NETPORT_probe, 1, nullptr, 0);
        ready = c.waitFor(eIPC_rpt_NETPORT_closed, -1, 50);
    }
    stIPC_NETPORT_setting open{};
    strcpy(open.net_dev, "lo");
    // Repeated probes may have left several "closed" reports in the queue; waiting for "opened"
    // skips them.
    c.send(eIPC_cmd_NETPORT_open, 1, &open, sizeof open);
    if (!ready || !c.waitFor(eIPC_rpt_NETPORT_opened, -1, 2000)) {
        fprintf(stderr, "agent_jobs: the agent does not answer\n");
        kill(agent, SIGKILL);
        return 1;
    }

    // The switch goes into bytes 0 to 3 and runMs into bytes 8 to 11. Bytes 4 to 7 stay zero, the
    // value the later part calls kRun.
    uint8_t ping[96] = {};
    int32_t runMs = 600000;
    memcpy(ping + 8, &runMs, 4);
    auto setSwitch = [&](int32_t on) { memcpy(ping, &on, 4); };

    std::vector<double> start, restart, stop, floor;
    int lost = 0;
    // The order within a round matters: the second send is a restart only while the first job
    // runs, and the stop leaves no job behind for the next round's start.
    for (int i = 0; i < rounds; ++i) {
        setSwitch(1);
        auto t0 = Clock::now();
        c.send(eIPC_cmd_PING, 1, ping, sizeof ping);
        if (c.waitFor(eIPC_rpt_PING_result, 1, 3000))
            start.push_back(usSince(t0));
        else
            ++lost;
        t0 = Clock::now();
        c.send(eIPC_cmd_PING, 1, ping, sizeof ping);
        // The 8 s limit lies above the 5 s after which a ping job that ignores SIGTERM is killed,
        // so even that case would be measured, not counted as lost.
        if (c.waitFor(eIPC_rpt_PING_result, 1, 8000))
            restart.push_back(usSince(t0));
        else
            ++lost;
        // Stopping uses the same command with the switch at 0, and the final report is recognised
        // by the value 2.
        setSwitch(0);
        t0 = Clock::now();
        c.send(eIPC_cmd_PING, 1, ping, sizeof ping);
        if (c.waitFor(eIPC_rpt_PING_result, 2, 8000))
            stop.push_back(usSince(t0));
        else
            ++lost;

        // The floor: a fork and one datagram from the child.
        sockaddr_in to{};
        socklen_t len = sizeof to;
        // The child needs this socket's address as its target. It is fetched before the clock
        // starts, so only the fork and the datagram are timed.
        getsockname(c.fd, reinterpret_cast<sockaddr*>(&to), &len);
        t0 = Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            int s = socket(AF_INET, SOCK_DGRAM, 0);
            uint8_t d[64];
            size_t n = b500IpcBuild(d, sizeof d, eIPC_rpt_PING_result, 1, 0, nullptr, 0);
            sendto(s, d, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            // _exit skips the exit handlers and the flushing of stdio buffers copied from the
            // parent, which could otherwise print output twice.
            _exit(0);
        }
        // The time is taken when the datagram arrives; reaping the child comes after and isn't
        // part of the floor.
        if (c.waitFor(eIPC_rpt_PING_result, -1, 3000))
            floor.push_back(usSince(t0));
        waitpid(pid, nullptr, 0);
    }

    // A restart over a job that ignores SIGTERM: from the new start to the
    // new job's first report, the old one killed on the way.
    struct Stubborn {
        const char* name;
        int command, report;
        size_t size;
        std::vector<double> us;
    } stubborn[] = {
        {"ping restart, TERM ignored", eIPC_cmd_PING, eIPC_rpt_PING_result, sizeof ping, {}},
        {"FTP restart, TERM ignored", eIPC_cmd_FTPGET, eIPC_rpt_FTPGET_result, 356, {}},
    };
    const int32_t kIgnoreTerm = 1, kRun = 0, kStart = 1;
    for (Stubborn& k : stubborn) {
        // Both kinds of job take the same first three fields: the switch at byte 0, the SIGTERM
        // behaviour at byte 4 and runMs at byte 8. Only the total size differs.
        std::vector<uint8_t> setup(k.size, 0);
        int32_t on = 1;
        memcpy(setup.data(), &on, 4);
        memcpy(setup.data() + 8, &runMs, 4);
        for (int i = 0; i < stubbornRounds; ++i) {
            // Each round first puts a job in place that ignores SIGTERM, untimed, and then times
            // an ordinary start over it, so the sample contains the agent's whole wait before it
            // kills the old job. The ordinary job left running is replaced by the next round's
            // first start.
            memcpy(setup.data() + 4, &kIgnoreTerm, 4);
            c.send(k.command, 1, setup.data(), setup.size());
            if (!c.waitFor(k.report, kStart, 30000)) {
                ++lost;
                continue;
            }
            memcpy(setup.data() + 4, &kRun, 4);
            auto t0 = Clock::now();
            c.send(k.command, 1, setup.data(), setup.size());
            if (c.waitFor(k.report, kStart, 30000))
                k.us.push_back(usSince(t0));
            else
                ++lost;
        }
        // Stops the last ordinary job and waits for its final report, so the FTP rounds don't
        // begin with a ping job still running.
        on = 0;
        memcpy(setup.data(), &on, 4);
        c.send(k.command, 1, setup.data(), setup.size());
        c.waitFor(k.report, 2, 30000);
    }

    printf("netagent job latency, %d rounds (%s), microseconds\n", rounds,
           ownNs ? "own network namespace" : "host loopback");
    printf("%-28s %6s %10s %10s\n", "", "n", "p50", "p99");
    row("start -> first report", start);
    row("restart -> first report", restart);
    row("stop -> final report", stop);
    row("floor: fork + datagram", floor);
    for (const Stubborn& k : stubborn)
        row(k.name, k.us);
    if (lost)
        printf("lost: %d\n", lost);

    // The agent gets up to 200 checks 10 ms apart, about 2 s, to end on SIGTERM. The directory is
    // removed only after the last waitpid, when the agent no longer uses it.
    kill(agent, SIGTERM);
    for (int i = 0; i < 200 && waitpid(agent, nullptr, WNOHANG) == 0; ++i)
        usleep(10000);
    kill(agent, SIGKILL);
    waitpid(agent, nullptr, 0);
    b500::runProcess({"rm", "-rf", "--", root});
    return 0;
}
