// The IPv6 connection's steps, files and conflict detection; the
// autoconfiguration and DHCPv6 steps live in cinet6_auto.cpp.
#include "cinet6netconnect.h"

#include "conn_keys.h"
#include "inet6_wire.h"
#include "inet_steps.h"
#include "netlog.h"
#include "netportmap.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// Connects and disconnects a port over IPv6, static or dynamic, on top of the shared InetSteps
// code, which is handed this class's methods through kOps. A connect first turns its source
// (configuration, autoconfiguration or DHCPv6 results) into one set of working values, from which
// the address step sets up the device. The inet6_ip attribute records which address on a shared
// device is this port's, so that a disconnect can tell it from its neighbours'. Configuration and
// status are loaded and saved key by key, and a dynamic step loaded as passed is not run again.
int& CINET6NetConnect::NETINET6_DBGLEVEL = ::NETINET6_DBGLEVEL;
int& CINET6NetConnect::NETINET6_DBGAUTO = ::NETINET6_DBGAUTO;
int& CINET6NetConnect::NETINET6_DBGDHCP = ::NETINET6_DBGDHCP;

namespace {

using Steps = InetSteps<InetFamily6, CINET6NetConnect>;
// The pointers fill Ops by position and share one signature, so two swapped steps would still
// compile.
const Steps::Ops kOps = {&CINET6NetConnect::connectNetINET6, &CINET6NetConnect::connectINET6_ip,
                         &CINET6NetConnect::connectINET6_route, &CINET6NetConnect::connectINET6_dns,
                         &CINET6NetConnect::connectINET6_probe};

bool isZero(const in6_addr& a) { return InetFamily6::isZero(a); }
std::string text6(const in6_addr& a) { return InetFamily6::text(a); }

// Carries out a plan of the address step or a disconnect: 0, 31 (an
// address not removed) or 32 (the address not added). nodad: the address
// goes on without the kernel's duplicate address detection.
int applyAddrPlan(int sock, const Inet6AddrPlan& plan, const Inet6PortAddr& own, const Inet6PortAddr& want,
                  int ifindex, bool nodad = false)
{
    // Removals come before the add because the kernel refuses an address the device already holds,
    // even if just the prefix length differs. The second entry is for that case: the wanted
    // address goes off with the length it has now. A failed removal ends the plan before anything
    // is added.
    struct Del {
        bool due;
        in6_addr addr;
        int preflen;
    } const dels[] = {{plan.delOwn, own.addr, own.preflen}, {plan.delHeldLen > 0, want.addr, plan.delHeldLen}};
    for (const Del& d : dels) {
        if (!d.due)
            continue;
        NETLOG_MOD(NETINET6_DBGLEVEL, 0, "INET6 del address");
        if (!inet6_change_addr(sock, SIOCDIFADDR, d.addr, d.preflen, ifindex)) {
            NETLOG(NETLOG_ERR, "address %s/%d not removed: %s", text6(d.addr).c_str(), d.preflen, strerror(errno));
            return 31;
        }
    }
    if (plan.add) {
        NETLOG_MOD(NETINET6_DBGLEVEL, 0, "INET6 add address");
        if (!(nodad ? inet6_add_addr_nodad(ifindex, want.addr, want.preflen)
                    : inet6_change_addr(sock, SIOCSIFADDR, want.addr, want.preflen, ifindex))) {
            NETLOG(NETLOG_ERR, "address %s/%d not set: %s", text6(want.addr).c_str(), want.preflen, strerror(errno));
            return 32;
        }
    }
    return 0;
}

}  // namespace

// The struct has to match the kernel's in6_ifreq field for field. errno stays as ioctl set it, and
// inet6_forget_advertisements depends on that to tell an address already gone from a real failure.
bool inet6_change_addr(int sock, unsigned long req, const in6_addr& a, int preflen, int ifindex)
{
    struct in6_ifreq {
        in6_addr addr;
        uint32_t prefixlen;
        int ifindex;
    } r;
    r.addr = a;
    r.prefixlen = static_cast<uint32_t>(preflen);
    r.ifindex = ifindex;
    return ioctl(sock, req, &r) == 0;
}

// An empty NETCONN_PROBEHOST6 counts as unset and gives the default.
const char* CINET6NetConnect::probeHost6()
{
    const char* env = getenv("NETCONN_PROBEHOST6");
    return env && *env ? env : "example.com";
}

CINET6NetConnect::CINET6NetConnect(int iPortID, unsigned uiReceiver) : CBaseNetConnect(iPortID, uiReceiver)
{
    KO_MODULE_READ(NETINET6_DBGLEVEL);
    KO_MODULE_READ(NETINET6_DBGAUTO);
    KO_MODULE_READ(NETINET6_DBGDHCP);
    // Virtual calls in a constructor do not reach a derived class, and naming the class makes that
    // plain. They give the fields defined values before anything is loaded.
    CINET6NetConnect::onClearNetConfig();
    CINET6NetConnect::onClearNetStatus();
}

CINET6NetConnect::~CINET6NetConnect() = default;

// A new setup is answered with a disconnect whatever it changes; it is not compared with the old
// one.
int CINET6NetConnect::isNeedDisconnect(const void*) { return 1; }

int CINET6NetConnect::connectNet() { return Steps::connect(*this, kOps); }

int CINET6NetConnect::disconnectNet(int report)
{
    return Steps::disconnect(*this, &CINET6NetConnect::disconnectNetINET6, report);
}

// Runs in two halves: the dynamic kind's own step, then the filling of the working values. ret and
// stop go to finishConnect in either case, so the end of a connect is handled in one place. Errors
// are 11 or 12 for autoconfiguration and 21 or 22 for DHCPv6; the even ones mean that the step ran
// but did not pass.
int CINET6NetConnect::connectNetINET6()
{
    NETLOG_MOD(NETINET6_DBGLEVEL, 0, "connect inet6 ...");
    // disconnectNetINET6 goes by m_eNetProto and not by the configured kind, so the teardown
    // follows what was connected.
    m_eNetProto = m_eNetConfProto;
    const bool isAuto = m_eNetConfProto == eNET_proto_inet6_auto;
    const bool isDhcp = m_eNetConfProto == eNET_proto_inet6_dhcp;
    int ret = 0;
    bool stop = false;
    // Once the exit flag has been seen, stop stays set, and the working values below are left
    // alone.
    auto exiting = [&] {
        if (isExecExit())
            stop = true;
        return stop;
    };

    // exiting() is asked before the status, so an exit request is noted even when the step has
    // already passed and is skipped.
    if (isAuto && !exiting() && auto_status != eNET_step_pass) {
        if (connectINET6_auto() != 0)
            ret = 11;
        else if (auto_status != eNET_step_pass)
            ret = 12;
    }
    if (!ret && isDhcp && !exiting() && dhcp_status != eNET_step_pass) {
        if (connectINET6_dhcp() != 0)
            ret = 21;
        else if (dhcp_status != eNET_step_pass)
            ret = 22;
        // No answer is awaited: the step cannot pass, and the report says so
        // instead of showing it "in progress" for ever.
        if (dhcp_status != eNET_step_pass)
            dhcp_status = eNET_step_fail;
    }
    if (!ret && !stop) {
        // Autoconfiguration yields an address, a prefix length and a gateway. The DNS servers come
        // from the configuration, with with_dns as their count.
        if (isAuto) {
            m_stWorkAddr = auto_ip_addr;
            m_iWorkPrefLen = auto_ip_preflen;
            m_stWorkGw = auto_gw_addr;
            if (!isZero(auto_gw_addr))
                m_iGwInUse = 1;
            m_iDnsCount = with_dns;
            if (m_iDnsCount > 0)
                m_stWorkDns1 = dns1_addr;
            if (m_iDnsCount > 1)
                m_stWorkDns2 = dns2_addr;
        } else if (isDhcp) {
            m_stWorkAddr = dhcp_ip_addr;
            m_iWorkPrefLen = dhcp_ip_preflen;
            m_iGwInUse = with_gw;
            m_stWorkGw = dhcp_gw_addr;
            m_stWorkDns1 = dhcp_dns1_addr;
            m_stWorkDns2 = dhcp_dns2_addr;
            // Counts two as soon as the second server is set, one when just the first is, and
            // otherwise none.
            m_iDnsCount = !isZero(m_stWorkDns2) ? 2 : !isZero(m_stWorkDns1) ? 1 : 0;
        } else {
            m_stWorkAddr = ip_addr;
            m_iWorkPrefLen = ip_preflen;
            m_iGwInUse = with_gw;
            m_stWorkGw = gw_addr;
            m_iDnsCount = with_dns;
            m_stWorkDns1 = dns1_addr;
            m_stWorkDns2 = dns2_addr;
        }
        Steps::settleWorking(*this);
    }
    return Steps::finishConnect(*this, kOps, ret, stop);
}

// Checks the address, looks for conflicts, changes the device, waits until the address can be used
// and then records it. An error skips the later stages, so the device's addresses are not changed
// before the conflict check has let the address through. The conflict report waits until ip_status
// is final.
int CINET6NetConnect::connectINET6_ip()
{
    NETLOG_MOD(NETINET6_DBGLEVEL, 0, "start ...");
    ip_status = eNET_step_inprogress;
    int ret = 0;
    bool reportConflict = false;
    int sock = -1;
    const int ifindex = getBindDevIface();
    if (!inet6UsableAddress(m_stWorkAddr) || m_iWorkPrefLen < 1 || m_iWorkPrefLen > 128) {
        // Such an address would never be read back as the port's: the device
        // is left as it is.
        NETLOG(NETLOG_ERR, "address %s/%d cannot be a port's address", text6(m_stWorkAddr).c_str(), m_iWorkPrefLen);
        ret = 32;
    } else if ((sock = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0)) < 0) {
        ret = 11;
    } else if (detectINET6_conflict() != 0) {
        ret = 21;
    } else {
        if (conflict_addrdup)
            NETLOG(NETLOG_WRN, "INET6 addr duplication detected (port %d)", addrdup_portnum);
        if (Steps::conflictStops(*this, &reportConflict))
            ret = 25;
    }
    if (!ret) {
        // Only the address this port recorded may go: a device that several
        // ports share holds theirs too.
        const Inet6PortAddr own = inet6_port_addr(*this);
        const Inet6PortAddr want = {m_stWorkAddr, m_iWorkPrefLen};
        // The plan weighs the address the port recorded, the one it wants, and the length with
        // which the device already holds that one, 0 for not at all.
        const Inet6AddrPlan plan = inet6PlanAddress(own, &want, inet6_dev_preflen(ifindex, m_stWorkAddr));
        if (plan.note)
            NETLOG_MOD(NETINET6_DBGLEVEL, 0, "%s", plan.note);
        // A fix that goes on in spite of a host duplicate: the kernel's own
        // detection would find that host again and never let the address be
        // used.
        ret = applyAddrPlan(sock, plan, own, want, ifindex, m_eHostDupPolicy == eNET_fix_continue);
    }
    if (!ret) {
        // The kernel lets nothing send from a new address before its
        // duplicate address detection has ended: the step passes only once
        // the address can be used, so a test started right after the
        // connection sends from it.
        const Inet6AddrUse use = inet6_wait_usable(NETINET6_DBGLEVEL, ifindex, m_stWorkAddr);
        if (use != Inet6AddrUse::usable) {
            // An address nothing can use is not left on the device.
            const int held = inet6_dev_preflen(ifindex, m_stWorkAddr);
            // The length is read anew because the address may have gone during the wait; 0 then
            // means there is nothing to remove.
            if (held > 0 && !inet6_change_addr(sock, SIOCDIFADDR, m_stWorkAddr, held, ifindex))
                NETLOG(NETLOG_ERR, "address %s/%d not removed: %s", text6(m_stWorkAddr).c_str(), held,
                       strerror(errno));
            // Otherwise inet6_port_addr would go on naming an address the port has given up. An
            // attribute that holds another address is left alone.
            if (Steps::attrHolds(*this, "inet6_ip", m_stWorkAddr))
                writeSysCtrlConf("inet6_ip", text6(in6_addr{}).c_str());
            // 33 stands even when the policy lets a host duplicate pass, because the address is no
            // longer wanted on the device; 25 replaces it when the conflict stops the connection.
            ret = 33;
            if (use == Inet6AddrUse::failed) {
                // Another host answers for the address: a host duplicate that
                // the solicitation before missed. Its MAC is asked for once
                // more.
                NETLOG(NETLOG_WRN, "INET6 duplicate address detection failed for %s", text6(m_stWorkAddr).c_str());
                Steps::detectHostDuplicate(*this);
                // Set after the call, so that the kernel's verdict counts even if the new
                // solicitation gets no answer.
                conflict_hostdup = 1;
                if (Steps::conflictStops(*this, &reportConflict))
                    ret = 25;
            } else {
                NETLOG(NETLOG_ERR, "INET6 address %s not usable: %s", text6(m_stWorkAddr).c_str(),
                       use == Inet6AddrUse::absent ? "gone from the device"
                                                   : "its duplicate address detection has not ended");
            }
        }
    }
    if (!ret) {
        ip_status = eNET_step_pass;
        if (!Steps::attrHolds(*this, "inet6_ip", m_stWorkAddr))
            writeSysCtrlConf("inet6_ip", text6(m_stWorkAddr).c_str());
    }
    if (sock >= 0)
        close(sock);
    if (ret)
        ip_status = eNET_step_fail;
    if (reportConflict)
        reportNetConflict();
    NETLOG_MOD(NETINET6_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// Leaves its findings in the conflict fields, cleared first so that nothing from an earlier run
// counts; the return value is 0 in either case. Other ports are compared before the link is asked,
// and a clash among them makes the solicitation needless.
int CINET6NetConnect::detectINET6_conflict()
{
    conflict_addrdup = conflict_subndup = conflict_hostdup = 0;
    const int ownIndex = getBindDevIface();
    // Each port's own address, also on this port's device: an alias and
    // its parent asking for one address collide like two devices do.
    Steps::detectPortDuplicate(*this, in6_addr{}, [&](CNetBase& other, in6_addr* a, in6_addr*, bool* sameDev) {
        *sameDev = other.getBindDevIface() == ownIndex;
        *a = inet6_port_addr(other).addr;
        // A port without an address has nothing to compare, and false says so.
        return !isZero(*a);
    });
    if (!conflict_addrdup && !conflict_subndup) {
        // A solicitation needs the port's link-local address as its source.
        const int probe = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (probe >= 0) {
            // Called for its waiting alone: it returns once the bind succeeds or fails for good,
            // or after about five seconds. Port 0 keeps it from claiming a fixed port.
            bind_link_local(probe, ownIndex, 0);
            close(probe);
        }
        Steps::detectHostDuplicate(*this);
    }
    return 0;
}

int CINET6NetConnect::connectINET6_route() { return Steps::route(*this); }
int CINET6NetConnect::connectINET6_dns() { return Steps::dns(*this); }
int CINET6NetConnect::connectINET6_probe() { return Steps::probe(*this, probeHost6()); }

int CINET6NetConnect::disconnectNetINET6()
{
    NETLOG_MOD(NETINET6_DBGLEVEL, 0, "start ...");
    int ret = 0;
    int sock = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        ret = 11;
    } else {
        // The address this port recorded, read before the attributes are
        // reset; whatever else the device holds is not this port's.
        const Inet6PortAddr own = inet6_port_addr(*this);
        Steps::resetAttributes(*this);
        ret = applyAddrPlan(sock, inet6PlanAddress(own, nullptr, 0), own, Inet6PortAddr{}, getBindDevIface());
        if (!ret && m_eNetProto == eNET_proto_inet6_auto) {
            // What the device learnt from advertisements while this port's
            // autoconfiguration let it take them goes with the port, unless
            // another port of the device still relies on them.
            if (const int other = otherAutoconfiguringPort())
                NETLOG_MOD(NETINET6_DBGLEVEL, 0, "what advertisements taught the device stays: port %d autoconfigures it",
                           other);
            else if (inet6_forget_advertisements(NETINET6_DBGLEVEL, getBindDevIface()) != 0)
                ret = 41;
        }
        // The status is cleared just when all parts have gone. After a failure it is saved below
        // as it stands, so it does not claim a finished teardown.
        if (!ret)
            clearConnectionStatus();
        close(sock);
    }
    saveNetStatus();
    NETLOG_MOD(NETINET6_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// Returns the first port found, or 0 for none. A port counts when it shares the device, is set to
// autoconfiguration and has that step running, or passed with an address on record. One whose
// status cannot be read stays at unknown and does not count.
int CINET6NetConnect::otherAutoconfiguringPort()
{
    const int ifindex = getBindDevIface();
    int found = 0;
    Steps::forEachOtherPort(*this, [&](CNetBase& other, int port) {
        if (other.getBindDevIface() != ifindex || readNetProto(port) != eNET_proto_inet6_auto)
            return true;
        char text[128];
        enet_step_type step = eNET_step_unknown;
        if (other.readSysCtrlAttr("net-stat", "auto_status", text) == 0)
            readStatusType(text, &step);
        // Its connection is on its way, or up with an address: one that
        // stopped after its autoconfiguration (a conflict) holds nothing.
        in6_addr held{};
        if (step == eNET_step_pass && other.readSysCtrlConf("inet6_ip", text) == 0)
            readINET6Addr(text, &held);
        if (step == eNET_step_inprogress || (step == eNET_step_pass && !isZero(held)))
            found = port;
        return found == 0;
    });
    return found;
}

// --- files ---------------------------------------------------------------------

int CINET6NetConnect::onClearNetConfig()
{
    CBaseNetConnect::onClearNetConfig();
    // These values also hold for keys a configuration does not name: no address, no gateway, no
    // DNS servers.
    m_eAddrDupPolicy = m_eSubnDupPolicy = m_eHostDupPolicy = eNET_fix_noforce;
    dhcp_addr = ip_addr = gw_addr = dns1_addr = dns2_addr = in6_addr{};
    dhcp_port = 0;
    ip_preflen = with_gw = with_dns = 0;
    return 0;
}

int CINET6NetConnect::onLoadNetConfigBegin() { return CBaseNetConnect::onLoadNetConfigBegin(); }

// The base class gets each pair first. A key that is not known here is passed over with 0, not
// treated as an error.
int CINET6NetConnect::onLoadNetConfig(const char* key, const char* value)
{
    CBaseNetConnect::onLoadNetConfig(key, value);
    struct AddrKey {
        const char* key;
        in6_addr* field;
    };
    const AddrKey addrs[] = {{"dhcp_addr", &dhcp_addr},
                             {"ip_addr", &ip_addr},
                             {"gw_addr", &gw_addr},
                             {"dns1_addr", &dns1_addr},
                             {"dns2_addr", &dns2_addr}};
    for (const AddrKey& a : addrs)
        if (!strcmp(key, a.key)) {
            readINET6Addr(value, a.field);
            return 0;
        }
    if (!strcmp(key, "dhcp_port")) {
        int v = 0;
        readIntValue(value, &v);
        // Held in network order, with the low 16 bits kept: 547 is 0x0223 and is stored as the
        // bytes 02 23. onSaveNetConfig turns it back.
        dhcp_port = htons(static_cast<uint16_t>(v));
    } else if (!strcmp(key, "ip_preflen")) {
        readIntValue(value, &ip_preflen);
    } else if (!strcmp(key, "with_gw")) {
        readIntValue(value, &with_gw);
    } else if (!strcmp(key, "with_dns")) {
        readIntValue(value, &with_dns);
    }
    return 0;
}

int CINET6NetConnect::onLoadNetConfigEnd() { return CBaseNetConnect::onLoadNetConfigEnd(); }
int CINET6NetConnect::onSaveNetConfigBegin() { return CBaseNetConnect::onSaveNetConfigBegin(); }

// The keys written here are those onLoadNetConfig reads. A field added to one of the two has to be
// added to the other, or it is lost between a save and the next load.
int CINET6NetConnect::onSaveNetConfig(FILE* f)
{
    CBaseNetConnect::onSaveNetConfig(f);
    connkeys::writeAddr6(f, "dhcp_addr", dhcp_addr);
    connkeys::writeInt(f, "dhcp_port", ntohs(static_cast<uint16_t>(dhcp_port)));
    connkeys::writeAddr6(f, "ip_addr", ip_addr);
    connkeys::writeInt(f, "ip_preflen", ip_preflen);
    connkeys::writeInt(f, "with_gw", with_gw);
    connkeys::writeAddr6(f, "gw_addr", gw_addr);
    connkeys::writeInt(f, "with_dns", with_dns);
    connkeys::writeAddr6(f, "dns1_addr", dns1_addr);
    connkeys::writeAddr6(f, "dns2_addr", dns2_addr);
    return 0;
}

int CINET6NetConnect::onSaveNetConfigEnd() { return CBaseNetConnect::onSaveNetConfigEnd(); }

int CINET6NetConnect::onClearNetStatus()
{
    CBaseNetConnect::onClearNetStatus();
    clearConnectionStatus();
    return 0;
}

// Kept apart from onClearNetStatus so that a disconnect can forget the connection without clearing
// what the base class holds. With auto_status back at unknown, the next connect runs that step
// again.
void CINET6NetConnect::clearConnectionStatus()
{
    Steps::clearStatus(*this);
    m_iWorkPrefLen = 0;
    auto_status = dhcp_status = eNET_step_unknown;
    auto_ip_addr = auto_gw_addr = in6_addr{};
    auto_ip_preflen = 0;
    dhcp_srv_addr = dhcp_ip_addr = dhcp_gw_addr = dhcp_dns1_addr = dhcp_dns2_addr = in6_addr{};
    dhcp_srv_port = 0;
    dhcp_ip_preflen = dhcp_leasetime = 0;
}

int CINET6NetConnect::onLoadNetStatusBegin() { return CBaseNetConnect::onLoadNetStatusBegin(); }

// The shared keys are offered first and end the call when taken. The results loaded here are what
// lets connectNetINET6 skip a passed step and still fill the working values.
int CINET6NetConnect::onLoadNetStatus(const char* key, const char* value)
{
    CBaseNetConnect::onLoadNetStatus(key, value);
    if (Steps::loadStatusKey(*this, key, value))
        return 0;
    struct StepKey {
        const char* key;
        enet_step_type* field;
    };
    const StepKey steps[] = {{"auto_status", &auto_status}, {"dhcp_status", &dhcp_status}};
    for (const StepKey& s : steps)
        if (!strcmp(key, s.key)) {
            readStatusType(value, s.field);
            return 0;
        }
    struct AddrKey {
        const char* key;
        in6_addr* field;
    };
    const AddrKey addrs[] = {{"auto_ip_addr", &auto_ip_addr},     {"auto_gw_addr", &auto_gw_addr},
                             {"dhcp_srv_addr", &dhcp_srv_addr},   {"dhcp_ip_addr", &dhcp_ip_addr},
                             {"dhcp_gw_addr", &dhcp_gw_addr},     {"dhcp_dns1_addr", &dhcp_dns1_addr},
                             {"dhcp_dns2_addr", &dhcp_dns2_addr}};
    for (const AddrKey& a : addrs)
        if (!strcmp(key, a.key)) {
            readINET6Addr(value, a.field);
            return 0;
        }
    struct IntKey {
        const char* key;
        int32_t* field;
    };
    const IntKey ints[] = {{"auto_ip_preflen", &auto_ip_preflen},
                           {"dhcp_ip_preflen", &dhcp_ip_preflen},
                           {"dhcp_leasetime", &dhcp_leasetime}};
    for (const IntKey& i : ints)
        if (!strcmp(key, i.key)) {
            readIntValue(value, i.field);
            return 0;
        }
    if (!strcmp(key, "dhcp_srv_port")) {
        int v = 0;
        readIntValue(value, &v);
        dhcp_srv_port = htons(static_cast<uint16_t>(v));
    }
    return 0;
}

int CINET6NetConnect::onLoadNetStatusEnd()
{
    CBaseNetConnect::onLoadNetStatusEnd();
    // The port's own address while its device holds it, and the gateway.
    const Inet6PortAddr own = inet6_port_addr(*this);
    in6_addr g{};
    getINET6Info(nullptr, nullptr, &g);
    // Goes by the device, so a status that outlived its address shows none: a recorded address the
    // device does not hold has length 0 and leaves the working address all zero.
    m_stWorkAddr = own.preflen > 0 ? own.addr : in6_addr{};
    m_iWorkPrefLen = own.preflen;
    m_stWorkGw = g;
    m_iGwInUse = isZero(g) ? 0 : 1;
    Steps::loadWorkingDns(*this);
    return 0;
}

int CINET6NetConnect::onSaveNetStatusBegin() { return CBaseNetConnect::onSaveNetStatusBegin(); }

// onLoadNetStatus finds keys by name, so their order is free, but each name has to match there.
// The server port goes back to host order: the bytes 02 23 are written as 547.
int CINET6NetConnect::onSaveNetStatus(FILE* f)
{
    using namespace connkeys;
    CBaseNetConnect::onSaveNetStatus(f);
    Steps::saveConflictKeys(*this, f);
    writeStep(f, "auto_status", auto_status);
    writeAddr6(f, "auto_ip_addr", auto_ip_addr);
    writeInt(f, "auto_ip_preflen", auto_ip_preflen);
    writeAddr6(f, "auto_gw_addr", auto_gw_addr);
    writeStep(f, "dhcp_status", dhcp_status);
    writeAddr6(f, "dhcp_srv_addr", dhcp_srv_addr);
    writeInt(f, "dhcp_srv_port", ntohs(static_cast<uint16_t>(dhcp_srv_port)));
    writeAddr6(f, "dhcp_ip_addr", dhcp_ip_addr);
    writeInt(f, "dhcp_ip_preflen", dhcp_ip_preflen);
    writeAddr6(f, "dhcp_gw_addr", dhcp_gw_addr);
    writeAddr6(f, "dhcp_dns1_addr", dhcp_dns1_addr);
    writeAddr6(f, "dhcp_dns2_addr", dhcp_dns2_addr);
    writeInt(f, "dhcp_leasetime", dhcp_leasetime);
    Steps::saveStepKeys(*this, f);
    return 0;
}

int CINET6NetConnect::onSaveNetStatusEnd() { return CBaseNetConnect::onSaveNetStatusEnd(); }
