// netagent end to end, in network namespaces of the test's own, driven with
// iptools-cli and raw sockets.

#include "agent_under_test.h"
#include "netns.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using b500test::AgentUnderTest;
using b500test::NetNs;

namespace {

// Waits for what is on its way: only a bound against a hang.
constexpr int kHangGuardMs = 30000;

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// Agent in namespace "agent" with eth0 192.0.2.1/24, and a peer namespace
// with p0 192.0.2.2/24 on the other end of the wire.
class AgentLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A machine that cannot make namespaces skips these tests with the reason instead of
        // failing them. The skip returns from here, and the test body is then not run.
        std::string why = b500test::netnsUnavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        agentNs = std::make_unique<NetNs>("agent");
        peerNs = std::make_unique<NetNs>("peer");
        ASSERT_TRUE(agentNs->ok()) << agentNs->error();
        ASSERT_TRUE(peerNs->ok()) << peerNs->error();
        ASSERT_TRUE(b500test::addVeth(*agentNs, "eth0", *peerNs, "p0", &why)) << why;
        ASSERT_TRUE(agentNs->addAddress("eth0", "192.0.2.1/24", "", &why)) << why;
        ASSERT_TRUE(peerNs->addAddress("p0", "192.0.2.2/24", "", &why)) << why;
    }

    // Starts an agent in the agent namespace. ASSERT macros need a void function, so a failed
    // start is recorded with ADD_FAILURE and gives null, which the caller has to check before it
    // uses the pointer.
    std::unique_ptr<AgentUnderTest> start(AgentUnderTest::Options options = {})
    {
        auto agent = std::make_unique<AgentUnderTest>(*agentNs, options);
        std::string why;
        if (!agent->start(&why)) {
            ADD_FAILURE() << why;
            return nullptr;
        }
        return agent;
    }

    // For the tests that count log lines of single datagrams or of turns of the receive loop.
    static AgentUnderTest::Options debugOptions()
    {
        AgentUnderTest::Options o;
        o.args = {"-l", "dbg1"};
        o.env = {"NETIPC_DBGLEVEL=dbg0"};
        return o;
    }

    // Both namespaces belong to the fixture and so outlive an agent that a test body holds in a
    // local variable.
    std::unique_ptr<NetNs> agentNs;
    std::unique_ptr<NetNs> peerNs;
};

TEST_F(AgentLoop, ProbeAnswersClosedWithOurCookie)
{
    auto agent = start();
    ASSERT_TRUE(agent);
    // The cookie travels in the receiver field of the header and has to come back unchanged in the
    // answer.
    auto r = agent->cli({"--cookie", "0x12345678", "probe", "--port", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(" NETPORT_closed(20102) port=1 cookie=0x12345678"), std::string::npos) << r.out;
    EXPECT_NE(agent->err().find("start ..."), std::string::npos);
    EXPECT_EQ(agent->stop(), 0);
}

TEST_F(AgentLoop, BadDatagramsAreDroppedUnanswered)
{
    auto agent = start(debugOptions());
    // In order, the raw lines break the length rule twice (13), the tag twice (21) and the size
    // against the received bytes once (22), which gives the counts below. The closing probe is
    // well formed: its single answer shows that the agent went on working after the bad ones.
    const std::string script =
        "raw --type 10101 --port 1 --size 20         # size below the header\n"
        "raw --type 10101 --port 1 --len 31          # shorter than a header\n"
        "raw --type 10101 --port 1 --tag KOVAIPX     # 7th letter\n"
        "raw --type 10101 --port 1 --tag KOVAIPCX    # no NUL in the tag\n"
        "raw --type 10101 --port 1 --size 40 --len 36\n"
        "expect-none NETPORT_closed 0.5\n"
        "probe --port 1\n";
    auto r = agent->cli({"script", "-"}, script);
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_EQ(count(r.out, "NETPORT_closed(20102)"), 1u) << r.out;
    std::string log = agent->err();
    EXPECT_EQ(count(log, "done!(ret=13)"), 2u) << log;
    EXPECT_EQ(count(log, "done!(ret=21)"), 2u) << log;
    EXPECT_EQ(count(log, "done!(ret=22)"), 1u) << log;
    EXPECT_EQ(count(log, "received from"), 2u) << "only the start-up probe and ours were taken";

    auto alone = agent->cli({"--timeout", "0.5", "raw", "--type", "10101", "--size", "20"});
    EXPECT_EQ(alone.exitCode, 2) << "no answer in time";
}

TEST_F(AgentLoop, ForeignSenderIsDroppedWithOneLine)
{
    auto agent = start();
    ASSERT_TRUE(agent);
    // Three commands go out but the log may hold only one warning, so a foreign sender cannot fill
    // the log by repeating itself.
    const std::string script =
        "raw --type 10101 --port 1\nraw --type 10101 --port 2\nraw --type 10101 --port 3\n"
        "expect-none NETPORT_closed 0.3\n";
    b500::ProcessOptions o;
    o.input = script;
    o.timeoutMs = 20000;
    auto r = peerNs->run({b500test::buildProgram("iptools-cli"), "--agent", "192.0.2.1:6011", "--bind",
                          "192.0.2.2:0", "script", "-"},
                         o);
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    // The end of the client says nothing about how far the agent has got, so the log is polled for
    // the warning before its lines are counted.
    ASSERT_TRUE(agent->waitLog([](const std::string& l) { return l.find("non-local sender") != std::string::npos; },
                               kHangGuardMs));
    std::string log = agent->err();
    EXPECT_EQ(count(log, "wrn("), 1u) << log;
    EXPECT_NE(log.find("command from non-local sender 192.0.2.2:"), std::string::npos) << log;
}

// A datagram that claims the agent's own address as its source, forged on
// the wire by the peer, is never taken (and never answered).
TEST_F(AgentLoop, ForgedOwnAddressIsNotTaken)
{
    auto agent = start(debugOptions());
    // With IPPROTO_RAW the kernel takes the IP header from the caller's buffer, which is what lets
    // the peer write a source address it does not own.
    int raw = peerNs->socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
    ASSERT_GE(raw, 0) << strerror(errno);
    // IP header, UDP header and an empty command: 60 bytes. Zero filling matters, as header fields
    // not set below go out as zero.
    uint8_t pkt[20 + 8 + 32] = {};
    auto* ip = reinterpret_cast<struct iphdr*>(pkt);
    ip->version = 4;
    ip->ihl = 5;
    ip->ttl = 64;
    ip->protocol = IPPROTO_UDP;
    ip->tot_len = htons(sizeof pkt);
    inet_pton(AF_INET, "192.0.2.1", &ip->saddr);
    inet_pton(AF_INET, "192.0.2.1", &ip->daddr);
    auto* udp = reinterpret_cast<struct udphdr*>(pkt + 20);
    udp->source = htons(40000);
    udp->dest = htons(6011);
    // The UDP checksum stays zero, which over IPv4 means that none was computed. The checksum of
    // the IP header is filled in by the kernel on such a socket.
    udp->len = htons(8 + 32);
    b500IpcBuild(pkt + 28, 32, eIPC_cmd_NETPORT_probe, 1, 0x1234, nullptr, 0);
    // Only the address is needed to route a raw packet; the port that counts is the one in the UDP
    // header above.
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip->daddr;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(sendto(raw, pkt, sizeof pkt, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(sizeof pkt))
            << strerror(errno);
    close(raw);
    // A real probe afterwards is answered, and it is the only command taken.
    ASSERT_EQ(agent->probe(1, kHangGuardMs).value_or(0), eIPC_rpt_NETPORT_closed);
    std::string log = agent->err();
    EXPECT_EQ(count(log, "received from"), 2u) << "the start-up probe and ours only\n" << log;
    // Port 40000 occurs only in the forged packets, so this text in the log would mean that one of
    // them had been taken.
    EXPECT_EQ(log.find("192.0.2.1:40000"), std::string::npos) << log;
}

TEST_F(AgentLoop, LocalSenderToTheWireAddressIsAnswered)
{
    auto agent = start();
    ASSERT_TRUE(agent);
    // Source and destination addresses equal those of the forged packet, but this one is sent
    // inside the agent's own namespace. The address alone therefore cannot settle whether a sender
    // is local.
    auto r = agent->cli({"--agent", "192.0.2.1:6011", "--bind", "192.0.2.1:0", "probe", "--port", "5"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("NETPORT_closed(20102) port=5"), std::string::npos) << r.out;
}

TEST_F(AgentLoop, SigtermEndsTheLoopWithStatusZero)
{
    auto agent = start();
    ASSERT_TRUE(agent);
    // Read while the agent still runs, because the exit message checked below contains it.
    pid_t pid = agent->pid();
    // Status 0, not a kill after the guard (bench/agent_roundtrip measures
    // how soon the agent ends).
    EXPECT_EQ(agent->stop(kHangGuardMs), 0);
    // Signal 15 is SIGTERM, and the message has to carry the pid of the process that was started.
    EXPECT_NE(agent->out().find("process(pid=" + std::to_string(pid) + ") exit signal(num=15) caught, now exit ...\n"),
              std::string::npos)
        << agent->out();
    EXPECT_NE(agent->err().find("done! (ret=0)"), std::string::npos);
}

TEST_F(AgentLoop, StdinClosedStillAnswers)
{
    AgentUnderTest::Options o;
    o.closeStdin = true;
    auto agent = start(o);
    ASSERT_TRUE(agent);
    // The system hands out the lowest free descriptor, so with stdin closed the agent's first
    // socket or pipe can get number 0. Code that took 0 for no descriptor would break here.
    std::string zero = b500test::proc::fdTarget(agent->pid(), 0);
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // target begins with the text.
    EXPECT_TRUE(zero.rfind("socket:", 0) == 0 || zero.rfind("pipe:", 0) == 0)
        << "descriptor 0 serves the agent itself: " << zero;
    EXPECT_EQ(agent->probe(2, kHangGuardMs).value_or(0), eIPC_rpt_NETPORT_closed);
}

TEST_F(AgentLoop, HeldPortIsRetriedCalmlyThenServed)
{
    // Takes port 6011 on all addresses of the agent's namespace before the agent starts, so its
    // first attempt to open the command channel has to fail.
    int holder = agentNs->socket(AF_INET, SOCK_DGRAM);
    ASSERT_GE(holder, 0);
    struct sockaddr_in any = {};
    any.sin_family = AF_INET;
    any.sin_port = htons(6011);
    ASSERT_EQ(bind(holder, reinterpret_cast<struct sockaddr*>(&any), sizeof any), 0);

    auto options = debugOptions();
    // The port is held, so waiting for the agent to become ready would only run into its time
    // limit.
    options.waitReady = false;
    auto agent = start(options);
    ASSERT_TRUE(agent);
    ASSERT_TRUE(agent->waitLog(
        [](const std::string& l) { return l.find("command channel on port 6011 not open") != std::string::npos; },
        kHangGuardMs))
        << agent->err();
    const std::string startLine = "recvTestCommand) start ...";
    // Taken after the failure has been logged, so the difference below counts retries only.
    size_t before = count(agent->err(), startLine);
    // A measuring window, not a synchronisation: the loop spins calmly (a
    // loaded machine can only make it spin less).
    std::this_thread::sleep_for(std::chrono::seconds(2));
    size_t spins = count(agent->err(), startLine) - before;
    // 15 turns in two seconds allow one about every 133 ms; a loop that retried without a pause
    // would log far more.
    EXPECT_LE(spins, 15u);
    // It keeps trying.
    EXPECT_TRUE(agent->waitLog([&](const std::string& log) { return count(log, startLine) >= before + 2; },
                               kHangGuardMs))
        << agent->err();
    // The holder never reads its socket, so a probe sent now stays unanswered.
    EXPECT_FALSE(agent->probe(1, 300).has_value());

    // From here on the port is free and the next retry can succeed. The loop below probes up to
    // 300 times for 100 ms each, 30 seconds in all.
    close(holder);
    bool answered = false;
    for (int i = 0; i < kHangGuardMs / 100 && !answered; ++i)
        answered = agent->probe(1, 100).has_value();
    EXPECT_TRUE(answered);
    // However many retries there were, the failure and the later success are each logged once.
    EXPECT_EQ(count(agent->err(), "command channel on port 6011 not open"), 1u);
    EXPECT_EQ(count(agent->err(), "command channel open on port 6011"), 1u);
}

}  // namespace
