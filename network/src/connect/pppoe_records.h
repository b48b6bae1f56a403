// Wire records of the PPPoE connection: the setup of command 10106 and the
// result report 20104. Host byte order (little-endian); IPv4 addresses in
// network order.
#pragma once

#include "ipv4_records.h"

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

// Fixes the byte layout of the PPPoE setup and result messages as plain structs, with the
// credentials and device name held inline as fixed arrays. The authentication type below is stored
// in the setup as a plain 32-bit number, and both records embed the four-entry VLAN array of the
// shared IPv4 header. The static_asserts check sizes against the command table and pin field
// offsets, so fields can't be reordered, resized or removed unnoticed.
enum ePPPoE_pppauth_type : int32_t {
    ePPPoE_pppauth_unknown = 0,
    ePPPoE_pppauth_pap = 1,
    ePPPoE_pppauth_chap = 2,
    ePPPoE_pppauth_chap_and_pap = 3,
};

// The unread fields still count for the layout: without discover_trymax, lcp_mtu would be read
// from offset 64 instead of 68.
struct stIPC_PPPoE_setup {
    int32_t flag_encrypted;  // not read
    int32_t flag_manual_mtu;
    int32_t flag_manual_dns;
    int32_t with_vlan_tags;
    st8021Q_VlanInfo vlan_tags[4];
    int32_t discover_trymax;  // not read
    int32_t lcp_mtu;
    int32_t ppp_auth_type;  // ePPPoE_pppauth_type
    // Text and terminator share the 128 bytes, which leaves 127 for the name; the same holds for
    // the password.
    char ppp_auth_user[128];
    char ppp_auth_pass[128];
    int32_t lcp_echoreq_time;  // not read
    int32_t with_dns;
    in_addr dns1_addr;
    in_addr dns2_addr;
};
// dns2_addr at 344 is the last 4 bytes, giving 348 in all.
static_assert(sizeof(stIPC_PPPoE_setup) == b500IpcRecordSize(eIPC_cmd_PPPoE_connect));
static_assert(offsetof(stIPC_PPPoE_setup, with_vlan_tags) == 12);
static_assert(offsetof(stIPC_PPPoE_setup, vlan_tags) == 16);
static_assert(offsetof(stIPC_PPPoE_setup, discover_trymax) == 64);
static_assert(offsetof(stIPC_PPPoE_setup, lcp_mtu) == 68);
static_assert(offsetof(stIPC_PPPoE_setup, ppp_auth_type) == 72);
static_assert(offsetof(stIPC_PPPoE_setup, ppp_auth_user) == 76);
static_assert(offsetof(stIPC_PPPoE_setup, ppp_auth_pass) == 204);
static_assert(offsetof(stIPC_PPPoE_setup, lcp_echoreq_time) == 332);
static_assert(offsetof(stIPC_PPPoE_setup, with_dns) == 336);
static_assert(offsetof(stIPC_PPPoE_setup, dns1_addr) == 340);
static_assert(offsetof(stIPC_PPPoE_setup, dns2_addr) == 344);

// The counters that stay 0 occupy offsets 124 to 139 and keep ip_addr at 140.
struct stIPC_PPPoE_result {
    int32_t flag_running;  // always 0
    int32_t switch_on;
    int32_t overall_step;  // emeas_step_type
    char bind_devname[32];
    int32_t with_vlan_tags;
    st8021Q_VlanInfo vlan_tags[4];
    int32_t modem_hangup;
    int32_t discover_step;
    int32_t lcp_step;
    int32_t chap_step;
    int32_t pap_step;
    int32_t ncp_step;
    int32_t net_step;
    int32_t lcp_echoreq_sent;  // always 0
    int32_t lcp_echorep_recv;  // always 0
    int32_t lcp_echoreq_recv;  // always 0
    int32_t lcp_echorep_sent;  // always 0
    in_addr ip_addr;
    in_addr rt_addr;
    // Sixteen bytes are reserved although an Ethernet address fills only six, so with_dns follows
    // at 148 + 16 = 164.
    uint8_t rt_mac[16];
    int32_t with_dns;
    in_addr dns1_addr;
    in_addr dns2_addr;
};
// The record ends at 172 + 4 = 176 bytes.
static_assert(sizeof(stIPC_PPPoE_result) == b500IpcRecordSize(eIPC_rpt_PPPoE_result));
static_assert(offsetof(stIPC_PPPoE_result, bind_devname) == 12);
static_assert(offsetof(stIPC_PPPoE_result, with_vlan_tags) == 44);
static_assert(offsetof(stIPC_PPPoE_result, vlan_tags) == 48);
static_assert(offsetof(stIPC_PPPoE_result, modem_hangup) == 96);
static_assert(offsetof(stIPC_PPPoE_result, discover_step) == 100);
static_assert(offsetof(stIPC_PPPoE_result, net_step) == 120);
static_assert(offsetof(stIPC_PPPoE_result, lcp_echorep_sent) == 136);
static_assert(offsetof(stIPC_PPPoE_result, ip_addr) == 140);
static_assert(offsetof(stIPC_PPPoE_result, rt_addr) == 144);
static_assert(offsetof(stIPC_PPPoE_result, rt_mac) == 148);
static_assert(offsetof(stIPC_PPPoE_result, with_dns) == 164);
static_assert(offsetof(stIPC_PPPoE_result, dns1_addr) == 168);
static_assert(offsetof(stIPC_PPPoE_result, dns2_addr) == 172);
