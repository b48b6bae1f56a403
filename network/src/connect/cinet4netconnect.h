// CINET4NetConnect: an IPv4 connection on a port, static ("inet4-static") or
// through the agent's own DHCP client ("inet4-dhcp"). A connect runs fixed
// steps, each with a status of its own (DHCP, address, route, DNS, probe);
// before it sets the address it looks for conflicts with the unit's other
// ports and on the wire, and a conflict stops the connection or not by the
// policy the client sets with a fix. The address and mask go onto the bind
// device; gateway and DNS servers only into the port's "inet4_*" attributes.
//
// Steps already at "pass" in the loaded status are skipped: that is how a fix
// continues a connection stopped at a conflict.
#pragma once

#include "cbasenetconnect.h"
#include "dhcp4_wire.h"
#include "inet4_wire.h"

#include <netinet/in.h>

enum enet_fix_type : int32_t {
    eNET_fix_noforce = 0,
    eNET_fix_abort = 1,
    eNET_fix_continue = 2,
};

// Manual client identifier and FQDN bytes kept: what one line of net-conf can
// hold as hexadecimal text (the record carries up to 64).
constexpr int kDhcpOptBytesMax = 63;

struct dhcp_offer {
    in_addr server;  // the server identifier, else the sender's address
    uint32_t port;   // the sender's UDP port, network order
    in_addr yiaddr;
};

// The steps and reports shared with the IPv6 connection (inet_steps.h,
// inet_reports.h), over the address family.
template <class Fam, class Conn>
struct InetSteps;
template <class Fam, class Conn>
struct InetReports;

class CINET4NetConnect : public CBaseNetConnect {
    template <class Fam, class Conn>
    friend struct InetSteps;
    template <class Fam, class Conn>
    friend struct InetReports;

public:
    CINET4NetConnect(int iPortID, unsigned uiReceiver);
    ~CINET4NetConnect() override;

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

    // Added virtual operations: the client options and the parameter request
    // list of the DHCP messages. Each returns the bytes it wrote.
    virtual int dhcp_FillPacketOptions(int is_request, koin4_dhcp_packet* packet, int pos);
    virtual int dhcp_FillParamReqList(koin4_dhcp_packet* packet, int pos);

    int connectNetINET4();
    int connectINET4_ip();
    int connectINET4_route();
    int connectINET4_dns();
    int connectINET4_probe();
    int detectINET4_conflict();
    int disconnectNetINET4();
    int connectINET4_dhcp(int renew);

    // DHCP helpers.
    int dhcp_CreateRecvSock();
    int dhcp_SysCtl_NonLocalBind(int on);

    // The probe host names (NETCONN_PROBEHOST4, else "example.com").
    static const char* probeHost4();

    static int& NETINET4_DBGLEVEL;
    static int& NETINET4_DBGDHCP;

protected:
    // One received reply for this client (frame checked, xid of the phase,
    // MAC): 1 with *reply filled, 0 at the deadline, -1 on the exit flag.
    int dhcp_RecvReply(int psock, int usock, uint32_t xid, int64_t deadlineUs, Dhcp4Reply* reply, in_addr* from,
                       uint16_t* fromPort);
    Dhcp4ClientOptions dhcpClientOptions() const;
    // Every step status and what the steps found (not the DHCP client's
    // lease state): what a disconnect clears.
    void clearConnectionStatus();
    // A refused renewal: the lease's address off the device, the attributes
    // and the steps after the DHCP step back to none.
    void dropRefusedLease(in_addr refused);
    // The port's own address off its device, its attributes and the steps
    // after the DHCP step back to none.
    void dropOwnAddress();
    // After a renewal: a lease moved to another address or mask leaves its
    // old address behind first; a gateway or DNS server the acknowledgement
    // changed is set again by its step.
    void leaveMovedLease();
    void redoChangedSteps();

    // --- configuration ---
    enet_fix_type m_eAddrDupPolicy;
    enet_fix_type m_eSubnDupPolicy;
    enet_fix_type m_eHostDupPolicy;
    int32_t m_iDhcpUnicast;
    int32_t dhcp_renew;
    int32_t m_iDhcpTTL;
    in_addr dhcp_addr;
    uint32_t dhcp_port;
    int32_t with_dhcpopt_hostname;
    char dhcpopt_hostname[64];
    int32_t with_dhcpopt_clientid;
    int32_t dhcpopt_clientid_man;
    int32_t dhcpopt_clientid_len;
    uint8_t dhcpopt_clientid[64];
    int32_t with_dhcpopt_clientfqdn;
    int32_t dhcpopt_clientfqdn_man;
    int32_t dhcpopt_clientfqdn_len;
    uint8_t dhcpopt_clientfqdn[64];
    int32_t with_dhcpopt_vendorclassid;
    char dhcpopt_vendorclassid[64];
    in_addr ip_addr;
    in_addr ip_mask;
    int32_t with_gw;
    in_addr gw_addr;
    int32_t with_dns;
    in_addr dns1_addr;
    in_addr dns2_addr;

    // --- status ---
    int32_t conflict_addrdup;
    int32_t conflict_subndup;
    int32_t conflict_hostdup;
    int32_t addrdup_portnum;
    int32_t subndup_portnum;
    uint8_t hostdup_macaddr[8];
    enet_step_type dhcp_status;
    in_addr dhcp_srv_addr;
    uint32_t dhcp_srv_port;
    uint32_t dhcp_dis_xid;
    uint32_t dhcp_req_xid;
    in_addr dhcp_ip_addr;
    in_addr dhcp_ip_mask;
    in_addr dhcp_gw_addr;
    in_addr dhcp_dns1_addr;
    in_addr dhcp_dns2_addr;
    int32_t dhcp_leasetime;
    enet_step_type ip_status;
    in_addr m_stWorkAddr;
    in_addr m_stWorkMask;
    int32_t m_iGwInUse;
    enet_step_type gw_status;
    in_addr m_stWorkGw;
    int32_t m_iDnsCount;
    enet_step_type dns_status;
    in_addr m_stWorkDns1;
    in_addr m_stWorkDns2;
    int32_t m_iProbeWanted;
    enet_step_type m_eProbeStatus;
    int32_t m_iGwProbed;
    int32_t gw_available;
    int32_t m_iDns1Probed;
    int32_t dns1_available;
    int32_t m_iDns2Probed;
    int32_t dns2_available;

    // --- DHCP client state ---
    char m_szDhcpDevName[64];
    uint8_t m_ucHwType;
    uint8_t m_ucHwLen;
    uint8_t m_ucHwAddr[16];
    uint32_t m_uiDiscoverXid;
    in_addr m_stRequested;
    int32_t m_iOffers;
    dhcp_offer m_stOffers[4];
    uint32_t m_uiRequestXid;
    struct {
        int32_t acknowledged;
        in_addr server;
        uint32_t port;
        in_addr yiaddr;
        in_addr mask;
        in_addr router;
        in_addr dns1;
        in_addr dns2;
        int32_t leasetime;
    } m_stAck;
};

// The IPv4 address a port records as its own ("inet4_ip"), and how its
// device holds it: ports that share a device (and its label) each have
// theirs on it, so the device's first address may well be another port's.
struct Inet4PortAddr {
    in_addr addr;
    Inet4Held held;
};
Inet4PortAddr inet4_port_addr(CNetBase& port);
// The same for another port of the unit, whatever its kind: a PPP port's is
// the address of its own PPP device, which it does not record.
Inet4PortAddr inet4_other_addr(CNetBase& port);
// How the device of the bind device bind holds the address a (under any of
// its labels; the bind device's own label first).
Inet4Held inet4_dev_holds(const char* bind, in_addr a);
