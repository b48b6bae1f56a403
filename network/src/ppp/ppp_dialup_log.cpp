/*
 * Turns raw pieces of pppd's log into events for the dial-up code. Follower::feed gathers bytes in
 * a fixed buffer and calls back once for each finished line; parseLine turns such a line into an
 * Event, and loggable gives the form of it that may be written to a log. Only the follower keeps
 * state between calls, so one log stream needs one follower, fed in the order of the text. The
 * other functions depend on their argument alone.
 */
#include "ppp_dialup_log.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace pppdlog {

size_t Follower::feed(const char* data, size_t len, const std::function<void(const char*)>& line)
{
    size_t dropped = 0;
    while (len > 0) {
        // There is room for at least one byte on each pass, because a buffer that is still full
        // after the line scan is emptied below. Without that the loop would stop advancing.
        const size_t room = kBufferSize - 1 - used_;
        const size_t take = len < room ? len : room;
        memcpy(buf_ + used_, data, take);
        used_ += take;
        data += take;
        len -= take;
        // Every complete line, in order.
        size_t start = 0;
        for (size_t i = 0; i < used_; ++i) {
            if (buf_[i] != '\n')
                continue;
            // The line is ended in place and handed over as a pointer into buf_. The memmove below
            // overwrites it, so the callback has to copy what it wants to keep.
            buf_[i] = '\0';
            // The test against start keeps an empty line at the front of the buffer from reading
            // the byte before buf_.
            if (i > start && buf_[i - 1] == '\r')
                buf_[i - 1] = '\0';
            line(buf_ + start);
            start = i + 1;
        }
        memmove(buf_, buf_ + start, used_ - start);
        used_ -= start;
        // With 600 bytes and no line end, the first pass drops 511 and the second leaves 89
        // pending.
        if (used_ == kBufferSize - 1) {
            // A full buffer without a line end: not a line of pppd's.
            dropped += used_;
            used_ = 0;
        }
    }
    return dropped;
}

namespace {

bool starts(const char* line, const char* prefix) { return strncmp(line, prefix, strlen(prefix)) == 0; }

// "a.b.c.d" right after the prefix, each part 0..255.
bool address(const char* text, in_addr* out)
{
    unsigned a, b, c, d;
    char tail;
    // The fifth conversion catches what follows the address: a result of 4 means the text ended
    // there, 5 that a character came next. "10.0.0.1234" reads 123 and then '4', so it is refused.
    const int n = sscanf(text, "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail);
    if (n < 4 || a > 255 || b > 255 || c > 255 || d > 255 || (n == 5 && tail != ' ' && tail != '\t'))
        return false;
    char dotted[16];
    snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", a, b, c, d);
    return inet_pton(AF_INET, dotted, out) == 1;
}

}  // namespace

Event parseLine(const char* line)
{
    Event e;
    if (!line)
        return e;
    static const struct {
        const char* prefix;
        Kind kind;
    } addrs[] = {{"ipcp: local  IP address ", Kind::kLocalIp},
                 {"ipcp: remote IP address ", Kind::kRemoteIp},
                 {"ipcp: primary   DNS address ", Kind::kDns1},
                 {"ipcp: secondary DNS address ", Kind::kDns2}};
    if (starts(line, "program: start")) {
        unsigned pid = 0;
        char close = 0;
        if (sscanf(line, "program: start(pid=%u%c", &pid, &close) == 2 && close == ')') {
            e.kind = Kind::kStart;
            e.pid = pid;
        }
        return e;
    }
    if (starts(line, "Connect: ppp")) {
        // sscanf does not count %n in its result, so used staying 0 is the only sign that the
        // arrow after the unit did not match. For "Connect: ppp0 <--> /dev/ttyS0" used is 19,
        // where the device begins.
        int unit = -1, used = 0;
        if (sscanf(line, "Connect: ppp%d <--> %n", &unit, &used) < 1 || unit < 0 || used == 0)
            return e;
        const char* dev = line + used;
        const size_t n = strcspn(dev, " \t");
        if (n == 0 || n > kDeviceMax)
            return e;
        e.kind = Kind::kConnect;
        e.unit = unit;
        // The event starts zeroed and n is at most kDeviceMax, so the copied name stays
        // terminated.
        memcpy(e.device, dev, n);
        return e;
    }
    if (starts(line, "auth: CHAP authentication succeeded") || starts(line, "auth: PAP authentication succeeded")) {
        e.kind = Kind::kAuthOk;
        return e;
    }
    for (const auto& a : addrs) {
        // The prefixes keep pppd's spacing; one blank less is another line.
        const size_t n = strlen(a.prefix) - 1;
        if (strncmp(line, a.prefix, n) == 0) {
            // The kind is set only once the address has parsed; otherwise the event stays kOther.
            if (line[n] == ' ' && address(line + n + 1, &e.addr))
                e.kind = a.kind;
            return e;
        }
    }
    if (starts(line, "ipcp: up done!"))
        e.kind = Kind::kUp;
    else if (starts(line, "Modem hangup"))
        e.kind = Kind::kModemHangup;
    else if (starts(line, "ipcp: down done!"))
        e.kind = Kind::kDown;
    else if (starts(line, "program: exit"))
        e.kind = Kind::kExit;
    return e;
}

// The whole line is replaced, since where the secret stands in it is not known. The result is
// either a constant or the caller's own pointer, so it must not be freed and lives no longer than
// line.
const char* loggable(const char* line)
{
    if (!line)
        return "";
    for (const char* p = line; *p; ++p)
        if (!strncasecmp(p, "password", 8) || !strncasecmp(p, "secret", 6))
            return "<redacted>";
    return line;
}

}  // namespace pppdlog
