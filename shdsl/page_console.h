// The test pages' diagnostic lines: standard output, flushed at once (the
// program may be ended by a signal, and the lines must be there).
#pragma once

#include <cstdarg>
#include <cstdio>

namespace shdslpage {

inline void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline void say(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    fflush(stdout);
}

}  // namespace shdslpage
