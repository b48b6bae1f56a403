// The agent's DNS client against fake servers in the test's own network
// namespace: the port's device is lo, its servers are 127.0.0.2 and
// 127.0.0.3 (::1 for IPv6).
#include "cnetbase.h"
#include "cnettest.h"
#include "kodns.h"
#include "konet_store.h"
#include "unit_root.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "dns_message.h"
#include "fake_dns.h"
#include "private_netns.h"

namespace {

using namespace dnstest;
using Clock = std::chrono::steady_clock;

// A server's wait far longer than the hang guard: a lookup that ends within
// the guard was ended by what it received, not by its time-out.
constexpr int kLongWaitUs = 60000000;
// In milliseconds, unlike the wait above, which is in microseconds: 30 seconds against 60. A
// loaded machine has ample time, yet a lookup that waits out its server still fails the check.
constexpr int64_t kHangGuardMs = 30000;

using nettest::privateNamespace;

// Based on the steady clock, so a change of the system time can't disturb the measured waits.
int64_t msSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Starts an answer with the id and question of the query, which the client needs to recognise it.
// Callers chain records onto it. A query without a type is answered as type 1, an IPv4 address.
Message answerTo(const Query& q, int rcode = 0)
{
    Message m(q.id, rcode);
    m.question(name(q.name), q.qtype ? q.qtype : 1);
    return m;
}

// Wraps a message as the single reply to a query. delayMs holds it back, and other sends it from
// the server's second address.
std::vector<Reply> one(const Message& m, int delayMs = 0, bool other = false)
{
    return {Reply{m.bytes(), delayMs, other}};
}

class DnsClient : public ::testing::Test {
protected:
    // Builds a port on lo in the private namespace. The device record and the settings must exist
    // before init(), which takes the device from them. Both statics are set last, so a test starts
    // with one round and no exit request.
    void SetUp() override
    {
        std::string why = privateNamespace();
        if (!why.empty())
            GTEST_SKIP() << why;
        root_ = std::make_unique<b500test::UnitRoot>();
        // A device record with the id in the first four bytes and the name after it. The zero
        // filling supplies the terminator that the two copied bytes of "lo" lack.
        unsigned char rec[20] = {};
        int32_t id = 1;
        memcpy(rec, &id, 4);
        memcpy(rec + 4, "lo", 2);
        ASSERT_EQ(konet::store().writeRecord(0, rec), 0);
        base_ = std::make_unique<CNetTest>(1, 7);
        base_->writeSysCtrlConf("devbind", "lo");
        base_->writeSysCtrlConf("inet4_gw", "0.0.0.0");
        base_->writeSysCtrlConf("inet4_dns1", "127.0.0.2");
        base_->writeSysCtrlConf("inet4_dns2", "127.0.0.3");
        base_->writeSysCtrlConf("inet6_gw", "::");
        base_->writeSysCtrlConf("inet6_dns1", "::1");
        base_->writeSysCtrlConf("inet6_dns2", "::");
        base_->init();
        ASSERT_STREQ(base_->getBindDevName(), "lo");
        CNetBase::DNSREQ_TRYOUT = 1;
        g_bNetAppExitFlag = 0;
    }
    // Runs even when SetUp skipped the test and base_ is still null, so it touches nothing but the
    // statics. They outlive the fixture and would otherwise leak into the next test.
    void TearDown() override
    {
        g_bNetAppExitFlag = 0;
        CNetBase::DNSREQ_TRYOUT = -1;
    }

    // Returns an empty string both for a null result and for a host entry without addresses. Tests
    // that care about the difference compare with nullptr themselves.
    std::string first4(hostent* h)
    {
        if (!h || !h->h_addr_list[0])
            return "";
        char text[INET_ADDRSTRLEN];
        return inet_ntop(AF_INET, h->h_addr_list[0], text, sizeof text);
    }

    // Declared before base_ so that it is destroyed after it, and the root outlasts the object
    // that works in it.
    std::unique_ptr<b500test::UnitRoot> root_;
    std::unique_ptr<CNetTest> base_;
};

TEST_F(DnsClient, AnswersAndAliases)
{
    FakeDns server("127.0.0.2", [](const Query& q) {
        if (q.name == "t1.test")
            return one(answerTo(q).a(pointer(12), 192, 0, 2, 2));
        if (q.name == "www.test")
            return one(answerTo(q)
                           .record(pointer(12), 5, name("real.test"))
                           .a(name("real.test"), 192, 0, 2, 7)
                           .a(name("real.test"), 192, 0, 2, 8));
        return one(answerTo(q, 3));
    });
    ASSERT_TRUE(server.ok());

    hostent* h = base_->getHostAddr(AF_INET, "t1.test", nullptr);
    EXPECT_EQ(first4(h), "192.0.2.2");

    h = base_->getHostAddr(AF_INET, "WWW.test.", nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->h_aliases[0], nullptr);
    // The target of the alias is listed in h_aliases, and both of its addresses are returned in
    // the order of the reply.
    EXPECT_STREQ(h->h_aliases[0], "real.test");
    EXPECT_EQ(h->h_aliases[1], nullptr);
    ASSERT_NE(h->h_addr_list[1], nullptr);
    EXPECT_EQ(first4(h), "192.0.2.7");
    EXPECT_EQ(memcmp(h->h_addr_list[1], "\xc0\x00\x02\x08", 4), 0);
    EXPECT_EQ(h->h_addr_list[2], nullptr);
    // The query went out as "www.test", lower case, with a fresh id each time.
    auto seen = server.seen();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[1].name, "www.test");

    // No such name: the answer ends the wait for the server at once (a
    // minute's wait, not waited out), and the resolver fails without
    // another round.
    auto t0 = Clock::now();
    EXPECT_EQ(first4(base_->getHostAddr2(AF_INET, "nosuch.nx.test", nullptr, 1, kLongWaitUs)), "");
    EXPECT_LT(msSince(t0), kHangGuardMs);
    // With two rounds allowed, a count that grows by just one proves that the name error ended the
    // lookup, not the lack of further rounds.
    CNetBase::DNSREQ_TRYOUT = 2;
    int asked = server.queries();
    in_addr a{};
    timeval b{}, e{};
    EXPECT_EQ(base_->resolveIn4Addr("nosuch.nx.test", &a, &b, &e), -1);
    EXPECT_EQ(a.s_addr, 0u);
    EXPECT_EQ(server.queries(), asked + 1);
    CNetBase::DNSREQ_TRYOUT = 1;

    // A name resolves with the clock read around the lookup; a literal needs no DNS.
    EXPECT_EQ(base_->resolveIn4Addr("t1.test", &a, &b, &e), 0);
    EXPECT_EQ(a.s_addr, htonl(0xC0000202));
    EXPECT_TRUE(b.tv_sec || b.tv_usec);
    EXPECT_GE(e.tv_sec * 1000000 + e.tv_usec, b.tv_sec * 1000000 + b.tv_usec);
    int before = server.queries();
    EXPECT_EQ(base_->resolveIn4Addr("192.168.1.10", &a, &b, &e), 0);
    EXPECT_EQ(a.s_addr, htonl(0xC0A8010A));
    // b still held the time of the lookup before, so zero here shows that a literal address clears
    // it.
    EXPECT_EQ(b.tv_sec, 0);
    EXPECT_EQ(server.queries(), before);
    // The unspecified address, an empty name and a null name are all refused, and the two time
    // arguments may be null.
    EXPECT_EQ(base_->resolveIn4Addr("0.0.0.0", &a, nullptr, nullptr), -1);
    EXPECT_EQ(base_->resolveIn4Addr("", &a, nullptr, nullptr), -1);
    EXPECT_EQ(base_->resolveIn4Addr(nullptr, &a, nullptr, nullptr), -1);
}

TEST_F(DnsClient, Ipv6)
{
    FakeDns server("::1", [](const Query& q) {
        std::vector<uint8_t> six(16, 0);
        // The 16 bytes of 2001:db8::2, sent as a type 28 record, the IPv6 counterpart of type 1.
        six[0] = 0x20, six[1] = 0x01, six[2] = 0x0d, six[3] = 0xb8, six[15] = 2;
        return one(answerTo(q).record(pointer(12), 28, six));
    });
    ASSERT_TRUE(server.ok());
    in6_addr a{};
    EXPECT_EQ(base_->resolveIn6Addr("t1.test", &a, nullptr, nullptr), 0);
    char text[INET6_ADDRSTRLEN];
    EXPECT_STREQ(inet_ntop(AF_INET6, &a, text, sizeof text), "2001:db8::2");
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].qtype, 28);
    EXPECT_EQ(base_->resolveIn6Addr("fe80::1", &a, nullptr, nullptr), 0);
    // The literal fe80::1 was resolved without a query, so the count is still that of the first
    // lookup.
    EXPECT_EQ(server.queries(), 1);
}

TEST_F(DnsClient, ForeignAnswersAreIgnoredUntilTheRightOne)
{
    struct Case {
        const char* what;
        std::function<std::vector<Reply>(const Query&)> bad;
    } cases[] = {
        {"wrong id", [](const Query& q) { Query o = q; o.id ^= 1; return one(answerTo(o).a(pointer(12), 6, 6, 6, 6)); }},
        {"other source", [](const Query& q) { return one(answerTo(q).a(pointer(12), 6, 6, 6, 6), 0, true); }},
        {"600 bytes", [](const Query& q) {
             Message m = answerTo(q);
             m.a(pointer(12), 6, 6, 6, 6);
             std::vector<uint8_t> b = m.bytes();
             b.resize(600, 0);
             return std::vector<Reply>{Reply{b, 0, false}};
         }},
        {"foreign owner", [](const Query& q) { return one(answerTo(q).a(name("evil.test"), 6, 6, 6, 6)); }},
        {"A in AAAA", [](const Query& q) {
             Message m(q.id);
             m.question(name(q.name), 28).a(pointer(12), 6, 6, 6, 6);
             return one(m);
         }},
    };
    for (const Case& c : cases) {
        FakeDns server(
            "127.0.0.2",
            [&](const Query& q) {
                std::vector<Reply> r = c.bad(q);
                // The right answer follows 300 ms after the bad one. A client that gave up on the
                // first reply would return nothing, and one that trusted it would return 6.6.6.6.
                std::vector<Reply> good = one(answerTo(q).a(pointer(12), 192, 0, 2, 9), 300);
                r.insert(r.end(), good.begin(), good.end());
                return r;
            },
            "127.0.0.4");
        ASSERT_TRUE(server.ok()) << c.what;
        auto t0 = Clock::now();
        hostent* h = base_->getHostAddr2(AF_INET, "t1.test", nullptr, 1, kLongWaitUs);
        EXPECT_EQ(first4(h), "192.0.2.9") << c.what;
        // Shows that the result came from the delayed answer. The 50 ms below its delay allow for
        // timer differences.
        EXPECT_GE(msSince(t0), 250) << c.what;
    }
    // Alone, a foreign answer leaves the lookup to its deadline.
    FakeDns server("127.0.0.2", [](const Query& q) { return one(answerTo(q).a(name("evil.test"), 6, 6, 6, 6)); });
    auto t0 = Clock::now();
    // The wait is 400000 microseconds, so the lookup should end at about 400 ms, with 20 ms
    // allowed for rounding.
    EXPECT_EQ(base_->getHostAddr2(AF_INET, "t1.test", nullptr, 1, 400000), nullptr);
    EXPECT_GE(msSince(t0), 380);
}

TEST_F(DnsClient, ErrorAnswersMoveToTheSecondServer)
{
    // 5 is a refusal and 2 a server failure. Unlike code 3 they say nothing about the name, so
    // another server may still know it.
    for (int rcode : {5, 2}) {
        FakeDns s1("127.0.0.2", [&](const Query& q) { return one(answerTo(q, rcode)); });
        FakeDns s2("127.0.0.3", [](const Query& q) { return one(answerTo(q).a(pointer(12), 192, 0, 2, 3)); });
        // Server 1's error answer ends its minute's wait at once.
        auto t0 = Clock::now();
        EXPECT_EQ(base_->getHostAddr2(AF_INET, "t1.test", nullptr, 1, kLongWaitUs), nullptr) << rcode;
        EXPECT_LT(msSince(t0), kHangGuardMs) << rcode;
        EXPECT_EQ(s1.queries(), 1);
        // getHostAddr2 above asked server 1 alone and got nothing. getHostAddr asks server 1
        // again, takes its error and goes on to server 2, which accounts for the second query on
        // s1.
        EXPECT_EQ(first4(base_->getHostAddr(AF_INET, "t1.test", nullptr)), "192.0.2.3") << rcode;
        EXPECT_EQ(s1.queries(), 2);
    }
}

TEST_F(DnsClient, RoundsOverSilentServers)
{
    FakeDns s1("127.0.0.2", [](const Query&) { return std::vector<Reply>{}; });
    FakeDns s2("127.0.0.3", [](const Query&) { return std::vector<Reply>{}; });
    CNetBase::DNSREQ_TRYOUT = 2;
    auto t0 = Clock::now();
    EXPECT_EQ(base_->getHostAddr(AF_INET, "t1.test", nullptr), nullptr);
    int64_t ms = msSince(t0);
    // The wait per server doubles from the first round to the second, and both servers are tried
    // in a round. The sum is 6 seconds, less 100 ms of tolerance.
    EXPECT_GE(ms, 5900);   // 1 + 1 + 2 + 2 seconds
    EXPECT_LT(ms, kHangGuardMs);
    EXPECT_EQ(s1.queries(), 2);
    EXPECT_EQ(s2.queries(), 2);
    // Every query carried its own id.
    auto a = s1.seen(), b = s2.seen();
    EXPECT_NE(a[0].id, a[1].id);
}

TEST_F(DnsClient, OnlyServerTwo)
{
    base_->writeSysCtrlConf("inet4_dns1", "0.0.0.0");
    FakeDns s1("127.0.0.2", [](const Query& q) { return one(answerTo(q).a(pointer(12), 6, 6, 6, 6)); });
    FakeDns s2("127.0.0.3", [](const Query& q) { return one(answerTo(q).a(pointer(12), 192, 0, 2, 3)); });
    EXPECT_EQ(first4(base_->getHostAddr(AF_INET, "t1.test", nullptr)), "192.0.2.3");
    EXPECT_EQ(s1.queries(), 0);
}

TEST_F(DnsClient, ExitFlagEndsTheWait)
{
    FakeDns s1("127.0.0.2", [](const Query&) { return std::vector<Reply>{}; });
    // Five rounds would take far longer than this test, so the lookup after the flag is set must
    // be stopped by the flag as well.
    CNetBase::DNSREQ_TRYOUT = 5;
    Clock::time_point stoppedAt{};
    std::thread stopper([&stoppedAt] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The time is taken before the flag is raised and read after join(), so the two threads
        // don't race on it and the measured span covers the whole reaction.
        stoppedAt = Clock::now();
        CNetBase::exitExec();
    });
    // A minute's wait for one server ends on the flag, not when it runs out.
    EXPECT_EQ(base_->getHostAddr2(AF_INET, "t1.test", nullptr, 1, kLongWaitUs), nullptr);
    stopper.join();
    EXPECT_LT(msSince(stoppedAt), kHangGuardMs);
    // The rounds (1 + 1 + 2 + 2 + ... seconds) stop asking as well.
    int asked = s1.queries();
    // The flag is still set here, so the lookup must return before it sends its first query.
    // TearDown clears it again.
    EXPECT_EQ(base_->getHostAddr(AF_INET, "t1.test", nullptr), nullptr);
    EXPECT_EQ(s1.queries(), asked);
}

// No such name ends the lookup with no address, whatever records the reply
// carries; the second server is not asked.
TEST_F(DnsClient, NameErrorGivesNoAddress)
{
    FakeDns s1("127.0.0.2", [](const Query& q) { return one(answerTo(q, 3).a(pointer(12), 6, 6, 6, 6)); });
    FakeDns s2("127.0.0.3", [](const Query& q) { return one(answerTo(q).a(pointer(12), 7, 7, 7, 7)); });
    const auto t0 = Clock::now();
    EXPECT_EQ(first4(base_->getHostAddr2(AF_INET, "t1.test", nullptr, 1, kLongWaitUs)), "");
    EXPECT_LT(msSince(t0), kHangGuardMs);
    EXPECT_EQ(first4(base_->getHostAddr(AF_INET, "t1.test", nullptr)), "");
    EXPECT_EQ(s2.queries(), 0);
}

TEST_F(DnsClient, RefusedNamesSendNothing)
{
    FakeDns s1("127.0.0.2", [](const Query& q) { return one(answerTo(q).a(pointer(12), 6, 6, 6, 6)); });
    // A label may have 63 characters at most, so 64 is the shortest that must be refused.
    std::string longLabel(64, 'a');
    EXPECT_EQ(base_->getHostAddr2(AF_INET, (longLabel + ".test").c_str(), nullptr, 1, 300000), nullptr);
    // Each of these has an empty label or no label at all. They are turned down before anything is
    // sent, which the unchanged query count confirms.
    for (const char* bad : {"", "a..b", "host..test.example", ".host", ".", "t1.test.."})
        EXPECT_EQ(base_->getHostAddr2(AF_INET, bad, nullptr, 1, 300000), nullptr) << bad;
    EXPECT_EQ(s1.queries(), 0);
    // One trailing dot is the same name.
    EXPECT_EQ(first4(base_->getHostAddr2(AF_INET, "t1.test.", nullptr, 1, 300000)), "6.6.6.6");
    EXPECT_EQ(s1.queries(), 1);
    // A port without an IPv4 address asks nobody.
    base_->writeSysCtrlConf("devbind", "nosuchdev0");
    base_->init();
    EXPECT_EQ(base_->getHostAddr2(AF_INET, "t1.test", nullptr, 1, 300000), nullptr);
    EXPECT_EQ(s1.queries(), 1);
}

TEST_F(DnsClient, QueriesLeaveFromThePortsOwnAddress)
{
    // Static, so the address is added once per process. If the test is repeated, a second attempt
    // would fail because lo already has the address.
    static bool made = nettest::ip({"addr", "add", "127.0.0.7/8", "dev", "lo", "label", "lo:7"});
    ASSERT_TRUE(made);
    FakeDns s1("127.0.0.2", [](const Query& q) { return one(answerTo(q).a(pointer(12), 6, 6, 6, 6)); });
    // A port on an alias asks with the alias's address, not the device's first.
    base_->writeSysCtrlConf("devbind", "lo:7");
    base_->init();
    EXPECT_EQ(first4(base_->getHostAddr2(AF_INET, "t1.test", nullptr, 1, kLongWaitUs)), "6.6.6.6");
    ASSERT_EQ(s1.seen().size(), 1u);
    EXPECT_EQ(s1.seen()[0].from, "127.0.0.7");
    base_->writeSysCtrlConf("devbind", "lo");
    base_->init();
    EXPECT_EQ(first4(base_->getHostAddr2(AF_INET, "t1.test", nullptr, 1, kLongWaitUs)), "6.6.6.6");
    ASSERT_EQ(s1.seen().size(), 2u);
    EXPECT_EQ(s1.seen()[1].from, "127.0.0.1");
}

}  // namespace
