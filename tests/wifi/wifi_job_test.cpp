// The Wi-Fi scan and connect tests run as the agent's jobs run them, inside
// the test process, against the Wi-Fi stand-in (scripted scan output, a
// scripted supplicant on its control socket) and the WEXT stand-in.
#include "cb500nettest_wificonn.h"
#include "cb500nettest_wifiscan.h"
#include "clock.h"
#include "netns.h"
#include "private_netns.h"
#include "test_env.h"
#include "wifi_world.h"
#include "wpa_judge.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

using namespace wifitest;

namespace {

// In seconds; an upper bound for runs whose program hangs or ignores SIGTERM, not a measure of how
// fast they should stop.
constexpr double kHangGuardS = 30.0;

// Cells share one address unless the caller passes its own; tests that must tell two cells of the
// same name apart do so.
std::string cell(int no, const std::string& essid, const std::string& mac = "00:1A:2B:3C:4D:5E")
{
    return "wifiscan: stat> CellNo=" + std::to_string(no) + ", Address=" + mac + ", ESSID=" + essid +
           ", Mode=Master, Frequency=2.437 GHz, Channel=6, Quality=70/70, Signal=-40 dBm, Noise=-95 dBm, EncKey=1, "
           "EncType=WPA2\n";
}

// The defaults ask for a scan of all names with the program's default time. snprintf cuts a long
// name to the field and terminates it.
stIPC_WIFISCAN_setup scanSetup(const char* essid = "", int timeOut = 0)
{
    stIPC_WIFISCAN_setup s = {};
    s.switch_on = 1;
    snprintf(s.spec_essid, sizeof s.spec_essid, "%s", essid);
    s.time_out = timeOut;
    return s;
}

// Type and size are checked before the payload is read as the struct. EXPECT does not stop the
// loop, so a wrong report is recorded as a failure and the list still has one entry per report.
std::vector<stIPC_WIFISCAN_result> scans(const ObjectRun& r)
{
    std::vector<stIPC_WIFISCAN_result> out;
    for (const AgentReport& rep : r.reports) {
        EXPECT_EQ(rep.type, eIPC_rpt_WIFISCAN_result);
        EXPECT_EQ(rep.payload.size(), sizeof(stIPC_WIFISCAN_result));
        out.push_back(rep.as<stIPC_WIFISCAN_result>());
    }
    return out;
}

// The connect counterpart of scans(), with the same checks; entry 0 is the opening report and
// back() the final one.
std::vector<stIPC_WIFICONN_result> conns(const ObjectRun& r)
{
    std::vector<stIPC_WIFICONN_result> out;
    for (const AgentReport& rep : r.reports) {
        EXPECT_EQ(rep.type, eIPC_rpt_WIFICONN_result);
        EXPECT_EQ(rep.payload.size(), sizeof(stIPC_WIFICONN_result));
        out.push_back(rep.as<stIPC_WIFICONN_result>());
    }
    return out;
}

// The search moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
// For the log phrases used here this equals the plain number of occurrences.
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// Each test gets a fresh world, so scripts, recorded runs and files do not carry over from one
// test to the next. Within a test the cases share it.
class WifiJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = WifiWorld::unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        world_ = std::make_unique<WifiWorld>();
    }
    void TearDown() override
    {
        // world_ is null after a skip. The check runs for each test that had a world, so a test
        // need not look for surviving programs itself unless it wants to know which case left
        // them.
        if (world_)
            EXPECT_TRUE(world_->leftovers().empty()) << "a program outlived its test";
    }
    std::unique_ptr<WifiWorld> world_;
};

// --- scan ---------------------------------------------------------------------

TEST_F(WifiJob, ScanReportsEachCellThenTheVerdict)
{
    // An access point that hides its name: the ESSID is empty, but the line still has to count as
    // a cell.
    const std::string hidden =
        "wifiscan: stat> CellNo=3, Address=02:11:22:33:44:55, ESSID=, Mode=Master, Frequency=2.412 GHz, Channel=6, "
        "Quality=31/70, Signal=-79 dBm, Noise=-96 dBm, EncKey=1, EncType=WEP\n";
    // cellReports leaves out the opening and the final report. apNumber is the count in the final
    // report and depends on a verdict line: three cells and "over" give 3, one cell and "fail"
    // gives 1, but two cells without a verdict give 0. In that case the second cell is a line cut
    // off before its newline, and it is still reported.
    struct Case {
        const char* what;
        std::string script;
        int cellReports;
        int pass, fail;
        int apNumber;
    } cases[] = {
        {"3 cells, over", "wifiscan: start\n" + cell(1, "A") + "@sleep 50\n" + cell(2, "B") + hidden + "wifiscan: over\n",
         3, 1, 0, 3},
        {"NoResults", "wifiscan: NoResults\n", 0, 1, 0, 0},
        {"fail", cell(1, "A") + "wifiscan: fail\n", 1, 0, 1, 1},
        {"timeout", "wifiscan: timeout\n", 0, 0, 1, 0},
        {"no final line: ends when the program does", cell(1, "A") + "@partial wifiscan: stat> CellNo=2", 2, 0, 0, 1},
        {"lines after the verdict are not read", "wifiscan: over\n" + cell(1, "late"), 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        world_->scanScript(c.script);
        ObjectRun r = world_->run<CB500NetTest_WifiScan>(scanSetup(), never);
        auto s = scans(r);
        // An ASSERT, because front() and back() below need entries and size() - 2 must not go
        // below zero.
        ASSERT_GE(s.size(), 2u) << c.what;
        EXPECT_EQ(s.front().flag_valid, 1) << c.what;
        EXPECT_EQ(s.front().flag_running, 1) << c.what;
        // The first case sends 5 reports: 5 - 2 = 3 cells.
        EXPECT_EQ(static_cast<int>(s.size()) - 2, c.cellReports) << c.what;
        const auto& fin = s.back();
        EXPECT_EQ(fin.flag_running, 0) << c.what;
        EXPECT_EQ(fin.flag_pass, c.pass) << c.what;
        EXPECT_EQ(fin.flag_fail, c.fail) << c.what;
        EXPECT_EQ(fin.flag_abort, 0) << c.what;
        EXPECT_EQ(fin.ap_number, c.apNumber) << c.what;
        // Zero marks a report that is not about a cell; cell reports carry the cell's number here.
        EXPECT_EQ(fin.ap_index, 0) << c.what;
        EXPECT_FALSE(r.timedOut) << c.what;
    }
}

TEST_F(WifiJob, ScanCellsHiddenRepeatedAndHostile)
{
    // 32 bytes is the longest network name 802.11 allows, and more than the 24-byte field of the
    // report can hold.
    const std::string long32(32, 'L');
    world_->scanScript(cell(1, "First") +
                       "wifiscan: stat> CellNo=3, Address=02:11:22:33:44:55, ESSID=, Mode=Master, Frequency=2.412 "
                       "GHz, Channel=6, Quality=31/70, Signal=-79 dBm, Noise=-96 dBm, EncKey=1, EncType=WEP\n" +
                       cell(0, "Zero") + cell(4, long32) + cell(5, "100%d%s") + cell(6, "say \"hi\"") +
                       cell(7, "a,b") + "@hex " +
                       [] {
                           std::string hex;
                           for (unsigned char c : cell(8, "caf\xe9\xff"))
                               hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
                           return hex;
                       }() +
                       "\n@repeat 600 x\nwifiscan: over\n");
    ObjectRun r = world_->run<CB500NetTest_WifiScan>(scanSetup(), never);
    auto s = scans(r);
    // First report, 8 cell lines (the 600-byte line is not one), final.
    ASSERT_EQ(s.size(), 10u);
    // s[0] is the opening report, so s[n] belongs to the n-th cell line of the script.
    EXPECT_STREQ(s[1].ap_data.essid, "First");
    // ap_index is the CellNo of the line and not its position: the second line says 3, and so does
    // its report.
    EXPECT_EQ(s[1].ap_index, 1);
    EXPECT_EQ(s[2].ap_index, 3) << "hidden: the second pattern";
    EXPECT_STREQ(s[2].ap_data.essid, "");
    EXPECT_EQ(s[2].ap_data.channel, 6);
    EXPECT_EQ(s[2].ap_data.with_enc, 1);
    // The whole record is compared. A line that yields no new cell still sends a report, with the
    // values of the one before.
    EXPECT_EQ(memcmp(&s[3], &s[2], sizeof s[2]), 0) << "cell 0: the previous record again";
    EXPECT_EQ(std::string(s[4].ap_data.essid), std::string(23, 'L')) << "cut to its field";
    // The percent signs arrive unchanged, which holds only as long as the name is passed as data
    // and not as a format.
    EXPECT_STREQ(s[5].ap_data.essid, "100%d%s");
    EXPECT_STREQ(s[6].ap_data.essid, "say \"hi\"");
    // The comma separates the fields of a line, so this name cannot be parsed and the quoted one
    // from the line before is sent again.
    EXPECT_EQ(memcmp(&s[7], &s[6], sizeof s[6]), 0) << "a comma: not taken";
    EXPECT_STREQ(s[8].ap_data.essid, "caf\xe9\xff");
    EXPECT_EQ(s[9].flag_pass, 1);
    // strnlen returns 24 when it finds no terminator within the field, so anything below 24 shows
    // that the string ends inside it.
    for (const auto& rec : s)
        for (const char* field : {rec.ap_data.essid, rec.ap_data.mode, rec.ap_data.enctype})
            EXPECT_LT(strnlen(field, 24), 24u) << "terminated inside its field";
}

TEST_F(WifiJob, ScanArguments)
{
    struct Case {
        const char* what;
        const char* essid;
        int timeOut;
        std::string argv;
    } cases[] = {
        {"time-out 0", "", 0, "wifi-scan\twl0\tscan\ttimeout\t15"},
        {"time-out -5", "", -5, "wifi-scan\twl0\tscan\ttimeout\t15"},
        {"time-out 30 and a name", "My Net", 30, "wifi-scan\twl0\tscan\tessid\tMy Net\ttimeout\t30"},
    };
    world_->scanScript("wifiscan: NoResults\n");
    for (const Case& c : cases) {
        world_->run<CB500NetTest_WifiScan>(scanSetup(c.essid, c.timeOut), never);
        // Runs add up over the cases, so the latest one is at the back.
        EXPECT_EQ(world_->runs("wifi-scan").back(), c.argv) << c.what;
    }
}

TEST_F(WifiJob, ScanStopsAHangingProgram)
{
    // Neither script reaches a verdict, so the run can end only through the stop. The second case
    // also needs more than SIGTERM to get rid of the program.
    struct Case {
        const char* what;
        std::string script;
    } cases[] = {
        {"hang", cell(1, "A") + "@hang\n"},
        {"hang ignoring SIGTERM", "@ignore-term\n" + cell(1, "A") + "@hang\n"},
    };
    for (const Case& c : cases) {
        world_->scanScript(c.script);
        // Stops at the report of cell 1, when the program is known to be running and has nothing
        // more to say.
        ObjectRun r = world_->run<CB500NetTest_WifiScan>(scanSetup(), [](const AgentReport& rep) {
            return rep.as<stIPC_WIFISCAN_result>().ap_index == 1;
        });
        auto s = scans(r);
        // The opening report, cell 1 and the final report.
        ASSERT_EQ(s.size(), 3u) << c.what;
        EXPECT_EQ(s.back().flag_running, 0) << c.what;
        // A stopped scan has no verdict, neither pass nor fail.
        EXPECT_EQ(s.back().flag_pass + s.back().flag_fail, 0) << c.what;
        EXPECT_LT(r.seconds, kHangGuardS) << c.what;
        EXPECT_TRUE(world_->leftovers().empty()) << c.what;
    }
}

TEST_F(WifiJob, ScanWithoutItsProgramOrInterface)
{
    world_->scanScript("wifiscan: over\n");
    const std::string program = world_->root() + "/usr/local/b500/sbin/wifi-scan";
    // Without an execute bit exec fails even for root, so this works whatever user runs the test.
    chmod(program.c_str(), 0644);
    ObjectRun r = world_->run<CB500NetTest_WifiScan>(scanSetup(), never, 20000);
    // Restored before the first ASSERT, which could leave the test early, and because the second
    // half needs the program to run.
    chmod(program.c_str(), 0755);
    auto s = scans(r);
    EXPECT_FALSE(r.timedOut) << "a program that cannot run ends the test";
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s.back().flag_pass + s.back().flag_fail + s.back().flag_running, 0);

    // An interface that is down is brought up; one that does not exist is not.
    ASSERT_TRUE(nettest::ip({"link", "set", "wl0", "down"}));
    world_->run<CB500NetTest_WifiScan>(scanSetup(), never);
    // The socket only carries the ioctl; any type would do for reading interface flags.
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr = {};
    strcpy(ifr.ifr_name, "wl0");
    ASSERT_EQ(ioctl(sock, SIOCGIFFLAGS, &ifr), 0);
    close(sock);
    EXPECT_TRUE(ifr.ifr_flags & IFF_UP);
}

TEST_F(WifiJob, ScanOutputIsOursAndKeptOnlyAtDebugLevels)
{
    world_->scanScript("wifiscan: NoResults\n");
    const std::string target = world_->root() + "/tmp/target";
    std::ofstream(target) << "keep";
    // The job runs inside the test process, so its output file carries this process's pid and the
    // path is known beforehand.
    const std::string out = world_->root() + "/tmp/kospec-wifiscan-" + std::to_string(getpid());
    // The link is put at that path before the scan starts. Had the scan opened it for writing, the
    // target would no longer read "keep".
    ASSERT_EQ(symlink(target.c_str(), out.c_str()), 0);
    auto s = scans(world_->run<CB500NetTest_WifiScan>(scanSetup(), never));
    EXPECT_EQ(s.back().flag_pass, 1);
    EXPECT_EQ(b500test::readFile(target), "keep") << "the link was not followed";
    struct stat st;
    // lstat looks at the path itself; stat would follow a link and could report its target
    // instead.
    EXPECT_NE(lstat(out.c_str(), &st), 0) << "removed after the run";

    // At this level the output file stays after the run. The variable belongs to the whole
    // process, so it is removed right after for the sake of later tests.
    setenv("NETWIFI_DBGLEVEL", "wrn", 1);
    world_->run<CB500NetTest_WifiScan>(scanSetup(), never);
    unsetenv("NETWIFI_DBGLEVEL");
    ASSERT_EQ(lstat(out.c_str(), &st), 0) << "kept for inspection";
    // The mask keeps all permission bits, set-id and sticky included, so the mode must be exactly
    // 0664.
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(b500test::readFile(out), "wifiscan: NoResults\n");
    unlink(out.c_str());
}

// --- connect ------------------------------------------------------------------

stIPC_WIFICONN_setup connSetup(const char* essid, int withEnc = 0, const char* enctype = "", const char* key = "")
{
    stIPC_WIFICONN_setup s = {};
    s.switch_on = 1;
    snprintf(s.essid, sizeof s.essid, "%s", essid);
    snprintf(s.mode, sizeof s.mode, "%s", "Auto");
    s.with_enc = withEnc;
    snprintf(s.enctype, sizeof s.enctype, "%s", enctype);
    snprintf(s.enckey, sizeof s.enckey, "%s", key);
    return s;
}

// A stop condition for run(): the test is stopped at the first report that carries the pass.
bool passed(const AgentReport& rep) { return rep.as<stIPC_WIFICONN_result>().flag_pass == 1; }

TEST_F(WifiJob, ConnectFollowsTheSupplicantToTheAssociation)
{
    struct Case {
        const char* what;
        const char* script;
    } cases[] = {
        {"the unit's numbers", "status 3 4 5 6 7\n"},
        {"today's names", "status 3 4 5 6 7\nform names\n"},
        {"events first", "status 3 4 5 6 7\nevents 3\n"},
        {"a 400-byte reply is cut", "status 3 4 5 6 7\npad 400\n"},
    };
    // "Lab" is listed twice with different addresses, to show which of the two lines the connect
    // test takes.
    world_->scanScript(cell(1, "Other", "00:00:00:00:00:01") + cell(2, "Lab", "00:00:00:00:00:02") +
                       cell(3, "Lab", "00:00:00:00:00:03") + "wifiscan: over\n");
    world_->wextData({70, 146, 0, 0x0B}, {54, 200, 0, 0x4B});
    for (const Case& c : cases) {
        world_->supplicantScript(c.script);
        ObjectRun r = world_->run<CB500NetTest_WifiConn>(connSetup("Lab", 1, "WPA2", "secretpass"), passed);
        auto s = conns(r);
        // The smallest complete run has the opening report, four states, the pass and the final
        // report: 1 + 4 + 1 + 1 = 7.
        ASSERT_GE(s.size(), 7u) << c.what << r.err;
        std::vector<int> states;
        // Starts behind the opening report and ends at the pass, so only the states on the way are
        // collected.
        for (size_t i = 1; i < s.size() && !s[i].flag_pass; ++i)
            states.push_back(s[i].wifi_conn_state);
        // Codes 3 to 6 of the script come out as states 2 to 5, one report for each; code 7 is the
        // pass that ended the loop.
        EXPECT_EQ(states, (std::vector<int>{2, 3, 4, 5})) << c.what;
        auto pass = std::find_if(s.begin(), s.end(), [](const auto& x) { return x.flag_pass == 1; });
        ASSERT_NE(pass, s.end()) << c.what;
        const uint8_t later[6] = {0, 0, 0, 0, 0, 3};
        EXPECT_EQ(memcmp(pass->bssid, later, 6), 0) << c.what << ": the later line of the name";
        EXPECT_STREQ(pass->essid, "Lab");
        EXPECT_STREQ(pass->mode, "Master") << "the scan's mode";
        EXPECT_STREQ(pass->frequency, "2.437 GHz");
        EXPECT_EQ(pass->channel, 6);
        EXPECT_EQ(s.back().flag_running, 0);
        EXPECT_EQ(s.back().flag_pass, 0) << "0 in the final report";
        // Events arrive on the same socket as replies, so the first reads return an event instead
        // of the status. The run has to get past them and still pass.
        if (strstr(c.script, "events"))
            EXPECT_NE(r.out.find("reply=<3>CTRL-EVENT-SCAN-RESULTS"), std::string::npos) << r.out;
        // The supplicant got the configuration the judge takes, and the key
        // went nowhere else.
        const auto sup = world_->runs("wpa_supplicant");
        ASSERT_FALSE(sup.empty());
        // The last argument is the path of the configuration file, so it is cut off at the last
        // tab and only the fixed part is compared.
        EXPECT_EQ(sup.back().substr(0, sup.back().rfind('\t')), "wpa_supplicant\t-D\twext\t-i\twl0\t-c");
        EXPECT_EQ(r.err.find("secretpass"), std::string::npos);
        EXPECT_EQ(r.out.find("secretpass"), std::string::npos);
    }
    const std::string conf = b500test::readFile(world_->standIn("supplicant.conf.0"));
    EXPECT_NE(conf.find("ctrl_interface=" + world_->root() + "/tmp/var/run/wpa_supplicant\n"), std::string::npos);
    EXPECT_NE(conf.find("  psk=\"secretpass\"\n"), std::string::npos);
    // The judge is optional; without it the two text checks above stand alone.
    if (judgeUnavailable().empty()) {
        Verdict v = judgeConfig(conf, world_->root() + "/tmp/var/run/wpa_supplicant");
        EXPECT_TRUE(v.accepted) << v.output;
    }
}

TEST_F(WifiJob, ConnectFailures)
{
    world_->wextData({70, 146, 0, 0x0B}, {54, 200, 0, 0x4B});
    // scanRuns and supplicantRuns are what this case adds. A name that is not found is scanned for
    // 10 times and no supplicant starts. A supplicant that exits at once is started once, with 4
    // tries to reach it. "sevench" has 7 characters while a WEP text key has 5 or 13, so the test
    // ends after the scan. The scan lists "La\rb" and the setup asks for "La\nb", which do not
    // match, so that case also uses up its 10 scans.
    struct Case {
        const char* what;
        std::string scan;
        std::string supplicant;
        stIPC_WIFICONN_setup setup;
        int scanRuns;
        int supplicantRuns;
        size_t clientTries;      // "tryed open wpa client" lines
        std::string logText;     // a line that must be in the log or output
    } cases[] = {
        {"name never listed", cell(1, "Other") + "wifiscan: over\n", "", connSetup("Lab"), 10, 0, 0,
         "BSSID probe(m_bBSSIDValid=0)"},
        {"supplicant exits at once", cell(1, "Lab") + "wifiscan: over\n", "exit-after 0\n", connSetup("Lab"), 1, 1, 4,
         ""},
        {"key refused", cell(1, "Lab") + "wifiscan: over\n", "", connSetup("Lab", 1, "WEP", "sevench"), 1, 0, 0,
         "no supplicant configuration"},
        {"name with a line break", cell(1, "La\rb") + "wifiscan: over\n", "", connSetup("La\nb"), 10, 0, 0, ""},
    };
    // Module lines at level 0 go to the log (files are still removed).
    setenv("NETWIFI_DBGLEVEL", "err", 1);
    for (const Case& c : cases) {
        world_->scanScript(c.scan);
        world_->supplicantScript(c.supplicant);
        // The records of earlier cases are still there, so the counts before the run are
        // subtracted.
        const size_t scansBefore = world_->runs("wifi-scan").size();
        const size_t supBefore = world_->runs("wpa_supplicant").size();
        ObjectRun r = world_->run<CB500NetTest_WifiConn>(c.setup, never);
        auto s = conns(r);
        ASSERT_GE(s.size(), 2u) << c.what;
        // Giving up ends the test without a verdict: the final report has neither pass nor fail.
        EXPECT_EQ(s.back().flag_running + s.back().flag_pass + s.back().flag_fail, 0) << c.what;
        EXPECT_EQ(world_->runs("wifi-scan").size() - scansBefore, static_cast<size_t>(c.scanRuns)) << c.what;
        EXPECT_EQ(world_->runs("wpa_supplicant").size() - supBefore, static_cast<size_t>(c.supplicantRuns)) << c.what;
        EXPECT_EQ(count(r.err, "tryed open wpa client"), c.clientTries) << c.what;
        // An empty logText means the case has no line to look for. Both streams are searched,
        // since the lines do not all go to the same one.
        if (!c.logText.empty())
            EXPECT_NE((r.err + r.out).find(c.logText), std::string::npos) << c.what << r.err;
        EXPECT_FALSE(r.timedOut) << c.what;
    }
    unsetenv("NETWIFI_DBGLEVEL");
}

TEST_F(WifiJob, ConnectLateReplyIsAFailedPoll)
{
    world_->scanScript(cell(1, "Lab") + "wifiscan: over\n");
    // The reply comes too late for the poll that asked for it. That poll must count as failed
    // without ending the test, so both the time-out line and the later pass are expected.
    world_->supplicantScript("status 3 7\nlate 2300\n");
    ObjectRun r = world_->run<CB500NetTest_WifiConn>(connSetup("Lab"), passed);
    EXPECT_NE(r.out.find("'STATUS' command timed out."), std::string::npos) << r.out;
    auto s = conns(r);
    EXPECT_TRUE(std::any_of(s.begin(), s.end(), [](const auto& x) { return x.flag_pass == 1; }))
        << "the late reply is read by a later poll";
}

TEST_F(WifiJob, MonitorReadsTheLinkUntilItIsLost)
{
    world_->scanScript(cell(1, "Lab") + "wifiscan: over\n");
    world_->supplicantScript("status 7\n");
    // The numbers come from the bytes in qual: a level of 200 is 200 - 256 = -56 and a noise of
    // 161 is 161 - 256 = -95. The quality is passed on as it is, 54 or 60, but is 0 in the case
    // where it is marked invalid. How the link is lost decides the final state: a missing device
    // directory gives eWiFi_no_devices, a dead supplicant eWiFi_conn_lost.
    struct Case {
        const char* what;
        std::vector<uint8_t> maxQual, qual;
        std::function<void(WifiWorld&)> lose;   // after the first quality report
        int quality, signal, noise;
        int state;                              // in the final report
    } cases[] = {
        {"dBm stats, device gone", {70, 146, 0, 0x0B}, {54, 200, 0, 0x4B},
         [](WifiWorld& w) { rmdir((w.root() + "/sys/class/net/wl0").c_str()); }, 54, -56, 0, eWiFi_no_devices},
        {"quality invalid, supplicant killed", {70, 146, 0, 0x0B}, {30, 200, 161, 0x1A},
         [](WifiWorld& w) {
             // The only program left while the link is monitored is the supplicant; the scan is
             // over by then.
             for (pid_t p : w.leftovers())
                 kill(p, SIGKILL);
         },
         0, -56, -95, eWiFi_conn_lost},
        {"level above max, device gone", {100, 100, 0, 0x02}, {60, 200, 0, 0x07},
         [](WifiWorld& w) { rmdir((w.root() + "/sys/class/net/wl0").c_str()); }, 60, -56, 0, eWiFi_no_devices},
    };
    for (const Case& c : cases) {
        // The case before may have removed the directory. If it is still there mkdir just fails,
        // which does no harm.
        mkdir((world_->root() + "/sys/class/net/wl0").c_str(), 0755);
        world_->wextData(c.maxQual, c.qual);
        bool lost = false;
        ObjectRun r = world_->run<CB500NetTest_WifiConn>(connSetup("Lab"), [&](const AgentReport& rep) {
            auto x = rep.as<stIPC_WIFICONN_result>();
            // A signal other than 0 marks the first report with link data. lost keeps the link
            // from being taken away a second time by the reports that follow.
            if (x.flag_pass && x.cur_signal != 0 && !lost) {
                c.lose(*world_);
                lost = true;
            }
            // The stop is not requested, so the run has to notice the loss and end by itself.
            return false;
        });
        auto s = conns(r);
        // If no link data ever arrived, the link was not taken away and the checks below would say
        // nothing.
        ASSERT_TRUE(lost) << c.what;
        auto q = std::find_if(s.begin(), s.end(), [](const auto& x) { return x.cur_signal != 0; });
        ASSERT_NE(q, s.end()) << c.what;
        EXPECT_EQ(q->cur_quality, c.quality) << c.what;
        EXPECT_EQ(q->cur_signal, c.signal) << c.what;
        EXPECT_EQ(q->cur_noise, c.noise) << c.what;
        // A lost link is a failure, unlike a stop, which leaves both verdict flags at 0.
        EXPECT_EQ(s.back().flag_fail, 1) << c.what;
        EXPECT_EQ(s.back().wifi_conn_state, c.state) << c.what;
        EXPECT_EQ(s.back().flag_running, 0) << c.what;
        EXPECT_FALSE(r.timedOut) << c.what;
    }
    mkdir((world_->root() + "/sys/class/net/wl0").c_str(), 0755);
}

TEST_F(WifiJob, MonitorGivesUpAfterSixtyFailedReads)
{
    world_->scanScript(cell(1, "Lab") + "wifiscan: over\n");
    world_->supplicantScript("status 7\n");
    // With the statistics gone, each read of the link fails while the supplicant still reports the
    // association.
    unlink((world_->root() + "/run/wext/wl0/stats").c_str());
    // The 60 reads a second apart on the manual clock, from the association on.
    ObjectRun r = world_->run<CB500NetTest_WifiConn>(connSetup("Lab"), [](const AgentReport& rep) {
        // Switched only at the pass: the steps before it wait for real programs and need real
        // time.
        if (rep.as<stIPC_WIFICONN_result>().flag_pass)
            b500::setClock(b500::makeClock("manual"));
        return false;
    });
    // The clock is shared by the whole process, so the system clock must be back before another
    // test runs.
    b500::setClock(std::make_shared<b500::SystemClock>());
    auto s = conns(r);
    EXPECT_EQ(s.back().flag_fail, 1);
    EXPECT_EQ(s.back().wifi_conn_state, eWiFi_conn_lost);
}

TEST_F(WifiJob, StopInEachStepEndsTheSupplicantAndRemovesItsFile)
{
    // Without link data cur_signal would stay 0 and the two cases that wait for it would not stop.
    world_->wextData({70, 146, 0, 0x0B}, {54, 200, 0, 0x4B});
    // Each stopWhen picks the step to interrupt. The first report comes while the scan hangs;
    // state 2 lasts because the script stays at status 3; a signal other than 0 means the monitor
    // is reading the link.
    struct Case {
        const char* what;
        std::string scan;
        std::string supplicant;
        std::function<bool(const AgentReport&)> stopWhen;
    } cases[] = {
        {"probing", cell(1, "Lab") + "@hang\n", "", [](const AgentReport&) { return true; }},
        {"associating", cell(1, "Lab") + "wifiscan: over\n", "status 3\n",
         [](const AgentReport& r) { return r.as<stIPC_WIFICONN_result>().wifi_conn_state == 2; }},
        {"monitoring", cell(1, "Lab") + "wifiscan: over\n", "status 7\n",
         [](const AgentReport& r) { return r.as<stIPC_WIFICONN_result>().cur_signal != 0; }},
        {"supplicant ignoring SIGTERM", cell(1, "Lab") + "wifiscan: over\n", "status 7\nignore-term\n",
         [](const AgentReport& r) { return r.as<stIPC_WIFICONN_result>().cur_signal != 0; }},
    };
    for (const Case& c : cases) {
        world_->scanScript(c.scan);
        world_->supplicantScript(c.supplicant);
        ObjectRun r = world_->run<CB500NetTest_WifiConn>(connSetup("Lab", 1, "WPA2", "topsecretkey"), c.stopWhen);
        auto s = conns(r);
        EXPECT_EQ(s.back().flag_running, 0) << c.what;
        // The monitoring cases had passed before the stop, yet the final report does not repeat
        // it.
        EXPECT_EQ(s.back().flag_pass, 0) << c.what;
        EXPECT_FALSE(r.timedOut) << c.what;
        EXPECT_LT(r.seconds, kHangGuardS) << c.what;
        EXPECT_TRUE(world_->leftovers().empty()) << c.what;
        // The file name ends in the pid of this process, since the job runs inside it.
        EXPECT_EQ(b500test::readFile(world_->root() + "/tmp/var/etc/wpa_supp1_" + std::to_string(getpid())), "")
            << c.what << ": configuration removed";
        EXPECT_EQ((r.out + r.err).find("topsecretkey"), std::string::npos) << c.what;
    }

    // At debug levels the configuration stays, without its key.
    setenv("NETWIFI_DBGLEVEL", "dbg0", 1);
    // The scan script of the last case is still in place and lists "Lab", so only the supplicant's
    // script is set again.
    world_->supplicantScript("status 7\n");
    world_->run<CB500NetTest_WifiConn>(connSetup("Lab", 1, "WPA2", "topsecretkey"), [](const AgentReport& r) {
        return r.as<stIPC_WIFICONN_result>().flag_pass == 1;
    });
    unsetenv("NETWIFI_DBGLEVEL");
    const std::string kept = world_->root() + "/tmp/var/etc/wpa_supp1_" + std::to_string(getpid());
    const std::string text = b500test::readFile(kept);
    // The psk line itself stays, with a star in place of the key, so the kept file still shows
    // that a key was configured.
    EXPECT_NE(text.find("  psk=*\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("topsecretkey"), std::string::npos);
    unlink(kept.c_str());
}

// A job killed outright takes its supplicant along.
TEST_F(WifiJob, KilledJobTakesItsSupplicant)
{
    world_->scanScript(cell(1, "Lab") + "wifiscan: over\n");
    // It stays short of the association and ignores SIGTERM, so neither its own end nor a polite
    // signal can explain its exit.
    world_->supplicantScript("status 3\nignore-term\n");
    // Makes this process the new parent of orphaned descendants. Otherwise the supplicant would go
    // to init when the job dies, and the waitpid for it below would fail.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    b500test::TempDir jobFiles;
    // The job is a process of its own, so it can be killed without ending the test. Its stop
    // condition does not fire and its limit is far longer than the test needs.
    pid_t job = b500test::forkJob(jobFiles.path(),
                                  [&] { world_->run<CB500NetTest_WifiConn>(connSetup("Lab"), never, 600000); });
    ASSERT_GE(job, 0);
    // Wait (bounded) for the supplicant of the job, then kill the job.
    pid_t sup = -1;
    // At most 3000 rounds of 10 ms, about 30 seconds. A child has its parent's name until it calls
    // exec, so matching the name also waits until the supplicant really runs.
    for (int i = 0; i < 3000 && sup < 0; ++i) {
        for (pid_t p : b500test::proc::children(job))
            if (b500test::proc::comm(p) == "wpa_supplicant")
                sup = p;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(sup, 0);
    // SIGKILL cannot be caught, so the job gets no chance to clean up; whatever ends the
    // supplicant must have been arranged when it was started.
    kill(job, SIGKILL);
    // The supplicant becomes a child of this process only once the job is dead, so the job is
    // waited for first.
    ASSERT_EQ(waitpid(job, nullptr, 0), job);
    int st = 0;
    ASSERT_EQ(waitpid(sup, &st, 0), sup) << "reparented here and ended";
    // Ended by SIGKILL, not by an exit of its own.
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
    // The setting holds for the whole process and would otherwise affect later tests.
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
