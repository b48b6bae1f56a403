// CNetBase's sockets and frames in the test's own network namespace: the
// port's device is "p1", one end of a veth pair whose other end has no
// address (so a peer behind it is silent); loopback is the answering peer.
#include "clock.h"
#include "cnetbase.h"
#include "konet_store.h"
#include "unit_root.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "private_netns.h"

namespace {

using Clock = std::chrono::steady_clock;

// Upper bounds only guard against a hang. A wait of a minute that ends
// within the guard ended on what it saw, not on its time-out.
constexpr int64_t kHangGuardMs = 30000;
// Time-outs are in microseconds, and this one is twice the hang guard, so a wait that ran to its
// end would fail the guard.
constexpr int kMinuteUs = 60000000;

// The steady clock does not jump when the wall time is set, so the bounds measure elapsed time.
int64_t msSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

class PacketLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = nettest::privateNamespace();
        // The skip returns from SetUp and keeps the test body from running, so without a private
        // namespace no interface is created here.
        if (!why.empty())
            GTEST_SKIP() << why;
        static bool made = nettest::ip({"link", "add", "p1", "type", "veth", "peer", "name", "p1peer"}) &&
                           nettest::ip({"link", "set", "p1", "up"}) && nettest::ip({"link", "set", "p1peer", "up"}) &&
                           nettest::ip({"addr", "add", "10.9.9.1/24", "dev", "p1"}) &&
                           nettest::ip({"addr", "add", "10.9.9.5/24", "dev", "p1", "label", "p1:2"});
        ASSERT_TRUE(made);
        root_ = std::make_unique<b500test::UnitRoot>();
        // The record begins with the id in host byte order, followed by the device name; the zeros
        // left in the array terminate it. Id 1 is the number that port() passes to CNetBase.
        unsigned char rec[20] = {};
        int32_t id = 1;
        memcpy(rec, &id, 4);
        memcpy(rec + 4, "p1", 2);
        ASSERT_EQ(konet::store().writeRecord(0, rec), 0);
        // The flag is global to the process, so a stop left over from another test would end this
        // test's waits at once.
        g_bNetAppExitFlag = 0;
    }
    void TearDown() override { g_bNetAppExitFlag = 0; }

    // Settings are written before init(), so that it finds the device and the gateway in place.
    // The caller owns the result, and a device that does not exist is no failure at this point; it
    // shows when a socket is opened.
    std::unique_ptr<CNetBase> port(const char* devbind)
    {
        auto b = std::make_unique<CNetBase>(1, 0);
        b->writeSysCtrlConf("devbind", devbind);
        b->writeSysCtrlConf("inet4_gw", "10.9.9.254");
        b->init();
        return b;
    }

    // The port is given in host order; 0 lets the kernel pick one at bind. The text must be a
    // valid IPv4 literal, since the result of inet_pton is not checked.
    static sockaddr_in addr(const char* ip, int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, ip, &a.sin_addr);
        return a;
    }

    std::unique_ptr<b500test::UnitRoot> root_;
};

TEST_F(PacketLayer, SocketsBindToThePortsDevice)
{
    // "p1:2" has to open on p1, because an alias is a label on an address and no device that a
    // socket could bind to. A missing device or an empty name must fail, not fall back to an
    // unbound socket.
    struct Case {
        const char* devbind;
        bool opens;
    } cases[] = {{"p1", true}, {"p1:2", true}, {"nosuch0", false}, {"", false}};
    for (const Case& c : cases) {
        auto b = port(c.devbind);
        int s = b->openINET4Socket(SOCK_DGRAM, 0, 0);
        EXPECT_EQ(s >= 0, c.opens) << c.devbind;
        if (s >= 0) {
            char dev[IFNAMSIZ] = {};
            socklen_t len = sizeof dev;
            // The kernel is asked for the binding, so the check does not depend on what CNetBase
            // believes it did.
            ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, dev, &len), 0);
            EXPECT_STREQ(dev, "p1") << c.devbind;
            close(s);
        }
        int p = b->openEthPacket(htons(ETH_P_ARP), 1);
        EXPECT_EQ(p >= 0, c.opens) << c.devbind;
        if (p >= 0)
            close(p);
    }
    // A local port binds to the port's own address: the alias's for "p1:2".
    auto b = port("p1:2");
    int s = b->openINET4Socket(SOCK_DGRAM, 0, 5555);
    ASSERT_GE(s, 0);
    sockaddr_in self{};
    socklen_t len = sizeof self;
    getsockname(s, reinterpret_cast<sockaddr*>(&self), &len);
    char text[INET_ADDRSTRLEN];
    EXPECT_STREQ(inet_ntop(AF_INET, &self.sin_addr, text, sizeof text), "10.9.9.5");
    EXPECT_EQ(ntohs(self.sin_port), 5555);
    close(s);

    in_addr a{}, m{}, g{};
    EXPECT_EQ(b->getINET4Info(&a, &m, &g), 0);
    EXPECT_EQ(a.s_addr, htonl(0x0A090905));
    EXPECT_EQ(m.s_addr, htonl(0xFFFFFF00));
    EXPECT_EQ(g.s_addr, htonl(0x0A0909FE));
    EXPECT_EQ(b->isINET4Connected(), 1);
}

TEST_F(PacketLayer, ConnectWithATimeout)
{
    auto b = port("lo");
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose a free port, which getsockname reads back once the socket is
    // bound.
    sockaddr_in la = addr("127.0.0.1", 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&la), sizeof la), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof la;
    getsockname(listener, reinterpret_cast<sockaddr*>(&la), &len);
    const int listenPort = ntohs(la.sin_port);
    close(socket(AF_INET, SOCK_STREAM, 0));

    struct Case {
        const char* what;
        sockaddr_in to;
        int timeout;
        int result;
        int minMs, maxMs;
        bool stopAt200;
    } cases[] = {
        {"listener", addr("127.0.0.1", listenPort), kMinuteUs, 0, 0, kHangGuardMs, false},
        {"closed port", addr("127.0.0.1", 1), kMinuteUs, -1, 0, kHangGuardMs, false},
        {"silent peer", addr("10.9.9.2", 80), 1000000, -1, 950, kHangGuardMs, false},
        {"stopped mid-wait", addr("10.9.9.2", 80), kMinuteUs, -1, 0, kHangGuardMs, true},
    };
    for (const Case& c : cases) {
        // A stop would otherwise carry over, so each row starts with the flag cleared.
        g_bNetAppExitFlag = 0;
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        std::thread stopper;
        Clock::time_point stoppedAt{};
        if (c.stopAt200)
            stopper = std::thread([&stoppedAt] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                // The time is noted before the stop is given; noted afterwards, a prompt return of
                // connectTCP could seem to come before its cause. The main thread reads the value
                // after join(), which orders the two accesses, so it needs no atomic.
                stoppedAt = Clock::now();
                CNetBase::exitExec();
            });
        auto t0 = Clock::now();
        EXPECT_EQ(b->connectTCP(s, reinterpret_cast<const sockaddr*>(&c.to), c.timeout), c.result) << c.what;
        int64_t ms = msSince(t0);
        // Taken before the join, which waits for the stopper and would hide a connect that gave up
        // too early.
        Clock::time_point returnedAt = Clock::now();
        if (stopper.joinable()) {
            stopper.join();
            // The stop ended the wait: not before it came, long before the minute.
            EXPECT_GE(returnedAt, stoppedAt) << c.what;
            EXPECT_LT(msSince(stoppedAt), kHangGuardMs) << c.what;
        }
        EXPECT_GE(ms, c.minMs) << c.what;
        EXPECT_LE(ms, c.maxMs) << c.what;
        // Whatever the outcome, the caller gets its socket back in blocking mode, so its later
        // reads and writes behave as before.
        EXPECT_FALSE(fcntl(s, F_GETFL) & O_NONBLOCK) << c.what << ": blocking again";
        close(s);
    }
    close(listener);
    sockaddr_in to = addr("127.0.0.1", listenPort);
    EXPECT_EQ(b->connectTCP(-1, reinterpret_cast<sockaddr*>(&to), 1000), -1);
    EXPECT_EQ(b->connectTCP(3, nullptr, 1000), -1);
}

TEST_F(PacketLayer, UdpChecksumZeroIsSentAsAllOnes)
{
    // In UDP over IPv4 a checksum field of 0 means that none was computed. A sum that comes out as
    // 0 is therefore sent as 0xFFFF, which is the same value in one's complement arithmetic. The
    // test builds such a datagram and reads it at the far end of the veth pair.
    auto b = port("p1");
    int tx = b->openEthPacket(htons(ETH_P_IP), 1);
    ASSERT_GE(tx, 0);
    // Watch what arrives at the other end of p1.
    int rx = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_IP);
    ll.sll_ifindex = static_cast<int>(if_nametoindex("p1peer"));
    ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr*>(&ll), sizeof ll), 0);

    // A payload whose checksum comes out as 0: the last word completes the sum.
    in_addr dst;
    inet_pton(AF_INET, "255.255.255.255", &dst);
    in_addr self;
    inet_pton(AF_INET, "10.9.9.1", &self);
    unsigned char payload[4] = {'a', 'b', 0, 0};
    // The block is what the UDP checksum covers: a 12-byte pseudo header with protocol 17 and
    // length 12, the UDP header with a zero checksum field, and the payload. The other words add
    // up to 0x751C after folding, so the search ends at 0x8AE3, which fills the sum to 0xFFFF and
    // makes its complement 0.
    for (int w = 0; w < 0x10000; ++w) {
        payload[2] = static_cast<unsigned char>(w >> 8);
        payload[3] = static_cast<unsigned char>(w & 0xFF);
        unsigned char blk[12 + 8 + 4] = {};
        memcpy(blk, &self, 4);
        memcpy(blk + 4, &dst, 4);
        blk[9] = 17;
        blk[11] = 12;
        uint16_t sp = htons(68), dp = htons(67);
        memcpy(blk + 12, &sp, 2);
        memcpy(blk + 14, &dp, 2);
        blk[17] = 12;
        memcpy(blk + 20, payload, 4);
        if (CNetBase::u16CheckSum(blk, sizeof blk) == 0)
            break;
    }
    // The ports are passed in network order, the same as in the block above; otherwise the sum
    // would cover other words and miss zero.
    ASSERT_EQ(b->sendUDPV4Packet(tx, 64, &dst, htons(68), htons(67), payload, sizeof payload), 0);
    pollfd p = {rx, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, kHangGuardMs), 1);
    unsigned char frame[256];
    ssize_t n = recv(rx, frame, sizeof frame, 0);
    // SOCK_DGRAM strips the Ethernet header, so the buffer starts at the IPv4 header and the UDP
    // checksum sits at 20 + 6 = 26.
    ASSERT_EQ(n, 20 + 8 + 4);
    EXPECT_EQ(frame[26], 0xFF);
    EXPECT_EQ(frame[27], 0xFF);
    // The IPv4 header checks out and carries the port's address.
    EXPECT_EQ(CNetBase::u16CheckSum(frame, 20), 0);
    EXPECT_EQ(memcmp(frame + 12, &self, 4), 0);
    close(rx);
    close(tx);
}

TEST_F(PacketLayer, ArpWaitsForItsDeadlineWithOneRequest)
{
    auto b = port("p1");
    int rx = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP));
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_ARP);
    ll.sll_ifindex = static_cast<int>(if_nametoindex("p1peer"));
    ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr*>(&ll), sizeof ll), 0);
    // A time-out of 0 does not mean no wait: it selects a default of about a second, hence the 950
    // ms. Nobody on p1peer answers, so both rows run to their deadline.
    struct Case {
        int timeout;
        int minMs, maxMs;
    } cases[] = {{0, 950, kHangGuardMs}, {2000000, 1950, kHangGuardMs}};
    for (const Case& c : cases) {
        in_addr t;
        inet_pton(AF_INET, "10.9.9.3", &t);   // an address the kernel never asks for
        auto t0 = Clock::now();
        // The ones show that a failed call clears the output and does not leave an old address in
        // it.
        unsigned char mac[6] = {1, 1, 1, 1, 1, 1};
        EXPECT_EQ(b->arpEthINET4(c.timeout, &t, mac, nullptr), -1);
        int64_t ms = msSince(t0);
        EXPECT_GE(ms, c.minMs);
        EXPECT_LE(ms, c.maxMs);
        EXPECT_EQ(mac[0], 0);
        int requests = 0;
        unsigned char buf[64];
        ssize_t n;
        // The requests have queued up on rx during the wait. Bytes 24 to 27 of an ARP packet hold
        // the address asked for, and the comparison leaves out requests that the kernel sends for
        // other addresses. One match means that nothing was repeated, even over two seconds.
        while ((n = recv(rx, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            if (n >= 28 && memcmp(buf + 24, &t, 4) == 0)
                ++requests;
        EXPECT_EQ(requests, 1) << c.timeout;
    }
    // Outside the subnet the gateway is asked; without one nothing is.
    in_addr far;
    inet_pton(AF_INET, "192.0.2.77", &far);
    b->writeSysCtrlConf("inet4_gw", "0.0.0.0");
    auto t0 = Clock::now();
    EXPECT_EQ(b->arpEthINET4Target(kMinuteUs, &far, nullptr), -1);
    EXPECT_LT(msSince(t0), kHangGuardMs);
    unsigned char buf[64];
    ssize_t n;
    while ((n = recv(rx, buf, sizeof buf, MSG_DONTWAIT)) > 0)
        EXPECT_FALSE(n >= 28 && memcmp(buf + 24, &far, 4) == 0);
    close(rx);
}

// Answers ARP requests on p1peer as a test asks: ARP replies and
// announcements are built by hand on a packet socket.
class ArpPeer {
public:
    enum Mode { kReply, kGratuitousFirst, kForeign };
    ArpPeer(Mode mode) : mode_(mode)
    {
        fd_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP));
        sockaddr_ll ll{};
        ll.sll_family = AF_PACKET;
        ll.sll_protocol = htons(ETH_P_ARP);
        ll.sll_ifindex = static_cast<int>(if_nametoindex("p1peer"));
        bind(fd_, reinterpret_cast<sockaddr*>(&ll), sizeof ll);
        // The thread starts last, when the socket is bound and the members that run() uses are
        // set. A request sent after the constructor returns waits on the socket even if the thread
        // is not yet polling.
        thread_ = std::thread([this] { run(); });
    }
    ~ArpPeer()
    {
        // The thread is joined before the socket is closed, so it does not poll a closed
        // descriptor. The 50 ms poll in run() bounds how long an idle thread takes to notice the
        // flag.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    // The address asked for last ("" before any request).
    std::string lastAsked()
    {
        std::lock_guard<std::mutex> l(mu_);
        return asked_;
    }

private:
    void send(const unsigned char* to, uint16_t op, const unsigned char* spa, const unsigned char* tha,
              const unsigned char* tpa)
    {
        // The fixed fields say Ethernet and IPv4 with address lengths 6 and 4; the operation is 1
        // for a request and 2 for a reply. Sender MAC, sender IP, target MAC and target IP follow
        // at offsets 8, 14, 18 and 24. The kernel adds the Ethernet header itself, from the
        // address in ll.
        unsigned char p[28] = {0, 1, 8, 0, 6, 4, 0, static_cast<unsigned char>(op)};
        memcpy(p + 8, kMac, 6);
        memcpy(p + 14, spa, 4);
        memcpy(p + 18, tha, 6);
        memcpy(p + 24, tpa, 4);
        sockaddr_ll ll{};
        ll.sll_family = AF_PACKET;
        ll.sll_protocol = htons(ETH_P_ARP);
        ll.sll_ifindex = static_cast<int>(if_nametoindex("p1peer"));
        ll.sll_halen = 6;
        memcpy(ll.sll_addr, to, 6);
        sendto(fd_, p, sizeof p, 0, reinterpret_cast<sockaddr*>(&ll), sizeof ll);
    }
    void run()
    {
        while (!stop_) {
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 50) != 1)
                continue;
            unsigned char req[64];
            // Short packets and non-requests are skipped, so the offsets read below lie within the
            // received bytes.
            if (recv(fd_, req, sizeof req, 0) < 28 || req[7] != 1)
                continue;
            char text[INET_ADDRSTRLEN];
            {
                // The lock covers just the update, so lastAsked() does not have to wait out the
                // 300 ms pause below.
                std::lock_guard<std::mutex> l(mu_);
                asked_ = inet_ntop(AF_INET, req + 24, text, sizeof text);
            }
            const unsigned char* sha = req + 8;
            const unsigned char* spa = req + 14;
            const unsigned char* tpa = req + 24;
            static const unsigned char bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            static const unsigned char other[4] = {10, 9, 9, 77};
            if (mode_ == kGratuitousFirst) {
                // Sender and target are both the address asked for, and the frame goes to
                // everyone. It carries the right MAC too, so the elapsed time is what tells
                // whether the job took it for the answer.
                send(bcast, 2, tpa, bcast, tpa);   // an announcement, not our answer
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            // The reply goes back to the asker, whose addresses become the target fields. In the
            // foreign mode the MAC is unchanged and the sender IP alone is wrong.
            send(sha, 2, mode_ == kForeign ? other : tpa, sha, spa);
        }
    }

    // The 0x02 in the first byte marks a locally administered address. Last bytes differ between
    // the hand-built peers of these tests: 3 here, 6 in NaPeer and 7 in the held runs.
    static constexpr unsigned char kMac[6] = {0x02, 0, 0, 0, 0, 0x03};
    Mode mode_;
    std::mutex mu_;
    std::string asked_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(PacketLayer, ArpTakesOnlyTheTargetsAnswer)
{
    auto b = port("p1");
    in_addr t;
    inet_pton(AF_INET, "10.9.9.3", &t);
    // The announcement row must not succeed before about 300 ms, so it asks for at least 280. The
    // foreign reply must be ignored and not end the wait, so that row lasts its full second.
    struct Row {
        const char* what;
        ArpPeer::Mode mode;
        int timeoutUs;
        int result;
        int minMs;
    } rows[] = {
        {"reply", ArpPeer::kReply, kMinuteUs, 0, 0},
        {"announcement first", ArpPeer::kGratuitousFirst, kMinuteUs, 0, 280},
        {"foreign reply", ArpPeer::kForeign, 1000000, -1, 950},
    };
    for (const Row& r : rows) {
        // The peer lives for one pass of the loop; its destructor stops the old mode before the
        // next row starts another.
        ArpPeer peer(r.mode);
        unsigned char mac[6] = {};
        timeval resp{};
        auto t0 = Clock::now();
        EXPECT_EQ(b->arpEthINET4(r.timeoutUs, &t, mac, &resp), r.result) << r.what;
        int64_t ms = msSince(t0);
        EXPECT_GE(ms, r.minMs) << r.what;
        EXPECT_LT(ms, kHangGuardMs) << r.what;
        if (r.result == 0) {
            EXPECT_EQ(mac[0], 0x02) << r.what;
            EXPECT_EQ(mac[5], 0x03) << r.what;
            // The reported response time has to run up to the real answer as well, so 280 ms also
            // holds for resp and a time taken at the announcement would fail.
            EXPECT_GE(resp.tv_sec * 1000 + resp.tv_usec / 1000, r.minMs) << r.what;
        }
    }
    // Outside the subnet the gateway is asked.
    ArpPeer peer(ArpPeer::kReply);
    in_addr far;
    inet_pton(AF_INET, "192.0.2.77", &far);
    EXPECT_EQ(b->arpEthINET4Target(kMinuteUs, &far, nullptr), 0);
    // run() records the address before it sends its reply, so the value is in place once the call
    // has returned successfully.
    EXPECT_EQ(peer.lastAsked(), "10.9.9.254");
}

// Waits (bounded) until dev's link-local address has passed duplicate
// address detection: solicitations and advertisements leave from it.
bool linkLocalUsable(const char* dev)
{
    const auto t0 = Clock::now();
    while (msSince(t0) < kHangGuardMs) {
        // The file is opened anew in each round, because flags already read do not change when
        // detection finishes. The flags are hexadecimal, and 0x40 marks an address as tentative
        // while detection still runs.
        std::ifstream f("/proc/net/if_inet6");
        std::string addr, index, prefix, scope, flags, name;
        while (f >> addr >> index >> prefix >> scope >> flags >> name)
            if (name == dev && addr.compare(0, 4, "fe80") == 0 && (std::stoul(flags, nullptr, 16) & 0x40) == 0)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Sends Neighbor Advertisements for target from p1peer to all nodes, every
// 50 ms, with the given hop limit and with or without the target's link-layer
// address.
class NaPeer {
public:
    NaPeer(const char* target, int hops, bool withMac)
    {
        fd_ = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
        setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, "p1peer", 6);
        // The destination is a multicast group, so the multicast hop limit is the one that counts
        // here. The rows of the test vary it.
        setsockopt(fd_, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops);
        // 0x60 sets the solicited and override flags. The kernel fills in the checksum on an
        // ICMPv6 raw socket, so it stays zero here. The target address is at offset 8, and the
        // option at 24 has length 1, counted in units of 8 bytes.
        unsigned char na[32] = {ND_NEIGHBOR_ADVERT, 0, 0, 0, 0x60};
        inet_pton(AF_INET6, target, na + 8);
        na[24] = ND_OPT_TARGET_LINKADDR;
        na[25] = 1;
        const unsigned char mac[6] = {0x02, 0, 0, 0, 0, 0x06};
        memcpy(na + 26, mac, 6);
        // 24 bytes end after the target address, which leaves out the whole option and still makes
        // a well-formed advertisement.
        len_ = withMac ? 32 : 24;
        memcpy(na_, na, sizeof na);
        // Started after len_ and na_ are filled, since the thread reads them without a lock. It
        // repeats the message because the job may open its socket after the first one has gone
        // out.
        thread_ = std::thread([this] {
            sockaddr_in6 all{};
            all.sin6_family = AF_INET6;
            inet_pton(AF_INET6, "ff02::1", &all.sin6_addr);
            // ff02::1 exists on each link, so the scope id has to name the interface to send from.
            all.sin6_scope_id = if_nametoindex("p1peer");
            while (!stop_) {
                sendto(fd_, na_, len_, 0, reinterpret_cast<sockaddr*>(&all), sizeof all);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~NaPeer()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }

private:
    int fd_ = -1;
    unsigned char na_[32];
    size_t len_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(PacketLayer, NeighbourAdvertisementsOnlyFromTheLink)
{
    ASSERT_TRUE(linkLocalUsable("p1") && linkLocalUsable("p1peer"));
    auto b = port("p1");
    in6_addr t;
    inet_pton(AF_INET6, "2001:db8:9::2", &t);
    // Routers lower the hop limit, so a value of 255 proves that the message came from the link
    // itself. With 64 it could have been forwarded and has to be ignored. An advertisement without
    // the address option has no MAC to give.
    struct Row {
        const char* what;
        int hops;
        bool withMac;
        int result;
    } rows[] = {
        {"hop limit 255 with address", 255, true, 0},
        {"hop limit 64", 64, true, -1},
        {"no link-layer address", 255, false, -1},
    };
    for (const Row& r : rows) {
        NaPeer peer("2001:db8:9::2", r.hops, r.withMac);
        unsigned char mac[6] = {};
        // An answer taken ends the wait; one refused leaves it to its end.
        EXPECT_EQ(b->inet6ND_AddrRes(r.result == 0 ? kMinuteUs : 600000, &t, mac, nullptr), r.result) << r.what;
        if (r.result == 0)
            EXPECT_EQ(mac[5], 0x06) << r.what;
    }
}

TEST_F(PacketLayer, TestSocketsTakeThePortsOwnAddressOrNone)
{
    // p6 holds only an IPv6 address, p1 only IPv4 ones (and a link-local).
    static bool made = nettest::ip({"link", "add", "p6", "type", "veth", "peer", "name", "p6peer"}) &&
                       nettest::ip({"link", "set", "p6", "up"}) && nettest::ip({"link", "set", "p6peer", "up"}) &&
                       nettest::ip({"addr", "add", "2001:db8:6::1/64", "dev", "p6", "nodad"});
    ASSERT_TRUE(made);
    struct Row {
        const char* devbind;
        int family;
        const char* recorded;   // the port's "inet4_ip" or "inet6_ip"
        const char* bound;      // nullptr: no socket
    } rows[] = {
        {"p1", AF_INET, "0.0.0.0", "10.9.9.1"},
        {"p1:2", AF_INET, "0.0.0.0", "10.9.9.5"},
        {"p1", AF_INET, "10.9.9.1", "10.9.9.1"},
        {"p1", AF_INET, "10.9.9.77", nullptr},   // its own is gone: the device's first is not its
        {"p1", AF_INET6, "::", nullptr},         // a link-local address only
        {"p6", AF_INET, "0.0.0.0", nullptr},
        {"p6", AF_INET6, "::", "2001:db8:6::1"},
        {"p6", AF_INET6, "2001:db8:6::99", nullptr},
        {"nosuch0", AF_INET, "0.0.0.0", nullptr},
    };
    for (const Row& r : rows) {
        const std::string what =
            std::string(r.devbind) + (r.family == AF_INET6 ? " IPv6 " : " IPv4 ") + r.recorded;
        auto b = port(r.devbind);
        b->writeSysCtrlConf(r.family == AF_INET6 ? "inet6_ip" : "inet4_ip", r.recorded);
        // Starting from -1 shows that step is written on both paths: 0 on success and 13 when the
        // port has no usable address.
        int step = -1;
        int s = b->openPortSocket(r.family, SOCK_DGRAM, 0, 0, &step);
        if (!r.bound) {
            EXPECT_EQ(s, -1) << what;
            EXPECT_EQ(step, 13) << what;
            // The address lookup has to refuse as well, and it has to cope with null outputs.
            EXPECT_NE(b->getPortSockAddr(r.family, 0, nullptr, nullptr), 0) << what;
            // A local port asks for the same address.
            int l = r.family == AF_INET6 ? b->openINET6Socket(SOCK_STREAM, 0, 5556)
                                         : b->openINET4Socket(SOCK_STREAM, 0, 5556);
            EXPECT_EQ(l, -1) << what;
            if (l >= 0)
                close(l);
            continue;
        }
        ASSERT_GE(s, 0) << what;
        EXPECT_EQ(step, 0) << what;
        sockaddr_storage self{};
        socklen_t len = sizeof self;
        ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&self), &len), 0);
        char text[INET6_ADDRSTRLEN] = "";
        if (r.family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&self)->sin_addr, text, sizeof text);
        else
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&self)->sin6_addr, text, sizeof text);
        EXPECT_STREQ(text, r.bound) << what;
        char dev[IFNAMSIZ] = {};
        len = sizeof dev;
        ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, dev, &len), 0);
        // The first two characters are the device: "p1:2" becomes "p1", and the rows with missing
        // devices do not get here.
        EXPECT_EQ(std::string(dev), std::string(r.devbind).substr(0, 2)) << what;
        close(s);
    }
}

// The process clock with the calling thread held after each reading of one
// kind, as a busy unit may hold it between two reads.
class HeldClock : public b500::SystemClock {
public:
    HeldClock(bool afterMonotonic, int64_t holdNs) : afterMonotonic_(afterMonotonic), holdNs_(holdNs) {}
    int64_t monotonicNs() override
    {
        // The value is read first and the thread held afterwards, so the caller receives a reading
        // that is already holdNs_ old. realtime() does the same for the other kind.
        int64_t v = SystemClock::monotonicNs();
        if (afterMonotonic_)
            hold();
        return v;
    }
    timespec realtime() override
    {
        timespec t = SystemClock::realtime();
        if (!afterMonotonic_)
            hold();
        return t;
    }

private:
    void hold()
    {
        timespec d = b500::fromNs(holdNs_);
        // An interrupted nanosleep stores the remaining time in d, so the loop sleeps just the
        // rest and the hold keeps its full length.
        while (nanosleep(&d, &d) != 0 && errno == EINTR) {
        }
    }
    bool afterMonotonic_;
    int64_t holdNs_;
};

TEST_F(PacketLayer, ReceiveStampsNeverComeBeforeTheirRequest)
{
    int rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int tx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = addr("127.0.0.1", 0);
    ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    socklen_t len = sizeof to;
    ASSERT_EQ(getsockname(rx, reinterpret_cast<sockaddr*>(&to), &len), 0);
    int on = 1;
    ASSERT_EQ(setsockopt(rx, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on), 0);
    // The kernel stamps the arrival in wall time, while the result is compared with clockUs(), so
    // arrivalUs() has to relate two clocks. A pause between their readings could shift the result
    // by its 50 ms, and both orders are tried because the shift would go in opposite directions.
    for (bool afterMonotonic : {true, false}) {
        const char* what = afterMonotonic ? "held after the monotonic read" : "held after a wall read";
        b500::setClock(std::make_shared<HeldClock>(afterMonotonic, 50 * b500::kNsPerMs));
        const int64_t sentUs = CNetBase::clockUs();
        ASSERT_EQ(sendto(tx, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 1);
        pollfd p = {rx, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, kHangGuardMs), 1);
        char byte;
        // The control messages are read through cmsghdr, so the buffer needs its alignment.
        alignas(cmsghdr) unsigned char control[256];
        iovec iov = {&byte, 1};
        msghdr mh{};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        ASSERT_EQ(recvmsg(rx, &mh, 0), 1);
        // The bounds are readings of clockUs() taken around the send and the receive, and the
        // arrival has to fall between them.
        const int64_t at = CNetBase::arrivalUs(mh);
        const int64_t doneUs = CNetBase::clockUs();
        b500::setClock(std::make_shared<b500::SystemClock>());
        // Never before the request: a round trip is never short.
        EXPECT_GE(at, sentUs) << what << ": " << (sentUs - at) << " us early";
        EXPECT_LE(at, doneUs) << what;
    }
    close(rx);
    close(tx);
}

// Runs resolve (the job) in a child process while the test plays the peer:
// once awaitRequest has seen the request, the job is stopped, answer()
// answers, and the job goes on half a second later (an answer older than a
// second at its read is taken as a wall clock that jumped). The response
// time that the job got (microseconds, -1 without an answer) and how long
// it was held.
struct HeldRun {
    // Minus one stays in place when the pipe or the fork fails, when no request is seen and when
    // the job reports failure, so the caller needs a single check.
    int64_t respUs = -1;
    int64_t heldUs = 0;
};

HeldRun runHeld(const std::function<int(timeval*)>& resolve, const std::function<bool()>& awaitRequest,
                const std::function<void()>& answer)
{
    HeldRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return run;
    // The job needs a process of its own, because SIGSTOP halts all threads of a process and would
    // stop the test with it. The child works on a copy of the memory, so the response time has to
    // come back through the pipe.
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        timeval resp{};
        int64_t v = resolve(&resp) == 0 ? resp.tv_sec * 1000000 + resp.tv_usec : -1;
        ssize_t n = write(fds[1], &v, sizeof v);
        // _exit leaves without running the exit handlers and stream flushes that the child
        // inherited from the test program.
        _exit(n == sizeof v ? 0 : 1);
    }
    // With the parent's write end closed, a child that dies without writing gives end of file at
    // once, and poll does not run to its guard.
    close(fds[1]);
    if (pid > 0 && awaitRequest()) {
        kill(pid, SIGSTOP);
        int st = 0;
        // kill() returns before the stop has necessarily taken effect. WUNTRACED makes waitpid
        // report the stopped child, so the answer is sent when the job can no longer read it.
        waitpid(pid, &st, WUNTRACED);
        const int64_t stopped = CNetBase::clockUs();
        answer();
        // The test's own pacing: how long the job stays held.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        run.heldUs = CNetBase::clockUs() - stopped;
        kill(pid, SIGCONT);
    }
    pollfd p = {fds[0], POLLIN, 0};
    // End of file gives 0 bytes instead of 8, so a job that left no result counts as unanswered.
    if (poll(&p, 1, kHangGuardMs) == 1 && read(fds[0], &run.respUs, sizeof run.respUs) != sizeof run.respUs)
        run.respUs = -1;
    close(fds[0]);
    // The guard matters, since kill(-1, SIGKILL) after a failed fork would go to every process the
    // test may signal. A child that has already exited stays a zombie until the waitpid, so its
    // pid cannot have been reused.
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return run;
}

// Waits (bounded) on fd for a frame that match() accepts.
bool awaitFrame(int fd, const std::function<bool(const unsigned char*, ssize_t)>& match)
{
    // The deadline covers the whole loop, so a stream of frames that do not match cannot prolong
    // it; the poll of 100 ms just bounds the time between checks.
    const auto t0 = Clock::now();
    while (msSince(t0) < kHangGuardMs) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) != 1)
            continue;
        unsigned char buf[1500];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0 && match(buf, n))
            return true;
    }
    return false;
}

TEST_F(PacketLayer, ResolutionTimesAreWhenTheAnswerArrived)
{
    auto b = port("p1");
    const int peerIndex = static_cast<int>(if_nametoindex("p1peer"));
    static const unsigned char kPeerMac[6] = {0x02, 0, 0, 0, 0, 0x07};

    // ARP: the request seen on p1peer, the reply built by hand.
    in_addr t4;
    inet_pton(AF_INET, "10.9.9.3", &t4);
    // The socket is bound before the job is forked, so its request is queued even if the parent
    // gets to awaitFrame later.
    int arp = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP));
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_ARP);
    ll.sll_ifindex = peerIndex;
    ASSERT_EQ(bind(arp, reinterpret_cast<sockaddr*>(&ll), sizeof ll), 0);
    unsigned char request[28] = {};
    // The first callback runs in the child, the other two in the test itself. That is why the
    // request copied by the second is there for the third to answer.
    HeldRun a = runHeld([&](timeval* resp) { return b->arpEthINET4(kMinuteUs, &t4, nullptr, resp); },
                        [&] {
                            return awaitFrame(arp, [&](const unsigned char* f, ssize_t n) {
                                if (n < 28 || f[7] != 1 || memcmp(f + 24, &t4, 4) != 0)
                                    return false;
                                memcpy(request, f, sizeof request);
                                return true;
                            });
                        },
                        [&] {
                            // A reply to the saved request: the address asked for becomes the
                            // sender, and the asker's MAC and IP at offsets 8 and 14 become the
                            // target.
                            unsigned char r[28] = {0, 1, 8, 0, 6, 4, 0, 2};
                            memcpy(r + 8, kPeerMac, 6);
                            memcpy(r + 14, &t4, 4);
                            memcpy(r + 18, request + 8, 6);
                            memcpy(r + 24, request + 14, 4);
                            sockaddr_ll to = ll;
                            to.sll_halen = 6;
                            memcpy(to.sll_addr, request + 8, 6);
                            sendto(arp, r, sizeof r, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                        });
    close(arp);
    EXPECT_GE(a.respUs, 0) << "ARP";
    // The answer arrives right after the job is stopped, but the job can read it half a second
    // later at the earliest. A time taken at the read would include the whole hold and exceed
    // heldUs; the arrival time leaves it out.
    EXPECT_LT(a.respUs, a.heldUs) << "ARP: the time the job was held counts in its response time";

    // Neighbour discovery: the solicitation seen on p1peer, an advertisement to all nodes.
    ASSERT_TRUE(linkLocalUsable("p1") && linkLocalUsable("p1peer"));
    in6_addr t6;
    inet_pton(AF_INET6, "2001:db8:9::2", &t6);
    int ipv6 = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IPV6));
    ll.sll_protocol = htons(ETH_P_IPV6);
    ASSERT_EQ(bind(ipv6, reinterpret_cast<sockaddr*>(&ll), sizeof ll), 0);
    int na = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    ASSERT_EQ(setsockopt(na, SOL_SOCKET, SO_BINDTODEVICE, "p1peer", 6), 0);
    int hops = 255;
    setsockopt(na, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops);
    HeldRun n = runHeld([&](timeval* resp) { return b->inet6ND_AddrRes(kMinuteUs, &t6, nullptr, resp); },
                        [&] {
                            return awaitFrame(ipv6, [&](const unsigned char* f, ssize_t len) {
                                // An IPv6 header of 40 bytes is followed by the solicitation with
                                // at least 24. Byte 6 is the next header, byte 40 the ICMPv6 type,
                                // and the target address lies 8 bytes into the message, at 48.
                                return len >= 40 + 24 && f[6] == IPPROTO_ICMPV6 && f[40] == ND_NEIGHBOR_SOLICIT &&
                                       memcmp(f + 48, &t6, 16) == 0;
                            });
                        },
                        [&] {
                            // One advertisement is enough here, unlike in NaPeer: the job has
                            // already sent its solicitation and is stopped in its wait. The hop
                            // limit of 255 set above is needed for it to be accepted.
                            unsigned char adv[32] = {ND_NEIGHBOR_ADVERT, 0, 0, 0, 0x60};
                            memcpy(adv + 8, &t6, 16);
                            adv[24] = ND_OPT_TARGET_LINKADDR;
                            adv[25] = 1;
                            memcpy(adv + 26, kPeerMac, 6);
                            sockaddr_in6 all{};
                            all.sin6_family = AF_INET6;
                            inet_pton(AF_INET6, "ff02::1", &all.sin6_addr);
                            all.sin6_scope_id = static_cast<uint32_t>(peerIndex);
                            sendto(na, adv, sizeof adv, 0, reinterpret_cast<sockaddr*>(&all), sizeof all);
                        });
    close(ipv6);
    close(na);
    EXPECT_GE(n.respUs, 0) << "neighbour discovery";
    EXPECT_LT(n.respUs, n.heldUs) << "neighbour discovery: the time the job was held counts in its response time";
}

}  // namespace
