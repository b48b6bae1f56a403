// netagent's DNS client against the C library's resolver on the same dnsmasq.
//
//   dns_vs_getent [count]        default 1000 lookups each
//
// Median and p99 of getHostAddr and of getaddrinfo (what getent uses; the
// namespace's resolv.conf names the same server), the wall time of
// "getent ahostsv4", and with server 1 silent the time to fall back to
// server 2 against the C library with "timeout:1 attempts:1".
#include "cnetbase.h"
#include "world.h"

#include <netdb.h>
#include <sys/stat.h>

#include <cstring>
#include <iostream>
#include <sstream>

using namespace benchworld;

namespace {

// Inside the agent's namespace (run through "ip netns exec"): count lookups
// of each kind, one line of microsecond timings per kind.
int lookups(int count, const char* root)
{
    setenv("B500_FAKEROOT", root, 1);
    CNetBase::DNSREQ_TRYOUT = 1;
    CNetBase base(1, 0);
    base.init();
    std::vector<double> ours, glibc;
    for (int i = 0; i < count; ++i) {
        auto t0 = Clock::now();
        hostent* h = base.getHostAddr(AF_INET, "t1.test", nullptr);
        auto t1 = Clock::now();
        if (h && h->h_addr_list[0])
            ours.push_back(seconds(t0, t1) * 1e6);
        addrinfo hints = {};
        hints.ai_family = AF_INET;
        addrinfo* res = nullptr;
        t0 = Clock::now();
        int rc = getaddrinfo("t1.test", nullptr, &hints, &res);
        t1 = Clock::now();
        if (rc == 0)
            glibc.push_back(seconds(t0, t1) * 1e6);
        if (res)
            freeaddrinfo(res);
    }
    for (auto* v : {&ours, &glibc}) {
        for (double x : *v)
            printf("%.1f ", x);
        printf("\n");
    }
    return 0;
}

std::vector<double> parseLine(const std::string& line)
{
    std::vector<double> v;
    std::istringstream in(line);
    double x;
    while (in >> x)
        v.push_back(x);
    return v;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 3 && std::string(argv[1]) == "--lookups")
        return lookups(atoi(argv[2]), argv[3]);
    const int count = argc > 1 ? atoi(argv[1]) : 1000;
    std::string why = b500test::netnsUnavailable();
    if (!why.empty()) {
        fprintf(stderr, "dns_vs_getent: %s\n", why.c_str());
        return 2;
    }
    b500test::NetNs agentNs("agent"), peerNs("dns");
    if (!b500test::addVeth(agentNs, "p1", peerNs, "q1", &why) || !agentNs.addAddress("p1", "192.0.2.1/24") ||
        !peerNs.addAddress("q1", "192.0.2.2/24"))
        return fail("world: " + why), 1;
    b500test::Peer dns;
    b500test::Peer::Options po;
    if (!dns.start(peerNs,
                   {"dnsmasq", "--no-daemon", "--no-resolv", "--no-hosts", "--conf-file=/dev/null", "--bind-interfaces",
                    "--listen-address=192.0.2.2", "--except-interface=lo", "--user=root", "--pid-file=",
                    "--host-record=t1.test,192.0.2.2"},
                   po, &why))
        return fail("dnsmasq: " + why), 1;
    std::unique_ptr<b500test::AgentUnderTest> agent;
    if (!startAgent(agentNs, &agent, {{"inet4_gw", "0.0.0.0"}, {"inet4_dns1", "192.0.2.2"}, {"inet4_dns2", "0.0.0.0"}}))
        return 1;
    // The namespace's own resolv.conf, as "ip netns exec" mounts it.
    const std::string etc = "/etc/netns/" + agentNs.name();
    mkdir("/etc/netns", 0755);
    mkdir(etc.c_str(), 0755);
    auto resolv = [&](const std::string& text) { std::ofstream(etc + "/resolv.conf") << text; };
    resolv("nameserver 192.0.2.2\n");
    dns.waitUntil([&] { return agentNs.run({"getent", "ahostsv4", "t1.test"}).ok(); }, 5000);

    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string me(self, n > 0 ? static_cast<size_t>(n) : 0);
    b500::ProcessOptions o;
    o.timeoutMs = 600000;
    b500::ProcessResult r = agentNs.run({me, "--lookups", std::to_string(count), agent->root()}, o);
    std::istringstream lines(r.out);
    std::string l1, l2;
    std::getline(lines, l1);
    std::getline(lines, l2);
    Stats a = stats(parseLine(l1)), b = stats(parseLine(l2));
    std::vector<double> getent;
    for (int i = 0; i < 100; ++i) {
        auto t0 = Clock::now();
        agentNs.run({"getent", "ahostsv4", "t1.test"});
        getent.push_back(seconds(t0, Clock::now()) * 1e6);
    }
    Stats g = stats(getent);
    printf("%d lookups of t1.test          getHostAddr  getaddrinfo   ratio\n", count);
    printf("  median                 %10.1f us %10.1f us   %.2f\n", a.median, b.median, b.median > 0 ? a.median / b.median : 0);
    printf("  p99                    %10.1f us %10.1f us   %.2f\n", a.p99, b.p99, b.p99 > 0 ? a.p99 / b.p99 : 0);
    printf("  getent ahostsv4 (process and lookup, 100 runs): median %.1f us\n", g.median);

    // Server 1 silent: how long until server 2 answers.
    attr(*agent, "inet4_dns1", "192.0.2.9");
    attr(*agent, "inet4_dns2", "192.0.2.2");
    resolv("nameserver 192.0.2.9\nnameserver 192.0.2.2\noptions timeout:1 attempts:1\n");
    r = agentNs.run({me, "--lookups", "3", agent->root()}, o);
    std::istringstream l3(r.out);
    std::getline(l3, l1);
    std::getline(l3, l2);
    a = stats(parseLine(l1));
    b = stats(parseLine(l2));
    printf("server 1 silent, 3 lookups   getHostAddr  getaddrinfo (timeout:1 attempts:1)\n");
    printf("  median                 %10.1f ms %10.1f ms   ratio %.2f\n", a.median / 1000, b.median / 1000,
           b.median > 0 ? a.median / b.median : 0);
    unlink((etc + "/resolv.conf").c_str());
    rmdir(etc.c_str());
    agent->stop();
    dns.stop();
    return 0;
}
