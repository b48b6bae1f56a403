// The agent's datagram on UDP port 6011, shared by the agent and its clients.
//
// A datagram is a 32-byte header and a payload record, at most 1400 bytes in
// all, integers in the unit's (little-endian) byte order. Commands go to the
// agent; reports come back to the sender of the command with the command's
// receiver cookie and port id.
//
// The catalogue below lists every command and report with its payload record
// and size. The records themselves live with the code that reads or builds
// them, each asserted against this table:
//     static_assert(sizeof(stIPC_PING_setup) == b500IpcRecordSize(eIPC_cmd_PING));
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the datagram is little-endian, like the unit");

constexpr int B500_IPC_HEADER_SIZE = 32;
constexpr int B500_IPC_MAX_SIZE = 1400;
constexpr int B500_IPC_MAX_PAYLOAD = B500_IPC_MAX_SIZE - B500_IPC_HEADER_SIZE;  // 1368
constexpr char B500_IPC_TAG[8] = "KOVAIPC";  // seven letters and a NUL
constexpr int B500_IPC_PORT = 6011;

// One datagram of the largest size.
struct b500_ipc_unit {
    char prefix[8];            // B500_IPC_TAG
    int32_t size;              // 32 + payload length
    int32_t type;              // eIPC_cmd_* or eIPC_rpt_*
    uint32_t ui_receiver;      // the client's cookie, copied into every report
    int32_t port_id;           // the network port (0 in the close-all report)
    uint8_t reserved_data[8];  // zero on send, ignored on receipt
    uint8_t data[B500_IPC_MAX_PAYLOAD];
};
static_assert(offsetof(b500_ipc_unit, size) == 8);
static_assert(offsetof(b500_ipc_unit, type) == 12);
static_assert(offsetof(b500_ipc_unit, ui_receiver) == 16);
static_assert(offsetof(b500_ipc_unit, port_id) == 20);
static_assert(offsetof(b500_ipc_unit, reserved_data) == 24);
static_assert(offsetof(b500_ipc_unit, data) == B500_IPC_HEADER_SIZE);
static_assert(sizeof(b500_ipc_unit) == B500_IPC_MAX_SIZE);

enum eIPC_cmd_type : int32_t {
    eIPC_cmd_CLOSEALLNET = 10100,
    eIPC_cmd_NETPORT_probe = 10101,
    eIPC_cmd_NETPORT_open = 10102,
    eIPC_cmd_NETPORT_close = 10103,
    eIPC_cmd_ETHPORT_setup = 10104,
    eIPC_cmd_NET_disconnect = 10105,
    eIPC_cmd_PPPoE_connect = 10106,
    eIPC_cmd_DialUp_connect = 10107,
    eIPC_cmd_IPV4_connect = 10108,
    eIPC_cmd_IPV4_fix = 10109,
    eIPC_cmd_IPV6_connect = 10110,
    eIPC_cmd_IPV6_fix = 10111,
    eIPC_cmd_VLANARP = 10112,
    eIPC_cmd_NetAddrRes = 10113,
    eIPC_cmd_PING = 10114,
    eIPC_cmd_TRACE = 10115,
    eIPC_cmd_FTPGET = 10116,
    eIPC_cmd_FTPPUT = 10117,
    eIPC_cmd_HTTPGET = 10119,
    eIPC_cmd_NwDISCREQ = 10121,
    eIPC_cmd_TCPTHRPT = 10122,
    eIPC_cmd_PCap = 10123,
    eIPC_cmd_EthStream_open = 10135,
    eIPC_cmd_EthStream_close = 10136,
    eIPC_cmd_EthStream_config = 10138,
    eIPC_cmd_EthStream_ARP_start = 10139,
    eIPC_cmd_EthStream_ARP_stop = 10140,
    eIPC_cmd_EthStream_PING_start = 10141,
    eIPC_cmd_EthStream_PING_stop = 10142,
    eIPC_cmd_WIFISCAN = 10210,
    eIPC_cmd_WIFICONN = 10211,
};

enum eIPC_rpt_type : int32_t {
    eIPC_rpt_CLOSEALLNET = 20100,
    eIPC_rpt_NETPORT_opened = 20101,
    eIPC_rpt_NETPORT_closed = 20102,
    eIPC_rpt_ETHPORT_result = 20103,
    eIPC_rpt_PPPoE_result = 20104,
    eIPC_rpt_DialUp_result = 20105,
    eIPC_rpt_IPV4_result = 20106,
    eIPC_rpt_IPV4_conflict = 20107,
    eIPC_rpt_IPV6_result = 20108,
    eIPC_rpt_IPV6_conflict = 20109,
    eIPC_rpt_VLANARP_result = 20110,
    eIPC_rpt_NetAddrRes_result = 20111,
    eIPC_rpt_PING_result = 20112,
    eIPC_rpt_TRACE_result = 20113,
    eIPC_rpt_FTPGET_result = 20114,
    eIPC_rpt_FTPPUT_result = 20115,
    eIPC_rpt_HTTPGET_result = 20116,
    eIPC_rpt_TCPTHRPT_result = 20118,
    eIPC_rpt_TCPTHRPT_srvses = 20119,
    eIPC_rpt_NwDISCREQ_result = 20122,
    eIPC_rpt_PCap_result = 20123,
    eIPC_rpt_EthStream_PING_result = 20133,
    eIPC_rpt_EthStream_ARP_result = 20134,
    eIPC_rpt_WIFISCAN_result = 20210,
    eIPC_rpt_WIFICONN_result = 20211,
};

// One row of the catalogue. record is null and size 0 for a type without
// payload. minSize is what the agent needs of a command's payload before it
// acts (0 where the payload is optional); a shorter one is ignored unanswered.
struct B500IpcType {
    int32_t type;
    const char* name;
    const char* record;
    int32_t size;
    int32_t minSize;
};

inline constexpr B500IpcType kIpcCommands[] = {
    {eIPC_cmd_CLOSEALLNET, "eIPC_cmd_CLOSEALLNET", "stIPC_CLOSEALLNET_setting", 68, 68},
    {eIPC_cmd_NETPORT_probe, "eIPC_cmd_NETPORT_probe", nullptr, 0, 0},
    {eIPC_cmd_NETPORT_open, "eIPC_cmd_NETPORT_open", "stIPC_NETPORT_setting", 24, 24},
    {eIPC_cmd_NETPORT_close, "eIPC_cmd_NETPORT_close", nullptr, 0, 0},
    {eIPC_cmd_ETHPORT_setup, "eIPC_cmd_ETHPORT_setup", "stIPC_ETHPORT_setup", 56, 0},
    {eIPC_cmd_NET_disconnect, "eIPC_cmd_NET_disconnect", nullptr, 0, 0},
    {eIPC_cmd_PPPoE_connect, "eIPC_cmd_PPPoE_connect", "stIPC_PPPoE_setup", 348, 348},
    {eIPC_cmd_DialUp_connect, "eIPC_cmd_DialUp_connect", "stIPC_DialUp_setup", 848, 848},
    {eIPC_cmd_IPV4_connect, "eIPC_cmd_IPV4_connect", "stIPC_IPV4_setup", 412, 412},
    {eIPC_cmd_IPV4_fix, "eIPC_cmd_IPV4_fix", "stIPC_IPNET_fix", 8, 8},
    {eIPC_cmd_IPV6_connect, "eIPC_cmd_IPV6_connect", "stIPC_IPV6_setup", 176, 176},
    {eIPC_cmd_IPV6_fix, "eIPC_cmd_IPV6_fix", "stIPC_IPNET_fix", 8, 8},
    {eIPC_cmd_VLANARP, "eIPC_cmd_VLANARP", "stIPC_VLANARP_setup", 64, 64},
    {eIPC_cmd_NetAddrRes, "eIPC_cmd_NetAddrRes", "stIPC_NetAddrRes_setup", 36, 36},
    {eIPC_cmd_PING, "eIPC_cmd_PING", "stIPC_PING_setup", 96, 96},
    {eIPC_cmd_TRACE, "eIPC_cmd_TRACE", "stIPC_TRACE_setup", 80, 80},
    {eIPC_cmd_FTPGET, "eIPC_cmd_FTPGET", "stIPC_FTPGET_setup", 356, 356},
    {eIPC_cmd_FTPPUT, "eIPC_cmd_FTPPUT", "stIPC_FTPPUT_setup", 352, 352},
    {eIPC_cmd_HTTPGET, "eIPC_cmd_HTTPGET", "stIPC_HTTPGET_setup", 160, 160},
    {eIPC_cmd_NwDISCREQ, "eIPC_cmd_NwDISCREQ", "stIPC_NwDISCREQ_setup", 88, 88},
    {eIPC_cmd_TCPTHRPT, "eIPC_cmd_TCPTHRPT", "stIPC_TCPTHRPT_setup", 88, 88},
    {eIPC_cmd_PCap, "eIPC_cmd_PCap", "stIPC_PCap_setup", 76, 76},
    {eIPC_cmd_EthStream_open, "eIPC_cmd_EthStream_open", "stIPC_EthStream_config", 96, 96},
    {eIPC_cmd_EthStream_close, "eIPC_cmd_EthStream_close", nullptr, 0, 0},
    {eIPC_cmd_EthStream_config, "eIPC_cmd_EthStream_config", "stIPC_EthStream_config", 96, 96},
    {eIPC_cmd_EthStream_ARP_start, "eIPC_cmd_EthStream_ARP_start", "stIPC_EthStream_ARP", 72, 72},
    {eIPC_cmd_EthStream_ARP_stop, "eIPC_cmd_EthStream_ARP_stop", nullptr, 0, 0},
    {eIPC_cmd_EthStream_PING_start, "eIPC_cmd_EthStream_PING_start", "stIPC_EthStream_PING", 8, 8},
    {eIPC_cmd_EthStream_PING_stop, "eIPC_cmd_EthStream_PING_stop", nullptr, 0, 0},
    {eIPC_cmd_WIFISCAN, "eIPC_cmd_WIFISCAN", "stIPC_WIFISCAN_setup", 32, 32},
    {eIPC_cmd_WIFICONN, "eIPC_cmd_WIFICONN", "stIPC_WIFICONN_setup", 184, 184},
};
static_assert(sizeof kIpcCommands / sizeof kIpcCommands[0] == 31);

inline constexpr B500IpcType kIpcReports[] = {
    {eIPC_rpt_CLOSEALLNET, "eIPC_rpt_CLOSEALLNET", nullptr, 0, 0},
    {eIPC_rpt_NETPORT_opened, "eIPC_rpt_NETPORT_opened", nullptr, 0, 0},
    {eIPC_rpt_NETPORT_closed, "eIPC_rpt_NETPORT_closed", nullptr, 0, 0},
    {eIPC_rpt_ETHPORT_result, "eIPC_rpt_ETHPORT_result", "stIPC_ETHPORT_result", 28, 28},
    {eIPC_rpt_PPPoE_result, "eIPC_rpt_PPPoE_result", "stIPC_PPPoE_result", 176, 176},
    {eIPC_rpt_DialUp_result, "eIPC_rpt_DialUp_result", "stIPC_DialUp_result", 88, 88},
    {eIPC_rpt_IPV4_result, "eIPC_rpt_IPV4_result", "stIPC_IPV4_result", 180, 180},
    {eIPC_rpt_IPV4_conflict, "eIPC_rpt_IPV4_conflict", "stIPC_IPV4_conflict", 40, 40},
    {eIPC_rpt_IPV6_result, "eIPC_rpt_IPV6_result", "stIPC_IPV6_result", 240, 240},
    {eIPC_rpt_IPV6_conflict, "eIPC_rpt_IPV6_conflict", "stIPC_IPV6_conflict", 76, 76},
    {eIPC_rpt_VLANARP_result, "eIPC_rpt_VLANARP_result", "stIPC_VLANARP_result", 80, 80},
    {eIPC_rpt_NetAddrRes_result, "eIPC_rpt_NetAddrRes_result", "stIPC_NetAddrRes_result", 48, 48},
    {eIPC_rpt_PING_result, "eIPC_rpt_PING_result", "stIPC_PING_result", 80, 80},
    {eIPC_rpt_TRACE_result, "eIPC_rpt_TRACE_result", "stIPC_TRACE_result", 1252, 1252},
    {eIPC_rpt_FTPGET_result, "eIPC_rpt_FTPGET_result", "stIPC_FTPGET_result", 176, 176},
    {eIPC_rpt_FTPPUT_result, "eIPC_rpt_FTPPUT_result", "stIPC_FTPPUT_result", 176, 176},
    {eIPC_rpt_HTTPGET_result, "eIPC_rpt_HTTPGET_result", "stIPC_HTTPGET_result", 168, 168},
    {eIPC_rpt_TCPTHRPT_result, "eIPC_rpt_TCPTHRPT_result", "stIPC_TCPTHRPT_result", 176, 176},
    {eIPC_rpt_TCPTHRPT_srvses, "eIPC_rpt_TCPTHRPT_srvses", "stIPC_TCPTHRPT_srvses", 168, 168},
    {eIPC_rpt_NwDISCREQ_result, "eIPC_rpt_NwDISCREQ_result", "stIPC_NwDISCREQ_result", 116, 116},
    {eIPC_rpt_PCap_result, "eIPC_rpt_PCap_result", "stIPC_PCap_result", 272, 272},
    {eIPC_rpt_EthStream_PING_result, "eIPC_rpt_EthStream_PING_result", "stIPC_EthStream_PING_result", 12, 12},
    {eIPC_rpt_EthStream_ARP_result, "eIPC_rpt_EthStream_ARP_result", "stIPC_EthStream_ARP_result", 20, 20},
    {eIPC_rpt_WIFISCAN_result, "eIPC_rpt_WIFISCAN_result", "stIPC_WIFISCAN_result", 212, 212},
    {eIPC_rpt_WIFICONN_result, "eIPC_rpt_WIFICONN_result", "stIPC_WIFICONN_result", 124, 124},
};
static_assert(sizeof kIpcReports / sizeof kIpcReports[0] == 25);

// The catalogue row of a command or report type, or null.
constexpr const B500IpcType* b500IpcFind(int type)
{
    for (const B500IpcType& t : kIpcCommands)
        if (t.type == type)
            return &t;
    for (const B500IpcType& t : kIpcReports)
        if (t.type == type)
            return &t;
    return nullptr;
}

// The payload size of a type (0 without payload), -1 for an unknown type.
constexpr int b500IpcRecordSize(int type)
{
    const B500IpcType* t = b500IpcFind(type);
    return t ? t->size : -1;
}

// Start and length of a timed test inside a report: the seconds of the
// monotonic clock at the test's first packet (0 before it) and the seconds
// since then. time_start is 32 bits on the wire.
struct b500_testtime {
    int32_t time_start;
    int32_t time_elapse;
};
static_assert(sizeof(b500_testtime) == 8, "b500_testtime is 8 bytes on the wire");
// Record headers written before this type was here test this name.
#define B500_TESTTIME_DEFINED

// One 802.1Q tag in the records of connections, VLAN ARP and the streams;
// arrays of them run outermost first.
struct st8021Q_VlanInfo {
    uint32_t protocol;   // TPID
    uint32_t priority;
    uint32_t vlan_id;
};
static_assert(sizeof(st8021Q_VlanInfo) == 12, "st8021Q_VlanInfo is 12 bytes on the wire");
static_assert(offsetof(st8021Q_VlanInfo, priority) == 4);
static_assert(offsetof(st8021Q_VlanInfo, vlan_id) == 8);

// The records the agent core reads itself.

// Ports to close (payload of eIPC_cmd_CLOSEALLNET).
struct stIPC_CLOSEALLNET_setting {
    int32_t close_portnum;      // valid entries (at most 16 are looked at)
    int32_t close_portids[16];
};
static_assert(sizeof(stIPC_CLOSEALLNET_setting) == b500IpcRecordSize(eIPC_cmd_CLOSEALLNET));
static_assert(offsetof(stIPC_CLOSEALLNET_setting, close_portids) == 4);

// The port to register (payload of eIPC_cmd_NETPORT_open).
struct stIPC_NETPORT_setting {
    char net_dev[16];     // device name, NUL-terminated
    int32_t net_alias;    // alias number on that device, 0 for none
    int32_t net_eswitch;  // not 0: the port sits behind the unit's switch
};
static_assert(sizeof(stIPC_NETPORT_setting) == b500IpcRecordSize(eIPC_cmd_NETPORT_open));
static_assert(offsetof(stIPC_NETPORT_setting, net_alias) == 16);
static_assert(offsetof(stIPC_NETPORT_setting, net_eswitch) == 20);

// stIPC_ETHPORT_setup (56 bytes) belongs to the port configuration; the core
// reads only its int32 setup_type here (1: apply the settings and connect).
constexpr size_t B500_ETHPORT_SETUP_TYPE_OFFSET = 4;

// The fields of a datagram that passed the header checks.
struct B500IpcHeader {
    int32_t size;
    int32_t type;
    uint32_t receiver;
    int32_t port_id;
    const uint8_t* payload;  // points into the checked bytes
    int32_t payload_size;    // size - 32, at most 1368
};

// Checks one received datagram of length bytes. Only the first 1400 bytes
// count (a longer datagram is cut, as the receive buffer does). Returns 0 and
// fills out (when given), or the step code of the failed check:
//   13  fewer than 32 bytes, or a size field below 32
//   21  the tag is not "KOVAIPC" with its NUL
//   22  fewer bytes than the size field says
int b500IpcCheck(const void* bytes, size_t length, B500IpcHeader* out);

// Builds a datagram into buf (room for cap bytes). Returns its length, or 0
// when the payload is over 1368 bytes, null with a length, or buf too small.
size_t b500IpcBuild(void* buf, size_t cap, int32_t type, int32_t port_id, uint32_t receiver,
                    const void* payload, size_t payload_size);
