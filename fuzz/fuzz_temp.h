// The private directory of a fuzz target's run: made under TMPDIR (or /tmp) on
// first use and removed, with everything in it, when the run ends (libFuzzer
// ends a run with exit()). A run that crashes leaves it for a look.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>

namespace fuzztemp {

inline std::string& made()
{
    static std::string path;
    return path;
}

inline void removeMade()
{
    nftw(made().c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

// "<TMPDIR>/<name>-XXXXXX"; one per process.
inline std::string dir(const char* name)
{
    if (!made().empty())
        abort();
    const char* base = getenv("TMPDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/" + name + "-XXXXXX";
    if (!mkdtemp(&path[0]))
        abort();
    made() = path;
    atexit(removeMade);
    return path;
}

}  // namespace fuzztemp
