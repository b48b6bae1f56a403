// Wire records of the dial-up connection: the setup of command 10107 and the
// result report 20105. Host byte order except the addresses (network order).
#pragma once

#include "b500ipc.h"

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

// Every member is four bytes wide or a byte array whose size is a multiple of four, so the fields
// follow one another without padding: 4 + 5 * 64 puts with_dns at 324, and 336 + 512 makes the
// record 848 bytes.
struct stIPC_DialUp_setup {
    int32_t use_customprov;
    char dial_srvprov[64];
    char dial_apn[64];
    char dial_username[64];
    char dial_password[64];
    char dial_phonenum[64];
    int32_t with_dns;
    in_addr dns1_addr;
    in_addr dns2_addr;
    uint8_t dev_setdata[512];
};
// Both ends of the IPC channel read this record by position. A field added, resized or moved
// therefore has to stop the build here instead of shifting the ones behind it.
static_assert(sizeof(stIPC_DialUp_setup) == b500IpcRecordSize(eIPC_cmd_DialUp_connect));
static_assert(offsetof(stIPC_DialUp_setup, dial_apn) == 68);
static_assert(offsetof(stIPC_DialUp_setup, dial_username) == 132);
static_assert(offsetof(stIPC_DialUp_setup, dial_password) == 196);
static_assert(offsetof(stIPC_DialUp_setup, dial_phonenum) == 260);
static_assert(offsetof(stIPC_DialUp_setup, with_dns) == 324);
static_assert(offsetof(stIPC_DialUp_setup, dns1_addr) == 328);
static_assert(offsetof(stIPC_DialUp_setup, dev_setdata) == 336);

// Like the setup, this record has no padding: three integers put bind_devname at 12, its 32 bytes
// end at 44, and eleven more four-byte fields bring the size to 88.
struct stIPC_DialUp_result {
    int32_t flag_running;
    int32_t switch_on;
    int32_t overall_step;  // emeas_step_type
    char bind_devname[32];
    int32_t modem_hangup;
    int32_t lcp_step;
    int32_t chap_step;
    int32_t pap_step;
    int32_t ncp_step;
    int32_t net_step;
    in_addr ip_addr;
    in_addr rt_addr;
    int32_t with_dns;
    in_addr dns1_addr;
    in_addr dns2_addr;
};
static_assert(sizeof(stIPC_DialUp_result) == b500IpcRecordSize(eIPC_rpt_DialUp_result));
static_assert(offsetof(stIPC_DialUp_result, bind_devname) == 12);
static_assert(offsetof(stIPC_DialUp_result, modem_hangup) == 44);
static_assert(offsetof(stIPC_DialUp_result, lcp_step) == 48);
static_assert(offsetof(stIPC_DialUp_result, net_step) == 64);
static_assert(offsetof(stIPC_DialUp_result, ip_addr) == 68);
static_assert(offsetof(stIPC_DialUp_result, with_dns) == 76);
static_assert(offsetof(stIPC_DialUp_result, dns2_addr) == 84);
