// The PPPoE client end to end: ppp-session in an agent namespace with the
// kernel stand-in, against the test access concentrator (tests/ppp/peers)
// or pppoe-server in a peer namespace, over a veth pair. Root only.
#include "netns.h"
#include "test_env.h"
#include "unit_root.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using b500test::NetNs;
using b500test::Peer;
using b500test::UnitRoot;

namespace {

// A file that does not exist yet reads as empty, which the polling predicates below rely on.
std::string slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Blank lines are kept; a final newline adds no extra entry, and text after the last newline
// counts as a line too.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);)
        out.push_back(l);
    return out;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// The value of key in a status line ("" when absent).
std::string field(const std::string& line, const std::string& key)
{
    const size_t p = line.find(key + "=");
    if (p == std::string::npos)
        return "";
    const size_t b = p + key.size() + 1;
    // For mtu in "x=1 mtu=22", p is 4 and b is 8. With no space behind the value the length is
    // huge, and substr stops at the end of the line, giving 22.
    return line.substr(b, line.find(' ', b) - b);
}

// The number after "key": in a JSON log line (-1 when absent).
double num(const std::string& line, const std::string& key)
{
    const size_t p = line.find("\"" + key + "\": ");
    // The four extra characters are two quotes, the colon and the space: for id the number starts
    // 6 characters after p. atof stops at the first character that cannot belong to the number.
    return p == std::string::npos ? -1 : std::atof(line.c_str() + p + key.size() + 4);
}

// The AC's log lines of the client's LCP packets with this code.
std::vector<std::string> clientLcp(const std::string& log, int code)
{
    std::vector<std::string> out;
    // 0xC021 is LCP. Direction is seen from the access concentrator, so "in" means sent by the
    // client; the log's order is kept.
    for (const std::string& l : lines(log))
        if (num(l, "proto") == 0xC021 && num(l, "ctl") == code && l.find("\"dir\": \"in\"") != std::string::npos)
            out.push_back(l);
    return out;
}

std::string binDir() { return std::string(getenv("B500_BINARY_DIR") ? getenv("B500_BINARY_DIR") : ".") + "/bin"; }
std::string srcDir() { return getenv("B500_SOURCE_DIR") ? getenv("B500_SOURCE_DIR") : "."; }

// Each test gets two namespaces joined by a veth pair: the client runs in agentNs on eth1, its
// peer in peerNs on ac0. Tests start the peer first, then the client, and follow them through the
// files they write.
class PppSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip or a fatal failure in SetUp keeps the test body from running, so the tests can
        // rely on the namespaces and the root.
        const std::string why = b500test::netnsUnavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        if (access("/dev/net/tun", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no /dev/net/tun";
        agentNs = std::make_unique<NetNs>("agent");
        peerNs = std::make_unique<NetNs>("ac");
        ASSERT_TRUE(agentNs->ok()) << agentNs->error();
        ASSERT_TRUE(peerNs->ok()) << peerNs->error();
        std::string err;
        ASSERT_TRUE(b500test::addVeth(*agentNs, "eth1", *peerNs, "ac0", &err)) << err;
        root = std::make_unique<UnitRoot>();
        dir = std::make_unique<b500test::TempDir>();
        // The temporary streams close at the end of each statement, so the passwords are written
        // out before a peer reads them.
        std::ofstream(dir->path() + "/pw") << "secret-1\n";
        std::ofstream(dir->path() + "/bad") << "wrong\n";
    }

    // The test AC on ac0 with these extra arguments.
    void startAc(const std::vector<std::string>& extra)
    {
        std::vector<std::string> argv = {"python3", srcDir() + "/tests/ppp/peers/test_ac.py", "--dev", "ac0",
                                         "--password-file", dir->path() + "/pw", "--log", acLog()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        Peer::Options o;
        o.stderrPath = dir->path() + "/ac.err";
        std::string why;
        ASSERT_TRUE(ac.start(*peerNs, argv, o, &why)) << why;
        // A hang guard, not a speed bound: a busy machine may start python slowly.
        ASSERT_TRUE(ac.waitUntil([&] { return slurp(acLog()).find("\"ready\"") != std::string::npos; }, 60000))
            << slurp(dir->path() + "/ac.err");
    }

    void startClient(const std::vector<std::string>& extra)
    {
        // Returns as soon as the process is started; the tests wait for its progress with
        // waitLine, waitUntil or waitExit. Port 1 is the number under which root->attr is read
        // later.
        std::vector<std::string> argv = {binDir() + "/ppp-session", "pppoe", "--port", "1", "--dev", "eth1",
                                         "--user", "u1"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        Peer::Options o;
        o.env = {"B500_FAKEROOT=" + root->path()};
        o.stdoutPath = out();
        o.stderrPath = dir->path() + "/client.err";
        std::string why;
        ASSERT_TRUE(client.start(*agentNs, argv, o, &why)) << why;
    }

    // Waits for a status line holding what; that line.
    std::string waitLine(const std::string& what, int ms = 30000)
    {
        // The predicate reads the file anew each time and stops at the first matching line; after
        // a timeout found is still empty, which callers test for.
        std::string found;
        client.waitUntil(
            [&] {
                for (const std::string& l : lines(slurp(out())))
                    if (l.find(what) != std::string::npos) {
                        found = l;
                        return true;
                    }
                return false;
            },
            ms);
        return found;
    }

    std::string acLog() const { return dir->path() + "/ac.log"; }
    std::string out() const { return dir->path() + "/client.out"; }
    std::string clientErr() const { return slurp(dir->path() + "/client.err"); }

    // Members are destroyed in reverse order: client and ac go before the directory they write to
    // and the namespaces they run in.
    std::unique_ptr<NetNs> agentNs, peerNs;
    std::unique_ptr<UnitRoot> root;
    std::unique_ptr<b500test::TempDir> dir;
    Peer ac, client;
};

TEST_F(PppSession, ChapSessionComesUpCarriesPingsAndEndsOnSigterm)
{
    // Each first packet lost once, VJ asked for and a second Challenge: the
    // client resends, rejects VJ and answers again.
    startAc({"--auth", "chap", "--mode", "lose-first,vj,rechallenge"});
    Peer capture;
    std::string why;
    ASSERT_TRUE(capture.start(*peerNs, {"tshark", "-q", "-i", "ac0", "-w", dir->path() + "/cap.pcapng"},
                              Peer::Options{}, &why))
        << why;
    const std::string cap = dir->path() + "/cap.pcapng";
    // The capture has to be running before the client starts, or the discovery frames would be
    // missing from it.
    ASSERT_TRUE(capture.waitUntil([&] { return !slurp(cap).empty(); }, 20000)) << "tshark did not start";
    startClient({"--auth", "chap", "--password-file", dir->path() + "/pw"});
    const std::string up = waitLine("inet4up_step=pass");
    ASSERT_FALSE(up.empty()) << slurp(out()) << clientErr();
    EXPECT_EQ(field(up, "inet4_our"), "10.64.0.2");
    EXPECT_EQ(field(up, "inet4_his"), "10.64.0.1");
    EXPECT_EQ(field(up, "dns1"), "10.64.0.53");
    EXPECT_EQ(field(up, "dns2"), "10.64.0.54");
    EXPECT_EQ(field(up, "ac_name"), "test-ac");
    // The unit number is not fixed, so the name comes from the status line; rfind with position 0
    // tests for a prefix.
    const std::string ifname = field(up, "ppp_ifname");
    ASSERT_EQ(ifname.rfind("ppp", 0), 0u);

    auto addr = agentNs->run({"ip", "addr", "show", ifname});
    EXPECT_NE(addr.out.find("inet 10.64.0.2 peer 10.64.0.1/32"), std::string::npos) << addr.out;
    // 1500 bytes of Ethernet payload less 6 for the PPPoE header and 2 for the PPP protocol leave
    // 1492.
    EXPECT_NE(addr.out.find("mtu 1492"), std::string::npos) << addr.out;
    EXPECT_NE(addr.out.find("POINTOPOINT"), std::string::npos) << addr.out;
    EXPECT_NE(addr.out.find(",UP"), std::string::npos) << addr.out;
    EXPECT_EQ(root->attr(1, "inet4_gw"), "10.64.0.1");
    EXPECT_EQ(root->attr(1, "inet4_dns1"), "10.64.0.53");
    EXPECT_EQ(root->attr(1, "devbind"), ifname);
    // -I sends the echo through the PPP interface, so an answer shows that IPv4 passes both ways.
    auto ping = agentNs->run({"ping", "-c", "2", "-W", "5", "-I", ifname, "10.64.0.1"});
    EXPECT_EQ(ping.exitCode, 0) << ping.out;

    // The re-challenge is answered with its identifier; the link stays.
    ASSERT_TRUE(client.waitUntil([&] { return count(slurp(acLog()), "\"chap-success\"") >= 2; }, 15000))
        << slurp(acLog());
    EXPECT_EQ(client.stop(10000), 0) << clientErr();
    const std::string log = slurp(acLog());
    EXPECT_EQ(count(log, "\"violation\""), 0u) << log;
    EXPECT_EQ(count(log, "\"lost\""), 3u) << "PADR, Response and IPCP request each lost once";
    EXPECT_NE(log.find("\"vj-rejected\""), std::string::npos);
    EXPECT_NE(log.find("\"terminated-by-client\""), std::string::npos);
    EXPECT_NE(log.find("\"event\": \"padt\""), std::string::npos);
    // Code 4 is Configure-Reject in both LCP and IPCP; "out" means the concentrator sent it.
    EXPECT_EQ(count(log, "\"ctl\": 4, \"dir\": \"out\""), 0u) << "nothing of ours rejected";
    // An orderly stop puts the port back: no gateway, and the bind name returns to the Ethernet
    // device.
    EXPECT_EQ(root->attr(1, "inet4_gw"), "0.0.0.0");
    EXPECT_EQ(root->attr(1, "devbind"), "eth1");
    EXPECT_NE(agentNs->run({"ip", "link", "show", ifname}).exitCode, 0) << "the unit's interface is gone";

    // Stopped before the file is read, so that the capture is complete.
    capture.stop();
    auto check = agentNs->run({"tshark", "-r", dir->path() + "/cap.pcapng", "-Y",
                               "_ws.malformed || _ws.expert.severity >= error"});
    // The exit code is checked as well, because empty output could also come from a tshark that
    // failed.
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_TRUE(check.out.empty()) << check.out;
    // A filter that must match shows that the empty output above does not come from an empty
    // capture.
    auto all = agentNs->run({"tshark", "-r", dir->path() + "/cap.pcapng", "-Y", "chap || pppoed"});
    EXPECT_NE(all.out.find("PADS"), std::string::npos) << all.out;
}

TEST_F(PppSession, PapThroughHostileFramesAndTheAcsTerminateRequest)
{
    startAc({"--auth", "pap", "--mode", "term,hostile"});
    startClient({"--auth", "pap", "--password-file", dir->path() + "/pw"});
    const std::string up = waitLine("inet4up_step=pass");
    ASSERT_FALSE(up.empty()) << slurp(out()) << clientErr();
    EXPECT_EQ(field(up, "dns1"), "10.64.0.53");
    // The AC ends the session: our Terminate-Ack, no PADT of ours.
    EXPECT_EQ(client.waitExit(15000), 0) << clientErr();
    const std::string log = slurp(acLog());
    EXPECT_EQ(count(log, "\"violation\""), 0u) << log;
    EXPECT_NE(log.find("\"terminate-ack\""), std::string::npos) << log;
    // 167 is 0xA7, the PADT code; "in" would mean the client had sent one.
    EXPECT_EQ(log.find("\"code\": 167, \"dir\": \"in\""), std::string::npos) << log;
}

TEST_F(PppSession, NoAuthenticationAndTheAcsPadt)
{
    startAc({"--auth", "none", "--mode", "padt"});
    // The client is set up for CHAP, but the concentrator asks for no authentication and the
    // session must come up all the same.
    startClient({"--auth", "chap", "--password-file", dir->path() + "/pw"});
    ASSERT_FALSE(waitLine("inet4up_step=pass").empty()) << slurp(out()) << clientErr();
    EXPECT_EQ(client.waitExit(15000), 0) << clientErr();
    // Our PADT answers theirs; no Terminate-Request of ours.
    const std::string log = slurp(acLog());
    EXPECT_NE(log.find("\"code\": 167, \"dir\": \"in\""), std::string::npos) << log;
    // Code 5 is Terminate-Request: once the peer has ended the session there is no link left to
    // close in LCP.
    EXPECT_EQ(log.find("\"ctl\": 5, \"dir\": \"in\""), std::string::npos) << log;
}

// Peers that never let LCP finish, or stop answering echoes: the session
// stays (the same Configure-Request each second; echoes every 12 s) until
// the job is stopped.
TEST_F(PppSession, SessionStaysWhilePeerRefusesOrStopsAnswering)
{
    struct Row {
        const char* what;
        std::vector<std::string> ac;
        int code;       // client LCP packets to wait for
        size_t count;   // how many
        bool up;        // the session comes up
        int exitCode;
    };
    // Code 9 is Echo-Request and 1 is Configure-Request. Stopping a session that is up gives exit
    // code 0, one still in LCP gives 2.
    const Row rows[] = {
        // The Naks end once the AC's own MRU of 1400 has lowered ours.
        {"echoes unanswered", {"--mode", "no-echo-reply,nak-mru", "--mru", "1400"}, 9, 2, true, 0},
        {"magic rejected", {"--mode", "reject-magic"}, 1, 4, false, 2},
        {"MRU naked", {"--mode", "nak-mru"}, 1, 4, false, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::string> args = {"--auth", "chap"};
        args.insert(args.end(), r.ac.begin(), r.ac.end());
        startAc(args);
        startClient({"--auth", "chap", "--password-file", dir->path() + "/pw"});
        // The 60 s cover two echoes 12 s apart, with room for a loaded machine.
        ASSERT_TRUE(client.waitUntil([&] { return clientLcp(slurp(acLog()), r.code).size() >= r.count; }, 60000))
            << slurp(acLog()) << clientErr();
        ASSERT_TRUE(client.running()) << slurp(out()) << clientErr();
        const std::vector<std::string> sent = clientLcp(slurp(acLog()), r.code);
        if (r.up) {
            // Two echoes have already been sent, so the session is up by now and one second is
            // enough.
            const std::string up = waitLine("inet4up_step=pass", 1000);
            ASSERT_FALSE(up.empty()) << slurp(out());
            auto link = agentNs->run({"ip", "link", "show", field(up, "ppp_ifname")});
            EXPECT_NE(link.out.find("mtu 1400"), std::string::npos) << link.out;
            // Identifiers 0, 1 and not before the interval: 12 s apart on
            // the wire (the AC logs when a frame arrived; load only stretches
            // the interval; one second of slack).
            EXPECT_EQ(num(sent[0], "id"), 0);
            EXPECT_EQ(num(sent[1], "id"), 1);
            EXPECT_GE(num(sent[1], "t") - num(sent[0], "t"), 11.0);
        } else {
            EXPECT_EQ(slurp(out()).find("lcpconf_step=pass"), std::string::npos) << slurp(out());
            for (const std::string& l : sent) {
                EXPECT_EQ(num(l, "id"), 1) << l;
                // 4 bytes of header, 4 for an MRU option and 6 for a magic number make 14: the
                // refused option is still sent in each repeat.
                EXPECT_EQ(num(l, "length"), 14) << l;
            }
        }
        EXPECT_EQ(client.stop(10000), r.exitCode) << clientErr();
        const std::string log = slurp(acLog());
        EXPECT_EQ(count(log, "\"violation\""), 0u) << log;
        EXPECT_NE(log.find("\"terminated-by-client\""), std::string::npos) << log;
        EXPECT_NE(log.find("\"event\": \"padt\""), std::string::npos) << log;
        // The next row polls files of the same names. Left in place, the old ready event and
        // status lines could end its waits at once.
        ac.stop();
        unlink(acLog().c_str());
        unlink(out().c_str());
    }
}

TEST_F(PppSession, WrongPasswordFailsAuthentication)
{
    for (const char* auth : {"chap", "pap"}) {
        startAc({"--auth", auth});
        startClient({"--auth", auth, "--password-file", dir->path() + "/bad"});
        // Exit code 1, unlike the 0 after a session that came up and was then ended.
        EXPECT_EQ(client.waitExit(30000), 1) << auth << clientErr();
        EXPECT_FALSE(waitLine("lcpauth_step=fail", 1000).empty()) << auth << slurp(out());
        EXPECT_EQ(root->attr(1, "inet4_gw"), "0.0.0.0");
        EXPECT_NE(slurp(acLog()).find("\"auth-failed\""), std::string::npos) << auth;
        ac.stop();
        unlink(acLog().c_str());
        unlink(out().c_str());
    }
}

TEST_F(PppSession, NoOfferFailsDiscoveryAfterFivePadis)
{
    startAc({"--mode", "no-pado"});
    startClient({"--auth", "chap"});
    // No password file is given, since discovery fails before authentication could begin.
    EXPECT_EQ(client.waitExit(30000), 1) << clientErr();
    EXPECT_FALSE(waitLine("discover_step=fail", 1000).empty()) << slurp(out());
    const std::string log = slurp(acLog());
    // Here 9 is PADI, a discovery code logged under "code"; the codes of LCP packets are logged
    // under "ctl".
    EXPECT_EQ(count(log, "\"code\": 9, \"dir\": \"in\""), 5u) << log;
    EXPECT_EQ(count(log, "\"code\": 167"), 0u) << "no PADT without a session";
}

TEST_F(PppSession, PppoeServerConfirmsAndEndsTheSession)
{
    // pppoe-server cannot start its pppd here (no /dev/ppp): its PADT ends
    // the session right after discovery, and ours answers it.
    Peer srv;
    std::string why;
    // A real server takes the place of the test concentrator, so discovery is checked against an
    // independent peer. -F keeps it in the foreground, where srv can stop the process it started.
    ASSERT_TRUE(srv.start(*peerNs, {"pppoe-server", "-F", "-I", "ac0", "-C", "srv-ac", "-L", "10.9.0.1", "-R",
                                    "10.9.0.10"},
                          Peer::Options{}, &why))
        << why;
    startClient({"--auth", "chap"});
    EXPECT_FALSE(waitLine("discover_step=pass").empty()) << slurp(out()) << clientErr();
    // Discovery passes, but the session ends before IPv4 is up, which gives exit code 1 rather
    // than 0.
    EXPECT_EQ(client.waitExit(30000), 1) << clientErr();
    EXPECT_NE(slurp(out()).find("ac_name=srv-ac"), std::string::npos);
    srv.stop();
}

}  // namespace
