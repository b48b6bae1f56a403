// A private unit root for tests of netagent's port handling: B500_FAKEROOT
// points at a fresh directory with dev/ (so the port module stand-in serves a
// map), var/etc/eswitch/, and a switch-port script stand-in that records its
// arguments. The hooks below play the module's faults. The kernel's files the
// agent reads under the root (proc/sys/net/ipv4, .../ipv6, proc/net/if_inet6,
// proc/net/ipv6_route) are links to the kernel's.
#pragma once

#include "test_env.h"

#include <stdint.h>

#include <string>

namespace b500test {

class UnitRoot {
public:
    // withDev false: a unit without the port module (no dev/).
    explicit UnitRoot(bool withDev = true);
    ~UnitRoot();
    UnitRoot(const UnitRoot&) = delete;
    UnitRoot& operator=(const UnitRoot&) = delete;

    const std::string& path() const { return dir_.path(); }
    std::string file(const std::string& rel) const { return dir_.path() + rel; }
    std::string konet() const { return file("/dev/konet"); }
    std::string portDir(int id) const { return file("/proc/sys/net/konet/port-" + std::to_string(id)); }
    // Single-value attribute text without its LF and NUL ("" when absent).
    std::string attr(int id, const std::string& name) const;

    // The script's recorded calls, one line each.
    std::string portcfgCalls() const;

    // Fault hooks of the port module stand-in.
    void setDevReadOnly(bool ro);
    void setKonetReadOnly(bool ro);
    void truncateKonet(size_t size);
    // Writes record index as raw bytes: id and up to 16 bytes of text, no NUL added.
    void writeRawRecord(int index, int32_t id, const std::string& text16);
    void removeDev();
    // Deletes the map and the attribute tree, as a power cycle does.
    void reboot();

private:
    void linkKernel();

    TempDir dir_;
    std::string savedRoot_;
    bool hadRoot_ = false;
};

}  // namespace b500test
