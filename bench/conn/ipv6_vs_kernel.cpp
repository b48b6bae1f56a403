// netagent's IPv6 autoconfiguration beside the kernel's own, in the
// connection testbed with radvd answering solicitations, alternating rounds:
//   ours:    `ipv6 --auto --no-gw-dns` command -> final report with step pass
//   kernel:  eth2 bounced with accept_ra/autoconf on -> a global address that
//            is no longer tentative
//   floor:   `rdisc6 -1 eth2` (one solicitation, one advertisement)
// and the host duplicate: `ipv6 --static` of h1's address -> 20109 beside
// `ndisc6 -1` for the same address.
// Run as root: build/bin/ipv6_vs_kernel [rounds]
#include "conn_testbed.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using conntest::cliReports;
using conntest::ConnTestbed;

namespace {

// The steady clock can't be set back or stepped, so the difference of two readings is a true
// duration even if the system time is adjusted during a run.
double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sorts its own copy, so the caller's samples keep their order. With an even count it takes the
// upper of the two middle values: of 20 samples, v[10], the 11th smallest. No samples give -1,
// which no real duration can be.
double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 20;
    std::string why = b500test::netnsUnavailable();
    if (!why.empty()) {
        printf("skipped: %s\n", why.c_str());
        return 0;
    }
    ConnTestbed bed;
    if (!bed.up(&why)) {
        fprintf(stderr, "testbed: %s\n", why.c_str());
        return 1;
    }
    // radvd expects a router's setup, so forwarding goes on before it starts.
    bed.lanNs().run({"sysctl", "-qw", "net.ipv6.conf.all.forwarding=1"});
    const std::string conf = bed.dir() + "/radvd.conf";
    std::ofstream(conf) << "interface br0 {\n  AdvSendAdvert on;\n  MinRtrAdvInterval 3;\n  MaxRtrAdvInterval 4;\n"
                        << "  AdvDefaultLifetime 600;\n  prefix 2001:db8:1::/64 { AdvOnLink on; AdvAutonomous on; };\n};\n";
    if (!bed.startLanPeer({"radvd", "-n", "-m", "stderr", "-C", conf, "-p", bed.dir() + "/radvd.pid"}, &why)) {
        fprintf(stderr, "radvd: %s\n", why.c_str());
        return 1;
    }
    // With nodad the address is usable at once instead of staying tentative first, so it can
    // already answer as the duplicate that the last two timings of each round look for.
    bed.hostNs().ip({"addr", "add", "2001:db8:1::77/64", "dev", "eth0", "nodad"});
    auto& ns = bed.agentNs();
    std::vector<double> ours, kernel, floor, dupOurs, dupNdisc;
    for (int i = 0; i < rounds; ++i) {
        double t0 = nowMs();
        auto r = bed.cli({"ipv6", "--port", "1", "--auto", "--no-gw-dns"});
        if (r.exitCode == 0)
            ours.push_back(nowMs() - t0);
        // Ends our connection before the kernel's turn, so that the next round's command starts
        // from a disconnected port again.
        bed.cli({"disconnect", "--port", "1"});

        // These must be set before the link comes up, because the kernel solicits routers and
        // starts autoconfiguration on that event.
        for (const char* s : {"accept_ra=1", "autoconf=1", "dad_transmits=1", "router_solicitations=1"})
            ns.run({"sysctl", "-qw", std::string("net.ipv6.conf.eth2.") + s});
        // Link down and the flush remove the address of an earlier round; otherwise the poll below
        // could find it straight away and record a time near zero.
        ns.run({"ip", "link", "set", "eth2", "down"});
        ns.run({"ip", "-6", "addr", "flush", "dev", "eth2", "scope", "global"});
        t0 = nowMs();
        ns.run({"ip", "link", "set", "eth2", "up"});
        const double end = t0 + 20000;
        while (nowMs() < end) {
            // The -tentative filter hides an address until duplicate address detection has
            // finished, so the kernel's time includes that step. A round that reaches the 20 s
            // deadline adds no sample.
            auto a = ns.run({"ip", "-6", "-o", "addr", "show", "dev", "eth2", "scope", "global", "-tentative"});
            if (a.out.find("2001:db8:1:") != std::string::npos) {
                kernel.push_back(nowMs() - t0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Switches the kernel's handling of advertisements off again and drops its address, so
        // neither carries over into the later timings.
        ns.run({"sysctl", "-qw", "net.ipv6.conf.eth2.accept_ra=0"});
        ns.run({"ip", "-6", "addr", "flush", "dev", "eth2", "scope", "global"});

        t0 = nowMs();
        if (ns.run({"rdisc6", "-1", "eth2"}).exitCode == 0)
            floor.push_back(nowMs() - t0);

        t0 = nowMs();
        auto d = bed.cli({"ipv6", "--port", "1", "--static", "--addr", "2001:db8:1::77/64", "--no-gw-dns"});
        // Read before the output is searched, so parsing isn't counted. The sample depends on a
        // 20109 report and not on the exit code, since a duplicate is the expected outcome here.
        const double dupAt = nowMs();
        if (!cliReports(d.out, 20109).empty())
            dupOurs.push_back(dupAt - t0);
        t0 = nowMs();
        if (ns.run({"ndisc6", "-1", "2001:db8:1::77", "eth2"}).exitCode == 0)
            dupNdisc.push_back(nowMs() - t0);
    }
    const std::string load = b500::runProcess({"cat", "/proc/loadavg"}).out;
    printf("IPv6 autoconfiguration: netagent vs the kernel, %d rounds, medians in ms; load %s", rounds, load.c_str());
    printf("%-46s %9.1f\n", "ours: command -> final pass", median(ours));
    printf("%-46s %9.1f\n", "kernel SLAAC: link up -> non-tentative address", median(kernel));
    printf("%-46s %9.1f\n", "rdisc6 -1 (floor)", median(floor));
    printf("%-46s %9.1f\n", "host duplicate: command -> 20109 (exit)", median(dupOurs));
    printf("%-46s %9.1f\n", "ndisc6 -1", median(dupNdisc));
    // The >= 0 tests keep an empty series from passing: its median of -1 would otherwise lie below
    // every limit. With a kernel median of 1500 ms, ours may be up to 1800 ms.
    printf("goal: auto <= kernel + 300 ms: %s\n",
           median(ours) >= 0 && median(kernel) >= 0 && median(ours) <= median(kernel) + 300 ? "met" : "NOT met");
    printf("goal: 20109 <= ndisc6 + 50 ms: %s\n",
           median(dupOurs) >= 0 && median(dupNdisc) >= 0 && median(dupOurs) <= median(dupNdisc) + 50 ? "met"
                                                                                                : "NOT met");
    return 0;
}
