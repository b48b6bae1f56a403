/*
 * Translates 16-bit chip message ids into printable names through a constant table expanded from
 * the TRX4_ list macros. The static assertions pin its size and strictly ascending ids, which the
 * binary search in Trx4_MessageName relies on. Tracing formats that search result into a caller's
 * buffer, while the index functions walk the same table.
 */
#include "lib_dsl_chip_msg.h"

#include <cstdio>
#include <cstring>

namespace {

struct Entry {
    uint16_t id;
    const char* name;
};

#define CMD_ENTRY(id, n) {(id), "CMD_" #n},
// An acknowledge is listed at its command's id plus 0x200, so a command 0x0102 would give 0x0302.
#define ACK_ENTRY(id, n) {(id) + 0x200, "ACK_" #n},
#define NO_ENTRY(id, n)
#define PLAIN_ENTRY(id, n) {(id), #n},

// The types occupy ascending id ranges and each list is in id order, so the
// table is sorted as written.
constexpr Entry kCatalogue[] = {
    TRX4_COMMANDS(CMD_ENTRY, CMD_ENTRY)
    TRX4_COMMANDS(ACK_ENTRY, NO_ENTRY)
    TRX4_NOTIFICATIONS(PLAIN_ENTRY)
    TRX4_ALARMS(PLAIN_ENTRY)
    TRX4_EVENTS(PLAIN_ENTRY)
    TRX4_DEBUG_MESSAGES(PLAIN_ENTRY)
};

constexpr unsigned kCount = sizeof kCatalogue / sizeof kCatalogue[0];
static_assert(kCount == 241, "the chip's message catalogue has 241 entries");

constexpr bool sorted()
{
    for (unsigned i = 1; i < kCount; ++i)
        if (kCatalogue[i - 1].id >= kCatalogue[i].id)
            return false;
    return true;
}
static_assert(sorted(), "catalogue ids must ascend");

}  // namespace

extern "C" const char* Trx4_MessageName(uint16_t id)
{
    unsigned lo = 0, hi = kCount;
    // Narrows to the first id not below the wanted one; lo reaches kCount when all ids are
    // smaller, hence the bound check before the final table read.
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        if (kCatalogue[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < kCount && kCatalogue[lo].id == id ? kCatalogue[lo].name : nullptr;
}

extern "C" void Trx4_TraceMessageNameGet(uint16_t id, char* name)
{
    if (!name)
        return;
    const char* known = Trx4_MessageName(id);
    if (known)
        snprintf(name, TRX4_MSG_NAME_SIZE, "%s", known);
    else
        snprintf(name, TRX4_MSG_NAME_SIZE, "%s id %04X", "UNKNOWN", id);
}

extern "C" const char* Trx4_MessageEntry(unsigned index, uint16_t* id)
{
    if (index >= kCount)
        return nullptr;
    if (id)
        *id = kCatalogue[index].id;
    return kCatalogue[index].name;
}

extern "C" unsigned Trx4_MessageCount(void) { return kCount; }
