// Wire records of the multi-stream commands: stream open and configuration
// (10135, 10138), the stream ARP and ping starts (10139, 10141) and their
// reports (20134, 20133). Little-endian; addresses and MACs in network order.
// Shared by the agent and the command-line client.
#pragma once

#include "vlanarp_records.h"

// Number of streams behind one main device.
constexpr int B500_STREAMS = 10;

enum eEthter_stream_conf_type : uint32_t {
    eEthter_stream_conf_type_ip = 0,
    eEthter_stream_conf_type_mac = 1,
    eEthter_stream_conf_type_vlan = 2,
};

struct stIPC_EthStream_config {
    uint32_t type;            // eEthter_stream_conf_type of a configure command
    int32_t streamIndex;      // 0 to 9
    int32_t with_vlan_tags;   // vlan: 0 to 3 take effect
    st8021Q_VlanInfo vlan_tags[4];  // TPID sent and expected, priority, id
    in_addr srcIP;            // ip: the stream's address
    in_addr dstIP;            // not used
    uint8_t srcMac[6];        // mac: the stream's MAC
    uint8_t dstMac[6];        // not used
    int32_t bWithGW;          // ip: install gateway as the default route
    in_addr gateway;
    in_addr netmask;
    int32_t streamNum;        // open: streams to bring up, from stream 0
};
static_assert(sizeof(stIPC_EthStream_config) == 96);
static_assert(sizeof(stIPC_EthStream_config) == b500IpcRecordSize(eIPC_cmd_EthStream_config));
static_assert(sizeof(stIPC_EthStream_config) == b500IpcRecordSize(eIPC_cmd_EthStream_open));
B500_RECORD_AT(stIPC_EthStream_config, streamIndex, 4);
B500_RECORD_AT(stIPC_EthStream_config, with_vlan_tags, 8);
B500_RECORD_AT(stIPC_EthStream_config, vlan_tags, 12);
B500_RECORD_AT(stIPC_EthStream_config, srcIP, 60);
B500_RECORD_AT(stIPC_EthStream_config, dstIP, 64);
B500_RECORD_AT(stIPC_EthStream_config, srcMac, 68);
B500_RECORD_AT(stIPC_EthStream_config, dstMac, 74);
B500_RECORD_AT(stIPC_EthStream_config, bWithGW, 80);
B500_RECORD_AT(stIPC_EthStream_config, gateway, 84);
B500_RECORD_AT(stIPC_EthStream_config, netmask, 88);
B500_RECORD_AT(stIPC_EthStream_config, streamNum, 92);

struct stIPC_MultiVLANARP_setup {
    int32_t with_vlan_tags;
    st8021Q_VlanInfo vlan_tags[4];
};
static_assert(sizeof(stIPC_MultiVLANARP_setup) == 52);

struct stIPC_EthStream_ARP {
    int32_t streamIndex;
    int32_t bWithGratuitous;  // not 0: a gratuitous ARP for the stream first
    in_addr dstIP;            // the address asked for
    uint8_t dstMAC[6];        // comes back in the report when no reply came
    uint8_t reserved[2];
    stIPC_MultiVLANARP_setup arpSetup;  // not used: the stream's own tags apply
};
static_assert(sizeof(stIPC_EthStream_ARP) == 72);
static_assert(sizeof(stIPC_EthStream_ARP) == b500IpcRecordSize(eIPC_cmd_EthStream_ARP_start));
B500_RECORD_AT(stIPC_EthStream_ARP, bWithGratuitous, 4);
B500_RECORD_AT(stIPC_EthStream_ARP, dstIP, 8);
B500_RECORD_AT(stIPC_EthStream_ARP, dstMAC, 12);
B500_RECORD_AT(stIPC_EthStream_ARP, arpSetup, 20);

struct stIPC_EthStream_PING {
    int32_t streamIndex;
    in_addr dstIP;
};
static_assert(sizeof(stIPC_EthStream_PING) == 8);
static_assert(sizeof(stIPC_EthStream_PING) == b500IpcRecordSize(eIPC_cmd_EthStream_PING_start));
B500_RECORD_AT(stIPC_EthStream_PING, dstIP, 4);

struct stIPC_EthStream_ARP_result {
    int32_t overall_step;     // always 0
    int32_t streamIndex;
    int32_t bSuccess;         // 1 when the reply came
    uint8_t dstMac[6];        // the reply's MAC, else the setup's dstMAC
    uint8_t reserved[2];
};
static_assert(sizeof(stIPC_EthStream_ARP_result) == 20);
static_assert(sizeof(stIPC_EthStream_ARP_result) == b500IpcRecordSize(eIPC_rpt_EthStream_ARP_result));
B500_RECORD_AT(stIPC_EthStream_ARP_result, streamIndex, 4);
B500_RECORD_AT(stIPC_EthStream_ARP_result, bSuccess, 8);
B500_RECORD_AT(stIPC_EthStream_ARP_result, dstMac, 12);

struct stIPC_EthStream_PING_result {
    int32_t overall_step;     // always 0
    int32_t streamIndex;
    int32_t bSuccess;         // 1 when the ping output showed a reply
};
static_assert(sizeof(stIPC_EthStream_PING_result) == 12);
static_assert(sizeof(stIPC_EthStream_PING_result) == b500IpcRecordSize(eIPC_rpt_EthStream_PING_result));
B500_RECORD_AT(stIPC_EthStream_PING_result, streamIndex, 4);
B500_RECORD_AT(stIPC_EthStream_PING_result, bSuccess, 8);
