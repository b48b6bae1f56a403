// The IPv4 connection's addresses as tables: masks, which addresses a port
// removes and adds, and the rtnetlink requests that do it.
#include "inet4_wire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// The result of inet_pton goes unchecked, so a table row must hold a valid dotted quad. The
// address comes back in network byte order, as the functions under test take it.
in_addr a4(const char* text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a;
}

std::string t4(in_addr a)
{
    char t[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, t, sizeof t);
    return t;
}

TEST(Inet4Wire, PrefixLengthOfAMask)
{
    struct Row {
        const char* mask;
        int len;
    } rows[] = {{"0.0.0.0", 0},         {"128.0.0.0", 1},         {"255.255.255.0", 24},
                {"255.255.255.254", 31}, {"255.255.255.255", 32},  {"255.0.255.0", -1},
                {"0.0.0.255", -1},       {"255.255.255.253", -1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mask);
        EXPECT_EQ(inet4PrefixLen(a4(r.mask)), r.len);
        // Only a valid length has a mask to turn back into; -1 must not reach inet4Mask.
        if (r.len >= 0)
            EXPECT_EQ(t4(inet4Mask(r.len)), r.mask);
    }
}

// Which addresses a port removes and adds: only the one it recorded, never
// those of other ports on its device (two ports on it, an alias and its
// parent); a new one goes on beside theirs.
TEST(Inet4Wire, APortChangesOnlyItsOwnAddress)
{
    // The rows give an Inet4Held as: on the device or not, its prefix length, and whether it
    // stands under the port's own label.
    const Inet4Held none = {false, 0, false};
    struct Row {
        const char* name;
        const char* own;  // recorded
        Inet4Held ownHeld;
        const char* want;  // null: a disconnect
        int wantLen;
        Inet4Held wantHeld;
        bool delOwn, delCopy, add;
        const char* note;
    } rows[] = {
        {"disconnect, own address held", "198.18.2.5", {true, 24, true}, nullptr, 0, none, true, false, false, nullptr},
        {"disconnect, own address held as an alias", "198.18.2.5", {true, 24, false}, nullptr, 0, none, true, false,
         false, nullptr},
        {"disconnect, own address gone", "198.18.2.5", none, nullptr, 0, none, false, false, false, nullptr},
        {"disconnect, nothing recorded", "0.0.0.0", none, nullptr, 0, none, false, false, false, nullptr},
        {"connect, nothing recorded", "0.0.0.0", none, "198.18.3.1", 24, none, false, false, true,
         "INET4 not configured ..."},
        {"connect, own address wanted again", "198.18.3.1", {true, 24, true}, "198.18.3.1", 24, {true, 24, true}, false,
         false, false, nullptr},
        {"connect, own address, another mask", "198.18.3.1", {true, 16, true}, "198.18.3.1", 24, {true, 16, true},
         false, true, true, "INET4 mask need reconfig"},
        {"connect, own address replaced", "198.18.3.1", {true, 24, true}, "198.18.3.2", 24, none, true, false, true,
         "INET4 addr need reconfig"},
        {"connect, own replaced by one already held", "198.18.3.1", {true, 24, true}, "198.18.3.2", 24,
         {true, 24, true}, true, false, false, "INET4 addr need reconfig"},
        {"connect, own recorded but gone", "198.18.3.1", none, "198.18.3.2", 24, none, false, false, true,
         "INET4 not configured ..."},
        {"connect, device holds the wanted address, no port's", "0.0.0.0", none, "198.18.3.1", 24, {true, 24, true},
         false, false, false, "INET4 addr already on the device"},
        {"connect, device holds it with another mask", "0.0.0.0", none, "198.18.3.1", 24, {true, 16, true}, false,
         true, true, "INET4 mask need reconfig"},
        {"connect, device holds it under another label", "0.0.0.0", none, "198.18.3.1", 24, {true, 24, false}, false,
         true, true, "INET4 mask need reconfig"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const in_addr want = a4(r.want ? r.want : "0.0.0.0");
        const Inet4AddrPlan p = inet4PlanAddress(a4(r.own), r.ownHeld, r.want ? &want : nullptr, r.wantLen, r.wantHeld);
        EXPECT_EQ(p.delOwn, r.delOwn);
        EXPECT_EQ(p.delCopy, r.delCopy);
        EXPECT_EQ(p.add, r.add);
        // EXPECT_STREQ tells null from an empty string, so both sides map null to "" first.
        EXPECT_STREQ(p.note ? p.note : "", r.note ? r.note : "");
    }
}

// The request as the kernel reads it: header, address message and the
// attributes by type.
struct Request {
    nlmsghdr h;
    ifaddrmsg a;
    // Payloads without attribute header or padding; a label keeps its NUL. If a type occurs twice,
    // the later one stays.
    std::map<int, std::string> attrs;
};

// Fills out and returns true only if the attributes end exactly at len. The memcpy calls avoid
// reading structs from a byte buffer that may not be aligned for them.
bool readRequest(const uint8_t* buf, size_t len, Request* out)
{
    // 16 bytes of netlink header and 8 of ifaddrmsg: 24 at least.
    if (len < NLMSG_SPACE(sizeof(ifaddrmsg)))
        return false;
    memcpy(&out->h, buf, sizeof out->h);
    memcpy(&out->a, buf + NLMSG_LENGTH(0), sizeof out->a);
    if (out->h.nlmsg_len != len)
        return false;
    size_t pos = NLMSG_SPACE(sizeof(ifaddrmsg));
    while (pos + sizeof(rtattr) <= len) {
        rtattr ra;
        memcpy(&ra, buf + pos, sizeof ra);
        // A length below the 4-byte header could leave pos standing still and loop forever; one
        // beyond len would read past the request.
        if (ra.rta_len < sizeof ra || pos + ra.rta_len > len)
            return false;
        out->attrs[ra.rta_type] = std::string(reinterpret_cast<const char*>(buf + pos + RTA_LENGTH(0)),
                                              ra.rta_len - RTA_LENGTH(0));
        // Attributes start on 4-byte boundaries: the label "eth1:1" with its NUL makes a length of
        // 11, and the next one starts 12 further on.
        pos += RTA_ALIGN(ra.rta_len);
    }
    // Stray bytes at the end fail here, and so does a last attribute whose padding is not counted
    // in len.
    return pos == len;
}

// A missing attribute, or one that is not 4 bytes long, reads as "-", the text the rows use for no
// broadcast.
std::string addrAttr(const Request& r, int type)
{
    auto it = r.attrs.find(type);
    if (it == r.attrs.end() || it->second.size() != 4)
        return "-";
    in_addr a;
    memcpy(&a, it->second.data(), 4);
    return t4(a);
}

TEST(Inet4Wire, AddressRequests)
{
    struct Row {
        const char* name;
        bool add;
        const char* local;
        int preflen;
        const char* label;
        const char* broadcast;    // "-": none
        const char* labelWanted;  // null: none
    } rows[] = {
        {"add under an alias label", true, "198.18.2.5", 24, "eth1:1", "198.18.2.255", "eth1:1"},
        {"add on a VLAN level", true, "192.0.2.77", 16, "eth1.100", "192.0.255.255", "eth1.100"},
        {"add a /31: no broadcast", true, "198.18.2.4", 31, "eth1", "-", "eth1"},
        {"add a host address", true, "198.18.2.5", 32, "eth2", "-", "eth2"},
        {"remove by address and length alone", false, "198.18.2.5", 24, "eth1:1", "-", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        uint8_t buf[128];
        const size_t n = inet4AddrRequest(buf, sizeof buf, r.add, 7, 3, a4(r.local), r.preflen, r.label);
        ASSERT_GT(n, 0u);
        // Fresh for each row, so no attribute of an earlier request is left in the map.
        Request q;
        ASSERT_TRUE(readRequest(buf, n, &q));
        EXPECT_EQ(q.h.nlmsg_type, r.add ? RTM_NEWADDR : RTM_DELADDR);
        EXPECT_EQ(q.h.nlmsg_seq, 7u);
        EXPECT_TRUE(q.h.nlmsg_flags & NLM_F_ACK);
        // The flag is checked on removals too, since newer kernels give the same bit another
        // meaning (bulk) in a delete request.
        EXPECT_EQ((q.h.nlmsg_flags & NLM_F_EXCL) != 0, r.add) << "an add never replaces an address";
        EXPECT_EQ(q.a.ifa_family, AF_INET);
        EXPECT_EQ(q.a.ifa_prefixlen, r.preflen);
        EXPECT_EQ(q.a.ifa_index, 3u);
        EXPECT_EQ(q.a.ifa_scope, RT_SCOPE_UNIVERSE);
        EXPECT_EQ(addrAttr(q, IFA_LOCAL), r.local);
        // The two differ only on point-to-point links, where IFA_ADDRESS names the peer.
        EXPECT_EQ(addrAttr(q, IFA_ADDRESS), r.local);
        EXPECT_EQ(addrAttr(q, IFA_BROADCAST), r.broadcast);
        // The label travels with its terminating NUL. A removal has none, as the kernel would
        // otherwise match on the label too.
        if (r.labelWanted)
            EXPECT_EQ(q.attrs[IFA_LABEL], std::string(r.labelWanted) + '\0');
        else
            EXPECT_EQ(q.attrs.count(IFA_LABEL), 0u);
    }
    uint8_t buf[128];
    // Header and message take 24 bytes and the local and interface addresses 8 each, which fills
    // the 40; broadcast and label no longer fit.
    EXPECT_EQ(inet4AddrRequest(buf, 40, true, 1, 3, a4("198.18.2.5"), 24, "eth1"), 0u) << "too small";
    // The label has 16 characters, 17 with its NUL, while IFNAMSIZ allows 16 in all.
    EXPECT_EQ(inet4AddrRequest(buf, sizeof buf, true, 1, 3, a4("198.18.2.5"), 24, "eth1.100.200:999"), 0u)
        << "a label longer than an interface name";
    EXPECT_EQ(inet4AddrRequest(buf, sizeof buf, true, 1, 3, a4("198.18.2.5"), 33, "eth1"), 0u);
    EXPECT_EQ(inet4AddrRequest(buf, sizeof buf, true, 1, 0, a4("198.18.2.5"), 24, "eth1"), 0u) << "no interface";
}

}  // namespace
