// The IPv6 connection without a network: the adapter's records, the net-conf
// keys, the rtnetlink walk, /proc/net/if_inet6 lines and the Solicit.
#include "cb500inet6netconnect.h"
#include "inet6_wire.h"
#include "inet_steps.h"
#include "netportmap.h"
#include "unit_root.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <unistd.h>

using b500test::UnitRoot;

namespace {

// The address starts zeroed, so tests can use "::" for "no address" and compare it with fields
// that were never set.
in6_addr a6(const char* text)
{
    in6_addr a{};
    inet_pton(AF_INET6, text, &a);
    return a;
}

// Gives the canonical compressed text, so expected strings must be written that way
// ("2001:db8:1::9", not with leading zeros). INET6_ADDRSTRLEN covers the longest form with its
// terminator, so inet_ntop does not run out of room and return null here.
std::string t6(const in6_addr& a)
{
    char t[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, &a, t, sizeof t);
}

// Opens the protected state of the adapter to the tests.
class Conn6 : public CB500INET6NetConnect {
public:
    using CB500INET6NetConnect::CB500INET6NetConnect;
    // The getters up to hostPolicy read what applyNetConfig, loadNetConfig or onApplyFixConfig
    // left in the adapter. The setters after them write the running state directly, so a report
    // can be built for a chosen state without a connection ever being made.
    enet_proto_type confProto() const { return m_eNetConfProto; }
    const stNetVlanStack& confVlan() const { return m_stNetConfVlan; }
    int32_t withGw() const { return with_gw; }
    int32_t withDns() const { return with_dns; }
    int32_t prefLen() const { return ip_preflen; }
    in6_addr addr() const { return ip_addr; }
    in6_addr gw() const { return gw_addr; }
    // 1 selects the first server, any other value the second.
    in6_addr dns(int k) const { return k == 1 ? dns1_addr : dns2_addr; }
    enet_fix_type hostPolicy() const { return m_eHostDupPolicy; }
    void setProto(enet_proto_type p) { m_eNetProto = p; }
    // The three steps are set together because a report derives its overall step from them: a
    // failed gateway step, for example, makes the whole result a failure even when the other two
    // have passed.
    void setSteps(enet_step_type autoS, enet_step_type ip, enet_step_type gw)
    {
        auto_status = autoS;
        ip_status = ip;
        gw_status = gw;
    }
    // Whether a gateway is in use is read off its text: "::" starts with a colon and gives 0,
    // "fe80::1" gives 1. A gateway written with a leading colon would therefore count as none. The
    // wish to probe follows the same value, so the two cannot disagree in a test.
    void setWork(const char* addr, int len, const char* gw)
    {
        m_stWorkAddr = a6(addr);
        m_iWorkPrefLen = len;
        m_stWorkGw = a6(gw);
        m_iGwInUse = gw[0] != ':' ? 1 : 0;
        m_iProbeWanted = m_iGwInUse;
    }
    // Call it after setWork when a report should show a probe: setWork only says that one is
    // wanted, this says how it ended.
    void setProbe(enet_step_type s, int probed, int available)
    {
        m_eProbeStatus = s;
        m_iGwProbed = probed;
        gw_available = available;
    }
};

// Gives each test its own UnitRoot and registers port 1 as eth1 without an alias. The root has to
// exist before the port is registered, and it outlives the unregistering, since TearDown runs
// before the fixture's members are destroyed. If the registration fails, the ASSERT keeps the test
// body from running, but TearDown still runs.
class Inet6Unit : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::make_unique<UnitRoot>();
        CNetPortMap::initPortMAP();
        ASSERT_EQ(CNetPortMap::registerPort(1, "eth1", 0), 0);
    }
    void TearDown() override { CNetPortMap::unregisterPort(1); }
    // Reads a file of port 1 only; the other ports a test registers have directories of their own.
    std::string file(const char* name) { return b500test::readFile(root->portDir(1) + "/" + name); }

    std::unique_ptr<UnitRoot> root;
};

// A setup record names its kind by ipsetup_type, but the kind counts only if the record came in
// full. Type 3 gives static at 176 bytes and off at 175, types outside 1 to 3 are off at any size,
// and so is a null record even when the size given with it is right.
TEST(Inet6Adapter, KindOfASetup)
{
    stIPC_IPV6_setup s = {};
    const struct {
        int32_t type;
        int size;
        enet_proto_type want;
    } rows[] = {
        {1, 176, eNET_proto_inet6_auto}, {2, 176, eNET_proto_inet6_dhcp}, {3, 176, eNET_proto_inet6_static},
        {0, 176, eNET_proto_off},        {4, 176, eNET_proto_off},        {3, 175, eNET_proto_off},
    };
    for (const auto& r : rows) {
        s.ipsetup_type = r.type;
        EXPECT_EQ(CB500INET6NetConnect::b500Cmd2eNetProto(&s, r.size), r.want) << r.type << "/" << r.size;
    }
    EXPECT_EQ(CB500INET6NetConnect::b500Cmd2eNetProto(nullptr, 176), eNET_proto_off);
}

// Feeds one fully filled record through every kind of setup, so a zero in the result shows that a
// rule dropped the value, not that it was missing from the input. Only static keeps the address,
// the prefix length and the gateway address. Autoconfiguration and DHCPv6 put their own values in
// place of what the record says.
TEST_F(Inet6Unit, SetupRecordRules)
{
    // The want columns differ from the input on purpose. Autoconfiguration with with_gw_dns set
    // turns with_gw from 0 into 1; DHCPv6 replaces prefix length 48 by 64, sets with_gw to 0 and
    // asks for 2 servers. A static setup cuts five servers to 2, and with_gw_dns 0 clears both
    // gateway and DNS whatever their own fields say. The VLAN count is held between 0 and 4: -1
    // gives 0, 7 gives 4.
    struct Row {
        const char* name;
        int32_t type, withGwDns, withGw, withDns, vlanTags;
        enet_proto_type proto;
        int32_t wantPrefLen, wantGw, wantDns;
        const char *wantDns1, *wantDns2;
        uint32_t wantLevels;
    } rows[] = {
        {"auto, router and one server", 1, 1, 0, 1, 0, eNET_proto_inet6_auto, 0, 1, 1, "2001:db8::53", "::", 0},
        {"auto without gateway and DNS", 1, 0, 1, 2, -1, eNET_proto_inet6_auto, 0, 0, 0, "::", "::", 0},
        {"DHCPv6", 2, 1, 1, 1, 7, eNET_proto_inet6_dhcp, 64, 0, 2, "::", "::", 4},
        {"static, five servers", 3, 1, 1, 5, 2, eNET_proto_inet6_static, 48, 1, 2, "2001:db8::53", "2001:db8::54", 2},
        {"static, no gateway and DNS", 3, 0, 1, 2, 0, eNET_proto_inet6_static, 48, 0, 0, "::", "::", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        stIPC_IPV6_setup s = {};
        s.ipsetup_type = row.type;
        s.ip_fix_type = 2;  // never read
        s.with_gw_dns = row.withGwDns;
        s.with_vlan_tags = row.vlanTags;
        // All four levels are filled whatever the row's count, so the row that asks for 7 has
        // valid entries for each level it ends up with.
        for (int k = 0; k < 4; ++k)
            s.vlan_tags[k] = {0x8100, static_cast<uint32_t>(k), static_cast<uint32_t>(100 + k)};
        s.ip_addr = a6("2001:db8:1::9");
        s.ip_preflen = 48;
        s.with_gw = row.withGw;
        s.gw_addr = a6("2001:db8:1::1");
        s.with_dns = row.withDns;
        s.dns1_addr = a6("2001:db8::53");
        s.dns2_addr = a6("2001:db8::54");
        // A new adapter for each row, so that nothing applied by an earlier row can pass for a
        // result of this one.
        Conn6 c(1, 0);
        c.init();
        c.applyNetConfig(&s);
        EXPECT_EQ(c.confProto(), row.proto);
        EXPECT_EQ(c.prefLen(), row.wantPrefLen);
        EXPECT_EQ(t6(c.addr()), row.type == 3 ? "2001:db8:1::9" : "::");
        EXPECT_EQ(c.withGw(), row.wantGw);
        // The gateway address needs both a static setup and a gateway switched on. The
        // autoconfiguration row reports with_gw 1 with the address still "::", because the router
        // is yet to be learnt.
        EXPECT_EQ(t6(c.gw()), row.type == 3 && row.wantGw ? "2001:db8:1::1" : "::");
        EXPECT_EQ(c.withDns(), row.wantDns);
        EXPECT_EQ(t6(c.dns(1)), row.wantDns1);
        EXPECT_EQ(t6(c.dns(2)), row.wantDns2);
        EXPECT_EQ(c.confVlan().vlan_tags, row.wantLevels);
        // The record carried ip_fix_type 2 and the policy is still noforce. The policy comes from
        // the fix record alone, as the end of this test shows, where type 2 gives continue.
        EXPECT_EQ(c.hostPolicy(), eNET_fix_noforce);
    }
    Conn6 c(1, 0);
    EXPECT_EQ(c.onApplyNetConfig(nullptr), -1);
    EXPECT_EQ(c.onApplyFixConfig(nullptr), -1);
    stIPC_IPNET_fix f = {};
    f.ipfix_type = 2;
    EXPECT_EQ(c.onApplyFixConfig(&f), 0);
    EXPECT_EQ(c.hostPolicy(), eNET_fix_continue);
}

// Pins the tail of the saved file as exact text: the order of the keys, the quoting, and that
// unset values are written as '::' or '0' instead of being left out. The keys before the tail are
// not compared, so they may change without touching this test.
TEST_F(Inet6Unit, ConfigurationFileInKeyOrder)
{
    stIPC_IPV6_setup s = {};
    s.ipsetup_type = 3;
    s.with_gw_dns = 1;
    s.ip_addr = a6("2001:db8:1::9");
    s.ip_preflen = 64;
    s.with_gw = 1;
    s.gw_addr = a6("2001:db8:1::1");
    s.with_dns = 1;
    s.dns1_addr = a6("2001:db8::53");
    Conn6 c(1, 0);
    c.init();
    c.applyNetConfig(&s);
    c.saveNetConfig();
    const std::string conf = file("net-conf");
    const std::string tail = "dhcp_addr='::'\ndhcp_port='0'\nip_addr='2001:db8:1::9'\nip_preflen='64'\nwith_gw='1'\n"
                             "gw_addr='2001:db8:1::1'\nwith_dns='1'\ndns1_addr='2001:db8::53'\ndns2_addr='::'\n";
    // Needed before the subtraction below: sizes are unsigned, so a shorter file would wrap around
    // to a huge offset and substr would throw instead of showing a plain failure.
    ASSERT_GE(conf.size(), tail.size());
    EXPECT_EQ(conf.substr(conf.size() - tail.size()), tail) << conf;
    // A second adapter on the same port starts from init alone, so the values it shows after
    // loadNetConfig can only have come from the file saved above.
    Conn6 back(1, 0);
    back.init();
    back.loadNetConfig();
    EXPECT_EQ(t6(back.addr()), "2001:db8:1::9");
    EXPECT_EQ(back.prefLen(), 64);
    EXPECT_EQ(back.withDns(), 1);
    EXPECT_EQ(t6(back.gw()), "2001:db8:1::1");
}

// Checks the reports sent during a connection's life: first report, success, failed route step,
// disconnect. The whole record is compared with memcmp, so a field that is not set in the expected
// one must be zero in the report too. Each record returned by readNetResult belongs to the caller,
// who releases it with free.
TEST_F(Inet6Unit, ResultRecords)
{
    Conn6 c(1, 0xC0FFEE);
    c.init();
    c.setProto(eNET_proto_inet6_auto);
    c.setSteps(eNET_step_inprogress, eNET_step_unknown, eNET_step_unknown);
    int type = 0, size = 0;
    auto* r = static_cast<stIPC_IPV6_result*>(c.readNetResult(1, &type, &size));
    ASSERT_NE(r, nullptr);
    c.fixNetResult(1, r, type, size);
    // ip_step and gw_step stay zero here although the adapter's steps were set to unknown, so an
    // unknown step must be reported as zero.
    stIPC_IPV6_result want = {};
    want.switch_on = 1;
    want.overall_step = em_step_inprogress;
    want.ipsetup_type = eIPV6_type_auto;
    strcpy(want.bind_devname, "eth1");
    // The message type and the 240 bytes are what the receiver of the report relies on. The size
    // is an ASSERT because the memcmp after it reads that many bytes from both records.
    EXPECT_EQ(type, 20108);
    ASSERT_EQ(size, 240);
    EXPECT_EQ(memcmp(r, &want, sizeof want), 0) << "the first report of autoconfiguration";
    free(r);

    c.setSteps(eNET_step_pass, eNET_step_pass, eNET_step_pass);
    // The link-local gateway does not start with a colon, so setWork marks it as in use; that is
    // where the expected with_gw 1 comes from.
    c.setWork("2001:db8:1::9", 64, "fe80::1");
    c.setProbe(eNET_step_pass, 1, 1);
    r = static_cast<stIPC_IPV6_result*>(c.readNetResult(1, &type, &size));
    c.fixNetResult(1, r, type, size);
    // The expected record is carried over from the first report, so switch, kind and device name
    // must be unchanged and only the fields set from here on may differ.
    want.overall_step = em_step_pass;
    want.ip_step = want.gw_step = em_step_pass;
    want.ip_addr = a6("2001:db8:1::9");
    want.ip_preflen = 64;
    want.with_gw = 1;
    want.gw_addr = a6("fe80::1");
    want.gw_probed = want.gw_available = 1;
    EXPECT_EQ(memcmp(r, &want, sizeof want), 0) << "final";
    free(r);

    // The route step not passed: no gateway in the report, the overall step
    // is the route's.
    c.setSteps(eNET_step_pass, eNET_step_pass, eNET_step_fail);
    // The work gateway is still fe80::1 from setWork above. The report shows "::" because of the
    // failed step, not because there is no gateway to show.
    r = static_cast<stIPC_IPV6_result*>(c.readNetResult(1, &type, &size));
    EXPECT_EQ(r->overall_step, em_step_fail);
    EXPECT_EQ(r->with_gw, 0);
    EXPECT_EQ(t6(r->gw_addr), "::");
    free(r);

    // A disconnect's report: status cleared, switch off, the kind still named.
    c.disconnectNetINET6();
    r = static_cast<stIPC_IPV6_result*>(c.readNetResult(0, &type, &size));
    c.fixNetResult(0, r, type, size);
    // Built anew instead of reusing the earlier record: address, gateway, steps and probe results
    // must all be gone, and only the kind and the device name remain.
    stIPC_IPV6_result off = {};
    off.ipsetup_type = eIPV6_type_auto;
    strcpy(off.bind_devname, "eth1");
    EXPECT_EQ(memcmp(r, &off, sizeof off), 0) << "disconnect";
    free(r);
}

// A port's IPv6 address on a device it shares (lo:1 here, with the device's
// addresses as the kernel would list them): the one it records while the
// device holds it. The packet layer falls back to the device's first; what a
// port may remove has no such fallback.
TEST_F(Inet6Unit, APortsAddressOnASharedDevice)
{
    ASSERT_EQ(CNetPortMap::registerPort(2, "lo", 1), 0);
    const std::string ifInet6 = root->file("/proc/net/if_inet6");
    // The file is removed first so that the write below creates a new one. Opening the existing
    // name would write to whatever it refers to, a link's target included.
    ASSERT_EQ(unlink(ifInet6.c_str()), 0);
    // The columns are address, interface index, prefix length, scope, flags and device, with the
    // numbers in hexadecimal: 40 is a prefix length of 64 and 60 is 96. The link-local line comes
    // first so that taking simply the first line would be noticed, and the last line puts an
    // address on another device.
    std::ofstream(ifInet6) << "fe800000000000000000000000000001 00000001 40 20 80       lo\n"
                              "20010db8000100000000000000000080 00000001 40 00 80       lo\n"
                              "20010db8000100000000000000000081 00000001 60 00 80       lo\n"
                              "20010db8000100000000000000000099 00000007 40 00 80     eth7\n";
    // With nothing recorded, the packet layer takes 2001:db8:1::80, the first global address of
    // lo, and the port owns nothing. A recorded ::81 is held, so both answers give it with its 96.
    // The recorded ::99 is only on eth7, so the packet layer falls back to ::80, while the port's
    // own address stays ::99 with length 0, which means not held and so nothing to remove.
    struct Row {
        const char* recorded;
        const char* addr;  // the packet layer's
        int preflen;
        const char* own;  // what the port may remove
        int ownLen;
    } rows[] = {
        {"::", "2001:db8:1::80", 64, "::", 0},
        {"2001:db8:1::81", "2001:db8:1::81", 96, "2001:db8:1::81", 96},
        {"2001:db8:1::99", "2001:db8:1::80", 64, "2001:db8:1::99", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.recorded);
        CNetBase port(2, 0);
        port.init();
        // The record is written through the port itself, as a connection would leave it, and each
        // row overwrites that of the row before.
        ASSERT_EQ(port.writeSysCtrlConf("inet6_ip", r.recorded), 0);
        in6_addr a{};
        int len = 0;
        ASSERT_EQ(port.getINET6Info(&a, &len, nullptr), 0);
        EXPECT_EQ(t6(a), r.addr);
        EXPECT_EQ(len, r.preflen);
        const Inet6PortAddr own = inet6_port_addr(port);
        EXPECT_EQ(t6(own.addr), r.own);
        EXPECT_EQ(own.preflen, r.ownLen);
    }
    // Opening the stream empties the file, so only the link-local address is left. With no global
    // address to fall back to, the lookup has to fail instead of returning fe80::1.
    std::ofstream(ifInet6) << "fe800000000000000000000000000001 00000001 40 20 80       lo\n";
    CNetBase port(2, 0);
    port.init();
    in6_addr a{};
    EXPECT_EQ(port.getINET6Info(&a, nullptr, nullptr), -1) << "no global address";
    CNetPortMap::unregisterPort(2);
}

// Whether a port's address can be used yet, from the flags the kernel lists
// it with, and how long its duplicate address detection may take.
TEST_F(Inet6Unit, AnAddressIsUsableOnceItsDetectionHasEnded)
{
    const std::string ifInet6 = root->file("/proc/net/if_inet6");
    ASSERT_EQ(unlink(ifInet6.c_str()), 0);
    // The flag bits decide: 80 is permanent, 40 tentative, 08 detection failed, 04 optimistic. So
    // c0 is a permanent address still being checked. c8 has the tentative bit as well but counts
    // as failed, and 44 is tentative yet usable because it is optimistic.
    std::ofstream(ifInet6) << "20010db8000100000000000000000080 00000001 40 00 80       lo\n"
                              "20010db8000100000000000000000081 00000001 40 00 c0       lo\n"
                              "20010db8000100000000000000000082 00000001 40 00 c8       lo\n"
                              "20010db8000100000000000000000083 00000001 40 00 44       lo\n"
                              "20010db8000100000000000000000084 00000007 40 00 80     eth7\n";
    struct Row {
        const char* addr;
        Inet6AddrUse use;
    } rows[] = {
        {"2001:db8:1::80", Inet6AddrUse::usable},
        {"2001:db8:1::81", Inet6AddrUse::tentative},
        {"2001:db8:1::82", Inet6AddrUse::failed},
        {"2001:db8:1::83", Inet6AddrUse::usable},  // optimistic
        {"2001:db8:1::84", Inet6AddrUse::absent},  // another device's
        {"2001:db8:1::85", Inet6AddrUse::absent},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.addr);
        // The interface index is part of the question: ::84 is in the list, but under index 7, so
        // for index 1 it is absent just like ::85, which is not listed at all.
        EXPECT_EQ(inet6_addr_use(1, a6(r.addr)), r.use);
        // Only a tentative address is waited for.
        if (r.use != Inet6AddrUse::tentative)
            EXPECT_EQ(inet6_wait_usable(0, 1, a6(r.addr)), r.use);
    }

    // The expected bound is the delay in seconds times 1000, plus probes times their interval,
    // plus 2000 ms to spare. For {0, 3, 500} that is 0 + 1500 + 2000 = 3500. Negative settings
    // count as 0, an interval below 10 ms is raised to 10, and the sum is capped at 60000, as the
    // last row would otherwise come to over ten million.
    struct Bound {
        int delay, transmits, retrans;
        int64_t ms;
    } bounds[] = {
        {1, 1, 1000, 4000},   // the kernel's defaults: up to 2 s, and 2 s to spare
        {1, 0, 1000, 3000},   // no probe, still the delay before it
        {0, 3, 500, 3500},
        {-1, -1, -1, 2000},
        {0, 1, 0, 2010},      // the kernel waits at least 10 ms a probe
        {100, 100, 100000, 60000},
    };
    for (const Bound& b : bounds)
        EXPECT_EQ(inet6DadBoundMs(b.delay, b.transmits, b.retrans), b.ms)
            << b.delay << " " << b.transmits << " " << b.retrans;
}

// --- rtnetlink ---------------------------------------------------------------

struct Msg {
    std::vector<uint8_t> bytes;
};

// Low byte first. Netlink headers are in host byte order, so the messages built here are those of
// a little-endian host.
void put16(std::vector<uint8_t>* b, uint16_t v) { b->insert(b->end(), {uint8_t(v), uint8_t(v >> 8)}); }
void put32(std::vector<uint8_t>* b, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b->push_back(uint8_t(v >> (8 * k)));
}
// Appends one attribute. The length field counts the 4 header bytes and the data but not the
// padding, as rtnetlink wants it. The padding is worked out from the size of the whole buffer,
// which is right only while the buffer began on a 4-byte boundary; the fixed headers of 8 and 12
// bytes used below keep to that.
void attr(std::vector<uint8_t>* b, uint16_t type, const void* data, uint16_t len)
{
    put16(b, uint16_t(4 + len));
    put16(b, type);
    const auto* p = static_cast<const uint8_t*>(data);
    b->insert(b->end(), p, p + len);
    while (b->size() % 4)
        b->push_back(0);
}
// The length in the header includes its own 16 bytes. An address message has a body of 8 + 20 + 8
// = 36 bytes and so gives 52. Flags, sequence number and port id stay zero.
std::vector<uint8_t> nlmsg(uint16_t type, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> m;
    put32(&m, uint32_t(16 + body.size()));
    put16(&m, type);
    put16(&m, 0);
    put32(&m, 0);
    put32(&m, 0);
    m.insert(m.end(), body.begin(), body.end());
    return m;
}
// The flags are written twice, cut to 8 bits in the fixed header and in full in IFA_FLAGS, as the
// kernel does. The scope byte is always 0, so the link-local row below has to be refused for the
// address itself, not for its scope.
std::vector<uint8_t> addrMsg(uint16_t type, const char* addr, uint8_t plen, uint32_t ifindex, uint32_t flags = 0)
{
    std::vector<uint8_t> b = {AF_INET6, plen, uint8_t(flags), 0};
    put32(&b, ifindex);
    in6_addr a = a6(addr);
    attr(&b, IFA_ADDRESS, &a, 16);
    attr(&b, IFA_FLAGS, &flags, 4);
    return nlmsg(type, b);
}
// No destination attribute is ever added: dstLen alone tells a default route (0) from another one.
std::vector<uint8_t> routeMsg(uint16_t type, const char* gw, uint32_t oif, uint8_t table = RT_TABLE_MAIN,
                              uint8_t dstLen = 0)
{
    std::vector<uint8_t> b = {AF_INET6, dstLen, 0, 0, table, RTPROT_RA, RT_SCOPE_UNIVERSE, RTN_UNICAST};
    put32(&b, 0);
    attr(&b, RTA_OIF, &oif, 4);
    in6_addr g = a6(gw);
    attr(&b, RTA_GATEWAY, &g, 16);
    return nlmsg(type, b);
}
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Walks datagrams as the kernel sends them, each row with a fresh result and interface index 3.
// What is returned is the number of complete messages passed over, not of those used: the row for
// another interface counts 2 and still learns nothing.
TEST(Inet6Wire, RtnetlinkWalk)
{
    const auto newAddr = addrMsg(RTM_NEWADDR, "2001:db8:1::5", 64, 3);
    const auto newRoute = routeMsg(RTM_NEWROUTE, "fe80::1", 3);
    // The route takes 56 bytes and the address 52. Cutting 5 leaves 47 for the second message,
    // less than its header claims, so the walk must stop there and keep the gateway from the
    // first.
    auto cut = cat({newRoute, newAddr});
    cut.resize(cut.size() - 5);
    // An address is learnt only if it is global, past its detection and not permanent; a gateway
    // only from a default route of the main table. Removing the learnt address clears its prefix
    // length too, but removing some other address leaves it alone. The last row has 15 bytes, one
    // short of a message header, and counts as no message.
    struct Row {
        const char* name;
        std::vector<uint8_t> datagram;
        int messages;
        const char *addr, *gw;
        int preflen;
    } rows[] = {
        {"address and route in one datagram", cat({newAddr, newRoute}), 2, "2001:db8:1::5", "fe80::1", 64},
        {"other interface", cat({addrMsg(RTM_NEWADDR, "2001:db8:1::5", 64, 4), routeMsg(RTM_NEWROUTE, "fe80::1", 4)}), 2,
         "::", "::", 0},
        {"other table", routeMsg(RTM_NEWROUTE, "fe80::1", 3, 255), 1, "::", "::", 0},
        {"not a default route", routeMsg(RTM_NEWROUTE, "fe80::1", 3, RT_TABLE_MAIN, 64), 1, "::", "::", 0},
        {"link-local", addrMsg(RTM_NEWADDR, "fe80::5", 64, 3), 1, "::", "::", 0},
        {"tentative", addrMsg(RTM_NEWADDR, "2001:db8:1::5", 64, 3, IFA_F_TENTATIVE), 1, "::", "::", 0},
        {"duplicate detected", addrMsg(RTM_NEWADDR, "2001:db8:1::5", 64, 3, IFA_F_DADFAILED | IFA_F_TENTATIVE), 1,
         "::", "::", 0},
        {"added then removed", cat({newAddr, addrMsg(RTM_DELADDR, "2001:db8:1::5", 64, 3), newRoute,
                                    routeMsg(RTM_DELROUTE, "fe80::1", 3)}),
         4, "::", "::", 0},
        {"a GETADDR changes nothing", addrMsg(RTM_GETADDR, "2001:db8:1::5", 64, 3), 1, "::", "::", 0},
        {"permanent: another port's, kept over a down and up", addrMsg(RTM_NEWADDR, "2001:db8:1::82", 64, 3, IFA_F_PERMANENT),
         1, "::", "::", 0},
        {"another address removed", cat({newAddr, addrMsg(RTM_DELADDR, "2001:db8:1::82", 64, 3, IFA_F_PERMANENT)}), 2,
         "2001:db8:1::5", "::", 64},
        {"cut message ends the walk", cut, 1, "::", "fe80::1", 0},
        {"header longer than the datagram", std::vector<uint8_t>(newAddr.begin(), newAddr.begin() + 15), 0, "::", "::",
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Inet6AutoSeen seen{};
        std::vector<std::string> notes;
        EXPECT_EQ(inet6RtnlWalk(row.datagram.data(), row.datagram.size(), 3, &seen, &notes), row.messages);
        EXPECT_EQ(t6(seen.addr), row.addr);
        EXPECT_EQ(seen.preflen, row.preflen);
        EXPECT_EQ(t6(seen.gw), row.gw);
    }
    // A failed detection is a conflict in the log, reported on the address
    // or (an autoconfigured one) on its removal.
    for (int type : {RTM_NEWADDR, RTM_DELADDR}) {
        SCOPED_TRACE(type);
        Inet6AutoSeen seen{};
        std::vector<std::string> notes;
        // The address of a failed detection must never be taken as seen, and each message must
        // give exactly one note, whether it reports the address or its removal.
        const auto failed = addrMsg(type, "2001:db8:1::5", 64, 3, IFA_F_DADFAILED | IFA_F_TENTATIVE);
        inet6RtnlWalk(failed.data(), failed.size(), 3, &seen, &notes);
        ASSERT_EQ(notes.size(), 1u);
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the note begins with the word.
        EXPECT_EQ(notes[0].rfind("conflict", 0), 0u) << notes[0];
        EXPECT_EQ(t6(seen.addr), "::");
    }
}

// Which addresses a port removes and adds: only the one it recorded, never
// those of other ports on its device (an alias and its parent).
TEST(Inet6Wire, APortChangesOnlyItsOwnAddress)
{
    // delOwn needs an own address that is still held, and either a disconnect or a change of
    // address or length. delHeldLen is for a wanted address that is on the device with another
    // length and is not the port's own: held with 96 and wanted with 64, it is removed with 96 and
    // added with 64. When the own address changes length, delOwn already covers the removal, so
    // delHeldLen stays 0. An address held with the right length is not added again.
    struct Row {
        const char* name;
        const char* own;  // recorded, with the length the device holds it with (0: not held)
        int ownLen;
        const char* want;  // null: a disconnect
        int wantLen, wantHeldLen;
        bool delOwn;
        int delHeldLen;
        bool add;
        const char* note;
    } rows[] = {
        {"disconnect, own address held", "2001:db8:1::81", 64, nullptr, 0, 0, true, 0, false, nullptr},
        {"disconnect, own address gone", "2001:db8:1::81", 0, nullptr, 0, 0, false, 0, false, nullptr},
        {"disconnect, nothing recorded", "::", 0, nullptr, 0, 0, false, 0, false, nullptr},
        {"connect, nothing recorded", "::", 0, "2001:db8:1::81", 64, 0, false, 0, true, "INET6 not configured ..."},
        {"connect, own address wanted again", "2001:db8:1::81", 64, "2001:db8:1::81", 64, 64, false, 0, false, nullptr},
        {"connect, own address, another length", "2001:db8:1::81", 64, "2001:db8:1::81", 96, 64, true, 0, true,
         "INET6 preflen need reconfig"},
        {"connect, own address replaced", "2001:db8:1::81", 64, "2001:db8:1::90", 64, 0, true, 0, true,
         "INET6 addr need reconfig"},
        {"connect, device holds the wanted address, no port's", "::", 0, "2001:db8:1::81", 64, 64, false, 0, false,
         "INET6 addr already on the device"},
        {"connect, device holds it with another length", "::", 0, "2001:db8:1::81", 64, 96, false, 96, true,
         "INET6 preflen need reconfig"},
        {"connect, own replaced by one already held", "2001:db8:1::80", 64, "2001:db8:1::81", 64, 64, true, 0, false,
         "INET6 addr need reconfig"},
        {"connect, own recorded but gone", "2001:db8:1::80", 0, "2001:db8:1::81", 64, 0, false, 0, true,
         "INET6 not configured ..."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Inet6PortAddr own = {a6(r.own), r.ownLen};
        const Inet6PortAddr want = {a6(r.want ? r.want : "::"), r.wantLen};
        // A null wanted address means a disconnect. It is not the same as "::", which is why the
        // pointer is passed and not just the zeroed struct.
        const Inet6AddrPlan p = inet6PlanAddress(own, r.want ? &want : nullptr, r.wantHeldLen);
        EXPECT_EQ(p.delOwn, r.delOwn);
        EXPECT_EQ(p.delHeldLen, r.delHeldLen);
        EXPECT_EQ(p.add, r.add);
        // EXPECT_STREQ treats null and "" as different, so both sides are mapped to "" and a
        // missing note compares equal to a missing one.
        EXPECT_STREQ(p.note ? p.note : "", r.note ? r.note : "");
    }
}

// How a working address meets another port's, for both families: the same
// address is a duplicate on any device, a port's own device (an alias)
// included; a shared subnet only between IPv4 ports of one device.
TEST(InetConflict, VerdictOnAnotherPort)
{
    using V4 = InetSteps<InetFamily4, CINET4NetConnect>;
    using V6 = InetSteps<InetFamily6, CINET6NetConnect>;
    auto a4 = [](const char* t) {
        in_addr a{};
        inet_pton(AF_INET, t, &a);
        return a;
    };
    // The two families have separate Clash types, so both verdicts are translated to this enum and
    // one table can serve them.
    enum { kNone, kAddress, kSubnet };
    struct Row {
        const char* name;
        bool v6;
        const char *work, *other;
        const char* otherMask;  // IPv4 only
        bool sameDevice;
        int want;
    } rows[] = {
        {"v4 same address, other device", false, "192.0.2.70", "192.0.2.70", "255.255.255.0", false, kAddress},
        {"v4 same address, same device", false, "192.0.2.70", "192.0.2.70", "255.255.255.0", true, kAddress},
        {"v4 same subnet, same device", false, "192.0.2.72", "192.0.2.71", "255.255.255.0", true, kSubnet},
        {"v4 same subnet, other device", false, "192.0.2.72", "192.0.2.71", "255.255.255.0", false, kNone},
        {"v4 other subnet, same device", false, "192.0.2.72", "198.51.100.1", "255.255.255.0", true, kNone},
        {"v4 the other's mask decides", false, "192.0.2.72", "192.0.2.200", "255.255.255.128", true, kNone},
        {"v4 nothing on the other port", false, "192.0.2.72", "0.0.0.0", "255.255.255.0", true, kNone},
        {"v6 same address, other device", true, "2001:db8:1::80", "2001:db8:1::80", nullptr, false, kAddress},
        {"v6 same address, alias of the device", true, "2001:db8:1::80", "2001:db8:1::80", nullptr, true, kAddress},
        {"v6 same prefix, same device", true, "2001:db8:1::81", "2001:db8:1::80", nullptr, true, kNone},
        {"v6 nothing on the other port", true, "2001:db8:1::81", "::", nullptr, true, kNone},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        int got;
        if (r.v6) {
            // The masks are passed empty because a shared prefix is no clash for IPv6: ::80 and
            // ::81 may stand on one device.
            const auto k = V6::portClash(a6(r.work), in6_addr{}, a6(r.other), in6_addr{}, r.sameDevice);
            got = k == V6::Clash::address ? kAddress : k == V6::Clash::subnet ? kSubnet : kNone;
        } else {
            const auto k = V4::portClash(a4(r.work), a4("255.255.255.0"), a4(r.other), a4(r.otherMask), r.sameDevice);
            got = k == V4::Clash::address ? kAddress : k == V4::Clash::subnet ? kSubnet : kNone;
        }
        EXPECT_EQ(got, r.want);
    }
}

// What a device learnt from router advertisements, from the lines of
// /proc/net/ipv6_route and /proc/net/if_inet6 as the kernel writes them:
// what goes when the last port of the device that took advertisements goes.
TEST(Inet6Wire, WhatAdvertisementsTaughtADevice)
{
    // Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
    // lambda that returns the parsed line.
    auto ifLine = [](const char* text) {
        IfInet6Line l;
        EXPECT_TRUE(inet6ParseIfInet6Line(text, strlen(text), &l)) << text;
        return l;
    };
    // An address counts as learnt when it is neither permanent nor link-local: flags 00 and 01
    // qualify, 80 does not. The one called narrower is the permanent address again with prefix
    // length 96 (60 in hexadecimal), for the rows that compare prefixes.
    const IfInet6Line slaac = ifLine("20010db8000100000211aafffe000001 00000003 40 00 00     eth1\n"),
                      temporary = ifLine("20010db80001000012345678abcdef01 00000003 40 00 01     eth1\n"),
                      permanent = ifLine("20010db8000100000000000000000093 00000003 40 00 80     eth1\n"),
                      narrower = ifLine("20010db8000100000000000000000093 00000003 60 00 80     eth1\n"),
                      linkLocal = ifLine("fe800000000000000211aafffe000001 00000003 40 20 80     eth1\n"),
                      otherDev = ifLine("20010db8000100000000000000000094 00000004 40 00 80     eth2\n");
    EXPECT_TRUE(inet6AddrFromAdvertisement(slaac));
    EXPECT_TRUE(inet6AddrFromAdvertisement(temporary));
    EXPECT_FALSE(inet6AddrFromAdvertisement(permanent));
    EXPECT_FALSE(inet6AddrFromAdvertisement(linkLocal));

    // The kept list holds addresses that stay, and it protects an on-link prefix only if one of
    // them is on the same device with the same prefix and length: 2001:db8:1::93 with 64 does,
    // with 96 it does not, nor does an address on eth2. The flags column alone is not enough: the
    // local address and the cached exception carry the autoconfiguration bit 40000 too and must
    // still be refused. An infinite lifetime makes no difference.
    struct Row {
        const char* name;
        const char* line;
        std::vector<IfInet6Line> kept;
        bool learnt;
    } rows[] = {
        {"default router",
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000005cdab7fffef32c7b "
         "00000400 00000001 00000000 00450003     eth1\n",
         {permanent},
         true},
        {"route information",
         "20010db8009900000000000000000000 30 00000000000000000000000000000000 00 fe800000000000005cdab7fffef32c7b "
         "00000400 00000002 00000000 00c40003     eth1\n",
         {permanent},
         true},
        {"on-link prefix, no address of it kept",
         "20010db8000800000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 "
         "00000100 00000001 00000000 004c0001     eth1\n",
         {permanent},
         true},
        {"on-link prefix of infinite lifetime",
         "20010db8000700000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 "
         "00000100 00000002 00000000 000c0001     eth1\n",
         {},
         true},
        {"on-link prefix that a kept address has",
         "20010db8000100000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 "
         "00000100 00000001 00000000 004c0001     eth1\n",
         {permanent},
         false},
        {"on-link prefix, the kept address's is longer",
         "20010db8000100000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 "
         "00000100 00000001 00000000 004c0001     eth1\n",
         {narrower},
         true},
        {"on-link prefix, only another device has it",
         "20010db8000100000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 "
         "00000100 00000001 00000000 004c0001     eth1\n",
         {otherDev},
         true},
        {"an address's prefix",
         "20010db8000100000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 "
         "00000100 00000001 00000000 00000001     eth1\n",
         {},
         false},
        {"link-local prefix",
         "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 "
         "00000100 00000001 00000000 00000001     eth1\n",
         {},
         false},
        {"default router of another device",
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000005cdab7fffef32c7b "
         "00000400 00000001 00000000 00450003     eth2\n",
         {},
         false},
        {"a device whose name starts alike",
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000005cdab7fffef32c7b "
         "00000400 00000001 00000000 00450003    eth10\n",
         {},
         false},
        {"local address",
         "20010db8000100000211aafffe000001 80 00000000000000000000000000000000 00 00000000000000000000000000000000 "
         "00000000 00000002 00000000 80240001     eth1\n",
         {},
         false},
        {"cached exception",
         "20010db8009900000000000000000001 80 00000000000000000000000000000000 00 fe800000000000005cdab7fffef32c7b "
         "00000400 00000001 00000000 01440003     eth1\n",
         {},
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Inet6RouteLine l;
        // Every line has to parse, those to be refused included, so that a false verdict comes
        // from the rule and not from a line that could not be read.
        ASSERT_TRUE(inet6ParseRouteLine(r.line, strlen(r.line), &l));
        // The device name is compared whole: eth1 must not match the line of eth10.
        EXPECT_EQ(inet6RouteFromAdvertisement(l, "eth1", r.kept), r.learnt);
    }

    Inet6RouteLine l;
    // A single space stands before the device here, where the rows above pad it, so the parser
    // must not depend on column width. The numbers are hexadecimal: 30 is a length of 48 and 400 a
    // metric of 1024.
    const char route[] = "20010db8009900000000000000000000 30 00000000000000000000000000000000 00 "
                         "fe800000000000005cdab7fffef32c7b 00000400 00000002 00000000 00c40003 eth1\n";
    ASSERT_TRUE(inet6ParseRouteLine(route, strlen(route), &l));
    EXPECT_EQ(t6(l.dst), "2001:db8:99::");
    EXPECT_EQ(l.dstLen, 48u);
    EXPECT_EQ(t6(l.via), "fe80::5cda:b7ff:fef3:2c7b");
    EXPECT_EQ(l.metric, 1024u);
    EXPECT_EQ(l.flags, 0xc40003u);
    EXPECT_STREQ(l.dev, "eth1");
    // The given length limits the parse even though the rest of the text follows in memory. 40
    // ends four digits into the source address, and the last cut takes off " eth1" with its
    // newline, so that just the device is missing.
    for (size_t cut : {size_t(0), size_t(40), strlen(route) - 6})
        EXPECT_FALSE(inet6ParseRouteLine(route, cut, &l)) << cut;
}

TEST(Inet6Wire, ProcLinesAddressesAndTheSolicit)
{
    IfInet6Line l;
    const char good[] = "fe800000000000000211aafffe000001 00000003 40 20 80     eth1\n";
    ASSERT_TRUE(inet6ParseIfInet6Line(good, strlen(good), &l));
    EXPECT_EQ(t6(l.addr), "fe80::211:aaff:fe00:1");
    EXPECT_EQ(l.ifindex, 3u);
    EXPECT_EQ(l.preflen, 0x40u);
    EXPECT_STREQ(l.dev, "eth1");
    // Each must be refused: empty, only the start of an address, no device, digits that are not
    // hexadecimal, and a device name longer than the 15 characters an interface name can have.
    for (const char* bad : {"", "fe80", "fe800000000000000211aafffe000001 00000003 40 20 80", "zz800000000000000211aafffe000001 3 40 20 80 eth1",
                            "fe800000000000000211aafffe000001 3 40 20 80 aaaaaaaaaaaaaaaaaaaaaaaaa"})
        EXPECT_FALSE(inet6ParseIfInet6Line(bad, strlen(bad), &l)) << bad;

    for (const char* ok : {"2001:db8:1::9", "2a00::1"})
        EXPECT_TRUE(inet6UsableAddress(a6(ok))) << ok;
    // In order: unspecified, loopback, multicast, link-local, site-local and an IPv4-mapped
    // address. None of them can serve as a port's own global address.
    for (const char* no : {"::", "::1", "ff02::1", "fe80::5", "fec0::1", "::ffff:192.0.2.1"})
        EXPECT_FALSE(inet6UsableAddress(a6(no))) << no;

    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    uint8_t out[64];
    // The transaction id has 24 bits and goes out high byte first, so 0xABCDEF becomes AB CD EF
    // after the message type. The length is an ASSERT because the comparison below relies on the
    // message having been written in full.
    ASSERT_EQ(dhcp6BuildSolicit(out, sizeof out, 0xABCDEF, mac), kDhcp6SolicitLen);
    // 4 bytes of header and options of 14, 6 and 6 make 30. The first option's length of 10 is two
    // 2-byte fields and the 6 bytes of the MAC, without its own 4-byte header.
    const uint8_t want[] = {1, 0xAB, 0xCD, 0xEF,                                      // Solicit, id
                            0, 1, 0, 10, 0, 3, 0, 1, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55,  // DUID-LL
                            0, 8, 0, 2, 0, 0,                                         // elapsed time
                            0, 6, 0, 2, 0, 23};                                       // ORO: DNS
    EXPECT_EQ(memcmp(out, want, sizeof want), 0);
    // With one byte too few, the builder must report 0 and not the length of a shortened message.
    EXPECT_EQ(dhcp6BuildSolicit(out, kDhcp6SolicitLen - 1, 1, mac), 0u);
}

}  // namespace
