// Wire records of the ping and traceroute tests: the command payloads
// (10114, 10115) and the reports (20112, 20113). Little-endian, addresses in
// network byte order. Shared by the agent and the command-line client.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include "b500ipc.h"

#ifndef B500_TESTTIME_DEFINED
#define B500_TESTTIME_DEFINED
// Start and length of a test inside a report.
struct b500_testtime {
    int32_t time_start;
    int32_t time_elapse;
};
static_assert(sizeof(b500_testtime) == 8, "b500_testtime is 8 bytes on the wire");
#endif

struct stIPC_PING_setup {
    int32_t switch_on;
    int32_t use_inet6;
    int32_t pkt_fixlen;        // bytes of ping_length the client counts as headers
    char dst_host[64];         // address or host name, NUL within the 64 bytes
    int32_t ping_continuous;
    int32_t ping_number;
    int32_t ping_speed;        // requests per second
    int32_t ping_length;
    int32_t ping_timeout;      // milliseconds; <= 0: the send interval
};
static_assert(sizeof(stIPC_PING_setup) == 96);
static_assert(sizeof(stIPC_PING_setup) == b500IpcRecordSize(eIPC_cmd_PING));
static_assert(offsetof(stIPC_PING_setup, use_inet6) == 4);
static_assert(offsetof(stIPC_PING_setup, pkt_fixlen) == 8);
static_assert(offsetof(stIPC_PING_setup, dst_host) == 12);
static_assert(offsetof(stIPC_PING_setup, ping_continuous) == 76);
static_assert(offsetof(stIPC_PING_setup, ping_number) == 80);
static_assert(offsetof(stIPC_PING_setup, ping_speed) == 84);
static_assert(offsetof(stIPC_PING_setup, ping_length) == 88);
static_assert(offsetof(stIPC_PING_setup, ping_timeout) == 92);

struct stIPC_PING_result {
    int32_t test_running;      // always 0: the state is overall_step
    int32_t overall_step;      // emeas_step_type
    b500_testtime test_time;
    int32_t dns_fail;
    int32_t use_inet6;
    in_addr dst_addr4;
    in6_addr dst_addr6;
    int32_t pkt_sent;
    int32_t pkt_recv;
    int32_t pkt_dup;
    int32_t pkt_unreach;
    int32_t pkt_miss;
    int32_t rtp_cur;           // microseconds
    int32_t rtp_avg;
    int32_t rtp_min;
    int32_t rtp_max;
};
static_assert(sizeof(stIPC_PING_result) == 80);
static_assert(sizeof(stIPC_PING_result) == b500IpcRecordSize(eIPC_rpt_PING_result));
static_assert(offsetof(stIPC_PING_result, overall_step) == 4);
static_assert(offsetof(stIPC_PING_result, test_time) == 8);
static_assert(offsetof(stIPC_PING_result, dns_fail) == 16);
static_assert(offsetof(stIPC_PING_result, use_inet6) == 20);
static_assert(offsetof(stIPC_PING_result, dst_addr4) == 24);
static_assert(offsetof(stIPC_PING_result, dst_addr6) == 28);
static_assert(offsetof(stIPC_PING_result, pkt_sent) == 44);
static_assert(offsetof(stIPC_PING_result, pkt_recv) == 48);
static_assert(offsetof(stIPC_PING_result, pkt_dup) == 52);
static_assert(offsetof(stIPC_PING_result, pkt_unreach) == 56);
static_assert(offsetof(stIPC_PING_result, pkt_miss) == 60);
static_assert(offsetof(stIPC_PING_result, rtp_cur) == 64);
static_assert(offsetof(stIPC_PING_result, rtp_avg) == 68);
static_assert(offsetof(stIPC_PING_result, rtp_min) == 72);
static_assert(offsetof(stIPC_PING_result, rtp_max) == 76);

struct stIPC_TRACE_setup {
    int32_t switch_on;
    int32_t use_inet6;
    char dst_host[64];
    int32_t time_out;          // seconds allowed per step
    int32_t hop_max;           // highest TTL, 1 to 60
};
static_assert(sizeof(stIPC_TRACE_setup) == 80);
static_assert(sizeof(stIPC_TRACE_setup) == b500IpcRecordSize(eIPC_cmd_TRACE));
static_assert(offsetof(stIPC_TRACE_setup, use_inet6) == 4);
static_assert(offsetof(stIPC_TRACE_setup, dst_host) == 8);
static_assert(offsetof(stIPC_TRACE_setup, time_out) == 72);
static_assert(offsetof(stIPC_TRACE_setup, hop_max) == 76);

struct stIPC_TRACE_hop {
    int32_t hop_resp;          // milliseconds, 0 while unanswered
    union {
        in_addr hop_ipv4;
        in6_addr hop_ipv6;
    };
};
static_assert(sizeof(stIPC_TRACE_hop) == 20);
static_assert(offsetof(stIPC_TRACE_hop, hop_ipv4) == 4);

constexpr int B500_TRACE_HOPS = 60;

struct stIPC_TRACE_result {
    int32_t test_running;      // always 0
    int32_t overall_step;      // emeas_step_type
    b500_testtime test_time;
    int32_t dns_fail;          // always 0: a failed resolution is em_step_notavailable
    int32_t arp_fail;          // always 0
    int32_t use_inet6;
    in_addr dst_addr4;
    in6_addr dst_addr6;
    int32_t hop_num;           // entries filled so far: the current step
    stIPC_TRACE_hop hop[B500_TRACE_HOPS];   // entry i is TTL i + 1
};
static_assert(sizeof(stIPC_TRACE_result) == 1252);
static_assert(sizeof(stIPC_TRACE_result) == b500IpcRecordSize(eIPC_rpt_TRACE_result));
static_assert(offsetof(stIPC_TRACE_result, overall_step) == 4);
static_assert(offsetof(stIPC_TRACE_result, test_time) == 8);
static_assert(offsetof(stIPC_TRACE_result, dns_fail) == 16);
static_assert(offsetof(stIPC_TRACE_result, arp_fail) == 20);
static_assert(offsetof(stIPC_TRACE_result, use_inet6) == 24);
static_assert(offsetof(stIPC_TRACE_result, dst_addr4) == 28);
static_assert(offsetof(stIPC_TRACE_result, dst_addr6) == 32);
static_assert(offsetof(stIPC_TRACE_result, hop_num) == 48);
static_assert(offsetof(stIPC_TRACE_result, hop) == 52);
