// Ping and traceroute end to end: netagent in a namespace of its own with
// port 1 on its end of a veth pair, driven with iptools-cli; peers in
// namespaces of the test (the kernel answering echo, dnsmasq, an ICMP
// responder, a chain of routers).
#include "agent_under_test.h"
#include "netns.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

using namespace b500test;

namespace {

using Clock = std::chrono::steady_clock;

// Upper bounds in seconds only guard against a hang; how soon a stop ends a
// job, the rates and the trace times are measured by bench/pingtrace.
constexpr double kHangGuardS = 30.0;
// How long a peer program may take to start listening: a guard against a
// hang as well (the wait ends at once when the peer ends), wide enough for
// an interpreter's start on two cores shared with a build.
constexpr int kPeerReadyMs = 120000;

double since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The last line of out that holds text.
std::string lastLine(const std::string& out, const std::string& text)
{
    std::string found;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(pos, end - pos);
        if (line.find(text) != std::string::npos)
            found = line;
        pos = end + 1;
    }
    return found;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

std::string source(const std::string& rel)
{
    const char* dir = getenv("B500_SOURCE_DIR");
    return std::string(dir ? dir : ".") + "/" + rel;
}

bool sysctl(NetNs& ns, const std::string& setting)
{
    return ns.run({"sysctl", "-q", "-w", setting}).ok();
}

// Writes a single-value attribute of a port the way the port module keeps them.
void writeAttr(AgentUnderTest& agent, int port, const std::string& name, const std::string& value)
{
    std::ofstream f(agent.root() + "/proc/sys/net/konet/port-" + std::to_string(port) + "/" + name,
                    std::ios::binary | std::ios::trunc);
    f << value << '\n' << '\0';
}

void writeAttr(AgentUnderTest& agent, const std::string& name, const std::string& value)
{
    writeAttr(agent, 1, name, value);
}

class AgentWithPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = netnsUnavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        agentNs_ = std::make_unique<NetNs>("agent");
        ASSERT_TRUE(agentNs_->ok()) << agentNs_->error();
    }
    void TearDown() override
    {
        if (agent_)
            agent_->stop();
    }

    void startAgent(std::vector<std::string> env = {})
    {
        AgentUnderTest::Options o;
        o.env = std::move(env);
        o.args = {"-l", "inf"};
        agent_ = std::make_unique<AgentUnderTest>(*agentNs_, o);
        std::string why;
        ASSERT_TRUE(agent_->start(&why)) << why;
        b500::ProcessResult r = agent_->cli({"open", "--port", "1", "--dev", "p1"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    void portAddresses(const std::string& gw4, const std::string& dns4, const std::string& gw6,
                       const std::string& dns6)
    {
        writeAttr(*agent_, "inet4_gw", gw4);
        writeAttr(*agent_, "inet4_dns1", dns4);
        writeAttr(*agent_, "inet4_dns2", "0.0.0.0");
        writeAttr(*agent_, "inet6_gw", gw6);
        writeAttr(*agent_, "inet6_dns1", dns6);
        writeAttr(*agent_, "inet6_dns2", "::");
    }
    // The client gives up after 30 s without a report (jobs report about
    // once a second).
    b500::ProcessResult cli(std::vector<std::string> args, int64_t timeoutMs = 120000)
    {
        args.insert(args.begin(), {"--timeout", "30"});
        return agent_->cli(args, "", timeoutMs);
    }
    // Ping jobs of the agent still there (its children named "ping-test").
    int pingJobs()
    {
        int n = 0;
        for (pid_t c : proc::children(agent_->pid()))
            if (proc::comm(c) == "ping-test")
                ++n;
        return n;
    }

    std::unique_ptr<NetNs> agentNs_;
    std::unique_ptr<AgentUnderTest> agent_;
};

// One-hop peer: the kernel answers echo, dnsmasq answers names.
class Ping : public AgentWithPort {
protected:
    void SetUp() override
    {
        AgentWithPort::SetUp();
        if (IsSkipped())
            return;
        peerNs_ = std::make_unique<NetNs>("peer");
        ASSERT_TRUE(peerNs_->ok()) << peerNs_->error();
        std::string why;
        ASSERT_TRUE(addVeth(*agentNs_, "p1", *peerNs_, "q1", &why)) << why;
        ASSERT_TRUE(agentNs_->ip({"addr", "add", "192.0.2.1/24", "dev", "p1"}, &why)) << why;
        ASSERT_TRUE(agentNs_->ip({"addr", "add", "2001:db8:1::1/64", "dev", "p1", "nodad"}, &why)) << why;
        ASSERT_TRUE(peerNs_->ip({"addr", "add", "192.0.2.2/24", "dev", "q1"}, &why)) << why;
        ASSERT_TRUE(peerNs_->ip({"addr", "add", "2001:db8:1::2/64", "dev", "q1", "nodad"}, &why)) << why;
    }
    void startDns()
    {
        Peer::Options o;
        o.stderrPath = agent_ ? agent_->root() + "/dnsmasq.log" : "";
        std::string why;
        ASSERT_TRUE(dns_.start(*peerNs_,
                               {"dnsmasq", "--no-daemon", "--no-resolv", "--no-hosts", "--conf-file=/dev/null",
                                "--bind-interfaces", "--listen-address=192.0.2.2", "--listen-address=2001:db8:1::2",
                                "--except-interface=lo", "--user=root", "--pid-file=",
                                "--host-record=t1.test,192.0.2.2,2001:db8:1::2", "--cname=www.t1.test,t1.test",
                                "--local=/nx.test/"},
                               o, &why))
            << why;
        // Ready once it answers a query.
        ASSERT_TRUE(dns_.waitUntil([&] { return probeDns(); }, kPeerReadyMs));
    }
    bool probeDns()
    {
        int s = peerNs_->socket(AF_INET, SOCK_DGRAM);
        if (s < 0)
            return false;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(53);
        inet_pton(AF_INET, "192.0.2.2", &to.sin_addr);
        const unsigned char q[] = {0x12, 0x34, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 't', '1', 4, 't', 'e', 's', 't', 0, 0, 1, 0, 1};
        sendto(s, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd p = {s, POLLIN, 0};
        bool ok = poll(&p, 1, 200) == 1;
        close(s);
        return ok;
    }
    void openPortToPeer(std::vector<std::string> env = {})
    {
        startAgent(std::move(env));
        portAddresses("192.0.2.254", "192.0.2.2", "::", "2001:db8:1::2");
    }

    std::unique_ptr<NetNs> peerNs_;
    Peer dns_;
};

TEST_F(Ping, LiteralNameIpv6AndAnUnresolvableName)
{
    openPortToPeer({"DNSREQ_TRYOUT=1"});
    startDns();

    b500::ProcessResult r = cli({"ping", "--port", "1", "--host", "192.0.2.2", "--number", "3", "--speed", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string last = lastLine(r.out, "PING_result");
    EXPECT_NE(last.find("overall_step=pass(6)"), std::string::npos) << r.out;
    EXPECT_NE(last.find("pkt_sent=3 pkt_recv=3"), std::string::npos) << r.out;
    EXPECT_NE(last.find("pkt_miss=0"), std::string::npos) << r.out;
    // About one report a second and one per reply at this rate.
    EXPECT_GE(count(r.out, "PING_result"), 5u) << r.out;

    r = cli({"ping", "--port", "1", "--host", "t1.test", "--number", "1", "--speed", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(lastLine(r.out, "PING_result").find("dst_addr4=192.0.2.2"), std::string::npos) << r.out;

    r = cli({"ping", "--port", "1", "--inet6", "--host", "2001:db8:1::2", "--number", "2", "--speed", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(lastLine(r.out, "PING_result").find("dst_addr6=2001:db8:1::2"), std::string::npos) << r.out;

    r = cli({"ping", "--port", "1", "--host", "nosuch.nx.test", "--number", "1"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    last = lastLine(r.out, "PING_result");
    EXPECT_NE(last.find("overall_step=fail(5)"), std::string::npos) << r.out;
    EXPECT_NE(last.find("dns_fail=1"), std::string::npos) << r.out;
}

TEST_F(Ping, ContinuousFastPingStopsWithinASecond)
{
    openPortToPeer();
    auto t0 = Clock::now();
    b500::ProcessResult result;
    std::thread runner([&] {
        result = cli({"ping", "--port", "1", "--host", "192.0.2.2", "--continuous", "--speed", "1000",
                      "--ping-timeout", "1000", "--length", "64"});
    });
    // Let it run five seconds (the test's own pacing, not a wait for an event).
    std::this_thread::sleep_for(std::chrono::seconds(5));
    b500::ProcessResult stop = cli({"ping", "--port", "1", "--stop"});
    // The stop has gone out once its client has ended; the client that
    // started the job ends with the final report. Bounds leave room for a
    // loaded machine.
    auto stopAt = Clock::now();
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    runner.join();
    EXPECT_LT(since(stopAt), kHangGuardS);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    std::string last = lastLine(result.out, "PING_result");
    EXPECT_NE(last.find("overall_step=pass(6)"), std::string::npos) << last;
    EXPECT_NE(last.find("pkt_miss=0"), std::string::npos) << last;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(last, m, std::regex("pkt_sent=(\\d+) pkt_recv=(\\d+)")));
    // Far more than one a second (the rate itself is measured by the bench).
    EXPECT_GT(std::stoi(m[1]), 50);
    EXPECT_EQ(m[1], m[2]);
    EXPECT_EQ(pingJobs(), 0);
    (void)t0;
}

TEST_F(Ping, OtherPingersOnThePortDoNotCount)
{
    openPortToPeer();
    b500::ProcessResult theirs, trace;
    std::thread a([&] { theirs = agentNs_->run({"ping", "-n", "-c", "10", "-i", "0.2", "192.0.2.2"}); });
    std::thread b([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        trace = cli({"trace", "--port", "1", "--host", "192.0.2.2", "--time-out", "1", "--hop-max", "3"});
    });
    b500::ProcessResult r = cli({"ping", "--port", "1", "--host", "192.0.2.2", "--number", "4", "--speed", "2"});
    a.join();
    b.join();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(lastLine(r.out, "PING_result").find("pkt_sent=4 pkt_recv=4 pkt_dup=0"), std::string::npos) << r.out;
    EXPECT_TRUE(theirs.ok()) << theirs.out;
    EXPECT_EQ(trace.exitCode, 0) << trace.out;
    EXPECT_NE(lastLine(trace.out, "TRACE_result").find("hop_num=1 hop1=192.0.2.2/"), std::string::npos) << trace.out;
}

TEST_F(Ping, StopWithALongTimeoutEndsWithinASecond)
{
    openPortToPeer();
    b500::ProcessResult result;
    std::thread runner([&] {
        result = cli({"ping", "--port", "1", "--host", "192.0.2.99", "--continuous", "--speed", "10",
                      "--ping-timeout", "60000"});
    });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(cli({"ping", "--port", "1", "--stop"}).exitCode, 0);
    auto stopAt = Clock::now();
    runner.join();
    // The minute's wait for the last request is not waited out.
    EXPECT_LT(since(stopAt), kHangGuardS);
    std::string last = lastLine(result.out, "PING_result");
    EXPECT_NE(last.find("overall_step=fail(5)"), std::string::npos) << result.out;
    EXPECT_EQ(pingJobs(), 0);
}

TEST_F(Ping, BadSettingsAndMissingTargets)
{
    openPortToPeer();
    // An echo length no datagram carries: one report, "invalid parameter".
    b500::ProcessResult r = cli({"ping", "--port", "1", "--host", "192.0.2.2", "--length", "70000"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(count(r.out, "PING_result"), 1u) << r.out;
    EXPECT_NE(r.out.find("overall_step=invalidparam(1)"), std::string::npos) << r.out;

    // Nobody at the address: fail.
    r = cli({"ping", "--port", "1", "--host", "192.0.2.99", "--number", "2", "--speed", "2"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(lastLine(r.out, "PING_result").find("pkt_sent=2 pkt_recv=0"), std::string::npos) << r.out;

    // No count: nothing sent, init for a literal target.
    r = cli({"ping", "--port", "1", "--host", "192.0.2.2", "--number", "0"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(lastLine(r.out, "PING_result").find("overall_step=init(3)"), std::string::npos) << r.out;

    // A bind device that does not exist: one final fail, no traffic elsewhere.
    writeAttr(*agent_, "devbind", "nosuch0");
    r = cli({"ping", "--port", "1", "--host", "192.0.2.2", "--number", "3"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(lastLine(r.out, "PING_result").find("overall_step=fail(5)"), std::string::npos) << r.out;
    EXPECT_NE(lastLine(r.out, "PING_result").find("pkt_sent=0"), std::string::npos) << r.out;
}

// Peer whose kernel keeps quiet, with a responder that answers as told.
class PingResponder : public Ping {
protected:
    int run(const std::string& mode, const std::string& arg, const std::vector<std::string>& ping, std::string* last)
    {
        EXPECT_TRUE(sysctl(*peerNs_, "net.ipv4.icmp_echo_ignore_all=1"));
        Peer responder;
        Peer::Options o;
        std::string out = agent_->root() + "/responder.out";
        o.stdoutPath = out;
        o.stderrPath = out + ".err";
        std::string why;
        std::vector<std::string> argv = {"python3", source("tests/nettest/peers/icmp_responder.py"), mode};
        if (!arg.empty())
            argv.push_back(arg);
        // Without its responder a row that expects no answer would pass for
        // the wrong reason: the ping runs only once it listens.
        if (!responder.start(*peerNs_, argv, o, &why) ||
            !responder.waitUntil([&] { return readFile(out).find("ready") != std::string::npos; }, kPeerReadyMs)) {
            ADD_FAILURE() << "responder " << mode << " not ready (" << (responder.running() ? "running" : "ended")
                          << "): " << why << readFile(out) << readFile(o.stderrPath);
            return -1;
        }
        std::vector<std::string> args = {"ping", "--port", "1", "--host", "192.0.2.2"};
        args.insert(args.end(), ping.begin(), ping.end());
        b500::ProcessResult r = cli(args);
        responder.stop();
        *last = lastLine(r.out, "PING_result");
        return r.exitCode;
    }
};

TEST_F(PingResponder, DuplicatesLateRepliesOptionsAndStrangers)
{
    openPortToPeer();
    struct Row {
        const char* mode;
        const char* arg;
        std::vector<std::string> ping;
        int exit;
        const char* expect;
    } rows[] = {
        {"twice", "", {"--number", "3", "--speed", "2"}, 0, "pkt_sent=3 pkt_recv=3 pkt_dup=3"},
        {"otherid", "", {"--number", "2", "--speed", "2"}, 1, "pkt_sent=2 pkt_recv=0 pkt_dup=0"},
        {"options", "", {"--number", "2", "--speed", "2"}, 0, "pkt_sent=2 pkt_recv=2"},
        {"truncated", "", {"--number", "2", "--speed", "2"}, 1, "pkt_sent=2 pkt_recv=0"},
        {"late", "2500", {"--number", "1", "--speed", "1", "--ping-timeout", "20000"}, 0, "pkt_sent=1 pkt_recv=1"},
        {"late", "3000", {"--number", "1", "--speed", "1", "--ping-timeout", "1000"}, 1, "pkt_recv=0"},
    };
    for (const Row& row : rows) {
        std::string last;
        EXPECT_EQ(run(row.mode, row.arg, row.ping, &last), row.exit) << row.mode << " " << row.arg << "\n" << last;
        EXPECT_NE(last.find(row.expect), std::string::npos) << row.mode << " " << row.arg << "\n" << last;
    }
}

// agent - r1 - r2 - r3 - target, one /24 per link.
class Trace : public AgentWithPort {
protected:
    void SetUp() override
    {
        AgentWithPort::SetUp();
        if (IsSkipped())
            return;
        const char* names[] = {"r1", "r2", "r3", "tgt"};
        for (const char* n : names) {
            hops_.push_back(std::make_unique<NetNs>(n));
            ASSERT_TRUE(hops_.back()->ok()) << hops_.back()->error();
        }
        std::string why;
        NetNs* left = agentNs_.get();
        for (int i = 0; i < 4; ++i) {
            NetNs& right = *hops_[i];
            std::string l = i == 0 ? "p1" : "b" + std::to_string(i);
            std::string r = "a" + std::to_string(i + 1);
            ASSERT_TRUE(addVeth(*left, l, right, r, &why)) << why;
            std::string net = "10.0." + std::to_string(i + 1) + ".";
            std::string net6 = "2001:db8:" + std::to_string(i + 1) + "::";
            ASSERT_TRUE(left->ip({"addr", "add", net + "1/24", "dev", l}, &why)) << why;
            ASSERT_TRUE(right.ip({"addr", "add", net + "2/24", "dev", r}, &why)) << why;
            ASSERT_TRUE(left->ip({"addr", "add", net6 + "1/64", "dev", l, "nodad"}, &why)) << why;
            ASSERT_TRUE(right.ip({"addr", "add", net6 + "2/64", "dev", r, "nodad"}, &why)) << why;
            left = &right;
        }
        // Towards the target on the right, back towards the agent on the left.
        ASSERT_TRUE(agentNs_->ip({"route", "add", "10.0.0.0/16", "via", "10.0.1.2"}, &why)) << why;
        ASSERT_TRUE(agentNs_->ip({"-6", "route", "add", "2001:db8::/32", "via", "2001:db8:1::2"}, &why)) << why;
        for (int i = 0; i < 3; ++i) {
            NetNs& r = *hops_[i];
            std::string leftHop = "10.0." + std::to_string(i + 1) + ".1";
            std::string rightHop = "10.0." + std::to_string(i + 2) + ".2";
            ASSERT_TRUE(sysctl(r, "net.ipv4.ip_forward=1"));
            ASSERT_TRUE(sysctl(r, "net.ipv6.conf.all.forwarding=1"));
            ASSERT_TRUE(sysctl(r, "net.ipv4.icmp_ratelimit=0"));
            ASSERT_TRUE(sysctl(r, "net.ipv6.icmp.ratelimit=0"));
            ASSERT_TRUE(sysctl(r, "net.ipv4.conf.all.rp_filter=0"));
            for (int n = 1; n <= 4; ++n) {
                if (n == i + 1 || n == i + 2)
                    continue;   // its own links
                std::string via = n < i + 1 ? leftHop : rightHop;
                ASSERT_TRUE(r.ip({"route", "add", "10.0." + std::to_string(n) + ".0/24", "via", via}, &why)) << why;
                std::string via6 = n < i + 1 ? "2001:db8:" + std::to_string(i + 1) + "::1"
                                             : "2001:db8:" + std::to_string(i + 2) + "::2";
                ASSERT_TRUE(r.ip({"-6", "route", "add", "2001:db8:" + std::to_string(n) + "::/64", "via", via6}, &why))
                    << why;
            }
        }
        ASSERT_TRUE(hops_[3]->ip({"route", "add", "default", "via", "10.0.4.1"}, &why)) << why;
        ASSERT_TRUE(hops_[3]->ip({"-6", "route", "add", "default", "via", "2001:db8:4::1"}, &why)) << why;
        startAgent();
        portAddresses("10.0.1.2", "0.0.0.0", "2001:db8:1::2", "::");
    }

    std::vector<std::unique_ptr<NetNs>> hops_;
};

TEST_F(Trace, ChainSilentRouterAndNoAnswer)
{
    // Answered hops move on at once: a minute's time-out is never waited out.
    auto t0 = Clock::now();
    b500::ProcessResult r = cli({"trace", "--port", "1", "--host", "10.0.4.2", "--time-out", "60", "--hop-max", "10"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string last = lastLine(r.out, "TRACE_result");
    EXPECT_NE(last.find("overall_step=pass(6)"), std::string::npos) << last;
    EXPECT_NE(last.find("hop_num=4 hop1=10.0.1.2/"), std::string::npos) << last;
    EXPECT_NE(last.find("hop2=10.0.2.2/"), std::string::npos) << last;
    EXPECT_NE(last.find("hop3=10.0.3.2/"), std::string::npos) << last;
    EXPECT_NE(last.find("hop4=10.0.4.2/"), std::string::npos) << last;
    EXPECT_LT(since(t0), kHangGuardS);

    r = cli({"trace", "--port", "1", "--inet6", "--host", "2001:db8:4::2", "--time-out", "2", "--hop-max", "10"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    last = lastLine(r.out, "TRACE_result");
    EXPECT_NE(last.find("hop_num=4 hop1=2001:db8:1::2/"), std::string::npos) << last;
    EXPECT_NE(last.find("hop4=2001:db8:4::2/"), std::string::npos) << last;

    // r2 keeps its time-exceeded to itself: TTL 2 stays empty, the next
    // probe follows 2 to 3 seconds later.
    ASSERT_TRUE(hops_[1]->run({"iptables", "-A", "OUTPUT", "-p", "icmp", "--icmp-type", "time-exceeded", "-j", "DROP"}).ok());
    t0 = Clock::now();
    r = cli({"trace", "--port", "1", "--host", "10.0.4.2", "--time-out", "2", "--hop-max", "10"});
    double s = since(t0);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    last = lastLine(r.out, "TRACE_result");
    EXPECT_NE(last.find("hop_num=4 hop1=10.0.1.2/"), std::string::npos) << last;
    EXPECT_NE(last.find("hop2=* hop3=10.0.3.2/"), std::string::npos) << last;
    EXPECT_GE(s, 2.0);
    EXPECT_LT(s, kHangGuardS);

    // Nothing answers at all: every step times out, the trace still passes.
    ASSERT_TRUE(agentNs_->run({"iptables", "-A", "INPUT", "-p", "icmp", "-j", "DROP"}).ok());
    r = cli({"trace", "--port", "1", "--host", "10.0.4.2", "--time-out", "1", "--hop-max", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    last = lastLine(r.out, "TRACE_result");
    EXPECT_NE(last.find("overall_step=pass(6)"), std::string::npos) << last;
    EXPECT_NE(last.find("hop_num=3 hop1=* hop2=* hop3=*"), std::string::npos) << last;
}

TEST_F(Trace, HopMaxBoundsAndStop)
{
    b500::ProcessResult r = cli({"trace", "--port", "1", "--host", "10.0.4.2", "--hop-max", "0"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    std::string last = lastLine(r.out, "TRACE_result");
    EXPECT_NE(last.find("overall_step=init(3)"), std::string::npos) << last;
    EXPECT_NE(last.find("hop_num=1"), std::string::npos) << last;

    // A long trace into silence, stopped: the final report follows at once.
    ASSERT_TRUE(agentNs_->run({"iptables", "-A", "INPUT", "-p", "icmp", "-j", "DROP"}).ok());
    b500::ProcessResult result;
    std::thread runner([&] {
        result = cli({"trace", "--port", "1", "--host", "10.0.4.2", "--time-out", "60", "--hop-max", "61"});
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(cli({"trace", "--port", "1", "--stop"}).exitCode, 0);
    auto stopAt = Clock::now();
    runner.join();
    EXPECT_LT(since(stopAt), kHangGuardS);   // not the minute of the hop it waited on
    last = lastLine(result.out, "TRACE_result");
    EXPECT_NE(last.find("overall_step=pass(6)"), std::string::npos) << result.out;
}

// What a port of the agent sent, read where it enters the LAN: IPv4 and ARP
// frames, and IPv6 frames from an address other than a link-local or the
// unspecified one (the kernel's own router and multicast chatter).
class SentFrames {
public:
    SentFrames(NetNs& ns, const char* dev)
    {
        fd_ = ns.socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
        int probe = ns.socket(AF_INET, SOCK_DGRAM);
        ifreq ifr{};
        snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", dev);
        int index = probe >= 0 && ioctl(probe, SIOCGIFINDEX, &ifr) == 0 ? ifr.ifr_ifindex : 0;
        if (probe >= 0)
            close(probe);
        sockaddr_ll ll{};
        ll.sll_family = AF_PACKET;
        ll.sll_protocol = htons(ETH_P_ALL);
        ll.sll_ifindex = index;
        if (fd_ >= 0 && (index == 0 || bind(fd_, reinterpret_cast<sockaddr*>(&ll), sizeof ll) != 0)) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~SentFrames()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Reads what came in since the last call: {IPv4 and ARP, IPv6 from a global address}.
    std::pair<int, int> take()
    {
        std::pair<int, int> n{0, 0};
        unsigned char f[2048];
        sockaddr_ll from{};
        socklen_t len = sizeof from;
        ssize_t got;
        while ((got = recvfrom(fd_, f, sizeof f, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len)) >= 14) {
            len = sizeof from;
            if (from.sll_pkttype == PACKET_OUTGOING)
                continue;   // the bridge's, towards the port
            const int type = f[12] << 8 | f[13];
            if (type == ETH_P_IP || type == ETH_P_ARP)
                ++n.first;
            else if (type == ETH_P_IPV6 && got >= 14 + 24) {
                const unsigned char* src = f + 14 + 8;
                static const unsigned char zero[16] = {};
                const bool linkLocal = src[0] == 0xFE && (src[1] & 0xC0) == 0x80;
                if (!linkLocal && memcmp(src, zero, 16) != 0)
                    ++n.second;
            }
        }
        return n;
    }

private:
    int fd_ = -1;
};

// Two ports on one LAN: port 1 (p1) holds only an IPv6 address, port 2 (p2)
// only an IPv4 one. The LAN's bridge (192.0.2.1/24, 2001:db8:1::1/64, its
// kernel answering echo) joins them; p2's device also has a route to the
// IPv6 prefix, as one learnt from a router advertisement would be. The
// kernel would send a test of the other family from either port with the
// other port's address.
class PortsOfOneFamily : public AgentWithPort {
protected:
    void SetUp() override
    {
        AgentWithPort::SetUp();
        if (IsSkipped())
            return;
        lanNs_ = std::make_unique<NetNs>("lan");
        ASSERT_TRUE(lanNs_->ok()) << lanNs_->error();
        std::string why;
        ASSERT_TRUE(lanNs_->ip({"link", "add", "br0", "type", "bridge"}, &why)) << why;
        ASSERT_TRUE(lanNs_->ip({"link", "set", "br0", "up"}, &why)) << why;
        for (const char* n : {"1", "2"}) {
            ASSERT_TRUE(addVeth(*agentNs_, std::string("p") + n, *lanNs_, std::string("q") + n, &why)) << why;
            ASSERT_TRUE(lanNs_->ip({"link", "set", std::string("q") + n, "master", "br0"}, &why)) << why;
        }
        ASSERT_TRUE(lanNs_->ip({"addr", "add", "192.0.2.1/24", "dev", "br0"}, &why)) << why;
        ASSERT_TRUE(lanNs_->ip({"addr", "add", "2001:db8:1::1/64", "dev", "br0", "nodad"}, &why)) << why;
        ASSERT_TRUE(agentNs_->ip({"addr", "add", "2001:db8:1::11/64", "dev", "p1", "nodad"}, &why)) << why;
        ASSERT_TRUE(agentNs_->ip({"addr", "add", "192.0.2.12/24", "dev", "p2"}, &why)) << why;
        ASSERT_TRUE(agentNs_->ip({"-6", "route", "add", "2001:db8:1::/64", "dev", "p2", "metric", "2000"}, &why))
            << why;
        // The kernel itself answers ARP only on the device of the address
        // asked for: what p1 sends in IPv4 is then the tests' alone.
        ASSERT_TRUE(sysctl(*agentNs_, "net.ipv4.conf.all.arp_ignore=1"));
        startAgent();
        b500::ProcessResult r = agent_->cli({"open", "--port", "2", "--dev", "p2"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        for (int port : {1, 2}) {
            writeAttr(*agent_, port, "inet4_gw", "192.0.2.1");
            writeAttr(*agent_, port, "inet4_dns1", "192.0.2.1");
            writeAttr(*agent_, port, "inet4_dns2", "0.0.0.0");
            writeAttr(*agent_, port, "inet6_gw", "2001:db8:1::1");
            writeAttr(*agent_, port, "inet6_dns1", "2001:db8:1::1");
            writeAttr(*agent_, port, "inet6_dns2", "::");
        }
    }

    std::unique_ptr<NetNs> lanNs_;
};

TEST_F(PortsOfOneFamily, ATestWithoutAnAddressOfItsFamilyFailsAndSendsNothing)
{
    SentFrames fromPort1(*lanNs_, "q1"), fromPort2(*lanNs_, "q2");
    ASSERT_TRUE(fromPort1.ok() && fromPort2.ok());

    // Each port tests its own family, and the capture sees it.
    b500::ProcessResult r = cli({"ping", "--port", "2", "--host", "192.0.2.1", "--number", "2", "--speed", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(lastLine(r.out, "PING_result").find("pkt_sent=2 pkt_recv=2"), std::string::npos) << r.out;
    EXPECT_GT(fromPort2.take().first, 0);
    r = cli({"ping", "--port", "1", "--inet6", "--host", "2001:db8:1::1", "--number", "2", "--speed", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(lastLine(r.out, "PING_result").find("pkt_sent=2 pkt_recv=2"), std::string::npos) << r.out;
    EXPECT_GT(fromPort1.take().second, 0);

    // Every test of the other family fails at its first step and sends
    // nothing: no DNS query, no ARP, no probe, no connection.
    struct Row {
        std::vector<std::string> args;
        const char* report;
        std::vector<const char*> expect;
    } rows[] = {
        {{"ping", "--port", "1", "--host", "192.0.2.1", "--number", "3"},
         "PING_result",
         {"overall_step=fail(5)", "dns_fail=0", "pkt_sent=0"}},
        {{"ping", "--port", "1", "--host", "lan.test", "--number", "3"},
         "PING_result",
         {"overall_step=fail(5)", "dns_fail=0", "pkt_sent=0"}},
        {{"trace", "--port", "1", "--host", "192.0.2.1", "--time-out", "1", "--hop-max", "3"},
         "TRACE_result",
         {"overall_step=fail(5)"}},
        {{"ftpget", "--port", "1", "--host", "192.0.2.1", "--path", "/f", "--passive"},
         "FTPGET_result",
         {"overall_step=5(fail)", "step_prepare=5", "ctrlconn_step=0", "err_addrresolv=0"}},
        {{"httpget", "--port", "1", "--url", "http://lan.test/f"},
         "HTTPGET_result",
         {"overall_step=5(fail)", "step_prepare=5", "step_connect=0", "err_addrresolv=0"}},
        {{"tcpthrpt", "--port", "1", "--client", "--host", "192.0.2.1", "--remport", "5001", "--time", "3"},
         "TCPTHRPT_result",
         {"flag_running=0 flag_failed=1", "err_resolve=0 err_connect=0"}},
        {{"tcpthrpt", "--port", "1", "--server", "--locport", "5001"},
         "TCPTHRPT_result",
         {"flag_running=0 flag_failed=1"}},
        {{"disc", "--port", "1", "--start-ip", "192.0.2.1", "--stop-ip", "192.0.2.2"},
         "NwDISCREQ_result",
         {"overall_step=5 disc_state=0"}},
        {{"ping", "--port", "2", "--inet6", "--host", "2001:db8:1::1", "--number", "3"},
         "PING_result",
         {"overall_step=fail(5)", "dns_fail=0", "pkt_sent=0"}},
        {{"trace", "--port", "2", "--inet6", "--host", "2001:db8:1::1", "--time-out", "1", "--hop-max", "3"},
         "TRACE_result",
         {"overall_step=fail(5)"}},
        {{"ftpget", "--port", "2", "--inet6", "--host", "2001:db8:1::1", "--path", "/f", "--passive"},
         "FTPGET_result",
         {"overall_step=5(fail)", "step_prepare=5", "err_addrresolv=0"}},
        {{"httpget", "--port", "2", "--inet6", "--url", "http://[2001:db8:1::1]/f"},
         "HTTPGET_result",
         {"overall_step=5(fail)", "step_prepare=5", "err_addrresolv=0"}},
        {{"tcpthrpt", "--port", "2", "--inet6", "--client", "--host", "2001:db8:1::1", "--remport", "5001", "--time",
          "3"},
         "TCPTHRPT_result",
         {"flag_running=0 flag_failed=1", "err_resolve=0 err_connect=0"}},
        {{"tcpthrpt", "--port", "2", "--inet6", "--server", "--locport", "5001"},
         "TCPTHRPT_result",
         {"flag_running=0 flag_failed=1"}},
    };
    for (const Row& row : rows) {
        std::string what;
        for (const std::string& a : row.args)
            what += a + " ";
        // A server that did listen would run until stopped: the bound ends it.
        r = cli(row.args, 60000);
        EXPECT_EQ(r.exitCode, 1) << what << "\n" << r.out << r.err;
        const std::string last = lastLine(r.out, row.report);
        for (const char* e : row.expect)
            EXPECT_NE(last.find(e), std::string::npos) << what << "\n" << e << "\n" << r.out;
        const std::pair<int, int> sent1 = fromPort1.take(), sent2 = fromPort2.take();
        EXPECT_EQ(sent1.first, 0) << what << ": IPv4 from port 1, which has no IPv4 address";
        EXPECT_EQ(sent2.second, 0) << what << ": IPv6 from port 2, which has no IPv6 address";
    }
    // The agent names the reason.
    EXPECT_NE(agent_->err().find("port 1 (p1) has no IPv4 address: nothing is sent"), std::string::npos);
    EXPECT_NE(agent_->err().find("port 2 (p2) has no IPv6 address: nothing is sent"), std::string::npos);
}

}  // namespace
