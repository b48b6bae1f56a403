/*
 * Keeps the table that ties port ids to device names, as a static mirror of the records in konet's
 * store. initPortMAP fills it, and the lookups then read memory only. registerPort and
 * unregisterPort write the store first and change the table to match what the store holds. A
 * record has the same index in both, and an id of zero marks a free slot.
 */
#include "netportmap.h"

#include "cnetbase.h"
#include "konet_store.h"
#include "netlog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

stNetPortRecord CNetPortMap::m_mapDevTable[CNetPortMap::kPorts];

static_assert(sizeof(CNetPortMap::record(0)) * CNetPortMap::kPorts == konet::kMapSize,
              "the map mirrors the module's device");

namespace {

// The id goes first in host byte order, the device text from offset 4; initPortMAP takes records
// apart at the same offsets.
void toBytes(const stNetPortRecord& r, unsigned char out[konet::kRecordSize])
{
    memcpy(out, &r.port_id, 4);
    memcpy(out + 4, r.dev, sizeof r.dev);
}

}  // namespace

// Looks at no more than 16 bytes, so an unterminated field is refused, not overrun. ':' is not
// allowed because recordText uses it to set off the alias.
bool CNetPortMap::validDeviceName(const char* dev16)
{
    if (!dev16)
        return false;
    size_t len = strnlen(dev16, 16);
    if (len == 0 || len > 15)
        return false;
    for (size_t i = 0; i < len; ++i) {
        char c = dev16[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '.' || c == '-';
        if (!ok)
            return false;
    }
    return strcmp(dev16, ".") != 0 && strcmp(dev16, "..") != 0;
}

// "eth0" with alias 2 becomes "eth0:2"; an alias of 0 or less gives the bare name. A 14-character
// name with alias 1 needs 16 characters and is refused, since only 15 fit before the NUL.
bool CNetPortMap::recordText(const char* dev, int alias, char out[16])
{
    char buf[64];
    int n = alias > 0 ? snprintf(buf, sizeof buf, "%s:%d", dev, alias) : snprintf(buf, sizeof buf, "%s", dev);
    if (n < 0 || n > 15)
        return false;
    memcpy(out, buf, static_cast<size_t>(n) + 1);
    return true;
}

int CNetPortMap::initPortMAP()
{
    memset(m_mapDevTable, 0, sizeof m_mapDevTable);
    unsigned char raw[konet::kMapSize];
    int ret = konet::store().loadMap(raw);
    if (ret == 0) {
        for (int i = 0; i < kPorts; ++i) {
            stNetPortRecord r;
            memcpy(&r.port_id, raw + i * konet::kRecordSize, 4);
            memcpy(r.dev, raw + i * konet::kRecordSize + 4, sizeof r.dev);
            // The stored bytes may lack a terminator, so one is forced before the text is used as
            // a string.
            r.dev[sizeof r.dev - 1] = '\0';
            if (r.port_id <= 0)
                continue;
            if (!r.dev[0]) {
                NETLOG(NETLOG_WRN, "map record(index=%d, id=%d) has no device, dropped", i, r.port_id);
                continue;
            }
            // The table was zeroed first, so this finds only records accepted earlier in the loop:
            // the lowest index wins. A dropped record leaves its slot free here but is not erased
            // from the store.
            if (findRegPortIndex(r.port_id) >= 0) {
                NETLOG(NETLOG_WRN, "map record(index=%d) repeats port id %d, dropped", i, r.port_id);
                continue;
            }
            m_mapDevTable[i] = r;
            NETLOG(NETLOG_INF, "net port(id=%d, dev=%s) is registered to initial map table(index=%d)", r.port_id,
                   r.dev, i);
        }
    }
    if (ret)
        NETLOG(NETLOG_ERR, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

int CNetPortMap::findRegPortIndex(int port_id)
{
    // Free slots hold id 0, so a search for 0 would otherwise return one of them.
    if (port_id <= 0)
        return -1;
    for (int i = 0; i < kPorts; ++i)
        if (m_mapDevTable[i].port_id == port_id)
            return i;
    return -1;
}

// Walks the ports in slot order: start with 0 and pass each result back in. With ids 7 and 3 in
// the first two slots, 0 gives 7, 7 gives 3, and 3 gives -1 with the id reset to 0.
int CNetPortMap::getNextRegPort(int* port_id)
{
    if (!port_id)
        return -1;
    int from = 0;
    if (*port_id > 0) {
        int at = findRegPortIndex(*port_id);
        // An id that is no longer registered ends the walk, so fetch the next port before
        // unregistering the current one.
        from = at < 0 ? kPorts : at + 1;
    }
    for (int i = from; i < kPorts; ++i) {
        if (m_mapDevTable[i].port_id > 0) {
            *port_id = m_mapDevTable[i].port_id;
            return 0;
        }
    }
    *port_id = 0;
    return -1;
}

int CNetPortMap::registeredPorts(int out[kPorts])
{
    int count = 0;
    for (const stNetPortRecord& r : m_mapDevTable)
        if (r.port_id > 0)
            out[count++] = r.port_id;
    return count;
}

// Splits the text at the colon: "eth0:2" gives "eth0" and 2. dev needs room for 16 bytes; for an
// unknown port it is empty and the alias 0.
int CNetPortMap::readRegPortInfo(int port_id, char* dev, int* alias)
{
    if (dev)
        dev[0] = '\0';
    if (alias)
        *alias = 0;
    if (port_id < 1)
        return -1;
    int i = findRegPortIndex(port_id);
    if (i < 0)
        return -1;
    const char* text = m_mapDevTable[i].dev;
    size_t len = strcspn(text, ":");
    if (dev) {
        memcpy(dev, text, len);
        dev[len] = '\0';
    }
    if (alias && text[len] == ':')
        *alias = atoi(text + len + 1);
    return 0;
}

int CNetPortMap::registerPort(int port_id, const char* dev, int alias)
{
    int ret = 0;
    char text[16] = {};
    if (port_id < 1)
        ret = 1;
    else if (!validDeviceName(dev))
        ret = 2;
    else if (!recordText(dev, alias, text))
        ret = 3;
    int index = -1;
    if (ret == 0) {
        // A known id keeps its slot, a new one takes the first free slot, and kPorts stands for a
        // full table.
        index = findRegPortIndex(port_id);
        for (int i = 0; index < 0 && i < kPorts; ++i)
            if (m_mapDevTable[i].port_id <= 0)
                index = i;
        if (index < 0)
            index = kPorts;
        NETLOG(NETLOG_INF, "register net port(id=%d, dev=%s, alias=%d) to map index=%d ...", port_id, dev, alias,
               index);
        if (index == kPorts)
            ret = 11;
    }
    if (ret == 0) {
        stNetPortRecord& slot = m_mapDevTable[index];
        // Registering the same device and alias again succeeds without writing anything.
        if (slot.port_id != port_id || strcmp(slot.dev, text) != 0) {
            stNetPortRecord next{};
            next.port_id = port_id;
            memcpy(next.dev, text, sizeof text);
            unsigned char bytes[konet::kRecordSize];
            toBytes(next, bytes);
            ret = konet::store().writeRecord(index, bytes);
            // The module names the device in devname only; the bind device
            // is the agent's to write, and until a connection builds on the
            // port it is the port's device.
            if (ret == 0 && CNetBase(port_id, 0).writeSysCtrlConf("devbind", text) != 0) {
                ret = 24;
                // slot is still unchanged here, so its bytes are the old record, or zeros for a
                // new port, and writing them undoes the store's change.
                toBytes(slot, bytes);
                if (konet::store().writeRecord(index, bytes) != 0)
                    slot = next;  // the module keeps the new record: so does the map
            }
            if (ret == 0)
                slot = next;  // a failed write leaves the record as it was
        }
    }
    if (ret)
        NETLOG(NETLOG_ERR, "register net port(id=%d) failed, done!(ret=%d)", port_id, ret);
    return ret ? -1 : 0;
}

int CNetPortMap::unregisterPort(int port_id)
{
    int index = findRegPortIndex(port_id);
    int ret = 0;
    if (index < 0) {
        ret = 11;
    } else {
        unsigned char zero[konet::kRecordSize] = {};
        ret = konet::store().writeRecord(index, zero);
        if (ret == 0)
            memset(&m_mapDevTable[index], 0, sizeof m_mapDevTable[index]);  // only once the module agrees
    }
    if (ret)
        NETLOG(NETLOG_ERR, "unregister net port(id=%d) failed, done!(ret=%d)", port_id, ret);
    return ret ? -1 : 0;
}
