// The PPP connection object without a network: the channel and unit set-up
// on a table of system calls that fails where a row says, the frames and
// control packets it writes and reads on socket pairs standing for the
// channel and the unit, its LCP, CHAP, PAP and IPCP answers, and its files.
#include "cpppnetconnect.h"

#include "cb500netman.h"
#include "cbasenetman.h"

#include "kolog.h"
#include "netportmap.h"
#include "unit_root.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/ppp-ioctl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

using b500test::UnitRoot;
using namespace pppwire;

namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in the order given, so expected packets can be written option by option.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes addrOpt(uint8_t type, const char* a)
{
    in_addr v;
    inet_pton(AF_INET, a, &v);
    Bytes o = {type, 6, 0, 0, 0, 0};
    memcpy(&o[2], &v, 4);
    return o;
}

std::string dotted(in_addr a)
{
    char b[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, b, sizeof b);
    return b;
}

// The length field counts the 4-byte header too, high byte first. Three data bytes give the length
// bytes 0 and 7.
Bytes packet(uint8_t code, uint8_t id, const Bytes& data)
{
    Bytes p = {code, id, static_cast<uint8_t>((data.size() + 4) >> 8), static_cast<uint8_t>(data.size() + 4)};
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// The sum is made in microseconds so that a carry reaches the seconds: 5 s and 999,999 us plus 1
// gives 6 s and 0. Tests use it to ask about a later moment without sleeping.
timeval plus(const ppp_record& r, int64_t us)
{
    int64_t t = static_cast<int64_t>(r.tv_sec) * 1000000 + r.tv_usec + us;
    return timeval{static_cast<time_t>(t / 1000000), static_cast<suseconds_t>(t % 1000000)};
}

// Opens the object's blocks to the tests.
class Conn : public CPPPNetConnect {
public:
    // Port 1 has to be the one that SetUp() registers, because device names are derived from it.
    explicit Conn(const PppSysCalls* sys = nullptr) : CPPPNetConnect(1, 0, sys) {}
    using CPPPNetConnect::discover_trymax;
    using CPPPNetConnect::m_stNetStatVlan;
    using CPPPNetConnect::m_stPPPConfig;
    using CPPPNetConnect::m_stPPPoEDiscovery;
    using CPPPNetConnect::m_stPPPStatus;
    using CPPPNetConnect::m_stPPPWork;
    using CPPPNetConnect::m_szNetDevName;
};

// --- a table of system calls that fails at one step ------------------------------

struct FakeKernel {
    // Names the one step that fails; left empty, the set-up succeeds.
    std::string failAt;  // "socket", "connect", "GCHAN", "open1", "ATTCHAN", "open2", "NEWUNIT", "CONNECT"
    // Tells the first open from the second, as both go through the same call.
    int opens = 0;
    std::vector<int> opened, closed;
    ppp_pppoe_sockaddr addr{};
};
// The table holds plain function pointers without a context argument, so the fakes reach their
// state through this global. It must point to a live FakeKernel while an object uses kFake.
FakeKernel* g_fake = nullptr;

// Hands out real descriptors on /dev/null, so numbers are distinct and closing them works. A
// failing step records nothing, which is why a row's opened count excludes it.
int fakeFd(const char* step)
{
    if (g_fake->failAt == step) {
        errno = EIO;
        return -1;
    }
    int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    g_fake->opened.push_back(fd);
    return fd;
}
int fakeSocket(int, int, int) { return fakeFd("socket"); }
int fakeConnect(int, const sockaddr* a, socklen_t len)
{
    // The address is copied only when its length is that of a PPPoE address; otherwise addr keeps
    // its zeros and the address test fails.
    if (len == sizeof(ppp_pppoe_sockaddr))
        memcpy(&g_fake->addr, a, len);
    return g_fake->failAt == "connect" ? -1 : 0;
}
int fakeIoctl(int, unsigned long req, void* arg)
{
    const char* step = req == PPPIOCGCHAN ? "GCHAN"
                       : req == PPPIOCATTCHAN ? "ATTCHAN"
                       : req == PPPIOCNEWUNIT ? "NEWUNIT"
                       : req == PPPIOCCONNECT ? "CONNECT"
                                              : "";
    // A request outside these four has the empty name, which an empty failAt matches. In a run
    // meant to succeed such a request therefore returns -1.
    if (g_fake->failAt == step)
        return -1;
    // The channel number is arbitrary, but unit 3 is what the set-up test later expects in the
    // name ppp3.
    if (req == PPPIOCGCHAN)
        *static_cast<int*>(arg) = 7;
    if (req == PPPIOCNEWUNIT)
        *static_cast<int*>(arg) = 3;
    return 0;
}
int fakeOpen(const char*, int) { return fakeFd(++g_fake->opens == 1 ? "open1" : "open2"); }
// Notes the descriptor before really closing it, so a test can compare what was closed with what
// was opened.
int fakeClose(int fd)
{
    g_fake->closed.push_back(fd);
    return ::close(fd);
}
ssize_t fakeWrite(int fd, const void* buf, size_t len) { return ::write(fd, buf, len); }
// The entries are matched by position, so their order must follow the members of PppSysCalls.
const PppSysCalls kFake = {fakeSocket, fakeConnect, fakeIoctl, fakeOpen, fakeClose, fakeWrite};

// The log lines written while f runs (every level on).
template <typename F>
std::string logOf(F f)
{
    // Both levels are saved because the log has a general one and one of the PPP object.
    // Googletest allows one capture of stderr at a time, so f must not call logOf() itself.
    const int saved = __kova_log_level;
    const int savedPpp = CPPPNetConnect::NETPPP_DBGLEVEL;
    __kova_log_level = 7;
    CPPPNetConnect::NETPPP_DBGLEVEL = 0;
    testing::internal::CaptureStderr();
    f();
    std::string out = testing::internal::GetCapturedStderr();
    __kova_log_level = saved;
    CPPPNetConnect::NETPPP_DBGLEVEL = savedPpp;
    return out;
}

class PppConn : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One test raises this flag, and a raised flag stops the requests, so it is cleared both
        // before and after each test.
        g_bNetAppExitFlag = 0;
        root = std::make_unique<UnitRoot>();
        CNetPortMap::initPortMAP();
        ASSERT_EQ(CNetPortMap::registerPort(1, "eth1", 0), 0);
        // SOCK_SEQPACKET keeps message boundaries, so one write by the object is one read by the
        // test, as on a PPP descriptor. The object gets element 0 of each pair and the test
        // element 1.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, chan), 0);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, unit), 0);
        // The test's ends do not block, so an absent frame shows as a failed check and not as a
        // hang.
        for (int fd : {chan[1], unit[1]})
            fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    void TearDown() override
    {
        for (int fd : {chan[0], chan[1], unit[0], unit[1]})
            close(fd);
        CNetPortMap::unregisterPort(1);
        g_bNetAppExitFlag = 0;
    }

    // An object whose channel and unit are up and LCP in progress, as after
    // the channel set-up: magic 0x01020304, MRU 1492.
    std::unique_ptr<Conn> session(int auth = ePPP_auth_chap)
    {
        // Fills in by hand the state that the tests of single protocols start from, so they need
        // no kernel call. The descriptors stay the fixture's, which closes them in TearDown().
        auto c = std::make_unique<Conn>();
        c->initPPPoE();
        stPPPoEDiscovery& d = c->m_stPPPoEDiscovery;
        stPPPStatus& s = c->m_stPPPStatus;
        d.lcp_running = 1;
        d.chan_fd = chan[0];
        d.unit_fd = unit[0];
        s.lcpconf_step = eNET_step_inprogress;
        s.lcp_mru = 1492;
        // Our first Configure-Request carries this identifier, so the answers built by the tests
        // use 1 as well.
        s.lcp_confreq_id = 1;
        s.lcp_magic = {4, {1, 2, 3, 4}};
        // Echo requests carry this data, so the tests recognise them by the magic.
        s.lcp_echo_data = s.lcp_magic;
        // 24 is the length of the text without its terminating zero.
        s.lcp_term_data.length = 24;
        memcpy(s.lcp_term_data.data, "Unit Abort PPPoE Connect", 24);
        c->m_stPPPConfig.ppp_auth_type = static_cast<ePPP_auth_type>(auth);
        snprintf(c->m_stPPPConfig.ppp_auth_user, sizeof c->m_stPPPConfig.ppp_auth_user, "u1");
        snprintf(c->m_stPPPConfig.ppp_auth_pass, sizeof c->m_stPPPConfig.ppp_auth_pass, "pw-1");
        return c;
    }

    // The next frame the object wrote on a descriptor pair (empty: none).
    static Bytes frameFrom(int fd)
    {
        // The buffer is larger than the largest frame of 1,500 bytes, so a frame that is too long
        // would be seen at its full size.
        uint8_t buf[2000];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        return n > 0 ? Bytes(buf, buf + n) : Bytes{};
    }
    // The next control packet of a protocol (header included).
    static Bytes packetFrom(int fd, uint16_t proto)
    {
        Bytes f = frameFrom(fd);
        // A frame of another protocol gives an empty packet, which fails the caller's comparison.
        // The frame is used up all the same, so the next call reads the one after it.
        if (f.size() < 2 || (f[0] << 8 | f[1]) != proto)
            return {};
        return Bytes(f.begin() + 2, f.end());
    }
    // Puts the two-byte protocol number in front and writes to the test's end, so the object finds
    // the frame on chan[0].
    void toChannel(uint16_t proto, const Bytes& pkt)
    {
        Bytes f = {static_cast<uint8_t>(proto >> 8), static_cast<uint8_t>(proto)};
        f.insert(f.end(), pkt.begin(), pkt.end());
        ASSERT_EQ(send(chan[1], f.data(), f.size(), 0), static_cast<ssize_t>(f.size()));
    }

    std::unique_ptr<UnitRoot> root;
    int chan[2] = {-1, -1}, unit[2] = {-1, -1};
};

// --- channel and unit -------------------------------------------------------------------

TEST_F(PppConn, ChannelSetUpFailsAtEachStepAndClosesWhatItOpened)
{
    struct Case {
        const char* failAt;
        int code;
        size_t opened;  // descriptors open when it failed
    } cases[] = {{"socket", 11, 0}, {"connect", 41, 1},  {"GCHAN", 13, 1},   {"open1", 31, 1},
                 {"ATTCHAN", 33, 2}, {"open2", 41, 2}, {"NEWUNIT", 44, 3}, {"CONNECT", 51, 3},
                 {"", 0, 3}};
    for (const Case& c : cases) {
        // Each row gets a new kernel and a new object, so descriptors and flags of one failure do
        // not reach the next.
        FakeKernel fake;
        fake.failAt = c.failAt;
        g_fake = &fake;
        Conn conn(&kFake);
        int rc = 0;
        std::string log = logOf([&] { rc = conn.initPPPoE_lcp(); });
        EXPECT_EQ(rc, c.code ? -1 : 0) << c.failAt;
        EXPECT_NE(log.find("init PPPoE LCP done!(ret=" + std::to_string(c.code) + ")"), std::string::npos)
            << c.failAt << "\n" << log;
        EXPECT_EQ(fake.opened.size(), c.opened) << c.failAt;
        if (c.code) {
            // Sets are compared because the order of closing does not matter. With ATTCHAN
            // failing, for example, the socket and the first open must both be closed.
            EXPECT_EQ(std::set<int>(fake.closed.begin(), fake.closed.end()),
                      std::set<int>(fake.opened.begin(), fake.opened.end()))
                << c.failAt;
            EXPECT_EQ(conn.pppoeDiscovery().lcp_running, 0) << c.failAt;
            EXPECT_EQ(conn.pppoeDiscovery().chan_fd, -1) << c.failAt;
        } else {
            EXPECT_TRUE(fake.closed.empty());
            EXPECT_STREQ(conn.pppStatus().ppp_ifname, "ppp3");
            // 1,492 is the 1,500-byte Ethernet payload less 6 bytes of PPPoE header and 2 of
            // protocol number.
            EXPECT_EQ(conn.pppStatus().lcp_mru, 1492);
            EXPECT_EQ(conn.pppStatus().lcpconf_step, eNET_step_inprogress);
            uint32_t magic;
            memcpy(&magic, conn.pppStatus().lcp_magic.data, 4);
            // In LCP a zero magic number stands for none, so the object must choose another value,
            // and the echo data must repeat it.
            EXPECT_NE(magic, 0u);
            EXPECT_EQ(memcmp(conn.pppStatus().lcp_echo_data.data, conn.pppStatus().lcp_magic.data, 4), 0);
            EXPECT_EQ(conn.pppStatus().lcp_term_data.length, 24);
            // After a successful set-up the three descriptors are still open, and the test closes
            // them directly, past the fake.
            for (int fd : fake.opened)
                close(fd);
        }
    }
    g_fake = nullptr;
}

TEST_F(PppConn, DescriptorZeroIsClosedToo)
{
    // The PPPoX socket gets descriptor 0; a failed connect must close it.
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    // The kernel gives out the lowest free number, so with 0 closed the next descriptor is 0. A
    // cleanup that took 0 for "not open" would leave it open.
    close(0);
    FakeKernel fake;
    fake.failAt = "connect";
    g_fake = &fake;
    Conn conn(&kFake);
    EXPECT_EQ(conn.initPPPoE_lcp(), -1);
    // Standard input is put back before the assertions, so that a failure does not leave the later
    // tests without it.
    dup2(saved, 0);
    close(saved);
    g_fake = nullptr;
    ASSERT_EQ(fake.opened, std::vector<int>{0});
    EXPECT_EQ(fake.closed, std::vector<int>{0});
}

TEST_F(PppConn, AddressNamesTheSessionAndTheVlanDevice)
{
    FakeKernel fake;
    g_fake = &fake;
    Conn conn(&kFake);
    // With two tags the name is the port's device followed by both identifiers in order, here
    // eth1, 10 and 20.
    conn.m_stNetStatVlan.vlan_tags = 2;
    conn.m_stNetStatVlan.vlan_identity[0] = 10;
    conn.m_stNetStatVlan.vlan_identity[1] = 20;
    conn.m_stPPPoEDiscovery.session_id = 0x1234;
    const uint8_t mac[6] = {0x02, 0xAC, 0, 0, 0, 1};
    memcpy(conn.m_stPPPoEDiscovery.ac_mac, mac, 6);
    ASSERT_EQ(conn.initPPPoE_lcp(), 0);
    // Fields of the packed address are copied out before they are compared.
    const uint16_t family = fake.addr.sa_family, sid = fake.addr.sid;
    const uint32_t proto = fake.addr.sa_protocol;
    EXPECT_EQ(family, AF_PPPOX);
    EXPECT_EQ(proto, 0u);
    // The session number is in network byte order in the address, unlike in the discovery state,
    // where it was set as a plain 0x1234.
    EXPECT_EQ(ntohs(sid), 0x1234);
    EXPECT_EQ(memcmp(fake.addr.remote, mac, 6), 0);
    EXPECT_STREQ(fake.addr.dev, "eth1.10.20");
    for (int fd : fake.opened)
        close(fd);
    g_fake = nullptr;
}

TEST_F(PppConn, FrameSizes)
{
    auto c = session();
    struct Case {
        int data;
        int rc;
        size_t frame;
        const char* code;
    } cases[] = {{1494, 0, 1500, nullptr}, {1495, -1, 0, "41"}, {1496, -1, 0, "41"}, {1497, -1, 0, "21"}};
    // 1,494 data bytes plus 4 of LCP header and 2 of protocol number make exactly 1,500, the
    // largest frame accepted. At 1,496 the packet itself is still 1,500 and only the protocol
    // number exceeds the limit; at 1,497 the packet alone is too long, which gives the other code.
    for (const Case& k : cases) {
        Bytes data(static_cast<size_t>(k.data), 0x33);
        int rc = 0;
        std::string log = logOf([&] { rc = c->sendPPPSESPacket_lcp(chan[0], kEchoReq, 1, data.data(), k.data, nullptr); });
        EXPECT_EQ(rc, k.rc) << k.data;
        EXPECT_EQ(frameFrom(chan[1]).size(), k.frame) << k.data;
        if (k.code)
            EXPECT_NE(log.find(std::string("done!(ret=") + k.code + ")"), std::string::npos) << k.data << log;
    }
    // A length without data is refused before anything reaches the channel.
    EXPECT_EQ(c->sendPPPSESPacket(chan[0], kProtoLCP, nullptr, 4), -1);
    EXPECT_TRUE(frameFrom(chan[1]).empty());
}

TEST_F(PppConn, ChannelReceiverHandsFramesOn)
{
    auto c = session(ePPP_auth_chap_and_pap);
    // Each protocol is recognised by a trace of its own: a record for LCP, pap_acked for PAP code
    // 2 and chap_succeeded for CHAP code 3.
    toChannel(kProtoLCP, packet(kConfReq, 3, {1, 4, 5, 0xDC}));
    EXPECT_EQ(c->onPPPoELCPReply(chan[0]), 0);
    EXPECT_FALSE(recordEmpty(c->pppStatus().lcp_confreq_recv));
    toChannel(kProtoPAP, packet(2, 1, {0}));
    EXPECT_EQ(c->onPPPoELCPReply(chan[0]), 0);
    EXPECT_EQ(c->pppoeDiscovery().pap_acked, 1);
    toChannel(kProtoCHAP, packet(3, 1, {}));
    EXPECT_EQ(c->onPPPoELCPReply(chan[0]), 0);
    EXPECT_EQ(c->pppoeDiscovery().chap_succeeded, 1);
    std::string log = logOf([&] {
        // IPCP belongs to the unit, not the channel. Here it is logged and dropped, yet the return
        // value stays 0, because an unknown protocol is no read error.
        toChannel(kProtoIPCP, packet(kConfReq, 1, addrOpt(3, "10.0.0.1")));
        EXPECT_EQ(c->onPPPoELCPReply(chan[0]), 0);
    });
    EXPECT_NE(log.find("PPPoE LCP receive unrecognized packet(proto=0x8021)"), std::string::npos) << log;
    EXPECT_TRUE(recordEmpty(c->pppStatus().ipcp_confreq_recv));
    // One byte cannot hold the two-byte protocol number, so this read counts as a failure.
    uint8_t one = 0xC0;
    ASSERT_EQ(send(chan[1], &one, 1, 0), 1);
    log = logOf([&] { EXPECT_EQ(c->onPPPoELCPReply(chan[0]), -1); });
    EXPECT_NE(log.find("done!(ret=11)"), std::string::npos) << log;
}

// --- LCP ------------------------------------------------------------------------------

TEST_F(PppConn, LcpNegotiation)
{
    auto c = session(ePPP_auth_chap);
    // The peer asks MRU 1400 and CHAP-MD5: acknowledged whole, and our next
    // request carries 1400.
    const Bytes req = {1, 4, 0x05, 0x78, 3, 5, 0xC2, 0x23, 5, 5, 6, 9, 9, 9, 9};
    // The length adds the 4-byte header to the options. The packet is a temporary, but it lives
    // until the end of this statement, so the pointer stays valid during the call.
    ASSERT_EQ(c->onPPPoELCP_lcp(packet(kConfReq, 5, req).data(), static_cast<int>(req.size()) + 4), 0);
    ASSERT_EQ(c->isNeed_LCPConf_Reply(), 1);
    c->pppoe_LCPConf_Reply(chan[0]);
    EXPECT_EQ(packetFrom(chan[1], kProtoLCP), packet(kConfAck, 5, req));
    EXPECT_EQ(c->isNeed_LCPConf_Reply(), 0);
    EXPECT_EQ(c->pppoeDiscovery().chap_agreed, 1);
    EXPECT_EQ(c->pppStatus().lcpconf_step, eNET_step_inprogress) << "the peer has not acknowledged ours yet";
    c->pppoe_LCPConf_Request(chan[0]);
    // The MRU is now 0x0578, the 1,400 that the peer asked for. The identifier and the magic are
    // those of session().
    EXPECT_EQ(packetFrom(chan[1], kProtoLCP), packet(kConfReq, 1, {1, 4, 0x05, 0x78, 5, 6, 1, 2, 3, 4}));
    Bytes ack = packet(kConfAck, 1, {1, 4, 0x05, 0x78, 5, 6, 1, 2, 3, 4});
    c->onPPPoELCP_lcp(ack.data(), static_cast<int>(ack.size()));
    // LCP passes once both directions are acknowledged: ours was sent above, and this is the
    // peer's.
    EXPECT_EQ(c->pppStatus().lcpconf_step, eNET_step_pass);
    EXPECT_EQ(c->pppStatus().lcpauth_step, eNET_step_unknown) << "CHAP is still to come";
    // Once acknowledged, the request is not due again, even five seconds later.
    EXPECT_EQ(c->isNeed_LCPConf_Request(plus(c->pppStatus().lcp_confreq_sent, 5000000)), 0);
}

TEST_F(PppConn, LcpWithoutAuthenticationPassesTheAuthenticationStep)
{
    auto c = session(ePPP_auth_chap);
    c->pppoe_LCPConf_Request(chan[0]);
    // Our own request is read and thrown away, so that the next read finds the reply to the peer.
    frameFrom(chan[1]);
    Bytes ack = packet(kConfAck, 1, {1, 4, 0x05, 0xD4, 5, 6, 1, 2, 3, 4});
    c->onPPPoELCP_lcp(ack.data(), static_cast<int>(ack.size()));
    // The peer's request has no authentication option. The acknowledgements also come in the
    // opposite order to the test before, and LCP must pass either way.
    const Bytes magicOnly = {5, 6, 7, 7, 7, 7};
    Bytes req = packet(kConfReq, 9, magicOnly);
    c->onPPPoELCP_lcp(req.data(), static_cast<int>(req.size()));
    c->pppoe_LCPConf_Reply(chan[0]);
    EXPECT_EQ(packetFrom(chan[1], kProtoLCP), packet(kConfAck, 9, magicOnly));
    EXPECT_EQ(c->pppStatus().lcpconf_step, eNET_step_pass);
    // With no authentication asked for there is nothing to wait for, so this step passes together
    // with LCP.
    EXPECT_EQ(c->pppStatus().lcpauth_step, eNET_step_pass);
}

TEST_F(PppConn, LcpRejectFailsAndAPeerRejectGetsTheSameRequestEachSecond)
{
    // With no usable authentication type configured, the CHAP option cannot be accepted. It comes
    // back alone in a Reject, and LCP fails at once.
    auto c = session(ePPP_auth_unknown);
    const Bytes chap = {3, 5, 0xC2, 0x23, 5};
    Bytes req = packet(kConfReq, 2, chap);
    c->onPPPoELCP_lcp(req.data(), static_cast<int>(req.size()));
    c->pppoe_LCPConf_Reply(chan[0]);
    EXPECT_EQ(packetFrom(chan[1], kProtoLCP), packet(kConfRej, 2, chap));
    EXPECT_EQ(c->pppStatus().lcpconf_step, eNET_step_fail);

    // The new session uses the same socket pair, so the frames of the first one must have been
    // read by now.
    c = session();
    c->pppoe_LCPConf_Request(chan[0]);
    const Bytes first = packetFrom(chan[1], kProtoLCP);
    const ppp_record sent = c->pppStatus().lcp_confreq_sent;
    Bytes rej = packet(kConfRej, 1, {5, 6, 1, 2, 3, 4});
    c->onPPPoELCP_lcp(rej.data(), static_cast<int>(rej.size()));
    EXPECT_EQ(c->isNeed_LCPConf_Request(plus(sent, 999999)), 0);
    for (int i = 1; i <= 3; ++i) {
        // The time is reckoned from the last sending, which changes with each repeat, so the full
        // second starts anew each round. One microsecond less is not enough, as checked above.
        ASSERT_EQ(c->isNeed_LCPConf_Request(plus(c->pppStatus().lcp_confreq_sent, 1000000)), 1) << i;
        c->pppoe_LCPConf_Request(chan[0]);
        EXPECT_EQ(packetFrom(chan[1], kProtoLCP), first) << i;
    }
    // The exit flag outranks the timer: a request that would be due is no longer asked for.
    g_bNetAppExitFlag = 1;
    EXPECT_EQ(c->isNeed_LCPConf_Request(plus(c->pppStatus().lcp_confreq_sent, 1000000)), 0) << "stopped";
}

TEST_F(PppConn, EchoIdentifiersWrap)
{
    auto c = session();
    std::vector<int> ids;
    // 258 requests go two past the 8-bit identifier, which runs 0 to 255 and then 0, 1, while the
    // counter goes on to 258.
    for (int i = 0; i < 258; ++i) {
        c->pppoe_LCPEcho_Request(chan[0]);
        Bytes p = packetFrom(chan[1], kProtoLCP);
        ASSERT_EQ(p.size(), 8u);
        EXPECT_EQ(Bytes(p.begin() + 4, p.end()), (Bytes{1, 2, 3, 4})) << "our magic";
        ids.push_back(p[1]);
    }
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[255], 255);
    EXPECT_EQ(ids[256], 0);
    EXPECT_EQ(ids[257], 1);
    EXPECT_EQ(c->pppStatus().lcp_echoreq_count, 258);
    // Echo requests are 12 seconds apart, and the limit itself already counts as due.
    EXPECT_EQ(c->isNeed_LCPEcho_Request(plus(c->pppStatus().lcp_echoreq_sent, 11999999)), 0);
    EXPECT_EQ(c->isNeed_LCPEcho_Request(plus(c->pppStatus().lcp_echoreq_sent, 12000000)), 1);
}

TEST_F(PppConn, EchoRepliesMatchOrAreLoops)
{
    auto c = session();
    // The first echo has identifier 0, so the rows with 0 answer this request and the row with 1
    // does not.
    c->pppoe_LCPEcho_Request(chan[0]);
    frameFrom(chan[1]);
    struct Case {
        const char* name;
        Bytes pkt;
        bool matched;
    } cases[] = {
        {"other identifier", packet(kEchoRep, 1, {9, 9, 9, 9}), false},
        {"our own magic: a loop", packet(kEchoRep, 0, {1, 2, 3, 4}), false},
        {"more data than ours", packet(kEchoRep, 0, {9, 9, 9, 9, 0}), false},
        {"the peer's magic", packet(kEchoRep, 0, {9, 9, 9, 9}), true},
    };
    for (const Case& k : cases) {
        // The record is cleared before each row, so a match can only come from that row's packet.
        memset(&c->m_stPPPStatus.lcp_echorep_recv, 0, sizeof(ppp_record));
        std::string log = logOf([&] { c->onPPPoELCP_lcp(k.pkt.data(), static_cast<int>(k.pkt.size())); });
        EXPECT_EQ(!recordEmpty(c->pppStatus().lcp_echorep_recv), k.matched) << k.name;
        EXPECT_EQ(log.find("unrecognized echo reply") == std::string::npos, k.matched) << k.name;
    }
    // Our answer to the peer's request: our magic and what followed its magic.
    Bytes req = packet(kEchoReq, 0x44, {9, 9, 9, 9, 'x', 'y'});
    // The peer's magic must be replaced by ours and the trailing x and y kept; sent back
    // unchanged, its own magic would look like a loop to the peer.
    c->onPPPoELCP_lcp(req.data(), static_cast<int>(req.size()));
    ASSERT_EQ(c->isNeed_LCPEcho_Reply(), 1);
    c->pppoe_LCPEcho_Reply(chan[0]);
    EXPECT_EQ(packetFrom(chan[1], kProtoLCP), packet(kEchoRep, 0x44, {1, 2, 3, 4, 'x', 'y'}));
    EXPECT_EQ(c->isNeed_LCPEcho_Reply(), 0);
}

TEST_F(PppConn, TerminateAckCarriesThePeersIdentifier)
{
    auto c = session();
    // The data of the request is not sent back: the answer has the peer's identifier 0x5A and an
    // empty body. Our own request, below, has identifier 0 and the 24-byte text from session().
    Bytes req = packet(kTermReq, 0x5A, {'b', 'y', 'e'});
    c->onPPPoELCP_lcp(req.data(), static_cast<int>(req.size()));
    c->sendPPPLCP_termack(chan[0]);
    EXPECT_EQ(packetFrom(chan[1], kProtoLCP), packet(kTermAck, 0x5A, {}));
    c->sendPPPLCP_termreq(chan[0]);
    const std::string bye = "Unit Abort PPPoE Connect";
    EXPECT_EQ(packetFrom(chan[1], kProtoLCP), packet(kTermReq, 0, Bytes(bye.begin(), bye.end())));
}

TEST_F(PppConn, CutAndShortPacketsChangeNothing)
{
    auto c = session();
    // The first packet is shorter than a header, the second states a length of 3 although the
    // header alone takes 4, and the third states 40 with 6 bytes present. All start with code 1, a
    // request or a challenge, so accepting one would set the state checked below.
    for (const Bytes& p : {Bytes{1, 1, 0}, Bytes{1, 1, 0, 3}, Bytes{1, 1, 0, 40, 1, 4}}) {
        EXPECT_EQ(c->onPPPoELCP_lcp(p.data(), static_cast<int>(p.size())), -1);
        EXPECT_EQ(c->onPPPoELCP_chap(p.data(), static_cast<int>(p.size())), -1);
        EXPECT_EQ(c->onPPPoENCP_ipcp(p.data(), static_cast<int>(p.size())), -1);
    }
    EXPECT_TRUE(recordEmpty(c->pppStatus().lcp_confreq_recv));
    EXPECT_EQ(c->pppoeDiscovery().chap_challenged, 0);
}

// --- CHAP and PAP ---------------------------------------------------------------------------

TEST_F(PppConn, ChapChallengesAreAnsweredWithTheirIdentifier)
{
    auto c = session();
    // LCP does not run in this test, so its result is set by hand; without it no response would be
    // sent.
    c->m_stPPPoEDiscovery.chap_agreed = 1;
    c->initPPPoE_chap();
    struct Case {
        const char* name;
        uint8_t id;
        int v;          // Value-Size
        int valueBytes; // bytes present
        bool answered;
    } cases[] = {{"V 0", 1, 0, 0, false},     {"V 16", 7, 16, 16, true},  {"V 63", 8, 63, 63, true},
                 {"V 64", 9, 64, 64, true},   {"V 255", 10, 255, 255, true}, {"past the packet", 11, 30, 20, false},
                 {"repeated", 10, 255, 255, true}};
    for (const Case& k : cases) {
        Bytes value(static_cast<size_t>(k.valueBytes));
        for (size_t i = 0; i < value.size(); ++i)
            value[i] = static_cast<uint8_t>(i * 7 + k.id);
        // A challenge is the Value-Size, the value and the peer's name. In the row "past the
        // packet" the size says 30, but only 23 bytes follow, so it must not be read.
        Bytes data = cat({{static_cast<uint8_t>(k.v)}, value, {'a', 'c'}});
        Bytes p = packet(1, k.id, data);
        // Set beforehand so that each row shows its effect: an accepted challenge clears it, and a
        // refused one leaves it. The other two flags stay up from earlier rows and could not tell
        // them apart.
        c->m_stPPPoEDiscovery.chap_responded = 1;
        c->onPPPoELCP_chap(p.data(), static_cast<int>(p.size()));
        const stPPPoEDiscovery& d = c->pppoeDiscovery();
        ASSERT_EQ(d.chap_started && d.chap_challenged && !d.chap_responded, k.answered) << k.name;
        if (!k.answered)
            continue;
        EXPECT_EQ(c->pppStatus().chap_challenge.length, k.v) << k.name;
        EXPECT_EQ(c->pppStatus().lcpauth_step, eNET_step_inprogress);
        ASSERT_EQ(c->sendPPPCHAP_response(chan[0]), 0);
        uint8_t want[16];
        // The expected digest is worked out independently from the identifier, the password of
        // session() and the challenge value; 4 is the length of the password.
        chapMd5(k.id, "pw-1", 4, value.data(), value.size(), want);
        // The response mirrors the challenge: size 16, the digest, then our user name.
        Bytes resp = cat({{16}, Bytes(want, want + 16), {'u', '1'}});
        EXPECT_EQ(packetFrom(chan[1], kProtoCHAP), packet(2, k.id, resp)) << k.name;
    }
    Bytes ok = packet(3, 10, {});
    c->onPPPoELCP_chap(ok.data(), static_cast<int>(ok.size()));
    EXPECT_EQ(c->pppStatus().lcpauth_step, eNET_step_pass);
    // A Failure that comes after a Success still turns the step from pass to fail.
    Bytes fail = packet(4, 10, {});
    c->onPPPoELCP_chap(fail.data(), static_cast<int>(fail.size()));
    EXPECT_EQ(c->pppStatus().lcpauth_step, eNET_step_fail);
}

TEST_F(PppConn, ChapResponseNeedsCHAPAgreed)
{
    auto c = session();
    // The challenge is well formed, but LCP has not agreed on CHAP, so the response is refused and
    // nothing is written.
    Bytes p = packet(1, 3, {4, 1, 2, 3, 4});
    c->onPPPoELCP_chap(p.data(), static_cast<int>(p.size()));
    EXPECT_EQ(c->sendPPPCHAP_response(chan[0]), -1);
    EXPECT_TRUE(frameFrom(chan[1]).empty());
}

TEST_F(PppConn, PapRequestGoesAgainEachSecondUntilAnswered)
{
    struct Case {
        const char* name;
        uint8_t answer;  // 0: none
        enet_step_type step;
    } cases[] = {{"Ack", 2, eNET_step_pass}, {"Nak", 3, eNET_step_fail}, {"lost", 0, eNET_step_inprogress}};
    for (const Case& k : cases) {
        auto c = session(ePPP_auth_pap);
        c->m_stPPPoEDiscovery.pap_agreed = 1;
        c->initPPPoE_pap();
        // Nothing has been sent yet, so the first request is due at once, whatever the time.
        const timeval t0 = {100, 0};
        ASSERT_EQ(c->isNeed_PAPAuth_Request(t0), 1);
        c->sendPPPPAP_authreq(chan[0]);
        // Name and password each follow their length byte, 2 for the user and 4 for the password.
        EXPECT_EQ(packetFrom(chan[1], kProtoPAP), packet(1, 1, {2, 'u', '1', 4, 'p', 'w', '-', '1'})) << k.name;
        if (k.answer) {
            Bytes a = packet(k.answer, 1, {0});
            c->onPPPoELCP_pap(a.data(), static_cast<int>(a.size()));
        }
        EXPECT_EQ(c->pppStatus().lcpauth_step, k.step) << k.name;
        const ppp_time sent = c->m_stPPPWork.pap_req_time;
        // The sending time is kept in another type, so it is copied into a record for plus() to
        // add to.
        ppp_record r{};
        r.tv_sec = sent.tv_sec;
        r.tv_usec = sent.tv_usec;
        EXPECT_EQ(c->isNeed_PAPAuth_Request(plus(r, 999999)), 0) << k.name;
        // After exactly one second the request is due again only in the row without an answer; a
        // Nak ends the attempts just as an Ack does.
        EXPECT_EQ(c->isNeed_PAPAuth_Request(plus(r, 1000000)), k.answer ? 0 : 1) << k.name;
        if (!k.answer) {
            c->sendPPPPAP_authreq(chan[0]);
            Bytes again = packetFrom(chan[1], kProtoPAP);
            ASSERT_GE(again.size(), 2u);
            // Unlike the repeated LCP and IPCP requests, which stay byte for byte the same, a
            // repeated PAP request has its identifier raised.
            EXPECT_EQ(again[1], 2) << "a new identifier";
        }
    }
}

// --- IPCP -----------------------------------------------------------------------------------

TEST_F(PppConn, IpcpNegotiation)
{
    auto c = session();
    c->initPPPoE_ipcp();
    const timeval t0 = {100, 0};
    ASSERT_EQ(c->isNeed_IPCPConf_Request(t0), 1);
    c->pppoe_IPCPConf_Request(unit[0]);
    const Bytes first = packetFrom(unit[1], kProtoIPCP);
    // Option 3 is our address, and 129 and 131 are the two name servers. All zeros ask the peer to
    // name the values in a Nak.
    EXPECT_EQ(first, packet(kConfReq, 1, cat({addrOpt(3, "0.0.0.0"), addrOpt(129, "0.0.0.0"), addrOpt(131, "0.0.0.0")})));
    // Unanswered, it goes again a second later.
    const ppp_record sent = c->pppStatus().ipcp_confreq_sent;
    EXPECT_EQ(c->isNeed_IPCPConf_Request(plus(sent, 999999)), 0);
    ASSERT_EQ(c->isNeed_IPCPConf_Request(plus(sent, 1000000)), 1);
    c->pppoe_IPCPConf_Request(unit[0]);
    EXPECT_EQ(packetFrom(unit[1], kProtoIPCP), first);

    // The peer's request with VJ: VJ rejected; then IP alone: acknowledged.
    const Bytes vj = {2, 6, 0x00, 0x2D, 0x0F, 0x01};
    Bytes req = packet(kConfReq, 4, cat({addrOpt(3, "10.64.0.1"), vj}));
    // Just the option that is not supported goes into the Reject; the address in the same request
    // is neither acknowledged nor sent back until the peer asks again without the other.
    c->onPPPoENCP_ipcp(req.data(), static_cast<int>(req.size()));
    ASSERT_EQ(c->isNeed_IPCPConf_Reply(), 1);
    c->pppoe_IPCPConf_Reply(unit[0]);
    EXPECT_EQ(packetFrom(unit[1], kProtoIPCP), packet(kConfRej, 4, vj));
    EXPECT_EQ(c->isNeed_IPCPConf_Reply(), 0);
    req = packet(kConfReq, 5, addrOpt(3, "10.64.0.1"));
    c->onPPPoENCP_ipcp(req.data(), static_cast<int>(req.size()));
    c->pppoe_IPCPConf_Reply(unit[0]);
    EXPECT_EQ(packetFrom(unit[1], kProtoIPCP), packet(kConfAck, 5, addrOpt(3, "10.64.0.1")));
    EXPECT_EQ(dotted(c->pppStatus().ipcp_inet4_his), "10.64.0.1");
    // Only the peer's direction is settled here. Ours still lacks its Ack, so the step may not
    // pass yet.
    EXPECT_EQ(c->pppStatus().ncpconf_step, eNET_step_inprogress);

    // Nak with an address and two servers, then the Ack.
    const Bytes named = cat({addrOpt(3, "10.64.0.2"), addrOpt(129, "10.64.0.53"), addrOpt(131, "10.64.0.54")});
    Bytes nak = packet(kConfNak, 1, named);
    // The Nak's values go straight into the next request, which keeps identifier 1, so the Ack
    // that follows matches it.
    c->onPPPoENCP_ipcp(nak.data(), static_cast<int>(nak.size()));
    c->pppoe_IPCPConf_Request(unit[0]);
    EXPECT_EQ(packetFrom(unit[1], kProtoIPCP), packet(kConfReq, 1, named));
    Bytes ack = packet(kConfAck, 1, named);
    c->onPPPoENCP_ipcp(ack.data(), static_cast<int>(ack.size()));
    EXPECT_EQ(c->pppStatus().ncpconf_step, eNET_step_pass);
    EXPECT_EQ(dotted(c->pppStatus().ipcp_inet4_our), "10.64.0.2");
    EXPECT_EQ(dotted(c->pppStatus().ipcp_inet4_dns2), "10.64.0.54");
    // After the Ack the request stops for good, even five seconds on.
    EXPECT_EQ(c->isNeed_IPCPConf_Request(plus(c->pppStatus().ipcp_confack_recv, 5000000)), 0);
}

TEST_F(PppConn, IpcpAckOfNoAddressFails)
{
    auto c = session();
    c->initPPPoE_ipcp();
    Bytes req = packet(kConfReq, 4, addrOpt(3, "10.64.0.1"));
    c->onPPPoENCP_ipcp(req.data(), static_cast<int>(req.size()));
    c->pppoe_IPCPConf_Reply(unit[0]);
    c->pppoe_IPCPConf_Request(unit[0]);
    // Both directions are acknowledged here, but the peer has confirmed 0.0.0.0. Without an
    // address the connection is of no use, so the step fails; the name server in the same Ack does
    // not change that.
    Bytes ack = packet(kConfAck, 1, cat({addrOpt(3, "0.0.0.0"), addrOpt(129, "10.64.0.53")}));
    c->onPPPoENCP_ipcp(ack.data(), static_cast<int>(ack.size()));
    EXPECT_EQ(c->pppStatus().ncpconf_step, eNET_step_fail);
}

TEST_F(PppConn, IpcpManualDnsAndRejectedDns)
{
    auto c = session();
    stPPPConfig& cfg = c->m_stPPPConfig;
    // These settings are made before initPPPoE_ipcp(). One manual server means one option in the
    // request: 129 carries it, and 131 is absent.
    cfg.flag_manual_dns = 1;
    cfg.with_dns = 1;
    inet_pton(AF_INET, "192.0.2.53", &cfg.dns1_addr);
    c->initPPPoE_ipcp();
    c->pppoe_IPCPConf_Request(unit[0]);
    EXPECT_EQ(packetFrom(unit[1], kProtoIPCP), packet(kConfReq, 1, cat({addrOpt(3, "0.0.0.0"), addrOpt(129, "192.0.2.53")})));

    c = session();
    c->initPPPoE_ipcp();
    c->pppoe_IPCPConf_Request(unit[0]);
    frameFrom(unit[1]);
    Bytes rej = packet(kConfRej, 1, cat({addrOpt(129, "0.0.0.0"), addrOpt(131, "0.0.0.0")}));
    c->onPPPoENCP_ipcp(rej.data(), static_cast<int>(rej.size()));
    // Time 0 lies before the last sending, so no second can have passed. The request is due
    // because the Reject changed it, while a rejected LCP request waits its full second.
    ASSERT_EQ(c->isNeed_IPCPConf_Request(timeval{0, 0}), 1);
    c->pppoe_IPCPConf_Request(unit[0]);
    // Both rejected options are gone, and the address is still asked for.
    EXPECT_EQ(packetFrom(unit[1], kProtoIPCP), packet(kConfReq, 1, addrOpt(3, "0.0.0.0")));
}

// --- files -----------------------------------------------------------------------------------

TEST_F(PppConn, ConfigurationRoundTrip)
{
    {
        Conn c;
        c.init();
        stPPPConfig& cfg = c.m_stPPPConfig;
        cfg.ppp_auth_type = ePPP_auth_chap_and_pap;
        // The doubled percent sign is for snprintf, so one is stored. The quotes and the percent
        // sign test that saving and loading leave special characters as they are.
        snprintf(cfg.ppp_auth_user, sizeof cfg.ppp_auth_user, "user 'one'%%");
        snprintf(cfg.ppp_auth_pass, sizeof cfg.ppp_auth_pass, "Very-Secret-9");
        cfg.with_dns = 2;
        inet_pton(AF_INET, "192.0.2.53", &cfg.dns1_addr);
        inet_pton(AF_INET, "192.0.2.54", &cfg.dns2_addr);
        cfg.flag_manual_dns = 1;
        // The block ends the first object's life here, so what the second one knows can only come
        // from the file.
        c.saveConfig();
    }
    const std::string file = b500test::readFile(root->portDir(1) + "/net-conf");
    // The password must appear nowhere in clear text, only in its protected form, and the file
    // must be readable by its owner alone.
    EXPECT_EQ(file.find("Very-Secret-9"), std::string::npos) << file;
    EXPECT_NE(file.find("ppp_auth_pass='enc1:"), std::string::npos) << file;
    struct stat st;
    ASSERT_EQ(stat((root->portDir(1) + "/net-conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(file.find("ppp_auth_type='chap-and-pap'"), std::string::npos) << file;
    EXPECT_NE(file.find("with_dns='2'\ndns1_addr='192.0.2.53'\ndns2_addr='192.0.2.54'\n"), std::string::npos) << file;
    Conn c;
    c.init();
    const stPPPConfig& cfg = c.pppConfig();
    EXPECT_EQ(cfg.ppp_auth_type, ePPP_auth_chap_and_pap);
    EXPECT_STREQ(cfg.ppp_auth_user, "user 'one'%");
    EXPECT_STREQ(cfg.ppp_auth_pass, "Very-Secret-9") << "the protected form opens again";
    EXPECT_EQ(cfg.with_dns, 2);
    EXPECT_EQ(dotted(cfg.dns2_addr), "192.0.2.54");
    // The flag was 1 when saved, so 0 here shows that it is left out of the file.
    EXPECT_EQ(cfg.flag_manual_dns, 0) << "not kept";
}

TEST_F(PppConn, StatusKeysAndClose)
{
    Conn c;
    c.init();
    c.initPPPoE();
    c.m_stNetStatVlan.vlan_tags = 1;
    c.m_stNetStatVlan.vlan_identity[0] = 10;
    c.m_stPPPStatus.lcpconf_step = eNET_step_pass;
    c.m_stPPPStatus.lcpauth_step = eNET_step_inprogress;
    c.saveNetStatus();
    const std::string stat = b500test::readFile(root->portDir(1) + "/net-stat");
    // The PPP keys follow the general ones, so they are compared with the end of the file, while
    // vlan_tags must stand at its start. Steps that the test does not set read as unknown.
    const std::string keys = "lcpconf_step='pass'\nlcpauth_step='inprogress'\nncpconf_step='unknown'\n"
                             "inet4up_step='unknown'\nhost_uniq='aaaaaaaaaaaaaaa'\ndiscover_step='unknown'\n";
    ASSERT_GE(stat.size(), keys.size());
    EXPECT_EQ(stat.substr(stat.size() - keys.size()), keys) << stat;
    EXPECT_EQ(stat.find("vlan_tags='1'"), 0u) << stat;
    EXPECT_EQ(root->attr(1, "net-type"), "ppp-pppoe");

    // The gateway gets a real value first, so that the reset by closePPP() can be seen.
    c.writeSysCtrlConf("inet4_gw", "10.64.0.1");
    c.closePPP();
    for (const char* f : {"inet4_gw", "inet4_dns1", "inet4_dns2"})
        EXPECT_EQ(root->attr(1, f), "0.0.0.0") << f;
}

}  // namespace

// --- who makes the object ---------------------------------------------------------------

TEST_F(PppConn, OnlyTheBaseFactoryMakesTheStack)
{
    CBaseNetManager base;
    CB500NetManager product;
    for (int kind : {eNET_proto_ppp_pppoe, eNET_proto_ppp_dialup}) {
        std::unique_ptr<CBaseNetConnect> b(base.allocNetConnect(kind, 1, 0));
        EXPECT_NE(dynamic_cast<CPPPNetConnect*>(b.get()), nullptr) << kind;
        // The running agent's own manager never reaches the stack.
        std::unique_ptr<CBaseNetConnect> p(product.allocNetConnect(kind, 1, 0));
        // The product's manager must still return an object for these kinds, only not one of the
        // PPP class, so null is checked first.
        ASSERT_NE(p.get(), nullptr) << kind;
        EXPECT_EQ(dynamic_cast<CPPPNetConnect*>(p.get()), nullptr) << kind;
    }
}

// --- discovery -----------------------------------------------------------------------------------

namespace {

// Type and length are two bytes each, high byte first, and the length counts the value alone:
// "ac1" gives 0, 3.
Bytes tag(uint16_t type, const std::string& v)
{
    Bytes t = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), static_cast<uint8_t>(v.size() >> 8),
               static_cast<uint8_t>(v.size())};
    t.insert(t.end(), v.begin(), v.end());
    return t;
}

// The value is 16 bytes long, 15 letters and a zero, so the zero is added explicitly; a plain text
// constant would lose it.
const std::string kUniq = std::string(15, 'a') + std::string(1, '\0');
const uint8_t kAc1[6] = {0x02, 0xAC, 0, 0, 0, 1};
const uint8_t kAc2[6] = {0x02, 0xAC, 0, 0, 0, 2};

}  // namespace

TEST_F(PppConn, DiscoveryOffersAndConfirmations)
{
    // The lowest bit of the first byte marks a group address. An access concentrator must answer
    // from its own address, so neither this nor the zero address may be chosen.
    const uint8_t group[6] = {0x03, 0xAC, 0, 0, 0, 1};
    const uint8_t zero[6] = {};
    struct Case {
        const char* name;
        const uint8_t* mac;
        Bytes tags;
        bool taken;  // an offer is chosen after it
    } offers[] = {
        {"other Host-Uniq", kAc1, cat({tag(kTagACName, "ac1"), tag(kTagHostUniq, std::string(16, 'b'))}), false},
        {"no AC-Name", kAc1, cat({tag(kTagHostUniq, kUniq), tag(kTagACCookie, "c")}), false},
        {"65-byte cookie", kAc1, cat({tag(kTagACName, "ac1"), tag(kTagACCookie, std::string(65, 'c'))}), false},
        {"65-byte name", kAc1, tag(kTagACName, std::string(65, 'n')), false},
        {"group MAC", group, tag(kTagACName, "ac1"), false},
        {"zero MAC", zero, tag(kTagACName, "ac1"), false},
        {"tag past the end", kAc1, Bytes{0x01, 0x02, 0x00, 0x09, 'a'}, false},
        {"first good", kAc1, cat({tag(kTagServiceName, ""), tag(kTagACName, "ac1"), tag(kTagHostUniq, kUniq),
                                  tag(kTagACCookie, "cookie-1")}),
         true},
        // A later offer changes nothing: the first one stays chosen.
        {"second AC", kAc2, cat({tag(kTagACName, "ac2"), tag(kTagACCookie, "cookie-2")}), true},
    };
    // All rows act on one object, so their order matters: the refused offers come first, while
    // nothing is chosen yet, and the second AC comes after the first good one.
    Conn c;
    c.initPPPoE();
    stPPPoEDiscovery& d = c.m_stPPPoEDiscovery;
    // Marks the discovery request as sent, so the offers below count as answers to it.
    d.padi_sent = 1;
    for (const Case& k : offers) {
        c.onPPPoEDiscovery_pado(k.mac, k.tags.data(), static_cast<int>(k.tags.size()));
        EXPECT_EQ(d.pado_accepted, k.taken ? 1 : 0) << k.name;
    }
    EXPECT_EQ(memcmp(d.ac_mac, kAc1, 6), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.ac_name.data), d.ac_name.length), "ac1");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.ac_cookie.data), d.ac_cookie.length), "cookie-1");

    // Confirmations: only from the chosen AC, with its name and cookie, and a session id.
    d.padr_sent = 1;
    const Bytes good = cat({tag(kTagACName, "ac1"), tag(kTagHostUniq, kUniq), tag(kTagACCookie, "cookie-1")});
    const Bytes otherCookie = cat({tag(kTagACName, "ac1"), tag(kTagACCookie, "cookie-X")});
    // Each of the three calls spoils one thing: the sender, the cookie or the session id, which
    // must not be 0. The last call, with all of them right, is then accepted.
    c.onPPPoEDiscovery_pads(kAc2, 0x77, good.data(), static_cast<int>(good.size()));
    c.onPPPoEDiscovery_pads(kAc1, 0x77, otherCookie.data(), static_cast<int>(otherCookie.size()));
    c.onPPPoEDiscovery_pads(kAc1, 0, good.data(), static_cast<int>(good.size()));
    EXPECT_EQ(d.pads_accepted, 0);
    c.onPPPoEDiscovery_pads(kAc1, 0x77, good.data(), static_cast<int>(good.size()));
    EXPECT_EQ(d.pads_accepted, 1);
    EXPECT_EQ(d.session_id, 0x77);
    EXPECT_EQ(d.discover_step, eNET_step_pass);

    // Terminations: another session or another MAC are ignored.
    c.onPPPoEDiscovery_padt(kAc1, 0x78, nullptr, 0);
    c.onPPPoEDiscovery_padt(kAc2, 0x77, nullptr, 0);
    EXPECT_EQ(d.padt_received, 0);
    // Only the pair of the chosen MAC and the session id 0x77 ends the session; the tags may be
    // missing altogether.
    c.onPPPoEDiscovery_padt(kAc1, 0x77, nullptr, 0);
    EXPECT_EQ(d.padt_received, 1);
}
