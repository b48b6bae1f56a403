// TCP throughput of netagent against iperf3, in network namespaces of the
// program's own over a veth wire (root only).
//
//   tcp_vs_iperf3 [seconds] [runs]     default 10 s, 3 runs; medians shown
//
// Client: ours into the socat sink against "iperf3 -c -t", and against iperf 2
// into the same sink (the sink's own limit). Server with 1, 2,
// 4 and 8 sessions: ours fed by "iperf -C -P n" (a plain stream) against
// "iperf3 -s" fed by "iperf3 -c -P n". Ours: the sessions' 64-bit size_tran
// summed over the span from the first session's start to the last one's
// end; iperf3: its JSON summary. Also the spread of our session starts.
#include "transfer_testbed.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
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

struct ServerSample {
    double rate = 0;
    double spreadMs = 0;
};

ServerSample oursServer(TransferTestbed& bed, int sessions, int seconds)
{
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
    return s;
}

double iperf3Server(TransferTestbed& bed, int sessions, int seconds)
{
    b500::ProcessOptions o;
    o.timeoutMs = (seconds + 30) * 1000LL;
    auto r = bed.peerNs().run({"iperf3", "-c", "192.0.2.1", "-p", "5202", "-P", std::to_string(sessions), "-t",
                               std::to_string(seconds), "-J"},
                              o);
    return iperf3Rate(r.out, "sum_received");
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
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
    printf("%-18s %12s %12s %7s %16s\n", "case", "ours MB/s", "iperf3 MB/s", "ratio", "start spread ms");
    std::vector<double> o, u, sink;
    for (int i = 0; i < runs; ++i) {
        o.push_back(oursClient(bed, seconds));
        u.push_back(iperf3Client(bed, seconds));
        sink.push_back(iperf2Client(bed, seconds));
    }
    printf("%-18s %12.1f %12.1f %7.2f %16s\n", "client", median(o) / 1e6, median(u) / 1e6,
           median(u) > 0 ? median(o) / median(u) : 0.0, "-");
    printf("%-18s %12s %12.1f %7.2f %16s   (iperf 2 into the same socat sink)\n", "client, sink ref", "",
           median(sink) / 1e6, median(sink) > 0 ? median(o) / median(sink) : 0.0, "-");
    fflush(stdout);
    for (int n : {1, 2, 4, 8}) {
        std::vector<double> so, su, spread;
        for (int i = 0; i < runs; ++i) {
            ServerSample s = oursServer(bed, n, seconds);
            so.push_back(s.rate);
            spread.push_back(s.spreadMs);
            su.push_back(iperf3Server(bed, n, seconds));
        }
        char name[32];
        snprintf(name, sizeof name, "server, %d session%s", n, n > 1 ? "s" : "");
        printf("%-18s %12.1f %12.1f %7.2f %16.0f\n", name, median(so) / 1e6, median(su) / 1e6,
               median(su) > 0 ? median(so) / median(su) : 0.0, median(spread));
        fflush(stdout);
    }
    return 0;
}
