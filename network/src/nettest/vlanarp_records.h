// Wire records of the VLAN ARP and address resolution tests: the command
// payloads (10112, 10113) and the reports (20110, 20111); their 802.1Q tag
// record, st8021Q_VlanInfo, is the agent's shared one (b500ipc.h).
// Little-endian, addresses in network byte order. Shared by the agent and the
// command-line client.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include "b500ipc.h"

#define B500_RECORD_AT(rec, field, off) static_assert(offsetof(rec, field) == (off), #rec "." #field)

constexpr int B500_VLANARP_TAGS = 4;

struct stIPC_VLANARP_setup {
    int32_t arp_magic;        // the client's cookie, echoed in the report
    int32_t time_out;         // seconds
    int32_t with_vlan_tags;   // only the first four entries are read
    st8021Q_VlanInfo vlan_tags[B500_VLANARP_TAGS];
    in_addr dst_addr;
};
static_assert(sizeof(stIPC_VLANARP_setup) == 64);
static_assert(sizeof(stIPC_VLANARP_setup) == b500IpcRecordSize(eIPC_cmd_VLANARP));
B500_RECORD_AT(stIPC_VLANARP_setup, time_out, 4);
B500_RECORD_AT(stIPC_VLANARP_setup, with_vlan_tags, 8);
B500_RECORD_AT(stIPC_VLANARP_setup, vlan_tags, 12);
B500_RECORD_AT(stIPC_VLANARP_setup, dst_addr, 60);

struct stIPC_VLANARP_result {
    int32_t test_running;     // always 0: the test reports once, at its end
    int32_t overall_step;     // emeas_step_type: init (no request), pass, fail
    int32_t arp_magic;
    int32_t with_vlan_tags;   // tags used, at most 4
    st8021Q_VlanInfo vlan_tags[B500_VLANARP_TAGS];  // priority and id as configured, protocol 0
    in_addr dst_addr;
    int32_t host_resp;        // microseconds from request to reply, 0 without one
    uint8_t mac_addr[8];      // the replier's MAC in the first 6 bytes
};
static_assert(sizeof(stIPC_VLANARP_result) == 80);
static_assert(sizeof(stIPC_VLANARP_result) == b500IpcRecordSize(eIPC_rpt_VLANARP_result));
B500_RECORD_AT(stIPC_VLANARP_result, overall_step, 4);
B500_RECORD_AT(stIPC_VLANARP_result, arp_magic, 8);
B500_RECORD_AT(stIPC_VLANARP_result, with_vlan_tags, 12);
B500_RECORD_AT(stIPC_VLANARP_result, vlan_tags, 16);
B500_RECORD_AT(stIPC_VLANARP_result, dst_addr, 64);
B500_RECORD_AT(stIPC_VLANARP_result, host_resp, 68);
B500_RECORD_AT(stIPC_VLANARP_result, mac_addr, 72);

struct stIPC_NetAddrRes_setup {
    int32_t switch_on;        // 0: stop the port's job
    int32_t res_magic;        // the client's cookie, echoed in the report
    int32_t time_out;         // seconds
    int32_t use_inet6;        // not 0: neighbour solicitation for dst_addr6
    in_addr dst_addr4;
    in6_addr dst_addr6;
};
static_assert(sizeof(stIPC_NetAddrRes_setup) == 36);
static_assert(sizeof(stIPC_NetAddrRes_setup) == b500IpcRecordSize(eIPC_cmd_NetAddrRes));
B500_RECORD_AT(stIPC_NetAddrRes_setup, res_magic, 4);
B500_RECORD_AT(stIPC_NetAddrRes_setup, time_out, 8);
B500_RECORD_AT(stIPC_NetAddrRes_setup, use_inet6, 12);
B500_RECORD_AT(stIPC_NetAddrRes_setup, dst_addr4, 16);
B500_RECORD_AT(stIPC_NetAddrRes_setup, dst_addr6, 20);

struct stIPC_NetAddrRes_result {
    int32_t flag_running;     // always 0: the test reports once, at its end
    int32_t flag_resolved;
    int32_t res_magic;
    int32_t use_inet6;        // 0 or 1
    in_addr dst_addr4;
    in6_addr dst_addr6;
    int32_t host_resp;        // microseconds, 0 without an answer
    uint8_t mac_addr[8];      // the MAC in the first 6 bytes
};
static_assert(sizeof(stIPC_NetAddrRes_result) == 48);
static_assert(sizeof(stIPC_NetAddrRes_result) == b500IpcRecordSize(eIPC_rpt_NetAddrRes_result));
B500_RECORD_AT(stIPC_NetAddrRes_result, flag_resolved, 4);
B500_RECORD_AT(stIPC_NetAddrRes_result, res_magic, 8);
B500_RECORD_AT(stIPC_NetAddrRes_result, use_inet6, 12);
B500_RECORD_AT(stIPC_NetAddrRes_result, dst_addr4, 16);
B500_RECORD_AT(stIPC_NetAddrRes_result, dst_addr6, 20);
B500_RECORD_AT(stIPC_NetAddrRes_result, host_resp, 36);
B500_RECORD_AT(stIPC_NetAddrRes_result, mac_addr, 40);
