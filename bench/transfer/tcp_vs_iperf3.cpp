// TCP throughput of netagent against iperf3, in network namespaces of the
// program's own over a veth wire (root only).
//
//   tcp_vs_iperf3 [seconds] [runs] [sessions]
//                         default 10 s, 3 runs; medians shown; with sessions
//                         only the server rows of that many sessions
//
// Client: ours into the socat sink against "iperf3 -c -t", and against iperf 2
// into the same sink (the sink's own limit). Server with 1, 2,
// 4 and 8 sessions: ours fed by "iperf -C -P n" (a plain stream) against
// "iperf3 -s" fed by "iperf3 -c -P n". Ours: the sessions' 64-bit size_tran
// summed over the span from the first session's start to the last one's
// end; iperf3: its JSON summary. Also the spread of our session starts.
#include "transfer_testbed.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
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
        struct stat st;
        if (stat(("/run/netns/" + ns.name()).c_str(), &st) == 0)
            netns_ = "net:[" + std::to_string(st.st_ino) + "]";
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
            char link[64] = {};
            if (readlink((dir + "/ns/net").c_str(), link, sizeof link - 1) <= 0 || netns_ != link)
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

bool isOurs(const std::string& comm, const std::string&) { return comm == "tcp-thrpt"; }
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

double oursClient(TransferTestbed& bed, int seconds)
{
    auto r = bed.cli({"tcpthrpt", "--port", "1", "--client", "--host", "192.0.2.2", "--remport", "5001", "--time",
                      std::to_string(seconds)},
                     (seconds + 30) * 1000LL);
    auto lines = linesOfType(parseCliLines(r.out), 20118);
    if (r.exitCode != 0 || lines.empty() || lines.back().num("time_tot_endms") <= 0) {
        fprintf(stderr, "ours client failed:\n%s%s\n", r.out.c_str(), r.err.c_str());
        return 0;
    }
    return static_cast<double>(lines.back().num("size_tran")) * 1000 /
           static_cast<double>(lines.back().num("time_tot_endms"));
}

double iperf3Client(TransferTestbed& bed, int seconds)
{
    b500::ProcessOptions o;
    o.timeoutMs = (seconds + 30) * 1000LL;
    auto r = bed.agentNs().run({"iperf3", "-c", "192.0.2.2", "-p", "5201", "-t", std::to_string(seconds), "-J"}, o);
    return iperf3Rate(r.out, "sum_sent");
}

// iperf 2 as a client into the same socat sink as ours: the sink's own
// limit, which iperf3 (into its own server) does not share.
double iperf2Client(TransferTestbed& bed, int seconds)
{
    b500::ProcessOptions o;
    o.timeoutMs = (seconds + 30) * 1000LL;
    auto r = bed.agentNs().run(
        {"iperf", "-c", "192.0.2.2", "-p", "5001", "-l", "128K", "-t", std::to_string(seconds), "-y", "C"}, o);
    // The CSV line ends in the transferred bytes and the rate in bit/s.
    auto comma = r.out.rfind(',');
    return comma == std::string::npos ? 0 : atof(r.out.c_str() + comma + 1) / 8;
}

bool isIperf2Client(const std::string& comm, const std::string&) { return comm == "iperf"; }
bool isIperf3Client(const std::string& comm, const std::string& cmdline)
{
    return comm == "iperf3" && cmdline.find(" -c") != std::string::npos;
}

struct ServerSample {
    double rate = 0;
    double spreadMs = 0;
    double cpuPerGB = 0;     // receiver CPU seconds per 10^9 bytes
    double senderPerGB = 0;  // the same of the sender
};

ServerSample oursServer(TransferTestbed& bed, int sessions, int seconds)
{
    CpuWatch cpu(bed.agentNs(), isOurs);
    CpuWatch sender(bed.peerNs(), isIperf2Client);
    b500::ProcessResult r;
    std::thread cli([&]() {
        r = bed.cli({"tcpthrpt", "--port", "1", "--server", "--locport", "5001", "--for",
                     std::to_string(seconds + 4)},
                    (seconds + 40) * 1000LL);
    });
    for (int i = 0; i < 300; ++i) {
        auto ss = bed.agentNs().run({"ss", "-Hltn", "sport = :5001"});
        if (!ss.out.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    b500::ProcessOptions o;
    o.timeoutMs = (seconds + 30) * 1000LL;
    bed.peerNs().run({"iperf", "-C", "-c", "192.0.2.1", "-p", "5001", "-P", std::to_string(sessions), "-l", "128K",
                      "-t", std::to_string(seconds)},
                     o);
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
    ServerSample s;
    if (first.empty() || last.size() != static_cast<size_t>(sessions)) {
        fprintf(stderr, "ours server with %d sessions: %zu ended\n%s\n", sessions, last.size(), r.err.c_str());
        return s;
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
    s.rate = end > begin ? static_cast<double>(total) * 1000 / static_cast<double>(end - begin) : 0;
    s.spreadMs = static_cast<double>(lastStart - begin);
    const double cpuS = cpu.stop();
    const double senderS = sender.stop();
    s.cpuPerGB = total > 0 ? cpuS * 1e9 / static_cast<double>(total) : 0;
    s.senderPerGB = total > 0 ? senderS * 1e9 / static_cast<double>(total) : 0;
    return s;
}

ServerSample iperf3Server(TransferTestbed& bed, int sessions, int seconds)
{
    CpuWatch cpu(bed.agentNs(), isIperf3Server);
    CpuWatch sender(bed.peerNs(), isIperf3Client);
    b500::ProcessOptions o;
    o.timeoutMs = (seconds + 30) * 1000LL;
    auto r = bed.peerNs().run({"iperf3", "-c", "192.0.2.1", "-p", "5202", "-P", std::to_string(sessions), "-t",
                               std::to_string(seconds), "-J"},
                              o);
    ServerSample s;
    s.rate = iperf3Rate(r.out, "sum_received");
    const double cpuS = cpu.stop();
    const double senderS = sender.stop();
    double bytes = 0;
    try {
        bytes = nlohmann::json::parse(r.out).at("end").at("sum_received").at("bytes").get<double>();
    } catch (...) {
    }
    s.cpuPerGB = bytes > 0 ? cpuS * 1e9 / bytes : 0;
    s.senderPerGB = bytes > 0 ? senderS * 1e9 / bytes : 0;
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    // A third argument runs only the server rows of that many sessions.
    std::vector<int> sessionCounts = {1, 2, 4, 8};
    if (argc > 3)
        sessionCounts = {std::max(1, std::min(8, atoi(argv[3])))};
    std::string why = b500test::netnsUnavailable();
    if (!why.empty()) {
        printf("tcp_vs_iperf3: %s\n", why.c_str());
        return 0;
    }
    TransferTestbed bed;
    if (!bed.up({}, &why) || !bed.peers().startSink(5001, &why) ||
        !bed.peers().startServer({"iperf3", "-s", "-p", "5201"}, 5201, &why) ||
        !bed.local().startServer({"iperf3", "-s", "-p", "5202"}, 5202, &why)) {
        fprintf(stderr, "tcp_vs_iperf3: %s\n", why.c_str());
        return 1;
    }
    printf("%-18s %12s %12s %7s %16s %22s %22s\n", "case", "ours MB/s", "iperf3 MB/s", "ratio", "start spread ms",
           "receiver CPU s/GB o/i", "sender CPU s/GB o/i");
    std::vector<double> o, u, sink;
    for (int i = 0; i < runs && argc <= 3; ++i) {
        o.push_back(oursClient(bed, seconds));
        u.push_back(iperf3Client(bed, seconds));
        sink.push_back(iperf2Client(bed, seconds));
    }
    if (!o.empty()) {
        printf("%-18s %12.1f %12.1f %7.2f %16s\n", "client", median(o) / 1e6, median(u) / 1e6,
               median(u) > 0 ? median(o) / median(u) : 0.0, "-");
        printf("%-18s %12s %12.1f %7.2f %16s   (iperf 2 into the same socat sink)\n", "client, sink ref", "",
               median(sink) / 1e6, median(sink) > 0 ? median(o) / median(sink) : 0.0, "-");
        fflush(stdout);
    }
    for (int n : sessionCounts) {
        std::vector<double> so, su, spread, co, cu, sendo, sendu;
        for (int i = 0; i < runs; ++i) {
            ServerSample s = oursServer(bed, n, seconds);
            so.push_back(s.rate);
            spread.push_back(s.spreadMs);
            co.push_back(s.cpuPerGB);
            sendo.push_back(s.senderPerGB);
            ServerSample u = iperf3Server(bed, n, seconds);
            su.push_back(u.rate);
            cu.push_back(u.cpuPerGB);
            sendu.push_back(u.senderPerGB);
        }
        char name[32];
        snprintf(name, sizeof name, "server, %d session%s", n, n > 1 ? "s" : "");
        printf("%-18s %12.1f %12.1f %7.2f %16.0f %11.3f /%8.3f %11.3f /%8.3f\n", name, median(so) / 1e6,
               median(su) / 1e6, median(su) > 0 ? median(so) / median(su) : 0.0, median(spread), median(co),
               median(cu), median(sendo), median(sendu));
        fflush(stdout);
    }
    return 0;
}
