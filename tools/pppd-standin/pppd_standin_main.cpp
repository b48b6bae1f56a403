// pppd-standin: stands in for the unit's pppd with its PPPoE plug-in, which
// cannot run here (no /dev/ppp, no PPPoE sockets). Installed as
// <root>/usr/local/sbin/pppd, it is started as "pppd call NAME" and
//   - reads <root>/tmp/var/etc/ppp/peers/NAME with pppd's word rules and
//     accepts exactly the options the agent writes and the plug-in's device
//     word; anything else: "unrecognized option", exit 2 (also a missing
//     plug-in file or a device that is no Ethernet interface);
//   - runs real PPPoE discovery (PADI, PADO, PADR, PADS; PADT at the end) on
//     the device against a PPPoE server;
//   - makes a TUN device pppN (the first free), plays LCP, authentication and
//     IPCP as log lines (no PPP frames cross the wire) and answers ICMP echo
//     to the remote address over the TUN device;
//   - logs pppd's lines to the script's logfile, "program: start(pid=%u)" to
//     "program: exit", and ends as pppd does on SIGTERM (5), SIGSEGV (127),
//     a PADT from the server (16), a failed authentication (19), silent
//     LCP (10) and a discovery time-out (8).
// A scenario <root>/var/lib/pppd-standin/NAME.conf (key=value lines) may set
// local, remote, dns (addresses), user and secret (what authentication
// accepts; none: anything), discovery (seconds to wait for a PADO), lcp=silent
// and mode: no-log, slow-log (with slow=S), die-silently (ends without a
// word once authenticated, before IPCP: the link never comes up),
// ignore-term, ignore-term-and-segv, split-lines, long-line. The password is written
// nowhere. Refusals are also appended to <root>/var/lib/pppd-standin/errors,
// and the arguments of every run (argv[0] first) to .../runs.
#include "pppd_wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <linux/if_tun.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// EtherType of PPPoE discovery frames, in host order. Socket calls take it through htons; sendDisc
// splits it into two bytes by hand.
constexpr uint16_t kEthDisc = 0x8863;
// Discovery codes as they stand at offset 15 of a frame, the byte sendDisc fills in and waitDisc
// compares.
constexpr uint8_t kPADI = 0x09, kPADO = 0x07, kPADR = 0x19, kPADS = 0x65, kPADT = 0xA7;

// Log descriptor, global because onSegv takes no argument through which it could be passed. While
// it is -1, logLine and onSegv write nothing.
int g_log = -1;
bool g_split = false;
// Set by onTerm and polled by main and waitDisc. volatile sig_atomic_t is the type a handler may
// write while ordinary code reads it.
volatile sig_atomic_t g_term = 0;
// Self-pipe: onTerm writes a byte to [1], which makes [0] readable and ends the endless poll in
// main, even when the signal lands just before that poll starts. The byte is not read back,
// because the loop ends as soon as it sees g_term.
int g_sigpipe[2] = {-1, -1};

void logLine(const std::string& line)
{
    if (g_log < 0)
        return;
    std::string l = line + "\n";
    // The newline counts in the size: "ab" becomes three bytes, half is 1, and the writes are "a"
    // and "b\n". The newline thus comes with the second write, so the first one leaves an
    // unfinished line in the file.
    if (g_split && l.size() > 2) {
        // Two writes with a pause: the reader sees the line in two reads.
        const size_t half = l.size() / 2;
        (void)!write(g_log, l.data(), half);
        usleep(50000);
        (void)!write(g_log, l.data() + half, l.size() - half);
        return;
    }
    (void)!write(g_log, l.data(), l.size());
}

// Runs in signal context, so it keeps to write and _exit with text prepared beforehand. logLine
// builds strings and exit runs cleanup handlers, neither of which is allowed at this point.
void onSegv(int)
{
    static const char msg[] = "Fatal signal 11\nprogram: exit\n";
    // sizeof counts the closing NUL, hence the minus one.
    if (g_log >= 0)
        (void)!write(g_log, msg, sizeof msg - 1);
    _exit(127);
}

void onTerm(int)
{
    // The flag is set before the pipe write, so a poll woken by the byte finds g_term already
    // true.
    g_term = 1;
    char c = 't';
    (void)!write(g_sigpipe[1], &c, 1);
}

// Prefix for the paths in recordRun and refuse. main sets it before calling either of them;
// without the environment variable it stays empty and the paths start at the real root.
std::string g_root;

// pppd's complaint goes to its standard error, which the agent points at
// /dev/null; the stand-in also appends it to <root>/var/lib/pppd-standin/errors
// (when that directory exists) for the tests to read.
[[noreturn]] void refuse(const std::string& why)
{
    fprintf(stderr, "pppd: %s\n", why.c_str());
    int fd = open((g_root + "/var/lib/pppd-standin/errors").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // The whole line goes out in one write on an O_APPEND descriptor, so entries from runs
        // that overlap are added at the end rather than over each other.
        std::string line = "pppd: " + why + "\n";
        (void)!write(fd, line.data(), line.size());
        close(fd);
    }
    exit(2);
}

// Every run's arguments, argv[0] first, one line of tab-separated words
// (bytes outside printable ASCII as \xNN), appended to
// <root>/var/lib/pppd-standin/runs when that directory exists.
void recordRun(int argc, char** argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i)
            line += '\t';
        for (const char* c = argv[i]; *c; ++c) {
            char hex[8];
            const auto b = static_cast<unsigned char>(*c);
            // Space and backslash are escaped too, which keeps the record unambiguous: a space
            // inside an argument becomes \x20 and a tab \x09, so a real tab in the line is a
            // separator. An empty argument shows as nothing between two tabs.
            if (b > ' ' && b < 0x7F && b != '\\') {
                line += *c;
            } else {
                snprintf(hex, sizeof hex, "\\x%02X", b);
                line += hex;
            }
        }
    }
    line += '\n';
    int fd = open((g_root + "/var/lib/pppd-standin/runs").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)!write(fd, line.data(), line.size());
        close(fd);
    }
}

std::string macText(const uint8_t* m)
{
    char t[24];
    snprintf(t, sizeof t, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return t;
}

// What parseScript keeps of the options file. The two password fields stay filled until main has
// compared them and wipes them.
struct Options {
    std::string plugin, device, logfile, user, papPass, chapPass;
    bool requirePap = false, requireChap = false, refusePap = false, refuseChap = false, usePeerDns = false;
};

// Takes the words from left to right: plain flags, options with a value, the plug-in, then the
// device word. Every error goes to refuse, which does not return, so a caller that gets Options
// back has an existing plug-in file and an Ethernet device.
Options parseScript(const std::string& text)
{
    bool ok = true;
    std::vector<std::string> w = pppdReadWords(text, &ok);
    if (!ok)
        refuse("unterminated quoted string in options file");
    // Accepted without a value. Five of them change Options (the two require, refuse-pap,
    // refuse-chap and usepeerdns); the others are recognized and have no further effect.
    static const std::set<std::string> flags = {
        "default-asyncmap", "nodetach",    "noaccomp",    "nodeflate",   "nopcomp",     "novj",
        "novjccomp",        "noauth",      "require-pap", "require-chap", "refuse-chap", "refuse-pap",
        "refuse-eap",       "noipdefault", "nodefaultroute", "usepeerdns"};
    // Each takes the next word as its value. The numeric ones are checked for digits but not
    // stored.
    static const std::set<std::string> withValue = {"logfile", "mtu", "mru", "user", "kopap_password",
                                                    "kochap_password", "lcp-echo-interval", "lcp-echo-failure"};
    Options o;
    for (size_t i = 0; i < w.size(); ++i) {
        const std::string& k = w[i];
        if (flags.count(k)) {
            // With |= a flag stays set once seen. For the word "novj" all five comparisons are
            // false and nothing changes.
            o.requirePap |= k == "require-pap";
            o.requireChap |= k == "require-chap";
            o.refusePap |= k == "refuse-pap";
            o.refuseChap |= k == "refuse-chap";
            o.usePeerDns |= k == "usepeerdns";
        } else if (withValue.count(k)) {
            if (i + 1 >= w.size())
                refuse("option '" + k + "' requires an argument");
            // Stepping i consumes the value, so it is not examined as an option in the next round.
            // k still refers to the option word, since it is bound to the element and not to the
            // index.
            const std::string& v = w[++i];
            // A number is digits alone: "1492" passes, "-1" and "15k" are refused.
            if ((k == "mtu" || k == "mru" || k == "lcp-echo-interval" || k == "lcp-echo-failure") &&
                v.find_first_not_of("0123456789") != std::string::npos)
                refuse("invalid number for option '" + k + "'");
            if (k == "logfile")
                o.logfile = v;
            else if (k == "user")
                o.user = v;
            else if (k == "kopap_password")
                o.papPass = v;
            else if (k == "kochap_password")
                o.chapPass = v;
        } else if (k == "plugin") {
            if (i + 1 >= w.size())
                refuse("option 'plugin' requires an argument");
            o.plugin = w[++i];
            struct stat st;
            // The plug-in is only checked to be a regular file; nothing is loaded from it.
            if (stat(o.plugin.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                refuse("Couldn't load plugin " + o.plugin);
        } else if (!o.plugin.empty() && o.device.empty() && pppdDeviceNameOk(k) && if_nametoindex(k.c_str())) {
            // Taken once, and only after "plugin": before it, or when a device is already set, the
            // same word ends in the refusal below. if_nametoindex gives 0 for an interface that
            // does not exist, so a misspelt device is refused as an unknown option.
            o.device = k;  // the plug-in's device word
        } else {
            refuse("unrecognized option '" + k + "'");
        }
    }
    if (o.plugin.empty() || o.device.empty())
        refuse("no PPPoE plug-in or device given");
    // The socket just carries the ioctl. An existing interface may still be of another kind, such
    // as loopback or a tunnel, and its hardware type then differs from ARPHRD_ETHER.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", o.device.c_str());
    if (s < 0 || ioctl(s, SIOCGIFHWADDR, &ifr) != 0 || ifr.ifr_hwaddr.sa_family != ARPHRD_ETHER)
        refuse("Interface " + o.device + " is not an Ethernet interface");
    close(s);
    return o;
}

// A missing file gives an empty map, which leaves main with its defaults. Nothing is trimmed, and
// a repeated key keeps its last value.
std::map<std::string, std::string> readScenario(const std::string& path)
{
    std::map<std::string, std::string> m;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        // The '=' test comes first: once it holds, the line is not empty and line[0] may be read.
        // The cut is at the first '=', so "secret=a=b" gives the value "a=b".
        if (eq != std::string::npos && line[0] != '#')
            m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

// State of one PPPoE session. mac is the device's own address, ac comes from the source of the
// PADO, and session stays 0 until a PADS has assigned one.
struct Discovery {
    int sock = -1;
    int ifindex = 0;
    uint8_t mac[6] = {};
    uint8_t ac[6] = {};
    uint16_t session = 0;
};

// Appends one tag: type and length as two big-endian bytes each, then the value. Type 0x0103 with
// four bytes of data starts 01 03 00 04. With len 0 just the four header bytes are added, and data
// may be null.
void putTag(std::vector<uint8_t>* b, uint16_t type, const void* data, size_t len)
{
    b->push_back(uint8_t(type >> 8));
    b->push_back(uint8_t(type));
    b->push_back(uint8_t(len >> 8));
    b->push_back(uint8_t(len));
    const auto* p = static_cast<const uint8_t*>(data);
    b->insert(b->end(), p, p + len);
}

// Builds the complete frame, since a raw packet socket expects the Ethernet header from its user:
// 14 bytes of it, 6 of PPPoE header, then the tags at offset 20. True means the whole frame was
// handed to the kernel, not that anyone answered.
bool sendDisc(const Discovery& d, const uint8_t* dst, uint8_t code, uint16_t session, const std::vector<uint8_t>& tags)
{
    std::vector<uint8_t> f(dst, dst + 6);
    f.insert(f.end(), d.mac, d.mac + 6);
    f.push_back(kEthDisc >> 8);
    f.push_back(kEthDisc & 0xFF);
    // PPPoE version 1 and type 1, one in each half of the byte; waitDisc demands the same value.
    f.push_back(0x11);
    f.push_back(code);
    f.push_back(uint8_t(session >> 8));
    f.push_back(uint8_t(session));
    // The length field counts the tags alone, without the six header bytes.
    f.push_back(uint8_t(tags.size() >> 8));
    f.push_back(uint8_t(tags.size()));
    f.insert(f.end(), tags.begin(), tags.end());
    sockaddr_ll to;
    memset(&to, 0, sizeof to);
    to.sll_family = AF_PACKET;
    to.sll_ifindex = d.ifindex;
    to.sll_halen = 6;
    memcpy(to.sll_addr, dst, 6);
    return sendto(d.sock, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(f.size());
}

// Waits for a discovery frame of the code until the deadline (ms since
// epoch of CLOCK_MONOTONIC); its tags into *tags, its source into src.
bool waitDisc(const Discovery& d, uint8_t code, int64_t deadlineMs, std::vector<uint8_t>* tags, uint8_t* src,
              uint16_t* session)
{
    auto nowMs = [] {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    };
    for (;;) {
        // The remaining time is worked out anew in each round, so a stream of unrelated frames
        // cannot stretch the wait beyond the deadline.
        int64_t left = deadlineMs - nowMs();
        if (left <= 0 || g_term)
            return false;
        pollfd p = {d.sock, POLLIN, 0};
        // Covers both a time-out and an interruption by a signal. Going back to the top tests the
        // deadline and g_term again, which is how SIGTERM ends a wait early.
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        uint8_t f[1600];
        ssize_t n = recv(d.sock, f, sizeof f, 0);
        // 20 bytes are the Ethernet and PPPoE headers together; a shorter frame has no complete
        // header to read. The length test stands first because f is uninitialized beyond n.
        if (n < 20 || f[15] != code || (f[14] != 0x11))
            continue;
        // Answers are addressed to this device. The check drops broadcasts, such as the PADI of
        // other clients on the same wire.
        if (memcmp(f, d.mac, 6) != 0)
            continue;
        size_t plen = size_t(f[18]) << 8 | f[19];
        // n is at least 20 here, so the subtraction cannot wrap. The frame may be longer than plen
        // says because short Ethernet frames are padded: with n = 60 and plen = 12, the assign
        // below takes 12 bytes and leaves 28 of padding.
        if (plen > size_t(n) - 20)
            continue;
        tags->assign(f + 20, f + 20 + plen);
        memcpy(src, f + 6, 6);
        *session = uint16_t(f[16] << 8 | f[17]);
        return true;
    }
}

// The value of a tag in a tag list ("" and false when absent).
bool findTag(const std::vector<uint8_t>& tags, uint16_t type, std::string* value)
{
    // Steps from tag to tag and returns the first match. On false *value is left as it was, so
    // callers pass a fresh string if they want it empty.
    size_t i = 0;
    while (i + 4 <= tags.size()) {
        uint16_t t = uint16_t(tags[i] << 8 | tags[i + 1]);
        size_t len = size_t(tags[i + 2]) << 8 | tags[i + 3];
        // A tag whose length runs past the end of the list stops the search before anything is
        // read from it.
        if (i + 4 + len > tags.size())
            return false;
        if (t == type) {
            value->assign(reinterpret_cast<const char*>(&tags[i + 4]), len);
            return true;
        }
        i += 4 + len;
    }
    return false;
}

// Internet checksum: one's complement of the one's complement sum of big-endian words. For the
// bytes 45 00 00 1c the sum is 0x451c and the result 0xbae3. An odd last byte counts as the high
// half of a word.
uint16_t sum16(const uint8_t* p, size_t n)
{
    uint32_t s = 0;
    for (size_t i = 0; i + 1 < n; i += 2)
        s += uint32_t(p[i] << 8 | p[i + 1]);
    if (n & 1)
        s += uint32_t(p[n - 1] << 8);
    // One fold may itself carry, hence a loop: 0x1ffff becomes 0x10000, and then 1.
    while (s >> 16)
        s = (s & 0xFFFF) + (s >> 16);
    return uint16_t(~s);
}

// An ICMP echo request to remote, turned into its reply in place.
bool echoReply(uint8_t* p, size_t n, in_addr remote)
{
    // 28 bytes are the smallest IPv4 header (20) plus the ICMP header (8). This also lets the
    // fixed offsets below be read.
    if (n < 28 || (p[0] >> 4) != 4)
        return false;
    // The low half of the first byte counts 4-byte words: 0x45 gives 5 * 4 = 20. Header options
    // make it larger, so ICMP fields are addressed from ihl.
    const size_t ihl = size_t(p[0] & 0x0F) * 4;
    // The tests run from left to right, and the length test has to come before p[ihl] is read. The
    // address at offset 16 is the destination, and type 8 is an echo request.
    if (ihl < 20 || n < ihl + 8 || p[9] != IPPROTO_ICMP || memcmp(p + 16, &remote, 4) != 0 || p[ihl] != 8)
        return false;
    // Swaps source and destination address. Identifier, sequence number and payload stay as they
    // are, which lets the sender match the reply to its request.
    uint8_t tmp[4];
    memcpy(tmp, p + 12, 4);
    memcpy(p + 12, p + 16, 4);
    memcpy(p + 16, tmp, 4);
    p[8] = 64;
    // The checksum field must be zero while the sum over the header is taken; the ICMP checksum
    // below follows the same rule.
    p[10] = p[11] = 0;
    const uint16_t h = sum16(p, ihl);
    p[10] = uint8_t(h >> 8);
    p[11] = uint8_t(h);
    p[ihl] = 0;
    p[ihl + 2] = p[ihl + 3] = 0;
    // Covers ICMP header and payload up to n, so n has to be the length of the packet and not of
    // the buffer.
    const uint16_t c = sum16(p + ihl, n - ihl);
    p[ihl + 2] = uint8_t(c >> 8);
    p[ihl + 3] = uint8_t(c);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes before recordRun, which needs the root to find its file; a refused command line is
    // therefore recorded too.
    if (const char* r = getenv("B500_FAKEROOT"))
        g_root = r;
    recordRun(argc, argv);
    // The name becomes part of two file paths, so a slash is refused to keep it a single path
    // component.
    if (argc != 3 || strcmp(argv[1], "call") != 0 || !pppdDeviceNameOk(argv[2]) || strchr(argv[2], '/'))
        refuse("usage: pppd call NAME");
    const char* rootEnv = getenv("B500_FAKEROOT");
    const std::string root = rootEnv ? rootEnv : "";
    const std::string name = argv[2];
    std::ifstream in(root + "/tmp/var/etc/ppp/peers/" + name);
    if (!in)
        refuse("unable to open options file for " + name);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Options o = parseScript(text);
    // The text holds the passwords and is not needed once parsed. explicit_bzero is used because a
    // plain memset before the end of use may be optimized away.
    explicit_bzero(&text[0], text.size());
    auto sc = readScenario(root + "/var/lib/pppd-standin/" + name + ".conf");
    const std::string mode = sc.count("mode") ? sc["mode"] : "";

    // The pipe must exist before the handlers are installed, since onTerm writes to it. O_NONBLOCK
    // keeps the handler from hanging on a full pipe.
    if (pipe2(g_sigpipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = mode == "ignore-term" || mode == "ignore-term-and-segv" ? SIG_IGN : onTerm;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = mode == "ignore-term-and-segv" ? SIG_IGN : onSegv;
    sigaction(SIGSEGV, &sa, nullptr);

    // Branches off before the log is opened and before discovery, so this run leaves no log line
    // and sends no frame.
    if (mode == "no-log") {
        while (!g_term)
            pause();
        return 5;
    }
    // A handled signal cuts the sleep short. The run then goes on to the PADI, and waitDisc sees
    // g_term at once and ends it with status 5.
    if (mode == "slow-log")
        sleep(static_cast<unsigned>(atoi(sc["slow"].c_str())));
    // O_NOFOLLOW makes the open fail if the log's last path component is a symbolic link.
    g_log = open(o.logfile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (g_log < 0)
        refuse("can't open log file " + o.logfile);
    g_split = mode == "split-lines";
    logLine("program: start(pid=" + std::to_string(getpid()) + ")");
    // "program: exit" has 13 characters, so this is one line of 600 that ends in the exit text
    // without being the exit line. A reader that matches the tail of a line would take it for the
    // end.
    if (mode == "long-line")
        logLine(std::string(600 - 13, 'x') + "program: exit");
    // Writes the exit line as the last one and ends with the given status. Once the log is open,
    // ends go through here, apart from onSegv and die-silently.
    auto finish = [](int code) {
        logLine("program: exit");
        exit(code);
    };

    Discovery d;
    d.ifindex = static_cast<int>(if_nametoindex(o.device.c_str()));
    // The protocol limits the socket to discovery frames, and the bind below limits it to the one
    // device.
    d.sock = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(kEthDisc));
    sockaddr_ll sll;
    memset(&sll, 0, sizeof sll);
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(kEthDisc);
    sll.sll_ifindex = d.ifindex;
    if (d.sock < 0 || bind(d.sock, reinterpret_cast<sockaddr*>(&sll), sizeof sll) != 0) {
        logLine("pppoe(discovery err): cannot open a discovery socket on " + o.device);
        finish(8);
    }
    {
        ifreq ifr;
        memset(&ifr, 0, sizeof ifr);
        snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", o.device.c_str());
        ioctl(d.sock, SIOCGIFHWADDR, &ifr);
        // Needed before the first frame: sendDisc uses it as the source and waitDisc as the
        // destination to accept.
        memcpy(d.mac, ifr.ifr_hwaddr.sa_data, 6);
    }
    auto nowMs = [] {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    };
    logLine("pppoe(discovery info): start ...");
    // Sent as the Host-Uniq tag, an opaque value whose byte order does not matter. Replies are
    // matched by address and code, not by this tag.
    const uint32_t uniq = static_cast<uint32_t>(getpid());
    std::vector<uint8_t> padi;
    // An empty Service-Name asks for any service.
    putTag(&padi, 0x0101, nullptr, 0);
    putTag(&padi, 0x0103, &uniq, 4);
    static const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    sendDisc(d, bcast, kPADI, 0, padi);
    logLine("pppoe(discovery info): PADI sent on " + o.device);
    // The limit applies to the PADO and then afresh to the PADS, so with the default of 5
    // discovery may take up to ten seconds.
    const int discoverySec = sc.count("discovery") ? atoi(sc["discovery"].c_str()) : 5;
    std::vector<uint8_t> tags;
    uint16_t sess = 0;
    if (!waitDisc(d, kPADO, nowMs() + discoverySec * 1000, &tags, d.ac, &sess)) {
        logLine(g_term ? "pppoe(discovery err): discovery stopped" : "pppoe(discovery err): Timeout waiting for PADO packets");
        finish(g_term ? 5 : 8);
    }
    std::string acName, cookie, relay;
    findTag(tags, 0x0102, &acName);
    logLine("pppoe(discovery info): PADO received from " + macText(d.ac) + " (AC-Name " + acName + ")");
    std::vector<uint8_t> padr;
    putTag(&padr, 0x0101, nullptr, 0);
    putTag(&padr, 0x0103, &uniq, 4);
    // A server that sends an AC-Cookie or Relay-Session-Id expects it back unchanged in the PADR;
    // without one in the PADO, none is added.
    if (findTag(tags, 0x0104, &cookie))
        putTag(&padr, 0x0104, cookie.data(), cookie.size());
    if (findTag(tags, 0x0110, &relay))
        putTag(&padr, 0x0110, relay.data(), relay.size());
    sendDisc(d, d.ac, kPADR, 0, padr);
    uint8_t from[6];
    // A PADS with session 0 assigns no session, so it ends the run in the same way as no answer.
    if (!waitDisc(d, kPADS, nowMs() + discoverySec * 1000, &tags, from, &sess) || sess == 0) {
        logLine("pppoe(discovery err): Timeout waiting for PADS packets");
        finish(8);
    }
    d.session = sess;
    logLine("pppoe(discovery info): PPP session is " + std::to_string(sess));
    logLine("Connected to " + macText(d.ac) + " via interface " + o.device);
    // Tells the server that the session is over. It is defined here because address and session
    // number are now known, and it must run before finish, which does not return.
    auto padt = [&] { sendDisc(d, d.ac, kPADT, d.session, {}); };

    int tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    std::string ifname;
    // Skips names already in use: with ppp0 present, ppp1 is tried next. A failed TUNSETIFF also
    // moves on to the next number. If the TUN device could not be opened the loop does not run,
    // and the empty name reports both cases below.
    for (int unit = 0; tun >= 0 && unit < 64 && ifname.empty(); ++unit) {
        std::string n = "ppp" + std::to_string(unit);
        if (if_nametoindex(n.c_str()))
            continue;
        ifreq ifr;
        memset(&ifr, 0, sizeof ifr);
        // IFF_NO_PI leaves out the extra packet header, so a read starts with the IP header as
        // echoReply expects.
        ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
        snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", n.c_str());
        if (ioctl(tun, TUNSETIFF, &ifr) == 0)
            ifname = n;
    }
    if (ifname.empty()) {
        logLine("Couldn't make a PPP interface");
        padt();
        finish(1);
    }
    logLine("Connect: " + ifname + " <--> " + o.device);
    if (sc["lcp"] == "silent") {
        logLine("lcp(info): LCP: timeout sending Config-Requests");
        padt();
        finish(10);
    }
    logLine("lcp(info): LCP has come UP");

    // Authentication: what the script asks for, checked against the
    // scenario's secret.
    std::string method, pass;
    // A required method wins, PAP before CHAP. Otherwise a password and no refusal are needed,
    // CHAP first: with both passwords and no flags the choice is CHAP, with refuse-chap it is PAP.
    if (o.requirePap) {
        method = "PAP";
        pass = o.papPass;
    } else if (o.requireChap) {
        method = "CHAP";
        pass = o.chapPass;
    } else if (!o.refuseChap && !o.chapPass.empty()) {
        method = "CHAP";
        pass = o.chapPass;
    } else if (!o.refusePap && !o.papPass.empty()) {
        method = "PAP";
        pass = o.papPass;
    }
    if (method.empty()) {
        logLine("auth: peer needn't authenticate!");
    } else if ((sc.count("secret") && sc["secret"] != pass) || (sc.count("user") && sc["user"] != o.user)) {
        logLine("auth: " + method + " authentication failed");
        padt();
        finish(19);
    } else {
        logLine("auth: " + method + " authentication succeeded");
    }
    // The comparison above was the last use of the passwords, so the copies in pass and in o are
    // overwritten here.
    explicit_bzero(&pass[0], pass.size());
    explicit_bzero(&o.papPass[0], o.papPass.size());
    explicit_bzero(&o.chapPass[0], o.chapPass.size());
    if (mode == "die-silently")
        _exit(1);

    const std::string local = sc.count("local") ? sc["local"] : "198.51.100.10";
    const std::string remote = sc.count("remote") ? sc["remote"] : "198.51.100.1";
    const std::string dns = sc.count("dns") ? sc["dns"] : "198.51.100.53";
    in_addr remoteAddr{};
    // The result is in network byte order, the form in which echoReply compares it with the bytes
    // of the packet.
    inet_pton(AF_INET, remote.c_str(), &remoteAddr);
    // As pppd does once IPCP is done: the interface gets its addresses and
    // comes up before the lines are logged.
    {
        int s4 = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The address, peer address and netmask share one union in ifreq, so the same code serves
        // all three requests. The local address has to be set first, as the other two change an
        // address that already exists.
        auto setAddr = [&](unsigned long req, const std::string& text) {
            ifreq ifr;
            memset(&ifr, 0, sizeof ifr);
            snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ifname.c_str());
            auto* sin = reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr);
            sin->sin_family = AF_INET;
            inet_pton(AF_INET, text.c_str(), &sin->sin_addr);
            ioctl(s4, req, &ifr);
        };
        setAddr(SIOCSIFADDR, local);
        setAddr(SIOCSIFDSTADDR, remote);
        setAddr(SIOCSIFNETMASK, "255.255.255.255");
        ifreq ifr;
        memset(&ifr, 0, sizeof ifr);
        snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ifname.c_str());
        // Reads the flags and adds to them, so those already set on the interface are kept.
        if (ioctl(s4, SIOCGIFFLAGS, &ifr) == 0) {
            ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_POINTOPOINT);
            ioctl(s4, SIOCSIFFLAGS, &ifr);
        }
        close(s4);
    }
    logLine("ipcp: local  IP address " + local);
    logLine("ipcp: remote IP address " + remote);
    if (o.usePeerDns)
        logLine("ipcp: primary   DNS address " + dns);
    logLine("ipcp: up done!");

    for (;;) {
        // The third entry is there to wake the loop. A signal during poll gives EINTR, revents
        // then remain 0, and g_term is tested before either descriptor is read.
        pollfd p[3] = {{tun, POLLIN, 0}, {d.sock, POLLIN, 0}, {g_sigpipe[0], POLLIN, 0}};
        if (poll(p, 3, -1) < 0 && errno != EINTR)
            break;
        if (g_term) {
            logLine("ipcp: down done!");
            padt();
            close(tun);
            finish(5);
        }
        if (p[0].revents & POLLIN) {
            uint8_t pkt[2048];
            // One read from a TUN device gives one packet. Whatever echoReply rejects is dropped
            // without an answer.
            ssize_t n = read(tun, pkt, sizeof pkt);
            if (n > 0 && echoReply(pkt, static_cast<size_t>(n), remoteAddr))
                (void)!write(tun, pkt, static_cast<size_t>(n));
        }
        if (p[1].revents & POLLIN) {
            uint8_t f[1600];
            ssize_t n = recv(d.sock, f, sizeof f, 0);
            // Only a PADT from this server for this session counts; one for another client's
            // session is ignored. No PADT is sent in return, since the server has already closed
            // the session.
            if (n >= 20 && f[15] == kPADT && memcmp(f + 6, d.ac, 6) == 0 &&
                uint16_t(f[16] << 8 | f[17]) == d.session) {
                logLine("Modem hangup");
                logLine("ipcp: down done!");
                close(tun);
                finish(16);
            }
        }
    }
    // Reached when poll fails for a reason other than a signal.
    finish(1);
}
