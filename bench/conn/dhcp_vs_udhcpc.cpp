// netagent's DHCP client beside udhcpc and dhclient, in the connection
// testbed against one dnsmasq (--no-ping): 20 alternating rounds each,
// medians and 95th percentiles side by side.
//   ours:     DISCOVER -> ACK on the wire, command -> ACK on the wire (the
//             lease), command -> final report (the 1 s conflict ARP after
//             the ACK as its own row)
//   udhcpc, dhclient: wall time and DISCOVER -> ACK on the wire
//   no server: our time to fail beside udhcpc -t 3 -T 2 -n
// Run as root: build/bin/dhcp_vs_udhcpc [rounds]
#include "conn_testbed.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using conntest::ConnTestbed;

namespace {

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The wall clock, which the capture's time stamps keep.
double epochMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Stat {
    std::vector<double> v;
    double pct(double p) const
    {
        if (v.empty())
            return -1;
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        size_t i = static_cast<size_t>(p * (s.size() - 1) + 0.5);
        return s[i];
    }
};

std::string cell(double v)
{
    char b[32];
    snprintf(b, sizeof b, "%9.1f", v);
    return v < 0 ? "        -" : b;
}

void row(const char* name, const Stat& a, const Stat& b)
{
    double am = a.pct(0.5), bm = b.pct(0.5);
    std::string ratio = "     -";
    if (am >= 0 && bm > 0) {
        char r[16];
        snprintf(r, sizeof r, "%6.2f", am / bm);
        ratio = r;
    }
    printf("%-34s %s %s   %s %s   %s\n", name, cell(am).c_str(), cell(a.pct(0.95)).c_str(), cell(bm).c_str(),
           cell(b.pct(0.95)).c_str(), ratio.c_str());
}

struct WireTx {
    double discoverMs, ackMs;  // wall clock
};

// DISCOVER and ACK of every transaction that had both.
std::vector<WireTx> wireTimes(ConnTestbed& bed, const std::string& pcap)
{
    std::string out = bed.readCapture(pcap, {"-Y", "dhcp", "-T", "fields", "-e", "frame.time_epoch", "-e", "dhcp.id",
                                            "-e", "dhcp.option.dhcp"});
    std::map<std::string, std::pair<double, double>> byXid;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        double t;
        std::string xid;
        int type;
        if (!(f >> t >> xid >> type))
            continue;
        auto& e = byXid[xid];
        if (type == 1 && e.first == 0)
            e.first = t;
        if (type == 5 && e.second == 0)
            e.second = t;
    }
    std::vector<WireTx> txs;
    for (const auto& x : byXid)
        if (x.second.first > 0 && x.second.second > 0)
            txs.push_back({x.second.first * 1000.0, x.second.second * 1000.0});
    return txs;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 20;
    std::string why = b500test::netnsUnavailable();
    if (!why.empty()) {
        fprintf(stderr, "dhcp_vs_udhcpc: %s\n", why.c_str());
        return 1;
    }
    ConnTestbed bed;
    if (!bed.up(&why) || !bed.startDhcp(&why) || !bed.startCapture(&why, "udp port 67 or udp port 68")) {
        fprintf(stderr, "dhcp_vs_udhcpc: %s\n", why.c_str());
        return 1;
    }
    Stat toAck, toFinal, conflict, udhcpcWall, dhclientWall;
    // Every client run: o(urs), u, d, its start on the wall clock and, for
    // ours, the final report's time after the start. A transaction on the
    // wire belongs to the last run started before its DISCOVER (dhclient's
    // later rounds may ask for their old lease without one).
    struct Run {
        char kind;
        double startMs, finMs;
    };
    std::vector<Run> runs;
    for (int i = 0; i < rounds; ++i) {
        const double sent = epochMs();
        auto r = bed.cli({"ipv4", "--port", "1", "--dhcp", "--no-gw-dns"});
        double fin = -1;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            if (line.find("(20106)") != std::string::npos)
                fin = atof(line.c_str());
        const bool ok = r.exitCode == 0 && fin >= 0;
        if (ok)
            toFinal.v.push_back(fin);
        runs.push_back({'o', sent, ok ? fin : -1});
        runs.push_back({'u', epochMs(), 0});
        double t0 = nowMs();
        auto u = bed.agentNs().run({"udhcpc", "-f", "-q", "-n", "-i", "eth1", "-s", "/bin/true"});
        if (u.exitCode == 0)
            udhcpcWall.v.push_back(nowMs() - t0);
        runs.push_back({'d', epochMs(), 0});
        t0 = nowMs();
        auto d = bed.agentNs().run({"dhclient", "-1", "-sf", "/bin/true", "-lf", bed.dir() + "/dhclient.leases", "-pf",
                                    bed.dir() + "/dhclient.pid", "eth1"});
        if (d.exitCode == 0)
            dhclientWall.v.push_back(nowMs() - t0);
        // dhclient may leave the address on the device: the next round starts clean.
        bed.agentNs().run({"ip", "-4", "addr", "flush", "dev", "eth1"});
    }
    Stat wireOurs, wireU, wireD;
    for (const WireTx& tx : wireTimes(bed, bed.stopCapture())) {
        const Run* run = nullptr;
        for (const Run& r : runs)
            if (r.startMs <= tx.discoverMs)
                run = &r;
        if (!run)
            continue;
        (run->kind == 'o' ? wireOurs : run->kind == 'u' ? wireU : wireD).v.push_back(tx.ackMs - tx.discoverMs);
        if (run->kind == 'o' && run->finMs >= 0) {
            toAck.v.push_back(tx.ackMs - run->startMs);
            conflict.v.push_back(run->startMs + run->finMs - tx.ackMs);
        }
    }

    // No server.
    bed.stopDhcp();
    Stat failOurs, failU;
    double t0 = nowMs();
    bed.cli({"ipv4", "--port", "1", "--dhcp", "--no-gw-dns"});
    failOurs.v.push_back(nowMs() - t0);
    t0 = nowMs();
    bed.agentNs().run({"udhcpc", "-f", "-q", "-n", "-t", "3", "-T", "2", "-i", "eth1", "-s", "/bin/true"});
    failU.v.push_back(nowMs() - t0);

    std::string load = b500::runProcess({"cat", "/proc/loadavg"}).out;
    printf("DHCP client: netagent vs udhcpc and dhclient, %d rounds each, times in ms; load %s", rounds, load.c_str());
    printf("%-34s %9s %9s   %9s %9s   %6s\n", "", "median", "p95", "median", "p95", "ratio");
    row("wire DISCOVER->ACK: ours | udhcpc", wireOurs, wireU);
    row("wire DISCOVER->ACK: ours | dhclient", wireOurs, wireD);
    row("command->ACK on the wire | udhcpc wall", toAck, udhcpcWall);
    row("command->final | dhclient wall", toFinal, dhclientWall);
    row("conflict ARP (final - ACK) | -", conflict, Stat());
    row("no server: ours | udhcpc -t 3 -T 2", failOurs, failU);
    const double wireGoal = wireU.pct(0.5) * 1.2;
    const double stepGoal = udhcpcWall.pct(0.5) + 50;
    printf("goal: wire time <= 1.2 x udhcpc's (%.1f <= %.1f): %s\n", wireOurs.pct(0.5), wireGoal,
           wireOurs.pct(0.5) <= wireGoal ? "met" : "NOT met");
    printf("goal: command->ACK <= udhcpc wall + 50 ms (%.1f <= %.1f): %s\n", toAck.pct(0.5), stepGoal,
           toAck.pct(0.5) <= stepGoal ? "met" : "NOT met");
    return 0;
}
