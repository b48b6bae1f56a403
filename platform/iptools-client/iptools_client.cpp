/*
 * Exchanges datagrams with the agent over one UDP socket and renders the reports as lines or JSON.
 * open() and adopt() both end in setup(), which settles the cookie and starts the clock; send()
 * builds a datagram with that cookie and passes it to sendRaw(), and receive() filters what
 * arrives into a Report. formatLine() and formatJson() give a Report to decode(), which looks its
 * type up in a process-wide table filled by registerDecoder(). That table has a lock, but a
 * Session has none, so threads sharing one must do their own locking.
 */
#include "iptools_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace iptools {

namespace {

// The monotonic clock does not jump when the wall clock is set, so deadlines and report times stay
// right.
int64_t monotonicNs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Built on first use, so a decoder can be registered even while other static objects are being
// constructed. Hold decodersLock() for every access.
std::map<int32_t, Decoder>& decoders()
{
    static std::map<int32_t, Decoder> table;
    return table;
}

std::mutex& decodersLock()
{
    static std::mutex m;
    return m;
}

std::string hex(const uint8_t* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        // High half first: 0x3f becomes "3f".
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

std::string cookieText(uint32_t c)
{
    char buf[16];
    snprintf(buf, sizeof buf, "0x%08x", c);
    return buf;
}

// Reads errno, so it must run before any cleanup call that could change it.
std::string errnoText(const char* what) { return std::string(what) + ": " + strerror(errno); }

}  // namespace

bool parseEndpoint(const std::string& text, struct sockaddr_in* out, std::string* why)
{
    auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        if (why)
            *why = "'" + text + "' is not ADDRESS:PORT";
        return false;
    }
    std::string host = text.substr(0, colon);
    std::string port = text.substr(colon + 1);
    // Filled locally and copied at the end, so a failed parse leaves *out untouched.
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    char* end = nullptr;
    long p = strtol(port.c_str(), &end, 10);
    // *end is not NUL when something follows the digits, so "80x" fails. Port 0 is accepted.
    // inet_pton takes dotted addresses, not host names.
    if (port.empty() || *end || p < 0 || p > 65535 || inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
        if (why)
            *why = "'" + text + "' is not an IPv4 ADDRESS:PORT";
        return false;
    }
    a.sin_port = htons(static_cast<uint16_t>(p));
    *out = a;
    return true;
}

uint32_t randomCookie()
{
    uint32_t v = 0;
    // A call interrupted by a signal is repeated.
    while (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v) && errno == EINTR) {
    }
    return v;
}

void registerDecoder(int32_t type, Decoder decoder)
{
    std::lock_guard<std::mutex> lock(decodersLock());
    decoders()[type] = decoder;
}

Decoded decode(const Report& report)
{
    Decoder fn = nullptr;
    {
        // The lock covers the lookup alone. The decoder runs after it is released, so it neither
        // holds up other threads nor deadlocks if it registers a decoder itself.
        std::lock_guard<std::mutex> lock(decodersLock());
        auto it = decoders().find(report.type);
        if (it != decoders().end())
            fn = it->second;
    }
    if (fn)
        return fn(report.payload.data(), report.payload.size());
    Decoded d;
    // With no decoder and no payload the text stays empty, and formatLine() then adds nothing
    // after the cookie.
    if (!report.payload.empty()) {
        std::string h = hex(report.payload.data(), report.payload.size());
        d.text = "len=" + std::to_string(report.payload.size()) + " hex=" + h;
        d.json["len"] = report.payload.size();
        d.json["hex"] = h;
    }
    return d;
}

std::string typeName(int32_t type)
{
    const B500IpcType* t = b500IpcFind(type);
    if (!t)
        return "UNKNOWN";
    std::string name = t->name;
    // Cuts after the second underscore: in "eIPC_rpt_NETPORT_closed" they are at 4 and 8, so the
    // result starts at 9, "NETPORT_closed". With fewer than two underscores, npos + 1 wraps to 0
    // and the whole name is kept.
    return name.substr(name.find('_', name.find('_') + 1) + 1);
}

int32_t parseType(const std::string& text)
{
    if (text.empty())
        return -1;
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    // Text that is a number throughout must be in the catalogue. Anything else, such as "20102x",
    // goes on to the name search.
    if (!*end)
        return b500IpcFind(static_cast<int>(v)) ? static_cast<int32_t>(v) : -1;
    for (const auto* table : {kIpcCommands, kIpcReports}) {
        // The loop variable is a pointer, whose sizeof says nothing about the table, so the length
        // is taken from the array it points to. Commands are searched first and win if a short
        // name is in both tables.
        size_t n = table == kIpcCommands ? sizeof kIpcCommands / sizeof *kIpcCommands
                                         : sizeof kIpcReports / sizeof *kIpcReports;
        for (size_t i = 0; i < n; ++i)
            if (text == table[i].name || text == typeName(table[i].type))
                return table[i].type;
    }
    return -1;
}

std::string formatLine(const Report& r)
{
    Decoded d = decode(r);
    std::string line = std::to_string(r.atMs) + " " + typeName(r.type) + "(" + std::to_string(r.type) +
                       ") port=" + std::to_string(r.port) + " cookie=" + cookieText(r.cookie);
    if (!d.text.empty())
        line += " " + d.text;
    return line;
}

std::string formatJson(const Report& r)
{
    Decoded d = decode(r);
    nlohmann::json j;
    j["ms"] = r.atMs;
    j["name"] = typeName(r.type);
    j["type"] = r.type;
    j["port"] = r.port;
    j["cookie"] = cookieText(r.cookie);
    j["fields"] = d.json;
    return j.dump();
}

bool netportSetting(const std::string& dev, int32_t alias, bool eswitch, stIPC_NETPORT_setting* out,
                    std::string* why)
{
    // The comparison is >= because one byte must stay free for the NUL.
    if (dev.empty() || dev.size() >= sizeof out->net_dev) {
        if (why)
            *why = "a device name takes 1 to " + std::to_string(sizeof out->net_dev - 1) + " characters";
        return false;
    }
    // Zeroing the record first also supplies the NUL after the copied name.
    memset(out, 0, sizeof *out);
    memcpy(out->net_dev, dev.data(), dev.size());
    out->net_alias = alias;
    out->net_eswitch = eswitch ? 1 : 0;
    return true;
}

Session::~Session() { close(); }

void Session::close()
{
    // Setting fd_ to -1 afterwards makes a second close() harmless, which the destructor and
    // open() rely on.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// The shared end of open() and adopt(). A new socket already has both flags; setting them here
// matters for an adopted descriptor, which may have neither. On failure the descriptor is closed,
// an adopted one too.
bool Session::setup(std::string* why)
{
    int fl = fcntl(fd_, F_GETFL);
    if (fl < 0 || fcntl(fd_, F_SETFL, fl | O_NONBLOCK) != 0 || fcntl(fd_, F_SETFD, FD_CLOEXEC) != 0) {
        if (why)
            *why = errnoText("cannot set up the socket");
        close();
        return false;
    }
    // A cookie from setCookie() survives reopening; otherwise each opening draws a new one.
    if (!cookieSet_)
        cookie_ = randomCookie();
    startNs_ = monotonicNs();
    return true;
}

bool Session::open(const struct sockaddr_in& bind, const struct sockaddr_in& agent, std::string* why)
{
    close();
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        if (why)
            *why = errnoText("cannot create the socket");
        return false;
    }
    if (::bind(fd_, reinterpret_cast<const struct sockaddr*>(&bind), sizeof bind) != 0) {
        if (why)
            *why = errnoText("cannot bind the socket");
        // The reason is built before this, since closing may change errno.
        close();
        return false;
    }
    agent_ = agent;
    return setup(why);
}

bool Session::adopt(int fd, const struct sockaddr_in& agent, std::string* why)
{
    close();
    // From here the session owns fd and closes it, even when setup() fails, so the caller must not
    // close it again.
    fd_ = fd;
    agent_ = agent;
    return setup(why);
}

// Rounds down: 1,999,999 ns is 1 ms.
int64_t Session::elapsedMs() const { return (monotonicNs() - startNs_) / 1000000; }

bool Session::send(int32_t type, int32_t port, const void* payload, size_t size, std::string* why)
{
    uint8_t buf[B500_IPC_MAX_SIZE];
    // A length of 0 means that nothing was built, so nothing is sent.
    size_t len = b500IpcBuild(buf, sizeof buf, type, port, cookie_, payload, size);
    if (len == 0) {
        if (why)
            *why = "payload of " + std::to_string(size) + " bytes does not fit a datagram";
        return false;
    }
    return sendRaw(buf, len, why);
}

bool Session::sendRaw(const void* bytes, size_t size, std::string* why)
{
    if (fd_ < 0) {
        if (why)
            *why = "session not open";
        return false;
    }
    ssize_t n;
    do {
        // Only an interrupted call is repeated. A full send buffer is reported as a failure,
        // because the descriptor does not block.
        n = sendto(fd_, bytes, size, 0, reinterpret_cast<const struct sockaddr*>(&agent_), sizeof agent_);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(size)) {
        if (why)
            *why = n < 0 ? errnoText("cannot send") : "short send";
        return false;
    }
    return true;
}

std::optional<Report> Session::receive(int timeoutMs)
{
    if (fd_ < 0)
        return std::nullopt;
    // Fixed once, so a wait after a dropped datagram gets only the time that is left. A negative
    // timeout counts as 0.
    const int64_t deadline = monotonicNs() + static_cast<int64_t>(timeoutMs < 0 ? 0 : timeoutMs) * 1000000;
    for (;;) {
        uint8_t buf[B500_IPC_MAX_SIZE];
        struct sockaddr_in from = {};
        socklen_t fromLen = sizeof from;
        // Reading comes before the time check, so a timeout of 0 still returns a report that is
        // already queued.
        ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<struct sockaddr*>(&from), &fromLen);
        if (n >= 0) {
            B500IpcHeader h;
            // The port must match the agent's. The address may differ only when the agent was
            // given as 0.0.0.0.
            bool fromAgent = from.sin_family == AF_INET && from.sin_port == agent_.sin_port &&
                             (agent_.sin_addr.s_addr == htonl(INADDR_ANY) ||
                              from.sin_addr.s_addr == agent_.sin_addr.s_addr);
            if (!fromAgent || b500IpcCheck(buf, static_cast<size_t>(n), &h) != 0)
                continue;
            if (!allCookies_ && h.receiver != cookie_)
                continue;
            Report r;
            r.atMs = elapsedMs();
            r.type = h.type;
            r.port = h.port_id;
            r.cookie = h.receiver;
            // Copied because buf ends with this pass of the loop.
            r.payload.assign(h.payload, h.payload + h.payload_size);
            r.from = from;
            return r;
        }
        if (errno == EINTR)
            continue;
        // A socket error gives the same empty result as a timeout.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return std::nullopt;
        int64_t left = deadline - monotonicNs();
        if (left <= 0)
            return std::nullopt;
        struct pollfd p = {fd_, POLLIN, 0};
        // Rounded up to whole milliseconds: 1,500,000 ns left waits 2 ms. Rounding down would turn
        // the last fraction into 0 and spin until the deadline. After a timeout the loop reads
        // once more before it gives up.
        int rc = ::poll(&p, 1, static_cast<int>((left + 999999) / 1000000));
        if (rc < 0 && errno != EINTR)
            return std::nullopt;
    }
}

}  // namespace iptools
