// The streams under measurement, on the VLAN testbed (usb1 to the far
// bridge, the kernel peer 198.51.100.1):
//   - the time from the open command of 10 streams to all of them up and
//     forwarding;
//   - the wall time of 1 against 10 parallel stream ARPs and pings;
//   - the round trip a stream adds ("ping -I tap_0_0 -i 0.01 -c 200" against
//     the same from an address on usb1);
//   - UDP frames per second of 64 bytes through one stream and through 10
//     at once without loss, against the direct path (iperf3, stepped rate),
//     with the daemon's CPU.
//
//   streams [seconds per rate step]     default 3
#include "bench_util.h"
#include "vlan_testbed.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

using namespace vlantest;
using vlanbench::load;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Reads the thread count of the process, and gives 0 if its status can't be read. main uses it to
// see when the streams have started.
int tasks(pid_t pid)
{
    int n = 0;
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string l; std::getline(f, l);)
        if (l.rfind("Threads:", 0) == 0)
            n = atoi(l.c_str() + 8);
    return n;
}

// User and system seconds of a process.
double cpuSeconds(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold spaces or a ')', so counting starts after the last one. The
    // first word there is field 3, which is why the loop begins at 3 and finds user time at 14 and
    // system time at 15.
    size_t p = s.rfind(')');
    std::istringstream in(s.substr(p + 2));
    std::string field;
    long long ut = 0, st = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14)
            ut = atoll(field.c_str());
        if (i == 15)
            st = atoll(field.c_str());
    }
    return static_cast<double>(ut + st) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double pingAvgMs(VlanTestbed& bed, const std::string& dev)
{
    b500::ProcessOptions o;
    o.timeoutMs = 60000;
    b500::ProcessResult r =
        bed.agentNs().run({"ping", "-q", "-I", dev, "-i", "0.01", "-c", "200", VlanTestbed::kPeer4}, o);
    std::smatch m;
    // Matches ping's summary, as in "= 0.030/0.045/0.080/0.010 ms": the first number, the minimum,
    // is skipped and the average 0.045 captured. Without such a line the result is -1.
    static const std::regex re(R"(= [0-9.]+/([0-9.]+)/)");
    return std::regex_search(r.out, m, re) ? std::stod(m[1]) : -1;
}

// iperf3 UDP of 64-byte datagrams at pps per client through the devices
// (each with its own server port) for seconds: the datagrams lost in all.
double udpLossPercent(VlanTestbed& bed, const std::vector<std::pair<std::string, std::string>>& devAddr, long pps,
                      int seconds)
{
    std::vector<std::unique_ptr<b500test::Peer>> servers;
    std::string why;
    for (size_t i = 0; i < devAddr.size(); ++i) {
        b500test::Peer::Options so;
        so.stdoutPath = bed.agent().root() + "/srv" + std::to_string(i);
        servers.push_back(std::make_unique<b500test::Peer>());
        // Each device gets its own server and port, 5401 for the first and 5410 for the tenth,
        // because an iperf3 server runs one test at a time. With -1 it serves a single client and
        // exits, so every step starts new ones.
        servers.back()->start(bed.farNs(),
                              {"iperf3", "-s", "-1", "--forceflush", "-p", std::to_string(5401 + i)}, so, &why);
        // A client that came too early would be refused, so each server must first report that it
        // listens. --forceflush is needed for that: output to a file is otherwise buffered and the
        // word would show up late.
        servers.back()->waitUntil(
            [&] {
                std::ifstream f(so.stdoutPath);
                std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
                return s.find("listening") != std::string::npos;
            },
            60000);
    }
    std::vector<std::future<b500::ProcessResult>> clients;
    for (size_t i = 0; i < devAddr.size(); ++i) {
        // iperf3 takes bits per second, so the frame rate is multiplied by the 64 bytes of payload
        // and by 8: 5000 frames/s become 2560000.
        std::vector<std::string> argv = {"iperf3", "-J", "-u", "-l", "64", "-b", std::to_string(pps * 64 * 8),
                                         "-t", std::to_string(seconds), "-c", VlanTestbed::kPeer4, "-p",
                                         std::to_string(5401 + i), "-B", devAddr[i].second, "--bind-dev",
                                         devAddr[i].first};
        // The clients run at the same time, each on its own thread. argv is copied into the lambda
        // because the loop's variable is gone before the thread is done.
        clients.push_back(std::async(std::launch::async, [&bed, argv] {
            b500::ProcessOptions o;
            o.timeoutMs = 120000;
            return bed.agentNs().run(argv, o);
        }));
    }
    long long lost = 0, packets = 0;
    for (auto& c : clients) {
        b500::ProcessResult r = c.get();
        // Parsing without exceptions turns broken output into a value that isn't an object, which
        // the next test skips.
        nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
        if (j.is_object() && j.contains("end") && j["end"].contains("sum")) {
            lost += j["end"]["sum"].value("lost_packets", 0LL);
            packets += j["end"]["sum"].value("packets", 0LL);
        }
    }
    for (auto& s : servers)
        s->stop();
    // The loss is taken over all clients together: 10 lost of 20000 are 0.05 %. No datagrams at
    // all count as 100 %, so a step in which nothing ran ends the search in lossFreeRate.
    return packets > 0 ? 100.0 * static_cast<double>(lost) / static_cast<double>(packets) : 100.0;
}

// The highest rate of the steps without loss (at most 0.1 %).
long lossFreeRate(VlanTestbed& bed, const std::vector<std::pair<std::string, std::string>>& devAddr, int seconds,
                  double* cpu)
{
    static const long steps[] = {5000, 10000, 20000, 50000, 80000, 120000, 200000};
    long best = 0;
    const pid_t agent = bed.agent().pid();
    for (long total : steps) {
        // The step is the total over all devices: 50000 through ten streams is 5000 for each.
        const long each = total / static_cast<long>(devAddr.size());
        const double c0 = cpuSeconds(agent);
        const auto t0 = Clock::now();
        double loss = udpLossPercent(bed, devAddr, each, seconds);
        // CPU seconds per second of wall time over the whole step: 1.00 is one core kept busy, and
        // several threads can exceed it.
        const double used = (cpuSeconds(agent) - c0) / since(t0);
        printf("    %7ld frames/s: loss %.3f %%, daemon CPU %.2f\n", total, loss, used);
        if (loss > 0.1)
            break;
        best = total;
        *cpu = used;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    const int stepSeconds = argc > 1 ? atoi(argv[1]) : 3;
    if (geteuid() != 0) {
        fprintf(stderr, "needs root (network namespaces)\n");
        return 2;
    }
    VlanTestbed bed;
    std::string why;
    if (!bed.up(&why, {}, "err")) {
        fprintf(stderr, "testbed: %s\n", why.c_str());
        return 1;
    }
    // The direct path: an address of the same network on usb1.
    bed.agentNs().ip({"addr", "add", "198.51.100.3/24", "dev", "usb1"});
    printf("Streams on usb1 (load at start %s)\n", load().c_str());
    // Stream i gets the address 198.51.100.(50 + i), so .50 to .59. The UDP runs below bind to
    // these same addresses and must be changed along with them.
    for (int i = 0; i < 10; ++i)
        bed.cli({"stream-config", "--port", "1", "--index", std::to_string(i), "--ip",
                 "198.51.100." + std::to_string(50 + i), "--netmask", "255.255.255.0"});
    const pid_t agent = bed.agent().pid();
    // Taken before the open command, since the wait below looks for the growth over this count.
    const int base = tasks(agent);

    const auto t0 = Clock::now();
    bed.cli({"stream-open", "--port", "1", "--num", "10"});
    // Polls every 5 ms until the agent has 11 more threads than before, which also limits how
    // finely the time is resolved. After 120 s it gives up, and the link check below shows what is
    // missing.
    while (tasks(agent) < base + 11 && since(t0) < 120)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double open = since(t0);
    // The links are checked only after the time has been taken, so these queries don't add to it.
    bool allUp = true;
    for (int i = 0; i < 10; ++i)
        allUp = allUp && bed.linkUp("tap_0_" + std::to_string(i));
    printf("  open 10 streams, command to all up and forwarding: %.3f s%s\n", open, allUp ? "" : " (NOT all up)");

    // Starts n commands at once, one per stream index, and returns the time until the last is
    // done. get() waits for each in turn, so the total is that of the slowest, and exit code 0
    // counts as passed.
    auto wall = [&](const char* kind, int n) {
        std::vector<std::future<b500::ProcessResult>> f;
        const auto t = Clock::now();
        for (int i = 0; i < n; ++i)
            f.push_back(std::async(std::launch::async, [&bed, kind, i] {
                return bed.cli({kind, "--port", "1", "--index", std::to_string(i), "--host", VlanTestbed::kPeer4});
            }));
        int ok = 0;
        for (auto& x : f)
            ok += x.get().exitCode == 0;
        printf("  %-12s x%-2d  %6.2f s wall, %d/%d passed\n", kind, n, since(t), ok, n);
        return since(t);
    };
    // The initializers run in order, so the single run is over before the ten start. 2.0 s for one
    // and 2.2 s for ten print as 1.10x.
    const double arp1 = wall("stream-arp", 1), arp10 = wall("stream-arp", 10);
    const double ping1 = wall("stream-ping", 1), ping10 = wall("stream-ping", 10);
    printf("  10 parallel / one: ARP %.2fx, ping %.2fx (guideline <= 1.2x; ARP has a 2 s floor)\n", arp10 / arp1,
           ping10 / ping1);

    // Both pings go to the same peer, so the difference is what the stream adds: 0.145 against
    // 0.060 ms gives 85 us.
    const double direct = pingAvgMs(bed, "usb1"), stream = pingAvgMs(bed, "tap_0_0");
    printf("  round trip: usb1 %.3f ms, tap_0_0 %.3f ms, added %.0f us (guideline <= 100 us)\n", direct, stream,
           (stream - direct) * 1000);

    double cpuDirect = 0, cpuOne = 0, cpuTen = 0;
    printf("  UDP, 64-byte datagrams, %d s per step:\n   direct (usb1):\n", stepSeconds);
    long rDirect = lossFreeRate(bed, {{"usb1", "198.51.100.3"}}, stepSeconds, &cpuDirect);
    printf("   one stream (tap_0_0):\n");
    long rOne = lossFreeRate(bed, {{"tap_0_0", "198.51.100.50"}}, stepSeconds, &cpuOne);
    std::vector<std::pair<std::string, std::string>> ten;
    // Pairs each device with the address configured for it above; the client binds to both.
    for (int i = 0; i < 10; ++i)
        ten.push_back({"tap_0_" + std::to_string(i), "198.51.100." + std::to_string(50 + i)});
    printf("   ten streams at once:\n");
    long rTen = lossFreeRate(bed, ten, stepSeconds, &cpuTen);
    // The rate of the ten streams is their sum, so it compares directly with the direct path. If
    // that found no loss-free step, the factors are printed as 0 instead of dividing by it.
    printf("  loss-free frames/s: direct %ld, one stream %ld (%.2fx, daemon CPU %.2f), ten streams %ld (%.2fx, "
           "daemon CPU %.2f); guideline >= 50000 through one\n",
           rDirect, rOne, rDirect ? static_cast<double>(rOne) / static_cast<double>(rDirect) : 0, cpuOne, rTen,
           rDirect ? static_cast<double>(rTen) / static_cast<double>(rDirect) : 0, cpuTen);
    bed.cli({"stream-close", "--port", "1"});
    printf("  load at end %s\n", load().c_str());
    return 0;
}
