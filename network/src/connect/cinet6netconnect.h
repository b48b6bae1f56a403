// CINET6NetConnect: an IPv6 connection on a port, static ("inet6-static"),
// from router advertisements through the kernel's stateless
// autoconfiguration ("inet6-auto"), or with one DHCPv6 Solicit
// ("inet6-dhcp"). A connect runs fixed steps, each with a status of its own
// (autoconfiguration or DHCPv6, address, route, DNS, probe); before it sets
// the address it looks for the address on the unit's other ports and on the
// wire (neighbour solicitation), and a conflict stops the connection or not
// by the policy of a fix. The address goes onto the bind device; gateway and
// DNS servers only into the port's "inet6_*" attributes.
//
// Steps already at "pass" in the loaded status are skipped: that is how a fix
// continues a connection stopped at a conflict.
#pragma once

#include "cbasenetconnect.h"
#include "cinet4netconnect.h"
#include "inet6_wire.h"

#include <netinet/in.h>

class CINET6NetConnect : public CBaseNetConnect {
    template <class Fam, class Conn>
    friend struct InetSteps;
    template <class Fam, class Conn>
    friend struct InetReports;

public:
    CINET6NetConnect(int iPortID, unsigned uiReceiver);
    ~CINET6NetConnect() override;

    int connectNet() override;
    int disconnectNet(int report) override;
    int isNeedDisconnect(const void* setup) override;
    int onClearNetConfig() override;
    int onLoadNetConfigBegin() override;
    int onLoadNetConfig(const char* key, const char* value) override;
    int onLoadNetConfigEnd() override;
    int onSaveNetConfigBegin() override;
    int onSaveNetConfig(FILE* file) override;
    int onSaveNetConfigEnd() override;
    int onClearNetStatus() override;
    int onLoadNetStatusBegin() override;
    int onLoadNetStatus(const char* key, const char* value) override;
    int onLoadNetStatusEnd() override;
    int onSaveNetStatusBegin() override;
    int onSaveNetStatus(FILE* file) override;
    int onSaveNetStatusEnd() override;

    // Added virtual operation: address and host duplicates; always 0.
    virtual int detectINET6_conflict();

    int connectNetINET6();
    int connectINET6_ip();
    int connectINET6_route();
    int connectINET6_dns();
    int connectINET6_probe();
    int disconnectNetINET6();
    int connectINET6_auto();
    int connectINET6_dhcp();

    // The probe host name (NETCONN_PROBEHOST6, else "example.com").
    static const char* probeHost6();

    static int& NETINET6_DBGLEVEL;
    static int& NETINET6_DBGAUTO;
    static int& NETINET6_DBGDHCP;

protected:
    // Every step status and what the steps found: what a disconnect clears.
    void clearConnectionStatus();
    // Another open port of this port's device whose autoconfiguration runs,
    // or passed and gave it its address: its port id, 0 when there is none.
    int otherAutoconfiguringPort();

    // --- configuration ---
    enet_fix_type m_eAddrDupPolicy;
    enet_fix_type m_eSubnDupPolicy;
    enet_fix_type m_eHostDupPolicy;
    in6_addr dhcp_addr;
    uint32_t dhcp_port;
    in6_addr ip_addr;
    int32_t ip_preflen;
    int32_t with_gw;
    in6_addr gw_addr;
    int32_t with_dns;
    in6_addr dns1_addr;
    in6_addr dns2_addr;

    // --- status ---
    int32_t conflict_addrdup;
    int32_t conflict_subndup;
    int32_t conflict_hostdup;
    int32_t addrdup_portnum;
    int32_t subndup_portnum;
    uint8_t hostdup_macaddr[8];
    enet_step_type auto_status;
    in6_addr auto_ip_addr;
    int32_t auto_ip_preflen;
    in6_addr auto_gw_addr;
    enet_step_type dhcp_status;
    in6_addr dhcp_srv_addr;
    uint32_t dhcp_srv_port;
    in6_addr dhcp_ip_addr;
    int32_t dhcp_ip_preflen;
    in6_addr dhcp_gw_addr;
    in6_addr dhcp_dns1_addr;
    in6_addr dhcp_dns2_addr;
    int32_t dhcp_leasetime;
    enet_step_type ip_status;
    in6_addr m_stWorkAddr;
    int32_t m_iWorkPrefLen;
    int32_t m_iGwInUse;
    enet_step_type gw_status;
    in6_addr m_stWorkGw;
    int32_t m_iDnsCount;
    enet_step_type dns_status;
    in6_addr m_stWorkDns1;
    in6_addr m_stWorkDns2;
    int32_t m_iProbeWanted;
    enet_step_type m_eProbeStatus;
    int32_t m_iGwProbed;
    int32_t gw_available;
    int32_t m_iDns1Probed;
    int32_t dns1_available;
    int32_t m_iDns2Probed;
    int32_t dns2_available;
};

// The kernel's autoconfiguration of the interface on (accept_ra,
// accept_ra_defrtr by with_router, dad_transmits, router_solicitations,
// autoconf) or off. Always 0.
int inet6_autoconf_sysctl_switch(int level, int ifindex, int on, int with_router);
// The interface taken down and brought up promiscuous, the rtnetlink socket
// drained; the flags it had before, or 0 on failure.
unsigned inet6_conf_init(int level, int ifindex, int sock, int nl_sock);
// The interface's flags set back to flags; its flags afterwards, or 0.
unsigned inet6_conf_clean(int level, int ifindex, int sock, unsigned flags);
// Takes from the interface what the kernel learnt from router
// advertisements (inet6AddrFromAdvertisement, inet6RouteFromAdvertisement),
// after switching its autoconfiguration off; 0, or -1 when something of it
// stays.
int inet6_forget_advertisements(int level, int ifindex);
// The first link-local address of the interface; 0, or -1.
int get_link_localaddr(int ifindex, in6_addr* out);
// SIOCSIFADDR or SIOCDIFADDR of the address with its prefix length on the
// interface; true on success.
bool inet6_change_addr(int sock, unsigned long req, const in6_addr& addr, int preflen, int ifindex);
// The prefix length the interface holds the address with (any of its
// addresses in /proc/net/if_inet6, not only the first); 0 when it does not.
int inet6_dev_preflen(int ifindex, const in6_addr& addr);
// The address a port records as its own ("inet6_ip") with the prefix length
// its bind device holds it with: on a device that several ports share, the
// device's first address may well be another port's.
Inet6PortAddr inet6_port_addr(CNetBase& port);
// What the kernel lets an address of a device be used for: a new address
// stays tentative while the kernel's duplicate address detection asks the
// link for it (a second or two); it fails when another host answers.
enum class Inet6AddrUse { absent, usable, tentative, failed };
// The use that the flags of a held address (/proc/net/if_inet6) allow.
Inet6AddrUse inet6AddrUseOf(unsigned flags);
// How long the detection of a new address may take on a device with these
// settings (router_solicitation_delay in seconds, dad_transmits,
// retrans_time_ms), with room for a busy machine; at most a minute.
int64_t inet6DadBoundMs(int delaySeconds, int transmits, int retransMs);
// The address's use on the interface now.
Inet6AddrUse inet6_addr_use(int ifindex, const in6_addr& addr);
// Waits while the address is tentative, up to the bound of its device's
// settings or the exit flag; the use it has then.
Inet6AddrUse inet6_wait_usable(int level, int ifindex, const in6_addr& addr);
// Adds the address without the kernel's duplicate address detection
// (rtnetlink, IFA_F_NODAD); true on success, else errno is set.
bool inet6_add_addr_nodad(int ifindex, const in6_addr& addr, int preflen);
// Binds sock to the port's link-local address and port, once the address is
// no longer tentative (at most about 5 s); bind's result.
int bind_link_local(int sock, int ifindex, uint16_t port);
// Sends the Solicit for mac on the socket; always 0.
int dhcp_send_solicit(int sock, int ifindex, const uint8_t mac[6]);
