#include "wifi_world.h"

#include "cnettest.h"
#include "netns.h"
#include "private_netns.h"
#include "test_env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace wifitest {

namespace {

std::string binaryDir()
{
    const char* b = getenv("B500_BINARY_DIR");
    return b ? b : ".";
}

// Turns a command that fails or outlasts 10 s into an exception, so the constructor can't leave a
// half-built world.
void mustRun(const std::vector<std::string>& argv)
{
    b500::ProcessOptions o;
    o.timeoutMs = 10000;
    b500::ProcessResult r = b500::runProcess(argv, o);
    if (!r.ok())
        throw std::runtime_error(argv[0] + " failed: " + r.err + r.error);
}

}  // namespace

std::string WifiWorld::unavailable()
{
    std::string why = nettest::privateNamespace();
    if (!why.empty())
        return why;
    if (access((binaryDir() + "/bin/wifi-standin").c_str(), X_OK) != 0)
        return "wifi-standin not built";
    // A local static runs the command once per process: adding wl0 again would fail because the
    // name is taken, so later calls reuse the first answer, even a failure.
    static bool veth = nettest::ip({"link", "add", "wl0", "type", "veth", "peer", "name", "wl1"});
    return veth ? "" : "cannot make the veth pair";
}

WifiWorld::WifiWorld()
{
    root_ = std::make_unique<b500test::UnitRoot>();
    mustRun({"mkdir", "-p", root() + "/usr/local/b500/sbin", root() + "/run/wifi-standin", root() + "/tmp",
             root() + "/sys/class/net/wl0", root() + "/run/wext/wl0"});
    for (const char* name : {"wifi-scan", "wpa_supplicant"})
        mustRun({"cp", binaryDir() + "/bin/wifi-standin", root() + "/usr/local/b500/sbin/" + name});
    nettest::ip({"link", "set", "wl0", "up"});
    sink_ = std::make_unique<b500test::ReportSink>();
    if (!sink_->ok())
        throw std::runtime_error("no report sink");
}

WifiWorld::~WifiWorld() { g_bNetAppExitFlag = 0; }

void WifiWorld::write(const std::string& rel, const std::string& text) const
{
    // The temporary stream closes with this statement, so the text is written out before the
    // caller goes on; the parent directory must exist.
    std::ofstream(root() + rel, std::ios::binary | std::ios::trunc) << text;
}

void WifiWorld::scanScript(const std::string& text, int run) const
{
    write("/run/wifi-standin/scan" + (run < 0 ? std::string() : "." + std::to_string(run)), text);
}

void WifiWorld::wextData(const std::vector<uint8_t>& maxQual, const std::vector<uint8_t>& qual) const
{
    // The values must fit: at most 1092 bytes from offset 44 here, at most 30 from offset 2 in
    // stats.
    std::string range(1136, '\0');
    for (size_t i = 0; i < maxQual.size(); ++i)
        range[44 + i] = static_cast<char>(maxQual[i]);
    std::string stats(32, '\0');
    for (size_t i = 0; i < qual.size(); ++i)
        stats[2 + i] = static_cast<char>(qual[i]);
    write("/run/wext/wl0/range", range);
    write("/run/wext/wl0/stats", stats);
}

std::vector<std::string> WifiWorld::runs(const std::string& role) const
{
    std::vector<std::string> out;
    std::istringstream in(b500test::readFile(standIn(role + ".argv")));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<pid_t> WifiWorld::leftovers() const
{
    std::vector<pid_t> out;
    for (pid_t p : b500test::proc::children(getpid())) {
        const std::string name = b500test::proc::comm(p);
        if (name == "wifi-scan" || name == "wpa_supplicant")
            out.push_back(p);
    }
    return out;
}

ObjectRun WifiWorld::runObject(const Factory& make, const void* setup, int size,
                               const std::function<bool(const AgentReport&)>& stopWhen, int boundMs)
{
    // A flag left set by an earlier run could end this one early, hence the reset on both sides.
    g_bNetAppExitFlag = 0;
    ObjectRun r = b500test::runObject(*sink_, make, setup, size, stopWhen, [] { g_bNetAppExitFlag = 1; }, boundMs);
    g_bNetAppExitFlag = 0;
    return r;
}

}  // namespace wifitest
