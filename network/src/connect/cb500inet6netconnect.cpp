/*
 * Translates IPv6 setup and fix records into connection fields, and the connection's state into
 * report records, for the kinds auto, DHCPv6 and static. onApplyNetConfig sets the address,
 * gateway and DNS fields anew for each kind, auto's prefix length excepted. A report is built in a
 * zeroed block that passes to the caller; type and size stay 0 until it is filled, so a failed
 * allocation leaves them 0 beside the null return.
 */
#include "cb500inet6netconnect.h"

#include "inet_reports.h"
#include "netlog.h"

#include <cstdlib>
#include <cstring>

namespace {

using Reports = InetReports<InetFamily6, CINET6NetConnect>;

}  // namespace

CB500INET6NetConnect::CB500INET6NetConnect(int iPortID, unsigned uiReceiver)
    : CINET6NetConnect(iPortID, uiReceiver), CB500NetConn_Helper()
{
}

CB500INET6NetConnect::~CB500INET6NetConnect() = default;

enet_proto_type CB500INET6NetConnect::b500Cmd2eNetProto(const void* setup, int size)
{
    // A short record counts as off rather than being read in part.
    if (!setup || size < static_cast<int>(sizeof(stIPC_IPV6_setup)))
        return eNET_proto_off;
    int32_t type;
    memcpy(&type, setup, sizeof type);
    switch (type) {
    case eIPV6_type_auto:
        return eNET_proto_inet6_auto;
    case eIPV6_type_dhcp:
        return eNET_proto_inet6_dhcp;
    case eIPV6_type_static:
        return eNET_proto_inet6_static;
    default:
        return eNET_proto_off;
    }
}

int CB500INET6NetConnect::onApplyNetConfig(const void* setup)
{
    NETLOG_MOD(NETINET6_DBGLEVEL, 0, "start ...");
    if (!setup) {
        NETLOG_MOD(NETINET6_DBGLEVEL, 0, "done!(ret=%d)", 1);
        return -1;
    }
    stIPC_IPV6_setup s;
    // The call has no size to check by, so setup must hold a full stIPC_IPV6_setup.
    memcpy(&s, setup, sizeof s);
    m_eNetConfProto = b500Cmd2eNetProto(setup, sizeof s);
    const bool isStatic = s.ipsetup_type == eIPV6_type_static;
    const bool isAuto = s.ipsetup_type == eIPV6_type_auto;
    const bool isDhcp = s.ipsetup_type == eIPV6_type_dhcp;
    applyVlanTags(&m_stNetConfVlan, s.with_vlan_tags, s.vlan_tags);
    if (isStatic) {
        ip_addr = s.ip_addr;
        ip_preflen = s.ip_preflen;
    } else {
        ip_addr = in6_addr{};
        // DHCPv6 and unknown types get 64; auto keeps the length already in the field.
        if (!isAuto)
            ip_preflen = 64;
    }
    if (isStatic && s.with_gw_dns && s.with_gw > 0) {
        with_gw = 1;
        gw_addr = s.gw_addr;
    } else {
        // Auto with with_gw_dns set gets with_gw 1 and a zero address; DHCPv6 gets 0 even with
        // that flag.
        with_gw = isAuto && s.with_gw_dns ? 1 : 0;
        gw_addr = in6_addr{};
    }
    if ((isStatic || isAuto) && s.with_gw_dns && s.with_dns > 0) {
        // Static and auto both take servers from the record, at most two: a count of 3 becomes 2,
        // while 1 clears the second address whatever the record holds there.
        with_dns = s.with_dns < 2 ? s.with_dns : 2;
        dns1_addr = s.dns1_addr;
        dns2_addr = with_dns > 1 ? s.dns2_addr : in6_addr{};
    } else {
        // For DHCPv6 the record's own servers are ignored: with_gw_dns yields a count of 2 with
        // zero addresses.
        with_dns = isDhcp && s.with_gw_dns ? 2 : 0;
        dns1_addr = dns2_addr = in6_addr{};
    }
    NETLOG_MOD(NETINET6_DBGLEVEL, 0, "done!(ret=%d)", 0);
    return 0;
}

int CB500INET6NetConnect::onApplyFixConfig(const void* fix)
{
    NETLOG_MOD(NETINET6_DBGLEVEL, 0, "start ...");
    if (!fix) {
        NETLOG_MOD(NETINET6_DBGLEVEL, 0, "done!(ret=%d)", 1);
        return -1;
    }
    stIPC_IPNET_fix f;
    memcpy(&f, fix, sizeof f);
    m_eAddrDupPolicy = m_eSubnDupPolicy = m_eHostDupPolicy = eB500Fixtype2eNetFixtype(f.ipfix_type);
    NETLOG_MOD(NETINET6_DBGLEVEL, 0, "done!(ret=%d)", 0);
    return 0;
}

void* CB500INET6NetConnect::readNetResult(int, int* type, int* size)
{
    if (type)
        *type = 0;
    if (size)
        *size = 0;
    auto* r = static_cast<stIPC_IPV6_result*>(calloc(1, sizeof(stIPC_IPV6_result)));
    if (!r)
        return nullptr;
    const bool isAuto = m_eNetProto == eNET_proto_inet6_auto;
    const bool isDhcp = m_eNetProto == eNET_proto_inet6_dhcp;
    const bool isStatic = m_eNetProto == eNET_proto_inet6_static;
    // A kind outside these three is reported as type 0, and its overall step is not computed
    // below.
    r->ipsetup_type = isStatic ? eIPV6_type_static : isAuto ? eIPV6_type_auto : isDhcp ? eIPV6_type_dhcp : 0;
    copyText(r->bind_devname, sizeof r->bind_devname, m_szBindDevName, sizeof m_szBindDevName);
    r->with_vlan_tags = reportVlanTags(m_stNetStatVlan, r->vlan_tags);
    Reports::fillResult(*this, r);
    r->ip_preflen = m_iWorkPrefLen;
    // At most one of the two flags is true, as m_eNetProto holds one kind; for static both are
    // false.
    if (isStatic || isAuto || isDhcp)
        r->overall_step = Reports::overallStep(*this, {{isAuto, auto_status}, {isDhcp, dhcp_status}});
    if (type)
        *type = eIPC_rpt_IPV6_result;
    if (size)
        *size = sizeof *r;
    return r;
}

int CB500INET6NetConnect::fixNetResult(int running, void* record, int, int size)
{
    return fixResult<stIPC_IPV6_result>(running, record, size);
}

void* CB500INET6NetConnect::readNetConflict(int* type, int* size)
{
    if (type)
        *type = 0;
    if (size)
        *size = 0;
    auto* c = static_cast<stIPC_IPV6_conflict*>(calloc(1, sizeof(stIPC_IPV6_conflict)));
    if (!c)
        return nullptr;
    Reports::fillConflict(*this, c, [](CNetBase& port, stIPC_IPV6_conflict* rec) {
        // The other port's own address: its device may hold other ports' too.
        const Inet6PortAddr other = inet6_port_addr(port);
        rec->addr_other = other.addr;
        rec->pref_other = other.preflen;
    });
    // The port's own prefix length goes in after the shared filling, since the callback deals only
    // with the other port.
    c->pref_this = m_iWorkPrefLen;
    if (type)
        *type = eIPC_rpt_IPV6_conflict;
    if (size)
        *size = sizeof *c;
    return c;
}

int CB500INET6NetConnect::fixNetConflict(void*, int, int) { return 0; }
