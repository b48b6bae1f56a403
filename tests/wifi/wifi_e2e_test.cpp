// The Wi-Fi tests end to end: netagent in a namespace of its own with port 1
// on "wl0" (one end of a veth pair), the Wi-Fi stand-in installed under its
// unit root, driven with iptools-cli. The connect test runs Debian's
// wpa_supplicant (wired driver) on the veth.
#include "agent_under_test.h"
#include "netns.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>

using namespace b500test;

namespace {

// In seconds, and far above the two seconds the scan is asked to run for, so a slow machine does
// not fail the check but a hang does.
constexpr double kHangGuardS = 30.0;

// no also becomes the last digit of the address (1 gives ...:4D:51), so it has to stay a single
// digit for the address to keep its form.
std::string cell(int no, const std::string& essid)
{
    return "wifiscan: stat> CellNo=" + std::to_string(no) + ", Address=00:1A:2B:3C:4D:5" + std::to_string(no) +
           ", ESSID=" + essid +
           ", Mode=Master, Frequency=2.437 GHz, Channel=6, Quality=70/70, Signal=-40 dBm, Noise=-95 dBm, EncKey=0, "
           "EncType=NONE\n";
}

// The report lines of one type in iptools-cli's output.
std::vector<std::string> lines(const std::string& out, const std::string& type)
{
    // A plain substring match that keeps the order of the output, so back() of the result is the
    // last report of that type.
    std::vector<std::string> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.find(type) != std::string::npos)
            found.push_back(line);
    return found;
}

// The space in front of the name keeps it from matching the tail of a longer field name. A missing
// field gives -999, which fails a comparison with 0 or 1 instead of passing for an unset flag.
int fieldOf(const std::string& line, const std::string& name)
{
    std::smatch m;
    if (!std::regex_search(line, m, std::regex(" " + name + "=(-?[0-9]+)")))
        return -999;
    return std::stoi(m[1]);
}

// Processes named name in the namespace.
int processesIn(NetNs& ns, const std::string& name)
{
    // Two processes share a network namespace when their links read the same, so the text behind
    // the namespace's descriptor is compared with /proc/<pid>/ns/net of each process.
    char self[64];
    const std::string nsLink = "/proc/self/fd/" + std::to_string(ns.fd());
    ssize_t n = readlink(nsLink.c_str(), self, sizeof self - 1);
    // readlink does not terminate its result, hence the byte held back above. The -1 lets a failed
    // lookup fail a check for 0 processes.
    if (n <= 0)
        return -1;
    self[n] = '\0';
    int count = 0;
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
        // Process directories in /proc start with a digit; the other entries are skipped.
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        const std::string pid = e->d_name;
        char link[64];
        ssize_t m = readlink(("/proc/" + pid + "/ns/net").c_str(), link, sizeof link - 1);
        // The process may have ended since readdir returned it, or its link may not be readable.
        if (m <= 0)
            continue;
        link[m] = '\0';
        // The kernel keeps 15 characters of a command name. "wpa_supplicant" has 14 and still
        // compares equal; a longer name would not.
        if (std::string(link) == self && proc::comm(atoi(pid.c_str())) == name)
            ++count;
    }
    if (d)
        closedir(d);
    return count;
}

class WifiE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = netnsUnavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        if (access("/usr/sbin/wpa_supplicant", X_OK) != 0)
            GTEST_SKIP() << "needs /usr/sbin/wpa_supplicant (package wpasupplicant)";
        ns_ = std::make_unique<NetNs>("wifi");
        ASSERT_TRUE(ns_->ok()) << ns_->error();
        ASSERT_TRUE(ns_->ip({"link", "add", "wl0", "type", "veth", "peer", "name", "wl1"}));
        // A veth end has carrier only while its peer is up, so wl1 is raised although no test uses
        // it directly.
        ASSERT_TRUE(ns_->ip({"link", "set", "wl1", "up"}));
        agent_ = std::make_unique<AgentUnderTest>(*ns_);
        ASSERT_TRUE(agent_->start(&why)) << why;
        const std::string root = agent_->root();
        ASSERT_EQ(system(("mkdir -p " + root + "/usr/local/b500/sbin " + root + "/run/wifi-standin " + root +
                          "/sys/class/net/wl0 " + root + "/run/wext/wl0 " + root + "/tmp")
                             .c_str()),
                  0);
        const std::string standIn = buildProgram("wifi-standin");
        for (const char* name : {"wifi-scan", "wpa_supplicant"})
            ASSERT_EQ(system(("cp " + standIn + " " + root + "/usr/local/b500/sbin/" + name).c_str()), 0);
        std::string range(1136, '\0'), stats(32, '\0');
        range[44] = 70, range[45] = static_cast<char>(146), range[47] = 0x0B;
        // The 200 is read as a signed byte, 200 - 256 = -56, which is the cur_signal the connect
        // test looks for.
        stats[2] = 54, stats[3] = static_cast<char>(200), stats[5] = 0x4B;
        write("/run/wext/wl0/range", range);
        write("/run/wext/wl0/stats", stats);
        b500::ProcessResult r = agent_->cli({"open", "--port", "1", "--dev", "wl0"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    void TearDown() override
    {
        // Still null when SetUp skipped or failed before creating the agent; TearDown runs after a
        // skip too.
        if (agent_)
            agent_->stop();
    }
    // rel starts with a slash and is appended to the agent's root. Its directory must exist
    // already, because ofstream creates only the file.
    void write(const std::string& rel, const std::string& text)
    {
        std::ofstream(agent_->root() + rel, std::ios::binary | std::ios::trunc) << text;
    }
    // The time-out goes in front of the subcommand. args is a copy, so the caller's list stays as
    // it was.
    b500::ProcessResult cli(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--timeout", "30"});
        return agent_->cli(args, "", 120000);
    }
    std::unique_ptr<NetNs> ns_;
    std::unique_ptr<AgentUnderTest> agent_;
};

TEST_F(WifiE2e, ScanListsTheCellsAndEndsAHangOnStop)
{
    b500::ProcessResult r = cli({"wifiscan", "--port", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << agent_->err();
    auto reports = lines(r.out, "WIFISCAN_result");
    ASSERT_EQ(reports.size(), 5u) << r.out;  // first, three cells, final
    EXPECT_NE(reports[1].find("essid=FieldLab"), std::string::npos);
    EXPECT_EQ(fieldOf(reports.back(), "flag_pass"), 1);
    EXPECT_EQ(fieldOf(reports.back(), "flag_running"), 0);

    write("/run/wifi-standin/scan", cell(1, "Lab") + "@hang\n");
    const auto t0 = std::chrono::steady_clock::now();
    r = cli({"wifiscan", "--port", "1", "--for", "2"});
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The exit code is 0 only with a pass, so a scan stopped before its verdict gives 1 even
    // though it ended in order.
    EXPECT_EQ(r.exitCode, 1) << "neither flag: " << r.out << r.err;
    EXPECT_LT(s, kHangGuardS);
    EXPECT_EQ(fieldOf(lines(r.out, "WIFISCAN_result").back(), "flag_running"), 0);
    EXPECT_EQ(processesIn(*ns_, "wifi-scan"), 0) << "no scan program left";
}

TEST_F(WifiE2e, ConnectWithTheRealSupplicant)
{
    // Both names are listed up front, because a connect test looks its name up in a scan before it
    // starts the supplicant.
    write("/run/wifi-standin/scan", cell(1, "OpenNet") + cell(2, "PskNet") + "wifiscan: over\n");
    write("/run/wifi-standin/supplicant", "mode real\n");
    // An open network completes on the wired driver.
    b500::ProcessResult r = cli({"wificonn", "--port", "1", "--essid", "OpenNet", "--for", "6"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << agent_->err();
    auto reports = lines(r.out, "WIFICONN_result");
    ASSERT_GE(reports.size(), 3u) << r.out;
    // The pass shows in a report along the way; the final one carries flag_pass 0 again, so the
    // last report alone would not do.
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                            [](const std::string& l) { return fieldOf(l, "flag_pass") == 1; }))
        << r.out;
    EXPECT_EQ(fieldOf(reports.back(), "flag_running"), 0);
    EXPECT_EQ(fieldOf(reports.back(), "flag_fail"), 0);
    EXPECT_NE(r.out.find("cur_signal=-56"), std::string::npos) << "monitored";
    EXPECT_EQ(processesIn(*ns_, "wpa_supplicant"), 0) << "no supplicant left";
    // The pipeline's status is grep's: 0 if a file of that name is listed. Anything else means
    // that none was found.
    EXPECT_EQ(system(("ls " + agent_->root() + "/tmp/var/etc/ | grep -q wpa_supp").c_str()) == 0, false)
        << "no configuration left";

    // A pre-shared key stays associated there: no pass.
    TempDir keys;
    // The key is handed over in a file, which keeps it off the command line.
    std::ofstream(keys.file("key")) << "correct horse battery\n";
    r = cli({"wificonn", "--port", "1", "--essid", "PskNet", "--enc-type", "WPA2", "--key-file", keys.file("key"),
             "--for", "8"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    reports = lines(r.out, "WIFICONN_result");
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                            [](const std::string& l) { return fieldOf(l, "wifi_conn_state") == 3; }))
        << r.out;
    EXPECT_FALSE(std::any_of(reports.begin(), reports.end(),
                             [](const std::string& l) { return fieldOf(l, "flag_pass") == 1; }));
    // Only the start of the key is searched for, so a key cut short in the output is found as
    // well.
    EXPECT_EQ(r.out.find("correct horse"), std::string::npos);
    EXPECT_EQ(agent_->err().find("correct horse"), std::string::npos);
    EXPECT_EQ(processesIn(*ns_, "wpa_supplicant"), 0);
}

}  // namespace
