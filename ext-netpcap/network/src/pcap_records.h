// Wire records of the packet capture test (command 10123, report 20123) and
// the classic pcap file it writes. Host byte order (little endian on the
// unit). Shared by the agent and the command-line client.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "b500ipc.h"

enum ePCAP_BUFSIZE_type : uint32_t {
    ePCAP_BUFSIZE_2M = 0,
    ePCAP_BUFSIZE_4M = 1,
    ePCAP_BUFSIZE_8M = 2,
    ePCAP_BUFSIZE_16M = 3,
    ePCAP_BUFSIZE_20M = 4,
};

enum ePCAP_FILTER_MODE_type : uint32_t {
    ePCAP_NOFILTER_MODE = 0,
    ePCAP_MACANDIP_MODE = 1,
    ePCAP_UDPANDTCP_MODE = 2,
    ePCAP_EVENT_MODE = 3,
};

enum ePCAP_PROTO_type : uint32_t {
    ePCAP_PROTO_UDP = 0,
    ePCAP_PROTO_TCP = 1,
    ePCAP_PROTO_UDPANDTCP = 2,
    ePCAP_PROTO_HTTP = 3,
};

struct stIPC_PCap_setup {
    int32_t switch_on;
    uint32_t fp;               // not read
    int32_t offset;            // not read
    int32_t frmno;             // not read
    uint32_t time_start;       // not read
    uint32_t port_rate;        // not read: the port selects the device
    uint32_t capture_mode;     // not read
    uint32_t buffer_size;      // ePCAP_BUFSIZE_type: the capture size
    int32_t frame_count;       // not read
    uint32_t filterMode;       // ePCAP_FILTER_MODE_type
    uint8_t src_mac[8];        // bytes 0-5
    uint8_t dst_mac[8];
    uint32_t src_ip;           // the address bytes in network order
    uint32_t dst_ip;
    uint32_t protocol;         // ePCAP_PROTO_type
    uint32_t events;           // not read
    uint32_t combina;          // not read
};
static_assert(sizeof(stIPC_PCap_setup) == 76);
static_assert(sizeof(stIPC_PCap_setup) == b500IpcRecordSize(eIPC_cmd_PCap));
static_assert(offsetof(stIPC_PCap_setup, port_rate) == 20);
static_assert(offsetof(stIPC_PCap_setup, buffer_size) == 28);
static_assert(offsetof(stIPC_PCap_setup, frame_count) == 32);
static_assert(offsetof(stIPC_PCap_setup, filterMode) == 36);
static_assert(offsetof(stIPC_PCap_setup, src_mac) == 40);
static_assert(offsetof(stIPC_PCap_setup, dst_mac) == 48);
static_assert(offsetof(stIPC_PCap_setup, src_ip) == 56);
static_assert(offsetof(stIPC_PCap_setup, dst_ip) == 60);
static_assert(offsetof(stIPC_PCap_setup, protocol) == 64);
static_assert(offsetof(stIPC_PCap_setup, events) == 68);
static_assert(offsetof(stIPC_PCap_setup, combina) == 72);

struct stIPC_PCap_summary {
    uint32_t time_start;       // wall-clock seconds when the main loop began
    uint32_t time_end;         // of the latest record written
    int32_t time_elapse;       // 0
    char description[64];     // "Ethernet II(DIX)"
    uint32_t reserved;
    uint64_t pkt_len;          // bytes of all records written, headers included
    int32_t pkt_size;          // frame bytes written
    int32_t pkt_num;           // records written
    int32_t pktnums_avg;       // 0
    int32_t pktsize_avg;       // 0
    int32_t mbits_avg;         // 0
    int32_t bytes_avg;         // 0
};
static_assert(sizeof(stIPC_PCap_summary) == 112);
static_assert(offsetof(stIPC_PCap_summary, time_end) == 4);
static_assert(offsetof(stIPC_PCap_summary, time_elapse) == 8);
static_assert(offsetof(stIPC_PCap_summary, description) == 12);
static_assert(offsetof(stIPC_PCap_summary, reserved) == 76);
static_assert(offsetof(stIPC_PCap_summary, pkt_len) == 80);
static_assert(offsetof(stIPC_PCap_summary, pkt_size) == 88);
static_assert(offsetof(stIPC_PCap_summary, pkt_num) == 92);
static_assert(offsetof(stIPC_PCap_summary, pktnums_avg) == 96);
static_assert(offsetof(stIPC_PCap_summary, bytes_avg) == 108);

struct stIPC_PCap_result {
    uint32_t overall_step;     // emeas_step_type: 4 running, 6 ended, 5 failed
    char file_name[128];
    uint32_t reserved0;
    uint64_t file_size;        // 24 + every record written
    int32_t cur_offset;        // file offset of the first record since the last report
    int32_t cur_pktsize;       // bytes of the records since the last report
    int32_t cur_pktnum;        // records since the last report
    uint32_t reserved1;
    stIPC_PCap_summary summary;
};
static_assert(sizeof(stIPC_PCap_result) == 272);
static_assert(sizeof(stIPC_PCap_result) == b500IpcRecordSize(eIPC_rpt_PCap_result));
static_assert(offsetof(stIPC_PCap_result, file_name) == 4);
static_assert(offsetof(stIPC_PCap_result, reserved0) == 132);
static_assert(offsetof(stIPC_PCap_result, file_size) == 136);
static_assert(offsetof(stIPC_PCap_result, cur_offset) == 144);
static_assert(offsetof(stIPC_PCap_result, cur_pktsize) == 148);
static_assert(offsetof(stIPC_PCap_result, cur_pktnum) == 152);
static_assert(offsetof(stIPC_PCap_result, summary) == 160);

// The classic pcap file: a global header, then per frame a record header and
// the frame from its destination MAC on.
struct stPCap_File_Header {
    uint32_t magic;            // 0xa1b2c3d4
    uint16_t version_major;    // 2
    uint16_t version_minor;    // 4
    int32_t thiszone;          // 0
    uint32_t sigfigs;          // 0
    uint32_t snaplen;          // 65535
    uint32_t linktype;         // 1, Ethernet
};
static_assert(sizeof(stPCap_File_Header) == 24);

struct stPCap_Packet_Header {
    uint32_t ts_sec;           // wall clock when the frame was read
    uint32_t ts_usec;
    uint32_t caplen;           // frame bytes stored (at most 2048)
    uint32_t len;              // the frame's length on the wire
};
static_assert(sizeof(stPCap_Packet_Header) == 16);

// Frame bytes a record stores at most.
constexpr uint32_t kPCapMaxCaplen = 2048;
