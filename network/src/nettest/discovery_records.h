// Wire records of the network discovery: the command payload (10121) and the
// report (20122). Little-endian, addresses in network byte order. Shared by
// the agent and the command-line client.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include "b500ipc.h"

// Phase bits of wOption, run in this order.
enum {
    eDISC_opt_arp = 1,
    eDISC_opt_snmp = 2,
    eDISC_opt_ping = 4,
    eDISC_opt_netbios = 8,
};

// disc_state of a report.
enum eDiscovery_state_type : int32_t {
    eDiscovery_unknown = 0,
    eDiscovery_arp_start = 1,
    eDiscovery_arp_running = 2,
    eDiscovery_arp_done = 3,
    eDiscovery_snmp_start = 4,
    eDiscovery_snmp_running = 5,
    eDiscovery_snmp_done = 6,
    eDiscovery_ping_start = 7,
    eDiscovery_ping_running = 8,
    eDiscovery_ping_done = 9,
    eDiscovery_netbios_start = 10,
    eDiscovery_netbios_running = 11,
    eDiscovery_netbios_done = 12,
    eDiscovery_pingbrd_start = 13,
    eDiscovery_pingbrd_running = 14,
    eDiscovery_pingbrd_done = 15,
};

struct stIPC_NwDISCREQ_setup {
    int32_t switch_on;
    char start_ip[16];         // dotted IPv4, NUL within the 16 bytes
    char stop_ip[16];
    char localIP[16];          // not read by the agent
    char localMAC[32];         // not read by the agent
    uint16_t wOption;          // eDISC_opt_* bits
    uint16_t reserved;
};
static_assert(sizeof(stIPC_NwDISCREQ_setup) == 88);
static_assert(sizeof(stIPC_NwDISCREQ_setup) == b500IpcRecordSize(eIPC_cmd_NwDISCREQ));
static_assert(offsetof(stIPC_NwDISCREQ_setup, start_ip) == 4);
static_assert(offsetof(stIPC_NwDISCREQ_setup, stop_ip) == 20);
static_assert(offsetof(stIPC_NwDISCREQ_setup, localIP) == 36);
static_assert(offsetof(stIPC_NwDISCREQ_setup, localMAC) == 52);
static_assert(offsetof(stIPC_NwDISCREQ_setup, wOption) == 84);
static_assert(offsetof(stIPC_NwDISCREQ_setup, reserved) == 86);

// One host's findings.
struct stIPC_NwDEVICE_result {
    int32_t ping_scaned;       // 1 once a host answered the echo
    in_addr ip_addr;
    uint8_t mac_addr[8];       // bytes 0-5; 6-7 are 0
    char attribute[32];        // SNMP sysDescr, zero-padded; no NUL when full
    char machineName[18];      // NetBIOS computer name, NUL-terminated
    char workgroupName[18];    // NetBIOS workgroup, NUL-terminated
};
static_assert(sizeof(stIPC_NwDEVICE_result) == 84);
static_assert(offsetof(stIPC_NwDEVICE_result, ip_addr) == 4);
static_assert(offsetof(stIPC_NwDEVICE_result, mac_addr) == 8);
static_assert(offsetof(stIPC_NwDEVICE_result, attribute) == 16);
static_assert(offsetof(stIPC_NwDEVICE_result, machineName) == 48);
static_assert(offsetof(stIPC_NwDEVICE_result, workgroupName) == 66);

struct stIPC_NwDISCREQ_result {
    int32_t overall_step;      // emeas_step_type
    int32_t disc_state;        // eDiscovery_state_type
    int32_t no;                // index of the finding within the phase
    uint32_t ulTxFrames;       // since the main loop began, low 32 bits
    uint32_t ulRxFrames;
    uint32_t ulRxErrors;
    uint32_t uDevicesFound;
    uint32_t uNetworksFound;   // distinct /24 networks among the hosts
    stIPC_NwDEVICE_result devices;
};
static_assert(sizeof(stIPC_NwDISCREQ_result) == 116);
static_assert(sizeof(stIPC_NwDISCREQ_result) == b500IpcRecordSize(eIPC_rpt_NwDISCREQ_result));
static_assert(offsetof(stIPC_NwDISCREQ_result, disc_state) == 4);
static_assert(offsetof(stIPC_NwDISCREQ_result, no) == 8);
static_assert(offsetof(stIPC_NwDISCREQ_result, ulTxFrames) == 12);
static_assert(offsetof(stIPC_NwDISCREQ_result, ulRxFrames) == 16);
static_assert(offsetof(stIPC_NwDISCREQ_result, ulRxErrors) == 20);
static_assert(offsetof(stIPC_NwDISCREQ_result, uDevicesFound) == 24);
static_assert(offsetof(stIPC_NwDISCREQ_result, uNetworksFound) == 28);
static_assert(offsetof(stIPC_NwDISCREQ_result, devices) == 32);
