// Wire code of the IPv6 connection, pure and bounded: the walk over the
// kernel's rtnetlink notifications that autoconfiguration watches, the lines
// of /proc/net/if_inet6 and the DHCPv6 Solicit.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// What autoconfiguration has learnt of the bind device so far.
struct Inet6AutoSeen {
    in6_addr addr;  // a global address the kernel uses (not tentative)
    int preflen;
    in6_addr gw;  // the default router through the device
};

// Walks one datagram of rtnetlink notifications for the interface ifindex
// and updates *seen: addresses the kernel made from advertisements, added
// and removed (link-local ones, tentative ones, those whose duplicate
// address detection failed and permanent ones, which were set by hand or by
// another port of the device, never count; the removal of another address
// than the one seen changes nothing), added and removed default routes of
// the main table through the interface.
// Every message is read within its own length and the datagram's; a message
// that the datagram cuts short ends the walk. notes (may be null) gets one
// line per message that mattered, for the log; a failed detection starts
// with "conflict". Returns the number of messages walked.
int inet6RtnlWalk(const uint8_t* buf, size_t len, int ifindex, Inet6AutoSeen* seen, std::vector<std::string>* notes);

// One line of /proc/net/if_inet6: address, interface index, prefix length,
// scope, flags and device name. false for a line of another form.
struct IfInet6Line {
    in6_addr addr;
    unsigned ifindex;
    unsigned preflen;
    unsigned scope;
    unsigned flags;
    char dev[21];
};
bool inet6ParseIfInet6Line(const char* line, size_t len, IfInet6Line* out);

// One line of /proc/net/ipv6_route: destination with its length, next
// hop, metric, route flags (RTF_*) and device name. false for a line of
// another form.
struct Inet6RouteLine {
    in6_addr dst;
    unsigned dstLen;
    in6_addr via;
    unsigned metric;
    unsigned flags;
    char dev[21];
};
bool inet6ParseRouteLine(const char* line, size_t len, Inet6RouteLine* out);

// What a device learnt from router advertisements while it took them: the
// addresses the kernel made of advertised prefixes (any global one that is
// not permanent: set by hand or by a port, an address is permanent) ...
bool inet6AddrFromAdvertisement(const IfInet6Line& a);
// ... and the routes the kernel added for them through dev (RTF_ADDRCONF:
// default router, route information, on-link prefix), but for an on-link
// prefix that an address the device keeps (kept: its if_inet6 lines) has
// with the same length, since that route is the address's too.
bool inet6RouteFromAdvertisement(const Inet6RouteLine& r, const char* dev, const std::vector<IfInet6Line>& kept);

// The address a port records as its own ("inet6_ip"), with the prefix
// length its device holds it with (0: the device does not hold it).
struct Inet6PortAddr {
    in6_addr addr;
    int preflen;
};

// What a port does to its device's addresses: the address step with want,
// a disconnect without (want null). A port removes only the address it
// recorded itself, and only while the device holds it; ports that share a
// device (an alias and its parent) never take each other's addresses away.
// wantHeldLen is the prefix length the device holds want's address with
// (0: not held); such a copy is no other port's (that is a conflict, found
// before), so one of another length gives way to want.
struct Inet6AddrPlan {
    bool delOwn;       // remove own
    int delHeldLen;    // above 0: remove want's address held with this length
    bool add;          // add want
    const char* note;  // the log line of the decision, null when nothing changes
};
Inet6AddrPlan inet6PlanAddress(const Inet6PortAddr& own, const Inet6PortAddr* want, int wantHeldLen);

// 1 for fe80::/10.
inline bool inet6IsLinkLocal(const in6_addr& a) { return a.s6_addr[0] == 0xFE && (a.s6_addr[1] & 0xC0) == 0x80; }
// An address a port can be given and read back: global unicast (not
// unspecified, loopback, multicast, link- or site-local, IPv4-mapped).
bool inet6UsableAddress(const in6_addr& a);

// The DHCPv6 Solicit: message type 1, the 24-bit transaction id, a client
// identifier (DUID-LL of mac), elapsed time 0 and an option request for DNS
// servers (23). Returns its length (30), or 0 when out is too small.
constexpr size_t kDhcp6SolicitLen = 30;
size_t dhcp6BuildSolicit(uint8_t* out, size_t size, uint32_t txid, const uint8_t mac[6]);
