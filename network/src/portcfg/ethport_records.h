// Wire records of the Ethernet port set-up: the setup of command 10104 and
// the result report 20103 (host byte order).
#pragma once

#include "b500ipc.h"

#include <stddef.h>
#include <stdint.h>

enum eNetPort_mode_type : int32_t {
    eNetPort_mode_unknown = 0,
    eNetPort_mode_ipv4 = 1,
    eNetPort_mode_ipv6 = 2,
    eNetPort_mode_pppoe = 3,
    eNetPort_mode_dialup = 4,
};
enum eEthPort_setup_type : int32_t {
    eEthPort_setup_unknown = 0,
    eEthPort_setup_up = 1,
    eEthPort_setup_down = 2,
};
// The fixed int32_t type lets a cast from a wire field hold any value, even one not listed, so the
// code that uses it must cope with unlisted values.
enum eEthPort_neg_type : int32_t {
    eEthPort_negtype_unknown = 0,
    eEthPort_negtype_auto = 1,
    eEthPort_negtype_manual = 2,
};
enum eEthPort_speed_type : int32_t {
    eEthPort_speedtype_unknown = 0,
    eEthPort_speedtype_10mbps = 1,
    eEthPort_speedtype_100mbps = 2,
    // m88e3015eth_manualconf() sets the same speed bit for this as for 100 Mbit/s, since it
    // singles out only 10.
    eEthPort_speedtype_1000mbps = 3,
};
enum eEthPort_duplex_type : int32_t {
    eEthPort_duplextype_unknown = 0,
    eEthPort_duplextype_half = 1,
    eEthPort_duplextype_full = 2,
};
// connectPortMAC() checks the range from off to both, so these must stay the lowest and highest
// valid values.
enum eEthPort_flwctrl_type : int32_t {
    eEthPort_flwctrltype_unknown = 0,
    eEthPort_flwctrltype_off = 1,
    eEthPort_flwctrltype_tx = 2,
    eEthPort_flwctrltype_rx = 3,
    eEthPort_flwctrltype_both = 4,
};
enum eEthPort_macaddr_type : int32_t {
    eEthPort_macaddrtype_unknown = 0,
    eEthPort_macaddrtype_default = 1,
    eEthPort_macaddrtype_manual = 2,
};
enum eEthPort_link_type : int32_t {
    eEthPort_link_unknown = 0,
    eEthPort_link_up = 1,
    eEthPort_link_down = 2,
};

// Ten int32_t fields and two eight-byte arrays make 56 bytes without padding. The asserts below
// pin the layout: change_flw follows six fields at 24, change_mac eight at 32. A field added or
// moved breaks them and the client's view of the record.
struct stIPC_ETHPORT_setup {
    int32_t mode_type;   // not read
    int32_t setup_type;  // 1: apply and connect; else report only
    int32_t change_phy;
    int32_t neg_type;
    int32_t speed_type;
    int32_t duplex_type;
    int32_t change_flw;
    int32_t flwctrl_type;
    int32_t change_mac;
    int32_t macaddr_type;
    uint8_t macaddr_default[8];
    uint8_t macaddr_manual[8];
};
static_assert(sizeof(stIPC_ETHPORT_setup) == b500IpcRecordSize(eIPC_cmd_ETHPORT_setup));
static_assert(offsetof(stIPC_ETHPORT_setup, setup_type) == B500_ETHPORT_SETUP_TYPE_OFFSET);
static_assert(offsetof(stIPC_ETHPORT_setup, change_flw) == 24);
static_assert(offsetof(stIPC_ETHPORT_setup, change_mac) == 32);
static_assert(offsetof(stIPC_ETHPORT_setup, macaddr_default) == 40);
static_assert(offsetof(stIPC_ETHPORT_setup, macaddr_manual) == 48);

// Five int32_t fields put macaddr at 20, for 28 bytes in all. Only the first six bytes of macaddr
// are filled; the last two remain zero.
struct stIPC_ETHPORT_result {
    int32_t overall_step;  // emeas_step_type
    int32_t linkstat;
    int32_t speed;
    int32_t duplex;
    int32_t flwctrl;
    uint8_t macaddr[8];
};
static_assert(sizeof(stIPC_ETHPORT_result) == b500IpcRecordSize(eIPC_rpt_ETHPORT_result));
static_assert(offsetof(stIPC_ETHPORT_result, macaddr) == 20);
