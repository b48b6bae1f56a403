// The IPv4 connection's steps, files and conflict detection; the DHCP step
// lives in cinet4_dhcp.cpp.
#include "cinet4netconnect.h"

#include "cbasenetman.h"
#include "conn_keys.h"
#include "conn_text.h"
#include "inet_steps.h"
#include "koutil.h"
#include "netlog.h"
#include "rtnl_request.h"
#include "unitpath.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

// Brings one port's IPv4 connection up and down and keeps its settings and state in key/value
// files. A connect takes or renews a lease when the port is set to DHCP, copies the lease or the
// static settings into the m_stWork fields, and leaves the address, route, DNS and probe steps to
// work from those. The port's own address is known by its inet4_ip attribute, so several ports can
// share a device without removing each other's addresses. The step status fields decide what still
// has to run, and the load and save handlers must agree on key names and byte order for a lease to
// outlive the object that took it.
int& CINET4NetConnect::NETINET4_DBGLEVEL = ::NETINET4_DBGLEVEL;
int& CINET4NetConnect::NETINET4_DBGDHCP = ::NETINET4_DBGDHCP;

namespace {

using Steps = InetSteps<InetFamily4, CINET4NetConnect>;
// The entries fill Ops by position and the five functions look alike to the compiler, so two
// swapped entries would build and run the wrong step.
const Steps::Ops kOps = {&CINET4NetConnect::connectNetINET4, &CINET4NetConnect::connectINET4_ip,
                         &CINET4NetConnect::connectINET4_route, &CINET4NetConnect::connectINET4_dns,
                         &CINET4NetConnect::connectINET4_probe};

bool isZero(in_addr a) { return a.s_addr == 0; }
std::string dotted(in_addr a) { return InetFamily4::text(a); }

// "AB-CD-..." bytes, read back while two hex digits follow. A value longer
// than a line of the file can hold goes without the dashes, which the
// reader takes as well.
std::string hexBytes(const uint8_t* b, int n)
{
    // n bytes with dashes need n * 3 - 1 characters: 42 bytes take 125 and keep them, 43 would
    // take 128 and are written as plain digits.
    const bool dashes = n * 3 - 1 <= 127;
    std::string s;
    // Room for a dash, two digits and the terminator.
    char part[4];
    for (int i = 0; i < n; ++i) {
        // The first byte never gets a dash, because readHexBytes stops at once on text that does
        // not start with two hex digits.
        snprintf(part, sizeof part, i && dashes ? "-%.2X" : "%.2X", b[i]);
        s += part;
    }
    return s;
}

// Returns how many bytes were stored, at most max. "AB-CD" and "ABCD" both give 2, "ABC" gives 1
// because the odd digit is dropped, and empty text gives 0.
int readHexBytes(const char* text, uint8_t* out, int max)
{
    int n = 0;
    const char* p = text;
    // p[1] is looked at only after p[0] proved to be a digit, so the test does not pass the
    // terminator. The casts keep a negative char out of isxdigit, where it is undefined.
    while (n < max && isxdigit(static_cast<unsigned char>(p[0])) && isxdigit(static_cast<unsigned char>(p[1]))) {
        char pair[3] = {p[0], p[1], 0};
        out[n++] = static_cast<uint8_t>(strtoul(pair, nullptr, 16));
        p += 2;
        if (*p == '-')
            ++p;
    }
    return n;
}

int flagValue(const char* text)
{
    // Starts at 0, so the flag stays off if readIntValue stores nothing. Any other number than 0
    // counts as 1.
    int v = 0;
    CNetBase::readIntValue(text, &v);
    return v != 0 ? 1 : 0;
}

// "eth0:1" gives "eth0". Without a colon strcspn returns the whole length, so a plain device name
// comes back unchanged.
std::string deviceOf(const char* bind) { return std::string(bind, strcspn(bind, ":")); }

// Adds the address under the bind device's label, or removes it as the
// device holds it (address and length); false with errno on failure.
bool changeAddress(bool add, const char* bind, in_addr a, int preflen)
{
    uint8_t req[128];
    // An alias such as "eth0:1" is a label and not an interface, so the index is looked up for the
    // bare device. An unknown device gives 0.
    const int ifindex = static_cast<int>(if_nametoindex(deviceOf(bind).c_str()));
    const size_t n = inet4AddrRequest(req, sizeof req, add, 1, ifindex, a, preflen, add ? bind : nullptr);
    // No request was built and nothing was sent, so errno is set here for the callers, which log
    // strerror(errno).
    if (n == 0) {
        errno = ifindex > 0 ? EINVAL : ENODEV;
        return false;
    }
    return rtnlRequest(req, n);
}

// Takes one address off the bind device. Another port's address in the same
// subnet on that device stays: the kernel takes the later addresses of a
// subnet off with its first one unless the device promotes them, so the
// device promotes them for this one change.
bool removeAddress(const char* bind, in_addr a, int preflen)
{
    // The kernel keeps this setting per device and not per label: for "eth0:1" it is the one under
    // conf/eth0.
    const std::string promote = b500::unitPath("/proc/sys/net/ipv4/conf/" + deviceOf(bind) + "/promote_secondaries");
    // Zero filled, with the length one short of the array, so that what is read stays terminated.
    char was[8] = {};
    int len = sizeof was - 1;
    // True only if the setting read as 0 and was then raised to 1. A device that promotes already,
    // or whose setting cannot be read or written, is left as it is, and the removal is tried all
    // the same.
    const bool changed = ko_sysctl_readwrite(promote.c_str(), was, &len, nullptr, 0) == 0 && was[0] == '0' &&
                         ko_sysctl_readwrite(promote.c_str(), nullptr, nullptr, "1", 1) == 0;
    const bool ok = changeAddress(false, bind, a, preflen);
    // Putting the setting back may overwrite errno, and the caller needs the one that belongs to
    // the removal.
    const int err = errno;
    // Runs whether or not the removal worked, so a failure does not leave the device with a
    // changed setting.
    if (changed)
        ko_sysctl_readwrite(promote.c_str(), nullptr, nullptr, "0", 1);
    errno = err;
    return ok;
}

// Carries out a plan of the address step or a disconnect on the port's bind
// device: 0, or 31 when an address was not removed or not added. The port's
// own address, once removed, is no longer recorded.
int applyAddrPlan(CINET4NetConnect& c, const Inet4AddrPlan& plan, const Inet4PortAddr& own, in_addr want,
                  const Inet4Held& wantHeld, int wantLen)
{
    const char* bind = c.getBindDevName();
    // Each address goes with the prefix length the device holds it with, which can differ from the
    // length now wanted. Both removals come before the add.
    struct Del {
        bool due;
        in_addr addr;
        int preflen;
    } const dels[] = {{plan.delOwn, own.addr, own.held.preflen}, {plan.delCopy, want, wantHeld.preflen}};
    for (const Del& d : dels) {
        if (!d.due)
            continue;
        NETLOG_MOD(CINET4NetConnect::NETINET4_DBGLEVEL, 0, "INET4 del address");
        // The first failure ends the plan: nothing is added, and the inet4_ip record stays, so a
        // later run still knows which address is the port's.
        if (!removeAddress(bind, d.addr, d.preflen)) {
            NETLOG(NETLOG_ERR, "address %s/%d not taken off %s: %s", dotted(d.addr).c_str(), d.preflen, bind,
                   strerror(errno));
            return 31;
        }
        // Compares addresses and not plan entries, so taking off a copy of the port's own address
        // clears the record too.
        if (d.addr.s_addr == own.addr.s_addr)
            c.writeSysCtrlConf("inet4_ip", "0.0.0.0");
    }
    if (plan.add) {
        NETLOG_MOD(CINET4NetConnect::NETINET4_DBGLEVEL, 0, "INET4 add address");
        // The new address gets the length from the working mask, not the one the device may have
        // held it with.
        if (!changeAddress(true, bind, want, wantLen)) {
            NETLOG(NETLOG_ERR, "address %s/%d not set on %s: %s", dotted(want).c_str(), wantLen, bind,
                   strerror(errno));
            return 31;
        }
    }
    return 0;
}

}  // namespace

const char* CINET4NetConnect::probeHost4()
{
    // A variable that is set but empty counts as unset.
    const char* env = getenv("NETCONN_PROBEHOST4");
    return env && *env ? env : "example.com";
}

CINET4NetConnect::CINET4NetConnect(int iPortID, unsigned uiReceiver) : CBaseNetConnect(iPortID, uiReceiver)
{
    KO_MODULE_READ(NETINET4_DBGLEVEL);
    KO_MODULE_READ(NETINET4_DBGDHCP);
    // Both clears run after the base constructor, so the fields have their defaults before any
    // file is loaded. The class name is spelled out because a virtual call made here would not
    // reach a further derived class either.
    CINET4NetConnect::onClearNetConfig();
    CINET4NetConnect::onClearNetStatus();
}

CINET4NetConnect::~CINET4NetConnect() = default;

int CINET4NetConnect::isNeedDisconnect(const void*) { return 1; }

int CINET4NetConnect::connectNet() { return Steps::connect(*this, kOps); }

int CINET4NetConnect::disconnectNet(int report)
{
    return Steps::disconnect(*this, &CINET4NetConnect::disconnectNetINET4, report);
}

// A failed lease gives 11 or 12, a failed renewal 16 or 17. The higher of each pair means that the
// DHCP step returned 0 but did not leave dhcp_status at pass. Whatever happens, the result and the
// stop flag go to Steps::finishConnect, together with the table of steps.
int CINET4NetConnect::connectNetINET4()
{
    NETLOG_MOD(NETINET4_DBGLEVEL, 0, "connect inet4 ...");
    m_eNetProto = m_eNetConfProto;
    const bool dhcp = m_eNetConfProto == eNET_proto_inet4_dhcp;
    int ret = 0;
    bool stop = false;
    bool renewed = false;
    // Once an exit request is seen, stop stays set, whatever isExecExit says later. A static
    // connection does not ask here, because dhcp is tested first.
    auto exiting = [&] {
        if (isExecExit())
            stop = true;
        return stop;
    };

    if (dhcp && !exiting()) {
        // Three cases: without a passed lease a new one is taken (argument 0), with one and
        // dhcp_renew set it is renewed (argument 1), and otherwise the dhcp_ fields are used as
        // they are.
        if (dhcp_status != eNET_step_pass) {
            if (connectINET4_dhcp(0) != 0)
                ret = 11;
            else if (dhcp_status != eNET_step_pass)
                ret = 12;
        } else if (dhcp_renew) {
            if (connectINET4_dhcp(1) != 0)
                ret = 16;
            else if (dhcp_status != eNET_step_pass)
                ret = 17;
            else
                renewed = true;
        }
    }
    if (!ret && !stop) {
        // Must come before the working values are filled in: if the lease moved, dropOwnAddress
        // sets m_stWorkMask to zero.
        if (renewed)
            leaveMovedLease();
        if (dhcp) {
            m_stWorkAddr = dhcp_ip_addr;
            m_stWorkMask = dhcp_ip_mask;
            // The configuration says whether a gateway and how many DNS servers are wanted, and
            // the lease can only lower that. With with_dns at 2, a lease with one server gives 1.
            // A lease without a first server gives 0, even if the second is filled.
            m_iGwInUse = with_gw;
            m_stWorkGw = dhcp_gw_addr;
            if (isZero(m_stWorkGw))
                m_iGwInUse = 0;
            m_iDnsCount = with_dns;
            m_stWorkDns1 = dhcp_dns1_addr;
            m_stWorkDns2 = dhcp_dns2_addr;
            if (isZero(m_stWorkDns1))
                m_iDnsCount = 0;
            else if (isZero(m_stWorkDns2) && m_iDnsCount > 1)
                m_iDnsCount = 1;
        } else {
            // No zero checks are needed for a loaded static configuration, as onLoadNetConfigEnd
            // has already lowered with_gw and with_dns for addresses that are zero.
            m_stWorkAddr = ip_addr;
            m_stWorkMask = ip_mask;
            m_iGwInUse = with_gw;
            m_stWorkGw = gw_addr;
            m_iDnsCount = with_dns;
            m_stWorkDns1 = dns1_addr;
            m_stWorkDns2 = dns2_addr;
        }
        Steps::settleWorking(*this);
        // Compares the attributes with the new working values, so it has to follow their
        // assignment.
        if (renewed)
            redoChangedSteps();
    }
    return Steps::finishConnect(*this, kOps, ret, stop);
}

// Checks first and touches the device last, so an unusable address, a stopping conflict or a bad
// mask leaves the addresses as they were. The codes 21, 23, 25, 31 and 41 appear only in the log.
// The caller gets 0 or -1, and ip_status holds the outcome.
int CINET4NetConnect::connectINET4_ip()
{
    NETLOG_MOD(NETINET4_DBGLEVEL, 0, "start ...");
    ip_status = eNET_step_inprogress;
    int ret = 0;
    bool reportConflict = false;
    int wantLen = -1;
    if (!dhcp4UsableAddress(m_stWorkAddr)) {
        // 0.0.0.0 would take the address off the device and still pass.
        NETLOG(NETLOG_ERR, "address %s cannot be a port's address", dotted(m_stWorkAddr).c_str());
        ret = 23;
    } else if (detectINET4_conflict() != 0) {
        ret = 21;
    } else if (Steps::conflictStops(*this, &reportConflict)) {
        ret = 25;
    } else if ((wantLen = inet4PrefixLen(m_stWorkMask)) < 0) {
        NETLOG(NETLOG_ERR, "mask %s of %s is no prefix", dotted(m_stWorkMask).c_str(), dotted(m_stWorkAddr).c_str());
        ret = 41;
    }
    if (!ret) {
        // Only the address this port recorded may go: a device that several
        // ports share holds theirs too.
        const Inet4PortAddr own = inet4_port_addr(*this);
        // Both lookups describe the device before the change. The plan and the removals depend on
        // them, so they must be read before applyAddrPlan runs.
        const Inet4Held wantHeld = inet4_dev_holds(m_szBindDevName, m_stWorkAddr);
        const Inet4AddrPlan plan = inet4PlanAddress(own.addr, own.held, &m_stWorkAddr, wantLen, wantHeld);
        if (plan.note)
            NETLOG_MOD(NETINET4_DBGLEVEL, 0, "%s", plan.note);
        ret = applyAddrPlan(*this, plan, own, m_stWorkAddr, wantHeld, wantLen);
    }
    if (!ret) {
        // The attribute is written after the device has the address, and only if it differs. If
        // the plan took the same address off and set it again, applyAddrPlan has zeroed the record
        // and it is restored here.
        ip_status = eNET_step_pass;
        if (!Steps::attrHolds(*this, "inet4_ip", m_stWorkAddr))
            writeSysCtrlConf("inet4_ip", dotted(m_stWorkAddr).c_str());
    }
    if (ret)
        ip_status = eNET_step_fail;
    // Comes after ip_status is settled, and applies also to a conflict that did not stop the step.
    if (reportConflict)
        reportNetConflict();
    NETLOG_MOD(NETINET4_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// Only records what it finds: the result is always 0, and connectINET4_ip then asks
// Steps::conflictStops whether the step may go on.
int CINET4NetConnect::detectINET4_conflict()
{
    // Cleared first, so that a conflict found by an earlier run does not count again.
    conflict_addrdup = conflict_subndup = conflict_hostdup = 0;
    // Compared without the alias part, so ports on "eth0:1" and "eth0:2" count as being on one
    // device.
    const std::string ownDev = deviceOf(m_szBindDevName);
    // Each port's own address, also on this port's device: two ports of one
    // device asking for one address collide like two devices do.
    Steps::detectPortDuplicate(*this, m_stWorkMask, [&](CNetBase& other, in_addr* a, in_addr* m, bool* sameDev) {
        const Inet4PortAddr o = inet4_other_addr(other);
        *a = o.addr;
        *m = inet4Mask(o.held.preflen);
        // An address its device does not hold shares no subnet on it.
        *sameDev = o.held.held && o.held.preflen > 0 && deviceOf(other.getBindDevName()) == ownDev;
        return !isZero(*a);
    });
    // Other hosts are looked at only when no other port collides, since that alone already is a
    // conflict to decide on.
    if (!conflict_addrdup && !conflict_subndup)
        Steps::detectHostDuplicate(*this);
    return 0;
}

int CINET4NetConnect::connectINET4_route() { return Steps::route(*this); }
int CINET4NetConnect::connectINET4_dns() { return Steps::dns(*this); }
int CINET4NetConnect::connectINET4_probe() { return Steps::probe(*this, probeHost4()); }

// Takes the port's address off its device and resets its attributes and step states. The lease in
// the dhcp_ fields stays, because leaveMovedLease calls this when they already hold the new lease.
void CINET4NetConnect::dropOwnAddress()
{
    // Has to be read before the attributes are reset, because the address comes from inet4_ip.
    const Inet4PortAddr own = inet4_port_addr(*this);
    // The null pointer says that no address is wanted, so the plan is a removal and the remaining
    // arguments are empty.
    applyAddrPlan(*this, inet4PlanAddress(own.addr, own.held, nullptr, 0, Inet4Held{}), own, in_addr{}, Inet4Held{},
                  0);
    Steps::resetAttributes(*this);
    Steps::clearStatus(*this);
    m_stWorkMask.s_addr = 0;
}

// A renewal the server refused: the lease is gone and with it what the
// port took from it. Its address leaves the device (no other address does),
// the attributes say none, and the later steps are undone, so that the next
// fix takes a new lease and sets it up again.
void CINET4NetConnect::dropRefusedLease(in_addr refused)
{
    // The parameter serves the message only. What leaves the device is the address recorded in
    // inet4_ip.
    NETLOG(NETLOG_WRN, "lease of %s refused: taken off %s", dotted(refused).c_str(), m_szBindDevName);
    dropOwnAddress();
    // Cleared here because dropOwnAddress leaves the lease alone. Otherwise the refused address
    // would still be in the fields that connectNetINET4 copies from.
    dhcp_ip_addr.s_addr = dhcp_ip_mask.s_addr = dhcp_gw_addr.s_addr = 0;
    dhcp_dns1_addr.s_addr = dhcp_dns2_addr.s_addr = 0;
    dhcp_leasetime = 0;
}

// A renewal acknowledged with another address or mask than the port holds
// moves the lease, as a DHCP client takes a new one: the old address leaves
// the device at once (the server takes it as free), and the address, route
// and DNS steps run again for the new lease.
void CINET4NetConnect::leaveMovedLease()
{
    const Inet4PortAddr own = inet4_port_addr(*this);
    // With no address recorded there is nothing to leave, and the address step sets the new one.
    if (isZero(own.addr))
        return;
    if (own.addr.s_addr == dhcp_ip_addr.s_addr && own.held.held && own.held.ownLabel &&
        own.held.preflen == inet4PrefixLen(dhcp_ip_mask))
        return;
    NETLOG(NETLOG_WRN, "renewal moves the lease of port %d from %s/%d to %s/%d", m_iPortID, dotted(own.addr).c_str(),
           own.held.preflen, dotted(dhcp_ip_addr).c_str(), inet4PrefixLen(dhcp_ip_mask));
    dropOwnAddress();
}

// After a renewal's working values: a gateway or DNS server that the
// acknowledgement changed is set again by its step; one that it no longer
// gives leaves the attributes.
void CINET4NetConnect::redoChangedSteps()
{
    // Unknown makes the route step due again. The attribute is zeroed here only when no gateway is
    // in use; a changed one is left for the step to write.
    if (!Steps::attrHolds(*this, "inet4_gw", m_stWorkGw)) {
        gw_status = eNET_step_unknown;
        if (m_iGwInUse < 1)
            writeSysCtrlConf("inet4_gw", "0.0.0.0");
    }
    // Both servers belong to one step, so a change to either makes it due for both. The attributes
    // are emptied here only if no server is left.
    if (!Steps::attrHolds(*this, "inet4_dns1", m_stWorkDns1) || !Steps::attrHolds(*this, "inet4_dns2", m_stWorkDns2)) {
        dns_status = eNET_step_unknown;
        if (m_iDnsCount < 1)
            for (const char* name : {"inet4_dns1", "inet4_dns2"})
                writeSysCtrlConf(name, "0.0.0.0");
    }
}

int CINET4NetConnect::disconnectNetINET4()
{
    NETLOG_MOD(NETINET4_DBGLEVEL, 0, "start ...");
    // Only the address this port recorded leaves the device: whatever else
    // it holds is not this port's.
    dropOwnAddress();
    // Also forgets the lease, which dropOwnAddress keeps. It must precede saveNetStatus: the file
    // then says that DHCP has not passed, and the next connect takes a new lease instead of using
    // the old one.
    clearConnectionStatus();
    saveNetStatus();
    NETLOG_MOD(NETINET4_DBGLEVEL, 0, "done!(ret=%d)", 0);
    return 0;
}

// Tells whether the bind device holds the address, with which prefix length, and whether under
// exactly this label. A zero address or a failed listing gives "not held".
Inet4Held inet4_dev_holds(const char* bind, in_addr a)
{
    Inet4Held h = {false, 0, false};
    ifaddrs* list = nullptr;
    if (a.s_addr == 0 || getifaddrs(&list) != 0)
        return h;
    const std::string dev = deviceOf(bind);
    // An IPv4 entry's name is its address's label: the device's name, or
    // its alias (device, colon, number).
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // getifaddrs also lists interfaces without an address, whose ifa_addr is null. Labels are
        // cut to the device, so an address under "eth0:2" is found when bind is "eth0:1".
        if (!i->ifa_name || !i->ifa_addr || i->ifa_addr->sa_family != AF_INET || deviceOf(i->ifa_name) != dev)
            continue;
        if (reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr != a.s_addr)
            continue;
        const bool ownLabel = strcmp(i->ifa_name, bind) == 0;
        // The first match is kept until one with the port's own label turns up, and that one is
        // final. The result therefore does not depend on the order of the list when the own label
        // is present.
        if (h.held && (h.ownLabel || !ownLabel))
            continue;
        // A missing mask, or one that is no prefix, counts as a single host, 32.
        const int len = i->ifa_netmask ? inet4PrefixLen(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr)
                                       : 32;
        h = {true, len < 0 ? 32 : len, ownLabel};
    }
    freeifaddrs(list);
    return h;
}

Inet4PortAddr inet4_port_addr(CNetBase& port)
{
    Inet4PortAddr own = {};
    char text[128];
    if (port.readSysCtrlConf("inet4_ip", text) != 0)
        return own;
    CNetBase::readINET4Addr(text, &own.addr);
    own.held = inet4_dev_holds(port.getBindDevName(), own.addr);
    return own;
}

// For a PPPoE or dial-up port the address is asked from the port itself instead of its inet4_ip
// record. If it has one, it is reported as held under its own label, with length 32 if the mask is
// no prefix. No answer or a zero address gives an empty result.
Inet4PortAddr inet4_other_addr(CNetBase& port)
{
    const enet_proto_type kind = CBaseNetConnect::readNetProto(port.getPortID());
    if (kind != eNET_proto_ppp_pppoe && kind != eNET_proto_ppp_dialup)
        return inet4_port_addr(port);
    Inet4PortAddr o = {};
    in_addr m{};
    if (port.getINET4Info(&o.addr, &m, nullptr) == 0 && !isZero(o.addr)) {
        const int len = inet4PrefixLen(m);
        o.held = {true, len < 0 ? 32 : len, true};
    }
    return o;
}

// --- files ---------------------------------------------------------------------

int CINET4NetConnect::onClearNetConfig()
{
    CBaseNetConnect::onClearNetConfig();
    m_eAddrDupPolicy = m_eSubnDupPolicy = m_eHostDupPolicy = eNET_fix_noforce;
    m_iDhcpUnicast = 0;
    dhcp_renew = 0;
    m_iDhcpTTL = 0;
    // All bits are set, so the value is the same in either byte order and needs no htonl.
    dhcp_addr.s_addr = INADDR_BROADCAST;
    // The DHCP server port, kept in network order. The load and save handlers convert it, so the
    // file shows 67.
    dhcp_port = htons(67);
    with_dhcpopt_hostname = 0;
    memset(dhcpopt_hostname, 0, sizeof dhcpopt_hostname);
    with_dhcpopt_clientid = dhcpopt_clientid_man = dhcpopt_clientid_len = 0;
    memset(dhcpopt_clientid, 0, sizeof dhcpopt_clientid);
    with_dhcpopt_clientfqdn = dhcpopt_clientfqdn_man = dhcpopt_clientfqdn_len = 0;
    memset(dhcpopt_clientfqdn, 0, sizeof dhcpopt_clientfqdn);
    with_dhcpopt_vendorclassid = 0;
    memset(dhcpopt_vendorclassid, 0, sizeof dhcpopt_vendorclassid);
    ip_addr.s_addr = ip_mask.s_addr = gw_addr.s_addr = dns1_addr.s_addr = dns2_addr.s_addr = 0;
    with_gw = with_dns = 0;
    return 0;
}

int CINET4NetConnect::onLoadNetConfigBegin() { return CBaseNetConnect::onLoadNetConfigBegin(); }

int CINET4NetConnect::onLoadNetConfig(const char* key, const char* value)
{
    // The base class sees every key first, and its result does not end the handling here. A key
    // that nobody knows is ignored with 0.
    CBaseNetConnect::onLoadNetConfig(key, value);
    struct AddrKey {
        const char* key;
        in_addr* field;
    };
    const AddrKey addrs[] = {{"dhcp_addr", &dhcp_addr}, {"ip_addr", &ip_addr},     {"ip_mask", &ip_mask},
                             {"gw_addr", &gw_addr},     {"dns1_addr", &dns1_addr}, {"dns2_addr", &dns2_addr}};
    for (const AddrKey& a : addrs)
        if (!strcmp(key, a.key)) {
            readINET4Addr(value, a.field);
            return 0;
        }
    int v = 0;
    if (!strcmp(key, "dhcp_port")) {
        readIntValue(value, &v);
        dhcp_port = htons(static_cast<uint16_t>(v));
    } else if (!strcmp(key, "with_gw")) {
        readIntValue(value, &with_gw);
    } else if (!strcmp(key, "with_dns")) {
        readIntValue(value, &with_dns);
    } else if (!strcmp(key, "with_dhcpopt_clientid")) {
        with_dhcpopt_clientid = flagValue(value);
    } else if (!strcmp(key, "dhcpopt_clientid_man")) {
        dhcpopt_clientid_man = flagValue(value);
    } else if (!strcmp(key, "with_dhcpopt_clientfqdn")) {
        with_dhcpopt_clientfqdn = flagValue(value);
    } else if (!strcmp(key, "dhcpopt_clientfqdn_man")) {
        dhcpopt_clientfqdn_man = flagValue(value);
    } else if (!strcmp(key, "dhcpopt_clientid")) {
        // At most 64 bytes are taken and the rest of the text is ignored. The stored length is
        // what counts, as the bytes may include zeros.
        dhcpopt_clientid_len = readHexBytes(value, dhcpopt_clientid, 64);
    } else if (!strcmp(key, "dhcpopt_clientfqdn")) {
        dhcpopt_clientfqdn_len = readHexBytes(value, dhcpopt_clientfqdn, 64);
    } else if (!strcmp(key, "dhcpopt_hostname")) {
        // There is no separate flag key for this option: the presence of the text turns it on. The
        // vendor class below works the same way.
        with_dhcpopt_hostname = 1;
        connTextDecode(value, dhcpopt_hostname, sizeof dhcpopt_hostname);
    } else if (!strcmp(key, "dhcpopt_vendorclassid")) {
        with_dhcpopt_vendorclassid = 1;
        connTextDecode(value, dhcpopt_vendorclassid, sizeof dhcpopt_vendorclassid);
    }
    return 0;
}

int CINET4NetConnect::onLoadNetConfigEnd()
{
    CBaseNetConnect::onLoadNetConfigEnd();
    // Done at the end because the keys can come in any order. Only static settings are corrected:
    // with DHCP the addresses come from the lease, and zeros here are normal.
    if (m_eNetConfProto == eNET_proto_inet4_static) {
        // The second server is tested first, so a count of 2 with both addresses zero falls to 1
        // and then to 0. A zero first server gives 0 even if the second is set.
        if (with_dns > 1 && isZero(dns2_addr))
            with_dns = 1;
        if (with_dns > 0 && isZero(dns1_addr))
            with_dns = 0;
        if (with_gw > 0 && isZero(gw_addr))
            with_gw = 0;
    }
    return 0;
}

int CINET4NetConnect::onSaveNetConfigBegin() { return CBaseNetConnect::onSaveNetConfigBegin(); }

int CINET4NetConnect::onSaveNetConfig(FILE* f)
{
    CBaseNetConnect::onSaveNetConfig(f);
    connkeys::writeAddr4(f, "dhcp_addr", dhcp_addr);
    connkeys::writeInt(f, "dhcp_port", ntohs(static_cast<uint16_t>(dhcp_port)));
    // An empty name is left out, because the key alone would turn the option on when the file is
    // read.
    if (with_dhcpopt_hostname && dhcpopt_hostname[0])
        writeFileLine(f, "dhcpopt_hostname", connTextEncode(dhcpopt_hostname).c_str());
    // An automatic id is saved as its flags alone, a manual one with its bytes. A manual id of
    // fewer than two bytes writes none of the three keys, so the file does not turn the option on.
    // The client FQDN below follows the same rule.
    if (with_dhcpopt_clientid && !dhcpopt_clientid_man) {
        writeFileLine(f, "with_dhcpopt_clientid", "1");
        writeFileLine(f, "dhcpopt_clientid_man", "0");
    } else if (with_dhcpopt_clientid && dhcpopt_clientid_man && dhcpopt_clientid_len > 1) {
        writeFileLine(f, "with_dhcpopt_clientid", "1");
        writeFileLine(f, "dhcpopt_clientid_man", "1");
        writeFileLine(f, "dhcpopt_clientid", hexBytes(dhcpopt_clientid, dhcpopt_clientid_len).c_str());
    }
    if (with_dhcpopt_clientfqdn && !dhcpopt_clientfqdn_man) {
        writeFileLine(f, "with_dhcpopt_clientfqdn", "1");
        writeFileLine(f, "dhcpopt_clientfqdn_man", "0");
    } else if (with_dhcpopt_clientfqdn && dhcpopt_clientfqdn_man && dhcpopt_clientfqdn_len > 1) {
        writeFileLine(f, "with_dhcpopt_clientfqdn", "1");
        writeFileLine(f, "dhcpopt_clientfqdn_man", "1");
        writeFileLine(f, "dhcpopt_clientfqdn", hexBytes(dhcpopt_clientfqdn, dhcpopt_clientfqdn_len).c_str());
    }
    if (with_dhcpopt_vendorclassid && dhcpopt_vendorclassid[0])
        writeFileLine(f, "dhcpopt_vendorclassid", connTextEncode(dhcpopt_vendorclassid).c_str());
    connkeys::writeAddr4(f, "ip_addr", ip_addr);
    connkeys::writeAddr4(f, "ip_mask", ip_mask);
    connkeys::writeInt(f, "with_gw", with_gw);
    connkeys::writeAddr4(f, "gw_addr", gw_addr);
    connkeys::writeInt(f, "with_dns", with_dns);
    connkeys::writeAddr4(f, "dns1_addr", dns1_addr);
    connkeys::writeAddr4(f, "dns2_addr", dns2_addr);
    return 0;
}

int CINET4NetConnect::onSaveNetConfigEnd() { return CBaseNetConnect::onSaveNetConfigEnd(); }

int CINET4NetConnect::onClearNetStatus()
{
    CBaseNetConnect::onClearNetStatus();
    clearConnectionStatus();
    // From here on the fields of the DHCP exchange are reset. A disconnect calls
    // clearConnectionStatus alone and so leaves them.
    memset(m_szDhcpDevName, 0, sizeof m_szDhcpDevName);
    m_ucHwType = 1;
    m_ucHwLen = 6;
    memset(m_ucHwAddr, 0, sizeof m_ucHwAddr);
    m_uiDiscoverXid = m_uiRequestXid = 0;
    m_stRequested.s_addr = 0;
    m_iOffers = 0;
    memset(m_stOffers, 0, sizeof m_stOffers);
    memset(&m_stAck, 0, sizeof m_stAck);
    return 0;
}

void CINET4NetConnect::clearConnectionStatus()
{
    Steps::clearStatus(*this);
    m_stWorkMask.s_addr = 0;
    // This makes the next DHCP connect ask for a new lease, so the lease fields are emptied along
    // with it.
    dhcp_status = eNET_step_unknown;
    dhcp_srv_addr.s_addr = 0;
    dhcp_srv_port = 0;
    dhcp_dis_xid = dhcp_req_xid = 0;
    dhcp_ip_addr.s_addr = dhcp_ip_mask.s_addr = dhcp_gw_addr.s_addr = 0;
    dhcp_dns1_addr.s_addr = dhcp_dns2_addr.s_addr = 0;
    dhcp_leasetime = 0;
}

int CINET4NetConnect::onLoadNetStatusBegin() { return CBaseNetConnect::onLoadNetStatusBegin(); }

int CINET4NetConnect::onLoadNetStatus(const char* key, const char* value)
{
    CBaseNetConnect::onLoadNetStatus(key, value);
    // Keys that the shared steps recognise end here; the rest of the function deals with the DHCP
    // keys.
    if (Steps::loadStatusKey(*this, key, value))
        return 0;
    if (!strcmp(key, "dhcp_status")) {
        readStatusType(value, &dhcp_status);
        return 0;
    }
    struct AddrKey {
        const char* key;
        in_addr* field;
    };
    const AddrKey addrs[] = {{"dhcp_srv_addr", &dhcp_srv_addr},   {"dhcp_ip_addr", &dhcp_ip_addr},
                             {"dhcp_ip_mask", &dhcp_ip_mask},     {"dhcp_gw_addr", &dhcp_gw_addr},
                             {"dhcp_dns1_addr", &dhcp_dns1_addr}, {"dhcp_dns2_addr", &dhcp_dns2_addr}};
    for (const AddrKey& a : addrs)
        if (!strcmp(key, a.key)) {
            readINET4Addr(value, a.field);
            return 0;
        }
    if (!strcmp(key, "dhcp_srv_port")) {
        int v = 0;
        readIntValue(value, &v);
        dhcp_srv_port = htons(static_cast<uint16_t>(v));
    } else if (!strcmp(key, "dhcp_dis_xid") || !strcmp(key, "dhcp_req_xid")) {
        // Saved with htonl and read with ntohl, so the text shows the bytes in memory order: 12 34
        // 56 78 is "0x12345678" on any machine. Text in another form gives 0. Below, the sixth
        // letter of the key, d or r, picks the field.
        unsigned v = 0;
        if (sscanf(value, "0x%x", &v) != 1)
            v = 0;
        (key[5] == 'd' ? dhcp_dis_xid : dhcp_req_xid) = ntohl(v);
    } else if (!strcmp(key, "dhcp_leasetime"))
        readIntValue(value, &dhcp_leasetime);
    return 0;
}

int CINET4NetConnect::onLoadNetStatusEnd()
{
    CBaseNetConnect::onLoadNetStatusEnd();
    // The port's own address as its device holds it (not the device's first,
    // which may be another port's), and its gateway.
    const Inet4PortAddr own = inet4_port_addr(*this);
    // The working values are built from the device and the attributes, not from the file. If the
    // recorded address is no longer on the device, address, mask and gateway stay zero and no
    // gateway counts as in use.
    m_stWorkAddr = m_stWorkMask = m_stWorkGw = in_addr{};
    char text[128];
    if (own.held.held && !isZero(own.addr)) {
        m_stWorkAddr = own.addr;
        m_stWorkMask = inet4Mask(own.held.preflen);
        if (readSysCtrlConf("inet4_gw", text) == 0)
            readINET4Addr(text, &m_stWorkGw);
    }
    m_iGwInUse = isZero(m_stWorkGw) ? 0 : 1;
    Steps::loadWorkingDns(*this);
    if (dhcp_status == eNET_step_pass) {
        // The file has no keys for the offers, so a passed lease is turned back into a single
        // offer from its server, with the transaction ids that were saved.
        m_uiDiscoverXid = dhcp_dis_xid;
        m_uiRequestXid = dhcp_req_xid;
        m_iOffers = 1;
        m_stOffers[0].server = dhcp_srv_addr;
        m_stOffers[0].port = dhcp_srv_port;
        // The address the port holds now; once lost, the lease's.
        m_stOffers[0].yiaddr = isZero(m_stWorkAddr) ? dhcp_ip_addr : m_stWorkAddr;
    }
    return 0;
}

int CINET4NetConnect::onSaveNetStatusBegin() { return CBaseNetConnect::onSaveNetStatusBegin(); }

int CINET4NetConnect::onSaveNetStatus(FILE* f)
{
    CBaseNetConnect::onSaveNetStatus(f);
    Steps::saveConflictKeys(*this, f);
    char text[32];
    connkeys::writeStep(f, "dhcp_status", dhcp_status);
    connkeys::writeAddr4(f, "dhcp_srv_addr", dhcp_srv_addr);
    // Ports are written in host order, the reverse of the htons in onLoadNetStatus.
    connkeys::writeInt(f, "dhcp_srv_port", ntohs(static_cast<uint16_t>(dhcp_srv_port)));
    // The precision pads to eight digits, so an id with leading zeros keeps its width. With "0x"
    // and the terminator that is 11 of the 32 characters.
    snprintf(text, sizeof text, "0x%.8x", htonl(dhcp_dis_xid));
    writeFileLine(f, "dhcp_dis_xid", text);
    snprintf(text, sizeof text, "0x%.8x", htonl(dhcp_req_xid));
    writeFileLine(f, "dhcp_req_xid", text);
    connkeys::writeAddr4(f, "dhcp_ip_addr", dhcp_ip_addr);
    connkeys::writeAddr4(f, "dhcp_ip_mask", dhcp_ip_mask);
    connkeys::writeAddr4(f, "dhcp_gw_addr", dhcp_gw_addr);
    connkeys::writeAddr4(f, "dhcp_dns1_addr", dhcp_dns1_addr);
    connkeys::writeAddr4(f, "dhcp_dns2_addr", dhcp_dns2_addr);
    connkeys::writeInt(f, "dhcp_leasetime", dhcp_leasetime);
    Steps::saveStepKeys(*this, f);
    return 0;
}

int CINET4NetConnect::onSaveNetStatusEnd() { return CBaseNetConnect::onSaveNetStatusEnd(); }
