// VLAN ARP, address resolution and the streams end to end: netagent in a
// namespace of its own, driven with iptools-cli; the far namespace's kernel
// answers untagged, the tagged responder answers inside VLANs; tshark on
// the far end of the wire judges the frames.
#include "vlan_testbed.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>


#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <set>
#include <thread>

using namespace b500test;
using namespace vlantest;
using transfertest::CliLine;
using transfertest::linesOfType;
using transfertest::parseCliLines;

namespace {

using Clock = std::chrono::steady_clock;

// Upper bounds only guard against a hang; how soon the answers come is
// measured by bench/vlanarp_vs_arping and bench/streams.
constexpr int kHangGuardMs = 60000;

// Reads the steady clock, so a change of the wall clock cannot bend the lower bounds checked
// later, such as the 2.0 s of the unanswered VLAN ARP tests.
double since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// One finished run of iptools-cli: r holds the exit code and the output, seconds the wall time of
// the whole process, its start included, and lines the parsed standard output.
struct CliRun {
    b500::ProcessResult r;
    double seconds = 0;
    std::vector<CliLine> lines;
    // The last report of the type, or an empty line.
    CliLine last(int type) const
    {
        // The tests judge the final report, which is the last one of its type. A run without any
        // gives a default line, so the expectations fail instead of back() being called on an
        // empty vector.
        auto l = linesOfType(lines, type);
        return l.empty() ? CliLine() : l.back();
    }
};

// The children of the agent with the given process title.
std::set<pid_t> jobsNamed(AgentUnderTest& agent, const std::string& title)
{
    // Looks at direct children of the agent only. A process started by one of its jobs is a
    // grandchild and does not appear here.
    std::set<pid_t> out;
    for (pid_t c : proc::children(agent.pid()))
        if (proc::comm(c) == title)
            out.insert(c);
    return out;
}

int taskCount(pid_t pid)
{
    // Counts the threads of a process, one directory entry each, leaving out "." and "..". The
    // result is 0 when the process is gone, so a dead agent does not match a count taken while it
    // lived.
    int n = 0;
    if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

bool eventually(const std::function<bool()>& pred, int ms)
{
    // Polls every 20 ms until the predicate holds. It is tried before the clock is looked at, so
    // even a bound of 0 tests it once. The bound does not interrupt a predicate that blocks.
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// One testbed serves the whole suite, since building namespaces and starting the agent is done
// once. What a test changes in the agent (port attributes, stream addresses, tags) is still there
// for the next one, so each test must restore it or set what it needs itself.
class VlanWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // An empty reason means the tests may run. A failure is only noted here, and SetUp turns
        // it into a skip of each test.
        skip_ = netnsUnavailable();
        if (!skip_.empty())
            return;
        bed_ = new VlanTestbed();
        std::string why;
        // The responder is started only once the bed is up, because || stops at the first failure;
        // why then tells of the step that failed. A bed that came up halfway stays in bed_ and is
        // deleted in TearDownTestSuite.
        if (!bed_->up(&why) ||
            !bed_->startResponder(
                {
                    // answered
                    "-=198.51.100.10=02:00:00:00:00:10", "10=198.51.100.11=02:00:00:00:00:11",
                    "10,20=198.51.100.12=02:00:00:00:00:12", "1,2,3,4=198.51.100.13=02:00:00:00:00:13",
                    "1=198.51.100.14=02:00:00:00:00:14",
                    // answered wrongly (the other-sender answer for .25 comes from .26)
                    "10,20=198.51.100.20=02:00:00:00:00:20=wrongid:0", "10,20=198.51.100.21=02:00:00:00:00:21=wrongid:1",
                    "10=198.51.100.22=02:00:00:00:00:22=extra:99", "10=198.51.100.23=02:00:00:00:00:23=untagged",
                    "10=198.51.100.24=02:00:00:00:00:24=request", "10=198.51.100.25=02:00:00:00:00:25=otherip",
                    "10=198.51.100.27=02:00:00:00:00:27=truncated", "-=198.51.100.30=02:00:00:00:00:30=extra:10",
                    // for the streams
                    "-=198.51.100.40=02:00:00:00:00:40=dropfirst", "10=198.51.100.41=02:00:00:00:00:41",
                },
                &why)) {
            skip_ = "testbed: " + why;
        }
    }
    static void TearDownTestSuite()
    {
        // Also reached when the namespaces were unavailable; bed_ is null then and the delete does
        // nothing.
        delete bed_;
        bed_ = nullptr;
    }
    void SetUp() override
    {
        if (!skip_.empty())
            GTEST_SKIP() << skip_;
    }

    // Blocks until the client has ended. Several threads call this at once through all(), which
    // works on this side because each call fills a CliRun of its own and only reads the bed_
    // pointer.
    static CliRun cli(const std::vector<std::string>& args)
    {
        CliRun run;
        const auto t0 = Clock::now();
        run.r = bed_->cli(args);
        run.seconds = since(t0);
        run.lines = parseCliLines(run.r.out);
        return run;
    }
    // Runs every command at once and gives their runs in order.
    static std::vector<CliRun> all(const std::vector<std::vector<std::string>>& commands)
    {
        // launch::async gives each command a thread of its own. With the default policy a command
        // could be put off until its get(), and the runs would follow one another instead of
        // overlapping.
        std::vector<std::future<CliRun>> f;
        for (const auto& c : commands)
            f.push_back(std::async(std::launch::async, cli, c));
        std::vector<CliRun> out;
        // Collected in the order of the commands, whichever ends first, so out[i] belongs to
        // commands[i]. The call takes as long as the slowest command.
        for (auto& x : f)
            out.push_back(x.get());
        return out;
    }
    static bool agentNsLinkUp(const std::string& dev) { return bed_->linkUp(dev); }
    static int tapDevices() { return bed_->tapDevices(); }
    // The command lines of a table's cases, run all at once.
    template <typename Case, size_t N>
    static std::vector<CliRun> allOf(const Case (&cases)[N])
    {
        // Works for any table whose rows have an args member. The runs keep the order of the rows,
        // and the tests rely on that when they pick a run by its index.
        std::vector<std::vector<std::string>> cmds;
        for (const Case& c : cases)
            cmds.push_back(c.args);
        return all(cmds);
    }
    static std::vector<std::string> vlanArp(int port, const std::string& host, const std::vector<std::string>& vlans,
                                            int timeout)
    {
        // The tags go out in the order given, outermost first, each as its own --vlan; an entry is
        // "id" or "id:priority", such as "4097:9". An empty list asks for an untagged test. The
        // time-out is in seconds.
        std::vector<std::string> a = {"vlanarp", "--port", std::to_string(port), "--host", host, "--time-out",
                                      std::to_string(timeout)};
        for (const std::string& v : vlans) {
            a.push_back("--vlan");
            a.push_back(v);
        }
        return a;
    }

    // Why the suite cannot run, or empty.
    static std::string skip_;
    // Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite, null outside of
    // them.
    static VlanTestbed* bed_;
};

std::string VlanWorld::skip_;
VlanTestbed* VlanWorld::bed_ = nullptr;

// Runs eight tests at once, each on a port of its own, then checks both what the client reports
// and what the far end of the wire saw.
TEST_F(VlanWorld, VlanArpAnsweredInsideTagStacks)
{
    // The capture has to be running before the first command, or the requests counted at the end
    // would be missing from it.
    FarCapture cap(*bed_, "f_eth1");
    std::string why;
    ASSERT_TRUE(cap.start(&why)) << why;
    // A setup of six tags (the client cannot say that) as a raw record.
    std::string six = "01000000" "02000000" "06000000";
    // Only four tag entries follow, with ids 1 to 4, whatever number the record asks for. The case
    // below therefore expects four tags in the report and the answer of the host that replies
    // inside 1,2,3,4.
    for (int i = 1; i <= 4; ++i) {
        // 24 hex digits and the terminating zero. The id stands in the first of its four bytes.
        char tag[25];
        snprintf(tag, sizeof tag, "00000000" "00000000" "%02x000000", i);
        six += tag;
    }
    six += "c633640d";   // 198.51.100.13
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // Null stands for the far kernel's own MAC, which is known only at run time.
        const char* mac;
        int tags;
    } cases[] = {
        {"untagged", vlanArp(1, "198.51.100.10", {}, 3), "02:00:00:00:00:10", 0},
        {"one tag", vlanArp(2, "198.51.100.11", {"10"}, 3), "02:00:00:00:00:11", 1},
        {"two tags", vlanArp(3, "198.51.100.12", {"10", "20"}, 3), "02:00:00:00:00:12", 2},
        {"four tags", vlanArp(4, "198.51.100.13", {"1", "2", "3", "4"}, 3), "02:00:00:00:00:13", 4},
        {"priority 9, id 4097", vlanArp(5, "198.51.100.14", {"4097:9"}, 3), "02:00:00:00:00:14", 1},
        {"kernel peer", vlanArp(6, VlanTestbed::kPeer4, {}, 3), nullptr, 0},
        {"six tags asked", {"raw", "--type", "10112", "--port", "7", "--hex", six}, "02:00:00:00:00:13", 4},
    };
    std::vector<std::vector<std::string>> cmds;
    for (const Case& c : cases)
        cmds.push_back(c.args);
    cmds.push_back({"vlanarp", "--port", "8", "--host", "198.51.100.10", "--time-out", "3", "--magic", "0x7fff0001"});
    std::vector<CliRun> runs = all(cmds);
    // Goes by the table, not by runs, which is longer by the magic run; that one is checked
    // through runs.back().
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const CliRun& r = runs[i];
        CliLine l = r.last(eIPC_rpt_VLANARP_result);
        EXPECT_EQ(r.r.exitCode, 0) << c.what << r.r.out << r.r.err;
        // In these tests the step is 6 after an answer, 5 when the wait ended without one and 3
        // when the port had no device.
        EXPECT_EQ(l.num("overall_step"), 6) << c.what;
        EXPECT_EQ(l.f["mac_addr"], c.mac ? c.mac : bed_->peerMac()) << c.what;
        EXPECT_GT(l.num("host_resp"), 0) << c.what;
        EXPECT_EQ(l.num("with_vlan_tags"), c.tags) << c.what;
    }
    // The magic comes back in the report unchanged.
    EXPECT_EQ(runs.back().last(eIPC_rpt_VLANARP_result).num("arp_magic"), 0x7fff0001);
    // The report repeats the tag as it was configured, while the wire carries the shortened
    // values: 4097 & 0xFFF = 1 and 9 & 7 = 1.
    EXPECT_EQ(runs[4].last(eIPC_rpt_VLANARP_result).f["vlan0"], "4097:9");

    // On the wire: the tags in order, priority 9 as 1 and id 4097 as 1.
    auto req = [&](const char* ip) {
        // Each frame comes back as one line, its fields parted by "|" and the values of a repeated
        // field by ",". A field the frame lacks stays empty.
        return cap.frames("arp.opcode == 1 && arp.dst.proto_ipv4 == " + std::string(ip),
                          {"frame.len", "vlan.id", "vlan.priority", "vlan.etype"}, 1);
    };
    auto one = req("198.51.100.14");
    ASSERT_EQ(one.size(), 1u);
    // 46 bytes are 14 of Ethernet header, 4 of tag and 28 of ARP; no filler is added.
    EXPECT_EQ(one[0], "46|1|1|0x0806");
    auto two = req("198.51.100.12");
    ASSERT_FALSE(two.empty());
    // 14 + 2 * 4 + 28 = 50. The etype field lists what stands behind each tag: the second tag's
    // 0x8100, then ARP.
    EXPECT_EQ(two[0], "50|10,20|0,0|0x8100,0x0806");
    auto four = req("198.51.100.13");
    // Two tests asked for this address, the one with four tags and the raw one with six. The first
    // frame is measured: 14 + 4 * 4 + 28 = 58.
    ASSERT_EQ(four.size(), 2u);
    EXPECT_EQ(four[0].substr(0, four[0].find('|')), "58");
    auto bare = req("198.51.100.10");
    ASSERT_EQ(bare.size(), 2u);
    // 14 + 28 = 42 bytes, and three empty VLAN fields, which leave only their separators.
    EXPECT_EQ(bare[0], "42|||");
}

// The first seven hosts answer, but each answer is wrong in one respect set up in the responder's
// table. None may end the wait or reach the report; the eighth address has nobody behind it.
TEST_F(VlanWorld, VlanArpIgnoresWrongAnswersUntilTheDeadline)
{
    FarCapture cap(*bed_, "f_eth1");
    std::string why;
    ASSERT_TRUE(cap.start(&why)) << why;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* target;
    } cases[] = {
        {"wrong id outside", vlanArp(1, "198.51.100.20", {"10", "20"}, 2), "198.51.100.20"},
        {"wrong id inside", vlanArp(2, "198.51.100.21", {"10", "20"}, 2), "198.51.100.21"},
        {"one extra tag", vlanArp(3, "198.51.100.22", {"10"}, 2), "198.51.100.22"},
        {"untagged reply", vlanArp(4, "198.51.100.23", {"10"}, 2), "198.51.100.23"},
        {"ARP request", vlanArp(5, "198.51.100.24", {"10"}, 2), "198.51.100.24"},
        {"other sender", vlanArp(6, "198.51.100.25", {"10"}, 2), "198.51.100.25"},
        {"27-byte ARP", vlanArp(7, "198.51.100.27", {"10"}, 2), "198.51.100.27"},
        {"no answer, time-out 0", vlanArp(8, "198.51.100.99", {}, 0), "198.51.100.99"},
    };
    // All eight run together, so the test costs about one 2 s wait instead of seven in a row.
    std::vector<CliRun> runs = allOf(cases);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const CliRun& r = runs[i];
        CliLine l = r.last(eIPC_rpt_VLANARP_result);
        EXPECT_EQ(r.r.exitCode, 1) << cases[i].what << r.r.out << r.r.err;
        EXPECT_EQ(l.num("overall_step"), 5) << cases[i].what;
        // The MAC stays zero, which shows that nothing of a refused answer was stored on the way.
        EXPECT_EQ(l.f["mac_addr"], "00:00:00:00:00:00") << cases[i].what;
        EXPECT_EQ(l.num("host_resp"), 0) << cases[i].what;
        // Not before the deadline. (A time-out of 0 ends after one receive
        // wait of at most a second, sooner when any frame comes.)
        if (i + 1 < std::size(cases))
            EXPECT_GE(r.seconds, 2.0) << cases[i].what;
    }
    // The answers came (the responder sent them), and exactly one request
    // went out for each test.
    for (const Case& c : cases) {
        // The sender address keeps the count to the requests of the tests themselves. ARP requests
        // from another sender, such as one used as a wrong answer, are left out.
        auto requests = cap.frames("arp.opcode == 1 && arp.src.proto_ipv4 == 198.51.100.2 && arp.dst.proto_ipv4 == " +
                                       std::string(c.target),
                                   {"frame.number"}, 1);
        // Also shows that a request is not repeated during the 2 s wait.
        EXPECT_EQ(requests.size(), 1u) << c.what;
    }
    // Looks for frames from the MAC of the first case. Without it, a responder that never spoke
    // would give the same failed reports.
    EXPECT_FALSE(cap.frames("eth.src == 02:00:00:00:00:20", {"frame.number"}).empty());
}

// Covers the two ways a 60 s test ends early. Both runs must stay under 30 s, which tells them
// apart from a test that reached its deadline.
TEST_F(VlanWorld, VlanArpWithoutDeviceOrStopped)
{
    // Without its device the test ends at once: nothing asked, step init.
    bed_->attr(7, "devname", "");
    CliRun noDev = cli(vlanArp(7, "198.51.100.10", {"10"}, 60));
    // Put back before anything is checked, since the agent is shared and later tests use port 7
    // again.
    bed_->attr(7, "devname", "eth1");
    EXPECT_EQ(noDev.r.exitCode, 1) << noDev.r.out << noDev.r.err;
    EXPECT_EQ(noDev.last(eIPC_rpt_VLANARP_result).num("overall_step"), 3);
    EXPECT_LT(noDev.seconds, 30.0);   // far from the 60 s deadline it would have spun to

    // SIGTERM in the wait: the final report still goes out.
    auto pending = std::async(std::launch::async, cli, vlanArp(8, "198.51.100.99", {"10"}, 60));
    // Filled inside the predicate, so it holds the very processes that the successful poll found.
    std::set<pid_t> jobs;
    // The signal may only be sent once the job exists. Should this assertion fail, the future's
    // destructor still waits for the client to end before the test returns.
    ASSERT_TRUE(eventually([&] { return !(jobs = jobsNamed(bed_->agent(), "arpreq-test")).empty(); }, kHangGuardMs));
    for (pid_t p : jobs)
        kill(p, SIGTERM);
    CliRun stopped = pending.get();
    // Step 5 is also what a passed deadline gives; only the run time below shows that the signal
    // ended the wait.
    EXPECT_EQ(stopped.last(eIPC_rpt_VLANARP_result).num("overall_step"), 5) << stopped.r.out << stopped.r.err;
    EXPECT_LT(stopped.seconds, 30.0);
}

// Resolves addresses over IPv4 and IPv6 on seven ports at once, then stops an eighth test in the
// middle of its wait.
TEST_F(VlanWorld, AddressResolution)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // Expected flag_resolved, and with it the exit code: 0 when resolved, 1 when not.
        int resolved;
        // True expects the far kernel's MAC, false an all-zero one.
        bool peerMac;
    } cases[] = {
        {"IPv4 kernel peer", {"addrres", "--port", "1", "--host", VlanTestbed::kPeer4}, 1, true},
        {"IPv6 kernel peer", {"addrres", "--port", "2", "--inet6", "--host", VlanTestbed::kPeer6}, 1, true},
        {"silent address", {"addrres", "--port", "3", "--host", "198.51.100.99", "--time-out", "1"}, 0, false},
        {"IPv4, time-out 0: one second", {"addrres", "--port", "4", "--host", "198.51.100.99", "--time-out", "0"}, 0,
         false},
        {"IPv6, time-out 0: no wait", {"addrres", "--port", "5", "--inet6", "--host", VlanTestbed::kPeer6,
                                       "--time-out", "0"},
         0, false},
        {"reply tagged 10 to an untagged request", {"addrres", "--port", "6", "--host", "198.51.100.30", "--time-out", "1"},
         0, false},
        {"magic", {"addrres", "--port", "7", "--host", VlanTestbed::kPeer4, "--magic", "-77"}, 1, true},
    };
    std::vector<CliRun> runs = allOf(cases);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        CliLine l = runs[i].last(eIPC_rpt_NetAddrRes_result);
        EXPECT_EQ(runs[i].r.exitCode, c.resolved ? 0 : 1) << c.what << runs[i].r.out << runs[i].r.err;
        EXPECT_EQ(l.num("flag_resolved"), c.resolved) << c.what;
        // The last report must be the final one, not one sent while the test was still running.
        EXPECT_EQ(l.num("flag_running"), 0) << c.what;
        EXPECT_EQ(l.f["mac_addr"], c.peerMac ? bed_->peerMac() : "00:00:00:00:00:00") << c.what;
        if (c.resolved)
            EXPECT_GT(l.num("host_resp"), 0) << c.what;
    }
    // Row 3 is the IPv4 test with time-out 0, which still waits one second. The indices here and
    // below follow the order of the table.
    EXPECT_GE(runs[3].seconds, 1.0);
    EXPECT_EQ(runs[1].last(eIPC_rpt_NetAddrRes_result).num("use_inet6"), 1);
    // A negative magic must keep its sign on the way to the agent and back.
    EXPECT_EQ(runs[6].last(eIPC_rpt_NetAddrRes_result).num("res_magic"), -77);

    // A stop ends the wait; the final report says not resolved.
    auto pending = std::async(std::launch::async, cli,
                              std::vector<std::string>{"addrres", "--port", "8", "--host", "198.51.100.99",
                                                       "--time-out", "60"});
    // Waits for the job, so that the stop meets a running test.
    ASSERT_TRUE(eventually([&] { return !jobsNamed(bed_->agent(), "addrres-test").empty(); }, kHangGuardMs));
    // The stop is a client run of its own on the same port. It succeeds by itself, while the first
    // client receives the final report.
    CliRun stop = cli({"addrres", "--port", "8", "--stop"});
    EXPECT_EQ(stop.r.exitCode, 0);
    CliRun stopped = pending.get();
    EXPECT_EQ(stopped.last(eIPC_rpt_NetAddrRes_result).num("flag_resolved"), 0) << stopped.r.out;
    EXPECT_LT(stopped.seconds, 30.0);
}

// Follows four streams from configuration to close, with pings and ARPs in between, and ends by
// comparing the agent's threads and descriptors with what it had before the streams were opened.
TEST_F(VlanWorld, StreamsArpAndPing)
{
    AgentUnderTest& agent = bed_->agent();
    // Taken before anything is configured; the count must be the same again after the close.
    const int tasks = taskCount(agent.pid());
    // An ASSERT inside a lambda leaves only the lambda. A failed configuration marks the test as
    // failed, but the lines after the call still run.
    auto config = [&](int i, std::vector<std::string> extra) {
        std::vector<std::string> a = {"stream-config", "--port", "1", "--index", std::to_string(i)};
        a.insert(a.end(), extra.begin(), extra.end());
        ASSERT_EQ(cli(a).r.exitCode, 0);
    };
    for (int i = 0; i < 4; ++i)
        config(i, {"--ip", "198.51.100." + std::to_string(50 + i), "--netmask", "255.255.255.0"});
    // A second call for the same stream adds the tag and leaves the address .53 from the loop in
    // place. Stream 3 is the one that asks inside VLAN 10 below.
    config(3, {"--vlan", "10"});
    // The streams' devices exist now; what the tests open is theirs alone.
    const std::set<int> fds = proc::fds(agent.pid());
    // Opens the first four, indices 0 to 3. The client may return before the links are up, hence
    // the polling that follows.
    ASSERT_EQ(cli({"stream-open", "--port", "1", "--num", "4"}).r.exitCode, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(eventually(
            [&] { return agentNsLinkUp("tap_0_" + std::to_string(i)); }, kHangGuardMs))
            << i;
    EXPECT_FALSE(agentNsLinkUp("tap_0_4"));

    // Unrelated ping of the unit: a stream ping stop must leave it alone.
    Peer unrelated;
    std::string why;
    // Started by the test in the agent's namespace, so it has the same process name as the
    // streams' pings but is no child of the agent. A stop that went by name would end it.
    ASSERT_TRUE(unrelated.start(bed_->agentNs(), {"ping", "-q", "-i", "1", "127.0.0.1"}, {}, &why)) << why;

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int success;
        std::string mac;   // stream ARP only
    } cases[] = {
        {"ping the peer", {"stream-ping", "--port", "1", "--index", "0", "--host", VlanTestbed::kPeer4}, 1, ""},
        {"ARP the peer", {"stream-arp", "--port", "1", "--index", "1", "--host", VlanTestbed::kPeer4}, 1,
         bed_->peerMac()},
        {"gratuitous ARP, no reply", {"stream-arp", "--port", "1", "--index", "2", "--host", "198.51.100.99",
                                      "--gratuitous", "--mac", "0a:0b:0c:0d:0e:0f"},
         0, "0a:0b:0c:0d:0e:0f"},
        {"ARP inside VLAN 10", {"stream-arp", "--port", "1", "--index", "3", "--host", "198.51.100.41"}, 1,
         "02:00:00:00:00:41"},
    };
    std::vector<CliRun> runs = allOf(cases);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // A row without a MAC is a ping and has another report type than an ARP.
        const int type = c.mac.empty() ? eIPC_rpt_EthStream_PING_result : eIPC_rpt_EthStream_ARP_result;
        CliLine l = runs[i].last(type);
        EXPECT_EQ(l.num("bSuccess"), c.success) << c.what << runs[i].r.out << runs[i].r.err;
        EXPECT_EQ(runs[i].r.exitCode, c.success ? 0 : 1) << c.what;
        EXPECT_EQ(l.num("overall_step"), 0) << c.what;
        // The gratuitous ARP reports the MAC it was given, although nobody replied.
        if (!c.mac.empty())
            EXPECT_EQ(l.f["dstMac"], c.mac) << c.what;
    }
    // Row 2 is the gratuitous ARP. With no reply and no --wait given, it must stay for at least 7
    // s before it reports.
    EXPECT_GE(runs[2].seconds, 7.0);

    // The first request lost, the second answered: success. Nobody there:
    // a report all the same, failed.
    std::vector<CliRun> pings = all({{"stream-ping", "--port", "1", "--index", "0", "--host", "198.51.100.40"},
                                  {"stream-ping", "--port", "1", "--index", "1", "--host", "198.51.100.98"}});
    EXPECT_EQ(pings[0].last(eIPC_rpt_EthStream_PING_result).num("bSuccess"), 1) << pings[0].r.out;
    EXPECT_EQ(pings[1].last(eIPC_rpt_EthStream_PING_result).num("bSuccess"), 0) << pings[1].r.out;
    EXPECT_EQ(pings[1].r.exitCode, 1);

    // A ping stop ends the streams' pings only.
    auto longPing = std::async(std::launch::async, cli,
                               std::vector<std::string>{"stream-ping", "--port", "1", "--index", "2", "--host",
                                                        "198.51.100.97", "--wait", "8"});
    // The ping program runs two levels below the agent, as a child of the job. Waiting for it
    // makes sure that the stop has a running ping to end.
    ASSERT_TRUE(eventually(
        [&] {
            for (pid_t c : proc::children(agent.pid()))
                for (pid_t g : proc::children(c))
                    if (proc::comm(g) == "ping")
                        return true;
            return false;
        },
        kHangGuardMs));
    EXPECT_EQ(cli({"stream-ping", "--port", "1", "--stop"}).r.exitCode, 0);
    CliRun stoppedPing = longPing.get();
    // A stopped ping sends no result at all, unlike one that failed, which reports bSuccess 0.
    EXPECT_TRUE(linesOfType(stoppedPing.lines, eIPC_rpt_EthStream_PING_result).empty()) << stoppedPing.r.out;
    EXPECT_TRUE(unrelated.running());
    // Neither the job nor its ping may be left below the agent.
    EXPECT_TRUE(eventually([&] { return proc::children(agent.pid()).empty(); }, kHangGuardMs));

    // Port 7 has no streams; stream 10 does not exist.
    CliRun port7 = cli({"stream-arp", "--port", "7", "--index", "0", "--host", VlanTestbed::kPeer4, "--wait", "1"});
    // 2 is set apart from the 1 of a test that ran and reported failure.
    EXPECT_EQ(port7.r.exitCode, 2);
    CliRun index10 = cli({"stream-arp", "--port", "1", "--index", "10", "--host", VlanTestbed::kPeer4, "--wait", "1"});
    EXPECT_EQ(index10.r.exitCode, 2);
    // Valid indices are 0 to 9. The log line shows that the agent itself received the request for
    // stream 10 and dropped it.
    EXPECT_TRUE(agent.waitLog([](const std::string& log) { return log.find("for stream 10 dropped") != std::string::npos; },
                              kHangGuardMs));
    // All ten devices exist although only four streams were opened, and index 10 has not added
    // another.
    EXPECT_EQ(tapDevices(), 10);

    ASSERT_EQ(cli({"stream-close", "--port", "1"}).r.exitCode, 0);
    EXPECT_TRUE(eventually([&] { return !agentNsLinkUp("tap_0_0"); }, kHangGuardMs));
    // The threads end some time after the client has returned, so the count is polled. The
    // descriptors are then compared as a set, number by number, with those seen before the open.
    EXPECT_TRUE(eventually([&] { return taskCount(agent.pid()) == tasks; }, kHangGuardMs));
    EXPECT_TRUE(eventually([&] { return proc::fds(agent.pid()) == fds; }, kHangGuardMs));
    unrelated.stop();
}

// Loads all ten streams with UDP and asks for an address through each of them meanwhile. The ARPs
// must succeed and the traffic must get through as well.
TEST_F(VlanWorld, TenStreamsArpWhileTrafficRunsThroughThem)
{
    AgentUnderTest& agent = bed_->agent();
    const int tasks = taskCount(agent.pid());
    std::vector<std::vector<std::string>> configs;
    for (int i = 0; i < 10; ++i) {
        const std::string index = std::to_string(i);
        configs.push_back({"stream-config", "--port", "1", "--index", index, "--ip",
                           "198.51.100." + std::to_string(60 + i), "--netmask", "255.255.255.0"});
        // Clears a tag left by an earlier test, such as the VLAN 10 of stream 3. The far kernel
        // answers untagged only, so a tagged stream would get no reply.
        configs.push_back({"stream-config", "--port", "1", "--index", index, "--no-vlan"});
    }
    for (const CliRun& r : all(configs))
        ASSERT_EQ(r.r.exitCode, 0);
    // Taken after the configuration, as that may create the devices, and before the open.
    const std::set<int> fds = proc::fds(agent.pid());
    ASSERT_EQ(cli({"stream-open", "--port", "1", "--num", "10"}).r.exitCode, 0);
    // The streams come up from the last to the first.
    ASSERT_TRUE(eventually([&] { return agentNsLinkUp("tap_0_0"); }, kHangGuardMs));

    // UDP through every stream to a server of its own on the far host.
    std::vector<std::unique_ptr<Peer>> servers, clients;
    std::string why;
    // The server's output goes to a file, so the test can read from it when the server is ready.
    auto serverOut = [&](int i) { return agent.root() + "/iperf3-s" + std::to_string(i) + ".out"; };
    // Stream i has port 5301 + i, so 5301 to 5310. With -1 a server ends after one client, and
    // --forceflush brings its lines to the file without waiting in a buffer.
    for (int i = 0; i < 10; ++i) {
        Peer::Options so;
        so.stdoutPath = serverOut(i);
        servers.push_back(std::make_unique<Peer>());
        ASSERT_TRUE(servers.back()->start(bed_->farNs(),
                                          {"iperf3", "-s", "-1", "--forceflush", "-p", std::to_string(5301 + i)}, so,
                                          &why))
            << why;
    }
    for (int i = 0; i < 10; ++i) {
        // A client may start only when its own server listens; otherwise its connection would be
        // refused.
        ASSERT_TRUE(servers[i]->waitUntil(
            [&] {
                // Opened afresh on each poll, to read what the server has written by then.
                std::ifstream f(serverOut(i));
                std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
                return s.find("listening") != std::string::npos;
            },
            kHangGuardMs));
        clients.push_back(std::make_unique<Peer>());
        Peer::Options co;
        co.stdoutPath = agent.root() + "/iperf3-c" + std::to_string(i) + ".out";
        // Errors go to the same file as the output, so one file tells why a client failed.
        co.stderrPath = co.stdoutPath;
        // Binds both the source address and the device. All ten addresses lie in one subnet, so
        // the address alone would not settle which TAP device carries the traffic.
        ASSERT_TRUE(clients.back()->start(bed_->agentNs(),
                                          {"iperf3", "-c", VlanTestbed::kPeer4, "-p", std::to_string(5301 + i), "-u",
                                           "-b", "1M", "-t", "6", "-B", "198.51.100." + std::to_string(60 + i),
                                           "--bind-dev", "tap_0_" + std::to_string(i)},
                                          co, &why))
            << why;
    }
    std::vector<std::vector<std::string>> arps;
    for (int i = 0; i < 10; ++i)
        arps.push_back({"stream-arp", "--port", "1", "--index", std::to_string(i), "--host", VlanTestbed::kPeer4});
    // Started while the clients have 6 s of traffic to send, ten ARPs at once.
    std::vector<CliRun> runs = all(arps);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(runs[i].last(eIPC_rpt_EthStream_ARP_result).num("bSuccess"), 1) << i << runs[i].r.out;
        // Printed for the reader only; no bound is set on the time.
        printf("stream %d: ARP reported after %.2f s\n", i, runs[i].seconds);
    }
    for (int i = 0; i < 10; ++i) {
        std::ifstream f(agent.root() + "/iperf3-c" + std::to_string(i) + ".out");
        std::string out((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(clients[i]->waitExit(kHangGuardMs), 0) << "iperf3 through stream " << i << ": " << out;
    }
    for (auto& s : servers)
        s->stop();

    ASSERT_EQ(cli({"stream-close", "--port", "1"}).r.exitCode, 0);
    // The same three checks as after the four streams: threads, descriptors and children return to
    // what they were before the open.
    EXPECT_TRUE(eventually([&] { return taskCount(agent.pid()) == tasks; }, kHangGuardMs));
    EXPECT_TRUE(eventually([&] { return proc::fds(agent.pid()) == fds; }, kHangGuardMs));
    EXPECT_TRUE(eventually([&] { return proc::children(agent.pid()).empty(); }, kHangGuardMs));
}

}  // namespace
