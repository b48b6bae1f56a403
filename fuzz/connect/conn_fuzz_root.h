// What the connection fuzz targets share: a unit root of their own with port
// 1 registered on eth1, and files read back whole.
#pragma once

#include "fuzz_temp.h"
#include "netlog.h"
#include "netportmap.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace connfuzz {

inline std::string readAll(const std::string& path)
{
    std::string out;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        fclose(f);
    }
    return out;
}

// A new unit root "<TMPDIR>/<name>-XXXXXX" (its "/dev" made, the process's
// B500_FAKEROOT, removed at exit) with port 1 on eth1 and the given alias;
// logging off.
inline std::string makeRoot(const char* name, int alias)
{
    netlog_level = -1;
    std::string tmpl = fuzztemp::dir(name);
    mkdir((tmpl + "/dev").c_str(), 0755);
    setenv("B500_FAKEROOT", tmpl.c_str(), 1);
    CNetPortMap::initPortMAP();
    if (CNetPortMap::registerPort(1, "eth1", alias) != 0)
        abort();
    return tmpl;
}

// The port's net-conf under root.
inline std::string netConf(const std::string& root) { return root + "/proc/sys/net/konet/port-1/net-conf"; }

}  // namespace connfuzz
