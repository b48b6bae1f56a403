/*
 * Formats log lines and sends them to standard error or the system log, and holds the process-wide
 * log settings and path prefixes. The open functions fill these from their arguments and the
 * environment. Both line functions end in writeLine, which does not test the global level; the
 * macros do that before calling. The settings are plain globals without a lock.
 */
#include "kolog.h"

#include "unitpath.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <syslog.h>
#include <unistd.h>

int __kova_log_level = 0;
// The index is the level, both when printing a line and when parsing a level name, so the order
// must match the KO_ constants.
const char* const __kova_log_prefix[8] = {"err", "wrn", "inf", "dbg0", "dbg1", "dbg2", "dbg3", "dbg4"};
int __kova_use_syslog = 0;
int kovalog_with_clock = 0;
const char* __kova_log_file = "";
int __kova_log_line = -1;
const char* __kova_log_func = "";

char b500_fakeroot[256];
char b500_fakehome[256];
char b500_fakeusbd[256];

namespace {

// A message is cut at 255 characters; the whole line (level, location, clock,
// message) fits this buffer unless the location itself is absurdly long.
constexpr size_t kMsgSize = 256;
constexpr size_t kLineSize = 1024;

void copyCut(char* dst, size_t size, const char* src)
{
    snprintf(dst, size, "%s", src ? src : "");
}

void writeLine(int level, const char* file, int line, const char* func, const char* format, va_list ap)
{
    // Keeps the table index in range: level 9 prints as "dbg4".
    if (level < 0)
        level = 0;
    if (level > 7)
        level = 7;
    char msg[kMsgSize];
    vsnprintf(msg, sizeof msg, format, ap);

    char out[kLineSize];
    int n;
    if (kovalog_with_clock) {
        // Processor time in microseconds, low 24 bits.
        unsigned long stamp = static_cast<unsigned long>(clock()) & 0xffffffUL;
        // Six hex digits hold the 24 bits; the stamp wraps after 16,777,216 microseconds, about
        // 16.8 seconds of processor time.
        n = snprintf(out, sizeof out, "%s(%s:%.4d %s)%.6lx %s\n", __kova_log_prefix[level], file, line, func,
                     stamp, msg);
    } else {
        n = snprintf(out, sizeof out, "%s(%s:%.4d %s) %s\n", __kova_log_prefix[level], file, line, func, msg);
    }
    if (n < 0)
        return;
    // snprintf returns the length it wanted. For a longer line n becomes 1023, the newline goes to
    // out[1022] and the terminator stays at out[1023].
    if (static_cast<size_t>(n) >= sizeof out) {
        n = sizeof out - 1;
        out[n - 1] = '\n';
    }
    if (__kova_use_syslog) {
        syslog(LOG_INFO, "%s", out);
        return;
    }
    // A caller may log first and look at errno afterwards, so the write must not change it.
    int saved = errno;
    ssize_t w;
    do {
        w = write(STDERR_FILENO, out, static_cast<size_t>(n));
    } while (w < 0 && errno == EINTR);
    errno = saved;
}

}  // namespace

extern "C" {

void kocfg_open(int use_syslog, const char* ident)
{
    if (use_syslog) {
        __kova_use_syslog = 1;
        // openlog keeps the pointer instead of copying the text, so ident must stay valid while
        // the system log is in use.
        if (ident)
            openlog(ident, 0, LOG_USER);
        else
            openlog("", LOG_PID, LOG_USER);
    }
    const char* clk = getenv("kovalog_with_clock");
    // An unset or empty variable leaves the flag alone; text that is not a number gives 0, which
    // is off.
    if (clk && *clk)
        kovalog_with_clock = atoi(clk);
}

void kocfg_close(void)
{
    if (__kova_use_syslog) {
        __kova_use_syslog = 0;
        closelog();
    }
}

void b500cfg_open(int use_syslog, const char* ident)
{
    // Opened first, so that the error about a long root below goes to the chosen log.
    kocfg_open(use_syslog, ident);
    b500_fakeroot[0] = '\0';
    b500_fakehome[0] = '\0';
    b500_fakeusbd[0] = '\0';

    // Tests run the agent under a private unit root. A root that does not fit
    // would silently turn every unit path into the real one: refuse to run.
    std::string root = b500::fakeRoot();
    // A root of 255 characters fits with its terminator; 256 is refused.
    if (root.size() >= sizeof b500_fakeroot) {
        KOLOG(KO_ERR, "unit root of %zu characters is too long, at most %zu", root.size(),
              sizeof b500_fakeroot - 1);
        _exit(2);
    }
    memcpy(b500_fakeroot, root.c_str(), root.size() + 1);

    const char* home = getenv("HOME");
    if (home)
        copyCut(b500_fakehome, sizeof b500_fakehome, home);
    const char* prefix = getenv("HOME_PREFIX");
    if (prefix)
        snprintf(b500_fakeusbd, sizeof b500_fakeusbd, "%s/usbd", prefix);
}

void b500cfg_close(void) { kocfg_close(); }

int kovalog_str2level(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < 8; ++i)
        if (strcmp(name, __kova_log_prefix[i]) == 0)
            return i;
    return -1;
}

int kovalog_set_level(const char* name)
{
    // An unknown name stores -1, which silences even errors, as their level is 0.
    __kova_log_level = kovalog_str2level(name);
    return __kova_log_level;
}

void __kovalog_internal(int level, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    // With level 0 the line reads "err(?:0000 ?) text".
    writeLine(level, "?", 0, "?", format, ap);
    va_end(ap);
}

void __kovalog_at(int level, const char* file, int line, const char* func, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    writeLine(level, file ? file : "?", line, func ? func : "?", format, ap);
    va_end(ap);
}

}  // extern "C"

const char* ko_log_escape(const char* text, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return "";
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        // Room for a backslash, three digits and the terminator. The digits are decimal: a newline
        // becomes \010 and a backslash \092.
        char piece[5];
        if (*p >= 0x20 && *p < 0x7F && *p != '\\') {
            piece[0] = static_cast<char>(*p);
            piece[1] = '\0';
        } else
            snprintf(piece, sizeof piece, "\\%03u", *p);
        size_t plen = strlen(piece);
        // Stops before a piece that would be split or leave no room for the terminator.
        if (n + plen >= outSize)
            break;
        memcpy(out + n, piece, plen);
        n += plen;
    }
    out[n] = '\0';
    return out;
}

std::string ko_log_escaped(const std::string& text, size_t maxChars)
{
    const std::string cut = text.substr(0, maxChars);
    // In the worst case each byte grows to four, so 255 characters need 1021 bytes and nothing is
    // cut.
    std::string out(4 * cut.size() + 1, '\0');
    ko_log_escape(cut.c_str(), &out[0], out.size());
    // Drops the unused tail. Text after a zero byte is left out, because the escaping stops there.
    out.resize(strlen(out.c_str()));
    return out;
}
