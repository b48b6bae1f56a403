// Wire records of the IPv6 connection: the setup of command 10110, the
// result report 20108 and the conflict report 20109 (the fix of 10111 is the
// IPv4 one, stIPC_IPNET_fix). Host byte order (little-endian); addresses are
// in6_addr in network order.
#pragma once

#include "ipv4_records.h"

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

// Fixes the byte layout of the IPv6 setup, result and conflict messages as plain structs of 32-bit
// fields, byte arrays and network-order addresses. The setup type below is carried by both the
// setup and the result, and both embed the same four-entry VLAN array from the shared IPv4 header.
// The static_asserts after each struct tie its size to the command table and its fields to fixed
// offsets, so a changed layout stops the build instead of shifting data between sender and
// receiver.
enum eIPV6_setup_type : int32_t {
    eIPV6_type_down = 0,
    eIPV6_type_auto = 1,
    eIPV6_type_dhcp = 2,
    eIPV6_type_static = 3,
};

// Unread fields must stay in place, because each one holds the offsets of those behind it;
// dropping ip_fix_type alone would move everything after it down by 4 bytes.
struct stIPC_IPV6_setup {
    // A plain int32_t rather than the enum, so a received value outside 0 to 3 can still be stored
    // and tested.
    int32_t ipsetup_type;  // eIPV6_setup_type
    int32_t ip_fix_type;   // not read: policies come from the fix record only
    int32_t with_gw_dns;
    int32_t with_vlan_tags;
    // All four entries are present whatever with_vlan_tags holds; at 12 bytes each they span
    // offsets 16 to 63.
    st8021Q_VlanInfo vlan_tags[4];
    int32_t with_dhcp_serv;  // not read
    in6_addr dhcp_serv;      // not read
    uint32_t dhcp_port;      // not read
    in6_addr ip_addr;
    int32_t ip_preflen;
    int32_t with_gw;
    // The address takes its 16 bytes even when with_gw is 0, so the DNS fields never move.
    in6_addr gw_addr;
    int32_t with_dns;
    in6_addr dns1_addr;
    in6_addr dns2_addr;
    int32_t probe_ip;   // not read
    int32_t probe_gw;   // not read
    int32_t probe_dns;  // not read
};
// The last field starts at 172 and takes 4 bytes, so the record is 176 bytes long with no padding
// at its end.
static_assert(sizeof(stIPC_IPV6_setup) == b500IpcRecordSize(eIPC_cmd_IPV6_connect));
static_assert(offsetof(stIPC_IPV6_setup, vlan_tags) == 16);
static_assert(offsetof(stIPC_IPV6_setup, with_dhcp_serv) == 64);
static_assert(offsetof(stIPC_IPV6_setup, dhcp_serv) == 68);
static_assert(offsetof(stIPC_IPV6_setup, dhcp_port) == 84);
static_assert(offsetof(stIPC_IPV6_setup, ip_addr) == 88);
static_assert(offsetof(stIPC_IPV6_setup, ip_preflen) == 104);
static_assert(offsetof(stIPC_IPV6_setup, with_gw) == 108);
static_assert(offsetof(stIPC_IPV6_setup, gw_addr) == 112);
static_assert(offsetof(stIPC_IPV6_setup, with_dns) == 128);
static_assert(offsetof(stIPC_IPV6_setup, dns1_addr) == 132);
static_assert(offsetof(stIPC_IPV6_setup, dns2_addr) == 148);
static_assert(offsetof(stIPC_IPV6_setup, probe_ip) == 164);
static_assert(offsetof(stIPC_IPV6_setup, probe_dns) == 172);

struct stIPC_IPV6_result {
    int32_t flag_running;  // always 0
    int32_t switch_on;
    int32_t overall_step;  // emeas_step_type
    int32_t ipsetup_type;  // eIPV6_setup_type
    // A fixed array inside the record, not a pointer, since a pointer would mean nothing to
    // another process.
    char bind_devname[32];
    int32_t with_vlan_tags;
    st8021Q_VlanInfo vlan_tags[4];
    int32_t dhcp_step;
    in6_addr dhcp_serv;
    uint32_t dhcp_port;
    int32_t dhcp_leasetime;
    int32_t ip_step;
    in6_addr ip_addr;
    int32_t ip_preflen;
    int32_t gw_step;
    int32_t with_gw;
    in6_addr gw_addr;
    int32_t gw_probed;
    int32_t gw_available;
    int32_t dns_step;
    int32_t with_dns;
    in6_addr dns1_addr;
    int32_t dns1_probed;
    int32_t dns1_available;
    in6_addr dns2_addr;
    int32_t dns2_probed;
    int32_t dns2_available;
};
// dns2_available at 236 closes the record at 240 bytes.
static_assert(sizeof(stIPC_IPV6_result) == b500IpcRecordSize(eIPC_rpt_IPV6_result));
static_assert(offsetof(stIPC_IPV6_result, bind_devname) == 16);
static_assert(offsetof(stIPC_IPV6_result, with_vlan_tags) == 48);
static_assert(offsetof(stIPC_IPV6_result, vlan_tags) == 52);
static_assert(offsetof(stIPC_IPV6_result, dhcp_step) == 100);
static_assert(offsetof(stIPC_IPV6_result, dhcp_port) == 120);
static_assert(offsetof(stIPC_IPV6_result, dhcp_leasetime) == 124);
static_assert(offsetof(stIPC_IPV6_result, ip_step) == 128);
static_assert(offsetof(stIPC_IPV6_result, ip_preflen) == 148);
static_assert(offsetof(stIPC_IPV6_result, gw_step) == 152);
static_assert(offsetof(stIPC_IPV6_result, gw_addr) == 160);
static_assert(offsetof(stIPC_IPV6_result, gw_available) == 180);
static_assert(offsetof(stIPC_IPV6_result, dns_step) == 184);
static_assert(offsetof(stIPC_IPV6_result, dns1_addr) == 192);
static_assert(offsetof(stIPC_IPV6_result, dns2_addr) == 216);
static_assert(offsetof(stIPC_IPV6_result, dns2_available) == 236);

struct stIPC_IPV6_conflict {
    int32_t ipconflict_type;  // eip_conflict_type
    int32_t port_this;
    in6_addr addr_this;
    int32_t pref_this;
    int32_t port_other;
    in6_addr addr_other;
    int32_t pref_other;
    in6_addr host_ip;
    // Eight bytes, although an Ethernet address needs six; this keeps the record a multiple of
    // four, 68 + 8 = 76.
    uint8_t host_mac[8];
};
static_assert(sizeof(stIPC_IPV6_conflict) == b500IpcRecordSize(eIPC_rpt_IPV6_conflict));
static_assert(offsetof(stIPC_IPV6_conflict, addr_this) == 8);
static_assert(offsetof(stIPC_IPV6_conflict, pref_this) == 24);
static_assert(offsetof(stIPC_IPV6_conflict, port_other) == 28);
static_assert(offsetof(stIPC_IPV6_conflict, addr_other) == 32);
static_assert(offsetof(stIPC_IPV6_conflict, pref_other) == 48);
static_assert(offsetof(stIPC_IPV6_conflict, host_ip) == 52);
static_assert(offsetof(stIPC_IPV6_conflict, host_mac) == 68);
