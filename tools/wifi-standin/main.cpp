// wifi-standin: stands in for the unit's two Wi-Fi programs on machines
// without a Wi-Fi adapter. Installed under a unit root as
// <root>/usr/local/b500/sbin/wifi-scan and .../wpa_supplicant, it takes its
// role from its name (argv[0]) and its scenario from files under
// <root>/run/wifi-standin/ (the root is B500_FAKEROOT). Every run appends its
// arguments to <role>.argv there (one line, words separated by tabs, control
// bytes as \xNN).
//
// wifi-scan: writes the scenario file "scan.<n>" of its n-th run (from 0) or
// else "scan", line by line, each flushed at once. Lines beginning with '@'
// are directives:
//   @sleep MS          pause
//   @partial TEXT      TEXT without a line end
//   @hex HEX           these bytes as they are
//   @repeat N C        N times the character C, then a line end
//   @ignore-term       SIGTERM is ignored from here on
//   @hang              wait until killed
//   @exit N            end with status N
// Without a scenario it lists three access points and "wifiscan: over", as
// the unit's program prints them.
//
// wpa_supplicant: the file "supplicant" says how ("key value" lines):
//   mode real          run Debian's /usr/sbin/wpa_supplicant with the same
//                      arguments, "-D wired" in place of "-D wext"
//   mode scripted      (default) answer on the control socket
//                      <ctrl_interface>/<interface> of the configuration:
//   status 3 4 5 6 7   the states the STATUS requests answer, one each, the
//                      last one repeated (default: 7)
//   form names         replies as today's supplicant writes them (several
//                      lines, state names); default: the unit's "wpa_state=N"
//   late MS            each reply that long after its request
//   events N           N event messages ("<3>CTRL-EVENT-...") before each reply
//   pad N              the reply padded to N bytes with a last line
//   exit-after S       end after S seconds (0: before opening the socket)
//   ignore-term        SIGTERM is ignored
// Either way the configuration it was given is kept as supplicant.conf.<n>.
#include "unitpath.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

std::string dir() { return b500::unitPath("/run/wifi-standin"); }

std::string baseName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool readFile(const std::string& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    return true;
}

// Appends this run's arguments; returns how many runs came before.
int recordRun(const std::string& role, int argc, char** argv)
{
    mkdir(dir().c_str(), 0755);
    const std::string path = dir() + "/" + role + ".argv";
    std::string before;
    readFile(path, &before);
    int runs = 0;
    for (char c : before)
        runs += c == '\n';
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i)
            line += '\t';
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(argv[i]); *p; ++p) {
            if (*p < 0x20 || *p == 0x7f || *p == '\\') {
                char hex[8];
                snprintf(hex, sizeof hex, "\\x%02x", *p);
                line += hex;
            } else {
                line += static_cast<char>(*p);
            }
        }
    }
    line += '\n';
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t w = write(fd, line.data(), line.size());
        (void)w;
        close(fd);
    }
    return runs;
}

void sleepMs(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void writeAll(const std::string& s)
{
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = write(1, s.data() + off, s.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        off += static_cast<size_t>(n);
    }
}

const char kDefaultScan[] =
    "wifiscan: start scanning ...\n"
    "wifiscan: stat> CellNo=1, Address=00:1A:2B:3C:4D:5E, ESSID=FieldLab, Mode=Master, Frequency=2.437 GHz, "
    "Channel=6, Quality=70/70, Signal=-40 dBm, Noise=-95 dBm, EncKey=1, EncType=WPA2\n"
    "@sleep 200\n"
    "wifiscan: stat> CellNo=2, Address=00:1A:2B:3C:4D:5F, ESSID=Guest, Mode=Master, Frequency=5.745 GHz, "
    "Channel=149, Quality=52/70, Signal=-58 dBm, Noise=-92 dBm, EncKey=0, EncType=NONE\n"
    "@sleep 200\n"
    "wifiscan: stat> CellNo=3, Address=02:11:22:33:44:55, ESSID=, Mode=Master, Frequency=2.412 GHz, "
    "Channel=1, Quality=31/70, Signal=-79 dBm, Noise=-96 dBm, EncKey=1, EncType=WEP\n"
    "wifiscan: over\n";

int hexNibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int runScan(int run)
{
    std::string script;
    if (!readFile(dir() + "/scan." + std::to_string(run), &script) && !readFile(dir() + "/scan", &script))
        script = kDefaultScan;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("@", 0) != 0) {
            writeAll(line + "\n");
            continue;
        }
        std::istringstream words(line.substr(1));
        std::string cmd;
        words >> cmd;
        std::string rest;
        std::getline(words, rest);
        if (!rest.empty() && rest[0] == ' ')
            rest.erase(0, 1);
        if (cmd == "sleep") {
            sleepMs(atol(rest.c_str()));
        } else if (cmd == "partial") {
            writeAll(rest);
        } else if (cmd == "hex") {
            std::string bytes;
            for (size_t i = 0; i + 1 < rest.size(); i += 2)
                bytes += static_cast<char>(hexNibble(rest[i]) << 4 | hexNibble(rest[i + 1]));
            writeAll(bytes);
        } else if (cmd == "repeat") {
            std::istringstream r(rest);
            long n = 0;
            char c = 'x';
            r >> n >> c;
            writeAll(std::string(static_cast<size_t>(n > 0 ? n : 0), c) + "\n");
        } else if (cmd == "ignore-term") {
            signal(SIGTERM, SIG_IGN);
        } else if (cmd == "hang") {
            for (;;)
                pause();
        } else if (cmd == "exit") {
            return atoi(rest.c_str());
        }
    }
    return 0;
}

struct SupplicantScript {
    std::string mode = "scripted";
    std::vector<int> states = {7};
    bool names = false;
    long lateMs = 0;
    int events = 0;
    size_t pad = 0;
    double exitAfter = -1;
    bool ignoreTerm = false;
};

SupplicantScript loadSupplicantScript()
{
    SupplicantScript s;
    std::ifstream in(dir() + "/supplicant");
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string key;
        w >> key;
        if (key == "mode") {
            w >> s.mode;
        } else if (key == "status") {
            s.states.clear();
            for (int v; w >> v;)
                s.states.push_back(v);
            if (s.states.empty())
                s.states = {7};
        } else if (key == "form") {
            std::string f;
            w >> f;
            s.names = f == "names";
        } else if (key == "late") {
            w >> s.lateMs;
        } else if (key == "events") {
            w >> s.events;
        } else if (key == "pad") {
            w >> s.pad;
        } else if (key == "exit-after") {
            w >> s.exitAfter;
        } else if (key == "ignore-term") {
            s.ignoreTerm = true;
        }
    }
    return s;
}

const char* stateName(int state)
{
    static const char* const names[] = {"DISCONNECTED",   "INACTIVE",       "SCANNING",
                                        "ASSOCIATING",    "ASSOCIATED",     "4WAY_HANDSHAKE",
                                        "GROUP_HANDSHAKE", "COMPLETED"};
    return state >= 0 && state <= 7 ? names[state] : "UNKNOWN";
}

std::string statusReply(const SupplicantScript& s, int state, const std::string& ssid)
{
    std::string r;
    if (s.names) {
        r = "bssid=00:1a:2b:3c:4d:5e\nfreq=2437\nssid=" + ssid + "\nid=0\nmode=station\n" +
            "pairwise_cipher=CCMP\ngroup_cipher=CCMP\nkey_mgmt=WPA2-PSK\nwpa_state=" + stateName(state) +
            "\naddress=02:00:00:00:01:00\n";
    } else {
        r = "wpa_state=" + std::to_string(state) + "\n";
    }
    if (s.pad > r.size() + 6)
        r += "note=" + std::string(s.pad - r.size() - 6, 'x') + "\n";
    return r;
}

// The value of key= in the configuration text (unquoted as written).
std::string configValue(const std::string& conf, const std::string& key)
{
    std::istringstream in(conf);
    for (std::string line; std::getline(in, line);) {
        size_t b = line.find_first_not_of(" \t");
        if (b != std::string::npos && line.compare(b, key.size() + 1, key + "=") == 0)
            return line.substr(b + key.size() + 1);
    }
    return "";
}

int runSupplicant(int run, int argc, char** argv)
{
    std::string iface, confPath, driver;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string a = argv[i];
        if (a == "-i")
            iface = argv[++i];
        else if (a == "-c")
            confPath = argv[++i];
        else if (a == "-D")
            driver = argv[++i];
    }
    std::string conf;
    readFile(confPath, &conf);
    {
        const std::string kept = dir() + "/supplicant.conf." + std::to_string(run);
        std::ofstream out(kept, std::ios::binary);
        out << conf;
    }
    SupplicantScript s = loadSupplicantScript();
    if (s.mode == "real") {
        std::vector<std::string> args = {"wpa_supplicant"};
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            if (i > 1 && std::string(argv[i - 1]) == "-D" && a == "wext")
                a = "wired";
            args.push_back(a);
        }
        std::vector<char*> v;
        for (auto& a : args)
            v.push_back(&a[0]);
        v.push_back(nullptr);
        execv("/usr/sbin/wpa_supplicant", v.data());
        perror("wpa_supplicant");
        return 127;
    }
    if (s.ignoreTerm)
        signal(SIGTERM, SIG_IGN);
    struct timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    auto elapsed = [&]() {
        struct timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return (t.tv_sec - t0.tv_sec) + (t.tv_nsec - t0.tv_nsec) / 1e9;
    };
    if (s.exitAfter == 0)
        return 1;
    const std::string ctrlDir = configValue(conf, "ctrl_interface");
    if (ctrlDir.empty() || iface.empty()) {
        fprintf(stderr, "wifi-standin: no ctrl_interface or interface\n");
        return 1;
    }
    mkdir(ctrlDir.c_str(), 0770);
    const std::string sockPath = ctrlDir + "/" + iface;
    int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    if (sockPath.size() >= sizeof a.sun_path) {
        fprintf(stderr, "wifi-standin: socket path too long\n");
        return 1;
    }
    memcpy(a.sun_path, sockPath.data(), sockPath.size());
    unlink(sockPath.c_str());
    if (bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        perror("wifi-standin: bind");
        return 1;
    }
    std::string ssid = configValue(conf, "ssid");
    if (ssid.size() >= 2 && ssid.front() == '"')
        ssid = ssid.substr(1, ssid.size() - 2);
    size_t next = 0;
    int rc = 0;
    for (;;) {
        if (s.exitAfter > 0 && elapsed() >= s.exitAfter) {
            rc = 1;
            break;
        }
        struct pollfd p = {sock, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        char req[256];
        struct sockaddr_un from;
        socklen_t fromLen = sizeof from;
        ssize_t n = recvfrom(sock, req, sizeof req - 1, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n <= 0)
            continue;
        req[n] = '\0';
        std::string reply;
        if (strcmp(req, "STATUS") == 0) {
            int state = s.states[next < s.states.size() ? next : s.states.size() - 1];
            ++next;
            reply = statusReply(s, state, ssid);
        } else if (strcmp(req, "PING") == 0) {
            reply = "PONG\n";
        } else {
            reply = "UNKNOWN COMMAND\n";
        }
        if (s.lateMs)
            sleepMs(s.lateMs);
        for (int i = 0; i < s.events; ++i) {
            const char ev[] = "<3>CTRL-EVENT-SCAN-RESULTS ";
            sendto(sock, ev, sizeof ev - 1, 0, reinterpret_cast<sockaddr*>(&from), fromLen);
        }
        sendto(sock, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
    unlink(sockPath.c_str());
    return rc;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string role = baseName(argc > 0 ? argv[0] : "");
    if (role != "wifi-scan" && role != "wpa_supplicant") {
        fprintf(stderr, "wifi-standin: run me as wifi-scan or wpa_supplicant (not %s)\n", role.c_str());
        return 2;
    }
    int run = recordRun(role, argc, argv);
    return role == "wifi-scan" ? runScan(run) : runSupplicant(run, argc, argv);
}
