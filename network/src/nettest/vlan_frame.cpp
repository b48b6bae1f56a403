/*
 * Reads and edits the tags that start at offset 12 of a frame, directly behind the two MACs. The
 * readers all go through word16At, which holds the bounds check, and the matcher and remover build
 * on them. The editing functions work in place and check everything before moving a byte, so a
 * refused call leaves the frame intact.
 */
#include "vlan_frame.h"

#include <string.h>

namespace vlanframe {

bool isVlanTpid(uint16_t type)
{
    return type == kTpid8021Q || type == kTpid8021AD || type == 0x9100 || type == 0x9200;
}

bool word16At(const uint8_t* frame, size_t len, size_t off, uint16_t* out)
{
    // off is compared first so that len - off cannot wrap; with len 14, offset 12 passes and 13
    // does not.
    if (!frame || off > len || len - off < 2)
        return false;
    *out = static_cast<uint16_t>((frame[off] << 8) | frame[off + 1]);
    return true;
}

bool tagAt(const uint8_t* frame, size_t len, int i, Tag* out)
{
    if (i < 0)
        return false;
    // Tag 0 lies at 12, tag 1 at 16.
    const size_t off = kMacBytes + kTagBytes * static_cast<size_t>(i);
    Tag t;
    if (!word16At(frame, len, off, &t.tpid) || !word16At(frame, len, off + 2, &t.tci))
        return false;
    *out = t;
    return true;
}

bool typeBehind(const uint8_t* frame, size_t len, int n, uint16_t* out)
{
    if (n < 0)
        return false;
    return word16At(frame, len, kMacBytes + kTagBytes * static_cast<size_t>(n), out);
}

int countTags(const uint8_t* frame, size_t len, uint16_t tpid, int max)
{
    int n = 0;
    Tag t;
    // max is tested before the frame is read; a foreign TPID or the frame's end stops the count.
    while (n < max && tagAt(frame, len, n, &t) && t.tpid == tpid)
        ++n;
    return n;
}

bool matchTags(const uint8_t* frame, size_t len, const Tag* want, int n)
{
    if (n < 0 || (n > 0 && !want))
        return false;
    for (int i = 0; i < n; ++i) {
        Tag t;
        if (!tagAt(frame, len, i, &t) || t.tpid != want[i].tpid || tagId(t.tci) != tagId(want[i].tci))
            return false;
    }
    uint16_t type;
    if (!typeBehind(frame, len, n, &type))
        return false;
    if (isVlanTpid(type))
        return false;
    // A wanted TPID may be one isVlanTpid does not know; seeing it again still means a further
    // tag.
    for (int i = 0; i < n; ++i)
        if (type == want[i].tpid)
            return false;
    return true;
}

size_t insertTags(uint8_t* frame, size_t len, size_t cap, const Tag* tags, int n)
{
    if (!frame || len < kMacBytes || n < 0 || (n > 0 && !tags) || len > cap)
        return 0;
    const size_t add = kTagBytes * static_cast<size_t>(n);
    // Cannot wrap, as len > cap was refused above.
    if (cap - len < add)
        return 0;
    // The ranges can overlap, hence memmove, and it must run before the tags are written over the
    // old EtherType.
    memmove(frame + kMacBytes + add, frame + kMacBytes, len - kMacBytes);
    for (int i = 0; i < n; ++i) {
        uint8_t* p = frame + kMacBytes + kTagBytes * static_cast<size_t>(i);
        p[0] = static_cast<uint8_t>(tags[i].tpid >> 8);
        p[1] = static_cast<uint8_t>(tags[i].tpid);
        p[2] = static_cast<uint8_t>(tags[i].tci >> 8);
        p[3] = static_cast<uint8_t>(tags[i].tci);
    }
    return len + add;
}

size_t removeTags(uint8_t* frame, size_t len, int n)
{
    if (!frame || n < 0)
        return 0;
    const size_t cut = kTagBytes * static_cast<size_t>(n);
    uint16_t type;
    if (!typeBehind(frame, len, n, &type))
        return 0;
    // The EtherType found behind the tags proves len is at least 12 + cut + 2, so this length
    // cannot go below zero.
    memmove(frame + kMacBytes, frame + kMacBytes + cut, len - kMacBytes - cut);
    return len - cut;
}

size_t restoreOuterTag(uint8_t* frame, size_t len, size_t cap, const AuxTag& aux)
{
    if (!frame || len < kMacBytes || len > cap)
        return 0;
    if (!aux.present)
        return len;
    Tag outer{aux.tpidKnown && aux.tpid ? aux.tpid : kTpid8021Q, aux.tci};
    return insertTags(frame, len, cap, &outer, 1);
}

}  // namespace vlanframe
