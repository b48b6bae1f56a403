#include "cb500inet6netconnect.h"

#include "netlog.h"

#include <cstdlib>
#include <cstring>

namespace {

bool isZero(const in6_addr& a) { return IN6_IS_ADDR_UNSPECIFIED(&a); }

}  // namespace

CB500INET6NetConnect::CB500INET6NetConnect(int iPortID, unsigned uiReceiver)
    : CINET6NetConnect(iPortID, uiReceiver), CB500NetConn_Helper()
{
}

CB500INET6NetConnect::~CB500INET6NetConnect() = default;

enet_proto_type CB500INET6NetConnect::b500Cmd2eNetProto(const void* setup, int size)
{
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
        if (!isAuto)
            ip_preflen = 64;
    }
    if (isStatic && s.with_gw_dns && s.with_gw > 0) {
        with_gw = 1;
        gw_addr = s.gw_addr;
    } else {
        with_gw = isAuto && s.with_gw_dns ? 1 : 0;
        gw_addr = in6_addr{};
    }
    if ((isStatic || isAuto) && s.with_gw_dns && s.with_dns > 0) {
        with_dns = s.with_dns < 2 ? s.with_dns : 2;
        dns1_addr = s.dns1_addr;
        dns2_addr = with_dns > 1 ? s.dns2_addr : in6_addr{};
    } else {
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
    r->ipsetup_type = isStatic ? eIPV6_type_static : isAuto ? eIPV6_type_auto : isDhcp ? eIPV6_type_dhcp : 0;
    copyText(r->bind_devname, sizeof r->bind_devname, m_szBindDevName, sizeof m_szBindDevName);
    r->with_vlan_tags = reportVlanTags(m_stNetStatVlan, r->vlan_tags);
    r->dhcp_step = eNetStep2eMeasStep(dhcp_status);
    r->dhcp_serv = dhcp_srv_addr;
    r->dhcp_port = dhcp_srv_port;
    r->dhcp_leasetime = dhcp_leasetime;
    r->ip_step = eNetStep2eMeasStep(ip_status);
    r->ip_addr = m_stWorkAddr;
    r->ip_preflen = m_iWorkPrefLen;
    r->gw_step = eNetStep2eMeasStep(gw_status);
    if (gw_status == eNET_step_pass && m_iGwInUse) {
        r->with_gw = 1;
        r->gw_addr = m_stWorkGw;
        r->gw_probed = m_iGwProbed;
        r->gw_available = gw_available;
    }
    r->dns_step = eNetStep2eMeasStep(dns_status);
    if (m_iDnsCount > 0) {
        if (!isZero(m_stWorkDns1)) {
            r->with_dns = 1;
            r->dns1_addr = m_stWorkDns1;
            r->dns1_probed = m_iDns1Probed;
            r->dns1_available = dns1_available;
        }
        if (!isZero(m_stWorkDns2)) {
            r->with_dns = 2;
            r->dns2_addr = m_stWorkDns2;
            r->dns2_probed = m_iDns2Probed;
            r->dns2_available = dns2_available;
        }
    }
    if (isStatic || isAuto || isDhcp) {
        r->overall_step = em_step_pass;
        const struct {
            bool applies;
            enet_step_type step;
        } order[] = {
            {isAuto, auto_status},
            {isDhcp, dhcp_status},
            {true, ip_status},
            {m_iGwInUse > 0, gw_status},
            {m_iDnsCount > 0, dns_status},
            {m_iProbeWanted != 0, m_eProbeStatus},
        };
        for (const auto& o : order)
            if (o.applies && o.step != eNET_step_pass) {
                r->overall_step = eNetStep2eMeasStep(o.step);
                break;
            }
        // A failed step ends the connection wherever it stands: a VLAN level
        // that cannot be made fails the address step before the DHCP or
        // autoconfiguration step ahead of it has begun.
        for (const auto& o : order)
            if (o.applies && o.step == eNET_step_fail)
                r->overall_step = em_step_fail;
    }
    if (type)
        *type = eIPC_rpt_IPV6_result;
    if (size)
        *size = sizeof *r;
    return r;
}

int CB500INET6NetConnect::fixNetResult(int running, void* record, int, int size)
{
    if (!record || size < static_cast<int>(sizeof(stIPC_IPV6_result)))
        return 0;
    auto* r = static_cast<stIPC_IPV6_result*>(record);
    if (running && (r->overall_step == em_step_unknown || r->overall_step == em_step_init))
        r->overall_step = em_step_inprogress;
    r->switch_on = running ? 1 : 0;
    return 0;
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
    c->ipconflict_type = conflict_addrdup   ? eIP_conflict_addrdup
                         : conflict_subndup ? eIP_conflict_subndup
                         : conflict_hostdup ? eIP_conflict_hostdup
                                            : eIP_conflict_none;
    c->port_this = m_iPortID;
    c->addr_this = m_stWorkAddr;
    c->pref_this = m_iWorkPrefLen;
    if (conflict_addrdup || conflict_subndup) {
        const int other = conflict_addrdup ? addrdup_portnum : subndup_portnum;
        CNetBase port(other, m_uiReceiver);
        port.init();
        port.getINET6Info(&c->addr_other, &c->pref_other, nullptr);
        c->port_other = other;
    } else if (conflict_hostdup) {
        c->host_ip = m_stWorkAddr;
        memcpy(c->host_mac, hostdup_macaddr, 6);
    }
    if (type)
        *type = eIPC_rpt_IPV6_conflict;
    if (size)
        *size = sizeof *c;
    return c;
}

int CB500INET6NetConnect::fixNetConflict(void*, int, int) { return 0; }
