// Wire records of the IPv4 connection: the setup of command 10108, the fix of
// commands 10109 and 10111, the result report 20106 and the conflict report
// 20107. Host byte order (little-endian) except the addresses, which are
// in_addr in network order as the socket interface keeps them.
#pragma once

#include "b500ipc.h"

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

// The fixed int32_t base gives each enumerator the width of the record fields that carry it. Those
// fields are plain int32_t, so a number outside the list can still arrive and has to be handled by
// whoever switches on it.
enum eIPV4_setup_type : int32_t {
    eIPV4_type_down = 0,
    eIPV4_type_dhcp = 1,
    eIPV4_type_static = 2,
};

enum eip_fix_type : int32_t {
    eIP_fix_noforce = 0,
    eIP_fix_abort = 1,
    eIP_fix_continue = 2,
};

// InetReports::fillConflict tests the flags in this order, so a connection with both the subnet
// and the host flag set is reported as 2, not 3.
enum eip_conflict_type : int32_t {
    eIP_conflict_none = 0,
    eIP_conflict_addrdup = 1,
    eIP_conflict_subndup = 2,
    eIP_conflict_hostdup = 3,
};

struct stIPC_IPV4_setup {
    int32_t ipsetup_type;  // eIPV4_setup_type
    int32_t ip_fix_type;   // not read: policies come from the fix record only
    int32_t with_gw_dns;
    int32_t with_vlan_tags;
    st8021Q_VlanInfo vlan_tags[4];
    int32_t with_dhcp_serv;
    in_addr dhcp_serv;
    // Port 67 is stored as bytes 00 43, which a little-endian read of the field gives as 0x4300,
    // so the value needs ntohs before it is used as a number.
    uint32_t dhcp_port;  // 16 bits, network order, in the low half
    int32_t with_dhcp_unicast;
    int32_t with_dhcp_renew;  // not read
    int32_t with_dhcpopt_hostname;
    char dhcpopt_hostname[64];
    int32_t with_dhcpopt_clientid;
    int32_t dhcpopt_clientid_man;
    // The array below holds 64 bytes, so only 0 to 64 works as a copy length, while the signed
    // field itself can carry any value.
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
    int32_t probe_ip;   // not read
    int32_t probe_gw;   // not read
    int32_t probe_dns;  // not read
};
// The last field starts at 408 and takes 4 bytes, so the record is 412 bytes; adding or widening a
// field stops the build here.
static_assert(sizeof(stIPC_IPV4_setup) == b500IpcRecordSize(eIPC_cmd_IPV4_connect));
// The offsets catch moves that leave the total size unchanged. Swapping two equally wide fields
// between checked ones, such as with_dhcp_unicast and with_dhcp_renew, still compiles.
static_assert(offsetof(stIPC_IPV4_setup, vlan_tags) == 16);
static_assert(offsetof(stIPC_IPV4_setup, with_dhcp_serv) == 64);
static_assert(offsetof(stIPC_IPV4_setup, dhcp_port) == 72);
static_assert(offsetof(stIPC_IPV4_setup, with_dhcpopt_hostname) == 84);
static_assert(offsetof(stIPC_IPV4_setup, dhcpopt_hostname) == 88);
static_assert(offsetof(stIPC_IPV4_setup, with_dhcpopt_clientid) == 152);
static_assert(offsetof(stIPC_IPV4_setup, dhcpopt_clientid) == 164);
static_assert(offsetof(stIPC_IPV4_setup, with_dhcpopt_clientfqdn) == 228);
static_assert(offsetof(stIPC_IPV4_setup, dhcpopt_clientfqdn) == 240);
static_assert(offsetof(stIPC_IPV4_setup, with_dhcpopt_vendorclassid) == 304);
static_assert(offsetof(stIPC_IPV4_setup, dhcpopt_vendorclassid) == 308);
static_assert(offsetof(stIPC_IPV4_setup, ip_addr) == 372);
static_assert(offsetof(stIPC_IPV4_setup, with_gw) == 380);
static_assert(offsetof(stIPC_IPV4_setup, with_dns) == 388);
static_assert(offsetof(stIPC_IPV4_setup, dns2_addr) == 396);
static_assert(offsetof(stIPC_IPV4_setup, probe_dns) == 408);

// Both address families share this layout, so a change has to satisfy the two size checks below.
struct stIPC_IPNET_fix {
    int32_t ipfix_type;  // eip_fix_type
    int32_t dhcp_renew;
};
static_assert(sizeof(stIPC_IPNET_fix) == b500IpcRecordSize(eIPC_cmd_IPV4_fix));
static_assert(sizeof(stIPC_IPNET_fix) == b500IpcRecordSize(eIPC_cmd_IPV6_fix));

struct stIPC_IPV4_result {
    int32_t flag_running;  // always 0
    int32_t switch_on;
    // InetReports::overallStep puts a running or failed step ahead of one not begun: address
    // passed, gateway unknown and DNS failed gives failed.
    int32_t overall_step;  // emeas_step_type
    int32_t ipsetup_type;
    char bind_devname[32];
    int32_t with_vlan_tags;
    st8021Q_VlanInfo vlan_tags[4];
    int32_t dhcp_step;
    in_addr dhcp_serv;
    uint32_t dhcp_port;
    int32_t dhcp_leasetime;
    int32_t ip_step;
    in_addr ip_addr;
    in_addr ip_mask;
    int32_t gw_step;
    // InetReports::fillResult sets this and the three fields after it only when the gateway step
    // has passed with a gateway in use; otherwise they keep the caller's initial values.
    int32_t with_gw;
    in_addr gw_addr;
    int32_t gw_probed;
    // A 0 means no answer only when gw_probed is 1, because reports also go out before the probe
    // has run.
    int32_t gw_available;
    int32_t dns_step;
    // Holds 2 whenever the second server is non-zero, even if the first is zero and dns1_addr was
    // not filled.
    int32_t with_dns;
    in_addr dns1_addr;
    int32_t dns1_probed;
    int32_t dns1_available;
    in_addr dns2_addr;
    int32_t dns2_probed;
    int32_t dns2_available;
};
static_assert(sizeof(stIPC_IPV4_result) == b500IpcRecordSize(eIPC_rpt_IPV4_result));
static_assert(offsetof(stIPC_IPV4_result, bind_devname) == 16);
static_assert(offsetof(stIPC_IPV4_result, with_vlan_tags) == 48);
static_assert(offsetof(stIPC_IPV4_result, dhcp_step) == 100);
static_assert(offsetof(stIPC_IPV4_result, ip_step) == 116);
static_assert(offsetof(stIPC_IPV4_result, gw_step) == 128);
static_assert(offsetof(stIPC_IPV4_result, dns_step) == 148);
static_assert(offsetof(stIPC_IPV4_result, dns2_addr) == 168);
static_assert(offsetof(stIPC_IPV4_result, dns2_available) == 176);

struct stIPC_IPV4_conflict {
    int32_t ipconflict_type;  // eip_conflict_type
    int32_t port_this;
    in_addr addr_this;
    in_addr mask_this;
    int32_t port_other;
    in_addr addr_other;
    in_addr mask_other;
    in_addr host_ip;
    // fillConflict copies 6 bytes; the other two keep the caller's values and bring the record to
    // 40 bytes.
    uint8_t host_mac[8];
};
static_assert(sizeof(stIPC_IPV4_conflict) == b500IpcRecordSize(eIPC_rpt_IPV4_conflict));
static_assert(offsetof(stIPC_IPV4_conflict, port_other) == 16);
static_assert(offsetof(stIPC_IPV4_conflict, host_ip) == 28);
static_assert(offsetof(stIPC_IPV4_conflict, host_mac) == 32);
