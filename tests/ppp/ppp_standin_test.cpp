// The kernel stand-in for PPPoE and PPP in a private namespace: a veth pair
// eth1 (ours) and ac0 (a packet socket playing the access concentrator).
// Root only.
#include "ppp_kernel_standin.h"

#include "../nettest/private_netns.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/ppp-ioctl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint16_t kSid = 0x1234;

struct Ac {
    int sock = -1;
    int ifindex = 0;
    uint8_t mac[6] = {};
    uint8_t peer[6] = {};  // eth1's MAC

    bool open()
    {
        ifindex = static_cast<int>(if_nametoindex("ac0"));
        sock = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(0x8864));
        sockaddr_ll ll{};
        ll.sll_family = AF_PACKET;
        ll.sll_protocol = htons(0x8864);
        ll.sll_ifindex = ifindex;
        if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&ll), sizeof ll) != 0)
            return false;
        return readMac("ac0", mac) && readMac("eth1", peer);
    }
    static bool readMac(const char* dev, uint8_t out[6])
    {
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq ifr{};
        snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", dev);
        const bool ok = ioctl(s, SIOCGIFHWADDR, &ifr) == 0;
        close(s);
        memcpy(out, ifr.ifr_hwaddr.sa_data, 6);
        return ok;
    }
    // One session frame to eth1: protocol and packet.
    void send(uint16_t sid, const Bytes& ppp)
    {
        Bytes f = {0x11, 0x00, static_cast<uint8_t>(sid >> 8), static_cast<uint8_t>(sid),
                   static_cast<uint8_t>(ppp.size() >> 8), static_cast<uint8_t>(ppp.size())};
        f.insert(f.end(), ppp.begin(), ppp.end());
        sockaddr_ll ll{};
        ll.sll_family = AF_PACKET;
        ll.sll_protocol = htons(0x8864);
        ll.sll_ifindex = ifindex;
        ll.sll_halen = 6;
        memcpy(ll.sll_addr, peer, 6);
        sendto(sock, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&ll), sizeof ll);
    }
    // The next session frame from eth1 (empty after 2 s).
    Bytes receive()
    {
        pollfd p = {sock, POLLIN, 0};
        uint8_t buf[2048];
        while (poll(&p, 1, 2000) == 1) {
            sockaddr_ll from{};
            socklen_t fl = sizeof from;
            ssize_t n = recvfrom(sock, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n > 0 && from.sll_pkttype != PACKET_OUTGOING)
                return Bytes(buf, buf + n);
        }
        return {};
    }
};

// The next packet on a /dev/ppp or TUN descriptor (empty after 2 s).
Bytes readFd(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    uint8_t buf[2048];
    if (poll(&p, 1, 2000) != 1)
        return {};
    ssize_t n = read(fd, buf, sizeof buf);
    return n > 0 ? Bytes(buf, buf + n) : Bytes{};
}

bool nothingOn(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 300) == 0;
}

TEST(PppStandin, ChannelUnitAndTun)
{
    const std::string why = nettest::privateNamespace();
    if (!why.empty())
        GTEST_SKIP() << why;
    if (access("/dev/net/tun", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no /dev/net/tun";
    ASSERT_TRUE(nettest::ip({"link", "add", "eth1", "type", "veth", "peer", "name", "ac0"}));
    ASSERT_TRUE(nettest::ip({"link", "set", "eth1", "up"}));
    ASSERT_TRUE(nettest::ip({"link", "set", "ac0", "up"}));
    Ac ac;
    ASSERT_TRUE(ac.open());
    const PppSysCalls& k = pppStandinCalls();
    const PppStandinCounters before = pppStandinCounters();

    const int pppox = k.socket(AF_PPPOX, SOCK_STREAM, kPxProtoOE);
    ASSERT_GE(pppox, 0);
    int chan = -1;
    EXPECT_EQ(k.ioctl(pppox, PPPIOCGCHAN, &chan), -1) << "no channel before connect";
    ppp_pppoe_sockaddr sa{};
    sa.sa_family = AF_PPPOX;
    sa.sa_protocol = kPxProtoOE;
    sa.sid = htons(kSid);
    memcpy(sa.remote, ac.mac, 6);
    strcpy(sa.dev, "eth1");
    ASSERT_EQ(k.connect(pppox, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(k.ioctl(pppox, PPPIOCGCHAN, &chan), 0);

    // Before the channel file is attached, an LCP frame is lost.
    ac.send(kSid, {0xC0, 0x21, 1, 1, 0, 4});
    usleep(200000);
    const int chanFd = k.open("/dev/ppp", O_RDWR | O_CLOEXEC);
    ASSERT_GE(chanFd, 0);
    ASSERT_EQ(k.ioctl(chanFd, PPPIOCATTCHAN, &chan), 0);
    EXPECT_TRUE(nothingOn(chanFd));
    // LCP to the channel; another session and a 1-byte frame to nobody.
    ac.send(kSid + 1, {0xC0, 0x21, 1, 2, 0, 4});
    ac.send(kSid, {0xC0});
    ac.send(kSid, {0xC0, 0x21, 1, 3, 0, 4});
    EXPECT_EQ(readFd(chanFd), (Bytes{0xC0, 0x21, 1, 3, 0, 4}));

    // The unit: a TUN device ppp<N>; IPCP before CONNECT is lost, then reaches the unit.
    const int unitFd = k.open("/dev/ppp", O_RDWR | O_CLOEXEC);
    ASSERT_GE(unitFd, 0);
    int unit = -1;
    ASSERT_EQ(k.ioctl(unitFd, PPPIOCNEWUNIT, &unit), 0);
    const std::string ifname = "ppp" + std::to_string(unit);
    EXPECT_NE(if_nametoindex(ifname.c_str()), 0u);
    ac.send(kSid, {0x80, 0x21, 1, 4, 0, 4});
    EXPECT_TRUE(nothingOn(unitFd));
    ASSERT_EQ(k.ioctl(chanFd, PPPIOCCONNECT, &unit), 0);
    ac.send(kSid, {0x80, 0x21, 1, 5, 0, 4});
    EXPECT_EQ(readFd(unitFd), (Bytes{0x80, 0x21, 1, 5, 0, 4}));

    // Writes leave as session frames of ours; over 1494 bytes they are dropped.
    Bytes big(1494, 0x55);
    big[0] = 0xC0;
    big[1] = 0x21;
    ASSERT_EQ(k.write(chanFd, big.data(), big.size()), 1494);
    Bytes f = ac.receive();
    ASSERT_EQ(f.size(), 1500u);
    EXPECT_EQ(f[0], 0x11);
    EXPECT_EQ(f[2] << 8 | f[3], kSid);
    EXPECT_EQ(f[4] << 8 | f[5], 1494);
    big.push_back(0x55);
    ASSERT_EQ(k.write(chanFd, big.data(), big.size()), 1495);
    Bytes ipcp = {0x80, 0x21, 2, 5, 0, 4};
    ASSERT_EQ(k.write(unitFd, ipcp.data(), ipcp.size()), 6);
    f = ac.receive();
    EXPECT_EQ(Bytes(f.begin() + 6, f.end()), ipcp) << "the long frame never left";
    // A plain write on the file leaves too, once the thread takes it.
    ASSERT_EQ(write(unitFd, ipcp.data(), ipcp.size()), 6);
    f = ac.receive();
    EXPECT_EQ(Bytes(f.begin() + 6, f.end()), ipcp);

    // A frame written is on the wire when the write returns, as with the
    // kernel: the PADT a session sends on its discovery socket right after
    // its Terminate-Request comes after it. The concentrator's side sees both
    // kinds on one socket in the order of the wire.
    int all = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    int disc = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(0x8863));
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_ALL);
    at.sll_ifindex = ac.ifindex;
    ASSERT_EQ(bind(all, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    sockaddr_ll padtTo{};
    padtTo.sll_family = AF_PACKET;
    padtTo.sll_protocol = htons(0x8863);
    padtTo.sll_ifindex = static_cast<int>(if_nametoindex("eth1"));
    padtTo.sll_halen = 6;
    memcpy(padtTo.sll_addr, ac.mac, 6);
    const Bytes term = {0xC0, 0x21, 5, 0, 0, 4};
    const uint8_t padt[] = {0x11, 0xA7, kSid >> 8, kSid & 0xFF, 0, 0};
    // The next PPPoE frame's Ethernet type on the concentrator's side (0 after 2 s).
    auto nextType = [&] {
        pollfd p = {all, POLLIN, 0};
        uint8_t buf[2048];
        sockaddr_ll from{};
        socklen_t fl = sizeof from;
        while (poll(&p, 1, 2000) == 1) {
            fl = sizeof from;
            const ssize_t n = recvfrom(all, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            const int type = n >= 14 ? buf[12] << 8 | buf[13] : 0;
            if (from.sll_pkttype != PACKET_OUTGOING && (type == 0x8863 || type == 0x8864))
                return type;
        }
        return 0;
    };
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(k.write(chanFd, term.data(), term.size()), 6);
        ASSERT_EQ(sendto(disc, padt, sizeof padt, 0, reinterpret_cast<sockaddr*>(&padtTo), sizeof padtTo), 6);
        ASSERT_EQ(nextType(), 0x8864) << "round " << i;
        ASSERT_EQ(nextType(), 0x8863) << "round " << i;
    }
    close(disc);
    close(all);

    // IPv4 through the interface leaves as 0x0021.
    ASSERT_TRUE(nettest::ip({"addr", "add", "10.77.0.2", "peer", "10.77.0.1", "dev", ifname}));
    ASSERT_TRUE(nettest::ip({"link", "set", ifname, "up"}));
    int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    inet_pton(AF_INET, "10.77.0.1", &to.sin_addr);
    ASSERT_EQ(sendto(udp, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 1);
    close(udp);
    for (f = ac.receive(); !f.empty() && !(f[6] == 0x00 && f[7] == 0x21);)
        f = ac.receive();  // skip what the interface itself sends
    ASSERT_GE(f.size(), 8u + 20u);
    EXPECT_EQ(f[8] >> 4, 4);

    const PppStandinCounters after = pppStandinCounters();
    EXPECT_EQ(after.fromPeer - before.fromPeer, 2u);
    EXPECT_EQ(after.droppedIn - before.droppedIn, 3u) << "before ATTCHAN, 1 byte, before CONNECT";
    EXPECT_EQ(after.droppedOut - before.droppedOut, 1u);

    // Closing the unit removes its interface.
    EXPECT_EQ(k.close(unitFd), 0);
    EXPECT_EQ(if_nametoindex(ifname.c_str()), 0u);
    EXPECT_EQ(k.close(chanFd), 0);
    EXPECT_EQ(k.close(pppox), 0);
    close(ac.sock);
}

}  // namespace
