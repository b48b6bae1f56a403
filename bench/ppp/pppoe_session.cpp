// Whole PPPoE sessions of ppp-session (kernel stand-in) in namespaces:
//  1. first PADI to inet4up_step pass against the test AC (CHAP), median and
//     worst of N runs, beside the floor the session loop's pauses set (the
//     999,999 us before the channel, 20 ms before each control packet we
//     send, 10 + 10 ms before IPCP and the interface, and the AC's 3 s
//     restart for each of its requests lost before the channel) and beside a
//     pause-free client: the round trips of discovery (2), LCP (1), CHAP (1)
//     and IPCP (2) times the veth round-trip time of the same run;
//  2. discovery against pppoe-server: PADI to PADS on the wire (a capture on
//     the agent's side), ours beside "pppoe -d";
//  3. Discard-Request floods from the AC at 1k, 10k and 50k a second for 5 s:
//     offered, delivered by the stand-in, dropped, and the job's CPU time.
// Run as root: build/bin/pppoe_session [runs]
#include "netns.h"
#include "process.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using b500test::NetNs;
using b500test::Peer;

namespace {

// Runs real client processes against an access concentrator in a second namespace and derives the
// results from what they leave behind: output files, the AC's log, a packet capture and exit
// accounting. The main function sets these three paths first, since the helpers build file names
// and commands from them. A session run starts its server, gives it time to come up, starts the
// client, polls the client's output for a step and stops both before the results are read. A time
// that could not be measured is -1.
std::string g_bin, g_src, g_dir;

// Compared directly with the times in the AC's log, so both must use the system-wide monotonic
// clock.
double monoMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A file that does not exist yet reads as empty, which lets the waiting loops poll before its
// writer has created it.
std::string slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);)
        out.push_back(l);
    return out;
}

// Seconds become milliseconds: "t": 12.5 gives 12500. A line without the key gives -1.
double jsonTime(const std::string& line)
{
    const size_t p = line.find("\"t\": ");
    return p == std::string::npos ? -1 : atof(line.c_str() + p + 5) * 1e3;
}

bool has(const std::string& s, const std::string& w) { return s.find(w) != std::string::npos; }

// For an even count this is the upper of the two middle values: with 20 runs, v[10], the eleventh
// smallest.
double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double worst(const std::vector<double>& v) { return v.empty() ? -1 : *std::max_element(v.begin(), v.end()); }

// A started client; status and ru are filled only when stopClient reaps it, and pid is not
// positive when there is no child to stop.
struct Client {
    pid_t pid = -1;
    std::string out;
    rusage ru{};
    int status = -1;
};

Client startClient(NetNs& ns, const std::vector<std::string>& extra, const std::string& tag)
{
    Client c;
    c.out = g_dir + "/client-" + tag + ".out";
    // Output left by an earlier run with the same tag would satisfy waitFor at once.
    unlink(c.out.c_str());
    b500::SpawnOptions so;
    so.netnsFd = ns.fd();
    so.stdoutPath = c.out;
    so.stderrPath = c.out + ".err";
    so.env = {"B500_FAKEROOT=" + g_dir + "/root"};
    std::vector<std::string> argv = {g_bin + "/ppp-session", "pppoe", "--port", "1", "--dev", "eth1", "--user", "u1",
                                     "--password-file", g_dir + "/pw"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::string why;
    c.pid = b500::spawnProcess(argv, so, &why);
    if (c.pid < 0)
        fprintf(stderr, "ppp-session not started: %s\n", why.c_str());
    return c;
}

// Waits until the client's output holds what; the monotonic time it was seen, -1 on time-out.
double waitFor(const Client& c, const std::string& what, double timeoutMs)
{
    const double end = monoMs() + timeoutMs;
    while (monoMs() < end) {
        if (has(slurp(c.out), what))
            return monoMs();
        usleep(2000);
    }
    return -1;
}

// Blocks until the child has exited after SIGTERM. wait4 is used because it also returns the
// child's CPU use; resetting pid makes a second call do nothing.
void stopClient(Client* c)
{
    if (c->pid <= 0)
        return;
    kill(c->pid, SIGTERM);
    wait4(c->pid, &c->status, 0, &c->ru);
    c->pid = -1;
}

bool startAc(Peer& ac, NetNs& ns, const std::vector<std::string>& extra, const std::string& log)
{
    // A "ready" left by the previous AC would end the wait below too early.
    unlink(log.c_str());
    std::vector<std::string> argv = {"python3", g_src + "/tests/ppp/peers/test_ac.py", "--dev", "ac0",
                                     "--password-file", g_dir + "/pw", "--log", log};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::string why;
    if (!ac.start(ns, argv, Peer::Options{}, &why)) {
        fprintf(stderr, "test AC not started: %s\n", why.c_str());
        return false;
    }
    return ac.waitUntil([&] { return has(slurp(log), "\"ready\""); }, 20000);
}

// Average round trip of five pings: "= 0.031/0.045/0.060/0.008 ms" gives 0.045. Needs the
// addresses main puts on both ends.
double vethRttMs(NetNs& agent)
{
    auto r = agent.run({"ping", "-c", "5", "-i", "0.2", "-q", "192.0.2.2"});
    // rtt min/avg/max/mdev = a/b/c/d ms
    const size_t p = r.out.find(" = ");
    if (p == std::string::npos)
        return -1;
    double mn, avg;
    return sscanf(r.out.c_str() + p + 3, "%lf/%lf", &mn, &avg) == 2 ? avg : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const std::string why = b500test::netnsUnavailable();
    if (!why.empty()) {
        printf("pppoe_session: %s\n", why.c_str());
        return 0;
    }
    char exe[4096] = {};
    // readlink adds no terminating zero; the zeroed buffer and the size less one provide it.
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0)
        return 1;
    g_bin = std::string(exe).substr(0, std::string(exe).rfind('/'));
    g_src = getenv("B500_SOURCE_DIR") ? getenv("B500_SOURCE_DIR") : g_bin + "/../..";
    char tmpl[] = "/tmp/pppoe-bench-XXXXXX";
    g_dir = mkdtemp(tmpl);
    system(("mkdir -p " + g_dir + "/root/dev").c_str());
    std::ofstream(g_dir + "/pw") << "secret-1\n";

    NetNs agent("agent"), peer("ac");
    std::string err;
    if (!agent.ok() || !peer.ok() || !b500test::addVeth(agent, "eth1", peer, "ac0", &err)) {
        printf("pppoe_session: namespaces: %s\n", err.c_str());
        return 1;
    }
    // The addresses serve only the RTT pings; PPPoE runs directly on Ethernet.
    agent.addAddress("eth1", "192.0.2.1/24");
    peer.addAddress("ac0", "192.0.2.2/24");
    std::string load;
    {
        std::ifstream f("/proc/loadavg");
        std::getline(f, load);
    }
    printf("machine load (1/5/15 min, /proc/loadavg): %s\n\n", load.c_str());

    // --- 1. PADI to pass ------------------------------------------------------
    std::vector<double> ours, floors, pauseFree;
    for (int i = 0; i < runs; ++i) {
        Peer ac;
        const std::string log = g_dir + "/ac.log";
        if (!startAc(ac, peer, {"--auth", "chap"}, log))
            return 1;
        Client c = startClient(agent, {"--auth", "chap"}, "chap");
        const double up = waitFor(c, "inet4up_step=pass", 30000);
        stopClient(&c);
        ac.stop();
        // Measured after client and AC have been stopped, so the pings do not share the link with
        // session traffic.
        const double rtt = vethRttMs(agent);
        if (up < 0) {
            printf("run %d: no pass\n", i + 1);
            continue;
        }
        double firstPadi = -1, lastAcReq = -1;
        int acLcpReqs = 0;
        std::vector<double> ourCtl;
        for (const std::string& l : lines(slurp(log))) {
            const double t = jsonTime(l);
            // Later lines belong to the running session or its shutdown and must not count towards
            // the floor. This relies on the log being in time order.
            if (t > up)
                break;
            if (firstPadi < 0 && has(l, "\"code\": 9, \"dir\": \"in\""))
                firstPadi = t;
            // 34916 is 0x8864, the PPPoE session stage; "in" is seen from the AC, so these are
            // control packets from our client.
            if (has(l, "\"dir\": \"in\", \"eth\": 34916") && has(l, "\"ctl\": "))
                ourCtl.push_back(t);
            // 49185 is 0xc021, LCP, and control code 1 is a Configure-Request. Each one after the
            // first adds 3 s to the floor's restart term.
            if (has(l, "\"ctl\": 1, \"dir\": \"out\"") && has(l, "\"proto\": 49185")) {
                ++acLcpReqs;
                lastAcReq = t;
            }
        }
        ours.push_back(up - firstPadi);
        // The 3 s restart of an AC request lost before the channel covers the
        // 999,999 us pause; the 20 ms pauses of packets sent before the AC's
        // last request overlap it too.
        int after = 0;
        for (double t : ourCtl)
            after += t > lastAcReq;
        // With one AC request and 5 packets of ours after it: 999.999 + 100 + 20 = 1119.999 ms.
        // With two requests the restart wins: 3000 + 100 + 20 = 3120 ms.
        floors.push_back(std::max(999.999, 3000.0 * std::max(0, acLcpReqs - 1)) + 20.0 * after + 20.0);
        pauseFree.push_back(6 * rtt);
    }
    printf("first PADI to inet4up_step pass, CHAP, test AC (%zu runs), ms\n", ours.size());
    printf("%-44s %10s %10s\n", "", "median", "worst");
    printf("%-44s %10.1f %10.1f\n", "ours", median(ours), worst(ours));
    printf("%-44s %10.1f %10.1f\n", "floor of the prescribed pauses", median(floors), worst(floors));
    printf("%-44s %10.3f %10.3f\n", "pause-free client (6 round trips x veth RTT)", median(pauseFree), worst(pauseFree));
    std::vector<double> over;
    // Subtracted run by run, since the floor varies between runs; ours and floors are filled
    // together, so their indexes match.
    for (size_t i = 0; i < ours.size(); ++i)
        over.push_back(ours[i] - floors[i]);
    printf("%-44s %10.1f %10.1f   (guideline: <= 100)\n\n", "ours minus floor", median(over), worst(over));

    // --- 2. discovery against pppoe-server -------------------------------------
    // PADI to PADS on the wire (a capture on eth1), ours and pppoe -d's.
    auto padiToPads = [&](const std::function<void()>& run) {
        const std::string cap = g_dir + "/disc.pcap";
        unlink(cap.c_str());
        Peer tshark;
        if (!tshark.start(agent, {"tshark", "-q", "-i", "eth1", "-f", "ether proto 0x8863", "-w", cap},
                          Peer::Options{}, &err))
            return -1.0;
        // The client may start only once tshark is writing its file, or the first PADI could be
        // missed.
        tshark.waitUntil([&] { return !slurp(cap).empty(); }, 20000);
        run();
        usleep(300000);
        tshark.stop();
        auto r = agent.run({"tshark", "-r", cap, "-T", "fields", "-e", "frame.time_relative", "-e", "pppoe.code"});
        double padi = -1, pads = -1;
        for (const std::string& l : lines(r.out)) {
            double t = 0;
            unsigned code = 0;
            // The code may be printed as hex (0x09) or decimal (9); both forms are tried, and
            // lines matching neither are skipped.
            if (sscanf(l.c_str(), "%lf 0x%x", &t, &code) != 2 && sscanf(l.c_str(), "%lf %u", &t, &code) != 2)
                continue;
            // Only the first PADI (0x09) and the first PADS (0x65) count, so a repeated PADI
            // lengthens the result: 0.002 s to 0.0065 s gives 4.5 ms.
            if (code == 0x09 && padi < 0)
                padi = t;
            if (code == 0x65 && pads < 0)
                pads = t;
        }
        return padi >= 0 && pads >= 0 ? (pads - padi) * 1e3 : -1.0;
    };
    std::vector<double> oursDisc, theirs;
    for (int i = 0; i < 5; ++i) {
        Peer srv;
        if (!srv.start(peer, {"pppoe-server", "-F", "-I", "ac0", "-C", "srv-ac", "-L", "10.9.0.1", "-R", "10.9.0.10"},
                       Peer::Options{}, &err)) {
            printf("pppoe-server not started: %s\n", err.c_str());
            break;
        }
        // Nothing here signals that pppoe-server is listening, so it gets a fixed 300 ms.
        usleep(300000);
        const double a = padiToPads([&] {
            Client c = startClient(agent, {"--auth", "chap"}, "srv");
            waitFor(c, "discover_step=pass", 20000);
            stopClient(&c);
        });
        if (a >= 0)
            oursDisc.push_back(a);
        const double b = padiToPads([&] { agent.run({"pppoe", "-I", "eth1", "-d"}, b500::ProcessOptions{}); });
        if (b >= 0)
            theirs.push_back(b);
        srv.stop();
    }
    printf("discovery against pppoe-server (PADI to PADS on the wire, 5 runs), ms\n");
    printf("%-44s %10.1f %10.1f\n", "ours", median(oursDisc), worst(oursDisc));
    printf("%-44s %10.1f %10.1f\n", "pppoe -d", median(theirs), worst(theirs));
    if (median(theirs) > 0)
        printf("%-44s %10.2f            (guideline: <= 2)\n\n", "ratio", median(oursDisc) / median(theirs));

    // --- 3. Discard-Request floods -------------------------------------------
    printf("Discard-Request floods, 5 s each, once the session is up\n");
    printf("%-10s %10s %10s %10s %10s %12s\n", "rate/s", "offered", "delivered", "dropped", "lost", "job CPU ms");
    for (int rate : {1000, 10000, 50000}) {
        Peer ac;
        const std::string log = g_dir + "/ac-flood.log";
        if (!startAc(ac, peer, {"--auth", "chap", "--after", "0.5", "--mode", "discard-flood=" + std::to_string(rate)},
                     log))
            return 1;
        Client c = startClient(agent, {"--auth", "chap"}, "flood");
        waitFor(c, "inet4up_step=pass", 30000);
        // The flood lasts 5 s; if no flood-done line shows up within 20 s, the run goes on without
        // it.
        const double end = monoMs() + 20000;
        while (monoMs() < end && !has(slurp(log), "flood-done"))
            usleep(50000);
        usleep(300000);
        // Must come before the error output and c.ru are read: the CPU time is known only once the
        // child is reaped.
        stopClient(&c);
        ac.stop();
        long offered = 0;
        for (const std::string& l : lines(slurp(log)))
            if (has(l, "flood-done")) {
                const size_t p = l.find("\"sent\": ");
                offered = p == std::string::npos ? 0 : atol(l.c_str() + p + 8);
            }
        unsigned long long from = 0, to = 0, din = 0, dout = 0;
        const std::string e = slurp(c.out + ".err");
        const size_t p = e.find("kernel stand-in: ");
        if (p != std::string::npos)
            sscanf(e.c_str() + p, "kernel stand-in: from_peer=%llu to_peer=%llu dropped_in=%llu dropped_out=%llu",
                   &from, &to, &din, &dout);
        // User plus system time over the client's whole life, so session set-up is included.
        const double cpu = c.ru.ru_utime.tv_sec * 1e3 + c.ru.ru_utime.tv_usec / 1e3 + c.ru.ru_stime.tv_sec * 1e3 +
                           c.ru.ru_stime.tv_usec / 1e3;
        // Delivered counts every frame of the session; the flood is most of it.
        const long lost = offered - static_cast<long>(from) > 0 ? offered - static_cast<long>(from) : 0;
        // The lost column is offered minus delivered, never below 0, and not a count of drops:
        // 50000 offered and 49900 delivered print 100.
        printf("%-10d %10ld %10llu %10llu %10ld %12.1f\n", rate, offered, from, din, lost, cpu);
    }
    system(("rm -rf " + g_dir).c_str());
    return 0;
}
