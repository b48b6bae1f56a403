// The dial-up adapter: pppd's log lines and how they are followed, the
// 20105 records it builds, and a whole run against a fake pppd under a
// private unit root.
#include "cb500pppnetconnect_dialup.h"

#include "netportmap.h"
#include "process.h"
#include "unit_root.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using b500test::UnitRoot;

namespace {

std::string dotted(in_addr a)
{
    char b[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, b, sizeof b);
    return b;
}

// The using declarations make these base members public here, so a test can feed log lines, set a
// pid and read the state without a running pppd.
class DialUp : public CB500PPPNetConnect_DialUp {
public:
    // Port 3 has to agree with the port SetUp registers: the session name dial-3 and the
    // attributes read with attr(3, ...) follow from it.
    DialUp() : CB500PPPNetConnect_DialUp(3, 0) {}
    using CB500PPPNetConnect_DialUp::fillResult;
    using CB500PPPNetConnect_DialUp::m_eNetProto;
    using CB500PPPNetConnect_DialUp::m_stB500DialUpStatus;
    using CB500PPPNetConnect_DialUp::m_stPPPStatus;
    using CB500PPPNetConnect_DialUp::signalPppd;
};

stIPC_DialUp_setup setup(int withDns, const char* dns1, const char* dns2)
{
    stIPC_DialUp_setup s;
    memset(&s, 0, sizeof s);
    snprintf(s.dial_apn, sizeof s.dial_apn, "internet");
    snprintf(s.dial_username, sizeof s.dial_username, "u1");
    memset(s.dial_password, 'p', sizeof s.dial_password);  // no NUL: 63 kept
    s.with_dns = withDns;
    inet_pton(AF_INET, dns1, &s.dns1_addr);
    inet_pton(AF_INET, dns2, &s.dns2_addr);
    return s;
}

// Gives each test a fresh private root with port 3 registered on eth1. The process-wide exit flag
// is cleared on both sides, so a value left by one test does not reach the next.
class PppDialUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_bNetAppExitFlag = 0;
        root = std::make_unique<UnitRoot>();
        CNetPortMap::initPortMAP();
        ASSERT_EQ(CNetPortMap::registerPort(3, "eth1", 0), 0);
    }
    void TearDown() override
    {
        // Runs while root still exists: gtest destroys the fixture's members only after TearDown.
        CNetPortMap::unregisterPort(3);
        g_bNetAppExitFlag = 0;
    }
    std::unique_ptr<UnitRoot> root;
};

// Near misses must give kOther rather than a half-filled event: one space too few after "local",
// an octet of 300, only three octets, a unit that is not a number, a device name of 70 characters.
TEST(PppdLog, Lines)
{
    using pppdlog::Kind;
    const std::string dev70(70, 'd');
    struct Case {
        std::string line;
        Kind kind;
        std::string value;  // address, pid, unit:device
    } cases[] = {
        {"program: start(pid=4242)", Kind::kStart, "4242"},
        {"program: start(pid=x)", Kind::kOther, ""},
        {"Connect: ppp3 <--> /dev/ttyUSB0", Kind::kConnect, "3:/dev/ttyUSB0"},
        {"Connect: ppp3 <--> " + dev70, Kind::kOther, ""},
        {"Connect: pppX <--> /dev/ttyUSB0", Kind::kOther, ""},
        {"auth: CHAP authentication succeeded", Kind::kAuthOk, ""},
        {"auth: PAP authentication succeeded", Kind::kAuthOk, ""},
        {"ipcp: local  IP address 10.1.2.3", Kind::kLocalIp, "10.1.2.3"},
        {"ipcp: local IP address 10.1.2.3", Kind::kOther, ""},
        {"ipcp: local  IP address 10.1.2.300", Kind::kOther, ""},
        {"ipcp: local  IP address 10.1.2", Kind::kOther, ""},
        {"ipcp: remote IP address 10.1.2.1", Kind::kRemoteIp, "10.1.2.1"},
        {"ipcp: primary   DNS address 10.1.0.53", Kind::kDns1, "10.1.0.53"},
        {"ipcp: secondary DNS address 10.1.0.54", Kind::kDns2, "10.1.0.54"},
        {"ipcp: up done!", Kind::kUp, ""},
        {"Modem hangup", Kind::kModemHangup, ""},
        {"ipcp: down done!", Kind::kDown, ""},
        {"program: exit", Kind::kExit, ""},
        {"", Kind::kOther, ""},
        {"rcvd [LCP ConfReq id=0x1]", Kind::kOther, ""},
    };
    // v rebuilds the value in the table's form: unit 3 and device /dev/ttyUSB0 become
    // 3:/dev/ttyUSB0. Kinds without a value leave it empty, as the table expects.
    for (const Case& c : cases) {
        const pppdlog::Event e = pppdlog::parseLine(c.line.c_str());
        EXPECT_EQ(static_cast<int>(e.kind), static_cast<int>(c.kind)) << c.line;
        std::string v;
        if (e.kind == Kind::kStart)
            v = std::to_string(e.pid);
        else if (e.kind == Kind::kConnect)
            v = std::to_string(e.unit) + ":" + e.device;
        else if (e.kind >= Kind::kLocalIp && e.kind <= Kind::kDns2)
            v = dotted(e.addr);
        EXPECT_EQ(v, c.value) << c.line;
    }
    EXPECT_STREQ(pppdlog::loggable("sent [PAP AuthReq id=0x1 user=\"u\" password=\"x\"]"), "<redacted>");
    EXPECT_STREQ(pppdlog::loggable("CHAP secret rejected"), "<redacted>");
    EXPECT_STREQ(pppdlog::loggable("ipcp: up done!"), "ipcp: up done!");
}

TEST(PppdLog, FollowerKeepsSplitLinesAndDropsOnlyAFullBuffer)
{
    pppdlog::Follower f;
    std::vector<std::string> got;
    auto take = [&](const char* l) { got.push_back(l); };
    EXPECT_EQ(f.feed("a\nb\nipcp: u", 11, take), 0u);
    EXPECT_EQ(f.feed("p done!\r\n", 9, take), 0u);
    EXPECT_EQ(f.feed("half", 4, take), 0u);
    EXPECT_EQ(f.feed(" line\n", 6, take), 0u);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "ipcp: up done!", "half line"}));
    // A line that fills the buffer without an end is dropped; the next counts.
    got.clear();
    const std::string big(600, 'x');
    // Of the 600 bytes, 511 are dropped when the buffer is full and the other 89 stay as the start
    // of a line. The next newline ends that remainder, so it is delivered before "next".
    EXPECT_EQ(f.feed(big.data(), big.size(), take), 511u);
    EXPECT_EQ(f.feed("\nnext\n", 6, take), 0u);
    EXPECT_EQ(got, (std::vector<std::string>{std::string(89, 'x'), "next"}));
}

TEST_F(PppDialUp, ApplyAndRecords)
{
    DialUp d;
    d.init();
    EXPECT_EQ(d.onApplyNetConfig(nullptr), -1);
    const stIPC_DialUp_setup s = setup(2, "192.0.2.53", "192.0.2.54");
    d.applyNetConfig(&s);
    EXPECT_STREQ(d.dialConfig().dial_sesname, "dial-3");
    EXPECT_STREQ(d.dialConfig().dial_apn, "internet");
    EXPECT_EQ(strlen(d.dialConfig().dial_password), 63u);
    EXPECT_EQ(d.netConfProto(), eNET_proto_ppp_dialup);

    // The line table of one session, with DNS only from the configuration for
    // the secondary.
    d.m_eNetProto = d.netConfProto();
    // The session is opened before its first log line, because procDialUpLog adds to the state
    // that fillResult reads.
    d.onDialUpBegin();
    for (const char* l : {"program: start(pid=1)", "Connect: ppp3 <--> /dev/ttyUSB0",
                          "auth: CHAP authentication succeeded", "ipcp: local  IP address 10.1.2.3",
                          "ipcp: remote IP address 10.1.2.1", "ipcp: primary   DNS address 10.1.0.53"})
        d.procDialUpLog(l);
    stIPC_DialUp_result r;
    // The first argument becomes flag_running. Both ends' addresses are already known, yet the
    // step stays at 4 until "ipcp: up done!" moves it to 6.
    d.fillResult(1, &r);
    EXPECT_EQ(r.overall_step, 4);
    EXPECT_EQ(r.flag_running, 1);
    d.procDialUpLog("ipcp: up done!");
    d.fillResult(1, &r);
    EXPECT_EQ(r.overall_step, 6);
    EXPECT_STREQ(r.bind_devname, "ppp3");
    EXPECT_EQ(dotted(r.ip_addr), "10.1.2.3");
    EXPECT_EQ(dotted(r.rt_addr), "10.1.2.1");
    EXPECT_EQ(r.with_dns, 2);
    EXPECT_EQ(dotted(r.dns1_addr), "10.1.0.53");
    EXPECT_EQ(dotted(r.dns2_addr), "192.0.2.54") << "the configured second server";
    EXPECT_EQ(r.net_step, 6);
    EXPECT_EQ(r.chap_step, 0);
    EXPECT_EQ(root->attr(3, "inet4_gw"), "10.1.2.1");
    EXPECT_EQ(root->attr(3, "inet4_dns2"), "192.0.2.54");
    // pid 1 from the log is never signalled.
    EXPECT_FALSE(d.signalPppd());
    // The exit line sets the state isExecExit reports; the hangup is remembered so that the final
    // record can still carry it.
    d.procDialUpLog("Modem hangup");
    d.procDialUpLog("program: exit");
    EXPECT_TRUE(CNetBase::isExecExit());
    d.onDialUpEnd();
    // The end record goes through both calls: overall_step and switch_on read 0 afterwards, while
    // modem_hangup keeps its 1.
    d.fillResult(0, &r);
    d.fixNetResult(0, &r, eIPC_rpt_DialUp_result, sizeof r);
    EXPECT_EQ(r.flag_running, 0);
    EXPECT_EQ(r.switch_on, 0);
    EXPECT_EQ(r.overall_step, 0);
    EXPECT_EQ(r.modem_hangup, 1);
}

// signalPppd checks the process's command line before it sends anything, since a pid taken from a
// log may by now belong to another process.
TEST_F(PppDialUp, OnlyOurPppdIsSignalled)
{
    DialUp d;
    d.init();
    const stIPC_DialUp_setup s = setup(0, "0.0.0.0", "0.0.0.0");
    d.applyNetConfig(&s);
    // A bystander: a process whose command line is not ours.
    pid_t other = fork();
    if (other == 0) {
        execlp("sleep", "sleep", "30", nullptr);
        _exit(127);
    }
    ASSERT_GT(other, 0);
    d.m_stB500DialUpStatus.pppd_pid = other;
    EXPECT_FALSE(d.signalPppd());
    // The test's own pid: a signal sent here would end the test run.
    d.m_stB500DialUpStatus.pppd_pid = getpid();
    EXPECT_FALSE(d.signalPppd());
    // One whose command line holds "call dial-3".
    pid_t ours = fork();
    if (ours == 0) {
        // With sh -c, the words after the script become $0 and $1, so "call" and "dial-3" stand in
        // the command line without affecting the sleep.
        execl("/bin/sh", "sh", "-c", "sleep 30", "call", "dial-3", nullptr);
        _exit(127);
    }
    ASSERT_GT(ours, 0);
    // The child has exec'd once its command line changes.
    for (int i = 0; i < 500; ++i) {
        // Between fork and exec the child still shows the test's command line, which signalPppd
        // would refuse. The arguments are separated by NUL bytes in /proc, so only "dial-3" is
        // searched for; 500 tries of 10 ms allow 5 s.
        std::ifstream f("/proc/" + std::to_string(ours) + "/cmdline");
        std::string c((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (c.find("dial-3") != std::string::npos)
            break;
        usleep(10000);
    }
    d.m_stB500DialUpStatus.pppd_pid = ours;
    EXPECT_TRUE(d.signalPppd());
    int st = 0;
    // The wait status proves that the signal was SIGTERM, not merely that signalPppd returned
    // true.
    ASSERT_EQ(waitpid(ours, &st, 0), ours);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM);
    kill(other, SIGKILL);
    waitpid(other, &st, 0);
}

}  // namespace

namespace {

// A missing file reads as empty, which lets the polling loops start before the file exists.
std::string slurp(const std::string& path)
{
    std::ifstream f(path);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(PppDialUp, WholeRunAgainstAFakePppd)
{
    const char* bin = getenv("B500_BINARY_DIR");
    const char* src = getenv("B500_SOURCE_DIR");
    if (!bin || !src)
        GTEST_SKIP() << "B500_BINARY_DIR and B500_SOURCE_DIR name the trees";
    const std::string sbin = root->path() + "/usr/local/sbin";
    // The fake is installed under the private root as /usr/local/sbin/pppd, next to the chunks
    // file that scripts its log.
    ASSERT_EQ(system(("mkdir -p " + sbin + " && cp " + std::string(src) + "/tests/ppp/peers/fake_pppd.py " + sbin +
                      "/pppd && chmod +x " + sbin + "/pppd")
                         .c_str()),
              0);
    // Half lines and several lines per write, as pppd's log grows.
    std::ofstream(sbin + "/pppd.chunks")
        << R"(["program: start(pid={pid})\nConnect: ppp3 <--> /dev/tty",)"
        << R"( "USB0\nauth: CHAP authentication succeeded\nipcp: local  IP address 10.1.2.3\nipcp: remote IP address 10.1.2.1\n",)"
        << R"( "ipcp: primary   DNS address 10.1.0.53\nipcp: up", " done!\nModem hangup\n"])";
    const std::string out = root->path() + "/dialup.out";
    b500::SpawnOptions so;
    so.stdoutPath = out;
    so.stderrPath = root->path() + "/dialup.err";
    so.env = {"B500_FAKEROOT=" + root->path()};
    std::string why;
    const pid_t pid = b500::spawnProcess(
        {std::string(bin) + "/bin/ppp-session", "dialup", "--port", "3", "--dns", "192.0.2.53", "--dns", "192.0.2.54"},
        so, &why);
    ASSERT_GT(pid, 0) << why;
    bool isUp = false;
    for (int i = 0; i < 600 && !isUp; ++i) {  // up to 60 s
        isUp = slurp(out).find("overall_step=6") != std::string::npos;
        if (!isUp)
            usleep(100000);
    }
    // The running records so far: 4 first, 6 once up, with the addresses.
    std::string text = slurp(out);
    EXPECT_TRUE(isUp) << text << slurp(root->path() + "/dialup.err");
    const size_t first = text.find("overall_step=");
    ASSERT_NE(first, std::string::npos);
    // The 15 characters include the space after the digit, so a value such as 40 would not pass as
    // 4.
    EXPECT_EQ(text.compare(first, 15, "overall_step=4 "), 0) << text;
    const size_t up = text.find("overall_step=6 ");
    ASSERT_NE(up, std::string::npos) << text;
    // The record is cut at its newline, so later records cannot satisfy the checks below.
    const std::string upLine = text.substr(up, text.find('\n', up) - up);
    EXPECT_NE(upLine.find("bind_devname=ppp3 "), std::string::npos) << upLine;
    EXPECT_NE(upLine.find("ip_addr=10.1.2.3 rt_addr=10.1.2.1 with_dns=2 dns1_addr=10.1.0.53 dns2_addr=192.0.2.54"),
              std::string::npos)
        << upLine;
    // SIGTERM: the adapter ends pppd (its pid checked) and reports the end.
    kill(pid, SIGTERM);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    text = slurp(out);
    // The search starts before the final newline, so it finds the end of the line before the last
    // one.
    const size_t lastLine = text.rfind('\n', text.size() - 2);
    const std::string last = text.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
    EXPECT_NE(last.find("flag_running=0 switch_on=0 overall_step=0 bind_devname=ppp3 modem_hangup=1"),
              std::string::npos)
        << last;
    // The fake may write its signal record after the adapter has exited, so up to 5 s are allowed.
    // The one line expected is 15, SIGTERM.
    for (int i = 0; i < 100 && slurp(sbin + "/pppd.signals").empty(); ++i)
        usleep(50000);
    EXPECT_EQ(slurp(sbin + "/pppd.signals"), "15\n");
    EXPECT_EQ(root->attr(3, "inet4_gw"), "10.1.2.1");
    EXPECT_EQ(root->attr(3, "devbind"), "eth1") << "the bind name falls back at the end";
}

// pppd is executed from its path under the unit root and called "pppd", as
// on the unit: the stand-in records the words it was given.
TEST_F(PppDialUp, PppdIsCalledByItsName)
{
    const char* bin = getenv("B500_BINARY_DIR");
    if (!bin)
        GTEST_SKIP() << "B500_BINARY_DIR names the build tree";
    const std::string sbin = root->path() + "/usr/local/sbin";
    const std::string runs = root->path() + "/var/lib/pppd-standin/runs";
    ASSERT_EQ(system(("mkdir -p " + sbin + " " + root->path() + "/var/lib/pppd-standin").c_str()), 0);
    ASSERT_EQ(symlink((std::string(bin) + "/bin/pppd-standin").c_str(), (sbin + "/pppd").c_str()), 0);
    b500::SpawnOptions so;
    so.stdoutPath = root->path() + "/dialup.out";
    so.env = {"B500_FAKEROOT=" + root->path()};
    std::string why;
    const pid_t pid = b500::spawnProcess({std::string(bin) + "/bin/ppp-session", "dialup", "--port", "3"}, so, &why);
    ASSERT_GT(pid, 0) << why;
    for (int i = 0; i < 200 && slurp(runs).empty(); ++i)  // up to 10 s
        usleep(50000);
    kill(pid, SIGTERM);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    // One line of tab-separated words: pppd ran once, and its argv[0] is the bare name rather than
    // the path.
    EXPECT_EQ(slurp(runs), "pppd\tcall\tdial-3\n");
}
