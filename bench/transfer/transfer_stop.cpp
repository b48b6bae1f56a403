// How soon the final report of a transfer test follows its stop, in every
// phase of the FTP, HTTP and TCP throughput tests: netagent in network
// namespaces of the program's own, driven by iptools-cli (root only).
//
//   transfer_stop [runs]     default 3 runs per phase; median and worst shown
//
// The time runs from iptools-cli sending the stop command to its receiving
// the final report, so it holds the agent's dispatch, the SIGTERM to the
// job and the job's way out. Target: 500 ms, except a pending TCP connect,
// which TCP_SYNCNT ends about 3 s after it began.
#include "transfer_testbed.h"

#include <algorithm>
#include <cstdio>
#include <regex>

using namespace transfertest;

namespace {

constexpr uint64_t kGiB = 1ull << 30;

// Milliseconds from the stop to the final report, -1 when the run failed.
long long stopToFinal(TransferTestbed& bed, const StopCase& c)
{
    auto r = bed.cli(c.args, 60000);
    auto lines = linesOfType(parseCliLines(r.out), c.finalType);
    std::smatch m;
    static const std::regex sent(R"(stop sent at (\d+) ms)");
    if (lines.empty() || lines.back().num("flag_running") != 0 || !std::regex_search(r.err, m, sent)) {
        fprintf(stderr, "%s failed:\n%s%s\n", c.name, r.out.c_str(), r.err.c_str());
        return -1;
    }
    return lines.back().ms - std::stoll(m[1]);
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    std::string why = b500test::netnsUnavailable();
    if (!why.empty()) {
        printf("transfer_stop: %s\n", why.c_str());
        return 0;
    }
    TransferTestbed bed;
    if (!bed.up({}, &why) || !bed.peers().sparseFile("5G", 5 * kGiB, &why) ||
        !bed.peers().sparseFile("slow", 1 << 20, &why) || !bed.peers().startFtp("192.0.2.2", 21, false, &why) ||
        !bed.peers().startHttp({"192.0.2.2"}, 80, &why) || !bed.peers().startSink(5001, &why)) {
        fprintf(stderr, "transfer_stop: %s\n", why.c_str());
        return 1;
    }
    printf("%-14s %10s %10s %10s\n", "phase", "median ms", "worst ms", "target ms");
    for (const StopCase& c : stopCases(bed.passwordFile())) {
        std::vector<long long> ms;
        for (int i = 0; i < runs; ++i) {
            long long v = stopToFinal(bed, c);
            if (v >= 0)
                ms.push_back(v);
        }
        std::sort(ms.begin(), ms.end());
        bool connect = std::string(c.name) == "tcp connect";
        if (ms.empty())
            printf("%-14s %10s %10s %10d\n", c.name, "-", "-", connect ? 3000 : 500);
        else
            printf("%-14s %10lld %10lld %10d\n", c.name, ms[ms.size() / 2], ms.back(), connect ? 3000 : 500);
        fflush(stdout);
    }
    return 0;
}
