// netagent's traceroute against "traceroute -I -n -q 1 -w 2" over a chain of
// five routers: wall time and the hop lists, with every router answering and
// again with the third one silent.
#include "pingtrace_records.h"
#include "world.h"

#include <arpa/inet.h>

#include <regex>

using namespace benchworld;

namespace {

// Times one trace by the agent and one by the system's traceroute over the same chain of
// namespaces and compares wall times and hop lists. Both sides reduce their result to a Trace,
// with an address or "*" for each hop, so the lists can be compared directly. The main function
// builds links and routes first, starts the agent, runs the two tools in turn, then silences the
// third router and repeats.
struct Trace {
    double wall = 0;
    std::vector<std::string> hops;
};

// Adds to t without clearing it, so each run needs a fresh Trace. The clock starts after the
// session is open, so wall covers the request up to the final report.
bool ours(b500test::AgentUnderTest& agent, const char* target, Trace* t)
{
    iptools::Session s;
    if (!agent.openSession(s))
        return fail("no session");
    stIPC_TRACE_setup setup = {};
    setup.switch_on = 1;
    snprintf(setup.dst_host, sizeof setup.dst_host, "%s", target);
    setup.time_out = 2;
    setup.hop_max = 30;
    std::string why;
    auto t0 = Clock::now();
    if (!s.send(eIPC_cmd_TRACE, 1, &setup, sizeof setup, &why))
        return fail(why);
    for (;;) {
        auto r = s.receive(10000);
        if (!r)
            return fail("no report");
        if (r->type != eIPC_rpt_TRACE_result || r->payload.size() < sizeof(stIPC_TRACE_result))
            continue;
        static stIPC_TRACE_result res;
        memcpy(&res, r->payload.data(), sizeof res);
        if (res.overall_step == 4)
            continue;
        t->wall = seconds(t0, Clock::now());
        // The bound on B500_TRACE_HOPS keeps a larger hop_num from reading past the array. A zero
        // address becomes "*", which is how traceroute prints a silent hop.
        for (int i = 0; i < res.hop_num && i < B500_TRACE_HOPS; ++i) {
            char text[INET_ADDRSTRLEN];
            t->hops.push_back(res.hop[i].hop_ipv4.s_addr ? inet_ntop(AF_INET, &res.hop[i].hop_ipv4, text, sizeof text)
                                                         : "*");
        }
        return true;
    }
}

bool theirs(b500test::NetNs& ns, const char* target, Trace* t)
{
    b500::ProcessOptions o;
    o.timeoutMs = 120000;
    auto t0 = Clock::now();
    b500::ProcessResult r = ns.run({"traceroute", "-I", "-n", "-q", "1", "-w", "2", target}, o);
    t->wall = seconds(t0, Clock::now());
    std::regex line("^\\s*\\d+\\s+(\\S+)");
    std::istringstream in(r.out);
    std::string l;
    std::getline(in, l);   // heading
    while (std::getline(in, l)) {
        std::smatch m;
        if (std::regex_search(l, m, line))
            t->hops.push_back(m[1]);
    }
    return r.started;
}

std::string join(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

void compare(const char* title, const Trace& a, const Trace& b, bool guideline)
{
    printf("%s\n", title);
    printf("  wall time      %8.2f s %8.2f s   ratio %.2f\n", a.wall, b.wall, b.wall > 0 ? a.wall / b.wall : 0.0);
    printf("  ours:       %s\n  traceroute: %s\n", join(a.hops).c_str(), join(b.hops).c_str());
    printf("  hop lists equal: %s\n", a.hops == b.hops ? "yes" : "NO");
    if (guideline)
        printf("  guideline: wall time <= 1.5x traceroute: %s\n", a.wall <= 1.5 * b.wall ? "met" : "NOT met");
}

}  // namespace

int main()
{
    std::string why = b500test::netnsUnavailable();
    if (!why.empty()) {
        fprintf(stderr, "trace_vs_traceroute: %s\n", why.c_str());
        return 2;
    }
    // agent - r1 - r2 - r3 - r4 - r5 - target
    const int routers = 5;
    b500test::NetNs agentNs("agent");
    std::vector<std::unique_ptr<b500test::NetNs>> ns;
    for (int i = 1; i <= routers + 1; ++i)
        ns.push_back(std::make_unique<b500test::NetNs>(i <= routers ? "r" + std::to_string(i) : "tgt"));
    b500test::NetNs* left = &agentNs;
    for (int i = 0; i <= routers; ++i) {
        std::string l = i == 0 ? "p1" : "b" + std::to_string(i), r = "a" + std::to_string(i + 1);
        std::string net = "10.0." + std::to_string(i + 1) + ".";
        if (!b500test::addVeth(*left, l, *ns[i], r, &why) || !left->addAddress(l, net + "1/24") ||
            !ns[i]->addAddress(r, net + "2/24"))
            return fail("world: " + why), 1;
        left = ns[i].get();
    }
    agentNs.ip({"route", "add", "10.0.0.0/16", "via", "10.0.1.2"});
    for (int i = 0; i < routers; ++i) {
        b500test::NetNs& r = *ns[i];
        sysctl(r, "net.ipv4.ip_forward=1");
        // Without this the kernel may hold back time-exceeded replies, and an answering router
        // could show as silent.
        sysctl(r, "net.ipv4.icmp_ratelimit=0");
        r.ip({"route", "add", "default", "via", "10.0." + std::to_string(i + 2) + ".2"});
        for (int n = 1; n < i + 1; ++n)
            r.ip({"route", "add", "10.0." + std::to_string(n) + ".0/24", "via", "10.0." + std::to_string(i + 1) + ".1"});
    }
    ns[routers]->ip({"route", "add", "default", "via", "10.0." + std::to_string(routers + 1) + ".1"});
    std::unique_ptr<b500test::AgentUnderTest> agent;
    if (!startAgent(agentNs, &agent, {{"inet4_gw", "10.0.1.2"}, {"inet4_dns1", "0.0.0.0"}, {"inet4_dns2", "0.0.0.0"}}))
        return 1;
    const char* target = "10.0.6.2";
    Trace a, b;
    if (!ours(*agent, target, &a) || !theirs(agentNs, target, &b))
        return 1;
    compare("5 routers, all answering        ours   traceroute", a, b, true);

    // The rule covers only packets r3 creates itself; forwarded ones do not pass OUTPUT, so the
    // hops after it can still answer.
    ns[2]->run({"iptables", "-A", "OUTPUT", "-p", "icmp", "--icmp-type", "time-exceeded", "-j", "DROP"});
    Trace c, d;
    if (!ours(*agent, target, &c) || !theirs(agentNs, target, &d))
        return 1;
    compare("r3 silent                       ours   traceroute", c, d, false);
    agent->stop();
    return 0;
}
