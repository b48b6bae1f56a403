/*
 * Has a real wpa_supplicant judge a configuration by running it and watching what comes first, its
 * control socket or its exit. While it runs, wpa_cli asks for the networks it loaded; afterwards
 * the process is reaped and its output searched for complaints. shownSsid() gives tests the
 * spelling to compare with the ssid in the verdict.
 */
#include "wpa_judge.h"

#include "private_netns.h"
#include "process.h"
#include "test_env.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace wifitest {

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string cli(const std::string& ctrlDir, const std::vector<std::string>& words)
{
    std::vector<std::string> argv = {"wpa_cli", "-p", ctrlDir, "-i", "lo"};
    argv.insert(argv.end(), words.begin(), words.end());
    b500::ProcessOptions o;
    o.timeoutMs = 10000;
    return b500::runProcess(argv, o).out;
}

}  // namespace

std::string judgeUnavailable()
{
    if (access("/usr/sbin/wpa_supplicant", X_OK) != 0)
        return "needs /usr/sbin/wpa_supplicant (package wpasupplicant)";
    return nettest::privateNamespace();
}

std::string shownSsid(const std::string& ssid)
{
    bool printable = true;
    for (unsigned char c : ssid)
        printable &= c >= 0x20 && c <= 0x7e;
    if (printable)
        return "\"" + ssid + "\"";
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // One unprintable byte turns the whole name to hex, high half first: byte 0xc3 becomes "c3".
    for (unsigned char c : ssid) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

Verdict judgeConfig(const std::string& text, const std::string& ctrlDir)
{
    Verdict v;
    b500test::TempDir dir;
    const std::string conf = dir.path() + "/judge.conf";
    const std::string out = dir.path() + "/judge.out";
    // The temporary stream closes with this statement, so the file is complete before the
    // supplicant opens it.
    std::ofstream(conf, std::ios::binary) << text;
    b500::SpawnOptions so;
    so.stdoutPath = out;
    so.stderrPath = dir.path() + "/judge.err";
    std::string why;
    pid_t pid = b500::spawnProcess({"/usr/sbin/wpa_supplicant", "-D", "none", "-i", "lo", "-c", conf}, so, &why);
    if (pid <= 0) {
        v.output = why;
        return v;
    }
    // Up to 10 s for its socket or its end.
    bool ended = false;
    int status = 0;
    for (int i = 0; i < 1000 && !exists(ctrlDir + "/lo"); ++i) {
        // A child that ended is reaped here; ended then keeps the code below from signalling or
        // awaiting a pid that is no longer ours.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        const std::string list = cli(ctrlDir, {"list_networks"});
        std::istringstream lines(list);
        std::string line;
        std::getline(lines, line);  // the heading
        while (std::getline(lines, line))
            if (!line.empty())
                ++v.networks;
        v.ssid = cli(ctrlDir, {"get_network", "0", "ssid"});
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    } else {
        // Death by a signal maps to 128 plus its number, as in shells: SIGTERM (15) gives 143.
        v.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    v.output = readAll(out) + readAll(dir.path() + "/judge.err");
    const bool complained = v.output.find("Invalid") != std::string::npos ||
                            v.output.find("failed") != std::string::npos ||
                            v.output.find("ignored") != std::string::npos;
    // A supplicant that neither ended nor opened its socket in time gets here too; with no network
    // listed it is not accepted.
    v.accepted = !ended && !complained && v.networks == 1;
    return v;
}

}  // namespace wifitest
