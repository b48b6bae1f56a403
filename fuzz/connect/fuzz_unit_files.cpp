// The unit identity's text readers over arbitrary bytes: the EEPROM hex
// cache, vendor-info, build-info and the version file. Every string lands
// terminated within its field, the hex reader never gives more than 256
// bytes, and the same input gives the same record.
#include "cb500unitoptions.h"
#include "netlog.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    netlog_level = -1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input, so a read past it is caught.
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    memcpy(text.get(), data, size);
    uint8_t def[256];
    int n = b500_eprom_parsehex(text.get(), size, def);
    if (n < 0 || n > 256)
        abort();
    stIPC_about_setting a, b;
    for (stIPC_about_setting* r : {&a, &b}) {
        memset(r, 0, sizeof *r);
        CB500UnitOptions::parseVendorInfo(text.get(), size, r);
        CB500UnitOptions::parseBuildInfo(text.get(), size, r);
        CB500UnitOptions::parseVersion(text.get(), size, r);
    }
    if (memcmp(&a, &b, sizeof a) != 0)
        abort();
    const struct {
        const char* s;
        size_t n;
    } fields[] = {{a.support_url, sizeof a.support_url},
                  {a.service_number, sizeof a.service_number},
                  {a.vendor, sizeof a.vendor},
                  {a.ver_rootfs, sizeof a.ver_rootfs},
                  {a.version, sizeof a.version}};
    for (const auto& f : fields)
        if (strnlen(f.s, f.n) >= f.n)
            abort();
    return 0;
}
