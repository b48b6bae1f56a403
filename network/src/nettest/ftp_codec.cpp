/*
 * Turns FTP reply lines into numbers and addresses into command arguments. The parsers walk a line
 * with a position that readByte and readPort advance only on success, and they write their results
 * only after the whole text has been accepted. Everything works on the arguments alone, so no
 * state is shared. Except for the SIZE reply, the reply code is not compared here; the caller does
 * that.
 */
#include "ftp_codec.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

struct timeval _usecs2timeval(long long usecs)
{
    struct timeval tv = {0, 0};
    if (usecs > 0) {
        // 2500000 becomes 2 s and 500000 us, which keeps tv_usec below one million.
        tv.tv_sec = static_cast<time_t>(usecs / 1000000);
        tv.tv_usec = static_cast<suseconds_t>(usecs % 1000000);
    }
    return tv;
}

int ip_address_to_port_repr(const struct in_addr* addr, int port, char* buf, size_t size)
{
    // 24 bytes hold the longest text: six numbers of three digits, five commas and the NUL.
    if (!addr || !buf || size < 24)
        return -1;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&addr->s_addr);
    return snprintf(buf, size, "%d,%d,%d,%d,%d,%d", b[0], b[1], b[2], b[3],
                    (port >> 8) & 0xff, port & 0xff);
}

namespace nettest {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads 1-3 digits of a number 0-255 at *pos.
bool readByte(const std::string& s, size_t* pos, unsigned* out)
{
    size_t i = *pos;
    unsigned v = 0;
    size_t n = 0;
    // Up to four digits are read so that a number such as 1234 is refused, not split into 123 and
    // a leftover 4.
    while (i < s.size() && isDigit(s[i]) && n < 4) {
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
        ++i;
        ++n;
    }
    if (n == 0 || n > 3 || v > 255)
        return false;
    *pos = i;
    *out = v;
    return true;
}

// Reads the decimal port 1-65535 at *pos (at most 5 digits).
bool readPort(const std::string& s, size_t* pos, uint16_t* out)
{
    size_t i = *pos;
    unsigned v = 0;
    size_t n = 0;
    while (i < s.size() && isDigit(s[i])) {
        // Stopping at the sixth digit keeps v at 99999 or less, so it cannot overflow before the
        // range check.
        if (++n > 5)
            return false;
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
        ++i;
    }
    if (n == 0 || v < 1 || v > 65535)
        return false;
    *pos = i;
    *out = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

bool parsePasvReply(const std::string& line, struct in_addr* addr, uint16_t* port)
{
    if (line.size() < 4)
        return false;
    // Servers word the text freely; the six numbers start at the first digit
    // behind the code (RFC 1123 4.1.2.6).
    size_t pos = 4;
    while (pos < line.size() && !isDigit(line[pos]))
        ++pos;
    unsigned v[6];
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (pos >= line.size() || line[pos] != ',')
                return false;
            ++pos;
        }
        if (!readByte(line, &pos, &v[i]))
            return false;
    }
    // A seventh number, or more digits behind the sixth, means this is not the expected list.
    if (pos < line.size() && (isDigit(line[pos]) || line[pos] == ','))
        return false;
    // The port comes high byte first: 195,80 gives 195 * 256 + 80 = 50000.
    unsigned p = v[4] * 256 + v[5];
    if (p < 1)
        return false;
    unsigned char b[4] = {static_cast<unsigned char>(v[0]), static_cast<unsigned char>(v[1]),
                          static_cast<unsigned char>(v[2]), static_cast<unsigned char>(v[3])};
    memcpy(&addr->s_addr, b, 4);
    *port = static_cast<uint16_t>(p);
    return true;
}

bool parseEpsvReply(const std::string& line, uint16_t* port)
{
    // A start position past the end makes find return npos, so a line shorter than four characters
    // is refused too.
    size_t open = line.find('(', 4);
    if (line.size() < 4 || open == std::string::npos)
        return false;
    size_t pos = open + 1;
    if (pos + 3 > line.size())
        return false;
    char d = line[pos];
    // RFC 2428: any printable ASCII character but a digit serves as delimiter.
    if (d < 33 || d > 126 || isDigit(d))
        return false;
    if (line[pos + 1] != d || line[pos + 2] != d)
        return false;
    pos += 3;
    uint16_t p = 0;
    if (!readPort(line, &pos, &p))
        return false;
    // The closing delimiter and the parenthesis must follow the port directly; text behind them is
    // ignored.
    if (pos + 1 >= line.size() || line[pos] != d || line[pos + 1] != ')')
        return false;
    *port = p;
    return true;
}

std::string eprtArgument(int family, const void* addr, uint16_t port)
{
    char text[INET6_ADDRSTRLEN] = "";
    if ((family != AF_INET && family != AF_INET6) || !inet_ntop(family, addr, text, sizeof text))
        return std::string();
    return std::string("|") + (family == AF_INET ? "1" : "2") + "|" + text + "|" +
           std::to_string(port) + "|";
}

bool parseSizeReply(const std::string& line, int64_t* size)
{
    if (line.size() < 5 || line.compare(0, 4, "213 ") != 0)
        return false;
    size_t pos = 4;
    uint64_t v = 0;
    size_t digits = 0;
    for (; pos < line.size() && isDigit(line[pos]); ++pos, ++digits) {
        uint64_t d = static_cast<uint64_t>(line[pos] - '0');
        // Tests before multiplying, so v never passes INT64_MAX. With v at 922337203685477580 a
        // last digit 7 still fits, while 8 lowers the limit to 922337203685477579 and is refused.
        if (v > (static_cast<uint64_t>(INT64_MAX) - d) / 10)
            return false;
        v = v * 10 + d;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    if (digits == 0 || pos != line.size())
        return false;
    *size = static_cast<int64_t>(v);
    return true;
}

bool ftpArgumentSafe(const char* text, size_t maxLen)
{
    if (!text)
        return false;
    // maxLen is the size of the whole field: a text without a NUL inside it is refused, and
    // nothing behind it is read.
    size_t len = strnlen(text, maxLen);
    if (len >= maxLen)
        return false;
    for (size_t i = 0; i < len; ++i)
        if (text[i] == '\r' || text[i] == '\n')
            return false;
    return true;
}

}  // namespace nettest
