/*
 * Copies IPv4 setup and fix records into the connection's fields and builds result and conflict
 * records from its state. A setup goes to m_eNetConfProto and m_stNetConfVlan, while the result
 * reads m_eNetProto and m_stNetStatVlan, which are not written here, so a report need not match
 * the last setup applied. Both report builders start from a zeroed block, let the Reports helpers
 * fill the shared part, add the mask, and set type and size last. The block then belongs to the
 * caller.
 */
#include "cb500inet4netconnect.h"

#include "inet_reports.h"
#include "netlog.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>

namespace {

using Reports = InetReports<InetFamily4, CINET4NetConnect>;

}  // namespace

CB500INET4NetConnect::CB500INET4NetConnect(int iPortID, unsigned uiReceiver)
    : CINET4NetConnect(iPortID, uiReceiver), CB500NetConn_Helper()
{
}

CB500INET4NetConnect::~CB500INET4NetConnect() = default;

enet_proto_type CB500INET4NetConnect::b500Cmd2eNetProto(const void* setup, int size)
{
    // A record must be complete before its first four bytes are taken as the type. They are copied
    // out, so setup needs no alignment.
    if (!setup || size < static_cast<int>(sizeof(stIPC_IPV4_setup)))
        return eNET_proto_off;
    int32_t type;
    memcpy(&type, setup, sizeof type);
    if (type == eIPV4_type_dhcp)
        return eNET_proto_inet4_dhcp;
    if (type == eIPV4_type_static)
        return eNET_proto_inet4_static;
    return eNET_proto_off;
}

int CB500INET4NetConnect::onApplyNetConfig(const void* setup)
{
    NETLOG_MOD(NETINET4_DBGLEVEL, 0, "start ...");
    if (!setup) {
        NETLOG_MOD(NETINET4_DBGLEVEL, 0, "done!(ret=%d)", 1);
        return -1;
    }
    stIPC_IPV4_setup s;
    // No size comes with the pointer, so setup must hold a full stIPC_IPV4_setup.
    memcpy(&s, setup, sizeof s);
    m_eNetConfProto = b500Cmd2eNetProto(setup, sizeof s);
    const bool isStatic = s.ipsetup_type == eIPV4_type_static;
    const bool isDhcp = s.ipsetup_type == eIPV4_type_dhcp;

    applyVlanTags(&m_stNetConfVlan, s.with_vlan_tags, s.vlan_tags);
    m_iDhcpUnicast = s.with_dhcp_unicast ? 1 : 0;
    dhcp_addr.s_addr = s.with_dhcp_serv > 0 && s.dhcp_serv.s_addr != 0 ? s.dhcp_serv.s_addr : INADDR_BROADCAST;
    // Only the low 16 bits count, taken as already in network order: a field of 0x10000 leaves 0
    // and so gets port 67.
    dhcp_port = s.with_dhcp_serv > 0 && (s.dhcp_port & 0xFFFF) != 0 ? (s.dhcp_port & 0xFFFF) : htons(67);
    // The option steps from here to the vendor class only switch options on; one that is absent or
    // empty leaves its fields as they were.
    if (s.with_dhcpopt_hostname && s.dhcpopt_hostname[0]) {
        with_dhcpopt_hostname = 1;
        copyText(dhcpopt_hostname, sizeof dhcpopt_hostname, s.dhcpopt_hostname, sizeof s.dhcpopt_hostname);
    }
    // An automatic client id needs no bytes. A manual one needs at least 2: a length of 1 switches
    // nothing on, and one above kDhcpOptBytesMax is cut to it before the copy.
    if (s.with_dhcpopt_clientid && !s.dhcpopt_clientid_man) {
        with_dhcpopt_clientid = 1;
        dhcpopt_clientid_man = 0;
    } else if (s.with_dhcpopt_clientid && s.dhcpopt_clientid_man && s.dhcpopt_clientid_len > 1) {
        with_dhcpopt_clientid = 1;
        dhcpopt_clientid_man = 1;
        dhcpopt_clientid_len = s.dhcpopt_clientid_len > kDhcpOptBytesMax ? kDhcpOptBytesMax : s.dhcpopt_clientid_len;
        memcpy(dhcpopt_clientid, s.dhcpopt_clientid, static_cast<size_t>(dhcpopt_clientid_len));
    }
    if (s.with_dhcpopt_clientfqdn && !s.dhcpopt_clientfqdn_man) {
        with_dhcpopt_clientfqdn = 1;
        dhcpopt_clientfqdn_man = 0;
    } else if (s.with_dhcpopt_clientfqdn && s.dhcpopt_clientfqdn_man && s.dhcpopt_clientfqdn_len > 3) {
        // A manual value needs at least 4 bytes here, against 2 for the client id.
        with_dhcpopt_clientfqdn = 1;
        dhcpopt_clientfqdn_man = 1;
        dhcpopt_clientfqdn_len = s.dhcpopt_clientfqdn_len > kDhcpOptBytesMax ? kDhcpOptBytesMax : s.dhcpopt_clientfqdn_len;
        memcpy(dhcpopt_clientfqdn, s.dhcpopt_clientfqdn, static_cast<size_t>(dhcpopt_clientfqdn_len));
    }
    if (s.with_dhcpopt_vendorclassid && s.dhcpopt_vendorclassid[0]) {
        with_dhcpopt_vendorclassid = 1;
        copyText(dhcpopt_vendorclassid, sizeof dhcpopt_vendorclassid, s.dhcpopt_vendorclassid,
                 sizeof s.dhcpopt_vendorclassid);
    }
    ip_addr = isStatic ? s.ip_addr : in_addr{};
    ip_mask = isStatic ? s.ip_mask : in_addr{};
    // A static gateway needs both with_gw_dns and a positive with_gw. For DHCP, with_gw_dns alone
    // sets with_gw to 1 and the address stays zero.
    if (isStatic && s.with_gw_dns && s.with_gw > 0) {
        with_gw = 1;
        gw_addr = s.gw_addr;
    } else {
        with_gw = isDhcp && s.with_gw_dns ? 1 : 0;
        gw_addr.s_addr = 0;
    }
    if (isStatic && s.with_gw_dns && s.with_dns > 0) {
        // A count of 5 becomes 2, as there are only two address fields.
        with_dns = s.with_dns < 2 ? s.with_dns : 2;
        dns1_addr = s.dns1_addr;
        dns2_addr = s.dns2_addr;
    } else {
        with_dns = isDhcp && s.with_gw_dns ? 2 : 0;
        dns1_addr.s_addr = dns2_addr.s_addr = 0;
    }
    NETLOG_MOD(NETINET4_DBGLEVEL, 0, "done!(ret=%d)", 0);
    return 0;
}

int CB500INET4NetConnect::onApplyFixConfig(const void* fix)
{
    NETLOG_MOD(NETINET4_DBGLEVEL, 0, "start ...");
    if (!fix) {
        NETLOG_MOD(NETINET4_DBGLEVEL, 0, "done!(ret=%d)", 1);
        return -1;
    }
    stIPC_IPNET_fix f;
    memcpy(&f, fix, sizeof f);
    // The record's single fix type sets all three duplicate policies alike.
    m_eAddrDupPolicy = m_eSubnDupPolicy = m_eHostDupPolicy = eB500Fixtype2eNetFixtype(f.ipfix_type);
    dhcp_renew = f.dhcp_renew ? 1 : 0;
    NETLOG_MOD(NETINET4_DBGLEVEL, 0, "done!(ret=%d)", 0);
    return 0;
}

void* CB500INET4NetConnect::readNetResult(int, int* type, int* size)
{
    if (type)
        *type = 0;
    if (size)
        *size = 0;
    auto* r = static_cast<stIPC_IPV4_result*>(calloc(1, sizeof(stIPC_IPV4_result)));
    if (!r)
        return nullptr;
    const bool dhcp = m_eNetProto == eNET_proto_inet4_dhcp;
    r->ipsetup_type = m_eNetProto == eNET_proto_inet4_static ? eIPV4_type_static : dhcp ? eIPV4_type_dhcp : 0;
    copyText(r->bind_devname, sizeof r->bind_devname, m_szBindDevName, sizeof m_szBindDevName);
    r->with_vlan_tags = reportVlanTags(m_stNetStatVlan, r->vlan_tags);
    Reports::fillResult(*this, r);
    // Written after fillResult, so this mask is the one that stands in the report.
    r->ip_mask = m_stWorkMask;
    if (m_eNetProto == eNET_proto_inet4_static || dhcp)
        r->overall_step = Reports::overallStep(*this, {{dhcp, dhcp_status}});
    if (type)
        *type = eIPC_rpt_IPV4_result;
    if (size)
        *size = sizeof *r;
    return r;
}

int CB500INET4NetConnect::fixNetResult(int running, void* record, int, int size)
{
    return fixResult<stIPC_IPV4_result>(running, record, size);
}

void* CB500INET4NetConnect::readNetConflict(int* type, int* size)
{
    if (type)
        *type = 0;
    if (size)
        *size = 0;
    auto* c = static_cast<stIPC_IPV4_conflict*>(calloc(1, sizeof(stIPC_IPV4_conflict)));
    if (!c)
        return nullptr;
    Reports::fillConflict(*this, c, [](CNetBase& port, stIPC_IPV4_conflict* rec) {
        // The other port's own address, not the first of a device it shares.
        const Inet4PortAddr other = inet4_other_addr(port);
        rec->addr_other = other.addr;
        // When no address is held, no mask is written here.
        if (other.held.held)
            rec->mask_other = inet4Mask(other.held.preflen);
    });
    c->mask_this = m_stWorkMask;
    if (type)
        *type = eIPC_rpt_IPV4_conflict;
    if (size)
        *size = sizeof *c;
    return c;
}

int CB500INET4NetConnect::fixNetConflict(void*, int, int) { return 0; }
