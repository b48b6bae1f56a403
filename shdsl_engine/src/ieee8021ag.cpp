/*
 * Builds and recognises the Ethernet frames of 802.1ag loopback and linktrace, with or without a
 * VLAN tag. A sender chains the writers: cfm_addencap reports where the CFM header starts,
 * cfm_addhdr fills four bytes there, and cfm_addltm or cfm_addltr writes the body right after
 * them. The setters then patch a finished linktrace frame in place, and the match functions test
 * received frames against the expected addresses. Nothing is kept between calls, and the writers
 * take no buffer size, so the caller must provide the room.
 */
#include "ieee8021ag.h"

#include <stdio.h>
#include <string.h>

namespace {

constexpr int kEthHdr = 14;
constexpr int kTaggedHdr = kEthHdr + ETHER_DOT1Q_LEN;
constexpr int kCfmHdr = 4;

// Stores the high byte first, one byte at a time, so neither host byte order nor the alignment of
// p matters.
void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint32_t get32(const uint8_t* p)
{
    // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would
    // not fit when shifted by 24.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Where the CFM header of a frame of len bytes starts, or -1 when the frame
// is too short to hold its Ethernet header or is no CFM frame.
int cfmOffset(const uint8_t* frame, int len)
{
    if (!frame || len < kEthHdr)
        return -1;
    // Behind a tag the real type sits at offset 16, after the two tag bytes. Only one tag is
    // skipped, so a doubly tagged frame gives -1.
    if (get16(frame + 12) == ETYPE_8021Q) {
        if (len < kTaggedHdr || get16(frame + 16) != ETYPE_CFM)
            return -1;
        return kTaggedHdr;
    }
    return get16(frame + 12) == ETYPE_CFM ? kEthHdr : -1;
}

// Where the LTM body of a complete frame starts; no type check, as the
// setters are handed a frame they built.
int ltmBody(const uint8_t* frame, int len)
{
    if (!frame || len < kEthHdr)
        return -1;
    // Only the Ethernet header length has been checked here, so callers must compare len with the
    // returned offset before writing.
    return (get16(frame + 12) == ETYPE_8021Q ? kTaggedHdr : kEthHdr) + kCfmHdr;
}

} // namespace

// Accepts six groups split by ':' or '-', or three split by '.', and returns 0 or -1. addr is
// zeroed first and filled only once the whole text has passed, so a failure leaves it all zero.
// Leading zeros may be left out: "0:1:2:3:4:5" is valid.
extern "C" int eth_addr_parse(uint8_t* addr, const char* text)
{
    memset(addr, 0, 6);
    if (!text)
        return -1;
    uint8_t out[6] = {};
    char sep = 0;
    int groups = 0;   // bytes are stored as groups of one (':' '-') or two ('.')
    unsigned value = 0;
    int digits = 0;
    for (const char* p = text;; ++p) {
        const char c = *p;
        const int d = hexDigit(c);
        if (d >= 0) {
            value = value << 4 | static_cast<unsigned>(d);
            ++digits;
            // Refuse a group as soon as it passes its bound, so a long one
            // can never wrap back into range.
            const unsigned bound = (sep == ':' || sep == '-') ? 0xFF : 0xFFFF;
            if (value > bound)
                return -1;
            continue;
        }
        char s = c;
        if (c == '\0') {
            // The end of the text acts as one more separator, so the last group is stored by the
            // same code as the others. Text without a separator is refused, since its group size
            // is unknown.
            if (!sep)
                return -1;
            s = sep;
        } else if (c != ':' && c != '-' && c != '.') {
            return -1;
        }
        if (sep && s != sep)
            return -1;
        sep = s;
        // Refuses empty groups, as in "1::2" or after a trailing separator.
        if (digits == 0)
            return -1;
        if (sep == '.') {
            // The group limit keeps the writes inside out; "0a1b" as first group stores 0x0A and
            // 0x1B.
            if (groups >= 3 || value > 0xFFFF)
                return -1;
            out[2 * groups] = static_cast<uint8_t>(value >> 8);
            out[2 * groups + 1] = static_cast<uint8_t>(value);
        } else {
            // The first group is read before its separator is known, under the wider bound, so
            // "1ff:" is caught only here.
            if (groups >= 6 || value > 0xFF)
                return -1;
            out[groups] = static_cast<uint8_t>(value);
        }
        ++groups;
        value = 0;
        digits = 0;
        if (c == '\0')
            break;
    }
    if (groups != (sep == '.' ? 3 : 6))
        return -1;
    memcpy(addr, out, 6);
    return 0;
}

extern "C" void eaprint(const uint8_t* a)
{
    printf("%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
}

// tag is the whole 16-bit tag field, priority included; below 1 means untagged. The destination
// goes first in the frame, the reverse of the argument order. len receives the offset of the CFM
// header.
extern "C" void cfm_addencap(int tag, const uint8_t* src, const uint8_t* dst, uint8_t* buf, int* len)
{
    memcpy(buf, dst, 6);
    memcpy(buf + 6, src, 6);
    if (tag < 1) {
        put16(buf + 12, ETYPE_CFM);
        *len = kEthHdr;
        return;
    }
    put16(buf + 12, ETYPE_8021Q);
    put16(buf + 14, static_cast<uint16_t>(tag));
    put16(buf + 16, ETYPE_CFM);
    *len = kTaggedHdr;
}

extern "C" void cfm_addhdr(int mdLevel, uint8_t flags, uint8_t firstTLV, uint8_t opcode, uint8_t* buf)
{
    if (mdLevel < 0 || mdLevel > 7) {
        fprintf(stderr, "cfm_addhdr: allowed MD level range is 0-7\n");
        mdLevel = 0;
    }
    // The level fills the top three bits and the version the low five; level 5 contributes 0xA0.
    buf[0] = static_cast<uint8_t>(mdLevel << 5 | (DOT1AG_VERSION & 0x1F));
    buf[1] = opcode;
    buf[2] = flags;
    buf[3] = firstTLV;
}

// Fills 17 bytes: id at 0, TTL at 4, origin at 5, target at 11.
extern "C" void cfm_addltm(uint32_t transID, uint8_t ttl, const uint8_t* origMac, const uint8_t* targetMac,
                           uint8_t* buf)
{
    put32(buf, transID);
    buf[4] = ttl;
    memcpy(buf + 5, origMac, 6);
    memcpy(buf + 11, targetMac, 6);
}

extern "C" void cfm_addltr(uint32_t transID, uint8_t ttl, uint8_t action, uint8_t* buf)
{
    put32(buf, transID);
    buf[4] = ttl;
    buf[5] = action;
}

extern "C" void cfm_ltm_settransid(uint32_t transID, uint8_t* frame, int len)
{
    const int at = ltmBody(frame, len);
    // A frame too short for the field is left unchanged. Untagged, the id occupies bytes 18-21, so
    // len must be at least 22.
    if (at >= 0 && len >= at + 4)
        put32(frame + at, transID);
}

extern "C" void cfm_ltm_setttl(uint8_t ttl, uint8_t* frame, int len)
{
    const int at = ltmBody(frame, len);
    if (at >= 0 && len >= at + 5)
        frame[at + 4] = ttl;
}

extern "C" int cfm_matchlbr(const uint8_t* frame, int len, const uint8_t* dst, const uint8_t* src, uint16_t,
                            uint8_t, uint32_t)
{
    const int hdr = cfmOffset(frame, len);
    if (hdr < 0 || len < hdr + 2)
        return 0;
    // The opcode is the second header byte, which is why two bytes past hdr are enough.
    return memcmp(frame, dst, 6) == 0 && memcmp(frame + 6, src, 6) == 0 && frame[hdr + 1] == CFM_LBR;
}

extern "C" int cfm_matchltr(const uint8_t* frame, int len, const uint8_t* dst, uint16_t, uint8_t, uint32_t transID,
                            int* hit)
{
    const int hdr = cfmOffset(frame, len);
    // Header, then the LTR body: transaction id, TTL, relay action.
    if (hdr < 0 || len < hdr + kCfmHdr + static_cast<int>(sizeof(cfm_ltr)))
        return 0;
    const uint8_t* body = frame + hdr + kCfmHdr;
    if (memcmp(frame, dst, 6) != 0 || frame[hdr + 1] != CFM_LTR || get32(body) != transID)
        return 0;
    // hit is only ever set, never cleared, so the caller must zero it first; a matching reply
    // without a hit still returns 1.
    if (body[5] == ACTION_RLYHIT && hit)
        *hit = 1;
    return 1;
}

extern "C" void tci_setpcp(uint8_t pcp, uint16_t* tci)
{
    *tci = static_cast<uint16_t>((*tci & 0x1FFF) | (pcp & 0x7) << 13);
}

// Replaces the whole field, clearing priority and CFI, so call it before tci_setpcp and
// tci_setcfi, which keep the other bits. An id out of range becomes 1.
extern "C" void tci_setvid(uint16_t vid, uint16_t* tci)
{
    if (vid >= 1 && vid <= 4094) {
        *tci = vid & 0x0FFF;
        return;
    }
    fprintf(stderr, "tci_setvid: allowed VID range is 1-4094\n");
    *tci = 1;
}

// CFI is bit 12: setting it on 0x0064 gives 0x1064.
extern "C" void tci_setcfi(uint8_t cfi, uint16_t* tci)
{
    if (cfi > 1) {
        fprintf(stderr, "tci_setcfi: CFI must be 0 or 1\n");
        cfi = 1;
    }
    *tci = static_cast<uint16_t>((*tci & ~0x1000) | cfi << 12);
}
