/*
 * Defines the log level, the lookup from level name to number, and the writer that formats a line
 * on the stack and sends it to standard error in one write.
 */
#include "netlog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int netlog_level = 0;

namespace {
const char* const kLevelNames[] = {"err", "wrn", "inf", "dbg0", "dbg1", "dbg2", "dbg3", "dbg4"};
}

int netlog_str2level(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < 8; ++i)
        if (!std::strcmp(name, kLevelNames[i]))
            return i;
    return -1;
}

void netlog_write(int level, const char* file, int line, const char* func, const char* fmt, ...)
{
    if (level < 0)
        level = 0;
    if (level > 7)
        level = 7;
    char msg[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    const char* base = std::strrchr(file, '/');
    char out[512];
    int n = snprintf(out, sizeof out, "%s(%s:%.4d %s) %s\n", kLevelNames[level], base ? base + 1 : file, line, func, msg);
    // snprintf returns the length the whole line needed, so for a cut line n is brought back to
    // the 511 characters out really holds.
    if (n > static_cast<int>(sizeof out) - 1)
        n = sizeof out - 1;
    ssize_t w = ::write(2, out, static_cast<size_t>(n));
    (void)w;
}
