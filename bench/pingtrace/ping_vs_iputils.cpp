// netagent's ping against iputils ping on the same wire.
//
//   ping_vs_iputils [count_fast]     default 10000
//
// First 20 requests at 1/s, ours and "ping -c 20" at the same time: median,
// min, avg, max round trip (ours from the per-reply rtp_cur). Then
// count_fast requests 1 ms apart, ours then "ping -i 0.001": loss, average
// round trip and the CPU seconds of our job and of ping. Last, stops: a
// continuous ping at 1000/s stopped after 3 s (the rate it kept, stop ->
// final report), and one to a silent address with a minute's time-out.
#include "pingtrace_records.h"
#include "world.h"

#include <regex>
#include <thread>

using namespace benchworld;

namespace {

// Runs the same ping workload through a netagent client session and through the system's ping, and
// prints both results with their ratio. Each side fills a Run: ours() from binary reports on the
// session, iputils() by parsing the text of a shell command. The main function joins two
// namespaces by one link, starts a single agent and uses it for the paced, fast and stop phases in
// turn. Round trips are held in microseconds, so ping's milliseconds are converted where they are
// parsed.
struct Run {
    // Stays empty in the fast phase, where ours() does not record and ping -q prints no reply
    // lines; avgUs serves there.
    std::vector<double> rttUs;   // per reply
    int sent = 0, recv = 0;
    double avgUs = 0;
    double cpu = 0;
};

// Our ping through a client session: the per-reply reports and the final one.
bool ours(b500test::AgentUnderTest& agent, int count, int speed, Run* run)
{
    iptools::Session s;
    if (!agent.openSession(s))
        return fail("no session");
    stIPC_PING_setup setup = {};
    setup.switch_on = 1;
    snprintf(setup.dst_host, sizeof setup.dst_host, "192.0.2.2");
    setup.ping_number = count;
    setup.ping_speed = speed;
    setup.ping_length = 64;
    setup.pkt_fixlen = 8;
    setup.ping_timeout = 1000;
    std::string why;
    if (!s.send(eIPC_cmd_PING, 1, &setup, sizeof setup, &why))
        return fail(why);
    int lastRecv = 0;
    for (;;) {
        // The limit applies to each wait, not to the whole run, so a long run goes on while
        // reports keep coming.
        auto r = s.receive(10000);
        if (!r)
            return fail("no report");
        if (r->type != eIPC_rpt_PING_result || r->payload.size() < sizeof(stIPC_PING_result))
            continue;
        stIPC_PING_result res;
        memcpy(&res, r->payload.data(), sizeof res);
        // A reply is recognised by the counter going up, so a report without a new one does not
        // add an old round trip again: counts 1, 2, 2, 3 give three samples.
        if (res.pkt_recv > lastRecv && speed <= 1)
            run->rttUs.push_back(res.rtp_cur);
        lastRecv = res.pkt_recv;
        // Step 4 marks an interim report; any other value ends the run and its totals are taken.
        if (res.overall_step != 4) {
            run->sent = res.pkt_sent;
            run->recv = res.pkt_recv;
            run->avgUs = res.rtp_avg;
            return true;
        }
    }
}

// The arguments are joined unquoted, so each must be a plain shell word. Parts of the output that
// do not match leave their fields unchanged.
bool iputils(b500test::NetNs& ns, const std::vector<std::string>& args, Run* run)
{
    std::string cmd = "ping -n";
    for (const std::string& a : args)
        cmd += " " + a;
    // The shell has waited for ping by the time cat runs, so ping's CPU is in the shell's child
    // counters. The semicolon gets the stat line printed even when ping exits with an error.
    cmd += " 192.0.2.2; cat /proc/$$/stat";
    b500::ProcessOptions o;
    o.timeoutMs = 120000;
    b500::ProcessResult r = ns.run({"sh", "-c", cmd}, o);
    std::smatch m;
    std::string out = r.out;
    std::regex rtt("time=([0-9.]+) ms");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), rtt); it != std::sregex_iterator(); ++it)
        run->rttUs.push_back(std::stod((*it)[1]) * 1000);
    if (std::regex_search(out, m, std::regex("(\\d+) packets transmitted, (\\d+) received"))) {
        run->sent = std::stoi(m[1]);
        run->recv = std::stoi(m[2]);
    }
    // The second number is the average: "= 0.031/0.045/0.060/0.008 ms" gives 45 us. Without
    // replies there is no such line and avgUs stays 0.
    if (std::regex_search(out, m, std::regex("= [0-9.]+/([0-9.]+)/")))
        run->avgUs = std::stod(m[1]) * 1000;
    // The shell's stat line: cutime and cstime hold ping's CPU.
    size_t line = out.rfind('\n', out.size() - 2);
    std::string stat = out.substr(line == std::string::npos ? 0 : line + 1);
    // The command name in parentheses may itself hold spaces or a parenthesis, so fields are
    // counted from the last one.
    size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        std::istringstream in(stat.substr(close + 2));
        std::string f;
        std::vector<std::string> fields;
        while (in >> f)
            fields.push_back(f);
        // The list starts at field 3, so fields 16 and 17 sit at 13 and 14. At 100 ticks a second,
        // 12 + 28 ticks are 0.4 s.
        if (fields.size() >= 15)
            run->cpu = (std::stod(fields[13]) + std::stod(fields[14])) / sysconf(_SC_CLK_TCK);
    }
    return run->sent > 0;
}

// A continuous ping stopped after runS seconds: the stop -> final report
// time in ms (-1 without one), the requests sent and the seconds it ran.
double stopped(b500test::AgentUnderTest& agent, const char* host, int speed, int timeoutMs, int runS, int* sent,
               double* ranS)
{
    iptools::Session s;
    if (!agent.openSession(s))
        return fail("no session"), -1;
    stIPC_PING_setup setup = {};
    setup.switch_on = 1;
    snprintf(setup.dst_host, sizeof setup.dst_host, "%s", host);
    setup.ping_continuous = 1;
    setup.ping_number = 4;
    setup.ping_speed = speed;
    setup.ping_length = 64;
    setup.pkt_fixlen = 0;
    setup.ping_timeout = timeoutMs;
    std::string why;
    auto t0 = std::chrono::steady_clock::now();
    if (!s.send(eIPC_cmd_PING, 1, &setup, sizeof setup, &why))
        return fail(why), -1;
    auto until = t0 + std::chrono::seconds(runS);
    while (std::chrono::steady_clock::now() < until)
        s.receive(100);
    setup.switch_on = 0;
    auto stopAt = std::chrono::steady_clock::now();
    if (!s.send(eIPC_cmd_PING, 1, &setup, sizeof setup, &why))
        return fail(why), -1;
    for (;;) {
        auto r = s.receive(30000);
        if (!r)
            return -1;
        if (r->type != eIPC_rpt_PING_result || r->payload.size() < sizeof(stIPC_PING_result))
            continue;
        stIPC_PING_result res;
        memcpy(&res, r->payload.data(), sizeof res);
        // Interim reports queued before the stop was handled can still arrive here and are passed
        // over.
        if (res.overall_step == 4)
            continue;
        // The outputs are written only on this path, so after a -1 the caller's own values stand.
        auto end = std::chrono::steady_clock::now();
        *sent = res.pkt_sent;
        *ranS = std::chrono::duration<double>(stopAt - t0).count();
        return std::chrono::duration<double, std::milli>(end - stopAt).count();
    }
}

// The ratio is a over b, 60 against 40 giving 1.50, and prints as 0.00 when b is not positive.
void row(const char* what, double a, double b, const char* unit)
{
    printf("  %-14s %12.1f %12.1f %s   ratio %.2f\n", what, a, b, unit, b > 0 ? a / b : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    const int fast = argc > 1 ? atoi(argv[1]) : 10000;
    std::string why = b500test::netnsUnavailable();
    if (!why.empty()) {
        fprintf(stderr, "ping_vs_iputils: %s\n", why.c_str());
        return 2;
    }
    b500test::NetNs agentNs("agent"), peerNs("peer");
    if (!b500test::addVeth(agentNs, "p1", peerNs, "q1", &why) || !agentNs.addAddress("p1", "192.0.2.1/24") ||
        !peerNs.addAddress("q1", "192.0.2.2/24"))
        return fail("world: " + why), 1;
    std::unique_ptr<b500test::AgentUnderTest> agent;
    if (!startAgent(agentNs, &agent, {{"inet4_gw", "0.0.0.0"}, {"inet4_dns1", "0.0.0.0"}, {"inet4_dns2", "0.0.0.0"}}))
        return 1;

    Run a, b;
    std::thread theirs([&] { iputils(agentNs, {"-c", "20", "-i", "1"}, &b); });
    bool ok = ours(*agent, 20, 1, &a);
    // Joined before ok is tested: leaving with a joinable thread would end the program, and b may
    // be read only once its writer has finished.
    theirs.join();
    if (!ok)
        return 1;
    Stats sa = stats(a.rttUs), sb = stats(b.rttUs);
    printf("20 requests at 1/s, side by side          ours      iputils\n");
    row("median", sa.median, sb.median, "us");
    row("min", sa.min, sb.min, "us");
    row("avg", sa.avg, sb.avg, "us");
    row("max", sa.max, sb.max, "us");
    printf("  guideline: median <= iputils + 30 us: %s\n", sa.median <= sb.median + 30 ? "met" : "NOT met");

    Run fa, fb;
    // The counter covers all children reaped so far, the first job among them, so the fast run is
    // measured as a difference.
    double cpu0 = reapedCpu(agent->pid());
    if (!ours(*agent, fast, 1000, &fa))
        return 1;
    // The job is reaped once the agent's loop sees it end.
    for (int i = 0; i < 50 && reapedCpu(agent->pid()) == cpu0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // After at most 50 waits of 20 ms the difference is taken anyway; it is 0 if nothing was
    // reaped.
    fa.cpu = reapedCpu(agent->pid()) - cpu0;
    iputils(agentNs, {"-q", "-c", std::to_string(fast), "-i", "0.001"}, &fb);
    auto loss = [](const Run& r) { return r.sent ? 100.0 * (r.sent - r.recv) / r.sent : 0.0; };
    printf("%d requests 1 ms apart, one after the other    ours      iputils\n", fast);
    row("loss", loss(fa), loss(fb), "%");
    row("avg rtt", fa.avgUs, fb.avgUs, "us");
    row("cpu", fa.cpu, fb.cpu, "s");
    printf("  guideline: no loss where iputils has none: %s\n", (loss(fb) > 0 || loss(fa) == 0) ? "met" : "NOT met");
    // The extra 0.02 s, two ticks at 100 a second, matters when ping's own time is near zero.
    printf("  guideline: cpu <= 2x iputils: %s\n", fa.cpu <= 2 * fb.cpu + 0.02 ? "met" : "NOT met");

    int sent = 0;
    double ranS = 0;
    double fastStop = stopped(*agent, "192.0.2.2", 1000, 1000, 3, &sent, &ranS);
    printf("continuous ping at 1000/s, stopped after 3 s\n");
    printf("  rate kept      %12.1f /s\n", ranS > 0 ? sent / ranS : 0.0);
    printf("  stop -> final  %12.1f ms\n", fastStop);
    // No namespace holds .99, so requests stay unanswered, and a stop that waited for their
    // time-out would take close to a minute.
    double silentStop = stopped(*agent, "192.0.2.99", 10, 60000, 3, &sent, &ranS);
    printf("continuous ping to a silent address, time-out 60 s, stopped after 3 s\n");
    printf("  stop -> final  %12.1f ms   (guideline: at most about 1 s)\n", silentStop);
    agent->stop();
    return 0;
}
