// The port map: the eight network ports the client has opened, each with its
// device text, mirrored record for record in the unit's port module so that it
// survives a restart of the daemon. A record's index is the port's column in
// the job table. Process-wide: a forked job works on its copy.
#pragma once

#include <stdint.h>

struct stNetPortRecord {
    int32_t port_id;  // 0 or less: a free record
    char dev[16];     // "dev" or "dev:alias", NUL-terminated, at most 15 characters
};
static_assert(sizeof(stNetPortRecord) == 20, "port map record is 20 bytes");

class CNetPortMap {
public:
    static constexpr int kPorts = 8;

    // Loads the map from the module. Only a whole map is taken: records are
    // NUL-terminated, and records without a device or repeating an earlier id
    // are dropped. 0, or -1 with an empty map.
    static int initPortMAP();
    // Index 0..7 of the port's record, or -1.
    static int findRegPortIndex(int port_id);
    // The next registered port after *port_id in index order (the first for
    // *port_id <= 0). 0, or -1 with *port_id = 0 when none follows.
    static int getNextRegPort(int* port_id);
    // Device name (before the first ':') and alias (after it, else 0) of a
    // registered port. Outputs may be null; they are cleared first.
    static int readRegPortInfo(int port_id, char* dev, int* alias);
    // The ids of the registered ports in index order; returns how many.
    static int registeredPorts(int out[kPorts]);
    // Registers or re-registers a port; the module's record is written only
    // when the text changed, and then the port's bind device ("devbind")
    // becomes that text. A refused or failed registration changes nothing.
    static int registerPort(int port_id, const char* dev, int alias);
    // Frees the port's record, in the module first. 0 or -1.
    static int unregisterPort(int port_id);

    // A device name as the open command carries it: a NUL within the 16
    // bytes, 1..15 characters of [A-Za-z0-9_.-], not "." or "..".
    static bool validDeviceName(const char* dev16);
    // "dev" or "dev:alias" (alias > 0) into out[16]; false when it does not fit.
    static bool recordText(const char* dev, int alias, char out[16]);

    // The record of index i (for tests and the reaper's messages).
    static const stNetPortRecord& record(int index) { return m_mapDevTable[index]; }

protected:
    static stNetPortRecord m_mapDevTable[kPorts];
};
