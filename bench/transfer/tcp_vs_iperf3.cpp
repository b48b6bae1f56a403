// TCP throughput of netagent against iperf3, in network namespaces of the
// program's own over a veth wire (root only).
//
//   tcp_vs_iperf3 [seconds] [runs] [sessions|client]
//                         default 10 s, 3 runs; medians shown; with sessions
//                         only the server rows of that many sessions, with
//                         "client" only the client rows
//
// Each row runs ours and iperf3 against the same peer, so that it compares
// the two programs and not their peers. Client: ours against "iperf3 -c
// -t", both into the benchmark's sink, which reads as iperf3's server does
// and speaks iperf3's control exchange; for reference also iperf 2 into the
// sink and iperf3 into its own server. Server with 1, 2, 4 and 8 sessions:
// ours against "iperf3 -s -1", both fed by the benchmark's source, which
// sends as iperf3's client does (to iperf3 through its control exchange).
// Ours: the sessions' 64-bit size_tran summed over the span from the first
// session's start to the last one's end; iperf3: its JSON summary. Also the
// spread of our session starts, the CPU that receiver and sender spend per
// GB, and the machine's load average over the last minute when the row was
// measured. The agent's side runs on one CPU and the peer's on another, the
// last two the program may use (run it under taskset to choose them).
#include "transfer_testbed.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

using namespace transfertest;

namespace {

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The link /proc/<pid>/ns/net shows for a process inside ns.
std::string nsLink(b500test::NetNs& ns)
{
    struct stat st;
    if (stat(("/run/netns/" + ns.name()).c_str(), &st) != 0)
        return {};
    return "net:[" + std::to_string(st.st_ino) + "]";
}

bool inNs(const std::string& procDir, const std::string& link)
{
    char buf[64] = {};
    return !link.empty() && readlink((procDir + "/ns/net").c_str(), buf, sizeof buf - 1) > 0 && link == buf;
}

// Where the two sides run. Left to the scheduler, a sender and its receiver
// share one core in some runs and have two in others, and a row's rates
// swing by half from run to run; so every process of the agent's namespace
// runs on one core and every process of the peer's on another, for ours and
// iperf3 alike: the last two CPUs the program may use (run it under taskset
// to choose them). With fewer than two, nothing is pinned.
struct Cores {
    int agent = -1, peer = -1;
    bool pinned() const { return agent >= 0; }
};

Cores pickCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set))
                cpus.push_back(c);
    if (cpus.size() < 2)
        return {};
    return {cpus[cpus.size() - 2], cpus.back()};
}

void pinSelf(int cpu)
{
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Pins every thread of every process now in ns (children they fork later
// inherit the core).
bool pinNs(b500test::NetNs& ns, int cpu)
{
    if (cpu < 0)
        return true;
    const std::string link = nsLink(ns);
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    bool ok = !link.empty();
    DIR* d = opendir("/proc");
    if (!d)
        return false;
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        if (!inNs(dir, link))
            continue;
        if (DIR* t = opendir((dir + "/task").c_str())) {
            while (struct dirent* te = readdir(t))
                if (te->d_name[0] >= '0' && te->d_name[0] <= '9' &&
                    sched_setaffinity(atoi(te->d_name), sizeof set, &set) != 0 && errno != ESRCH)
                    ok = false;
            closedir(t);
        }
    }
    closedir(d);
    return ok;
}

// argv run under "taskset -c cpu" when pinned.
std::vector<std::string> onCore(int cpu, std::vector<std::string> argv)
{
    if (cpu >= 0)
        argv.insert(argv.begin(), {"taskset", "-c", std::to_string(cpu)});
    return argv;
}

Cores g_cores;

// CPU seconds that the processes a predicate picks (by name and command
// line) use while the watch runs, sampled from /proc 20 times a second: what
// a byte costs the receiver tells a busy machine's noise from the code's.
class CpuWatch {
public:
    using Pick = std::function<bool(const std::string& comm, const std::string& cmdline)>;
    // Only processes inside the network namespace ns: other programs of the
    // machine may carry the same names.
    CpuWatch(b500test::NetNs& ns, Pick pick) : pick_(std::move(pick))
    {
        netns_ = nsLink(ns);
        sample(true);
        thread_ = std::thread([this] {
            while (!stop_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                sample(false);
            }
        });
    }
    // CPU seconds from the start until now.
    double stop()
    {
        stop_ = true;
        thread_.join();
        sample(false);
        double ticks = 0;
        for (auto& [pid, t] : seen_)
            ticks += static_cast<double>(t.last - t.base);
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

private:
    struct Ticks {
        long long base = 0, last = 0;
    };
    static std::string readAll(const std::string& path)
    {
        std::ifstream f(path);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    void sample(bool first)
    {
        DIR* d = opendir("/proc");
        if (!d)
            return;
        while (struct dirent* e = readdir(d)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9')
                continue;
            const std::string dir = std::string("/proc/") + e->d_name;
            std::string stat = readAll(dir + "/stat");
            size_t open = stat.find('('), close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos)
                continue;
            const std::string comm = stat.substr(open + 1, close - open - 1);
            std::string cmdline = readAll(dir + "/cmdline");
            std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
            if (!pick_(comm, cmdline))
                continue;
            if (!inNs(dir, netns_))
                continue;
            // Fields after the name: state is the 1st, utime the 12th, stime the 13th.
            std::istringstream in(stat.substr(close + 2));
            std::string field;
            long long utime = 0, stime = 0;
            for (int i = 1; i <= 13 && in >> field; ++i) {
                if (i == 12)
                    utime = atoll(field.c_str());
                if (i == 13)
                    stime = atoll(field.c_str());
            }
            const int pid = atoi(e->d_name);
            auto it = seen_.find(pid);
            if (it == seen_.end())
                it = seen_.emplace(pid, Ticks{first ? utime + stime : 0, 0}).first;
            it->second.last = utime + stime;
        }
        closedir(d);
    }
    Pick pick_;
    std::string netns_;
    std::map<int, Ticks> seen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A process of the benchmark inside a namespace: forked, named (for the
// CPU watch), put on the namespace's core and moved into the namespace. In
// the child, only calls that are safe after a fork of a program with threads
// follow.
pid_t forkInto(b500test::NetNs& ns, const char* name, int cpu)
{
    const int nsFd = ns.fd();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        prctl(PR_SET_NAME, name);
        pinSelf(cpu);
        if (setns(nsFd, CLONE_NEWNET) != 0)
            _exit(1);
    }
    return pid;
}

sockaddr_in inet4(uint32_t hostOrder, int port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(hostOrder);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

constexpr size_t kBlock = 128 * 1024;  // iperf3's block for TCP
// Page-aligned, as iperf3's own block (a mapping) is: the kernel copies into
// and out of page-aligned buffers, and a block at another page offset makes
// the sink's and the source's copies dearer than iperf3's.
alignas(4096) char g_block[kBlock];

// iperf3's control exchange, as much of it as the peer of one test needs:
// the sink and the source speak it, so that iperf3's client sends into the
// very sink ours sends into and iperf3's server is fed by the very source
// that feeds ours. Every row then compares the two programs alone.
namespace ip3 {
enum State : uint8_t {
    TestStart = 1,
    TestRunning = 2,
    TestEnd = 4,
    ParamExchange = 9,
    CreateStreams = 10,
    ExchangeResults = 13,
    DisplayResults = 14,
    IperfDone = 16,
};
constexpr size_t kCookie = 37;  // 36 characters and a NUL
constexpr int kWaitMs = 10000;  // for any one piece of the exchange

bool recvAll(int fd, void* p, size_t n)
{
    auto* b = static_cast<char*>(p);
    while (n > 0) {
        pollfd w = {fd, POLLIN, 0};
        if (poll(&w, 1, kWaitMs) != 1)
            return false;
        ssize_t r = read(fd, b, n);
        if (r <= 0)
            return false;
        b += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool sendAll(int fd, const void* p, size_t n)
{
    auto* b = static_cast<const char*>(p);
    while (n > 0) {
        pollfd w = {fd, POLLOUT, 0};
        if (poll(&w, 1, kWaitMs) != 1)
            return false;
        ssize_t r = send(fd, b, n, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        b += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool sendState(int fd, State s)
{
    const uint8_t b = s;
    return sendAll(fd, &b, 1);
}

bool expect(int fd, State s)
{
    uint8_t b = 0;
    return recvAll(fd, &b, 1) && b == s;
}

// A JSON message: its length (4 bytes, network order), then the text.
bool sendJson(int fd, const std::string& text)
{
    const uint32_t len = htonl(static_cast<uint32_t>(text.size()));
    return sendAll(fd, &len, sizeof len) && sendAll(fd, text.data(), text.size());
}

bool recvJson(int fd, std::string* text)
{
    uint32_t len = 0;
    if (!recvAll(fd, &len, sizeof len) || ntohl(len) > (1u << 20))
        return false;
    text->assign(ntohl(len), '\0');
    return recvAll(fd, text->data(), text->size());
}

// Results of a side that keeps no figures of its own: the other side's
// are the ones the benchmark reads.
std::string noResults(const std::string& streams = "[]")
{
    return "{\"cpu_util_total\":0,\"cpu_util_user\":0,\"cpu_util_system\":0,\"sender_has_retransmits\":0,"
           "\"streams\":" +
           streams + "}";
}
}  // namespace ip3

// A listening socket for IPv4 on the port, dual-stack as iperf3's server
// listens.
int listenOn(int port)
{
    int ls = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a = {};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    int one = 1, zero = 0;
    if (ls >= 0 && setsockopt(ls, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero) == 0 &&
        setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
        bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(ls, 8) == 0)
        return ls;
    if (ls >= 0)
        close(ls);
    return -1;
}

// The receiver of the client rows: one process that takes one test at a
// time, ours as a bare connection on one port, iperf3's with its control
// exchange on another, and reads the data as iperf3's server does (a wait
// until readable, then one read of up to a block) and drops it. The
// testbed's socat sink costs more per block (a select, the read, a write to
// /dev/null and polls of its own), and iperf3's own server reads a little
// faster than both: sending each client into a receiver of its own would
// compare the receivers as much as the clients.
class Sink {
public:
    static constexpr const char* kName = "tcp-sink";

    bool start(b500test::NetNs& ns, int port, int iperf3Port, std::string* why)
    {
        int ready[2];
        if (pipe(ready) != 0) {
            *why = "sink: no pipe";
            return false;
        }
        pid_ = forkInto(ns, kName, g_cores.peer);
        if (pid_ == 0) {
            close(ready[0]);
            serve(port, iperf3Port, ready[1]);
        }
        close(ready[1]);
        char ok = 0;
        const bool up = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 1;
        close(ready[0]);
        if (!up)
            *why = "sink: no listening socket on ports " + std::to_string(port) + " and " + std::to_string(iperf3Port);
        return up;
    }
    ~Sink()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    [[noreturn]] static void serve(int port, int iperf3Port, int ready)
    {
        const int raw = listenOn(port), ip3Listener = listenOn(iperf3Port);
        const char ok = raw >= 0 && ip3Listener >= 0;
        if (write(ready, &ok, 1) != 1 || !ok)
            _exit(1);
        close(ready);
        for (;;) {
            pollfd l[2] = {{raw, POLLIN, 0}, {ip3Listener, POLLIN, 0}};
            if (poll(l, 2, -1) <= 0)
                continue;
            if (l[0].revents) {
                int c = accept4(raw, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    drain(c, -1);
                    close(c);
                }
            }
            if (l[1].revents) {
                int c = accept4(ip3Listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    serveIperf3(ip3Listener, c);
                    close(c);
                }
            }
        }
    }

    // Reads data until it ends or the control connection (if any) has a
    // message; the bytes read.
    static uint64_t drain(int data, int control)
    {
        uint64_t bytes = 0;
        for (;;) {
            pollfd p[2] = {{data, POLLIN, 0}, {control, POLLIN, 0}};
            if (poll(p, control >= 0 ? 2 : 1, 1000) < 0 || (p[1].revents & (POLLIN | POLLHUP | POLLERR)))
                return bytes;
            if (p[0].revents) {
                ssize_t n = read(data, g_block, kBlock);
                if (n <= 0)
                    return bytes;
                bytes += static_cast<uint64_t>(n);
            }
        }
    }

    // One iperf3 test of one stream: the exchange up to the start, the data
    // to the client's end, then the results.
    static void serveIperf3(int ls, int control)
    {
        char cookie[ip3::kCookie], again[ip3::kCookie];
        std::string params, theirs;
        if (!ip3::recvAll(control, cookie, sizeof cookie) || !ip3::sendState(control, ip3::ParamExchange) ||
            !ip3::recvJson(control, &params) || !ip3::sendState(control, ip3::CreateStreams))
            return;
        pollfd p = {ls, POLLIN, 0};
        if (poll(&p, 1, ip3::kWaitMs) != 1)
            return;
        int data = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
        if (data < 0)
            return;
        timespec t0, t1;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        if (ip3::recvAll(data, again, sizeof again) && memcmp(cookie, again, sizeof cookie) == 0 &&
            ip3::sendState(control, ip3::TestStart) && ip3::sendState(control, ip3::TestRunning)) {
            const uint64_t bytes = drain(data, control);
            clock_gettime(CLOCK_MONOTONIC, &t1);
            const double secs = static_cast<double>(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
            if (ip3::expect(control, ip3::TestEnd) && ip3::sendState(control, ip3::ExchangeResults) &&
                ip3::recvJson(control, &theirs)) {
                // The client's stream ids, with the bytes this side read.
                nlohmann::json streams = nlohmann::json::array();
                try {
                    for (const auto& st : nlohmann::json::parse(theirs).at("streams"))
                        streams.push_back({{"id", st.at("id")}, {"bytes", bytes}, {"retransmits", -1},
                                           {"jitter", 0}, {"errors", 0}, {"packets", 0}, {"start_time", 0},
                                           {"end_time", secs}});
                } catch (...) {
                }
                if (ip3::sendJson(control, ip3::noResults(streams.dump())) &&
                    ip3::sendState(control, ip3::DisplayResults))
                    ip3::expect(control, ip3::IperfDone);
            }
        }
        close(data);
    }
    pid_t pid_ = -1;
};

// The sender of the server rows: one process with n connections that sends
// as iperf3's client does (a wait until any is writable, then up to ten
// rounds of one block to each writable connection, without blocking), for
// the given seconds. It feeds ours as bare connections and iperf3's server
// through its control exchange, so both servers face the same sender. iperf
// 2, which fed our rows once, spends about twice iperf3's CPU per GB on
// sending; on one machine that slowed our receiver's row against iperf3's.
constexpr const char* kSourceName = "tcp-source";

// Runs the source to its end; false when a connection, a send or (with
// iperf3) the control exchange failed.
bool runSource(b500test::NetNs& ns, int sessions, int seconds, bool iperf3, int port)
{
    pid_t pid = forkInto(ns, kSourceName, g_cores.peer);
    if (pid == 0) {
        const sockaddr_in a = inet4(0xC0000201, port);  // 192.0.2.1, the agent
        auto dial = [&a]() {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
                _exit(2);
            return fd;
        };
        const int n = std::min(sessions, 8);
        int control = -1;
        char cookie[ip3::kCookie] = {};
        if (iperf3) {
            static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
            srandom(static_cast<unsigned>(getpid()));
            for (size_t i = 0; i + 1 < sizeof cookie; ++i)
                cookie[i] = kAlphabet[random() % 32];
            const nlohmann::json params = {{"tcp", true},   {"omit", 0},     {"time", seconds},
                                           {"num", 0},      {"blockcount", 0}, {"parallel", n},
                                           {"len", kBlock}, {"pacing_timer", 1000}, {"client_version", "3.12"}};
            control = dial();
            if (!ip3::sendAll(control, cookie, sizeof cookie) || !ip3::expect(control, ip3::ParamExchange) ||
                !ip3::sendJson(control, params.dump()) || !ip3::expect(control, ip3::CreateStreams))
                _exit(4);
        }
        int fds[8];
        for (int i = 0; i < n; ++i) {
            fds[i] = dial();
            if (iperf3 && !ip3::sendAll(fds[i], cookie, sizeof cookie))
                _exit(4);
        }
        if (iperf3 && (!ip3::expect(control, ip3::TestStart) || !ip3::expect(control, ip3::TestRunning)))
            _exit(4);
        timespec t0, now;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        do {
            pollfd p[8];
            for (int i = 0; i < n; ++i)
                p[i] = {fds[i], POLLOUT, 0};
            if (poll(p, static_cast<nfds_t>(n), 100) < 0)
                _exit(3);
            for (int round = 0; round < 10; ++round) {
                bool sent = false;
                for (int i = 0; i < n; ++i) {
                    if (!(p[i].revents & POLLOUT))
                        continue;
                    ssize_t w = send(fds[i], g_block, kBlock, MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (w < 0 && errno != EAGAIN)
                        _exit(3);
                    if (w < 0)
                        p[i].revents = 0;
                    sent = sent || w > 0;
                }
                if (!sent)
                    break;
            }
            clock_gettime(CLOCK_MONOTONIC, &now);
        } while (now.tv_sec - t0.tv_sec < seconds ||
                 (now.tv_sec - t0.tv_sec == seconds && now.tv_nsec < t0.tv_nsec));
        std::string theirs;
        if (iperf3 && (!ip3::sendState(control, ip3::TestEnd) || !ip3::expect(control, ip3::ExchangeResults) ||
                       !ip3::sendJson(control, ip3::noResults()) || !ip3::recvJson(control, &theirs) ||
                       !ip3::expect(control, ip3::DisplayResults) || !ip3::sendState(control, ip3::IperfDone)))
            _exit(4);
        _exit(0);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double loadAvg()
{
    double l = 0;
    if (FILE* f = fopen("/proc/loadavg", "r")) {
        if (fscanf(f, "%lf", &l) != 1)
            l = 0;
        fclose(f);
    }
    return l;
}

bool isOurs(const std::string& comm, const std::string&) { return comm == "tcp-thrpt"; }
bool isSink(const std::string& comm, const std::string&) { return comm == Sink::kName; }
bool isSource(const std::string& comm, const std::string&) { return comm == kSourceName; }
bool isIperf3Server(const std::string& comm, const std::string& cmdline)
{
    return comm == "iperf3" && cmdline.find(" -s") != std::string::npos;
}

// iperf3's summary rate in bytes per second (sum_sent or sum_received).
double iperf3Rate(const std::string& json, const char* sum)
{
    try {
        auto j = nlohmann::json::parse(json);
        return j.at("end").at(sum).at("bits_per_second").get<double>() / 8;
    } catch (...) {
        return 0;
    }
}

struct Sample {
    double rate = 0;
    double spreadMs = 0;
    double cpuPerGB = 0;     // receiver CPU seconds per 10^9 bytes
    double senderPerGB = 0;  // the same of the sender
};

// CPU of receiver and sender while a run goes, per GB moved.
class RunCpu {
public:
    RunCpu(b500test::NetNs& recvNs, CpuWatch::Pick recv, b500test::NetNs& sendNs, CpuWatch::Pick send)
        : recv_(recvNs, std::move(recv)), send_(sendNs, std::move(send))
    {
    }
    Sample done(double rate, double bytes)
    {
        Sample s;
        s.rate = rate;
        const double r = recv_.stop(), w = send_.stop();
        s.cpuPerGB = bytes > 0 ? r * 1e9 / bytes : 0;
        s.senderPerGB = bytes > 0 ? w * 1e9 / bytes : 0;
        return s;
    }

private:
    CpuWatch recv_, send_;
};

bool isIperf2Client(const std::string& comm, const std::string&) { return comm == "iperf"; }
bool isIperf3Client(const std::string& comm, const std::string& cmdline)
{
    return comm == "iperf3" && cmdline.find(" -c") != std::string::npos;
}

Sample oursClient(TransferTestbed& bed, int seconds)
{
    RunCpu cpu(bed.peerNs(), isSink, bed.agentNs(), isOurs);
    auto r = bed.cli({"tcpthrpt", "--port", "1", "--client", "--host", "192.0.2.2", "--remport", "5001", "--time",
                      std::to_string(seconds)},
                     (seconds + 30) * 1000LL);
    auto lines = linesOfType(parseCliLines(r.out), 20118);
    if (r.exitCode != 0 || lines.empty() || lines.back().num("time_tot_endms") <= 0) {
        fprintf(stderr, "ours client failed:\n%s%s\n", r.out.c_str(), r.err.c_str());
        return cpu.done(0, 0);
    }
    const double bytes = static_cast<double>(lines.back().num("size_tran"));
    return cpu.done(bytes * 1000 / static_cast<double>(lines.back().num("time_tot_endms")), bytes);
}

// iperf3's client into the sink (port kSinkIperf3) or, for reference, into
// iperf3's own server (port kIperf3Server).
constexpr int kSinkIperf3 = 5301, kIperf3Server = 5201, kAgentIperf3 = 5202;

Sample iperf3Client(TransferTestbed& bed, int seconds, int port)
{
    RunCpu cpu(bed.peerNs(), port == kSinkIperf3 ? CpuWatch::Pick(isSink) : CpuWatch::Pick(isIperf3Server),
               bed.agentNs(), isIperf3Client);
    b500::ProcessOptions o;
    o.timeoutMs = (seconds + 30) * 1000LL;
    auto r = bed.agentNs().run(onCore(g_cores.agent, {"iperf3", "-c", "192.0.2.2", "-p", std::to_string(port), "-t",
                                                      std::to_string(seconds), "-J"}),
                               o);
    double bytes = 0;
    try {
        bytes = nlohmann::json::parse(r.out).at("end").at("sum_sent").at("bytes").get<double>();
    } catch (...) {
        fprintf(stderr, "iperf3 client to port %d failed:\n%s%s\n", port, r.out.c_str(), r.err.c_str());
    }
    return cpu.done(iperf3Rate(r.out, "sum_sent"), bytes);
}

// iperf 2 as a client into the same sink as ours.
Sample iperf2Client(TransferTestbed& bed, int seconds)
{
    RunCpu cpu(bed.peerNs(), isSink, bed.agentNs(), isIperf2Client);
    b500::ProcessOptions o;
    o.timeoutMs = (seconds + 30) * 1000LL;
    auto r = bed.agentNs().run(onCore(g_cores.agent, {"iperf", "-c", "192.0.2.2", "-p", "5001", "-l", "128K", "-t",
                                                      std::to_string(seconds), "-y", "C"}),
                               o);
    // The CSV line ends in the transferred bytes and the rate in bit/s.
    auto comma = r.out.rfind(',');
    if (comma == std::string::npos)
        return cpu.done(0, 0);
    auto before = r.out.rfind(',', comma - 1);
    const double rate = atof(r.out.c_str() + comma + 1) / 8;
    return cpu.done(rate, before == std::string::npos ? 0 : atof(r.out.c_str() + before + 1));
}

Sample oursServer(TransferTestbed& bed, int sessions, int seconds)
{
    RunCpu cpu(bed.agentNs(), isOurs, bed.peerNs(), isSource);
    b500::ProcessResult r;
    std::thread cli([&]() {
        r = bed.cli({"tcpthrpt", "--port", "1", "--server", "--locport", "5001", "--for",
                     std::to_string(seconds + 4)},
                    (seconds + 40) * 1000LL);
    });
    waitTcpListening(bed.agentNs(), 5001, 3000);
    if (!runSource(bed.peerNs(), sessions, seconds, false, 5001))
        fprintf(stderr, "the source of %d sessions failed\n", sessions);
    cli.join();
    std::map<long long, int64_t> first, last;
    std::map<long long, long long> size;
    for (const CliLine& l : linesOfType(parseCliLines(r.out), 20119)) {
        long long i = l.num("srvses_index");
        if (!first.count(i))
            first[i] = l.ms;
        if (l.num("flag_running") == 0 && !last.count(i)) {
            last[i] = l.ms;
            size[i] = l.num("size_tran");
        }
    }
    if (first.empty() || last.size() != static_cast<size_t>(sessions)) {
        fprintf(stderr, "ours server with %d sessions: %zu ended\n%s\n", sessions, last.size(), r.err.c_str());
        return cpu.done(0, 0);
    }
    int64_t begin = INT64_MAX, end = 0, lastStart = 0;
    long long total = 0;
    for (auto& [i, t] : first) {
        begin = std::min(begin, t);
        lastStart = std::max(lastStart, t);
    }
    for (auto& [i, t] : last) {
        end = std::max(end, t);
        total += size[i];
    }
    Sample s = cpu.done(end > begin ? static_cast<double>(total) * 1000 / static_cast<double>(end - begin) : 0,
                        static_cast<double>(total));
    s.spreadMs = static_cast<double>(lastStart - begin);
    return s;
}

// iperf3's server for one test, fed by the same source as ours.
Sample iperf3Server(TransferTestbed& bed, int sessions, int seconds)
{
    RunCpu cpu(bed.agentNs(), isIperf3Server, bed.peerNs(), isSource);
    b500::ProcessResult r;
    std::thread server([&]() {
        b500::ProcessOptions o;
        o.timeoutMs = (seconds + 30) * 1000LL;
        r = bed.agentNs().run(
            onCore(g_cores.agent, {"iperf3", "-s", "-p", std::to_string(kAgentIperf3), "-1", "-J"}), o);
    });
    waitTcpListening(bed.agentNs(), kAgentIperf3, 3000);
    if (!runSource(bed.peerNs(), sessions, seconds, true, kAgentIperf3))
        fprintf(stderr, "the source of %d sessions into iperf3 failed\n", sessions);
    server.join();
    double bytes = 0;
    try {
        bytes = nlohmann::json::parse(r.out).at("end").at("sum_received").at("bytes").get<double>();
    } catch (...) {
        fprintf(stderr, "iperf3 server with %d sessions: no summary\n%s%s\n", sessions, r.out.c_str(),
                r.err.c_str());
    }
    return cpu.done(iperf3Rate(r.out, "sum_received"), bytes);
}

// Medians of the runs of one side.
struct Medians {
    std::vector<double> rate, spread, recvCpu, sendCpu;
    void add(const Sample& s)
    {
        rate.push_back(s.rate);
        spread.push_back(s.spreadMs);
        recvCpu.push_back(s.cpuPerGB);
        sendCpu.push_back(s.senderPerGB);
    }
};

void printRow(const char* name, const Medians& o, const Medians& u, const char* spread, const char* note = "")
{
    const double ro = median(o.rate), ru = median(u.rate);
    printf("%-18s %12.1f %12.1f %7.2f %16s %11.3f /%8.3f %11.3f /%8.3f %6.1f%s\n", name, ro / 1e6, ru / 1e6,
           ru > 0 ? ro / ru : 0.0, spread, median(o.recvCpu), median(u.recvCpu), median(o.sendCpu), median(u.sendCpu),
           loadAvg(), note);
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    // A third argument runs only the server rows of that many sessions, or
    // with "client" only the client rows.
    std::vector<int> sessionCounts = {1, 2, 4, 8};
    const bool clientOnly = argc > 3 && std::string(argv[3]) == "client";
    const bool clientRows = argc <= 3 || clientOnly;
    if (clientOnly)
        sessionCounts.clear();
    else if (argc > 3)
        sessionCounts = {std::max(1, std::min(8, atoi(argv[3])))};
    std::string why = b500test::netnsUnavailable();
    if (!why.empty()) {
        printf("tcp_vs_iperf3: %s\n", why.c_str());
        return 0;
    }
    g_cores = pickCores();
    TransferTestbed bed;
    Sink sink;
    if (!bed.up({}, &why) || !sink.start(bed.peerNs(), 5001, kSinkIperf3, &why) ||
        !bed.peers().startServer({"iperf3", "-s", "-p", std::to_string(kIperf3Server)}, kIperf3Server, &why)) {
        fprintf(stderr, "tcp_vs_iperf3: %s\n", why.c_str());
        return 1;
    }
    // The agent, its jobs and iperf3's server of the server rows on one
    // core; the peers, the sink, the source and iperf3's own server (the
    // client rows' reference) on another; the clients started per run go on
    // their side's core.
    if (!pinNs(bed.agentNs(), g_cores.agent) || !pinNs(bed.peerNs(), g_cores.peer)) {
        fprintf(stderr, "tcp_vs_iperf3: can not pin the namespaces' processes to their cores\n");
        return 1;
    }
    if (g_cores.pinned())
        printf("agent side on CPU %d, peer side on CPU %d\n", g_cores.agent, g_cores.peer);
    else
        printf("one CPU only: both sides share it\n");
    printf("%-18s %12s %12s %7s %16s %22s %22s %6s\n", "case", "ours MB/s", "iperf3 MB/s", "ratio", "start spread ms",
           "receiver CPU s/GB o/i", "sender CPU s/GB o/i", "load");
    if (clientRows) {
        Medians o, u, ref, own;
        for (int i = 0; i < runs; ++i) {
            o.add(oursClient(bed, seconds));
            u.add(iperf3Client(bed, seconds, kSinkIperf3));
            ref.add(iperf2Client(bed, seconds));
            own.add(iperf3Client(bed, seconds, kIperf3Server));
        }
        printRow("client", o, u, "-");
        // For reference, ours against iperf 2 into the same sink and against
        // iperf3 into its own server (a receiver of its own).
        printRow("client, iperf 2", o, ref, "-", "   (iperf 2 into the same sink; ratio ours / iperf 2)");
        printRow("client, iperf3 -s", o, own, "-",
                 "   (iperf3 into its own server, not the sink; ratio ours / that)");
    }
    for (int n : sessionCounts) {
        Medians o, u;
        for (int i = 0; i < runs; ++i) {
            o.add(oursServer(bed, n, seconds));
            u.add(iperf3Server(bed, n, seconds));
        }
        char name[32], spread[16];
        snprintf(name, sizeof name, "server, %d session%s", n, n > 1 ? "s" : "");
        snprintf(spread, sizeof spread, "%.0f", median(o.spread));
        printRow(name, o, u, spread);
    }
    return 0;
}
