// The network discovery end to end: netagent in the lab driven with
// iptools-cli against real hosts (the kernel's ARP and echo, snmpd, nmbd).
#include "discovery_lab.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using disctest::DiscoveryLab;
using nlohmann::json;

const std::string kH1Descr = "Linux h1 6.1.0 lab host";
const std::string kH2Descr = "Linux h2 6.1.0-13-amd64 lab host x86_64";   // 40 characters

class DiscoveryWorld : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!b500test::netnsUnavailable().empty())
            return;
        lab_ = new DiscoveryLab;
        std::string why;
        ok_ = lab_->up(&why) && lab_->startSnmpd(1, kH1Descr, "zozaru", &why) &&
              lab_->startSnmpd(2, kH2Descr, "zozaru", &why) && lab_->startNmbd(1, "WS01", "WORKGRP", false, &why) &&
              lab_->startNmbd(3, "WS03", "WORKGRP", true, &why);
        // h3 becomes the local master and then also carries __MSBROWSE__.
        if (ok_ && !lab_->waitNetbios(3, "MSBROWSE", 90000)) {
            ok_ = false;
            why = "nmbd in h3 did not become local master";
        }
        if (ok_ && !lab_->waitNetbios(1, "WORKGRP", 30000)) {
            ok_ = false;
            why = "nmbd in h1 does not answer";
        }
        error_ = why;
    }
    static void TearDownTestSuite()
    {
        delete lab_;
        lab_ = nullptr;
    }
    void SetUp() override
    {
        const std::string why = b500test::netnsUnavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(ok_) << error_;
    }

    static std::vector<json> withState(const std::vector<json>& all, int state)
    {
        std::vector<json> out;
        for (const json& r : all)
            if (r["disc_state"] == state)
                out.push_back(r);
        return out;
    }

    static DiscoveryLab* lab_;
    static bool ok_;
    static std::string error_;
};

DiscoveryLab* DiscoveryWorld::lab_ = nullptr;
bool DiscoveryWorld::ok_ = false;
std::string DiscoveryWorld::error_;

TEST_F(DiscoveryWorld, AllPhasesOverTheLab)
{
    auto r = lab_->cli({"disc", "--port", "1", "--start-ip", "192.0.2.10", "--stop-ip", "192.0.2.14"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto reports = disctest::discReports(r.out);
    ASSERT_FALSE(reports.empty());

    // The sweep: one report per address asked, one per host found.
    EXPECT_EQ(withState(reports, 1).size(), 6u);   // the start and five addresses
    const auto found = withState(reports, 2);
    ASSERT_EQ(found.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(found[i]["no"], i);
        EXPECT_EQ(found[i]["ip_addr"], DiscoveryLab::hostAddr(i + 1));
        EXPECT_EQ(found[i]["mac_addr"], lab_->mac(i + 1));
        EXPECT_EQ(found[i]["uDevicesFound"], i + 1);
        EXPECT_EQ(found[i]["uNetworksFound"], 1);
    }

    // SNMP: h1 and h2 answer, h3 has no agent; the report field keeps 32 bytes.
    const auto snmp = withState(reports, 5);
    ASSERT_EQ(snmp.size(), 2u);
    EXPECT_EQ(snmp[0]["attribute"], kH1Descr);
    EXPECT_EQ(snmp[1]["attribute"], kH2Descr.substr(0, 32));
    EXPECT_EQ(snmp[1]["no"], 1);
    EXPECT_EQ(snmp[1]["machineName"], "");

    // Every host answers the echo.
    const auto ping = withState(reports, 8);
    ASSERT_EQ(ping.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ping[i]["no"], i);
        EXPECT_EQ(ping[i]["ping_scaned"], 1);
    }

    // NetBIOS: h1 and h3 (the local master, with __MSBROWSE__) answer; h2 has no nmbd.
    const auto nb = withState(reports, 11);
    ASSERT_EQ(nb.size(), 2u);
    EXPECT_EQ(nb[0]["ip_addr"], "192.0.2.11");
    EXPECT_EQ(nb[0]["machineName"], "WS01");
    EXPECT_EQ(nb[0]["workgroupName"], "WORKGRP");
    EXPECT_EQ(nb[1]["ip_addr"], "192.0.2.13");
    EXPECT_EQ(nb[1]["machineName"], "WS03");
    EXPECT_EQ(nb[1]["workgroupName"], "WORKGRP");

    const json& last = reports.back();
    EXPECT_EQ(last["overall_step"], 6);
    EXPECT_EQ(last["uDevicesFound"], 3);
    EXPECT_GT(last["ulTxFrames"].get<long long>(), 0);
    EXPECT_GT(last["ulRxFrames"].get<long long>(), 0);
    // After the silent h2 the request count stays raised: h3's handling
    // ends only with the 2-second time-out, after its answer.
    EXPECT_GE(last["ms"].get<long long>() - nb[1]["ms"].get<long long>(), 1500);
}

TEST_F(DiscoveryWorld, EndsOfTheRange)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exit;
        int lastStep;
        size_t arpReports;     // disc_state 1: the start, one per address, and the sweep's own stop
        int highestState;      // a phase without hosts ends in its start state
    } cases[] = {
        {"inverted range", {"--start-ip", "192.0.2.14", "--stop-ip", "192.0.2.10"}, 1, 5, 2, 3},
        {"top of the address space", {"--start-ip", "255.255.255.254", "--stop-ip", "255.255.255.255", "--option", "1"},
         1, 5, 4, 3},
        {"no phase", {"--start-ip", "192.0.2.10", "--stop-ip", "192.0.2.14", "--option", "0"}, 0, 6, 0, 0},
        {"no sweep", {"--start-ip", "192.0.2.10", "--stop-ip", "192.0.2.14", "--option", "14"}, 0, 6, 0, 10},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"disc", "--port", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = lab_->cli(args);
        EXPECT_EQ(r.exitCode, c.exit) << c.what << "\n" << r.out << r.err;
        const auto reports = disctest::discReports(r.out);
        ASSERT_FALSE(reports.empty()) << c.what;
        EXPECT_EQ(reports.back()["overall_step"], c.lastStep) << c.what;
        EXPECT_EQ(reports.back()["uDevicesFound"], 0) << c.what;
        EXPECT_EQ(withState(reports, 1).size(), c.arpReports) << c.what;
        int highest = 0;
        for (const json& rep : reports)
            highest = std::max(highest, rep["disc_state"].get<int>());
        EXPECT_EQ(highest, c.highestState) << c.what;
        if (c.lastStep == 5) {
            // The sweep's own stop and the main loop's both report the end.
            int finals = 0;
            for (const json& rep : reports)
                finals += rep["overall_step"] == 5;
            EXPECT_GE(finals, 2) << c.what;
        }
        if (std::string(c.what) == "no phase")
            EXPECT_EQ(reports.size(), 1u);
        if (std::string(c.what) == "no sweep") {
            EXPECT_EQ(withState(reports, 5).size() + withState(reports, 8).size() + withState(reports, 11).size(), 0u);
        }
    }
}

TEST_F(DiscoveryWorld, StopWhileSweeping)
{
    auto r = lab_->cli({"disc", "--port", "1", "--start-ip", "192.0.2.10", "--stop-ip", "192.0.2.200", "--for", "2"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex(R"(stop sent at (\d+) ms)"))) << r.err;
    const long long stopAt = std::stoll(m[1]);
    const auto reports = disctest::discReports(r.out);
    ASSERT_FALSE(reports.empty());
    const json* final = nullptr;
    for (const json& rep : reports) {
        EXPECT_LE(rep["disc_state"].get<int>(), 3) << "no later phase after a stop";
        if (!final && rep["overall_step"] == 5)
            final = &rep;
    }
    ASSERT_NE(final, nullptr);
    const long long after = (*final)["ms"].get<long long>() - stopAt;
    std::cout << "final report " << after << " ms after the stop\n";
    EXPECT_LT(after, 5000) << "hang guard";
    // The hosts found before the stop stay counted.
    EXPECT_GE(reports.back()["uDevicesFound"].get<int>(), 1);
}

// A second client's stop ends a run the first one started; the final report
// goes to the starter.
TEST_F(DiscoveryWorld, StopFromASecondClient)
{
    b500test::Peer first;
    b500test::Peer::Options o;
    const std::string out = lab_->dir() + "/first.out";
    o.stdoutPath = out;
    o.stderrPath = lab_->dir() + "/first.err";
    std::string why;
    ASSERT_TRUE(first.start(lab_->agentNs(),
                            {b500test::buildProgram("iptools-cli"), "--json", "disc", "--port", "1", "--start-ip",
                             "192.0.2.10", "--stop-ip", "192.0.2.200", "--option", "1"},
                            o, &why))
        << why;
    auto seen = [&](const std::string& needle) {
        std::ifstream f(out);
        std::stringstream s;
        s << f.rdbuf();
        return s.str().find(needle) != std::string::npos;
    };
    ASSERT_TRUE(first.waitUntil([&] { return seen("\"disc_state\":2"); }, 30000));
    auto stop = lab_->cli({"disc", "--port", "1", "--stop"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(first.waitExit(20000), 1);
    std::ifstream f(out);
    std::stringstream s;
    s << f.rdbuf();
    const auto reports = disctest::discReports(s.str());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back()["overall_step"], 5);
}

// SIGTERM to the job in each phase: the final report says fail and no later
// phase begins.
TEST_F(DiscoveryWorld, SignalInEachPhase)
{
    // Slow phases, so the signal lands inside the one asked for: h2 and h3
    // ignore echoes for this test.
    for (int h : {2, 3})
        lab_->host(h).run({"sysctl", "-qw", "net.ipv4.icmp_echo_ignore_all=1"});
    struct Phase {
        int start;      // the disc_state that begins it
        int last;       // its last state
    } phases[] = {{1, 3}, {4, 6}, {7, 9}, {10, 12}};
    for (const Phase& p : phases) {
        b500test::Peer cli;
        b500test::Peer::Options o;
        const std::string out = lab_->dir() + "/sig" + std::to_string(p.start) + ".out";
        o.stdoutPath = out;
        o.stderrPath = out + ".err";
        std::string why;
        ASSERT_TRUE(cli.start(lab_->agentNs(),
                              {b500test::buildProgram("iptools-cli"), "--json", "disc", "--port", "1", "--start-ip",
                               "192.0.2.10", "--stop-ip", "192.0.2.14"},
                              o, &why))
            << why;
        const std::string needle = "\"disc_state\":" + std::to_string(p.start) + ",";
        auto text = [&] {
            std::ifstream f(out);
            std::stringstream s;
            s << f.rdbuf();
            return s.str();
        };
        ASSERT_TRUE(cli.waitUntil([&] { return text().find(needle) != std::string::npos; }, 60000)) << p.start;
        pid_t job = -1;
        for (pid_t c : b500test::proc::children(lab_->agent().pid()))
            if (b500test::proc::comm(c) == "netscry-disc")
                job = c;
        ASSERT_GT(job, 0) << p.start;
        const size_t before = disctest::discReports(text()).size();
        kill(job, SIGTERM);
        EXPECT_EQ(cli.waitExit(20000), 1) << p.start;
        const auto reports = disctest::discReports(text());
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back()["overall_step"], 5) << p.start;
        for (size_t i = before; i < reports.size(); ++i)
            EXPECT_LE(reports[i]["disc_state"].get<int>(), p.last) << p.start << " report " << i;
    }
    for (int h : {2, 3})
        lab_->host(h).run({"sysctl", "-qw", "net.ipv4.icmp_echo_ignore_all=0"});
}

// The SNMP client against answers a plain agent does not give. An answer the
// library cannot parse is dropped by it: the exchange then ends by time-out.
TEST_F(DiscoveryWorld, ScriptedSnmpAnswers)
{
    const std::string s300(300, 's');
    struct Case {
        const char* mode;
        const char* attribute;   // null: no description report
        const char* agentSays;   // in the agent's output, or null
    } cases[] = {
        {"error", nullptr, "Reason: (noSuchName)"},
        {"garbage", nullptr, "Timeout: No Response from 192.0.2.13"},
        {"truncated", nullptr, "Timeout: No Response from 192.0.2.13"},
        {"integer", nullptr, nullptr},
        {"long", "ssssssssssssssssssssssssssssssss", nullptr},
        {"comma", "Linux h2", nullptr},
        {"nul", "Linux", nullptr},
    };
    for (const Case& c : cases) {
        std::string why;
        b500test::Peer* peer = lab_->startScript(3, "disc_peer.py", {"snmp", "192.0.2.13", c.mode}, &why);
        ASSERT_NE(peer, nullptr) << why;
        const size_t logBefore = lab_->agent().out().size();
        auto r = lab_->cli({"disc", "--port", "1", "--start-ip", "192.0.2.13", "--stop-ip", "192.0.2.13", "--option", "3"});
        lab_->stopPeer(peer);
        EXPECT_EQ(r.exitCode, 0) << c.mode << r.err;
        const auto snmp = withState(disctest::discReports(r.out), 5);
        if (c.attribute) {
            ASSERT_EQ(snmp.size(), 1u) << c.mode;
            EXPECT_EQ(snmp[0]["attribute"], c.attribute) << c.mode;
        } else
            EXPECT_TRUE(snmp.empty()) << c.mode;
        if (c.agentSays) {
            const std::string log = lab_->agent().out().substr(logBefore);
            EXPECT_NE(log.find(c.agentSays), std::string::npos) << c.mode << "\n" << log;
        }
    }
    // An agent of another community stays silent; the port's device carries
    // the request even where the routing table would send it elsewhere.
    std::string why;
    b500test::Peer* other = lab_->startSnmpd(3, "Linux h3", "other", &why);
    ASSERT_NE(other, nullptr) << why;
    auto r = lab_->cli({"disc", "--port", "1", "--start-ip", "192.0.2.13", "--stop-ip", "192.0.2.13", "--option", "3"});
    lab_->stopPeer(other);
    EXPECT_TRUE(withState(disctest::discReports(r.out), 5).empty()) << r.out;
    b500test::NetNs& a = lab_->agentNs();
    ASSERT_TRUE(a.ip({"link", "add", "eth9", "type", "veth", "peer", "name", "eth9p"}, &why)) << why;
    a.ip({"link", "set", "eth9", "up"});
    a.ip({"link", "set", "eth9p", "up"});
    a.ip({"route", "add", "192.0.2.11/32", "dev", "eth9"});
    r = lab_->cli({"disc", "--port", "1", "--start-ip", "192.0.2.11", "--stop-ip", "192.0.2.11", "--option", "3"});
    a.ip({"link", "del", "eth9"});
    const auto snmp = withState(disctest::discReports(r.out), 5);
    ASSERT_EQ(snmp.size(), 1u) << r.out;
    EXPECT_EQ(snmp[0]["attribute"], kH1Descr);
    // The library read no MIB and wrote nothing, though the agent's
    // environment asks for every MIB and names a state directory.
    for (const std::string& log : {lab_->agent().out(), lab_->agent().err()}) {
        EXPECT_EQ(log.find("Cannot find module"), std::string::npos);
        EXPECT_EQ(log.find("MIB search path"), std::string::npos);
    }
    auto ls = lab_->agentNs().run({"find", lab_->snmpClientDir(), "-mindepth", "1"});
    EXPECT_EQ(ls.out, "");
}

// NetBIOS answers are taken only from the asked host's port 137 with our
// transaction id.
TEST_F(DiscoveryWorld, ScriptedNetbiosAnswers)
{
    std::string why;
    ASSERT_TRUE(lab_->host(2).addAddress("e0", "192.0.2.15/24", "", &why)) << why;
    struct Case {
        const char* mode;
        bool reported;
    } cases[] = {{"normal", true}, {"otherport", false}, {"otherid", false}, {"from:192.0.2.15", false}};
    for (const Case& c : cases) {
        b500test::Peer* peer = lab_->startScript(2, "disc_peer.py", {"netbios", "192.0.2.12", c.mode}, &why);
        ASSERT_NE(peer, nullptr) << why;
        auto r = lab_->cli({"disc", "--port", "1", "--start-ip", "192.0.2.12", "--stop-ip", "192.0.2.12", "--option", "9"});
        lab_->stopPeer(peer);
        EXPECT_EQ(r.exitCode, 0) << c.mode << r.err;
        const auto nb = withState(disctest::discReports(r.out), 11);
        if (c.reported) {
            ASSERT_EQ(nb.size(), 1u) << c.mode;
            EXPECT_EQ(nb[0]["machineName"], "WS02");
            EXPECT_EQ(nb[0]["ip_addr"], "192.0.2.12");
        } else
            EXPECT_TRUE(nb.empty()) << c.mode << "\n" << r.out;
    }
    lab_->host(2).ip({"addr", "del", "192.0.2.15/24", "dev", "e0"});
}

// Foreign and short ARP packets during an address's wait are passed over:
// the silent address stays silent and the sweep goes on to find the others.
TEST_F(DiscoveryWorld, ArpNoiseDuringTheSweep)
{
    std::string why;
    b500test::Peer* peer = lab_->startScript(2, "disc_peer.py", {"arpnoise", "e0", "192.0.2.10"}, &why);
    ASSERT_NE(peer, nullptr) << why;
    auto r = lab_->cli({"disc", "--port", "1", "--start-ip", "192.0.2.10", "--stop-ip", "192.0.2.14", "--option", "1"});
    lab_->stopPeer(peer);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto found = withState(disctest::discReports(r.out), 2);
    ASSERT_EQ(found.size(), 3u) << r.out;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(found[i]["ip_addr"], DiscoveryLab::hostAddr(i + 1));
}

// An echo reply counts only for the host asked: h1 answers a second late
// (while h2 is asked), h2 is silent; a short reply before h2's own one does
// not make it silent.
TEST_F(DiscoveryWorld, EchoRepliesOfOtherHosts)
{
    std::string why;
    for (int h : {1, 2})
        lab_->host(h).run({"sysctl", "-qw", "net.ipv4.icmp_echo_ignore_all=1"});
    b500test::Peer* late = lab_->startScript(1, "icmp_responder.py", {"late", "1300"}, &why);
    ASSERT_NE(late, nullptr) << why;
    auto r = lab_->cli({"disc", "--port", "1", "--start-ip", "192.0.2.11", "--stop-ip", "192.0.2.13", "--option", "5"});
    lab_->stopPeer(late);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(withState(disctest::discReports(r.out), 8).size(), 1u) << "only h3 answers in time\n" << r.out;

    b500test::Peer* shortly = lab_->startScript(2, "disc_peer.py", {"icmpshort", "e0"}, &why);
    ASSERT_NE(shortly, nullptr) << why;
    r = lab_->cli({"disc", "--port", "1", "--start-ip", "192.0.2.12", "--stop-ip", "192.0.2.12", "--option", "5"});
    lab_->stopPeer(shortly);
    EXPECT_EQ(withState(disctest::discReports(r.out), 8).size(), 1u) << r.out;
    for (int h : {1, 2})
        lab_->host(h).run({"sysctl", "-qw", "net.ipv4.icmp_echo_ignore_all=0"});
}

}  // namespace
