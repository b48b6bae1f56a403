// The Ethernet OAM part beside the tools a technician has, on one veth pair:
// namespace A holds usb0 and this program (the module runs in it), namespace
// B holds peer0, the line side, where tshark times every frame.
//
//   ethoam_bench [--quick]      (root)
//
// 1. The CCM schedule at 100 ms and 10 ms for 10 s each, beside
//    "ping -i 0.1" / "ping -i 0.01" from usb0: mean interval, p99 deviation
//    of a frame from its place in the schedule, drift over the run.
// 2. OAM answer latency (peer PDU -> answer) over 1,000 PDUs at the answer
//    rate, beside ping's round trip from peer0 over the same veth.
// 3. Receive-thread CPU per 100,000 frames while iperf3 floods usb0 with
//    small UDP datagrams, beside tcpdump capturing the same flood on usb0.
// --quick shortens every run (a look at the table, not figures to quote).
#include "ccm.h"
#include "clock.h"
#include "netns.h"
#include "quiet_stdout.h"
#include "tshark_capture.h"

#include <dirent.h>
#include <nlohmann/json.hpp>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

using ethoamtest::TsharkCapture;

namespace {

bool g_quick = false;

// Returns false in each case, so a bool function can report and leave in one statement; main turns
// that false into exit status 1 with "? 0 : 1".
bool fail(const std::string& what)
{
    fprintf(stderr, "ethoam_bench: %s\n", what.c_str());
    return false;
}

std::string loadavg()
{
    // The nested finds locate the third space, so "0.10 0.20 0.30 1/234 567" is cut to "0.10 0.20
    // 0.30".
    std::string s = b500test::readFile("/proc/loadavg");
    return s.substr(0, s.find(' ', s.find(' ', s.find(' ') + 1) + 1));
}

// Takes v by value because it sorts its own copy; the caller's samples keep their time order.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    // Nearest rank, without interpolation: ceil(p * n) - 1. With 50 samples p = 0.5 picks index
    // 24, and p = 0.99 gives ceil(49.5) - 1 = 49, the largest sample. p = 0 skips the subtraction,
    // which would otherwise wrap the unsigned index.
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * v.size())) - (p > 0 ? 1 : 0));
    return v[i];
}

std::string macOf(b500test::NetNs& ns, const std::string& dev)
{
    // sysfs shows the namespace it was mounted in: ask ip.
    b500::ProcessResult r = ns.run({"ip", "-o", "link", "show", dev});
    // "link/ether " is 11 characters long and a printed MAC address 17. Without a match the result
    // is empty.
    const size_t at = r.out.find("link/ether ");
    return at == std::string::npos ? "" : r.out.substr(at + 11, 17);
}

// The two namespaces, the veth pair and the scratch directory for one run. The constructor leaves
// the calling thread in namespace A, so threads and child processes started later from it begin
// there, while w.b.run() and the captures opened with w.b.fd() work on the line side.
struct World {
    b500test::NetNs a{"eoam-a"}, b{"eoam-b"};
    b500test::TempDir dir;
    // Stays false on each early return of the constructor; main must check it before using the
    // rest.
    bool ok = false;

    World()
    {
        std::string why;
        if (!a.ok() || !b.ok()) {
            fail("namespaces: " + a.error() + b.error());
            return;
        }
        // Done before the veth pair exists: interfaces created later take the "default" setting,
        // so IPv6 sends no frames of its own among the measured ones.
        for (b500test::NetNs* ns : {&a, &b})
            ns->run({"sysctl", "-q", "-w", "net.ipv6.conf.all.disable_ipv6=1", "net.ipv6.conf.default.disable_ipv6=1"});
        if (!b500test::addVeth(a, "usb0", b, "peer0", &why) || !a.addAddress("usb0", "192.0.2.1/24", "", &why) ||
            !b.addAddress("peer0", "192.0.2.2/24", "", &why)) {
            fail("veth: " + why);
            return;
        }
        // Neighbours known beforehand: no ARP exchange delays a first ping.
        const std::string macA = macOf(a, "usb0"), macB = macOf(b, "peer0");
        if (!a.ip({"neigh", "replace", "192.0.2.2", "lladdr", macB, "dev", "usb0", "nud", "permanent"}, &why) ||
            !b.ip({"neigh", "replace", "192.0.2.1", "lladdr", macA, "dev", "peer0", "nud", "permanent"}, &why)) {
            fail("neighbours: " + why);
            return;
        }
        // The module runs in this process, on usb0.
        if (setns(a.fd(), CLONE_NEWNET) != 0) {
            // setns moves only the calling thread, which is why this has to happen before
            // ccm_init() starts its work.
            fail("setns into A");
            return;
        }
        ok = true;
    }
};

// ---- 1. schedule ---------------------------------------------------------------

struct Schedule {
    size_t frames = 0;
    // These stay NAN when there are too few frames. driftMs is signed: positive means the run took
    // longer than its schedule.
    double meanMs = NAN, p99DevMs = NAN, driftMs = NAN;
};

// From the frame times (s) of a sender meant to send every intervalMs.
Schedule schedule(const std::vector<double>& t, double intervalMs)
{
    Schedule s;
    s.frames = t.size();
    if (t.size() < 3)
        return s;
    const double T = intervalMs / 1000;
    s.meanMs = 1000 * (t.back() - t.front()) / static_cast<double>(t.size() - 1);
    std::vector<double> dev;
    // Each place is counted from the first frame, not from the frame before, so small errors in
    // the interval add up here. With T = 100 ms and frames at 0, 101 and 203 ms the deviations are
    // 0, 1 and 3 ms, the mean interval is 101.5 ms and the drift 3 ms.
    for (size_t i = 0; i < t.size(); ++i)
        dev.push_back(1000 * std::fabs(t[i] - (t[0] + static_cast<double>(i) * T)));
    s.p99DevMs = percentile(dev, 0.99);
    s.driftMs = 1000 * ((t.back() - t.front()) - static_cast<double>(t.size() - 1) * T);
    return s;
}

// Rows whose column is empty are skipped, so the result can be shorter than rows. Each row must
// have more than col fields.
std::vector<double> times(const std::vector<std::vector<std::string>>& rows, size_t col = 0)
{
    std::vector<double> t;
    for (const auto& r : rows)
        if (!r[col].empty())
            t.push_back(std::stod(r[col]));
    return t;
}

bool ccmSchedule(World& w, int intervalMs, double seconds, Schedule* out)
{
    // The capture is open before the sender starts, so the first frame is on record. Both 0x8902
    // frames and VLAN-tagged ones pass the filter.
    TsharkCapture cap(w.dir.path(), "peer0", "ether proto 0x8902 or vlan", w.b.fd());
    if (!cap.error().empty())
        return fail(cap.error());
    // Counters are read before and after the run and subtracted, so frames counted before it, such
    // as those of the 100 ms round, do not raise the number to expect.
    CcmCounters c0;
    ccm_get_counters(&c0);
    {
        benchutil::QuietStdout quiet;
        EFM_OAM_CCM p = {1, intervalMs, 2, 0, 0};
        ccm_para(&p);
        ccm_run(1);
        // This thread only waits; the length of the run is the time between the two ccm_run()
        // calls.
        b500::clock().sleepNs(static_cast<int64_t>(seconds * 1e9));
        ccm_run(0);
    }
    CcmCounters c1;
    ccm_get_counters(&c1);
    std::string why;
    auto rows = cap.fields({"frame.time_epoch", "cfm.opcode"}, c1.sent - c0.sent, &why);
    if (!why.empty())
        return fail(why);
    *out = schedule(times(rows), intervalMs);
    return true;
}

bool pingSchedule(World& w, int intervalMs, double seconds, Schedule* out)
{
    // Only echo requests pass; the replies on the same link would otherwise count as frames of the
    // schedule.
    TsharkCapture cap(w.dir.path(), "peer0", "icmp[icmptype] = icmp-echo", w.b.fd());
    if (!cap.error().empty())
        return fail(cap.error());
    // The count sets the length of the run: 10 s gives 100 requests at 100 ms and 1,000 at 10 ms.
    const int count = static_cast<int>(seconds * 1000 / intervalMs);
    char interval[16];
    // ping takes seconds: 100 becomes "0.100" and 10 becomes "0.010".
    snprintf(interval, sizeof interval, "%.3f", intervalMs / 1000.0);
    b500::ProcessOptions o;
    o.timeoutMs = static_cast<int64_t>(seconds * 1000) + 30000;
    // No namespace is named here: the child inherits A from this thread and so sends from usb0.
    b500::ProcessResult r = b500::runProcess({"ping", "-n", "-q", "-i", interval, "-c", std::to_string(count),
                                              "192.0.2.2"}, o);
    if (!r.ok())
        return fail("ping: " + r.out + r.err);
    std::string why;
    auto rows = cap.fields({"frame.time_epoch"}, static_cast<size_t>(count), &why);
    if (!why.empty())
        return fail(why);
    *out = schedule(times(rows), intervalMs);
    return true;
}

// ---- 2. latency -------------------------------------------------------------------

struct Latency {
    size_t n = 0;
    double medianUs = NAN, p99Us = NAN;
};

Latency latency(const std::vector<double>& us)
{
    return {us.size(), percentile(us, 0.5), percentile(us, 0.99)};
}

// The peer script sends its PDUs from peer0 in B, and the module in this process answers from
// usb0. The latency comes from the capture's time stamps, not from the script's own round-trip
// figures.
bool oamLatency(World& w, int count, Latency* out)
{
    TsharkCapture cap(w.dir.path(), "peer0", "ether proto 0x8809", w.b.fd());
    if (!cap.error().empty())
        return fail(cap.error());
    const char* src = getenv("B500_SOURCE_DIR");
    b500::ProcessOptions o;
    // One second per PDU plus a minute: 1,060 s for 1,000 PDUs, which take about 111 s at nine a
    // second.
    o.timeoutMs = static_cast<int64_t>(count) * 1000 + 60000;
    b500::ProcessResult r = w.b.run({"python3", std::string(src ? src : ".") + "/tests/ethoam/oam_peer.py", "peer0",
                                     "latency", "--count", std::to_string(count)},
                                    o);
    if (!r.ok())
        return fail("peer: " + r.out + r.err);
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
    // tests.
    const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    if (j.is_discarded() || !j.contains("rtt_us"))
        return fail("peer: " + r.out);
    // Only the number of entries matters: 1,000 PDUs with 998 answers means 1,998 frames to wait
    // for.
    const size_t answered = j["rtt_us"].size();
    std::string why;
    auto rows = cap.fields({"frame.time_epoch", "eth.src"}, static_cast<size_t>(count) + answered, &why);
    if (!why.empty())
        return fail(why);
    const std::string ours = macOf(w.a, "usb0");
    std::vector<double> us;
    // -1 means that no PDU is waiting for an answer.
    double asked = -1;
    for (const auto& row : rows) {
        // A frame from another address opens a request and replaces one left unanswered. The next
        // frame from usb0 closes it, and further ones are ignored until a new PDU comes. A PDU at
        // 1.000000 s and an answer at 1.000150 s give 150 us.
        if (row[1] != ours) {
            asked = std::stod(row[0]);
        } else if (asked >= 0) {
            us.push_back(1e6 * (std::stod(row[0]) - asked));
            asked = -1;
        }
    }
    *out = latency(us);
    return true;
}

// Asks from B and is answered in A, the same direction as the OAM exchange, so the two medians can
// be compared.
bool pingLatency(World& w, int count, Latency* out)
{
    TsharkCapture cap(w.dir.path(), "peer0", "icmp", w.b.fd());
    if (!cap.error().empty())
        return fail(cap.error());
    b500::ProcessOptions o;
    o.timeoutMs = static_cast<int64_t>(count) * 100 + 60000;
    b500::ProcessResult r = w.b.run({"ping", "-n", "-q", "-i", "0.01", "-c", std::to_string(count), "192.0.2.1"}, o);
    if (!r.ok())
        return fail("ping: " + r.out + r.err);
    std::string why;
    // Expects a reply to each request, hence twice the count.
    auto rows = cap.fields({"frame.time_epoch", "icmp.type", "icmp.seq"}, 2 * static_cast<size_t>(count), &why);
    if (!why.empty())
        return fail(why);
    // Pairs by sequence number, since a reply may come after the next request has gone out. Type 8
    // is the echo request, type 0 the reply.
    std::map<std::string, double> asked;
    std::vector<double> us;
    for (const auto& row : rows) {
        if (row[1] == "8")
            asked[row[2]] = std::stod(row[0]);
        else if (row[1] == "0" && asked.count(row[2]))
            us.push_back(1e6 * (std::stod(row[0]) - asked[row[2]]));
    }
    *out = latency(us);
    return true;
}

// ---- 3. receive CPU ------------------------------------------------------------

// utime + stime of a /proc stat file, in seconds.
double cpuOf(const std::string& statPath)
{
    std::string s = b500test::readFile(statPath);
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from the last ")".
    const size_t close = s.rfind(')');
    if (close == std::string::npos)
        return NAN;
    std::istringstream rest(s.substr(close + 2));
    std::string f;
    double ticks = 0;
    // What follows the name is field 3, so i matches the numbering of proc(5): 14 is utime, 15 is
    // stime. At 100 ticks a second, 150 and 50 ticks make 2.0 s.
    for (int i = 3; rest >> f; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(f);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Returns the stat path of a thread of this process, ready for cpuOf(), or an empty string. If
// several threads share the name, the last one listed wins.
std::string taskNamed(const std::string& name)
{
    DIR* d = opendir("/proc/self/task");
    std::string found;
    while (dirent* e = d ? readdir(d) : nullptr) {
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        std::string comm = b500test::readFile(dir + "/comm");
        if (comm.substr(0, comm.find('\n')) == name)
            found = dir + "/stat";
    }
    if (d)
        closedir(d);
    return found;
}

// Reads the counters of namespace A, which the main thread has joined. Returns -1 if the device is
// not listed.
long long rxPackets(const std::string& dev)
{
    std::istringstream lines(b500test::readFile("/proc/net/dev"));
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        if (name == dev) {
            std::istringstream f(line.substr(colon + 1));
            // The first two numbers after the colon are received bytes and received packets.
            long long bytes, packets;
            f >> bytes >> packets;
            return packets;
        }
    }
    return -1;
}

struct Cpu {
    long long frames = 0;
    double ours = NAN, tcpdump = NAN;
};

// Needs the ccm_rx thread to be running, so ccm_init() comes first. CPU times and the packet
// counter are read on both sides of one flood, so both receivers are charged for the same frames.
bool receiveCpu(World& w, int seconds, Cpu* out)
{
    const std::string rx = taskNamed("ccm_rx");
    if (rx.empty())
        return fail("no ccm_rx thread");
    std::string why;
    const pid_t server = b500::spawnProcess({"iperf3", "-s", "-1", "-B", "192.0.2.1"}, {}, &why);
    b500::SpawnOptions td;
    td.stderrPath = w.dir.file("tcpdump.err");
    const pid_t tcpdump = b500::spawnProcess({"tcpdump", "-i", "usb0", "-n", "-w", "/dev/null"}, td, &why);
    if (server <= 0 || tcpdump <= 0)
        return fail("iperf3 -s / tcpdump: " + why);
    // tcpdump prints this line once its capture is open; waiting for it keeps its start-up cost
    // out of the baseline below.
    ethoamtest::waitFor([&] { return b500test::readFile(td.stderrPath).find("listening on") != std::string::npos; },
                        20000);
    const std::string tdStat = "/proc/" + std::to_string(tcpdump) + "/stat";
    const double ours0 = cpuOf(rx), td0 = cpuOf(tdStat);
    const long long f0 = rxPackets("usb0");
    b500::ProcessOptions o;
    o.timeoutMs = seconds * 1000 + 30000;
    // Runs in B so that the flood enters usb0 from the line. "-b 0" lifts the rate limit, and "-l
    // 32" sets the payload size.
    b500::ProcessResult r = w.b.run({"iperf3", "-c", "192.0.2.1", "-u", "-b", "0", "-l", "32", "-t",
                                     std::to_string(seconds)},
                                    o);
    // Read before the kill: once tcpdump is reaped its stat file is gone and cpuOf() would return
    // NAN.
    const double ours1 = cpuOf(rx), td1 = cpuOf(tdStat);
    const long long f1 = rxPackets("usb0");
    kill(tcpdump, SIGINT);
    kill(server, SIGTERM);
    int status;
    // Both children are reaped before the client's result is checked, so a failed flood leaves
    // neither behind.
    waitpid(tcpdump, &status, 0);
    waitpid(server, &status, 0);
    if (!r.ok())
        return fail("iperf3 -c: " + r.out + r.err);
    out->frames = f1 - f0;
    out->ours = ours1 - ours0;
    out->tcpdump = td1 - td0;
    return true;
}

void printSchedule(const char* who, int intervalMs, const Schedule& s)
{
    printf("  %-14s %5d ms %7zu %12.3f ms %9.2f ms %10.2f ms\n", who, intervalMs, s.frames, s.meanMs, s.p99DevMs,
           s.driftMs);
}

}  // namespace

int main(int argc, char** argv)
{
    // Line buffering shows each row as it is finished, even when the output goes to a pipe or a
    // file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--quick") {
            g_quick = true;
        } else {
            fprintf(stderr, "usage: ethoam_bench [--quick]\n");
            return 2;
        }
    }
    if (geteuid() != 0)
        return fail("needs root (namespaces, raw sockets)") ? 0 : 1;
    const std::string loadBefore = loadavg();
    // Must come before ccm_init(), so that the module starts in namespace A, where usb0 is.
    World w;
    if (!w.ok)
        return 1;
    {
        benchutil::QuietStdout quiet;
        if (ccm_init() != 0)
            return fail("ccm_init failed") ? 0 : 1;
    }
    const double runS = g_quick ? 2 : 10;
    const int pdus = g_quick ? 50 : 1000;
    const int floodS = g_quick ? 2 : 5;

    printf("Ethernet OAM on a veth pair, timed by tshark on the line side (load %s)\n\n", loadBefore.c_str());
    printf("CCM schedule, %.0f s each\n", runS);
    printf("  %-14s %8s %7s %15s %12s %13s\n", "sender", "interval", "frames", "mean interval", "p99 dev", "drift");
    for (int interval : {100, 10}) {
        Schedule ours, ping;
        // The two senders run one after the other, so neither loads the link during the other's
        // measurement.
        if (!ccmSchedule(w, interval, runS, &ours) || !pingSchedule(w, interval, runS, &ping))
            return 1;
        printSchedule("CCM", interval, ours);
        printSchedule(interval == 100 ? "ping -i 0.1" : "ping -i 0.01", interval, ping);
    }
    // The goals are printed for the reader; missing one does not change the exit status.
    printf("  goal: mean within 0.5 %% of the interval, p99 deviation <= 12 ms, drift <= 10 ms\n\n");

    Latency oam, ping;
    if (!oamLatency(w, pdus, &oam) || !pingLatency(w, pdus, &ping))
        return 1;
    printf("Answer latency, %d requests (OAM at 9 a second, ping at 100)\n", pdus);
    printf("  %-22s %6s %10s %10s\n", "", "n", "median", "p99");
    printf("  %-22s %6zu %7.0f us %7.0f us\n", "OAM PDU -> answer", oam.n, oam.medianUs, oam.p99Us);
    printf("  %-22s %6zu %7.0f us %7.0f us\n", "ping round trip", ping.n, ping.medianUs, ping.p99Us);
    printf("  OAM median / ping median: %.2f (goal <= 5)\n\n", oam.medianUs / ping.medianUs);

    Cpu cpu;
    if (!receiveCpu(w, floodS, &cpu))
        return 1;
    printf("Receive CPU while iperf3 floods usb0 with 32-byte UDP datagrams for %d s (%lld frames)\n", floodS,
           cpu.frames);
    printf("  %-22s %10s %20s\n", "", "CPU s", "CPU s / 100k frames");
    // Scaled to 100,000 frames: 0.5 s of CPU over 400,000 frames prints as 0.1250.
    printf("  %-22s %10.3f %20.4f\n", "ccm_rx thread", cpu.ours, cpu.ours * 1e5 / static_cast<double>(cpu.frames));
    printf("  %-22s %10.3f %20.4f\n", "tcpdump -w /dev/null", cpu.tcpdump,
           cpu.tcpdump * 1e5 / static_cast<double>(cpu.frames));
    printf("  ccm_rx / tcpdump: %.2f (goal <= 1)\n\n", cpu.ours / cpu.tcpdump);
    printf("load after: %s\n", loadavg().c_str());
    {
        benchutil::QuietStdout quiet;
        // Runs while w still exists, so the module stops before the namespaces are torn down.
        ccm_exit();
    }
    return 0;
}
