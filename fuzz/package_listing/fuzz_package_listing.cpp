// The installed version in a package listing, over arbitrary bytes.
// Input: the package name up to the first NUL byte, the listing after it.
// The version is "N/A" or a piece of the listing: it holds no white space
// and no "-", and the listing holds it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "package_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    if (nul == std::string::npos)
        return 0;
    const std::string package = input.substr(0, nul);
    const std::string listing = input.substr(nul + 1);
    const std::string version = pkgcheck::listedVersion(listing, package);
    if (version == pkgcheck::kUnknownVersion)
        return 0;
    if (listing.find(version) == std::string::npos)
        abort();
    for (char c : version)
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '-')
            abort();
    return 0;
}
