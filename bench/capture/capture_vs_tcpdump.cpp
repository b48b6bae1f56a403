// netagent's capture on port 3 (capture size 20 MiB) and
// "tcpdump -B 4096 -s 2048 -w" on the same veth end at once, while trafgen
// (one CPU) sends frames with sequence numbers from the other end (root).
//
//   capture_vs_tcpdump [steps...]     default: every step below
//
// Steps: 64-byte frames at 10 k, 100 k, 300 k frames a second and as fast as
// trafgen goes; 1,514-byte frames at 81,274 a second (a 1 GbE line) and as
// fast as it goes. Each step sends no more than the 20 MiB capture holds.
// Per step: frames sent, captured by each, our gaps (sequence numbers tcpdump
// has and we lack), our ring drops (the agent's log), CPU per frame (utime +
// stime of the capture job and of tcpdump over the frames each captured).
// Goals: loss <= 0.1 % where tcpdump loses none; CPU per frame <= 2x tcpdump's.
#include "capture_bed.h"
#include "test_env.h"
#include "transfer_testbed.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <set>
#include <thread>
#include <unistd.h>

using namespace b500test;

namespace {

struct Step {
    const char* name;
    int size;
    long rate;   // frames a second, 0: as fast as trafgen goes
    long count;
};

const Step kSteps[] = {
    {"64B@10k", 64, 10000, 30000},      {"64B@100k", 64, 100000, 300000},
    {"64B@300k", 64, 300000, 300000},   {"64B@top", 64, 0, 300000},
    {"1514B@81274", 1514, 81274, 13000}, {"1514B@top", 1514, 0, 13000},
};

struct Row {
    long sent = 0, ours = 0, theirs = 0, gaps = 0, drops = 0;
    double oursCpu = 0, theirsCpu = 0;
    bool ok = false;
};

std::set<long> sequences(const std::vector<PcapRecord>& recs)
{
    std::set<long> s;
    for (const PcapRecord& r : recs) {
        long seq = CaptureBed::sequenceOf(r.data);
        if (seq >= 0)
            s.insert(seq);
    }
    return s;
}

// Total of the "N frames dropped" lines of the agent's log since `from`.
long dropsIn(const std::string& log, size_t from)
{
    long total = 0;
    std::regex re("([0-9]+) frames dropped: the sample buffer was full");
    if (getenv("CAPTURE_BENCH_LOG"))
        fprintf(stderr, "%s\n", log.substr(std::min(from, log.size())).c_str());
    std::string tail = log.substr(std::min(from, log.size()));
    for (std::sregex_iterator it(tail.begin(), tail.end(), re), end; it != end; ++it)
        total += std::stol((*it)[1]);
    return total;
}

Row runStep(CaptureBed& bed, const Step& s)
{
    Row row;
    const std::string theirs = bed.scratch() + "/tcpdump.pcap";
    std::string why;
    Peer tcpdump, gen;
    if (!bed.startTcpdump(tcpdump, theirs, &why)) {
        fprintf(stderr, "%s: %s\n", s.name, why.c_str());
        return row;
    }
    const size_t logFrom = bed.agent().err().size();
    // Our capture runs from before the first frame until after the last.
    const double sendS = s.rate ? static_cast<double>(s.count) / s.rate : 2.0;
    const int forS = static_cast<int>(sendS + 4);
    std::atomic<double> jobCpu{0};
    std::atomic<bool> running{true};
    b500::ProcessResult cli;
    std::thread capture([&] {
        cli = bed.agent().cli({"--timeout", "60", "pcap", "--port", "3", "--buffer-size", "4", "--for",
                               std::to_string(forS)},
                              "", (forS + 60) * 1000LL);
        running = false;
    });
    // The job's CPU, read until it ends.
    std::thread watch([&] {
        pid_t job = -1;
        while (running) {
            if (job < 0)
                job = bed.captureJob();
            if (job > 0) {
                double c = processCpuSeconds(job);
                if (c >= 0)
                    jobCpu = c;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (!bed.startTrafgen(gen, CaptureBed::sequenceConfig(s.size), s.count, s.rate, &why))
        fprintf(stderr, "%s: %s\n", s.name, why.c_str());
    gen.waitExit(static_cast<int>((sendS + 30) * 1000));
    capture.join();
    watch.join();
    row.theirsCpu = processCpuSeconds(tcpdump.pid());
    tcpdump.stop();

    std::vector<PcapRecord> ours, all;
    readPcapFile(bed.captureFile(), &ours);
    readPcapFile(theirs, &all);
    unlink(theirs.c_str());
    const std::set<long> a = sequences(ours), b = sequences(all);
    row.sent = s.count;
    row.ours = static_cast<long>(a.size());
    row.theirs = static_cast<long>(b.size());
    for (long seq : b)
        row.gaps += !a.count(seq);
    row.drops = dropsIn(bed.agent().err(), logFrom);
    row.oursCpu = jobCpu;
    auto lines = transfertest::linesOfType(transfertest::parseCliLines(cli.out), 20123);
    row.ok = !lines.empty() && lines.back().num("overall_step") == 6;
    if (!row.ok)
        fprintf(stderr, "%s: the capture did not end well:\n%s%s\n", s.name, cli.out.c_str(), cli.err.c_str());
    return row;
}

}  // namespace

int main(int argc, char** argv)
{
    std::set<std::string> only(argv + 1, argv + argc);
    CaptureBed bed;
    std::string why;
    if (!bed.up(&why)) {
        fprintf(stderr, "capture_vs_tcpdump: %s\n", why.c_str());
        return 2;
    }
    printf("capture_vs_tcpdump: port 3 (20 MiB) and tcpdump -B 4096 -s 2048 on one veth end; trafgen on one CPU\n");
    printf("%-12s %8s %8s %8s %7s %6s %8s %10s %10s %6s %s\n", "step", "sent", "ours", "tcpdump", "gaps", "drops",
           "loss%", "us/fr ours", "us/fr tcpd", "ratio", "goals");
    int failed = 0;
    for (const Step& s : kSteps) {
        if (!only.empty() && !only.count(s.name))
            continue;
        Row r = runStep(bed, s);
        const double loss = r.theirs ? 100.0 * r.gaps / r.theirs : 0;
        const double usOurs = r.ours ? 1e6 * r.oursCpu / r.ours : 0;
        const double usTheirs = r.theirs ? 1e6 * r.theirsCpu / r.theirs : 0;
        const double ratio = usTheirs > 0 ? usOurs / usTheirs : 0;
        const bool lossless = r.theirs == r.sent;
        const bool goalLoss = !lossless || loss <= 0.1;
        const bool goalCpu = ratio <= 2.0;
        failed += !(r.ok && goalLoss && goalCpu);
        printf("%-12s %8ld %8ld %8ld %7ld %6ld %8.3f %10.3f %10.3f %6.2f %s%s%s\n", s.name, r.sent, r.ours, r.theirs,
               r.gaps, r.drops, loss, usOurs, usTheirs, ratio, goalLoss ? "loss ok" : "LOSS",
               lossless ? "" : " (tcpdump lost too)", goalCpu ? ", cpu ok" : ", CPU");
        fflush(stdout);
    }
    return failed ? 1 : 0;
}
