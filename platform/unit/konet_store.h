// The unit's network port module as the agent sees it: the port map device
// (/dev/konet, 8 records of 20 bytes) and one attribute directory per
// registered port (/proc/sys/net/konet/port-<id>/).
//
// Two backends behind one interface:
//   - the module itself, at the unit's paths (the unit root prefixes them, so
//     an empty root gives /dev/konet and /proc/sys/net/konet);
//   - a stand-in for machines without the module, chosen whenever
//     B500_FAKEROOT is set. It keeps the map in <root>/dev/konet (created
//     zero-filled at first use when <root>/dev exists) and does what the module
//     does on a record write: a record with an id creates that port's
//     directory under <root>/proc/sys/net/konet with "devname", "dev-type" and
//     the other attributes (addresses none, kind "off", an empty "devbind":
//     the bind device is the agent's to write); a new text for the same id
//     rewrites "devname" only; zeroing or renumbering a record removes the
//     directory. It honours the write bits of dev/ and dev/konet even for root,
//     so a read-only module can be played in tests.
// The code above this interface is the same for both.
#pragma once

#include <stdio.h>

#include <string>

namespace konet {

constexpr int kRecordCount = 8;
constexpr int kRecordSize = 20;
constexpr int kMapSize = kRecordCount * kRecordSize;  // 160

class PortStore {
public:
    virtual ~PortStore() = default;

    // One read of the whole map. 0, 11 (no device) or 21 (fewer than 160 bytes).
    virtual int loadMap(unsigned char map[kMapSize]) = 0;

    // Replaces record index (0..7). 0, 21 (cannot open), 22 (seek) or 23 (write).
    virtual int writeRecord(int index, const unsigned char record[kRecordSize]) = 0;

    // The port's attribute directory.
    virtual std::string portDir(int portId) = 0;

    // Opens attribute name of the port, for reading or for replacing its whole
    // content; never follows a symlink. nullptr with errno on failure.
    virtual FILE* openAttr(int portId, const char* name, bool write) = 0;
};

// The backend for the current unit root (read on every call, so a test can
// move between roots).
PortStore& store();

// True when name can be an attribute file name: no "/", not "." or "..".
bool validAttrName(const char* name);

}  // namespace konet
