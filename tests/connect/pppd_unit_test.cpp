// The PPPoE connection through pppd without a network: the peer script and
// pppd's reading of it, the log splitter, the log lines as steps and the
// 20104 report, the setup record and the saved configuration.
#include "cb500pppnetconnect_pppoe.h"
#include "netportmap.h"
#include "pppd_wire.h"
#include "unit_root.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using b500test::UnitRoot;

namespace {

in_addr a4(const char* t)
{
    // `t` has to be a valid dotted address, as the result of inet_pton is not checked and `a` has
    // no value before it.
    in_addr a;
    inet_pton(AF_INET, t, &a);
    return a;
}

// The expected script is cut where optional lines go in: mtu and mru between kHead and kMid, the
// authentication lines between kMid and kTail, usepeerdns after kTail.
const char kHead[] = "plugin /p/rp-pppoe.so eth1\nlogfile /l/pppd.log\ndefault-asyncmap\nnodetach\n";
const char kMid[] = "noaccomp\nnodeflate\nnopcomp\nnovj\nnovjccomp\nnoauth\n";
const char kTail[] = "lcp-echo-interval 20\nlcp-echo-failure 3\nnoipdefault\nnodefaultroute\n";

TEST(PppdScript, LinesByConfiguration)
{
    // auth is 0 for none, 1 for PAP, 2 for CHAP and 3 for both. A single method is required and
    // the others refused; with both, neither is required and just EAP is refused. The "none" row
    // also has manual MTU with the value 0, which must give no mtu line.
    struct Row {
        const char* name;
        int auth, manualMtu, mtu, manualDns;
        std::string body;  // between the fixed parts
        std::string end;
    } rows[] = {
        {"PAP", 1, 0, 0, 0, "require-pap\nrefuse-chap\nrefuse-eap\nuser \"u\"\nkopap_password \"pw\"\n", "usepeerdns\n"},
        {"CHAP", 2, 0, 0, 0, "require-chap\nrefuse-pap\nrefuse-eap\nuser \"u\"\nkochap_password \"pw\"\n", "usepeerdns\n"},
        {"both", 3, 0, 0, 1, "refuse-eap\nuser \"u\"\nkopap_password \"pw\"\nkochap_password \"pw\"\n", ""},
        {"none", 0, 1, 0, 0, "refuse-chap\nrefuse-pap\nrefuse-eap\n", "usepeerdns\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PppdScriptConfig c;
        c.plugin = "/p/rp-pppoe.so";
        c.device = "eth1";
        c.logfile = "/l/pppd.log";
        c.authType = r.auth;
        c.manualMtu = r.manualMtu;
        c.mtu = r.mtu;
        c.manualDns = r.manualDns;
        // Set for every row, also for "none", whose expected text shows that user and password
        // stay out of a script without authentication.
        c.user = "u";
        c.password = "pw";
        std::string out;
        ASSERT_TRUE(pppdBuildScript(c, &out));
        EXPECT_EQ(out, kHead + std::string(kMid) + r.body + kTail + r.end);
    }
    PppdScriptConfig c;
    c.plugin = "/p";
    c.logfile = "/l";
    c.device = "eth1.100.200";
    c.manualMtu = 1;
    c.mtu = 1492;
    std::string out;
    ASSERT_TRUE(pppdBuildScript(c, &out));
    EXPECT_NE(out.find("plugin /p eth1.100.200\n"), std::string::npos);
    EXPECT_NE(out.find("nodetach\nmtu 1492\nmru 1492\nnoaccomp\n"), std::string::npos);
    // Nothing that could leave its word: refused whole.
    for (const char* dev : {"eth1 x", "eth1\nplugin", "", "../x", "aaaaaaaaaaaaaaaa"}) {
        c.device = dev;
        EXPECT_FALSE(pppdBuildScript(c, &out)) << dev;
        // `out` still held the good script built above, so this shows that a refusal also empties
        // it. The last name has 16 characters, one more than Linux allows for an interface.
        EXPECT_TRUE(out.empty());
    }
    c.device = "eth1";
    // The log file's path is an unquoted word in the script too, so a blank in it is refused like
    // one in the device name.
    c.logfile = "/l og";
    EXPECT_FALSE(pppdBuildScript(c, &out));
}

TEST(PppdScript, PppdReadsBackTheSameUserAndPassword)
{
    const std::string odd[] = {"plain", "q\"uote", "back\\slash", "new\nline", "tab\there", "#hash", "p\xC3\xA4ss\xE2\x82\xAC",
                               "'single'", "\\101", " lead and trail "};
    for (const std::string& v : odd) {
        SCOPED_TRACE(v);
        PppdScriptConfig c;
        c.plugin = "/p";
        c.device = "eth1";
        c.logfile = "/l";
        // With both methods the password is written twice, so three values come back. The script
        // then has 4 head, 6 middle, 4 authentication and 4 tail lines plus usepeerdns, 19 in all,
        // and a raw newline from a value would raise that count.
        c.authType = 3;
        c.user = v;
        c.password = v + "!";
        std::string out;
        ASSERT_TRUE(pppdBuildScript(c, &out));
        bool ok = false;
        auto w = pppdReadWords(out, &ok);
        ASSERT_TRUE(ok);
        std::vector<std::string> values;
        // Taking the value with ++i steps over it, so a user or password that happens to equal an
        // option name is not read as an option.
        for (size_t i = 0; i + 1 < w.size(); ++i)
            if (w[i] == "user" || w[i] == "kopap_password" || w[i] == "kochap_password")
                values.push_back(w[++i]);
        EXPECT_EQ(values, (std::vector<std::string>{v, v + "!", v + "!"}));
        // Every line of the script is one option: nothing the values hold
        // starts another.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 19);
    }
    bool ok = true;
    // Covers the reader's rules one by one: double quotes keep a blank, # drops the rest of the
    // line, a backslash keeps the quote inside single quotes, and \101 is octal for "A", followed
    // in the same word by an escaped newline.
    auto w = pppdReadWords("a \"b c\" # d e\n'f\\'g' \\101\\n", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(w, (std::vector<std::string>{"a", "b c", "f'g", "A\n"}));
    // A quote still open at the end of the text is a failure of the whole read.
    pppdReadWords("user \"open", &ok);
    EXPECT_FALSE(ok);
}

TEST(PppdLog, SplitterGivesWholeLinesOnce)
{
    std::vector<std::string> got;
    auto sink = [&](const char* l) { got.push_back(l); };
    PppdLogSplitter s;
    // Without a newline the piece is held back; the next feed completes it to "program:
    // start(pid=7)".
    s.feed("program: st", 11, sink);
    EXPECT_TRUE(got.empty());
    const std::string rest = "art(pid=7)\nlcp(info): LCP has come UP\nipcp";
    s.feed(rest.data(), rest.size(), sink);
    EXPECT_EQ(got, (std::vector<std::string>{"program: start(pid=7)", "lcp(info): LCP has come UP"}));
    // The 4 bytes of "ipcp" stay buffered and become the start of the long line fed next. That
    // line therefore begins with "ipcp: up done!", which procPPPDLog would take as a step if a
    // cut-off part of it were handed out.
    EXPECT_EQ(s.pending(), 4u);
    // A line over 511 bytes whose tail looks like the exit line: nothing of
    // it arrives, the next line does.
    got.clear();
    const std::string longLine = ": up done!" + std::string(600, 'x') + "program: exit\nModem hangup\n";
    // Pieces of 97 bytes make the line pass the limit over several feeds, so the splitter has to
    // remember that it is skipping until the newline arrives.
    for (size_t at = 0; at < longLine.size(); at += 97)
        s.feed(longLine.data() + at, std::min<size_t>(97, longLine.size() - at), sink);
    EXPECT_EQ(got, (std::vector<std::string>{"Modem hangup"}));
    // Counts lines, not pieces or bytes: one long line spread over several feeds is one drop.
    EXPECT_EQ(s.dropped(), 1u);
    // Exactly 511 bytes still fit.
    got.clear();
    const std::string fits = std::string(511, 'y') + "\n";
    s.feed(fits.data(), fits.size(), sink);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 511u);
}

// Opens the protected state of the adapter to the tests.
class Pppoe : public CB500PPPNetConnect_PPPoE {
public:
    using CB500PPPNetConnect_PPPoE::CB500PPPNetConnect_PPPoE;
    stPPPDConfig& conf() { return m_stPPPDConfig; }
    stPPPDStatus& stat() { return m_stPPPDStatus; }
    enet_step_type discover() const { return m_stPPPoEStatus.discover_step; }
    void setProto(enet_proto_type p) { m_eNetProto = p; }
    stNetVlanStack& statVlan() { return m_stNetStatVlan; }
    // Builds a report in two steps, readNetResult for the record and fixNetResult to complete it
    // in place. The buffer belongs to the caller, so it is copied out and freed; the steps are
    // taken from the current state at each call.
    stIPC_PPPoE_result report(int running)
    {
        int type = 0, size = 0;
        void* r = readNetResult(running, &type, &size);
        fixNetResult(running, r, type, size);
        stIPC_PPPoE_result out;
        memcpy(&out, r, sizeof out);
        free(r);
        EXPECT_EQ(type, 20104);
        EXPECT_EQ(size, 176);
        return out;
    }
};

// Port 1 is registered on the name eth1 without such a device being needed, and its files live in
// the temporary unit root. The port map is shared by the whole process, so the port is taken out
// again after each test.
class PppoeUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::make_unique<UnitRoot>();
        CNetPortMap::initPortMAP();
        ASSERT_EQ(CNetPortMap::registerPort(1, "eth1", 0), 0);
    }
    void TearDown() override { CNetPortMap::unregisterPort(1); }
    std::string file(const char* name) { return b500test::readFile(root->portDir(1) + "/" + name); }

    std::unique_ptr<UnitRoot> root;
};

TEST_F(PppoeUnit, LogLinesBecomeSteps)
{
    Pppoe c(1, 0);
    c.init();
    c.setProto(eNET_proto_ppp_pppoe);
    // Manual DNS with two servers but only the second one filled in: this shows below which
    // address comes from the link and which from the configuration.
    c.conf().flag_manual_dns = 1;
    c.conf().with_dns = 2;
    c.conf().dns2_addr = a4("192.0.2.54");
    struct Row {
        const char* line;
        enet_step_type discover;
        int overall;
    } rows[] = {
        {"program: start(pid=4242)", eNET_step_unknown, em_step_inprogress},
        {"pppoe(discovery info): start ...", eNET_step_init, em_step_inprogress},
        {"pppoe(discovery info): PADI sent", eNET_step_inprogress, em_step_inprogress},
        {"pppoe(discovery info): PADO received", eNET_step_inprogress, em_step_inprogress},
        {"pppoe(discovery info): PPP session is 3", eNET_step_pass, em_step_inprogress},
        {"Connected to 2:aa:bb:cc:dd:e", eNET_step_pass, em_step_inprogress},
        {"Connect: ppp7 <--> eth1", eNET_step_pass, em_step_inprogress},
        {"lcp(info): LCP has come UP", eNET_step_pass, em_step_inprogress},
        {"auth: peer needn't authenticate!", eNET_step_pass, em_step_inprogress},
        {"ipcp: local IP address 10.9.9.9", eNET_step_pass, em_step_inprogress},
        {"ipcp: local  IP address 10.1.2.3", eNET_step_pass, em_step_inprogress},
        {"ipcp: remote IP address 10.1.2.1", eNET_step_pass, em_step_inprogress},
        {"ipcp: primary   DNS address 10.1.2.53", eNET_step_pass, em_step_inprogress},
        {"ipcp: remote IP address 300.1.2.1", eNET_step_pass, em_step_inprogress},
    };
    // One object takes all lines in turn, so each row is checked on the state the earlier ones
    // left. A discovery that has passed must stay passed, and the overall step stays in progress
    // until the link is up.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        c.procPPPDLog(r.line);
        EXPECT_EQ(c.discover(), r.discover);
        EXPECT_EQ(c.report(1).overall_step, r.overall);
    }
    // A reference to the live state, not a copy: the checks after further log lines see the new
    // values.
    const stPPPDStatus& s = c.stat();
    EXPECT_EQ(s.flag_running, 1);
    EXPECT_EQ(s.pppd_pid, 4242);
    EXPECT_STREQ(s.ppp_ifname, "ppp7");
    EXPECT_EQ(s.lcpauth_step, eNET_step_pass);
    // The peer asked for no authentication: that step as a whole passes while PAP, which never
    // ran, stays unknown.
    EXPECT_EQ(s.lcpauth_pap_step, eNET_step_unknown);
    EXPECT_EQ(s.ipcp_inet4_our.s_addr, a4("10.1.2.3").s_addr);
    EXPECT_EQ(s.ipcp_inet4_his.s_addr, a4("10.1.2.1").s_addr);
    // The log prints the octets without leading zeros: "2:aa:bb:cc:dd:e" has to become
    // 02:AA:BB:CC:DD:0E.
    const uint8_t mac[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x0E};
    EXPECT_EQ(memcmp(s.ppp_peermac, mac, 6), 0);

    // Up: the link's DNS 1, the configured DNS 2 (manual DNS); ppp7 does
    // not exist here, so the IPv4 step fails and the bind device stays.
    c.procPPPDLog("ipcp: up done!");
    EXPECT_EQ(s.ncpconf_step, eNET_step_pass);
    EXPECT_EQ(s.ipcp_inet4_dns1.s_addr, a4("10.1.2.53").s_addr);
    EXPECT_EQ(s.ipcp_inet4_dns2.s_addr, a4("192.0.2.54").s_addr);
    auto rep = c.report(1);
    EXPECT_EQ(rep.net_step, em_step_fail);
    EXPECT_EQ(rep.overall_step, em_step_fail);
    EXPECT_EQ(rep.with_dns, 2);
    EXPECT_STREQ(rep.bind_devname, "eth1");
    EXPECT_EQ(memcmp(rep.rt_mac, mac, 6), 0);

    // Up and then hung up: the report fails although the IPv4 step passed.
    c.stat().inet4up_step = eNET_step_pass;
    EXPECT_EQ(c.report(1).overall_step, em_step_pass);
    // The hang-up overrides the overall step alone: net_step keeps its pass, and modem_hangup
    // tells the reader of the report why the two differ.
    c.procPPPDLog("Modem hangup");
    rep = c.report(1);
    EXPECT_EQ(rep.overall_step, em_step_fail);
    EXPECT_EQ(rep.net_step, em_step_pass);
    EXPECT_EQ(rep.modem_hangup, 1);
    c.procPPPDLog("program: exit");
    EXPECT_EQ(s.flag_running, 0);
    EXPECT_EQ(c.report(0).switch_on, 0);
    // Another kind: no overall step.
    c.setProto(eNET_proto_off);
    EXPECT_EQ(c.report(0).overall_step, em_step_unknown);

    // A discovery error.
    Pppoe d(1, 0);
    // A fresh object, since the hang-up and exit above would hide what the discovery error does by
    // itself.
    d.init();
    d.setProto(eNET_proto_ppp_pppoe);
    d.procPPPDLog("pppoe(discovery err): Timeout waiting for PADO packets");
    EXPECT_EQ(d.discover(), eNET_step_fail);
    EXPECT_EQ(d.report(0).overall_step, em_step_fail);
}

TEST_F(PppoeUnit, SetupRecordScriptAndSavedConfiguration)
{
    stIPC_PPPoE_setup s = {};
    s.flag_manual_mtu = 1;
    s.lcp_mtu = 1492;
    s.flag_manual_dns = 1;
    s.with_vlan_tags = 2;
    // Each tag is type, priority and VLAN id, outermost level first: 0x8100 is the 802.1Q type,
    // and ids 100 and 200 give the device eth1.100.200 below.
    s.vlan_tags[0] = {0x8100, 0, 100};
    s.vlan_tags[1] = {0x8100, 3, 200};
    s.ppp_auth_type = 7;  // unknown: none
    memset(s.ppp_auth_user, 'u', sizeof s.ppp_auth_user);  // no NUL: 127 taken
    strcpy(s.ppp_auth_pass, "pa'ss\nword");
    s.with_dns = 1;
    s.dns1_addr = a4("192.0.2.53");
    s.dns2_addr = a4("192.0.2.54");
    Pppoe c(1, 0);
    c.init();
    EXPECT_EQ(c.onApplyNetConfig(nullptr), -1);
    c.applyNetConfig(&s);
    EXPECT_EQ(c.netConfProto(), eNET_proto_ppp_pppoe);
    EXPECT_EQ(c.conf().ppp_auth_type, ePPP_auth_unknown);
    EXPECT_EQ(strlen(c.conf().ppp_auth_user), 127u);
    // with_dns is 1, so the second address is dropped even though the record carries one.
    EXPECT_EQ(c.conf().dns2_addr.s_addr, 0u);
    EXPECT_EQ(c.confVlan().vlan_tags, 2u);

    // The plug-in's device names the levels in place.
    c.statVlan() = c.confVlan();
    snprintf(c.conf().pppd_logfile, sizeof c.conf().pppd_logfile, "/tmp/var/log/pppd-pppd-1.log");
    std::string script;
    ASSERT_TRUE(c.buildPeerScript(&script));
    EXPECT_NE(script.find("/usr/local/lib/pppd/2.4.5/rp-pppoe.so eth1.100.200\n"), std::string::npos) << script;
    EXPECT_NE(script.find("mtu 1492\nmru 1492\n"), std::string::npos);
    EXPECT_EQ(script.find("usepeerdns"), std::string::npos);
    // The unknown method counts as none, so the 127-character user does not reach the script
    // although it is configured.
    EXPECT_EQ(script.find("user"), std::string::npos);

    // Saved: the password protected, the user coded, MTU and DNS kept.
    c.conf().ppp_auth_type = ePPP_auth_pap;
    c.saveNetConfig();
    const std::string conf = file("net-conf");
    EXPECT_NE(conf.find("ppp_auth_type='pap'\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("ppp_auth_pass='enc1:"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("pa'ss"), std::string::npos) << conf;
    EXPECT_NE(conf.find("flag_manual_mtu='1'\nlcp_mtu='1492'\nflag_manual_dns='1'\n"), std::string::npos) << conf;
    // A new object reads the saved file in init, which makes this a round trip through net-conf:
    // the quote and the newline in the password and the full-length user must come back unchanged.
    Pppoe back(1, 0);
    back.init();
    EXPECT_STREQ(back.conf().ppp_auth_pass, "pa'ss\nword");
    EXPECT_EQ(std::string(back.conf().ppp_auth_user), std::string(127, 'u'));
    EXPECT_EQ(back.conf().lcp_mtu, 1492);
    EXPECT_EQ(back.conf().flag_manual_dns, 1);
    EXPECT_EQ(back.conf().ppp_auth_type, ePPP_auth_pap);

    // A clear value of an older agent is read once; a damaged one gives an
    // empty password.
    std::string older = conf.substr(0, conf.find("ppp_auth_pass=")) + "ppp_auth_pass='clear'\n";
    // Replaces the saved file by its lines before the password plus one clear value; whatever
    // followed the password is gone, which init has to cope with.
    FILE* f = fopen((root->portDir(1) + "/net-conf").c_str(), "w");
    fputs(older.c_str(), f);
    fclose(f);
    Pppoe old(1, 0);
    old.init();
    EXPECT_STREQ(old.conf().ppp_auth_pass, "clear");
    // Saving the value just read brings the file to the protected form, so the clear text lasts no
    // longer than the next save.
    old.saveNetConfig();
    EXPECT_EQ(file("net-conf").find("'clear'"), std::string::npos);
    f = fopen((root->portDir(1) + "/net-conf").c_str(), "w");
    fputs((conf.substr(0, conf.find("ppp_auth_pass=")) + "ppp_auth_pass='enc1:AAAA'\n").c_str(), f);
    fclose(f);
    Pppoe bad(1, 0);
    bad.init();
    // The enc1: prefix marks the value as protected, so text that cannot be decoded must not be
    // taken as a clear password "enc1:AAAA".
    EXPECT_STREQ(bad.conf().ppp_auth_pass, "");
}

}  // namespace
