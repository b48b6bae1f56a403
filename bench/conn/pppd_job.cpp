// The PPPoE connection job around pppd (the pppd stand-in: no PPP session
// can run here) in the connection testbed against pppoe-server, rounds of:
//   line -> report: "ipcp: up done!" appears in pppd's log -> iptools-cli
//                   prints the 20104 with overall step 6
//   stop:           disconnect sent -> the final 20104 printed, pppd reaped
// then the job's CPU over 10 s of an idle link, and beside it the discovery
// of `pppoe -d` on the same server.
// Run as root: build/bin/pppd_job [rounds]
#include "conn_testbed.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using conntest::cliReports;
using conntest::ConnTestbed;

namespace {

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Returns -1 without samples, which the goal lines at the end test for. For an even count it picks
// the upper middle value: of 10 samples, v[5], the sixth smallest.
double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Polls until ready() holds (every 1 ms, at most ms); the time it held.
double waitFor(const std::function<bool()>& ready, double ms)
{
    // The deadline is checked only between calls, so a slow ready() can overrun it. The time
    // returned is read after ready() came back true and so includes that last call. Callers tell a
    // timeout, -1, from a time by testing for > 0.
    const double end = nowMs() + ms;
    while (nowMs() < end) {
        if (ready())
            return nowMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

pid_t pppdPid()
{
    pid_t found = -1;
    // Arguments in /proc/PID/cmdline are separated and ended by NUL bytes, so the wanted string
    // needs its explicit length of 17; built from the bare literal it would stop after "pppd". The
    // whole command line must match, which leaves out a pppd started with other arguments. If
    // several match, the last one read wins.
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d))
            if (b500test::readFile(std::string("/proc/") + e->d_name + "/cmdline") ==
                std::string("pppd\0call\0pppd-1\0", 17))
                found = atoi(e->d_name);
        closedir(d);
    }
    return found;
}

// utime + stime of a process in clock ticks, and its parent.
long long cpuTicks(pid_t pid, pid_t* parent)
{
    std::string stat = b500test::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The second field is the command name in parentheses and may itself hold spaces or
    // parentheses, so the last ')' is the only sure place to start splitting. Adding 2 skips it
    // and the space after it.
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string state;
    long long ppid, x, utime, stime;
    in >> state >> ppid;
    // State and parent are fields 3 and 4 of the stat line. Skipping nine more, 5 to 13, leaves
    // the stream at utime (14) and stime (15).
    for (int k = 0; k < 9; ++k)
        in >> x;
    in >> utime >> stime;
    if (parent)
        *parent = static_cast<pid_t>(ppid);
    return utime + stime;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 10;
    std::string why = b500test::netnsUnavailable();
    if (!why.empty()) {
        printf("skipped: %s\n", why.c_str());
        return 0;
    }
    ConnTestbed bed;
    ConnTestbed::Options o;
    if (getenv("PPPD_JOB_TRACE"))
        o.agentEnv = {"NETPPP_DBGLEVEL=dbg1", "kovalog_with_clock=1"};
    o.prepareRoot = [](const std::string& root) {
        b500::runProcess({"mkdir", "-p", root + "/usr/local/sbin", root + "/usr/local/lib/pppd/2.4.5"});
        symlink(b500test::buildProgram("pppd-standin").c_str(), (root + "/usr/local/sbin/pppd").c_str());
        std::ofstream(root + "/usr/local/lib/pppd/2.4.5/rp-pppoe.so");
    };
    if (!bed.up(o, &why)) {
        fprintf(stderr, "testbed: %s\n", why.c_str());
        return 1;
    }
    // pppoe-server runs this script in place of its own pppd. It just sleeps, which keeps the
    // server's side of a session alive without any PPP; exec leaves no shell behind as a second
    // process.
    const std::string holder = bed.dir() + "/holder.sh";
    std::ofstream(holder) << "#!/bin/sh\nexec sleep 600\n";
    chmod(holder.c_str(), 0755);
    std::ofstream(bed.dir() + "/pw") << "pw\n";
    if (!bed.startLanPeer({"pppoe-server", "-I", "br0", "-F", "-C", "testac", "-L", "198.51.100.1", "-R",
                           "198.51.100.10", "-q", holder},
                          &why)) {
        fprintf(stderr, "pppoe-server: %s\n", why.c_str());
        return 1;
    }
    const std::string logfile = bed.agent().root() + "/tmp/var/log/pppd-pppd-1.log";
    std::vector<double> lineToReport, stop, discovery;
    double idlePct = -1;
    for (int i = 0; i < rounds; ++i) {
        b500test::Peer job;
        b500test::Peer::Options po;
        // Each round gets its own output file, so a 20104 with step 6 from an earlier round can't
        // satisfy the wait below. It is a file because the loop has to read it while the job still
        // runs.
        po.stdoutPath = bed.dir() + "/job" + std::to_string(i) + ".out";
        if (!job.start(bed.agentNs(),
                       {b500test::buildProgram("iptools-cli"), "pppoe", "--port", "1", "--user", "u",
                        "--password-file", bed.dir() + "/pw", "--hold", "--wait", "60"},
                       po, &why))
            return 1;
        const double lineAt = waitFor(
            [&] { return b500test::readFile(logfile).find("ipcp: up done!") != std::string::npos; }, 30000);
        // This wait starts after the log line was seen, so upAt is never earlier than lineAt. If
        // the report is already there, the difference is little more than the cost of one check.
        const double upAt = waitFor(
            [&] {
                for (const auto& r : cliReports(b500test::readFile(po.stdoutPath), 20104))
                    if (r.num("overall_step") == 6)
                        return true;
                return false;
            },
            30000);
        if (lineAt > 0 && upAt > 0)
            lineToReport.push_back(upAt - lineAt);
        // Measured in the first round only, as it adds 10 s. The job is found as the parent of
        // pppd; the inner variable job is its process id and hides the Peer of the same name.
        if (i == 0) {
            pid_t job = -1;
            const pid_t pppd = pppdPid();
            cpuTicks(pppd, &job);
            const long long a = cpuTicks(job, nullptr);
            const double t0 = nowMs();
            std::this_thread::sleep_for(std::chrono::seconds(10));
            const long long b = cpuTicks(job, nullptr);
            // Uses the time that really passed, since the sleep may last longer than 10 s. With
            // 100 ticks a second, 5 ticks over 10 s are 0.05 s of CPU, or 0.5 %, exactly the
            // goal's limit.
            const double secs = (nowMs() - t0) / 1000.0;
            if (a >= 0 && b >= 0)
                idlePct = 100.0 * (b - a) / sysconf(_SC_CLK_TCK) / secs;
        }
        // The clock starts before the disconnect command, so the command's own run time counts.
        // The stop is complete only when the job has exited and no matching pppd is left in /proc;
        // if one remains after 10 s, the round adds no sample.
        const double t0 = nowMs();
        bed.cli({"disconnect", "--port", "1", "--no-wait"});
        job.waitExit(20000);
        const double ended = waitFor([] { return pppdPid() < 0; }, 10000);
        if (ended > 0)
            stop.push_back(std::max(ended, nowMs()) - t0);
        // pppoe's own discovery on the same server.
        const double d0 = nowMs();
        // Runs after the job's session was stopped. With -d, pppoe only performs discovery and
        // then exits, so its wall time serves as a reference for that exchange.
        auto d = bed.agentNs().run({"pppoe", "-I", "eth1", "-d"});
        if (d.exitCode == 0)
            discovery.push_back(nowMs() - d0);
    }
    // Goes to stderr so that the agent's log stays apart from the result table on stdout.
    if (getenv("PPPD_JOB_TRACE"))
        fprintf(stderr, "%s", bed.agent().err().c_str());
    const std::string load = b500::runProcess({"cat", "/proc/loadavg"}).out;
    printf("PPPoE job around pppd (stand-in), %d rounds, times in ms; load %s", rounds, load.c_str());
    printf("%-44s %9.1f\n", "\"ipcp: up done!\" written -> 20104 (median)", median(lineToReport));
    printf("%-44s %9.1f\n", "disconnect -> final 20104, pppd gone (median)", median(stop));
    printf("%-44s %9.2f\n", "job CPU over 10 s idle link (% of a core)", idlePct);
    printf("%-44s %9.1f\n", "pppoe -d discovery on the server (median)", median(discovery));
    // A median of -1 means that no round gave a sample, so each goal also asks for a value of at
    // least 0; otherwise a run that measured nothing would count as met.
    printf("goal: line -> report <= 100 ms: %s\n", median(lineToReport) >= 0 && median(lineToReport) <= 100 ? "met" : "NOT met");
    printf("goal: stop <= 1000 ms: %s\n", median(stop) >= 0 && median(stop) <= 1000 ? "met" : "NOT met");
    printf("goal: idle <= 0.5 %% of a core: %s\n", idlePct >= 0 && idlePct <= 0.5 ? "met" : "NOT met");
    return 0;
}
