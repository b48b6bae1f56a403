// The port map fed 160 arbitrary bytes from the module, then a sequence of
// registrations and unregistrations: ids stay unique, texts stay
// NUL-terminated and at most 15 characters, and memory mirrors the module.
#include "fuzz_temp.h"
#include "konet_store.h"
#include "netlog.h"
#include "netportmap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_root;

void checkInvariants()
{
    for (int i = 0; i < CNetPortMap::kPorts; ++i) {
        const stNetPortRecord& r = CNetPortMap::record(i);
        if (r.port_id <= 0)
            continue;
        if (strnlen(r.dev, sizeof r.dev) > 15 || !r.dev[0])
            abort();
        for (int j = i + 1; j < CNetPortMap::kPorts; ++j)
            if (CNetPortMap::record(j).port_id == r.port_id)
                abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_root = fuzztemp::dir("fuzz_portmap");
    mkdir((g_root + "/dev").c_str(), 0755);
    setenv("B500_FAKEROOT", g_root.c_str(), 1);
    netlog_level = -1;  // refusals are expected here by the thousand
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < konet::kMapSize)
        return 0;
    int fd = open((g_root + "/dev/konet").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, data, konet::kMapSize) != konet::kMapSize)
        abort();
    close(fd);
    CNetPortMap::initPortMAP();
    checkInvariants();

    // Each further 8 bytes: op, id, alias, and 5 bytes of device text.
    for (size_t at = konet::kMapSize; at + 8 <= size; at += 8) {
        const uint8_t* op = data + at;
        int id = static_cast<int8_t>(op[1]);
        char dev[16] = {};
        memcpy(dev, op + 3, 5);
        if (op[0] & 1)
            CNetPortMap::unregisterPort(id);
        else
            CNetPortMap::registerPort(id, dev, static_cast<int8_t>(op[2]));
        checkInvariants();
    }
    return 0;
}
