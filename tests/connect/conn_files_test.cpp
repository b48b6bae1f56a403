// The connection base and the IPv4 adapter without a network: device and
// bind names, the net-conf and net-stat files, the setup and fix records and
// the report records, byte for byte.
#include "cb500inet4netconnect.h"
#include "conn_text.h"
#include "netportmap.h"
#include "unit_root.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

using b500test::UnitRoot;

namespace {

// The result is in network byte order, the form the records hold. text must be a valid dotted
// quad, since the return value of inet_pton is not looked at.
in_addr addr(const char* text)
{
    in_addr a;
    inet_pton(AF_INET, text, &a);
    return a;
}

// Opens the protected state of the adapter to the tests.
class Conn : public CB500INET4NetConnect {
public:
    using CB500INET4NetConnect::CB500INET4NetConnect;
    // Returned by reference, so a test can write VLAN tags straight into the state that
    // evalDevBindName() builds its name from.
    stNetVlanStack& stat() { return m_stNetStatVlan; }
    // Puts the two steps into a chosen state without running DHCP or setting an address; the
    // overall step of a report is worked out from this pair.
    void setStatus(enet_step_type dhcp, enet_step_type ip)
    {
        dhcp_status = dhcp;
        ip_status = ip;
    }
    void setProto(enet_proto_type p) { m_eNetProto = p; }
    // Stands in for the address and mask a finished connect would have left, which the final
    // report then carries.
    void setWork(const char* a, const char* m)
    {
        m_stWorkAddr = addr(a);
        m_stWorkMask = addr(m);
    }
};

// Each test gets its own root with two ports: port 1 on eth1 with alias 3, the one under test, and
// port 2 on lo, the other party of a conflict.
class ConnFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root comes first because the port directories that file() and put() use lie under
        // it. As a member it outlives TearDown(), so the ports are unregistered while it still
        // exists.
        root = std::make_unique<UnitRoot>();
        CNetPortMap::initPortMAP();
        ASSERT_EQ(CNetPortMap::registerPort(1, "eth1", 3), 0);
        ASSERT_EQ(CNetPortMap::registerPort(2, "lo", 0), 0);
    }
    void TearDown() override
    {
        CNetPortMap::unregisterPort(1);
        CNetPortMap::unregisterPort(2);
    }
    std::string file(const char* name) { return b500test::readFile(root->portDir(1) + "/" + name); }
    // Opening the stream truncates the file, so each row replaces the whole text of the row
    // before. The temporary stream closes at the end of the statement, and an object made
    // afterwards reads the complete text.
    void put(const char* name, const std::string& text) { std::ofstream(root->portDir(1) + "/" + name) << text; }

    // The base that the rows of SetupRecordRules edit. Everything not set here is zero: no VLAN
    // tags, no host name, no client id, no DHCP server.
    static stIPC_IPV4_setup dhcpSetup()
    {
        stIPC_IPV4_setup s = {};
        s.ipsetup_type = eIPV4_type_dhcp;
        s.with_gw_dns = 1;
        return s;
    }

    std::unique_ptr<UnitRoot> root;
};

TEST_F(ConnFiles, DeviceAliasAndBindName)
{
    Conn c(1, 0);
    EXPECT_STREQ(c.netDevName(), "eth1");
    EXPECT_EQ(c.netDevAlias(), 3);
    char name[256];
    c.evalDevBindName(name);
    EXPECT_STREQ(name, "eth1:3");
    // Each tag adds its id after a dot, in index order, and the alias follows last: eth1, then .10
    // and .20, then :3.
    c.stat().vlan_tags = 2;
    c.stat().vlan_identity[0] = 10;
    c.stat().vlan_identity[1] = 20;
    c.evalDevBindName(name);
    EXPECT_STREQ(name, "eth1.10.20:3");
    // evalDevBindName() only fills the caller's buffer; this call is what puts the name into the
    // port's devbind attribute.
    c.commitDevBindName();
    EXPECT_EQ(root->attr(1, "devbind"), "eth1.10.20:3");
}

TEST_F(ConnFiles, ConfigurationRoundTripInKeyOrder)
{
    stIPC_IPV4_setup s = {};
    s.ipsetup_type = eIPV4_type_static;
    s.with_gw_dns = 1;
    s.with_vlan_tags = 1;
    // Protocol, priority and id. The file holds them in decimal, so 0x8100 comes out as 33024.
    s.vlan_tags[0] = {0x8100, 5, 100};
    s.with_dhcpopt_hostname = 1;
    // A bare quote would end the quoted value in net-conf and a bare percent would read as an
    // escape, so they are stored as %27 and %25.
    strcpy(s.dhcpopt_hostname, "a'b%c");
    s.with_dhcpopt_clientid = 1;
    s.dhcpopt_clientid_man = 1;
    s.dhcpopt_clientid_len = 2;
    s.dhcpopt_clientid[0] = 0xAB;
    s.dhcpopt_clientid[1] = 0x01;
    s.ip_addr = addr("192.0.2.7");
    s.ip_mask = addr("255.255.255.0");
    s.with_gw = 1;
    s.gw_addr = addr("192.0.2.1");
    // More than the two DNS addresses the record has: the count is cut to 2 in the file.
    s.with_dns = 5;
    s.dns1_addr = addr("192.0.2.1");
    s.dns2_addr = addr("192.0.2.2");
    Conn c(1, 0);
    c.applyNetConfig(&s);
    c.saveConfig();
    // No DHCP server is given in the setup, so dhcp_addr and dhcp_port show the defaults,
    // broadcast and 67. The order of the keys is part of the comparison.
    const std::string golden =
        "type='inet4-static'\nvlan_tags='1'\nvlan_protocol0='33024'\nvlan_priority0='5'\nvlan_identity0='100'\n"
        "dhcp_addr='255.255.255.255'\ndhcp_port='67'\ndhcpopt_hostname='a%27b%25c'\nwith_dhcpopt_clientid='1'\n"
        "dhcpopt_clientid_man='1'\ndhcpopt_clientid='AB-01'\nip_addr='192.0.2.7'\nip_mask='255.255.255.0'\n"
        "with_gw='1'\ngw_addr='192.0.2.1'\nwith_dns='2'\ndns1_addr='192.0.2.1'\ndns2_addr='192.0.2.2'\n";
    EXPECT_EQ(file("net-conf"), golden);
    // A second object loads the same configuration and writes the same file.
    Conn d(1, 0);
    d.init();
    EXPECT_EQ(d.netConfProto(), eNET_proto_inet4_static);
    EXPECT_EQ(d.confVlan().vlan_identity[0], 100u);
    d.saveConfig();
    EXPECT_EQ(file("net-conf"), golden);
}

TEST_F(ConnFiles, ReaderRules)
{
    // proto and tags are what init() must leave after reading conf. A line that is ignored leaves
    // its default, eNET_proto_off or 0; in the comment row even the valid lines after the note
    // have no effect.
    struct Row {
        const char* name;
        const char* conf;
        enet_proto_type proto;
        uint32_t tags;
    } rows[] = {
        {"vlan_tags 7 ignored", "type='inet4-dhcp'\nvlan_tags='7'\n", eNET_proto_inet4_dhcp, 0},
        {"vlan_identity4 ignored", "vlan_tags='1'\nvlan_identity4='9'\nvlan_identity0='8'\n", eNET_proto_off, 1},
        {"comment first stops", "# note\ntype='inet4-dhcp'\nvlan_tags='2'\n", eNET_proto_off, 0},
        {"unknown kind", "type='ipx'\n", eNET_proto_off, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        put("net-conf", r.conf);
        Conn c(1, 0);
        c.init();
        EXPECT_EQ(c.netConfProto(), r.proto);
        EXPECT_EQ(c.confVlan().vlan_tags, r.tags);
    }
    // The kind in use comes from net-type, not from net-conf: the rows above wrote only net-conf,
    // and the port still reads as off.
    EXPECT_EQ(CBaseNetConnect::readNetProto(1), eNET_proto_off);
    unlink((root->portDir(1) + "/net-type").c_str());
    EXPECT_EQ(CBaseNetConnect::readNetProto(1), eNET_proto_off) << "no net-type";
    // The value ends in a newline here, which the reader must not take as part of the kind's name.
    put("net-type", "inet4-dhcp\n");
    EXPECT_EQ(CBaseNetConnect::readNetProto(1), eNET_proto_inet4_dhcp);
}

// The keys of net-conf after a setup (each row changes the DHCP setup).
TEST_F(ConnFiles, SetupRecordRules)
{
    struct Row {
        const char* name;
        void (*edit)(stIPC_IPV4_setup&);
        std::string has;     // a line the file holds
        const char* hasNot;  // a text it must not hold
    } rows[] = {
        {"seven tags give four", [](stIPC_IPV4_setup& s) { s.with_vlan_tags = 7; for (auto& t : s.vlan_tags) t.vlan_id = 5; },
         "vlan_tags='4'", nullptr},
        {"minus one gives none", [](stIPC_IPV4_setup& s) { s.with_vlan_tags = -1; }, "vlan_tags='0'", "vlan_identity"},
        {"dhcp without gw and dns", [](stIPC_IPV4_setup& s) { s.with_gw_dns = 0; }, "with_dns='0'", "with_gw='1'"},
        {"dhcp with gw and dns", [](stIPC_IPV4_setup&) {}, "with_dns='2'", nullptr},
        {"manual id of one byte", [](stIPC_IPV4_setup& s) { s.with_dhcpopt_clientid = s.dhcpopt_clientid_man = s.dhcpopt_clientid_len = 1; },
         "with_gw='1'", "clientid"},
        {"manual id of two bytes",
         [](stIPC_IPV4_setup& s) {
             // The id bytes stay zero from dhcpSetup(), hence 00-00. Two bytes are enough for a
             // manual id; with one byte, as in the row before, no client id key is written at all.
             s.with_dhcpopt_clientid = s.dhcpopt_clientid_man = 1;
             s.dhcpopt_clientid_len = 2;
         },
         "dhcpopt_clientid='00-00'", nullptr},
        {"unterminated host name is cut at 63",
         [](stIPC_IPV4_setup& s) {
             s.with_dhcpopt_hostname = 1;
             // Fills the field to its last byte, so there is no terminating NUL and the adapter
             // has to find the end by the field's size.
             memset(s.dhcpopt_hostname, 'h', sizeof s.dhcpopt_hostname);
         },
         "dhcpopt_hostname='" + std::string(63, 'h') + "'", nullptr},
        {"server given", [](stIPC_IPV4_setup& s) { s.with_dhcp_serv = 1; s.dhcp_serv = addr("192.0.2.5"); s.dhcp_port = htons(1067); },
         "dhcp_addr='192.0.2.5'\ndhcp_port='1067'", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh setup for each row, so that no edit carries over into the next.
        stIPC_IPV4_setup s = dhcpSetup();
        r.edit(s);
        Conn c(1, 0);
        c.applyNetConfig(&s);
        c.saveConfig();
        std::string text = file("net-conf");
        EXPECT_NE(text.find(r.has), std::string::npos) << text;
        if (r.hasNot)
            EXPECT_EQ(text.find(r.hasNot), std::string::npos) << text;
    }
}

TEST_F(ConnFiles, ResultRecords)
{
    Conn c(1, 0xC0FFEE);
    c.init();
    c.setProto(eNET_proto_inet4_dhcp);
    c.setStatus(eNET_step_inprogress, eNET_step_unknown);
    int type = 0, size = 0;
    // The caller owns the returned record and releases it with free(). It is compared only after
    // fixNetResult() has worked on it too.
    auto* r = static_cast<stIPC_IPV4_result*>(c.readNetResult(1, &type, &size));
    ASSERT_NE(r, nullptr);
    c.fixNetResult(1, r, type, size);
    // Zeroed first because memcmp looks at the whole record, including the bytes after the bind
    // name. The address step is still unknown and its field stays 0.
    stIPC_IPV4_result want = {};
    want.switch_on = 1;
    want.overall_step = em_step_inprogress;
    want.ipsetup_type = eIPV4_type_dhcp;
    strcpy(want.bind_devname, "eth1:3");
    want.dhcp_step = em_step_inprogress;
    EXPECT_EQ(type, 20106);
    ASSERT_EQ(size, 180);
    EXPECT_EQ(memcmp(r, &want, sizeof want), 0) << "progress";
    free(r);

    c.setStatus(eNET_step_pass, eNET_step_pass);
    c.setWork("192.0.2.120", "255.255.255.0");
    r = static_cast<stIPC_IPV4_result*>(c.readNetResult(1, &type, &size));
    c.fixNetResult(1, r, type, size);
    // want keeps its switch, kind and bind name from the progress report; only the steps and the
    // address change.
    want.overall_step = em_step_pass;
    want.dhcp_step = want.ip_step = em_step_pass;
    want.ip_addr = addr("192.0.2.120");
    want.ip_mask = addr("255.255.255.0");
    EXPECT_EQ(memcmp(r, &want, sizeof want), 0) << "final";
    free(r);

    // A disconnect's report: the status cleared, the switch off.
    c.disconnectNetINET4();
    // The first argument is the switch: 0 here, 1 in the reports above.
    r = static_cast<stIPC_IPV4_result*>(c.readNetResult(0, &type, &size));
    c.fixNetResult(0, r, type, size);
    // The kind and the bind name outlive the disconnect; steps, address and mask are back to zero.
    stIPC_IPV4_result off = {};
    off.ipsetup_type = eIPV4_type_dhcp;
    strcpy(off.bind_devname, "eth1:3");
    EXPECT_EQ(memcmp(r, &off, sizeof off), 0) << "disconnect";
    free(r);
}

// The overall step of a report: a step that runs makes it "in progress",
// whatever a later step still says from the job before (a fix reruns it);
// a failed step ends it even before an earlier one began.
TEST_F(ConnFiles, OverallStepWhileAStepRuns)
{
    // A pass needs both steps passed: DHCP passed with the address step unknown is still in
    // progress. A failure of either step gives fail, unless the DHCP step is running again.
    struct Row {
        const char* name;
        enet_step_type dhcp, ip;
        int32_t want;
    } rows[] = {
        {"renewal after a stopped address step", eNET_step_inprogress, eNET_step_fail, em_step_inprogress},
        {"missing VLAN level", eNET_step_unknown, eNET_step_fail, em_step_fail},
        {"renewal without an answer", eNET_step_fail, eNET_step_pass, em_step_fail},
        {"lease taken, address step ahead", eNET_step_pass, eNET_step_unknown, em_step_inprogress},
        {"address step running", eNET_step_pass, eNET_step_inprogress, em_step_inprogress},
        {"all passed", eNET_step_pass, eNET_step_pass, em_step_pass},
    };
    // One object serves all rows, which works because setStatus() overwrites both steps each time.
    Conn c(1, 0);
    c.init();
    c.setProto(eNET_proto_inet4_dhcp);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        c.setStatus(row.dhcp, row.ip);
        int type = 0, size = 0;
        auto* r = static_cast<stIPC_IPV4_result*>(c.readNetResult(1, &type, &size));
        ASSERT_NE(r, nullptr);
        c.fixNetResult(1, r, type, size);
        EXPECT_EQ(r->overall_step, row.want);
        free(r);
    }
}

TEST_F(ConnFiles, ConflictRecords)
{
    // The first value of want is the conflict type: 1 for another port's address, 2 for another
    // port's subnet, 3 for a host on the network. Types 1 and 2 name the port and its address,
    // type 3 only the host's MAC.
    struct Row {
        const char* stat;
        stIPC_IPV4_conflict want;
    } rows[] = {
        {"conflict_addrdup='true'\naddrdup_portnum='2'\n", {1, 1, {}, {}, 2, addr("127.0.0.1"), addr("255.0.0.0"), {}, {}}},
        {"conflict_subndup='true'\nsubndup_portnum='2'\n", {2, 1, {}, {}, 2, addr("127.0.0.1"), addr("255.0.0.0"), {}, {}}},
        {"conflict_hostdup='true'\nhostdup_macaddr='02:AA:BB:CC:DD:EE'\n",
         {3, 1, {}, {}, 0, {}, {}, {}, {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}}},
    };
    // Port 2 holds its address on lo.
    std::ofstream(root->portDir(2) + "/devbind") << "lo\n";
    std::ofstream(root->portDir(2) + "/inet4_ip") << "127.0.0.1\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stat);
        put("net-stat", row.stat);
        Conn c(1, 0);
        // init() loads net-stat, so the row's text must be in place before it.
        c.init();
        int type = 0, size = 0;
        void* r = c.readNetConflict(&type, &size);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(type, 20107);
        ASSERT_EQ(size, 40);
        EXPECT_EQ(memcmp(r, &row.want, sizeof row.want), 0);
        free(r);
    }
}

TEST(ConnText, RoundTrip)
{
    // Quotes, percent signs and control characters, DEL among them, become a percent and two
    // upper-case hex digits; other text passes unchanged. Each row is checked in both directions.
    const struct {
        const char* plain;
        const char* coded;
    } rows[] = {
        {"host-1", "host-1"}, {"a'b", "a%27b"}, {"100%", "100%25"}, {"x\r\ny", "x%0D%0Ay"}, {"\x01\x7f", "%01%7F"}, {"", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(connTextEncode(r.plain), r.coded);
        char out[64];
        connTextDecode(r.coded, out, sizeof out);
        EXPECT_STREQ(out, r.plain);
    }
    char out[8];
    connTextDecode("%4", out, sizeof out);
    EXPECT_STREQ(out, "%4") << "a lone percent stays";
    // Decoding this to a zero byte would cut the string short, so the three characters are kept as
    // they are.
    connTextDecode("%00", out, sizeof out);
    EXPECT_STREQ(out, "%00") << "no NUL is made";
}

}  // namespace
