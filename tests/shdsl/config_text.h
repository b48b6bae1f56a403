// A configuration as one line of its nine fields, "{type,wire,mode,...}", for
// comparisons in the page tests and lines in their output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "shdsl_ui_interface.h"

namespace b500test {

inline std::string describe(const stModemConfig& c)
{
    // The fields as the 32-bit numbers they hold: an enum field may hold a
    // value outside its list.
    int32_t f[9];
    static_assert(sizeof f == sizeof c, "stModemConfig is nine 32-bit fields");
    std::memcpy(f, &c, sizeof f);
    char buf[160];
    snprintf(buf, sizeof buf, "{%d,%d,%d,%d,%u,%d,%d,%u,%u}", f[0], f[1], f[2], f[3], uint32_t(f[4]), f[5], f[6],
             uint32_t(f[7]), uint32_t(f[8]));
    return buf;
}

}  // namespace b500test
