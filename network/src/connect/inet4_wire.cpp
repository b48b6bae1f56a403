/*
 * Converts between IPv4 masks and prefix lengths, decides which addresses a port removes from its
 * device or adds to it, and encodes one such change as an rtnetlink message. A plan only names the
 * steps; inet4AddrRequest turns a single step into bytes in the caller's buffer, and sending them
 * is left to the caller. Nothing is remembered between calls, so each result depends on the
 * arguments alone.
 */
#include "inet4_wire.h"

#include <arpa/inet.h>
#include <cstring>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

int inet4PrefixLen(in_addr mask)
{
    const uint32_t m = ntohl(mask.s_addr);
    const uint32_t low = ~m;
    // The bits below the ones: all set, and nothing set among them.
    if (low & (low + 1))
        return -1;
    int n = 0;
    for (uint32_t b = m; b; b <<= 1)
        ++n;
    return n;
}

in_addr inet4Mask(int preflen)
{
    in_addr m;
    // Length 32 is split off because shifting a 32-bit value by 32 is undefined. For 24 the shift
    // gives 0xFF, inverted 0xFFFFFF00.
    m.s_addr = preflen <= 0 ? 0 : htonl(preflen >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> preflen));
    return m;
}

Inet4AddrPlan inet4PlanAddress(in_addr own, const Inet4Held& ownHeld, const in_addr* want, int wantLen,
                               const Inet4Held& wantHeld)
{
    Inet4AddrPlan p = {false, false, false, nullptr};
    const bool ownSet = own.s_addr != 0 && ownHeld.held;
    if (!want) {
        p.delOwn = ownSet;
        return p;
    }
    const bool ownIsWant = own.s_addr == want->s_addr;
    if (ownSet && !ownIsWant) {
        p.delOwn = true;
        p.note = "INET4 addr need reconfig";
    }
    if (wantHeld.held && wantHeld.preflen == wantLen && wantHeld.ownLabel) {
        if (!p.note && !ownIsWant)
            p.note = "INET4 addr already on the device";
        return p;
    }
    // A held copy has to go first, since the add request carries NLM_F_EXCL and the kernel refuses
    // an address that is already there.
    if (wantHeld.held) {
        p.delCopy = true;
        if (!p.note)
            p.note = "INET4 mask need reconfig";
    } else if (!p.note) {
        p.note = "INET4 not configured ...";
    }
    p.add = true;
    return p;
}

namespace {

// Appends one attribute at *pos; false when it does not fit.
bool putAttr(uint8_t* out, size_t size, size_t* pos, uint16_t type, const void* data, size_t len)
{
    const size_t total = RTA_SPACE(len);
    if (*pos + total > size)
        return false;
    rtattr a;
    a.rta_type = type;
    a.rta_len = static_cast<unsigned short>(RTA_LENGTH(len));
    memset(out + *pos, 0, total);
    memcpy(out + *pos, &a, sizeof a);
    memcpy(out + *pos + RTA_LENGTH(0), data, len);
    *pos += total;
    return true;
}

}  // namespace

size_t inet4AddrRequest(uint8_t* out, size_t size, bool add, uint32_t seq, int ifindex, in_addr local, int preflen,
                        const char* label)
{
    if (!out || preflen < 0 || preflen > 32 || ifindex <= 0)
        return 0;
    const size_t labelLen = label ? strnlen(label, IFNAMSIZ) : 0;
    if (labelLen >= IFNAMSIZ)
        return 0;
    size_t pos = NLMSG_SPACE(sizeof(ifaddrmsg));
    if (pos > size)
        return 0;
    memset(out, 0, pos);
    nlmsghdr h;
    memset(&h, 0, sizeof h);
    h.nlmsg_type = add ? RTM_NEWADDR : RTM_DELADDR;
    h.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (add ? NLM_F_CREATE | NLM_F_EXCL : 0);
    h.nlmsg_seq = seq;
    ifaddrmsg a;
    memset(&a, 0, sizeof a);
    a.ifa_family = AF_INET;
    a.ifa_prefixlen = static_cast<uint8_t>(preflen);
    // An address of 127/8 serves the host alone, as the kernel scopes it
    // when it is set through the interface calls.
    a.ifa_scope = (ntohl(local.s_addr) >> 24) == 127 ? RT_SCOPE_HOST : RT_SCOPE_UNIVERSE;
    a.ifa_index = static_cast<uint32_t>(ifindex);
    memcpy(out + NLMSG_LENGTH(0), &a, sizeof a);
    bool ok = putAttr(out, size, &pos, IFA_LOCAL, &local, sizeof local) &&
              putAttr(out, size, &pos, IFA_ADDRESS, &local, sizeof local);
    if (ok && add && preflen < 31) {
        in_addr bcast;
        bcast.s_addr = local.s_addr | ~inet4Mask(preflen).s_addr;
        ok = putAttr(out, size, &pos, IFA_BROADCAST, &bcast, sizeof bcast);
    }
    if (ok && add && labelLen > 0) {
        char name[IFNAMSIZ] = {};
        memcpy(name, label, labelLen);
        ok = putAttr(out, size, &pos, IFA_LABEL, name, labelLen + 1);
    }
    if (!ok)
        return 0;
    // The header goes in last because its length is known only once the attributes have moved pos.
    h.nlmsg_len = static_cast<uint32_t>(pos);
    memcpy(out, &h, sizeof h);
    return pos;
}
