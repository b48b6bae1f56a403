// Wire records of the Wi-Fi tests: the scan (command 10210, report 20210) and
// the connect test (command 10211, report 20211). Host byte order; every
// text NUL-terminated inside its field. Shared by the agent and the
// command-line client.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "b500ipc.h"

struct stIPC_WIFISCAN_setup {
    int32_t switch_on;
    char spec_essid[24];       // empty: every network
    int32_t time_out;          // seconds; below 1: 15
};
static_assert(sizeof(stIPC_WIFISCAN_setup) == 32);
static_assert(sizeof(stIPC_WIFISCAN_setup) == b500IpcRecordSize(eIPC_cmd_WIFISCAN));
static_assert(offsetof(stIPC_WIFISCAN_setup, spec_essid) == 4);
static_assert(offsetof(stIPC_WIFISCAN_setup, time_out) == 28);

// One access point as the scan program lists it.
struct stB500_WIFISCAN_APDATA {
    uint8_t bssid[8];          // MAC in bytes 0-5
    char essid[24];
    char mode[8];
    char frequency[32];
    int32_t channel;
    int32_t with_enc;          // the program's EncKey
    char enctype[8];
    char str_quality[32];
    char str_signal[32];
    char str_noise[32];
};
static_assert(sizeof(stB500_WIFISCAN_APDATA) == 184);
static_assert(offsetof(stB500_WIFISCAN_APDATA, essid) == 8);
static_assert(offsetof(stB500_WIFISCAN_APDATA, mode) == 32);
static_assert(offsetof(stB500_WIFISCAN_APDATA, frequency) == 40);
static_assert(offsetof(stB500_WIFISCAN_APDATA, channel) == 72);
static_assert(offsetof(stB500_WIFISCAN_APDATA, with_enc) == 76);
static_assert(offsetof(stB500_WIFISCAN_APDATA, enctype) == 80);
static_assert(offsetof(stB500_WIFISCAN_APDATA, str_quality) == 88);
static_assert(offsetof(stB500_WIFISCAN_APDATA, str_signal) == 120);
static_assert(offsetof(stB500_WIFISCAN_APDATA, str_noise) == 152);

struct stIPC_WIFISCAN_result {
    int32_t flag_valid;
    int32_t flag_running;
    int32_t flag_pass;         // ended with "over" or "NoResults"
    int32_t flag_abort;        // always 0
    int32_t flag_fail;         // ended with "fail" or "timeout"
    int32_t ap_number;         // cell number of the latest access point line
    int32_t ap_index;          // the same per access point; 0 in the final report
    stB500_WIFISCAN_APDATA ap_data;
};
static_assert(sizeof(stIPC_WIFISCAN_result) == 212);
static_assert(sizeof(stIPC_WIFISCAN_result) == b500IpcRecordSize(eIPC_rpt_WIFISCAN_result));
static_assert(offsetof(stIPC_WIFISCAN_result, flag_running) == 4);
static_assert(offsetof(stIPC_WIFISCAN_result, flag_pass) == 8);
static_assert(offsetof(stIPC_WIFISCAN_result, flag_abort) == 12);
static_assert(offsetof(stIPC_WIFISCAN_result, flag_fail) == 16);
static_assert(offsetof(stIPC_WIFISCAN_result, ap_number) == 20);
static_assert(offsetof(stIPC_WIFISCAN_result, ap_index) == 24);
static_assert(offsetof(stIPC_WIFISCAN_result, ap_data) == 28);

struct stIPC_WIFICONN_setup {
    int32_t switch_on;
    uint8_t bssid[8];          // not read: the access point is always probed
    char essid[24];
    char mode[8];
    int32_t with_enc;
    char enctype[8];           // "WEP..." selects WEP, anything else WPA-PSK
    char enckey[128];          // key or passphrase
};
static_assert(sizeof(stIPC_WIFICONN_setup) == 184);
static_assert(sizeof(stIPC_WIFICONN_setup) == b500IpcRecordSize(eIPC_cmd_WIFICONN));
static_assert(offsetof(stIPC_WIFICONN_setup, bssid) == 4);
static_assert(offsetof(stIPC_WIFICONN_setup, essid) == 12);
static_assert(offsetof(stIPC_WIFICONN_setup, mode) == 36);
static_assert(offsetof(stIPC_WIFICONN_setup, with_enc) == 44);
static_assert(offsetof(stIPC_WIFICONN_setup, enctype) == 48);
static_assert(offsetof(stIPC_WIFICONN_setup, enckey) == 56);

enum eWiFi_conn_state_type : int32_t {
    eWiFi_conn_unknown = 0,
    eWiFi_no_devices = 1,
    eWiFi_auth_associating = 2,
    eWiFi_auth_associated = 3,
    eWiFi_auth_4way_handshake = 4,
    eWiFi_auth_group_handshake = 5,
    eWiFi_auth_fail = 6,
    eWiFi_conn_error = 7,
    eWiFi_conn_lost = 8,
};

struct stIPC_WIFICONN_result {
    int32_t flag_valid;
    int32_t flag_running;
    int32_t flag_abort;        // always 0
    int32_t flag_pass;         // from the completed association; 0 in the final report
    int32_t flag_fail;         // the link was lost
    int32_t wifi_conn_state;   // eWiFi_conn_state_type
    uint8_t bssid[8];
    char essid[24];
    char mode[8];
    char frequency[32];
    int32_t channel;
    int32_t with_enc;
    char enctype[8];
    int32_t cur_quality;
    int32_t cur_signal;        // dBm values negative
    int32_t cur_noise;
};
static_assert(sizeof(stIPC_WIFICONN_result) == 124);
static_assert(sizeof(stIPC_WIFICONN_result) == b500IpcRecordSize(eIPC_rpt_WIFICONN_result));
static_assert(offsetof(stIPC_WIFICONN_result, flag_running) == 4);
static_assert(offsetof(stIPC_WIFICONN_result, flag_abort) == 8);
static_assert(offsetof(stIPC_WIFICONN_result, flag_pass) == 12);
static_assert(offsetof(stIPC_WIFICONN_result, flag_fail) == 16);
static_assert(offsetof(stIPC_WIFICONN_result, wifi_conn_state) == 20);
static_assert(offsetof(stIPC_WIFICONN_result, bssid) == 24);
static_assert(offsetof(stIPC_WIFICONN_result, essid) == 32);
static_assert(offsetof(stIPC_WIFICONN_result, mode) == 56);
static_assert(offsetof(stIPC_WIFICONN_result, frequency) == 64);
static_assert(offsetof(stIPC_WIFICONN_result, channel) == 96);
static_assert(offsetof(stIPC_WIFICONN_result, with_enc) == 100);
static_assert(offsetof(stIPC_WIFICONN_result, enctype) == 104);
static_assert(offsetof(stIPC_WIFICONN_result, cur_quality) == 112);
static_assert(offsetof(stIPC_WIFICONN_result, cur_signal) == 116);
static_assert(offsetof(stIPC_WIFICONN_result, cur_noise) == 120);
