// The Wi-Fi adapter's Wireless Extensions data as the Wi-Fi connect test
// reads it: whether the interface exists, its range data (SIOCGIWRANGE) and
// its link statistics (SIOCGIWSTATS), as raw bytes in the kernel's layouts
// (iw_range: max_qual at byte 44; iw_statistics: qual at byte 2; each
// iw_quality is qual, level, noise, updated).
//
// Two backends behind one interface:
//   - the driver: the two requests on a datagram socket, the interface's
//     entry under /sys/class/net (through the unit root);
//   - a stand-in for machines without a Wi-Fi adapter, chosen whenever
//     B500_FAKEROOT is set: the interface exists when
//     <root>/sys/class/net/<dev> does; the range and statistics bytes are
//     the files <root>/run/wext/<dev>/range and .../stats, written by tests
//     in the kernel's layouts; a missing file answers ENOTTY, as a device
//     without wireless extensions does.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace wext {

constexpr size_t kRangeMaxQual = 44;  // iw_range.max_qual
constexpr size_t kStatsQual = 2;      // iw_statistics.qual

class Adapter {
public:
    virtual ~Adapter() = default;
    // The interface exists.
    virtual bool present(const char* dev) = 0;
    // Fills len bytes of buf (zeros behind what the driver gave). 0, or an
    // errno value.
    virtual int range(const char* dev, uint8_t* buf, size_t len) = 0;
    virtual int stats(const char* dev, uint8_t* buf, size_t len) = 0;
};

// The backend for the current unit root (read on every call).
Adapter& adapter();

// True when dev can be an interface name (1-15 bytes, no '/', not "." or "..").
bool validDevName(const char* dev);

}  // namespace wext
