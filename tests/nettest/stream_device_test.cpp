// The stream devices and their forwarding server in the test's own network
// namespace: the main devices "usb1" and "usb2" are veth ends whose peers
// ("far1", "far2") sit in a far namespace that holds 198.51.100.1/24 and
// where the test captures and sends frames. The servers are the process's
// own (one per main device, kept between the tests, as in the daemon); the
// programs they run (ifconfig, route, modprobe) run for real and are
// recorded.
#include "ckq500netman.h"
#include "ctapforwardserver.h"
#include "netns.h"
#include "unit_root.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "private_netns.h"
#include "vlan_frames.h"

namespace {

using namespace vlantest;
using Clock = std::chrono::steady_clock;

constexpr int kHangGuardMs = 30000;
// ThreadSanitizer starts a thread of its own at a time of its choosing.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kToolThreads = 1;
#endif
#endif
#ifndef __has_feature
constexpr int kToolThreads = 0;
#elif !__has_feature(thread_sanitizer)
constexpr int kToolThreads = 0;
#endif
constexpr int kQuietMs = 500;   // how long a frame that must not come is waited for

std::mutex g_runLock;
std::vector<std::string> g_ran;

b500::ProcessResult recordAndRun(const std::vector<std::string>& argv)
{
    std::string line;
    for (const std::string& w : argv)
        line += (line.empty() ? "" : " ") + w;
    {
        std::lock_guard<std::mutex> lock(g_runLock);
        g_ran.push_back(line);
    }
    b500::ProcessOptions o;
    o.timeoutMs = 10000;
    return b500::runProcess(argv, o);
}

std::vector<std::string> ranSince(size_t from)
{
    std::lock_guard<std::mutex> lock(g_runLock);
    return std::vector<std::string>(g_ran.begin() + static_cast<long>(std::min(from, g_ran.size())), g_ran.end());
}

size_t ranCount()
{
    std::lock_guard<std::mutex> lock(g_runLock);
    return g_ran.size();
}

std::string readFile(const std::string& path)
{
    std::ifstream f(path);
    std::string s;
    std::getline(f, s);
    return s;
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream f(path);
    f << text;
}

nlohmann::json ipJson(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"ip", "-j"};
    argv.insert(argv.end(), args.begin(), args.end());
    b500::ProcessOptions o;
    o.timeoutMs = 10000;
    b500::ProcessResult r = b500::runProcess(argv, o);
    return r.ok() ? nlohmann::json::parse(r.out, nullptr, false) : nlohmann::json();
}

bool linkHasFlag(const std::string& dev, const std::string& flag)
{
    nlohmann::json j = ipJson({"link", "show", "dev", dev});
    if (!j.is_array() || j.empty())
        return false;
    for (const auto& f : j[0]["flags"])
        if (f == flag)
            return true;
    return false;
}

Bytes macOf(const std::string& dev)
{
    nlohmann::json j = ipJson({"link", "show", "dev", dev});
    Bytes mac(6, 0);
    if (j.is_array() && !j.empty()) {
        unsigned v[6];
        if (sscanf(j[0]["address"].get<std::string>().c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4],
                   &v[5]) == 6)
            for (int i = 0; i < 6; ++i)
                mac[i] = static_cast<uint8_t>(v[i]);
    }
    return mac;
}

int threadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

int fdCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// A packet socket on an interface of a namespace (this one when ns is
// null) that sees every frame with its tags as on the wire. Read with
// nextFrame.
int captureSocket(b500test::NetNs* ns, const std::string& dev)
{
    int s = -1;
    std::thread t([&] {
        if (ns && setns(ns->fd(), CLONE_NEWNET) != 0)
            return;
        s = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        int on = 1;
        setsockopt(s, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on);
        sockaddr_ll ll{};
        ll.sll_family = AF_PACKET;
        ll.sll_protocol = htons(ETH_P_ALL);
        ll.sll_ifindex = static_cast<int>(if_nametoindex(dev.c_str()));
        if (ll.sll_ifindex <= 0 || bind(s, reinterpret_cast<sockaddr*>(&ll), sizeof ll) != 0) {
            close(s);
            s = -1;
        }
    });
    t.join();
    return s;
}

struct Captured {
    Bytes frame;        // as on the wire
    int pkttype = -1;
};

// The next frame within ms that pred accepts (nullopt-like: pkttype -1).
template <typename Pred>
Captured nextFrame(int sock, int ms, Pred pred)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0)
            return {};
        pollfd p = {sock, POLLIN, 0};
        if (poll(&p, 1, left) != 1)
            continue;
        uint8_t buf[9000];
        alignas(cmsghdr) uint8_t control[256];
        sockaddr_ll from{};
        iovec iov = {buf, sizeof buf};
        msghdr mh{};
        mh.msg_name = &from;
        mh.msg_namelen = sizeof from;
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        ssize_t n = recvmsg(sock, &mh, 0);
        if (n <= 0)
            continue;
        Captured c;
        c.frame.assign(buf, buf + n);
        c.pkttype = from.sll_pkttype;
        for (cmsghdr* cm = CMSG_FIRSTHDR(&mh); cm; cm = CMSG_NXTHDR(&mh, cm)) {
            if (cm->cmsg_level != SOL_PACKET || cm->cmsg_type != PACKET_AUXDATA)
                continue;
            tpacket_auxdata a;
            memcpy(&a, CMSG_DATA(cm), sizeof a);
            if (a.tp_status & TP_STATUS_VLAN_VALID) {
                uint16_t tpid = (a.tp_status & TP_STATUS_VLAN_TPID_VALID) ? a.tp_vlan_tpid : 0x8100;
                Bytes tag = {static_cast<uint8_t>(tpid >> 8), static_cast<uint8_t>(tpid),
                             static_cast<uint8_t>(a.tp_vlan_tci >> 8), static_cast<uint8_t>(a.tp_vlan_tci)};
                c.frame.insert(c.frame.begin() + 12, tag.begin(), tag.end());
            }
        }
        if (pred(c))
            return c;
    }
}

// Sends a frame as it is on an interface of the far namespace.
void sendFar(b500test::NetNs& far, const std::string& dev, const Bytes& frame)
{
    std::thread t([&] {
        if (setns(far.fd(), CLONE_NEWNET) != 0)
            return;
        int s = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        sockaddr_ll ll{};
        ll.sll_family = AF_PACKET;
        ll.sll_ifindex = static_cast<int>(if_nametoindex(dev.c_str()));
        ll.sll_halen = 6;
        sendto(s, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&ll), sizeof ll);
        close(s);
    });
    t.join();
}

// Makes the stack send something through a stream's interface: a datagram
// to an address of its subnet that nobody has (so an ARP request goes out).
void poke(const std::string& dev, const char* to)
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, dev.c_str(), static_cast<socklen_t>(dev.size()));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9);
    a.sin_addr = inAddr(to);
    sendto(s, "x", 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    close(s);
}

uint16_t word(const Bytes& f, size_t off)
{
    return off + 2 <= f.size() ? static_cast<uint16_t>(f[off] << 8 | f[off + 1]) : 0;
}

st8021Q_VlanInfo tagInfo(uint32_t tpid, uint32_t pri, uint32_t id)
{
    st8021Q_VlanInfo t{};
    t.protocol = tpid;
    t.priority = pri;
    t.vlan_id = id;
    return t;
}

class StreamDevices : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        skip_ = nettest::privateNamespace();
        if (!skip_.empty())
            return;
        far_ = new b500test::NetNs("far");
        root_ = new b500test::UnitRoot();  // its IPv4 settings are this namespace's own
        bool ok = far_->ok() &&
                  nettest::ip({"link", "add", "usb1", "type", "veth", "peer", "name", "far1", "netns", far_->name()}) &&
                  nettest::ip({"link", "add", "usb2", "type", "veth", "peer", "name", "far2", "netns", far_->name()}) &&
                  nettest::ip({"link", "set", "usb1", "up"}) && nettest::ip({"link", "set", "usb2", "up"}) &&
                  far_->ip({"link", "set", "far1", "up"}) && far_->ip({"link", "set", "far2", "up"}) &&
                  far_->ip({"addr", "add", "198.51.100.1/24", "dev", "far1"});
        if (!ok)
            skip_ = "cannot build the namespaces";
        CTapDev::setProgramRunner(recordAndRun);
    }
    static void TearDownTestSuite()
    {
        delete root_;
        delete far_;
        root_ = nullptr;
        far_ = nullptr;
    }
    void SetUp() override
    {
        if (!skip_.empty())
            GTEST_SKIP() << skip_;
    }
    static CTapForwardServer* usb1() { return CTapForwardServer::getTapForwardServer(1, "usb1"); }
    // Stream i of usb1 configured and up: 198.51.100.50 + i / 24, tags.
    static void streamUp(int i, const std::vector<st8021Q_VlanInfo>& tags = {})
    {
        CTapForwardServer* s = usb1();
        s->setDevIP(i, ("198.51.100." + std::to_string(50 + i)).c_str());
        s->setDevGateway(i, 0, "", "255.255.255.0");
        s->setDevVlan(i, tags.data(), static_cast<int>(tags.size()));
        s->devUp(i);
    }
    static void allDown()
    {
        CTapForwardServer* s = usb1();
        s->stop();
        s->devDownAll();
        for (int i = 0; i < 10; ++i)
            s->setDevVlan(i, nullptr, 0);
    }

    static std::string skip_;
    static b500test::NetNs* far_;
    static b500test::UnitRoot* root_;
};

std::string StreamDevices::skip_;
b500test::NetNs* StreamDevices::far_ = nullptr;
b500test::UnitRoot* StreamDevices::root_ = nullptr;

TEST_F(StreamDevices, FirstUseCreatesTheDevicesAndPreparesTheStackOnce)
{
    const std::string announce = "/proc/sys/net/ipv4/conf/all/arp_announce";
    const std::string ignore = "/proc/sys/net/ipv4/conf/all/arp_ignore";
    writeFile(announce, "0");
    writeFile(ignore, "0");
    const size_t before = ranCount();
    CTapForwardServer* s2 = CTapForwardServer::getTapForwardServer(2, "usb2");
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(s2->devNum(), 10);
    for (int i = 0; i < 10; ++i) {
        std::string name = "tap_1_" + std::to_string(i);
        EXPECT_GT(if_nametoindex(name.c_str()), 0u) << name;
        EXPECT_FALSE(linkHasFlag(name, "UP")) << name;
        char buf[16] = {};
        EXPECT_STREQ(s2->devName(i, buf, sizeof buf), name.c_str());
    }
    EXPECT_EQ(readFile(announce), "2");
    EXPECT_EQ(readFile(ignore), "1");
    EXPECT_EQ(ranSince(before), std::vector<std::string>{"modprobe tun.ko"});
    EXPECT_FALSE(s2->isRunning());

    // Later servers find the stack prepared; a server is found by its device.
    writeFile(announce, "0");
    writeFile(ignore, "0");
    CTapForwardServer* s1 = usb1();
    EXPECT_EQ(CTapForwardServer::getTapForwardServer(5, "usb1"), s1);
    EXPECT_NE(s1, s2);
    EXPECT_GT(if_nametoindex("tap_0_9"), 0u);
    EXPECT_EQ(readFile(announce), "0");
    EXPECT_EQ(readFile(ignore), "0");
    EXPECT_EQ(ranSince(before).size(), 1u);
    EXPECT_EQ(CTapForwardServer::getTapForwardServer(1, nullptr), nullptr);
    writeFile(announce, "2");
    writeFile(ignore, "1");
    // Streams 0 to 9 only.
    EXPECT_EQ(s1->devUp(10), 0);
    EXPECT_EQ(s1->setDevIP(-1, "198.51.100.60"), 0);
    EXPECT_EQ(s1->savePidPing(10, getpid()), 0);
    EXPECT_EQ(s1->waitArpProcess(-1), 0);
}

TEST_F(StreamDevices, UpSetsFlagsNetmaskAndRoute)
{
    CTapForwardServer* s = usb1();
    CTapDev* dev = s->getTapDevByIndex(0);
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(s->setDevIP(0, "198.51.100.50"), 1);
    EXPECT_EQ(s->setDevGateway(0, 1, "198.51.100.1", "255.255.255.0"), 1);
    const size_t before = ranCount();
    ASSERT_EQ(s->devUp(0), 1);
    EXPECT_EQ(ranSince(before), (std::vector<std::string>{"ifconfig tap_0_0 up", "ifconfig tap_0_0 netmask 255.255.255.0",
                                                          "route add default gw 198.51.100.1 tap_0_0"}));
    EXPECT_TRUE(linkHasFlag("tap_0_0", "UP"));
    nlohmann::json addr = ipJson({"-4", "addr", "show", "dev", "tap_0_0"});
    ASSERT_TRUE(addr.is_array() && !addr.empty());
    EXPECT_EQ(addr[0]["addr_info"][0]["local"], "198.51.100.50");
    EXPECT_EQ(addr[0]["addr_info"][0]["prefixlen"], 24);
    nlohmann::json route = ipJson({"route", "show", "default"});
    ASSERT_TRUE(route.is_array() && !route.empty()) << route.dump();
    EXPECT_EQ(route[0]["dev"], "tap_0_0");
    EXPECT_EQ(route[0]["gateway"], "198.51.100.1");
    char ip[16];
    ASSERT_EQ(dev->getIP(ip, sizeof ip), 1);
    EXPECT_STREQ(ip, "198.51.100.50");
    EXPECT_EQ(dev->isIpMatch("198.51.100.50"), 1);

    // Without the gateway switch the route goes at the next up.
    s->setDevGateway(0, 0, "198.51.100.1", "255.255.255.0");
    s->devUp(0);
    EXPECT_TRUE(ipJson({"route", "show", "default"}).empty());
    ASSERT_EQ(s->devDown(0), 1);
    EXPECT_FALSE(linkHasFlag("tap_0_0", "UP"));
    EXPECT_EQ(dev->write_tun(reinterpret_cast<const unsigned char*>("x"), 1), 0);
}

TEST_F(StreamDevices, TagsAndMac)
{
    CTapDev* dev = usb1()->getTapDevByIndex(4);
    ASSERT_NE(dev, nullptr);
    const st8021Q_VlanInfo two[] = {tagInfo(0x88A8, 3, 10), tagInfo(0x8100, 1, 20)};
    const st8021Q_VlanInfo four[] = {tagInfo(0x8100, 0, 1), tagInfo(0x8100, 0, 2), tagInfo(0x8100, 0, 3),
                                     tagInfo(0x8100, 0, 4)};
    ASSERT_EQ(dev->setVlanInfo(two, 2), 1);
    EXPECT_EQ(dev->setVlanInfo(four, 4), 0);
    EXPECT_EQ(dev->vlanTagNum(), 2);
    st8021Q_VlanInfo got;
    ASSERT_EQ(dev->getVlanInfo(1, &got), 1);
    EXPECT_EQ(got.vlan_id, 20u);
    EXPECT_EQ(dev->getVlanInfo(2, &got), 0);

    // A MAC set while up only changes what frames are matched against.
    const Bytes before = macOf("tap_0_4");
    const unsigned char fresh[6] = {0x02, 0x42, 0x00, 0x00, 0x00, 0x04};
    dev->up();
    EXPECT_EQ(dev->setMAC(fresh), 0);
    EXPECT_EQ(dev->isMacMatch(fresh), 1);
    EXPECT_EQ(macOf("tap_0_4"), before);
    dev->down();
    EXPECT_EQ(dev->setMAC(fresh), 1);
    EXPECT_EQ(macOf("tap_0_4"), Bytes(fresh, fresh + 6));
    dev->setVlanInfo(nullptr, 0);
}

TEST_F(StreamDevices, TwoTagStreamSendsWithItsTagsAndRunRestoresPromiscuity)
{
    allDown();
    streamUp(0, {tagInfo(0x88A8, 5, 10), tagInfo(0x8100, 9, 20)});
    const int threads = threadCount();
    const Bytes mac = macOf("tap_0_0");
    int cap = captureSocket(far_, "far1");
    ASSERT_GE(cap, 0);
    ASSERT_FALSE(linkHasFlag("usb1", "PROMISC"));
    ASSERT_EQ(usb1()->run(), 1);
    EXPECT_TRUE(linkHasFlag("usb1", "PROMISC"));
    poke("tap_0_0", "198.51.100.99");
    Captured c = nextFrame(cap, kHangGuardMs, [&](const Captured& f) {
        return f.frame.size() >= 22 && std::equal(mac.begin(), mac.end(), f.frame.begin() + 6) &&
               word(f.frame, 20) == 0x0806;
    });
    close(cap);
    ASSERT_EQ(c.frame.size(), 42u + 8u);
    EXPECT_EQ(word(c.frame, 12), 0x88A8);
    EXPECT_EQ(word(c.frame, 14), (5 << 13) | 10);
    EXPECT_EQ(word(c.frame, 16), 0x8100);
    EXPECT_EQ(word(c.frame, 18), (1 << 13) | 20);   // priority 9 keeps its low 3 bits
    EXPECT_EQ(word(c.frame, 20), 0x0806);

    ASSERT_EQ(usb1()->stop(), 1);
    EXPECT_FALSE(linkHasFlag("usb1", "PROMISC"));
    EXPECT_LE(threadCount(), threads + kToolThreads);
    // The server took the streams' addresses away; the devices stay up.
    EXPECT_TRUE(ipJson({"-4", "addr", "show", "dev", "tap_0_0"})[0]["addr_info"].empty());
    EXPECT_TRUE(linkHasFlag("tap_0_0", "UP"));
    allDown();
}

TEST_F(StreamDevices, FramesFromTheMainDeviceReachTheirStreams)
{
    allDown();
    streamUp(0);
    streamUp(1, {tagInfo(0x8100, 0, 10)});
    streamUp(2, {tagInfo(0x8100, 0, 20)});
    usb1()->setDevIP(3, "198.51.100.53");
    ASSERT_EQ(usb1()->run(), 1);
    const Bytes mac0 = macOf("tap_0_0"), mac1 = macOf("tap_0_1"), mac2 = macOf("tap_0_2"), mac3 = macOf("tap_0_3");
    const Bytes far = {0x02, 0x0F, 0, 0, 0, 1};   // the far host of these frames
    int cap = captureSocket(far_, "far1");
    int tap0 = captureSocket(nullptr, "tap_0_0");
    int tap1 = captureSocket(nullptr, "tap_0_1");
    int tap2 = captureSocket(nullptr, "tap_0_2");
    ASSERT_TRUE(cap >= 0 && tap0 >= 0 && tap1 >= 0 && tap2 >= 0);
    auto fromTo = [](const Bytes& src, const Bytes& dst) {
        return [src, dst](const Captured& f) {
            return f.frame.size() >= 12 && std::equal(dst.begin(), dst.end(), f.frame.begin()) &&
                   std::equal(src.begin(), src.end(), f.frame.begin() + 6);
        };
    };
    auto incoming = [](const Captured& f) { return f.pkttype != PACKET_OUTGOING; };

    // An ARP request tagged 10 for stream 1: its stack answers, tagged 10;
    // the untagged stream gets the frame too, stream 2 does not.
    sendFar(*far_, "far1", eth(kBroadcast, far, {{0x8100, 10}}, 0x0806,
                               arp(1, far, "198.51.100.1", Bytes(6, 0), "198.51.100.51")));
    Captured reply = nextFrame(cap, kHangGuardMs, fromTo(mac1, far));
    ASSERT_GE(reply.frame.size(), 46u);
    EXPECT_EQ(word(reply.frame, 12), 0x8100);
    EXPECT_EQ(word(reply.frame, 14) & 0xFFF, 10);
    EXPECT_EQ(word(reply.frame, 16), 0x0806);
    EXPECT_EQ(word(reply.frame, 18 + 6), 2);
    Captured at1 = nextFrame(tap1, kHangGuardMs, [&](const Captured& f) { return incoming(f) && word(f.frame, 12) == 0x0806; });
    EXPECT_EQ(word(at1.frame, 12), 0x0806) << "stream 1 got it untagged";
    Captured at0 = nextFrame(tap0, kHangGuardMs, [&](const Captured& f) { return incoming(f) && f.frame.size() > 14; });
    EXPECT_EQ(word(at0.frame, 12), 0x8100) << "the untagged stream got it as it came";
    EXPECT_EQ(nextFrame(tap2, kQuietMs, incoming).pkttype, -1) << "stream 2 got a frame of VLAN 10";

    // An echo request tagged 10 to stream 1 is answered by the server with
    // the tag and never reaches the stream's interface.
    Bytes req = eth(mac1, far, {{0x8100, 10}}, 0x0800, ip4("198.51.100.1", "198.51.100.51", 1, echo(8, 0x77, 1, 24)));
    sendFar(*far_, "far1", req);
    Captured pong = nextFrame(cap, kHangGuardMs, [&](const Captured& f) { return fromTo(mac1, far)(f) && word(f.frame, 16) == 0x0800; });
    ASSERT_EQ(pong.frame.size(), req.size());
    EXPECT_EQ(word(pong.frame, 14) & 0xFFF, 10);
    EXPECT_EQ(pong.frame[18 + 20], 0);   // echo reply
    EXPECT_EQ(onesSum(pong.frame.data() + 18, 20), 0xFFFFu);
    EXPECT_EQ(onesSum(pong.frame.data() + 38, pong.frame.size() - 38), 0xFFFFu);
    EXPECT_EQ(nextFrame(tap1, kQuietMs, [&](const Captured& f) { return incoming(f) && word(f.frame, 12) == 0x0800; }).pkttype,
              -1);

    // Stream 3 is down: its echo request is dropped. A frame for stream 0's
    // MAC but another address does not reach it.
    sendFar(*far_, "far1", eth(mac3, far, {}, 0x0800, ip4("198.51.100.1", "198.51.100.53", 1, echo(8, 0x77, 2, 24))));
    sendFar(*far_, "far1", eth(mac0, far, {}, 0x0800, ip4("198.51.100.1", "198.51.100.99", 17, Bytes(12, 0))));
    EXPECT_EQ(nextFrame(cap, kQuietMs, fromTo(mac3, far)).pkttype, -1);
    EXPECT_EQ(nextFrame(tap0, kQuietMs, [&](const Captured& f) { return incoming(f) && word(f.frame, 12) == 0x0800; }).pkttype,
              -1);

    // What a stream sends never comes back into a stream: stream 0's
    // broadcast reaches neither its own interface nor another.
    poke("tap_0_0", "198.51.100.98");
    auto ownBroadcast = [&](const Captured& f) {
        return incoming(f) && f.frame.size() >= 12 && std::equal(mac0.begin(), mac0.end(), f.frame.begin() + 6);
    };
    EXPECT_NE(nextFrame(cap, kHangGuardMs, fromTo(mac0, kBroadcast)).pkttype, -1);
    EXPECT_EQ(nextFrame(tap0, kQuietMs, ownBroadcast).pkttype, -1);
    for (int s : {cap, tap0, tap1, tap2})
        close(s);
    allDown();
}

TEST_F(StreamDevices, ArpCommandsForAStream)
{
    allDown();
    streamUp(0);
    streamUp(1, {tagInfo(0x8100, 0, 10)});
    const Bytes mac0 = macOf("tap_0_0");
    int cap = captureSocket(far_, "far1");
    ASSERT_GE(cap, 0);

    // A gratuitous ARP: the stream as sender and as target, 60 bytes.
    EXPECT_EQ(usb1()->GratArpCommand(0), 0);
    Captured g = nextFrame(cap, kHangGuardMs, [&](const Captured& f) {
        return f.frame.size() >= 12 && std::equal(mac0.begin(), mac0.end(), f.frame.begin() + 6);
    });
    ASSERT_EQ(g.frame.size(), 60u);
    EXPECT_EQ(word(g.frame, 12), 0x0806);
    EXPECT_EQ(word(g.frame, 14 + 6), 1);
    EXPECT_TRUE(std::equal(g.frame.begin() + 22, g.frame.begin() + 28, g.frame.begin() + 32));    // MACs
    EXPECT_TRUE(std::equal(g.frame.begin() + 28, g.frame.begin() + 32, g.frame.begin() + 38));    // addresses
    EXPECT_EQ(Bytes(g.frame.begin() + 28, g.frame.begin() + 32), addr("198.51.100.50"));
    close(cap);

    // The far host answers stream 0; nobody answers inside VLAN 10. Both
    // at once: each waits 2 s before its request.
    const int fds = fdCount();
    const Bytes farMac = [] {
        Bytes m(6, 0);
        b500::ProcessResult r = far_->run({"cat", "/sys/class/net/far1/address"});
        unsigned v[6];
        if (sscanf(r.out.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6)
            for (int i = 0; i < 6; ++i)
                m[i] = static_cast<uint8_t>(v[i]);
        return m;
    }();
    auto ask = [](int index, const char* host) {
        unsigned char mac[6] = {0xDE, 0xAD, 0xBE, 0xEF, 0, 1};
        in_addr a = inAddr(host);
        const auto t0 = Clock::now();
        int got = usb1()->ArpCommand(index, reinterpret_cast<const unsigned char*>(&a), mac, 5);
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        return std::make_tuple(got, Bytes(mac, mac + 6), s);
    };
    auto answered = std::async(std::launch::async, ask, 0, "198.51.100.1");
    auto silent = std::async(std::launch::async, ask, 1, "198.51.100.1");
    auto [got, mac, took] = answered.get();
    EXPECT_EQ(got, 1);
    EXPECT_EQ(mac, farMac);
    EXPECT_GE(took, 2.0);
    auto [got1, mac1, took1] = silent.get();
    EXPECT_EQ(got1, 0);
    EXPECT_EQ(mac1, (Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0, 1}));
    EXPECT_GE(took1, 7.0);
    EXPECT_EQ(fdCount(), fds);
    allDown();
    // An ARP command leaves the main device promiscuous (the server's stop
    // sets it back); the next test starts from a plain device.
    nettest::ip({"link", "set", "usb1", "promisc", "off"});
}

// A process that leads a group of its own with a second member, as a
// stream's ping process does with its ping program.
pid_t groupWithMember(pid_t* member)
{
    int p[2];
    if (pipe(p) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        pid_t m = fork();
        if (m == 0) {
            close(p[0]);
            close(p[1]);
            pause();
            _exit(0);
        }
        ssize_t w = write(p[1], &m, sizeof m);
        (void)w;
        pause();
        _exit(0);
    }
    setpgid(pid, pid);
    close(p[1]);
    ssize_t r = read(p[0], member, sizeof *member);
    close(p[0]);
    return r == sizeof *member ? pid : -1;
}

bool gone(pid_t pid)
{
    return kill(pid, 0) != 0 && errno == ESRCH;
}

TEST_F(StreamDevices, ProcessSlots)
{
    CTapForwardServer* s = usb1();
    pid_t m1 = 0, m2 = 0;
    pid_t p1 = groupWithMember(&m1);
    pid_t p2 = groupWithMember(&m2);
    ASSERT_GT(p1, 0);
    ASSERT_GT(p2, 0);
    ASSERT_EQ(s->savePidPing(3, p1), 1);
    ASSERT_EQ(s->savePidPing(3, p2), 1);
    // The first process and its group were killed and reaped.
    EXPECT_EQ(waitpid(p1, nullptr, WNOHANG), -1);
    const auto end = Clock::now() + std::chrono::milliseconds(kHangGuardMs);
    while (!gone(m1) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(gone(m1));
    EXPECT_EQ(s->pingPid(3), p2);
    ASSERT_EQ(s->waitPingProcess(3), 1);
    EXPECT_EQ(s->pingPid(3), -1);
    EXPECT_EQ(waitpid(p2, nullptr, WNOHANG), -1);

    // A stream process that ended and was reaped elsewhere: its slot is
    // cleared and a stop sends nothing (its pid may be anyone's now).
    pid_t done = fork();
    if (done == 0)
        _exit(0);
    ASSERT_EQ(s->savePidArp(6, done), 1);
    ASSERT_EQ(waitpid(done, nullptr, 0), done);
    CTapForwardServer::onChildReaped(done);
    EXPECT_EQ(s->arpPid(6), -1);
    // Recorded, then reaped by someone else: ended without a signal.
    pid_t other = fork();
    if (other == 0)
        _exit(0);
    ASSERT_EQ(s->savePidArp(7, other), 1);
    ASSERT_EQ(waitpid(other, nullptr, 0), other);
    EXPECT_EQ(s->waitArpProcess(7), 1);
    EXPECT_EQ(s->arpPid(7), -1);
}

TEST_F(StreamDevices, ManagerOpensConfiguresAndClosesStreams)
{
    allDown();
    CKQ500NetManager* m = new CKQ500NetManager();   // kept: its end would end every server
    stIPC_EthStream_config c{};
    c.streamIndex = 0;
    c.type = eEthter_stream_conf_type_ip;
    c.srcIP = inAddr("198.51.100.50");
    c.netmask = inAddr("255.255.255.0");
    m->streamConfig(1, &c);
    c.streamNum = 3;
    const size_t before = ranCount();
    m->streamDevOpen(1, &c);
    std::vector<std::string> ups;
    for (const std::string& l : ranSince(before))
        if (l.find(" up") != std::string::npos)
            ups.push_back(l);
    EXPECT_EQ(ups, (std::vector<std::string>{"ifconfig tap_0_2 up", "ifconfig tap_0_1 up", "ifconfig tap_0_0 up"}));
    EXPECT_TRUE(usb1()->isRunning());
    EXPECT_FALSE(linkHasFlag("tap_0_3", "UP"));

    // A gateway on an up stream takes it down and up with the route.
    c.bWithGW = 1;
    c.gateway = inAddr("198.51.100.1");
    size_t mark = ranCount();
    m->streamConfig(1, &c);
    EXPECT_EQ(ranSince(mark), (std::vector<std::string>{"ifconfig tap_0_0 down", "ifconfig tap_0_0 up",
                                                        "ifconfig tap_0_0 netmask 255.255.255.0",
                                                        "route add default gw 198.51.100.1 tap_0_0"}));
    // A new MAC on an up stream: down, set, up.
    c.type = eEthter_stream_conf_type_mac;
    const unsigned char mac[6] = {0x02, 0x55, 0, 0, 0, 0x50};
    memcpy(c.srcMac, mac, 6);
    m->streamConfig(1, &c);
    EXPECT_EQ(macOf("tap_0_0"), Bytes(mac, mac + 6));
    EXPECT_TRUE(linkHasFlag("tap_0_0", "UP"));
    // Four tags are refused: the stream keeps its tags.
    c.type = eEthter_stream_conf_type_vlan;
    c.with_vlan_tags = 1;
    c.vlan_tags[0] = tagInfo(0x8100, 0, 10);
    m->streamConfig(1, &c);
    c.with_vlan_tags = 4;
    m->streamConfig(1, &c);
    EXPECT_EQ(usb1()->devVlanTagNum(0), 1);
    // Port 7 has no streams.
    EXPECT_EQ(m->streamTapForwardServer(7), nullptr);
    m->streamDevOpen(7, &c);
    EXPECT_EQ(if_nametoindex("tap_10_0"), 0u);

    m->streamDevClose(1);
    EXPECT_FALSE(usb1()->isRunning());
    EXPECT_FALSE(linkHasFlag("tap_0_0", "UP"));
    EXPECT_FALSE(linkHasFlag("usb1", "PROMISC"));
}

}  // namespace
