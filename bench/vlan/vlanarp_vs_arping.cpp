// netagent's VLAN ARP and address resolution beside arping and arp-scan on
// the same wire (the VLAN testbed: agent namespace, far bridge with the
// kernel peer and the tagged responder).
//
//   vlanarp_vs_arping [runs]     default 20
//
// Untagged against the kernel peer: our host_resp (addrres, and vlanarp
// with no tag) against "arping -c 1" and arp-scan's RTT of the one host;
// inside VLAN 10 against the responder: vlanarp against "arping -V 10" and
// "arp-scan --vlan=10". Also the wall time from the command to our final
// report (iptools-cli's own clock). Medians of the runs, with ratios.
#include "bench_util.h"
#include "vlan_testbed.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using namespace vlantest;
using vlanbench::load;
using vlanbench::median;

namespace {

// Our test: host_resp (µs) and the command-to-report time (ms) of one run.
bool ours(VlanTestbed& bed, const std::vector<std::string>& args, int type, double* respUs, double* wallMs)
{
    b500::ProcessResult r = bed.cli(args);
    auto lines = transfertest::linesOfType(transfertest::parseCliLines(r.out), type);
    if (lines.empty() || r.exitCode != 0) {
        fprintf(stderr, "%s%s\n", r.out.c_str(), r.err.c_str());
        return false;
    }
    *respUs = static_cast<double>(lines.back().num("host_resp"));
    *wallMs = static_cast<double>(lines.back().ms);
    return true;
}

// A round trip in µs out of a tool's output ("time=93.4 usec", "RTT=0.112 ms").
bool toolRtt(const std::string& out, const std::regex& re, double* us)
{
    std::smatch m;
    if (!std::regex_search(out, m, re))
        return false;
    double v = std::stod(m[1]);
    std::string unit = m[2];
    *us = unit == "usec" ? v : unit == "msec" || unit == "ms" ? v * 1000 : v * 1e6;
    return true;
}

struct Row {
    const char* what;
    std::vector<double> us;
    std::vector<double> wallMs;
};

void print(const Row& r, double reference)
{
    double m = median(r.us);
    printf("  %-34s %10.1f", r.what, m);
    if (reference > 0)
        printf("   %6.2fx", m / reference);
    else
        printf("          ");
    if (!r.wallMs.empty())
        printf("   %8.1f", median(r.wallMs));
    printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? atoi(argv[1]) : 20;
    if (geteuid() != 0) {
        fprintf(stderr, "needs root (network namespaces)\n");
        return 2;
    }
    VlanTestbed bed;
    std::string why;
    if (!bed.up(&why, {}, "err") || !bed.startResponder({"10=198.51.100.11=02:00:00:00:00:11"}, &why)) {
        fprintf(stderr, "testbed: %s\n", why.c_str());
        return 1;
    }
    const std::regex arpingRe(R"(time=([0-9.]+) (usec|msec|sec))");
    const std::regex scanRe(R"(RTT=([0-9.]+) (ms))");
    Row addr{"ours: addrres", {}, {}}, vlan0{"ours: vlanarp, no tag", {}, {}}, arping{"arping -c 1", {}, {}},
        scan{"arp-scan (one host)", {}, {}};
    Row vlan10{"ours: vlanarp --vlan 10", {}, {}}, arping10{"arping -V 10 -c 1", {}, {}},
        scan10{"arp-scan --vlan=10", {}, {}};
    for (int i = 0; i < runs; ++i) {
        double us, ms;
        if (ours(bed, {"addrres", "--port", "1", "--host", VlanTestbed::kPeer4}, eIPC_rpt_NetAddrRes_result, &us, &ms)) {
            addr.us.push_back(us);
            addr.wallMs.push_back(ms);
        }
        if (ours(bed, {"vlanarp", "--port", "1", "--host", VlanTestbed::kPeer4, "--time-out", "2"},
                 eIPC_rpt_VLANARP_result, &us, &ms)) {
            vlan0.us.push_back(us);
            vlan0.wallMs.push_back(ms);
        }
        if (ours(bed, {"vlanarp", "--port", "1", "--host", "198.51.100.11", "--vlan", "10", "--time-out", "2"},
                 eIPC_rpt_VLANARP_result, &us, &ms)) {
            vlan10.us.push_back(us);
            vlan10.wallMs.push_back(ms);
        }
        b500::ProcessResult r = bed.agentNs().run({"arping", "-c", "1", "-I", "eth1", VlanTestbed::kPeer4});
        if (toolRtt(r.out, arpingRe, &us))
            arping.us.push_back(us);
        r = bed.agentNs().run({"arping", "-c", "1", "-V", "10", "-I", "eth1", "198.51.100.11"});
        if (toolRtt(r.out, arpingRe, &us))
            arping10.us.push_back(us);
        r = bed.agentNs().run({"arp-scan", "-D", "-I", "eth1", VlanTestbed::kPeer4});
        if (toolRtt(r.out, scanRe, &us))
            scan.us.push_back(us);
        r = bed.agentNs().run({"arp-scan", "-D", "--vlan=10", "-I", "eth1", "198.51.100.11"});
        if (toolRtt(r.out, scanRe, &us))
            scan10.us.push_back(us);
    }
    printf("VLAN ARP and address resolution against arping and arp-scan (%d runs, medians; load %s)\n", runs,
           load().c_str());
    printf("  %-34s %10s   %7s   %8s\n", "", "resp us", "/arping", "wall ms");
    printf(" untagged, kernel peer:\n");
    const double ref = median(arping.us);
    print(addr, ref);
    print(vlan0, ref);
    print(arping, ref);
    print(scan, ref);
    printf(" VLAN 10, tagged responder:\n");
    const double ref10 = median(arping10.us);
    print(vlan10, ref10);
    print(arping10, ref10);
    print(scan10, ref10);
    printf(" guideline: our median response <= arping's + 100 us (untagged: %+.1f us, VLAN 10: %+.1f us)\n",
           median(vlan0.us) - ref, median(vlan10.us) - ref10);
    printf(" samples: addrres %zu, vlanarp %zu/%zu, arping %zu/%zu, arp-scan %zu/%zu\n", addr.us.size(),
           vlan0.us.size(), vlan10.us.size(), arping.us.size(), arping10.us.size(), scan.us.size(), scan10.us.size());
    return 0;
}
