/*
 * Reads rtnetlink messages and /proc lines about IPv6 addresses and routes, tells which came from
 * router advertisements, plans a port's address change and builds a DHCPv6 Solicit. inet6RtnlWalk
 * cuts a datagram into messages and passes them to walkAddr and walkRoute, which read attributes
 * through eachAttr and update the caller's Inet6AutoSeen. That struct carries what was learnt from
 * one datagram to the next, so it must be initialised before the first call. The line parsers fill
 * the structs that the two advertisement tests take.
 */
#include "inet6_wire.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/route.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// These sizes are multiples of 4 already, so what follows each header starts right after it
// without padding.
constexpr size_t kHdr = 16;      // nlmsghdr
constexpr size_t kAddrMsg = 8;   // ifaddrmsg
constexpr size_t kRouteMsg = 12; // rtmsg
constexpr size_t kAttrHdr = 4;   // rtattr
constexpr uint8_t kMainTable = 254;

// Netlink pads messages and attributes to 4 bytes: a length of 5 advances by 8, a length of 8 by
// 8.
size_t align4(size_t n) { return (n + 3) & ~size_t(3); }

bool isZero(const in6_addr& a)
{
    static const in6_addr zero = {};
    return memcmp(&a, &zero, sizeof a) == 0;
}

std::string text(const in6_addr& a)
{
    char t[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &a, t, sizeof t);
    return t;
}

// Calls fn(type, data, len) for each attribute of [p, p + len) that lies
// whole inside it.
template <typename Fn>
void eachAttr(const uint8_t* p, size_t len, Fn fn)
{
    size_t off = 0;
    while (len - off >= kAttrHdr) {
        uint16_t alen, atype;
        memcpy(&alen, p + off, 2);
        memcpy(&atype, p + off + 2, 2);
        // A length below the header size would give a negative payload and, at 0, a loop that
        // never advances.
        if (alen < kAttrHdr || alen > len - off)
            break;
        // The mask strips the flag bits that share the 16-bit type field, so callers can compare
        // with plain attribute numbers.
        fn(static_cast<uint16_t>(atype & NLA_TYPE_MASK), p + off + kAttrHdr, size_t(alen) - kAttrHdr);
        off += align4(alen);
        // The last attribute may lack its padding, which puts off past len. Without this exit the
        // unsigned len - off would wrap to a huge value and the loop would read on beyond the
        // buffer.
        if (off > len)
            break;
    }
}

void note(std::vector<std::string>* notes, const std::string& line)
{
    if (notes)
        notes->push_back(line);
}

void walkAddr(const uint8_t* body, size_t blen, bool added, int ifindex, Inet6AutoSeen* seen,
              std::vector<std::string>* notes)
{
    if (blen < kAddrMsg)
        return;
    const uint8_t family = body[0], plen = body[1], msgFlags = body[2];
    uint32_t index;
    // Copied rather than read through a cast, since a byte buffer promises no alignment.
    memcpy(&index, body + 4, 4);
    if (family != AF_INET6)
        return;
    bool have = false;
    in6_addr addr{};
    // The header has only 8 flag bits. They serve as the fallback when no IFA_FLAGS attribute
    // replaces them with the 32-bit set.
    uint32_t flags = msgFlags;
    eachAttr(body + kAddrMsg, blen - kAddrMsg, [&](uint16_t type, const uint8_t* d, size_t n) {
        if (type == IFA_ADDRESS && n >= 16) {
            memcpy(&addr, d, 16);
            have = true;
        } else if (type == IFA_FLAGS && n >= 4) {
            memcpy(&flags, d, 4);  // the full flags when the kernel gives them
        }
    });
    if (!have || static_cast<int>(index) != ifindex || inet6IsLinkLocal(addr))
        return;
    char tail[16];
    snprintf(tail, sizeof tail, "/%u", plen);
    // The kernel reports a failed detection on the address it keeps, or on
    // its removal (an autoconfigured address goes at once).
    const bool failed = flags & IFA_F_DADFAILED;
    // Noted before added is looked at, so that a failure is reported for a kept address and for a
    // removed one alike.
    if (failed)
        note(notes, "conflict: duplicate address detection failed for " + text(addr) + tail + ", not used");
    if (!added) {
        // The removal is matched by address only, and it clears the record even when detection had
        // failed.
        if (memcmp(&addr, &seen->addr, sizeof addr) == 0) {
            seen->addr = in6_addr{};
            seen->preflen = 0;
        }
        if (!failed)
            note(notes, "del address " + text(addr) + tail);
        return;
    }
    if (failed)
        return;
    if (flags & IFA_F_PERMANENT) {
        note(notes, "permanent address " + text(addr) + tail + " is not autoconfiguration's");
        return;
    }
    // The record stays untouched here; the address is taken when a later message reports it
    // without the tentative flag.
    if (flags & IFA_F_TENTATIVE) {
        note(notes, "tentative address " + text(addr) + tail + ", waiting for its detection");
        return;
    }
    seen->addr = addr;
    seen->preflen = plen;
    note(notes, "add address " + text(addr) + tail);
}

void walkRoute(const uint8_t* body, size_t blen, bool added, int ifindex, Inet6AutoSeen* seen,
               std::vector<std::string>* notes)
{
    if (blen < kRouteMsg)
        return;
    const uint8_t family = body[0], dstLen = body[1], table = body[4];
    if (family != AF_INET6 || table != kMainTable)
        return;
    uint32_t oif = 0;
    in6_addr gw{};
    eachAttr(body + kRouteMsg, blen - kRouteMsg, [&](uint16_t type, const uint8_t* d, size_t n) {
        if (type == RTA_OIF && n >= 4)
            memcpy(&oif, d, 4);
        else if (type == RTA_GATEWAY && n >= 16)
            memcpy(&gw, d, 16);
    });
    // Only a default route with a next hop counts: destination length 0 and a gateway that is not
    // all zeros. A route without RTA_OIF leaves oif at 0 and so does not match a real interface
    // index.
    if (static_cast<int>(oif) != ifindex || isZero(gw) || dstLen != 0)
        return;
    if (added) {
        seen->gw = gw;
        note(notes, "add main gw address " + text(gw) + ": autoconfiguration gateway recorded");
    } else {
        seen->gw = in6_addr{};
        note(notes, "del main gw address " + text(gw) + ": autoconfiguration gateway cleared");
    }
}

}  // namespace

int inet6RtnlWalk(const uint8_t* buf, size_t len, int ifindex, Inet6AutoSeen* seen, std::vector<std::string>* notes)
{
    if (!buf || !seen)
        return 0;
    int count = 0;
    size_t off = 0;
    // The loop has the same shape as eachAttr: mlen is checked against what is left before the
    // body is touched, and the exit after the advance keeps len - off from wrapping.
    while (len - off >= kHdr) {
        uint32_t mlen;
        uint16_t type;
        memcpy(&mlen, buf + off, 4);
        memcpy(&type, buf + off + 4, 2);
        if (mlen < kHdr || mlen > len - off)
            break;
        const uint8_t* body = buf + off + kHdr;
        const size_t blen = mlen - kHdr;
        // Messages of types the switch ignores are counted too, so the result says how much was
        // walked, not how much mattered.
        ++count;
        switch (type) {
        case RTM_NEWADDR:
        case RTM_DELADDR:
            walkAddr(body, blen, type == RTM_NEWADDR, ifindex, seen, notes);
            break;
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
            walkRoute(body, blen, type == RTM_NEWROUTE, ifindex, seen, notes);
            break;
        default:
            break;
        }
        off += align4(mlen);
        if (off > len)
            break;
    }
    return count;
}

namespace {

// Reads the fields of a /proc line, each within the line.
struct ProcLine {
    // The methods share the cursor i and move it forward as they read. A failed read does not move
    // it back, so a caller gives up on the line at the first false.
    const char* line;
    size_t len;
    size_t i = 0;

    // minDigits to maxDigits hex digits.
    bool hex(int minDigits, int maxDigits, unsigned* v)
    {
        int n = 0;
        unsigned x = 0;
        while (i < len && n < maxDigits && isxdigit(static_cast<unsigned char>(line[i]))) {
            char c = line[i++];
            // Setting bit 0x20 turns A to F into lower case, so both cases work: "fE" gives 15 *
            // 16 + 14 = 254. Callers ask for at most 8 digits, which fits 32 bits.
            x = x * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
            ++n;
        }
        *v = x;
        return n >= minDigits;
    }
    // An address as 32 hex digits.
    bool addr(in6_addr* a)
    {
        for (int b = 0; b < 16; ++b) {
            unsigned v;
            if (!hex(2, 2, &v))
                return false;
            a->s6_addr[b] = static_cast<uint8_t>(v);
        }
        return true;
    }
    // One blank or more.
    bool blanks()
    {
        size_t from = i;
        while (i < len && line[i] == ' ')
            ++i;
        return i > from;
    }
    // The device name that ends the line; false when it is empty or does
    // not fit dev (size bytes with the NUL).
    bool name(char* dev, size_t size)
    {
        size_t n = 0;
        while (i < len && line[i] != '\n' && line[i] != ' ' && line[i] != '\0') {
            // Room for the NUL is kept but the NUL is not written here: it comes from the memset
            // in the callers. A dev of 21 bytes takes names of up to 20 characters.
            if (n + 1 >= size)
                return false;
            dev[n++] = line[i++];
        }
        return n > 0;
    }
};

}  // namespace

bool inet6ParseIfInet6Line(const char* line, size_t len, IfInet6Line* out)
{
    // 32 hex digits, blank, index, blank, prefix length, blank, scope, blank,
    // flags, blanks, device name: each field read within the line.
    memset(out, 0, sizeof *out);
    ProcLine l{line, len};
    // The && chain runs left to right, and that order is the field order of the line. On false,
    // out may hold the fields read before the mismatch.
    return l.addr(&out->addr) && l.blanks() && l.hex(1, 8, &out->ifindex) && l.blanks() &&
           l.hex(1, 2, &out->preflen) && l.blanks() && l.hex(1, 2, &out->scope) && l.blanks() &&
           l.hex(1, 8, &out->flags) && l.blanks() && l.name(out->dev, sizeof out->dev);
}

bool inet6ParseRouteLine(const char* line, size_t len, Inet6RouteLine* out)
{
    // Destination and its length, source and its length, next hop, metric,
    // reference count, use count, flags, blanks, device name.
    memset(out, 0, sizeof *out);
    ProcLine l{line, len};
    in6_addr src;
    unsigned srcLen, refs, uses;
    // Source, reference count and use count are read only to move the cursor past them; their
    // values are dropped.
    return l.addr(&out->dst) && l.blanks() && l.hex(2, 2, &out->dstLen) && l.blanks() && l.addr(&src) &&
           l.blanks() && l.hex(2, 2, &srcLen) && l.blanks() && l.addr(&out->via) && l.blanks() &&
           l.hex(8, 8, &out->metric) && l.blanks() && l.hex(8, 8, &refs) && l.blanks() && l.hex(8, 8, &uses) &&
           l.blanks() && l.hex(8, 8, &out->flags) && l.blanks() && l.name(out->dev, sizeof out->dev);
}

bool inet6AddrFromAdvertisement(const IfInet6Line& a)
{
    return !(a.flags & IFA_F_PERMANENT) && !inet6IsLinkLocal(a.addr) && !IN6_IS_ADDR_MULTICAST(&a.addr) &&
           !IN6_IS_ADDR_LOOPBACK(&a.addr);
}

bool inet6RouteFromAdvertisement(const Inet6RouteLine& r, const char* dev, const std::vector<IfInet6Line>& kept)
{
    if (strcmp(r.dev, dev) != 0 || !(r.flags & RTF_ADDRCONF) || (r.flags & (RTF_CACHE | RTF_LOCAL)))
        return false;
    // A route through a router is not tied to an address of the device, so kept is not consulted
    // for it.
    if (r.flags & RTF_GATEWAY)
        return true;
    // An on-link prefix stays while an address of the device has it with
    // that length: the kernel keeps one route for both.
    for (const IfInet6Line& a : kept) {
        // Two hex digits can give up to 255, so lengths above 128 are dropped before they set how
        // many bytes memcmp reads.
        if (strcmp(a.dev, dev) != 0 || a.preflen != r.dstLen || r.dstLen > 128)
            continue;
        const unsigned whole = r.dstLen / 8, rest = r.dstLen % 8;
        if (memcmp(&a.addr, &r.dst, whole) != 0)
            continue;
        const uint8_t mask = static_cast<uint8_t>(0xFF00 >> rest);
        // For length 60, whole is 7, rest is 4 and the mask is 0xF0, so only the upper half of
        // byte 7 is compared. Testing rest first matters at length 128, where whole is 16 and
        // s6_addr[16] would lie outside the address.
        if (rest && ((a.addr.s6_addr[whole] ^ r.dst.s6_addr[whole]) & mask))
            continue;
        return false;
    }
    return true;
}

Inet6AddrPlan inet6PlanAddress(const Inet6PortAddr& own, const Inet6PortAddr* want, int wantHeldLen)
{
    Inet6AddrPlan p = {false, 0, false, nullptr};
    const bool ownHeld = !isZero(own.addr) && own.preflen > 0;
    if (!want) {
        p.delOwn = ownHeld;
        return p;
    }
    // When own is already the wanted address, only its length can differ, and wantHeldLen is not
    // looked at. The change is a removal and an add, both in the same plan.
    if (ownHeld && memcmp(&own.addr, &want->addr, sizeof own.addr) == 0) {
        if (own.preflen != want->preflen) {
            p.delOwn = p.add = true;
            p.note = "INET6 preflen need reconfig";
        }
        return p;
    }
    if (ownHeld) {
        p.delOwn = true;
        p.note = "INET6 addr need reconfig";
    }
    // delOwn may be set by now, so a plan can remove the old address and add nothing. The note set
    // for the old address is kept over this one.
    if (wantHeldLen == want->preflen) {
        if (!p.note)
            p.note = "INET6 addr already on the device";
        return p;
    }
    // With want at length 64 and the device holding it at 48, the plan removes the 48 copy and
    // adds the 64 one.
    if (wantHeldLen > 0) {
        p.delHeldLen = wantHeldLen;
        if (!p.note)
            p.note = "INET6 preflen need reconfig";
    } else if (!p.note) {
        p.note = "INET6 not configured ...";
    }
    p.add = true;
    return p;
}

bool inet6UsableAddress(const in6_addr& a)
{
    if (isZero(a) || IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_MULTICAST(&a) || inet6IsLinkLocal(a) ||
        IN6_IS_ADDR_SITELOCAL(&a) || IN6_IS_ADDR_V4MAPPED(&a))
        return false;
    return true;
}

size_t dhcp6BuildSolicit(uint8_t* out, size_t size, uint32_t txid, const uint8_t mac[6])
{
    // This one size check covers every write below: 4 bytes of type and transaction id, then
    // options of 14, 6 and 6 bytes, 30 in all.
    if (!out || size < kDhcp6SolicitLen || !mac)
        return 0;
    uint8_t* p = out;
    *p++ = 1;  // SOLICIT
    *p++ = static_cast<uint8_t>(txid >> 16);
    *p++ = static_cast<uint8_t>(txid >> 8);
    *p++ = static_cast<uint8_t>(txid);
    // Writes an option's code and length, high byte first. The caller must then write exactly len
    // bytes through p, or the next option starts at the wrong place.
    auto opt = [&](uint16_t code, uint16_t len) {
        *p++ = static_cast<uint8_t>(code >> 8);
        *p++ = static_cast<uint8_t>(code);
        *p++ = static_cast<uint8_t>(len >> 8);
        *p++ = static_cast<uint8_t>(len);
    };
    opt(1, 10);  // client identifier: DUID-LL, Ethernet
    *p++ = 0;
    *p++ = 3;
    *p++ = 0;
    *p++ = 1;
    memcpy(p, mac, 6);
    p += 6;
    opt(8, 2);  // elapsed time: the first message
    *p++ = 0;
    *p++ = 0;
    opt(6, 2);  // option request: DNS recursive name servers
    *p++ = 0;
    *p++ = 23;
    return static_cast<size_t>(p - out);
}
