// The IPv4 connection's addresses, pure and bounded: the prefix length of a
// mask, what the address step and a disconnect do to a device's addresses,
// and the rtnetlink request that adds or removes one address.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

// The prefix length of a mask (0 to 32); -1 when its ones do not run
// unbroken from the top.
int inet4PrefixLen(in_addr mask);
// The mask of a prefix length (0 to 32).
in_addr inet4Mask(int preflen);

// How a device holds an address: with which prefix length, and whether
// under the port's own label (its bind device name; an alias port's label
// is its alias).
struct Inet4Held {
    bool held;
    int preflen;
    bool ownLabel;
};

// What a port does to its device's addresses: the address step with want,
// a disconnect without (want null). A port removes only the address it
// recorded itself ("inet4_ip"), and only while the device holds it: ports
// that share a device (two ports on it, an alias and its parent) never take
// each other's addresses away, and a new address goes on beside theirs.
// A copy of want that the device holds with another length or label is no
// other port's (that is a conflict, found before): it gives way to want.
struct Inet4AddrPlan {
    bool delOwn;       // remove own, as the device holds it
    bool delCopy;      // remove want's address, as the device holds it
    bool add;          // add want with its length under the port's label
    const char* note;  // the log line of the decision, null when nothing changes
};
Inet4AddrPlan inet4PlanAddress(in_addr own, const Inet4Held& ownHeld, const in_addr* want, int wantLen,
                               const Inet4Held& wantHeld);

// The rtnetlink request that adds (RTM_NEWADDR, with the label and, below
// /31, the broadcast address) or removes (RTM_DELADDR, matched by address and
// length) the address local/preflen of interface ifindex, asking for the
// kernel's acknowledgement. Its length, or 0 when it does not fit into size,
// the label does not fit an interface name or the length is above 32.
size_t inet4AddrRequest(uint8_t* out, size_t size, bool add, uint32_t seq, int ifindex, in_addr local, int preflen,
                        const char* label);
