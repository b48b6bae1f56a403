// The transfer tests end to end: netagent in a namespace of its own, driven
// by iptools-cli, against vsftpd, nginx and socat in a peer namespace (and on
// the agent's loopback), over IPv4 and IPv6.
#include "agent_under_test.h"
#include "netns.h"
#include "transfer_testbed.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using b500test::AgentUnderTest;
using b500test::NetNs;
using transfertest::TransferPeers;

namespace {

// The ull suffix makes the arithmetic 64-bit: 5 * kGiB below is 5,368,709,120, which no 32-bit
// integer can hold.
constexpr uint64_t kGiB = 1ull << 30;
constexpr const char* kSilentHost = transfertest::TransferTestbed::kSilentHost;

// Takes the left list by value and appends to that copy, so the caller's list stays as it was. A
// braced list cannot be an operand of +, which is why the calls spell out
// std::vector<std::string>{...} on the right. Argument-dependent lookup searches only std for
// these operands, so a call from inside another namespace with an operator+ of its own would not
// find this one.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using Line = transfertest::CliLine;

std::vector<Line> ofType(const std::vector<Line>& all, int type)
{
    return transfertest::linesOfType(all, type);
}

std::vector<Line> parse(const std::string& out)
{
    return transfertest::parseCliLines(out);
}

// Adds up the comparisons, 0 or 1 for each line. Comparing with 1 keeps any other value out of the
// sum, such as the -1 that the line-rate test expects for a field the client did not show.
int runningCount(const std::vector<Line>& lines)
{
    int n = 0;
    for (const Line& l : lines)
        n += l.num("flag_running") == 1;
    return n;
}

// Received bytes of an interface in the namespace, from its /proc/net/dev.
uint64_t rxBytes(NetNs& ns, const std::string& dev)
{
    // The kernel shows the network namespace of the reading process under /proc/net, so cat has to
    // run inside ns; reading the file from the test process would give the counters of the test's
    // own namespace.
    auto r = ns.run({"cat", "/proc/net/dev"});
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        // The two heading lines of the table have no colon and are skipped here.
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // Names are padded on the left for alignment, so the leading blanks go before the
        // comparison: "  eth0" becomes "eth0". The match is on the whole name.
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        if (name == dev)
            return std::stoull(line.substr(colon + 1));
    }
    // An interface that is not listed counts as 0, the same as one that has received nothing.
    return 0;
}

// The testbed with vsftpd, nginx and a sink in the peer namespace (vsftpd
// also on .3 without anonymous password, and on IPv6) and on the agent's
// loopback.
class Env : public transfertest::TransferTestbed {
public:
    // Brings the testbed up, then creates the files, then starts the servers. The first step that
    // fails ends the sequence with false, and SetUpTestSuite puts the text from why into the
    // message that fails the tests.
    bool start(std::string* why)
    {
        // Tests below search the agent's log for texts such as "send ctrl: PASS", "redirect(20)"
        // and "create new session(index=7)". The levels chosen here have to keep those lines in
        // the log.
        if (!up({"FTPTEST_DBGLEVEL=dbg0", "HTTPTEST_DBGLEVEL=dbg0", "TCPTHRPT_DBGLEVEL=inf"}, why))
            return false;
        // Both sets of peers get the same files, so a path works against either address. The files
        // are sparse, so even 5G needs hardly any disk space. The size of odd is 1,048,577, one
        // byte over 1 MiB, so a copy in power-of-two blocks ends with a partial one.
        for (TransferPeers* p : {&peers(), &local()})
            if (!p->sparseFile("1G", kGiB, why) || !p->sparseFile("small", 1000, why) ||
                !p->sparseFile("odd", 1048577, why) || !p->sparseFile("slow", 1 << 20, why) ||
                !p->sparseFile("5G", 5 * kGiB, why))
                return false;
        password = passwordFile();
        // The loopback sink takes 5002, not 5001, because the server test lets the agent listen on
        // 5001 and waits until ss shows a listener there; a sink on that port in the agent's
        // namespace would satisfy the wait too early. The sink on 5001 lives in the peer namespace
        // and does not collide.
        return peers().startFtp("192.0.2.2", 21, false, why) && peers().startFtp("2001:db8::2", 21, false, why) &&
               peers().startFtp("192.0.2.3", 21, true, why) &&
               peers().startHttp({"192.0.2.2", "2001:db8::2"}, 80, why) && peers().startSink(5001, why) &&
               local().startFtp("127.0.0.1", 21, false, why) && local().startHttp({"127.0.0.1"}, 80, why) &&
               local().startSink(5002, why);
    }
    std::string password;
};

// Shared by all tests of the suite. An empty g_skip after the suite's set-up means that g_env is
// ready; otherwise it holds the reason why no test body may run, and g_env may be null.
Env* g_env = nullptr;
std::string g_skip;

}  // namespace

// Builds one Env for the whole suite, since namespaces and servers are costly to start, and
// decides once whether the tests can run. A missing prerequisite skips every test, while a testbed
// that does not come up fails every test. Tests share the agent, its log and the uploaded files,
// so a test that looks for its own log lines has to remember where the log ended before it
// started.
class TransferNetns : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_skip = b500test::netnsUnavailable();
        if (!g_skip.empty())
            return;
        // The loop does not stop at the first missing program, so the message names the last one
        // that is missing.
        for (const char* prog : {"/usr/sbin/vsftpd", "/usr/sbin/nginx", "/usr/bin/socat"})
            if (access(prog, X_OK) != 0)
                g_skip = std::string(prog) + " is not installed";
        if (!g_skip.empty())
            return;
        g_env = new Env;
        std::string why;
        // SetUp recognises this prefix and fails instead of skipping; the two texts have to stay
        // the same. The Env stays allocated after a failure and is deleted by TearDownTestSuite.
        if (!g_env->start(&why))
            g_skip = "set-up failed: " + why;
    }
    static void TearDownTestSuite()
    {
        delete g_env;
        g_env = nullptr;
    }
    void SetUp() override
    {
        if (!g_skip.empty()) {
            // rfind with position 0 can match only at the start, so this asks whether the text
            // begins with the prefix. After FAIL or GTEST_SKIP here, GoogleTest does not run the
            // test body, which keeps env() from dereferencing a null pointer.
            if (g_skip.rfind("set-up failed", 0) == 0)
                FAIL() << g_skip;
            GTEST_SKIP() << g_skip;
        }
    }
    Env& env() { return *g_env; }

    // The arguments common to FTP runs on port 1 of the agent; callers append the mode, such as
    // --passive, and further options with operator+.
    std::vector<std::string> ftpArgs(const std::string& cmd, const std::string& host, const std::string& path)
    {
        return {cmd, "--port", "1", "--host", host, "--path", path, "--user", "anonymous", "--password-file",
                env().password};
    }
};

// Passive and active mode over both IP versions. Each run has to deliver the exact file size, end
// with a report that is no longer running, and keep the password out of the client's output.
TEST_F(TransferNetns, FtpGetVariants)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        uint64_t size;
    } rows[] = {
        {"passive", {"--host", "192.0.2.2", "--path", "/pub/1G", "--passive"}, kGiB},
        {"active", {"--host", "192.0.2.2", "--path", "/pub/odd", "--active"}, 1048577},
        {"epsv", {"--inet6", "--host", "2001:db8::2", "--path", "/pub/1G", "--passive"}, kGiB},
        {"eprt", {"--inet6", "--host", "2001:db8::2", "--path", "/pub/odd", "--active"}, 1048577},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {"ftpget", "--port", "1", "--user", "anonymous", "--password-file",
                                         env().password};
        args.insert(args.end(), row.args.begin(), row.args.end());
        auto r = env().cli(args);
        EXPECT_EQ(r.exitCode, 0) << row.name << "\n" << r.out << r.err;
        auto lines = ofType(parse(r.out), 20114);
        ASSERT_FALSE(lines.empty()) << row.name;
        const Line& last = lines.back();
        EXPECT_EQ(last.num("flag_running"), 0) << row.name;
        EXPECT_EQ(static_cast<uint64_t>(last.num("data_size")), row.size) << row.name;
        EXPECT_EQ(last.num("overall_step"), 6) << row.name;
        // Running lines about once a second while the data flows.
        long long seconds = last.num("data_time") / 1000;
        // One start report plus one a second, with one more or less allowed for timing. A
        // data_time of 2,500 ms gives seconds = 2, so 2 to 4 running lines pass.
        EXPECT_GE(runningCount(lines), 1 + seconds - 1) << row.name;
        EXPECT_LE(runningCount(lines), 1 + seconds + 1) << row.name;
        EXPECT_EQ(r.out.find("guest@example"), std::string::npos);
    }
    // No mark is used here, so the search covers the agent's entire log so far, including what
    // earlier tests caused.
    EXPECT_EQ(env().agent().err().find("guest@example"), std::string::npos) << "the password is never logged";
    // EPSV and EPRT are the FTP commands that can carry IPv6 data connections, where PASV and PORT
    // know only IPv4 addresses.
    EXPECT_NE(env().agent().err().find("EPSV"), std::string::npos);
    EXPECT_NE(env().agent().err().find("EPRT"), std::string::npos);
}

// A byte counter cut to 32 bits would end at 5,368,709,120 - 4,294,967,296 = 1,073,741,824, which
// looks like a complete 1 GiB transfer. The file is larger than 4 GiB to make such a loss visible.
TEST_F(TransferNetns, FtpGetFiveGiBCountsAll64Bits)
{
    auto r = env().cli(ftpArgs("ftpget", "192.0.2.2", "/pub/5G") + std::vector<std::string>{"--passive"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    auto lines = ofType(parse(r.out), 20114);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().num("data_size"), 5368709120LL);
}

TEST_F(TransferNetns, FtpLoginWithoutPasswordAndMissingFile)
{
    // The log only grows during the suite, so its length now marks where the lines of this run
    // begin.
    size_t mark = env().agent().err().size();
    auto r = env().cli(ftpArgs("ftpget", "192.0.2.3", "/pub/small") + std::vector<std::string>{"--passive"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string log = env().agent().err().substr(mark);
    // USER has to be found first; otherwise the missing PASS below would also pass on an empty
    // log.
    EXPECT_NE(log.find("USER anonymous"), std::string::npos) << log;
    EXPECT_EQ(log.find("send ctrl: PASS"), std::string::npos) << "230 on USER: no PASS";

    auto missing = env().cli(ftpArgs("ftpget", "192.0.2.2", "/pub/nothing") + std::vector<std::string>{"--passive"});
    EXPECT_EQ(missing.exitCode, 1);
    auto lines = ofType(parse(missing.out), 20114);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().num("ctrlget_step"), 5);
}

// Uploads 100 MiB over each IP version and compares two independent figures: the count in the
// client's final report and the size of the file stored at the peer. Each version uses its own
// name, so the second run cannot pass on the file of the first.
TEST_F(TransferNetns, FtpPutStoresTheSize)
{
    for (bool v6 : {false, true}) {
        std::string name = v6 ? "up6" : "up4";
        std::vector<std::string> args = {"ftpput", "--port", "1", "--host", v6 ? "2001:db8::2" : "192.0.2.2",
                                         "--path", "/incoming/" + name, "--user", "anonymous", "--password-file",
                                         env().password, "--size", "104857600", "--passive"};
        if (v6)
            args.push_back("--inet6");
        auto r = env().cli(args);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        auto lines = ofType(parse(r.out), 20115);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().num("data_size"), 104857600);
        EXPECT_EQ(env().peers().uploadedSize(name), 104857600);
    }
}

// Each row gives the expected exit code and body size; -1 means that the size is not checked. Both
// redirect URLs have to end at a body of 1000 bytes, and the endless redirect has to be given up
// by the agent itself.
TEST_F(TransferNetns, HttpGetVariants)
{
    struct Row {
        const char* url;
        int exit;
        long long size;
    } rows[] = {
        {"http://192.0.2.2/1G", 0, static_cast<long long>(kGiB)},
        {"http://[2001:db8::2]/odd", 0, 1048577},
        {"http://192.0.2.2/redir-rel", 0, 1000},
        {"http://192.0.2.2/redir-abs", 0, 1000},
        {"http://192.0.2.2/loop", 1, -1},
        {"http://192.0.2.2/missing", 1, -1},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {"httpget", "--port", "1", "--url", row.url};
        // Square brackets in a URL enclose a literal IPv6 address, so they decide whether --inet6
        // is needed.
        if (std::string(row.url).find('[') != std::string::npos)
            args.push_back("--inet6");
        // Taken anew for each row, so a "404" or "too many redirects" from one URL cannot satisfy
        // the check of another.
        size_t mark = env().agent().err().size();
        auto r = env().cli(args);
        EXPECT_EQ(r.exitCode, row.exit) << row.url << "\n" << r.out << r.err;
        auto lines = ofType(parse(r.out), 20116);
        ASSERT_FALSE(lines.empty()) << row.url;
        if (row.size >= 0)
            EXPECT_EQ(lines.back().num("size_data"), row.size) << row.url;
        std::string log = env().agent().err().substr(mark);
        if (std::string(row.url).find("loop") != std::string::npos) {
            EXPECT_NE(log.find("too many redirects"), std::string::npos);
            EXPECT_NE(log.find("redirect(20)"), std::string::npos);
            EXPECT_EQ(lines.back().num("step_prepare"), 5);
        }
        if (std::string(row.url).find("missing") != std::string::npos)
            EXPECT_NE(log.find("http status 404"), std::string::npos);
    }
}

TEST_F(TransferNetns, HttpSlowBodyReportsAboutOnceASecond)
{
    auto r = env().cli({"httpget", "--port", "1", "--url", "http://192.0.2.2/slow"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    auto lines = ofType(parse(r.out), 20116);
    ASSERT_FALSE(lines.empty());
    // Whole seconds, rounded down. A time_data of 4,200 ms gives 4, so the bounds below allow 5 to
    // 8 running lines.
    long long seconds = lines.back().num("time_data") / 1000;
    EXPECT_GE(seconds, 3);
    // The start, connect and request reports, then one a second while bytes
    // come in and at least one every 2 s (nginx sends its limited body in
    // bursts, so a second can pass without a byte).
    EXPECT_GE(runningCount(lines), 3 + seconds / 2) << r.out;
    EXPECT_LE(runningCount(lines), 3 + seconds + 1) << r.out;
}

TEST_F(TransferNetns, TcpClientReportsEverySecond)
{
    auto r = env().cli({"tcpthrpt", "--port", "1", "--client", "--host", "192.0.2.2", "--remport", "5001", "--time", "5"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    auto lines = ofType(parse(r.out), 20118);
    ASSERT_FALSE(lines.empty());
    // The start report and one for each of the 5 s make 6, with one either way for timing.
    EXPECT_GE(runningCount(lines), 5);
    EXPECT_LE(runningCount(lines), 7);
    EXPECT_EQ(lines.back().num("flag_running"), 0);
    EXPECT_EQ(lines.back().num("flag_failed"), 0);
    EXPECT_GT(lines.back().num("size_tran"), 0);
}

TEST_F(TransferNetns, TcpClientToSilentAddressGivesUpAfterAboutThreeSeconds)
{
    // The time covers the whole client run. The lower bound shows that the connect really waited
    // for answers instead of failing at once, as it would on a refused port.
    auto t0 = std::chrono::steady_clock::now();
    auto r = env().cli({"tcpthrpt", "--port", "1", "--client", "--host", kSilentHost, "--remport", "5001", "--time", "5"});
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    auto lines = ofType(parse(r.out), 20118);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().num("err_connect"), 1);
    EXPECT_EQ(lines.back().num("flag_abort"), 1);
    // TCP_SYNCNT ends the connect after about 3 s, where the kernel's
    // default retries would take two minutes.
    EXPECT_GE(took, std::chrono::milliseconds(2500));
    EXPECT_LT(took, std::chrono::seconds(30)) << "a hang guard only";
}

// One thread runs the client that starts the server and collects its reports, while this one waits
// for the listener, connects eight sources, waits for the eighth session and sends the stop. The
// reports are checked only after the join.
TEST_F(TransferNetns, TcpServerWithEightSourcesAndStop)
{
    // The starting client shows every report; a second one sends the stop.
    const std::vector<std::string> server = {"--cookie", "4660", "tcpthrpt", "--port", "1", "--server", "--locport",
                                             "5001"};
    size_t mark = env().agent().err().size();
    b500::ProcessResult r;
    // The call returns only when the session is over, hence the thread. It writes r, so r must not
    // be read before cli.join().
    std::thread cli([&]() { r = env().cli(server + std::vector<std::string>{"--wait", "60"}, 90000); });
    // Looks every 20 ms, up to 1000 times, so it gives up after 20 s or a little more. The search
    // starts at mark, which keeps sessions logged by earlier tests from matching.
    auto agentLogHas = [&](const std::string& text) {
        for (int i = 0; i < 1000; ++i) {
            if (env().agent().err().find(text, mark) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    // The sources connect once the server listens.
    bool listening = false;
    // -H drops the heading of ss, so any output at all means that a socket listens on 5001.
    for (int i = 0; i < 1000 && !listening; ++i) {
        auto ss = env().agentNs().run({"ss", "-Hltn", "sport = :5001"});
        listening = !ss.out.empty();
        if (!listening)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // EXPECT, not ASSERT: an early return would destroy the std::thread while it is still
    // joinable, which ends the whole process. Without a listener the loop below starts no sources,
    // but the stop and the join still happen.
    EXPECT_TRUE(listening);
    std::vector<std::unique_ptr<b500test::Peer>> sources;
    for (int i = 0; i < 8 && listening; ++i) {
        auto p = std::make_unique<b500test::Peer>();
        std::string why;
        EXPECT_TRUE(p->start(env().peerNs(),
                             {"socat", "-u", "-b", "131072", "OPEN:/dev/zero", "TCP:192.0.2.1:5001"}, {}, &why))
            << why;
        sources.push_back(std::move(p));
    }
    // Indexes count from 0, so 7 is the eighth session. Stopping before it exists would leave the
    // maximum below 8.
    EXPECT_TRUE(agentLogHas("create new session(index=7)"));
    EXPECT_EQ(env().cli(server + std::vector<std::string>{"--stop"}).exitCode, 0);
    cli.join();
    for (auto& p : sources)
        p->stop(1000);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    auto all = parse(r.out);
    int maxRun = 0;
    for (const Line& l : ofType(all, 20118))
        maxRun = std::max<int>(maxRun, static_cast<int>(l.num("srvses_runnum")));
    EXPECT_EQ(maxRun, 8) << r.out;
    // Reports of every session while it runs, then each session's final
    // report, then the server's, last of all.
    std::set<long long> running, finals;
    // The conditional picks one of the two sets and the index goes into it. Sets drop repeats, so
    // a size of 8 means eight different sessions however often each one reported.
    for (const Line& l : ofType(all, 20119))
        (l.num("flag_running") ? running : finals).insert(l.num("srvses_index"));
    EXPECT_EQ(running.size(), 8u) << r.out;
    EXPECT_EQ(finals.size(), 8u) << r.out;
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().type, 20118);
    EXPECT_EQ(all.back().num("flag_running"), 0);
    EXPECT_EQ(all.back().num("flag_abort"), 1);
}

// Runs every stop case against the same daemon, checks that each ends by abort, and then that the
// daemon holds no more processes or descriptors than before.
TEST_F(TransferNetns, StopInEveryPhaseEndsWithTheAbortReport)
{
    // The stop goes out 1 s into each session; every phase here would go on
    // far longer without it. How soon the final report follows the stop is
    // measured by the transfer_stop benchmark.
    pid_t agentPid = env().agent().pid();
    // Taken once before the first case, so the comparison at the end finds a descriptor left by
    // any of them.
    auto fdsBefore = b500test::proc::fds(agentPid);
    for (const transfertest::StopCase& row : transfertest::stopCases(env().passwordFile())) {
        auto r = env().cli(row.args, 60000);
        auto lines = ofType(parse(r.out), row.finalType);
        ASSERT_FALSE(lines.empty()) << row.name << "\n" << r.out << r.err;
        const Line& last = lines.back();
        EXPECT_EQ(last.num("flag_running"), 0) << row.name;
        EXPECT_EQ(last.num("flag_abort"), 1) << row.name << "\n" << r.out;
        // A hang guard only: the stop, not a time-out, ended the session.
        EXPECT_LT(last.ms, 30000) << row.name << "\n" << r.out;
    }
    // Nothing left behind in the daemon: no zombie, no descriptor.
    bool clean = false;
    // The daemon may reap its children a little after the client has exited, so this looks up to
    // 100 times, 20 ms apart, before it counts a remaining child as left behind.
    for (int i = 0; i < 100 && !clean; ++i) {
        clean = b500test::proc::zombieChildren(agentPid).empty() && b500test::proc::children(agentPid).empty();
        if (!clean)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(clean);
    EXPECT_EQ(b500test::proc::fds(agentPid), fdsBefore);
}

TEST_F(TransferNetns, LineRateFollowsTheInterfaceCounters)
{
    // Both readings enclose the whole client run, so they also count control traffic and packets
    // outside the data phase; the 2 % tolerance has to cover these.
    uint64_t before = rxBytes(env().agentNs(), "eth0");
    auto r = env().cli(ftpArgs("ftpget", "192.0.2.2", "/pub/1G") + std::vector<std::string>{"--passive", "--linerate"});
    uint64_t after = rxBytes(env().agentNs(), "eth0");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    auto lines = ofType(parse(r.out), 20114);
    ASSERT_FALSE(lines.empty());
    const Line& last = lines.back();
    ASSERT_EQ(last.num("with_rx_linerate"), 1);
    // Bytes times 1000 over milliseconds gives bytes a second: 1,100,000,000 bytes in 2,000 ms
    // make 550,000,000, and the reported average may differ by 11,000,000.
    double expected = static_cast<double>(after - before) * 1000.0 / static_cast<double>(last.num("data_time"));
    double got = static_cast<double>(last.num("rx_linerate_avg"));
    EXPECT_NEAR(got, expected, expected * 0.02) << r.out;
    // Without the flag the fields stay 0.
    auto plain = env().cli(ftpArgs("ftpget", "192.0.2.2", "/pub/small") + std::vector<std::string>{"--passive"});
    auto pl = ofType(parse(plain.out), 20114);
    ASSERT_FALSE(pl.empty());
    EXPECT_EQ(pl.back().num("with_rx_linerate"), 0);
    EXPECT_EQ(pl.back().num("rx_linerate_avg"), -1) << "not shown without the flag";
}

TEST_F(TransferNetns, LoopbackRatesAreExactOrSaturated)
{
    // Recomputes the speed from the reported size and time with the same rounding down, capped at
    // the largest 32-bit value. 5,368,709,120 bytes in 2,000 ms must give exactly 2,684,354,560;
    // in 1,000 ms the rate no longer fits and the field must be 4,294,967,295.
    auto check = [](const Line& l, const char* size, const char* time) {
        uint64_t rate = static_cast<uint64_t>(l.num(size)) * 1000 / static_cast<uint64_t>(l.num(time));
        uint64_t field = rate > 0xFFFFFFFFull ? 0xFFFFFFFFull : rate;
        EXPECT_EQ(static_cast<uint64_t>(l.num("speed_avg")), field) << size;
    };
    auto f = env().cli({"ftpget", "--port", "2", "--host", "127.0.0.1", "--path", "/pub/5G", "--user", "anonymous",
                        "--password-file", env().password, "--passive"});
    EXPECT_EQ(f.exitCode, 0) << f.out << f.err;
    auto fl = ofType(parse(f.out), 20114);
    ASSERT_FALSE(fl.empty());
    EXPECT_EQ(fl.back().num("data_size"), 5368709120LL);
    check(fl.back(), "data_size", "data_time");

    auto h = env().cli({"httpget", "--port", "2", "--url", "http://127.0.0.1/1G"});
    EXPECT_EQ(h.exitCode, 0) << h.out << h.err;
    auto hl = ofType(parse(h.out), 20116);
    ASSERT_FALSE(hl.empty());
    EXPECT_EQ(hl.back().num("size_data"), static_cast<long long>(kGiB));
    check(hl.back(), "size_data", "time_data");

    // This run is bounded by time, not size, so only the relation between bytes, time and speed
    // can be checked.
    auto t = env().cli({"tcpthrpt", "--port", "2", "--client", "--host", "127.0.0.1", "--remport", "5002", "--time", "3"});
    EXPECT_EQ(t.exitCode, 0) << t.out << t.err;
    auto tl = ofType(parse(t.out), 20118);
    ASSERT_FALSE(tl.empty());
    check(tl.back(), "size_tran", "time_tot_endms");
}

TEST_F(TransferNetns, HostNamesResolveThroughThePortsDnsServer)
{
    if (access("/usr/sbin/dnsmasq", X_OK) != 0)
        GTEST_SKIP() << "dnsmasq is not installed";
    static bool dnsUp = false;
    if (!dnsUp) {
        std::string why;
        // With --no-resolv and --no-hosts the server answers from --host-record alone: peer.test
        // has an IPv4 and an IPv6 address, and nothing.test has none, whatever the machine's own
        // resolver knows.
        ASSERT_TRUE(env().peers().startServer(
            {"dnsmasq", "--no-daemon", "--no-resolv", "--no-hosts", "--conf-file=/dev/null", "--bind-interfaces",
             "--listen-address=192.0.2.2", "--except-interface=lo", "--user=root", "--pid-file=",
             "--host-record=peer.test,192.0.2.2,2001:db8::2"},
            53, &why))
            << why;
        // The temporary stream is closed at the end of this statement, so the address is in the
        // file before the first client run below.
        std::ofstream(env().agent().root() + "/proc/sys/net/konet/port-1/inet4_dns1") << "192.0.2.2\n";
        dnsUp = true;
    }
    auto f = env().cli(ftpArgs("ftpget", "peer.test", "/pub/small") + std::vector<std::string>{"--passive"});
    EXPECT_EQ(f.exitCode, 0) << f.out << f.err;
    auto fl = ofType(parse(f.out), 20114);
    ASSERT_FALSE(fl.empty());
    // The name also has an IPv6 address; a run without --inet6 has to use the IPv4 one.
    EXPECT_EQ(fl.back().f["dst_addr4"], "192.0.2.2");

    auto h = env().cli({"httpget", "--port", "1", "--url", "http://peer.test/small"});
    EXPECT_EQ(h.exitCode, 0) << h.out << h.err;

    auto t = env().cli({"tcpthrpt", "--port", "1", "--client", "--host", "peer.test", "--remport", "5001", "--time", "1"});
    EXPECT_EQ(t.exitCode, 0) << t.out << t.err;

    // The failure has to be reported as one of name resolution, in a final report, and not just by
    // the exit code.
    auto nx = env().cli({"httpget", "--port", "1", "--url", "http://nothing.test/small"});
    EXPECT_EQ(nx.exitCode, 1);
    auto nl = ofType(parse(nx.out), 20116);
    ASSERT_FALSE(nl.empty());
    EXPECT_EQ(nl.back().num("err_addrresolv"), 1);
}

