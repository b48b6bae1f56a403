// The PPPoE connection through pppd driven with iptools-cli: the pppd
// stand-in installed on the unit root, pppoe-server on the LAN bridge (its own
// pppd replaced by a holder that sleeps: ending the holder hangs up).
#include "conn_e2e_fixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "pppd_wire.h"
#include "pppoe_records.h"

namespace {

using namespace conne2e;

class PppoeE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = b500test::netnsUnavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        if (b500::runProcess({"sh", "-c", "command -v pppoe-server"}).exitCode != 0)
            GTEST_SKIP() << "pppoe-server is not installed";
        ConnTestbed::Options o;
        o.agentEnv = {"NETPPP_DBGLEVEL=dbg1", "NETCONN_DBGLEVEL=inf"};
        o.prepareRoot = [](const std::string& root) {
            b500::runProcess({"mkdir", "-p", root + "/usr/local/sbin", root + "/usr/local/lib/pppd/2.4.5",
                              root + "/var/lib/pppd-standin"});
            symlink(b500test::buildProgram("pppd-standin").c_str(), (root + "/usr/local/sbin/pppd").c_str());
            std::ofstream(root + "/usr/local/lib/pppd/2.4.5/rp-pppoe.so");
        };
        ASSERT_TRUE(bed.up(o, &why)) << why;
        holder = bed.dir() + "/holder.sh";
        std::ofstream(holder) << "#!/bin/sh\necho $$ > " << bed.dir() << "/holder.pid\nexec sleep 600\n";
        chmod(holder.c_str(), 0755);
        std::ofstream(bed.dir() + "/pw") << "s3cr\"et\\#x\n";
    }

    bool startServer(std::string* why)
    {
        return bed.startLanPeer({"pppoe-server", "-I", "br0", "-F", "-C", "testac", "-L", "198.51.100.1", "-R",
                                 "198.51.100.10", "-q", holder},
                                why);
    }

    void scenario(const std::string& text)
    {
        std::ofstream(bed.agent().root() + "/var/lib/pppd-standin/pppd-1.conf") << text;
    }

    conntest::CliReport final(const b500::ProcessResult& r)
    {
        auto rows = cliReports(r.out, 20104);
        return rows.empty() ? conntest::CliReport() : rows.back();
    }

    std::string log(const b500::ProcessResult& r) { return log(r.out + r.err); }
    std::string log(const std::string& out)
    {
        return out + "\n--- agent ---\n" + bed.agent().err() + "\n--- peers ---\n" + bed.peerLogs() +
               "\n--- pppd ---\n" + b500test::readFile(bed.agent().root() + "/var/lib/pppd-standin/errors");
    }

    // The /proc directories of the pppd processes of this test's agent (its
    // unit root in their environment): other tests may run pppd beside it.
    std::vector<std::string> ourPppds()
    {
        std::vector<std::string> out;
        const std::string mark = "B500_FAKEROOT=" + bed.agent().root() + std::string(1, '\0');
        if (DIR* d = opendir("/proc")) {
            while (dirent* e = readdir(d)) {
                const std::string dir = std::string("/proc/") + e->d_name;
                if (b500test::readFile(dir + "/cmdline") == std::string("pppd\0call\0pppd-1\0", 17) &&
                    b500test::readFile(dir + "/environ").find(mark) != std::string::npos)
                    out.push_back(dir);
            }
            closedir(d);
        }
        return out;
    }

    bool agentHas(const std::string& dev)
    {
        return bed.agentNs().run({"ip", "link", "show", "dev", dev}).exitCode == 0;
    }

    ConnTestbed bed;
    std::string holder;
};

TEST_F(PppoeE2E, LinkUpPingAndStop)
{
    std::string why;
    ASSERT_TRUE(startServer(&why)) << why;
    scenario("secret=s3cr\"et\\#x\nuser=u\n");
    b500test::Peer job;
    b500test::Peer::Options po;
    po.stdoutPath = bed.dir() + "/job.out";
    ASSERT_TRUE(job.start(bed.agentNs(),
                          {b500test::buildProgram("iptools-cli"), "pppoe", "--port", "1", "--user", "u",
                           "--password-file", bed.dir() + "/pw", "--auth", "pap", "--hold", "--wait", "120"},
                          po, &why))
        << why;
    auto up = [&] {
        for (const auto& r : cliReports(b500test::readFile(po.stdoutPath), 20104))
            if (r.num("overall_step") == 6)
                return true;
        return false;
    };
    ASSERT_TRUE(job.waitUntil(up, 60000)) << log(b500test::readFile(po.stdoutPath));
    conntest::CliReport upRow;
    for (const auto& r : cliReports(b500test::readFile(po.stdoutPath), 20104))
        if (r.num("overall_step") == 6)
            upRow = r;
    EXPECT_EQ(upRow.get("bind_devname"), "ppp0");
    EXPECT_EQ(upRow.get("ip_addr"), "198.51.100.10");
    EXPECT_EQ(upRow.get("rt_addr"), "198.51.100.1");
    EXPECT_EQ(upRow.get("rt_mac"), bed.bridgeMac());
    EXPECT_EQ(upRow.num("pap_step"), 6);
    EXPECT_EQ(bed.attr(1, "devbind"), "ppp0");
    EXPECT_EQ(bed.attr(1, "inet4_gw"), "198.51.100.1");
    EXPECT_EQ(bed.attr(1, "inet4_dns1"), "198.51.100.53");

    // The password: protected in net-conf, nowhere in the agent's log.
    const std::string conf = b500test::readFile(bed.agent().root() + "/proc/sys/net/konet/port-1/net-conf");
    EXPECT_NE(conf.find("ppp_auth_pass='enc1:"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("s3cr"), std::string::npos) << conf;
    EXPECT_EQ(bed.agent().err().find("s3cr"), std::string::npos);
    // The peer script is private while pppd runs.
    struct stat st;
    const std::string script = bed.agent().root() + "/tmp/var/etc/ppp/peers/pppd-1";
    ASSERT_EQ(stat(script.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // pppd runs as "pppd call pppd-1"; its environment holds no password.
    const auto pppds = ourPppds();
    EXPECT_EQ(pppds.size(), 1u);
    for (const std::string& dir : pppds)
        EXPECT_EQ(b500test::readFile(dir + "/environ").find("s3cr"), std::string::npos);

    auto p = bed.cli({"ping", "--port", "1", "--host", "198.51.100.1", "--number", "3"});
    EXPECT_EQ(p.exitCode, 0) << log(p);

    auto d = bed.cli({"disconnect", "--port", "1", "--no-wait"});
    EXPECT_EQ(d.exitCode, 0) << log(d);
    EXPECT_EQ(job.waitExit(20000), 0) << b500test::readFile(po.stdoutPath);
    auto rows = cliReports(b500test::readFile(po.stdoutPath), 20104);
    int finals = 0;
    for (const auto& r : rows)
        finals += r.num("switch_on") == 0;
    EXPECT_EQ(finals, 1);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().num("switch_on"), 0);
    EXPECT_EQ(rows.back().get("ip_addr"), "0.0.0.0");
    EXPECT_FALSE(agentHas("ppp0"));
    EXPECT_NE(stat(script.c_str(), &st), 0) << "the script is gone";
    EXPECT_EQ(bed.attr(1, "devbind"), "eth1");
    for (const char* a : {"inet4_gw", "inet4_dns1", "inet4_dns2"})
        EXPECT_EQ(bed.attr(1, a), "0.0.0.0") << a;
}

// The server ends the session (its pppd, here the holder, ends: a PADT):
// pppd hangs up and the run ends with a failed final report.
TEST_F(PppoeE2E, ServerHangsUp)
{
    std::string why;
    ASSERT_TRUE(startServer(&why)) << why;
    b500test::Peer job;
    b500test::Peer::Options po;
    po.stdoutPath = bed.dir() + "/job.out";
    ASSERT_TRUE(job.start(bed.agentNs(),
                          {b500test::buildProgram("iptools-cli"), "pppoe", "--port", "1", "--user", "u",
                           "--password-file", bed.dir() + "/pw", "--hold", "--wait", "60"},
                          po, &why))
        << why;
    ASSERT_TRUE(job.waitUntil(
        [&] { return bed.agent().err().find("config PPP INET4 done!(ret=0)") != std::string::npos; }, 30000))
        << log(b500test::readFile(po.stdoutPath));
    // pppoe-server starts the holder in its session process, which may run
    // after our side of the link is up: wait for its whole pid line.
    const std::string pidFile = bed.dir() + "/holder.pid";
    ASSERT_TRUE(job.waitUntil(
        [&] {
            const std::string t = b500test::readFile(pidFile);
            return !t.empty() && t.back() == '\n';
        },
        30000));
    const pid_t holderPid = atoi(b500test::readFile(pidFile).c_str());
    ASSERT_GT(holderPid, 1);
    kill(holderPid, SIGTERM);
    EXPECT_EQ(job.waitExit(30000), 0) << log(b500test::readFile(po.stdoutPath));
    auto rows = cliReports(b500test::readFile(po.stdoutPath), 20104);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().num("switch_on"), 0);
    EXPECT_EQ(rows.back().num("modem_hangup"), 1) << log(b500test::readFile(po.stdoutPath));
    EXPECT_EQ(rows.back().num("overall_step"), 5);
    EXPECT_FALSE(agentHas("ppp0"));
}

TEST_F(PppoeE2E, FailuresEndTheRun)
{
    std::string why;
    struct Row {
        const char* name;
        bool server;
        std::string scenario;
        const char* auth;
        const char* field;
        long long step;
    } rows[] = {
        {"no server", false, "discovery=1\n", "pap", "discover_step", 5},
        {"wrong password", true, "secret=other\n", "pap", "pap_step", 0},
        {"LCP silent", true, "lcp=silent\n", "pap", "lcp_step", 0},
        {"not authenticated at all", true, "", "none", "ncp_step", 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bed.stopLanPeers();
        if (row.server)
            ASSERT_TRUE(startServer(&why)) << why;
        scenario(row.scenario);
        std::vector<std::string> args = {"pppoe", "--port", "1", "--user", "u", "--password-file", bed.dir() + "/pw",
                                         "--auth", row.auth, "--wait", "60"};
        auto r = bed.cli(args);
        auto f = final(r);
        if (row.step == 6) {
            EXPECT_EQ(r.exitCode, 0) << log(r);
            EXPECT_EQ(f.num("pap_step"), 0);
            bed.cli({"disconnect", "--port", "1", "--no-wait"});
            EXPECT_TRUE(bed.agent().waitLog(
                [](const std::string& l) { return l.find("last report of pppd connection(disconnect)") != std::string::npos; },
                20000));
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << log(r);
        EXPECT_EQ(f.num("switch_on"), 0);
        EXPECT_NE(f.num("overall_step"), 6) << log(r);
        EXPECT_EQ(f.num(row.field), row.step) << log(r);
        // A server that answered: discovery passed before the failure.
        EXPECT_EQ(f.num("discover_step"), row.server ? 6 : 5) << log(r);
    }
}

// The connection jobs of a port running pppd: a second connect, a daemon that
// dies under a running link, a disconnect of what it left.
TEST_F(PppoeE2E, JobsOfThePort)
{
    std::string why;
    ASSERT_TRUE(startServer(&why)) << why;
    int serial = 0;
    auto startJob = [&](b500test::Peer& job, std::string* out) {
        *out = bed.dir() + "/jobs" + std::to_string(++serial) + ".out";
        b500test::Peer::Options po;
        po.stdoutPath = *out;
        return job.start(bed.agentNs(),
                         {b500test::buildProgram("iptools-cli"), "pppoe", "--port", "1", "--user", "u",
                          "--password-file", bed.dir() + "/pw", "--hold", "--wait", "120"},
                         po, &why);
    };
    auto upRow = [&](const std::string& out) {
        for (const auto& r : cliReports(b500test::readFile(out), 20104))
            if (r.num("overall_step") == 6)
                return r;
        return conntest::CliReport();
    };
    // Ended (reaped, or a zombie of whoever adopted it).
    auto gone = [](pid_t pid) {
        const std::string stat = b500test::readFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t paren = stat.rfind(')');
        return paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0;
    };
    // The connection job of a pppd: its parent.
    auto parentOf = [](const std::string& procDir) {
        std::istringstream in(b500test::readFile(procDir + "/status"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("PPid:", 0) == 0)
                return static_cast<pid_t>(atoi(line.c_str() + 5));
        return pid_t(-1);
    };

    // Two connects 100 ms apart: the second ends the first, and one pppd
    // runs, on ppp0 (the first one's interface was gone before it started).
    b500test::Peer first, second;
    std::string firstOut, secondOut;
    ASSERT_TRUE(startJob(first, &firstOut)) << why;
    usleep(100 * 1000);  // the case itself: a second connect 100 ms later
    ASSERT_TRUE(startJob(second, &secondOut)) << why;
    ASSERT_TRUE(second.waitUntil([&] { return upRow(secondOut).num("overall_step") == 6; }, 60000))
        << log(b500test::readFile(secondOut));
    EXPECT_NE(first.waitExit(30000), -1) << "the first command got its final report";
    EXPECT_EQ(upRow(secondOut).get("bind_devname"), "ppp0");
    auto pppds = ourPppds();
    ASSERT_EQ(pppds.size(), 1u);
    const pid_t oldJob = parentOf(pppds[0]);
    ASSERT_GT(oldJob, 1);

    // The daemon dies with the link up; the job and its pppd run on. The
    // next daemon's connect ends both before it starts its own pppd.
    ASSERT_EQ(kill(bed.agent().pid(), SIGKILL), 0);
    bed.agent().stop(3000);
    ASSERT_TRUE(bed.agent().start(&why)) << why;
    b500test::Peer third;
    std::string thirdOut;
    ASSERT_TRUE(startJob(third, &thirdOut)) << why;
    ASSERT_TRUE(third.waitUntil([&] { return upRow(thirdOut).num("overall_step") == 6; }, 60000))
        << log(b500test::readFile(thirdOut));
    EXPECT_EQ(upRow(thirdOut).get("bind_devname"), "ppp0");
    EXPECT_TRUE(gone(oldJob)) << "the old job is gone";
    pppds = ourPppds();
    ASSERT_EQ(pppds.size(), 1u);
    const pid_t job = parentOf(pppds[0]);
    EXPECT_NE(job, oldJob);

    // The job dies at once (its pppd with it): net-type still names PPPoE.
    // A disconnect then takes down a PPPoE connection: the port's device is
    // bound again, the link's attributes are cleared, and its final report
    // says so.
    ASSERT_GT(job, 1);
    ASSERT_EQ(kill(job, SIGKILL), 0);
    ASSERT_TRUE(bed.agent().peer().waitUntil([&] { return !agentHas("ppp0") && ourPppds().empty(); }, 20000));
    EXPECT_EQ(bed.attr(1, "net-type"), "ppp-pppoe");
    EXPECT_EQ(bed.attr(1, "devbind"), "ppp0");
    auto d = bed.cli({"disconnect", "--port", "1", "--wait", "20"});
    EXPECT_EQ(d.exitCode, 0) << log(d);
    auto last = cliReports(d.out, 20104);
    ASSERT_EQ(last.size(), 1u) << log(d);
    EXPECT_EQ(last[0].num("switch_on"), 0);
    EXPECT_EQ(last[0].get("bind_devname"), "eth1");
    // (The restarted daemon shares its log file with the old job's writes:
    // no offsets into it here.)
    EXPECT_TRUE(bed.agent().waitLog(
        [&](const std::string& l) {
            const size_t start = l.find("child disconnect process");
            return start != std::string::npos && l.find("finished", start) != std::string::npos;
        },
        20000))
        << log(d);
    const std::string lines = bed.agent().err();
    const size_t start = lines.find("child disconnect process");
    EXPECT_NE(lines.find("use B500 PPPoE connect object", start), std::string::npos) << log(d);
    EXPECT_EQ(bed.attr(1, "devbind"), "eth1") << log(d);
    EXPECT_EQ(bed.attr(1, "net-type"), "off");
    for (const char* a : {"inet4_gw", "inet4_dns1", "inet4_dns2"})
        EXPECT_EQ(bed.attr(1, a), "0.0.0.0") << a;
}

// The pppd runs that go wrong: each ends with one final report and leaves no
// pppd behind.
TEST_F(PppoeE2E, PppdThatMisbehaves)
{
    std::string why;
    ASSERT_TRUE(startServer(&why)) << why;
    struct Row {
        const char* name;
        const char* scenario;
        bool stop;        // disconnect once up
        int exitCode;     // of pppoe --hold
        const char* agentLine;
    } rows[] = {
        {"log never appears", "mode=no-log\n", false, 1, "no pppd log within 10 s"},
        {"log too late", "mode=slow-log\nslow=30\n", false, 1, "no pppd log within 10 s"},
        {"ends without its exit line", "mode=die-silently\n", false, 1, "pppd ended without its exit line"},
        {"ignores SIGTERM", "mode=ignore-term\n", true, 0, "by SIGSEGV"},
        {"ignores SIGTERM and SIGSEGV", "mode=ignore-term-and-segv\n", true, 0, "by SIGKILL"},
        {"lines in pieces", "mode=split-lines\n", true, 0, "pppd exited!"},
        {"over-long line", "mode=long-line\n", true, 0, "over-long pppd log lines dropped"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        scenario(row.scenario);
        const size_t before = bed.agent().err().size();
        b500test::Peer job;
        b500test::Peer::Options po;
        po.stdoutPath = bed.dir() + "/job-" + std::to_string(before) + ".out";
        ASSERT_TRUE(job.start(bed.agentNs(),
                              {b500test::buildProgram("iptools-cli"), "pppoe", "--port", "1", "--user", "u",
                               "--password-file", bed.dir() + "/pw", "--hold", "--wait", "60"},
                              po, &why))
            << why;
        if (row.stop) {
            ASSERT_TRUE(job.waitUntil(
                [&] { return bed.agent().err().find("config PPP INET4 done!(ret=0)", before) != std::string::npos; },
                30000));
            bed.cli({"disconnect", "--port", "1", "--no-wait"});
        }
        EXPECT_EQ(job.waitExit(40000), row.exitCode) << log(b500test::readFile(po.stdoutPath));
        auto rows20104 = cliReports(b500test::readFile(po.stdoutPath), 20104);
        int finals = 0;
        for (const auto& r : rows20104)
            finals += r.num("switch_on") == 0;
        EXPECT_EQ(finals, 1);
        EXPECT_NE(bed.agent().err().find(row.agentLine, before), std::string::npos) << log(b500test::readFile(po.stdoutPath));
        EXPECT_TRUE(bed.agent().waitLog(
            [&](const std::string& l) { return l.find("connection process", before) != std::string::npos &&
                                               l.find(") finished", before) != std::string::npos; },
            20000));
        EXPECT_TRUE(ourPppds().empty());
        EXPECT_FALSE(agentHas("ppp0"));
    }

    // A pppd that writes its lines and ends before the job reads any of
    // them: they still count, and its silent end is seen.
    const std::string pppd = bed.agent().root() + "/usr/local/sbin/pppd";
    unlink(pppd.c_str());
    std::ofstream(pppd) << "#!/bin/sh\nprintf 'program: start(pid=%s)\\nlcp(info): LCP has come UP\\n' $$ >> "
                        << bed.agent().root() << "/tmp/var/log/pppd-pppd-1.log\nexit 1\n";
    chmod(pppd.c_str(), 0755);
    const size_t before = bed.agent().err().size();
    auto quick = bed.cli({"pppoe", "--port", "1", "--user", "u", "--password-file", bed.dir() + "/pw", "--wait", "30"});
    EXPECT_EQ(quick.exitCode, 1) << log(quick);
    EXPECT_EQ(final(quick).num("switch_on"), 0);
    EXPECT_EQ(final(quick).num("lcp_step"), 6) << log(quick);
    EXPECT_NE(bed.agent().err().find("pppd ended without its exit line", before), std::string::npos) << log(quick);

    // A program that cannot run: the failure report at once.
    unlink(pppd.c_str());
    std::ofstream(pppd) << "not a program\n";
    auto r = bed.cli({"pppoe", "--port", "1", "--user", "u", "--password-file", bed.dir() + "/pw", "--wait", "8"});
    EXPECT_EQ(r.exitCode, 1) << log(r);
    EXPECT_EQ(final(r).num("switch_on"), 0);
}

// Who hears the end of a link: a disconnect from another client than the
// one that connected (which has gone, as a finished "pppoe" command goes),
// one socket that sends both commands and reads every report (each command's
// reports carry its own cookie), and a VLAN level that cannot be made (the
// connect fails before pppd starts), also on a port that has just moved to
// eth2 from a connection over a VLAN level of eth1. Such a connect never
// binds the port to a level that is about to go.
TEST_F(PppoeE2E, EndOfTheLinkReachesItsClients)
{
    std::string why;
    ASSERT_TRUE(startServer(&why)) << why;
    enum Disconnect { kNone, kOtherClient, kSameSocket };
    const int32_t kStepFail = 5, kStepPass = 6;
    struct Row {
        const char* name;
        std::vector<uint32_t> vlans;
        const char* refuse;  // the level the VLAN stand-in will not make
        Disconnect disconnect;
        const char* dev;     // where port 1 is opened for the row
    } rows[] = {
        {"disconnect from another client", {}, "", kOtherClient, "eth1"},
        {"connect and disconnect on one socket", {}, "", kSameSocket, "eth1"},
        {"VLAN level that cannot be made", {100, 200}, "eth1.100.200", kNone, "eth1"},
        {"VLAN level that cannot be made on a port moved to eth2", {100, 200}, "eth2.100.200", kNone, "eth2"},
    };
    const std::string runs = bed.agent().root() + "/var/lib/pppd-standin/runs";
    uint32_t cookie = 0x5e550000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string dev = row.dev;
        if (dev != "eth1") {
            auto v = bed.cli({"ipv4", "--port", "1", "--static", "--addr", "198.51.100.20/24", "--no-gw-dns", "--vlan",
                              "100"});
            ASSERT_EQ(v.exitCode, 0) << log(v);
            ASSERT_TRUE(agentHas("eth1.100"));
        }
        ASSERT_TRUE(bed.openPort(1, dev, 0, &why)) << why;
        EXPECT_FALSE(agentHas("eth1.100")) << "the port's levels went with the move";
        // Every bind device of the port while the row runs (sampled until
        // its last job has ended; bounded).
        std::set<std::string> binds;
        std::mutex bindsLock;
        std::atomic<bool> rowDone{false};
        std::thread watch([&] {
            for (int i = 0; i < 120000 && !rowDone; ++i) {
                const std::string b = bed.attr(1, "devbind");
                std::lock_guard<std::mutex> g(bindsLock);
                binds.insert(b);
                usleep(500);
            }
        });
        struct Joiner {
            std::atomic<bool>& done;
            std::thread& t;
            ~Joiner()
            {
                done = true;
                if (t.joinable())
                    t.join();
            }
        } joiner{rowDone, watch};
        std::ofstream(bed.agent().root() + "/dev/vlan-hooks") << (row.refuse[0] ? "refuse-add " : "") << row.refuse
                                                              << "\n";
        scenario("secret=s3cr\"et\\#x\nuser=u\n");
        unlink(runs.c_str());
        const size_t before = bed.agent().err().size();

        stIPC_PPPoE_setup setup = {};
        setup.ppp_auth_type = ePPPoE_pppauth_pap;
        snprintf(setup.ppp_auth_user, sizeof setup.ppp_auth_user, "u");
        snprintf(setup.ppp_auth_pass, sizeof setup.ppp_auth_pass, "s3cr\"et\\#x");
        setup.with_vlan_tags = static_cast<int32_t>(row.vlans.size());
        for (size_t k = 0; k < row.vlans.size(); ++k)
            setup.vlan_tags[k].vlan_id = row.vlans[k];
        const uint32_t connectCookie = ++cookie, disconnectCookie = ++cookie;
        iptools::Session s;
        s.setCookie(connectCookie);
        s.setAllCookies(true);
        ASSERT_TRUE(bed.agent().openSession(s));
        ASSERT_TRUE(s.send(eIPC_cmd_PPPoE_connect, 1, &setup, sizeof setup, &why)) << why;

        // The session's 20104 reports until one answers done (bounded).
        std::vector<std::pair<uint32_t, stIPC_PPPoE_result>> got;
        auto readUntil = [&](const std::function<bool()>& done, int timeoutMs) {
            const int64_t end = s.elapsedMs() + timeoutMs;
            while (!done() && s.elapsedMs() < end)
                if (auto r = s.receive(static_cast<int>(end - s.elapsedMs())))
                    if (r->type == eIPC_rpt_PPPoE_result && r->payload.size() == sizeof(stIPC_PPPoE_result)) {
                        stIPC_PPPoE_result rec;
                        memcpy(&rec, r->payload.data(), sizeof rec);
                        got.emplace_back(r->cookie, rec);
                    }
            return done();
        };
        auto finalOf = [&](uint32_t c) -> const stIPC_PPPoE_result* {
            for (const auto& g : got)
                if (g.first == c && g.second.switch_on == 0)
                    return &g.second;
            return nullptr;
        };
        auto isUp = [&] {
            for (const auto& g : got)
                if (g.second.switch_on && g.second.overall_step == kStepPass)
                    return true;
            return false;
        };

        if (row.disconnect == kNone) {
            EXPECT_TRUE(readUntil([&] { return finalOf(connectCookie) != nullptr; }, 60000)) << log("");
            const stIPC_PPPoE_result none = {};
            const stIPC_PPPoE_result& f = finalOf(connectCookie) ? *finalOf(connectCookie) : none;
            EXPECT_EQ(f.overall_step, kStepFail);
            EXPECT_EQ(f.discover_step, kStepFail);
            // The report names the levels that were made: the next one failed.
            EXPECT_EQ(f.with_vlan_tags, 1);
            EXPECT_EQ(f.vlan_tags[0].vlan_id, 100u);
            EXPECT_STREQ(f.bind_devname, dev.c_str());
            EXPECT_EQ(b500test::readFile(runs), "") << "pppd was not started";
            EXPECT_NE(bed.agent().err().find("done!(ret=201)", before), std::string::npos) << log("");
            EXPECT_EQ(bed.agent().err().find("launch pppd", before), std::string::npos) << log("");
            EXPECT_FALSE(agentHas(dev + ".100")) << "the levels of the run are taken down";
        } else {
            ASSERT_TRUE(readUntil(isUp, 60000)) << log("");
            EXPECT_EQ(b500test::readFile(runs), "pppd\tcall\tpppd-1\n");
            if (row.disconnect == kOtherClient) {
                s.close();
                auto d = bed.cli({"disconnect", "--port", "1", "--wait", "30"});
                EXPECT_EQ(d.exitCode, 0) << log(d);
                const auto answers = cliReports(d.out, 20104);
                const conntest::CliReport last = answers.empty() ? conntest::CliReport() : answers.back();
                EXPECT_EQ(last.num("switch_on"), 0) << log(d);
                EXPECT_EQ(last.get("bind_devname"), "eth1");
            } else {
                s.setCookie(disconnectCookie);
                ASSERT_TRUE(s.send(eIPC_cmd_NET_disconnect, 1, nullptr, 0, &why)) << why;
                EXPECT_TRUE(readUntil([&] { return finalOf(connectCookie) && finalOf(disconnectCookie); }, 30000))
                    << log("");
                // Nothing running after the run's end.
                bool ended = false;
                for (const auto& g : got) {
                    EXPECT_FALSE(ended && g.second.switch_on) << "a running report after the final one";
                    ended = ended || (g.first == connectCookie && g.second.switch_on == 0);
                }
            }
        }
        // The port's files once the last job of the row has ended.
        const std::string lastJob = row.disconnect == kNone ? "child connection process" : "child disconnect process";
        EXPECT_TRUE(bed.agent().waitLog(
            [&](const std::string& l) {
                const size_t at = l.find(lastJob, before);
                return at != std::string::npos && l.find(") finished", at) != std::string::npos;
            },
            20000));
        EXPECT_TRUE(ourPppds().empty());
        EXPECT_FALSE(agentHas("ppp0"));
        EXPECT_FALSE(agentHas(dev + ".100.200"));
        EXPECT_EQ(bed.attr(1, "devbind"), dev);
        EXPECT_EQ(bed.attr(1, "net-type"), "off");
        for (const char* a : {"inet4_gw", "inet4_dns1", "inet4_dns2"})
            EXPECT_EQ(bed.attr(1, a), "0.0.0.0") << a;
        rowDone = true;
        watch.join();
        if (!row.vlans.empty())
            EXPECT_EQ(binds, std::set<std::string>{dev});
    }
}

// Debian's pppd reads the scripts the agent writes: in a private mount
// namespace whose /dev holds a placeholder "ppp", "dryrun" parses every word,
// loads the plug-in, checks the device and prints the options in effect. Its
// copy of a script names its own plug-in and takes "password" for the unit's
// two password options; it reads require-pap/-chap as demands on the peer,
// so they go.
TEST(PppdDryParse, StockPppdAcceptsTheScripts)
{
    std::string why = b500test::netnsUnavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    const char* plugin = "/usr/lib/pppd/2.4.9/rp-pppoe.so";
    if (access("/usr/sbin/pppd", X_OK) != 0 || access(plugin, R_OK) != 0)
        GTEST_SKIP() << "pppd 2.4.9 with its PPPoE plug-in is not installed";
    b500test::NetNs ns("dry");
    ASSERT_TRUE(ns.ok()) << ns.error();
    ASSERT_TRUE(ns.ip({"link", "add", "eth1", "type", "veth", "peer", "name", "eth9"}, &why)) << why;
    b500test::TempDir dir;
    const std::string run = "mount -t tmpfs none /dev && touch /dev/ppp && mknod -m 666 /dev/null c 1 3 && "
                            "exec /usr/sbin/pppd file \"$1\" dryrun nodetach";
    struct Row {
        const char* name;
        int auth, mtu, manualDns;
        const char* user;
        const char* shown;  // pppd's own print of the user
    } rows[] = {
        {"none", 0, 0, 0, "u", "refuse-pap"},
        {"PAP, MTU", 1, 1492, 0, "u\"s\\er", "user u\\\"s\\\\er"},
        {"CHAP, manual DNS", 2, 0, 1, "name with blanks", "user name with blanks"},
        {"both", 3, 0, 0, "tab\there#", "user tab"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PppdScriptConfig c;
        c.plugin = "/usr/local/lib/pppd/2.4.5/rp-pppoe.so";
        c.device = "eth1";
        c.logfile = dir.path() + "/pppd.log";
        c.authType = r.auth;
        c.manualMtu = r.mtu > 0;
        c.mtu = r.mtu;
        c.manualDns = r.manualDns;
        c.user = r.user;
        c.password = "p\"a\\Zq9\nword";
        std::string script;
        ASSERT_TRUE(pppdBuildScript(c, &script));
        std::string copy;
        std::istringstream lines(script);
        for (std::string l; std::getline(lines, l);) {
            if (l == "require-pap" || l == "require-chap")
                continue;
            if (l.rfind("plugin ", 0) == 0)
                l = std::string("plugin ") + plugin + " eth1";
            if (l.rfind("kopap_password ", 0) == 0 || l.rfind("kochap_password ", 0) == 0)
                l = l.substr(l.find(' ') + 1).insert(0, "password ");
            copy += l + "\n";
        }
        const std::string file = dir.path() + "/opts";
        std::ofstream(file) << copy;
        unlink(c.logfile.c_str());
        auto res = ns.run({"unshare", "-m", "sh", "-c", run, "sh", file});
        EXPECT_EQ(res.exitCode, 0) << res.out << res.err << b500test::readFile(c.logfile);
        const std::string shown = b500test::readFile(c.logfile);
        EXPECT_NE(shown.find(std::string(r.shown)), std::string::npos) << shown;
        EXPECT_EQ(shown.find("password ??????") != std::string::npos, r.auth != 0) << shown;
        EXPECT_EQ(shown.find("Zq9"), std::string::npos) << "the password is hidden";
    }
    // A word pppd does not know fails the parse (exit 2).
    std::ofstream(dir.path() + "/bad") << "plugin " << plugin << " eth1\nnot-an-option\n";
    auto bad = ns.run({"unshare", "-m", "sh", "-c", run, "sh", dir.path() + "/bad"});
    EXPECT_EQ(bad.exitCode, 2) << bad.out << bad.err;
}

}  // namespace
