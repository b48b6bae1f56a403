// Wire records of the TCP throughput test: the command payload (10122), the
// client or server report (20118) and the report of one server session
// (20119). Little-endian, addresses in network byte order; the 64-bit fields
// sit on 8-byte offsets and the padding is explicit.
#pragma once

#include "transfer_records.h"

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

// Four 32-bit words fill the first 16 bytes, the host name takes 16 to 79 and two more words close
// the record at 88, so no unnamed padding arises.
struct stIPC_TCPTHRPT_setup {
    int32_t switch_on;
    int32_t use_inet6;
    int32_t use_client;
    uint32_t server_locport;
    // Holds 64 bytes, against 256 in TCPTHRPT_CONFIG::client_peerhost. A fixed array carries no
    // promise of a terminating zero, so a reader must bound its copy by the field size.
    char client_remhost[64];
    uint32_t client_remport;
    int32_t client_testtime;
};

// Statistics of a connection or of the server. Sizes are bytes, speeds
// bytes per second, times milliseconds from the transfer start; a 32-bit
// figure past its range reads 0xFFFFFFFF.
struct st_TCPTHRPT_sesstat {
    // Gates size_tran and both time_tot fields. tcpSesStatToRecord leaves a group at zero when its
    // flag is clear, so a zero figure means something only after its flag is checked.
    int32_t flag_totvalid;
    // Gates the time_cur fields and the size and speed figures that follow them; set once a
    // statistics pass has closed an interval of non-zero length.
    int32_t flag_curvalid;
    // Gates the eight tcpi_ counters.
    int32_t flag_tcpivalid;
    // Brings the three flags up to 16 bytes, so that size_tran falls on an 8-byte offset without
    // the compiler adding unnamed bytes.
    uint32_t pad0;
    // The one figure kept in 64 bits: at 1 GB/s a 32-bit byte count would be full after about four
    // seconds.
    uint64_t size_tran;
    uint32_t time_tot_startms;
    uint32_t time_tot_endms;
    // Start and end of the latest interval, counted from the transfer start: with passes at 1000
    // and 2000 ms, the second one yields 1000 and 2000.
    uint32_t time_cur_startms;
    uint32_t time_cur_endms;
    uint32_t size_cur;
    // Bytes per pass, not per second: 3000 bytes after two passes give 1500, however far apart the
    // passes are.
    uint32_t size_avg;
    uint32_t size_min;
    uint32_t size_max;
    uint32_t speed_cur;
    uint32_t speed_avg;
    uint32_t speed_min;
    uint32_t speed_max;
    uint32_t tcpi_unacked;
    uint32_t tcpi_sacked;
    uint32_t tcpi_lost;
    uint32_t tcpi_retrans;
    uint32_t tcpi_fackets;
    uint32_t tcpi_rcv_rtt;
    uint32_t tcpi_rcv_space;
    uint32_t tcpi_total_retrans;
};

struct st_TCPTHRPT_clientret {
    int32_t err_resolve;
    int32_t err_connect;
    int32_t err_send;
    struct in_addr server_addr4;
    struct in6_addr server_addr6;
    int32_t server_port;
    // Fills 36 to 39, since the statistics need 8-byte alignment and the port ends at 36.
    uint32_t pad0;
    st_TCPTHRPT_sesstat client_stat;
};

struct st_TCPTHRPT_serverret {
    int32_t srvses_number;
    int32_t srvses_runnum;
    struct in_addr server_addr4;
    struct in6_addr server_addr6;
    int32_t server_port;
    st_TCPTHRPT_sesstat server_stat;
    // The statistics end at 136; these 8 bytes bring the struct to 144, the size of
    // st_TCPTHRPT_clientret, so both arms of the result union cover the same bytes.
    uint8_t pad0[8];
};

struct stIPC_TCPTHRPT_result {
    int32_t flag_valid;
    int32_t flag_running;
    int32_t flag_failed;
    int32_t flag_abort;
    int32_t flag_inet6;
    int32_t flag_srvmode;
    b500_testtime test_time;
    // Both arms share bytes 32 to 175, so a record carries one of them. flag_srvmode lies before
    // the union and stays readable whichever arm was written.
    union {
        st_TCPTHRPT_clientret clientret;
        st_TCPTHRPT_serverret serverret;
    };
};

struct stIPC_TCPTHRPT_srvses {
    int32_t flag_valid;
    int32_t flag_running;
    int32_t flag_failed;
    int32_t flag_abort;
    int32_t flag_inet6;
    int32_t srvses_number;
    int32_t srvses_index;
    // Starts at 28, which is no multiple of 8; the layout relies on b500_testtime being 8 bytes
    // long with an alignment of at most 4.
    b500_testtime test_time;
    struct in_addr client_addr4;
    struct in6_addr client_addr6;
    int32_t client_port;
    uint32_t pad0;
    st_TCPTHRPT_sesstat srvses_stat;
};

// These checks pin the layout at compile time: a field inserted, widened or moved stops the build
// here instead of shifting data for the other end of the wire.
static_assert(sizeof(stIPC_TCPTHRPT_setup) == 88, "stIPC_TCPTHRPT_setup");
B500_FIELD_AT(stIPC_TCPTHRPT_setup, use_inet6, 4);
B500_FIELD_AT(stIPC_TCPTHRPT_setup, use_client, 8);
B500_FIELD_AT(stIPC_TCPTHRPT_setup, server_locport, 12);
B500_FIELD_AT(stIPC_TCPTHRPT_setup, client_remhost, 16);
B500_FIELD_AT(stIPC_TCPTHRPT_setup, client_remport, 80);
B500_FIELD_AT(stIPC_TCPTHRPT_setup, client_testtime, 84);

static_assert(sizeof(st_TCPTHRPT_sesstat) == 104, "st_TCPTHRPT_sesstat");
// The alignment comes from size_tran and limits where the structs below can place their
// statistics: at 40, 32 and 64.
static_assert(alignof(st_TCPTHRPT_sesstat) == 8, "st_TCPTHRPT_sesstat alignment");
B500_FIELD_AT(st_TCPTHRPT_sesstat, flag_curvalid, 4);
B500_FIELD_AT(st_TCPTHRPT_sesstat, flag_tcpivalid, 8);
B500_FIELD_AT(st_TCPTHRPT_sesstat, pad0, 12);
B500_FIELD_AT(st_TCPTHRPT_sesstat, size_tran, 16);
B500_FIELD_AT(st_TCPTHRPT_sesstat, time_tot_startms, 24);
B500_FIELD_AT(st_TCPTHRPT_sesstat, time_tot_endms, 28);
B500_FIELD_AT(st_TCPTHRPT_sesstat, time_cur_startms, 32);
B500_FIELD_AT(st_TCPTHRPT_sesstat, time_cur_endms, 36);
B500_FIELD_AT(st_TCPTHRPT_sesstat, size_cur, 40);
B500_FIELD_AT(st_TCPTHRPT_sesstat, size_avg, 44);
B500_FIELD_AT(st_TCPTHRPT_sesstat, size_min, 48);
B500_FIELD_AT(st_TCPTHRPT_sesstat, size_max, 52);
B500_FIELD_AT(st_TCPTHRPT_sesstat, speed_cur, 56);
B500_FIELD_AT(st_TCPTHRPT_sesstat, speed_avg, 60);
B500_FIELD_AT(st_TCPTHRPT_sesstat, speed_min, 64);
B500_FIELD_AT(st_TCPTHRPT_sesstat, speed_max, 68);
B500_FIELD_AT(st_TCPTHRPT_sesstat, tcpi_unacked, 72);
B500_FIELD_AT(st_TCPTHRPT_sesstat, tcpi_sacked, 76);
B500_FIELD_AT(st_TCPTHRPT_sesstat, tcpi_lost, 80);
B500_FIELD_AT(st_TCPTHRPT_sesstat, tcpi_retrans, 84);
B500_FIELD_AT(st_TCPTHRPT_sesstat, tcpi_fackets, 88);
B500_FIELD_AT(st_TCPTHRPT_sesstat, tcpi_rcv_rtt, 92);
B500_FIELD_AT(st_TCPTHRPT_sesstat, tcpi_rcv_space, 96);
B500_FIELD_AT(st_TCPTHRPT_sesstat, tcpi_total_retrans, 100);

static_assert(sizeof(st_TCPTHRPT_clientret) == 144, "st_TCPTHRPT_clientret");
B500_FIELD_AT(st_TCPTHRPT_clientret, err_connect, 4);
B500_FIELD_AT(st_TCPTHRPT_clientret, err_send, 8);
B500_FIELD_AT(st_TCPTHRPT_clientret, server_addr4, 12);
B500_FIELD_AT(st_TCPTHRPT_clientret, server_addr6, 16);
B500_FIELD_AT(st_TCPTHRPT_clientret, server_port, 32);
B500_FIELD_AT(st_TCPTHRPT_clientret, pad0, 36);
B500_FIELD_AT(st_TCPTHRPT_clientret, client_stat, 40);

static_assert(sizeof(st_TCPTHRPT_serverret) == 144, "st_TCPTHRPT_serverret");
B500_FIELD_AT(st_TCPTHRPT_serverret, srvses_runnum, 4);
B500_FIELD_AT(st_TCPTHRPT_serverret, server_addr4, 8);
B500_FIELD_AT(st_TCPTHRPT_serverret, server_addr6, 12);
B500_FIELD_AT(st_TCPTHRPT_serverret, server_port, 28);
B500_FIELD_AT(st_TCPTHRPT_serverret, server_stat, 32);
B500_FIELD_AT(st_TCPTHRPT_serverret, pad0, 136);

static_assert(sizeof(stIPC_TCPTHRPT_result) == 176, "stIPC_TCPTHRPT_result");
B500_FIELD_AT(stIPC_TCPTHRPT_result, flag_running, 4);
B500_FIELD_AT(stIPC_TCPTHRPT_result, flag_failed, 8);
B500_FIELD_AT(stIPC_TCPTHRPT_result, flag_abort, 12);
B500_FIELD_AT(stIPC_TCPTHRPT_result, flag_inet6, 16);
B500_FIELD_AT(stIPC_TCPTHRPT_result, flag_srvmode, 20);
B500_FIELD_AT(stIPC_TCPTHRPT_result, test_time, 24);
B500_FIELD_AT(stIPC_TCPTHRPT_result, clientret, 32);
B500_FIELD_AT(stIPC_TCPTHRPT_result, serverret, 32);

static_assert(sizeof(stIPC_TCPTHRPT_srvses) == 168, "stIPC_TCPTHRPT_srvses");
B500_FIELD_AT(stIPC_TCPTHRPT_srvses, flag_running, 4);
B500_FIELD_AT(stIPC_TCPTHRPT_srvses, flag_failed, 8);
B500_FIELD_AT(stIPC_TCPTHRPT_srvses, flag_abort, 12);
B500_FIELD_AT(stIPC_TCPTHRPT_srvses, flag_inet6, 16);
B500_FIELD_AT(stIPC_TCPTHRPT_srvses, srvses_number, 20);
B500_FIELD_AT(stIPC_TCPTHRPT_srvses, srvses_index, 24);
B500_FIELD_AT(stIPC_TCPTHRPT_srvses, test_time, 28);
B500_FIELD_AT(stIPC_TCPTHRPT_srvses, client_addr4, 36);
B500_FIELD_AT(stIPC_TCPTHRPT_srvses, client_addr6, 40);
B500_FIELD_AT(stIPC_TCPTHRPT_srvses, client_port, 56);
B500_FIELD_AT(stIPC_TCPTHRPT_srvses, pad0, 60);
B500_FIELD_AT(stIPC_TCPTHRPT_srvses, srvses_stat, 64);

// Ties each struct to the size that b500IpcRecordSize gives for its message number, so a record
// cannot grow without that function changing too.
static_assert(sizeof(stIPC_TCPTHRPT_setup) == b500IpcRecordSize(eIPC_cmd_TCPTHRPT));
static_assert(sizeof(stIPC_TCPTHRPT_result) == b500IpcRecordSize(eIPC_rpt_TCPTHRPT_result));
static_assert(sizeof(stIPC_TCPTHRPT_srvses) == b500IpcRecordSize(eIPC_rpt_TCPTHRPT_srvses));
