// What the PPP fuzz targets share: a private unit root with port 1 on eth1,
// and the input cut into records of [selector byte][2-byte length][bytes].
#pragma once

#include "fuzz_temp.h"
#include "netlog.h"
#include "netportmap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pppfuzz {

inline void initRoot(const char* prefix)
{
    netlog_level = -1;
    const std::string buf = fuzztemp::dir(prefix);
    mkdir((buf + "/dev").c_str(), 0755);
    setenv("B500_FAKEROOT", buf.c_str(), 1);
    CNetPortMap::initPortMAP();
    if (CNetPortMap::registerPort(1, "eth1", 2) != 0)
        abort();
}

// The next record of the input: false at the end. A length past the end
// takes what is left.
struct Cursor {
    const uint8_t* p;
    size_t left;
    bool next(uint8_t* sel, const uint8_t** rec, size_t* len)
    {
        if (left < 3)
            return false;
        *sel = p[0];
        size_t n = static_cast<size_t>(p[1] << 8 | p[2]);
        p += 3;
        left -= 3;
        if (n > left)
            n = left;
        *rec = p;
        *len = n;
        p += n;
        left -= n;
        return true;
    }
};

}  // namespace pppfuzz
