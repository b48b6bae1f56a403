// Wire records of the FTP get, FTP put and HTTP get tests: the command
// payloads (10116, 10117, 10119) and the reports (20114, 20115, 20116).
// Little-endian, addresses in network byte order. Shared by the agent and
// the command-line client.
#pragma once

#include "b500ipc.h"

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

// The layout has no padding: seven 4-byte fields (28 bytes), 320 bytes of text and two more 4-byte
// fields make 356.
struct stIPC_FTPGET_setup {
    int32_t switch_on;
    int32_t use_inet6;
    int32_t with_passive;
    int32_t with_active;
    int32_t flag_linerate;
    int32_t flag_flttcp113;
    int32_t data_recvsize;
    // The text fields are fixed-size arrays and nothing in the layout guarantees a terminating
    // zero, so a reader must bound itself by the field size.
    char srv_host[64];
    char file_path[128];
    char username[64];
    char password[64];
    // The window pair sits at the tail and exists only in this setup; the put and HTTP setups have
    // no counterpart.
    int32_t with_windowsize;
    uint32_t windowsize;
};

// Matches the get setup up to offset 220. There file_size comes in and moves the user name and
// password 4 bytes back, so one record must not be read through the other's type.
struct stIPC_FTPPUT_setup {
    int32_t switch_on;
    int32_t use_inet6;
    int32_t with_passive;
    int32_t with_active;
    int32_t flag_linerate;
    int32_t flag_flttcp113;
    // Takes the place data_recvsize has in the get setup, offset 24.
    int32_t data_sendsize;
    char srv_host[64];
    char file_path[128];
    // Signed 32 bits, so the largest size that can be asked for is 2147483647.
    int32_t file_size;
    char username[64];
    char password[64];
};

// The two ookla indices come before use_inet6, which therefore lies at 12 and not at 4 as in the
// FTP setups. From flag_linerate to data_recvsize the offsets agree with theirs again (16, 20,
// 24).
struct stIPC_HTTPGET_setup {
    int32_t switch_on;
    int32_t ookla_providerindex;
    int32_t ookla_svrindex;
    int32_t use_inet6;
    int32_t flag_linerate;
    int32_t flag_flttcp113;
    int32_t data_recvsize;
    char url_path[128];
    int32_t ping_switch;
};

// Report of an FTP get (20114) or put (20115), one layout for both. Rates are bytes per second;
// a rate past 32 bits reads 0xFFFFFFFF.
struct stIPC_FTPGET_result {
    int32_t flag_valid;
    int32_t flag_running;
    int32_t flag_abort;
    int32_t flag_inet6;
    int32_t overall_step;
    // Occupies the 8 bytes from 20 to 28. Its type comes from b500ipc.h, so a change of size there
    // breaks the offset checks below.
    b500_testtime test_time;
    int32_t step_prepare;
    int32_t ctrlconn_step;
    int32_t ctrlauth_step;
    // Both names share offset 40, which is what lets one layout serve both directions; the
    // report's id tells which name applies.
    union {
        int32_t ctrlget_step;  // get report
        int32_t ctrlput_step;  // put report
    };
    int32_t dataconn_step;
    int32_t datatran_step;
    int32_t err_addrresolv;
    int32_t err_connectfail;
    int32_t err_connectdown;
    int32_t err_connecterr;
    // The two addresses have separate room (4 bytes at 68, 16 bytes at 72) and are not a union, so
    // filling one leaves the other as it was.
    struct in_addr dst_addr4;
    struct in6_addr dst_addr6;
    int32_t srv_resp;
    // Fills the gap from 92 to 96 by name. Without it the compiler would add the gap itself where
    // 64-bit values align to 8, and leave it out where they align to 4, shifting everything
    // behind.
    uint32_t pad0;
    // 64 bits wide, so transfers beyond 4 GiB keep their true size, unlike size_data of the HTTP
    // report.
    uint64_t data_size;
    int32_t data_time;
    uint32_t speed_cur;
    uint32_t speed_min;
    uint32_t speed_max;
    uint32_t speed_avg;
    // Starts a 20-byte group of one flag and four rates; the transmit group repeats it at 144 in
    // the same order.
    int32_t with_rx_linerate;
    uint32_t rx_linerate_cur, rx_linerate_min, rx_linerate_max, rx_linerate_avg;
    int32_t with_tx_linerate;
    uint32_t tx_linerate_cur, tx_linerate_min, tx_linerate_max, tx_linerate_avg;
    // A separate trio after the two groups. Here transmit comes before receive, the reverse of the
    // groups above, and the values are signed.
    int32_t with_linerate;
    int32_t linerate_tx;
    int32_t linerate_rx;
};
// An alias and not a type of its own: overloads cannot tell the two apart, and an edit of the get
// report changes the put report too.
typedef stIPC_FTPGET_result stIPC_FTPPUT_result;

// Agrees with the FTP report up to step_prepare at 28. Three step fields follow instead of five,
// so the error fields start at 44 and not at 52. With no 64-bit field it needs no filler.
struct stIPC_HTTPGET_result {
    int32_t flag_valid;
    int32_t flag_running;
    int32_t flag_abort;
    int32_t flag_inet6;
    int32_t overall_step;
    b500_testtime test_time;
    int32_t step_prepare;
    int32_t step_connect;
    int32_t step_gethead;
    int32_t step_download;
    int32_t err_addrresolv;
    int32_t err_connectfail;
    int32_t err_connectdown;
    int32_t err_connecterr;
    struct in_addr dst_addr4;
    struct in6_addr dst_addr6;
    int32_t time_conn;
    int32_t time_head;
    int32_t time_data;
    uint32_t size_head;
    // 32 bits, so a download of 4 GiB or more does not fit and has to be limited or wrapped by
    // whoever fills the record.
    uint32_t size_data;
    uint32_t speed_cur, speed_min, speed_max, speed_avg;
    int32_t with_rx_linerate;
    uint32_t rx_linerate_cur, rx_linerate_min, rx_linerate_max, rx_linerate_avg;
    int32_t with_tx_linerate;
    uint32_t tx_linerate_cur, tx_linerate_min, tx_linerate_max, tx_linerate_avg;
    int32_t with_linerate;
    int32_t linerate_tx;
    int32_t linerate_rx;
};

// Pins one field to its wire offset; a mismatch stops the build with a message such as
// stIPC_FTPGET_setup.srv_host. The macro stays defined for files that include this header.
#define B500_FIELD_AT(rec, field, off) static_assert(offsetof(rec, field) == (off), #rec "." #field)

// The text offsets add up from the sizes: 28 + 64 = 92, + 128 = 220, + 64 = 284, + 64 = 348.
// Resizing one field moves all behind it, and agent and client must then be built together.
static_assert(sizeof(stIPC_FTPGET_setup) == 356, "stIPC_FTPGET_setup");
B500_FIELD_AT(stIPC_FTPGET_setup, use_inet6, 4);
B500_FIELD_AT(stIPC_FTPGET_setup, with_passive, 8);
B500_FIELD_AT(stIPC_FTPGET_setup, with_active, 12);
B500_FIELD_AT(stIPC_FTPGET_setup, flag_linerate, 16);
B500_FIELD_AT(stIPC_FTPGET_setup, flag_flttcp113, 20);
B500_FIELD_AT(stIPC_FTPGET_setup, data_recvsize, 24);
B500_FIELD_AT(stIPC_FTPGET_setup, srv_host, 28);
B500_FIELD_AT(stIPC_FTPGET_setup, file_path, 92);
B500_FIELD_AT(stIPC_FTPGET_setup, username, 220);
B500_FIELD_AT(stIPC_FTPGET_setup, password, 284);
B500_FIELD_AT(stIPC_FTPGET_setup, with_windowsize, 348);
B500_FIELD_AT(stIPC_FTPGET_setup, windowsize, 352);

static_assert(sizeof(stIPC_FTPPUT_setup) == 352, "stIPC_FTPPUT_setup");
// Offset 20 leaves room for exactly the five 4-byte fields in front, so their places need no
// checks of their own.
B500_FIELD_AT(stIPC_FTPPUT_setup, flag_flttcp113, 20);
B500_FIELD_AT(stIPC_FTPPUT_setup, data_sendsize, 24);
B500_FIELD_AT(stIPC_FTPPUT_setup, srv_host, 28);
B500_FIELD_AT(stIPC_FTPPUT_setup, file_path, 92);
B500_FIELD_AT(stIPC_FTPPUT_setup, file_size, 220);
B500_FIELD_AT(stIPC_FTPPUT_setup, username, 224);
B500_FIELD_AT(stIPC_FTPPUT_setup, password, 288);

static_assert(sizeof(stIPC_HTTPGET_setup) == 160, "stIPC_HTTPGET_setup");
B500_FIELD_AT(stIPC_HTTPGET_setup, ookla_providerindex, 4);
B500_FIELD_AT(stIPC_HTTPGET_setup, ookla_svrindex, 8);
B500_FIELD_AT(stIPC_HTTPGET_setup, use_inet6, 12);
B500_FIELD_AT(stIPC_HTTPGET_setup, flag_linerate, 16);
B500_FIELD_AT(stIPC_HTTPGET_setup, flag_flttcp113, 20);
B500_FIELD_AT(stIPC_HTTPGET_setup, data_recvsize, 24);
B500_FIELD_AT(stIPC_HTTPGET_setup, url_path, 28);
// The URL field ends at 28 + 128 = 156, a multiple of 4, so the last field follows without a gap.
B500_FIELD_AT(stIPC_HTTPGET_setup, ping_switch, 156);

// The last field ends at 172 + 4 = 176, which is also a multiple of 8, so the 64-bit data_size
// causes no padding at the tail.
static_assert(sizeof(stIPC_FTPGET_result) == 176, "stIPC_FTPGET_result");
B500_FIELD_AT(stIPC_FTPGET_result, flag_running, 4);
B500_FIELD_AT(stIPC_FTPGET_result, flag_abort, 8);
B500_FIELD_AT(stIPC_FTPGET_result, flag_inet6, 12);
B500_FIELD_AT(stIPC_FTPGET_result, overall_step, 16);
B500_FIELD_AT(stIPC_FTPGET_result, test_time, 20);
B500_FIELD_AT(stIPC_FTPGET_result, step_prepare, 28);
B500_FIELD_AT(stIPC_FTPGET_result, ctrlconn_step, 32);
B500_FIELD_AT(stIPC_FTPGET_result, ctrlauth_step, 36);
B500_FIELD_AT(stIPC_FTPGET_result, ctrlget_step, 40);
B500_FIELD_AT(stIPC_FTPGET_result, dataconn_step, 44);
B500_FIELD_AT(stIPC_FTPGET_result, datatran_step, 48);
B500_FIELD_AT(stIPC_FTPGET_result, err_addrresolv, 52);
B500_FIELD_AT(stIPC_FTPGET_result, err_connectfail, 56);
B500_FIELD_AT(stIPC_FTPGET_result, err_connectdown, 60);
B500_FIELD_AT(stIPC_FTPGET_result, err_connecterr, 64);
B500_FIELD_AT(stIPC_FTPGET_result, dst_addr4, 68);
B500_FIELD_AT(stIPC_FTPGET_result, dst_addr6, 72);
B500_FIELD_AT(stIPC_FTPGET_result, srv_resp, 88);
// Checked like a real field, since data_size behind it depends on it.
B500_FIELD_AT(stIPC_FTPGET_result, pad0, 92);
B500_FIELD_AT(stIPC_FTPGET_result, data_size, 96);
B500_FIELD_AT(stIPC_FTPGET_result, data_time, 104);
B500_FIELD_AT(stIPC_FTPGET_result, speed_cur, 108);
B500_FIELD_AT(stIPC_FTPGET_result, speed_min, 112);
B500_FIELD_AT(stIPC_FTPGET_result, speed_max, 116);
B500_FIELD_AT(stIPC_FTPGET_result, speed_avg, 120);
B500_FIELD_AT(stIPC_FTPGET_result, with_rx_linerate, 124);
B500_FIELD_AT(stIPC_FTPGET_result, rx_linerate_cur, 128);
B500_FIELD_AT(stIPC_FTPGET_result, rx_linerate_min, 132);
B500_FIELD_AT(stIPC_FTPGET_result, rx_linerate_max, 136);
B500_FIELD_AT(stIPC_FTPGET_result, rx_linerate_avg, 140);
B500_FIELD_AT(stIPC_FTPGET_result, with_tx_linerate, 144);
B500_FIELD_AT(stIPC_FTPGET_result, tx_linerate_cur, 148);
B500_FIELD_AT(stIPC_FTPGET_result, tx_linerate_min, 152);
B500_FIELD_AT(stIPC_FTPGET_result, tx_linerate_max, 156);
B500_FIELD_AT(stIPC_FTPGET_result, tx_linerate_avg, 160);
B500_FIELD_AT(stIPC_FTPGET_result, with_linerate, 164);
B500_FIELD_AT(stIPC_FTPGET_result, linerate_tx, 168);
B500_FIELD_AT(stIPC_FTPGET_result, linerate_rx, 172);

// The last field ends at 164 + 4 = 168, so there is no tail padding.
static_assert(sizeof(stIPC_HTTPGET_result) == 168, "stIPC_HTTPGET_result");
B500_FIELD_AT(stIPC_HTTPGET_result, flag_running, 4);
B500_FIELD_AT(stIPC_HTTPGET_result, flag_abort, 8);
B500_FIELD_AT(stIPC_HTTPGET_result, flag_inet6, 12);
B500_FIELD_AT(stIPC_HTTPGET_result, overall_step, 16);
B500_FIELD_AT(stIPC_HTTPGET_result, test_time, 20);
B500_FIELD_AT(stIPC_HTTPGET_result, step_prepare, 28);
B500_FIELD_AT(stIPC_HTTPGET_result, step_connect, 32);
B500_FIELD_AT(stIPC_HTTPGET_result, step_gethead, 36);
B500_FIELD_AT(stIPC_HTTPGET_result, step_download, 40);
B500_FIELD_AT(stIPC_HTTPGET_result, err_addrresolv, 44);
B500_FIELD_AT(stIPC_HTTPGET_result, err_connectfail, 48);
B500_FIELD_AT(stIPC_HTTPGET_result, err_connectdown, 52);
B500_FIELD_AT(stIPC_HTTPGET_result, err_connecterr, 56);
B500_FIELD_AT(stIPC_HTTPGET_result, dst_addr4, 60);
B500_FIELD_AT(stIPC_HTTPGET_result, dst_addr6, 64);
B500_FIELD_AT(stIPC_HTTPGET_result, time_conn, 80);
B500_FIELD_AT(stIPC_HTTPGET_result, time_head, 84);
B500_FIELD_AT(stIPC_HTTPGET_result, time_data, 88);
B500_FIELD_AT(stIPC_HTTPGET_result, size_head, 92);
B500_FIELD_AT(stIPC_HTTPGET_result, size_data, 96);
B500_FIELD_AT(stIPC_HTTPGET_result, speed_cur, 100);
B500_FIELD_AT(stIPC_HTTPGET_result, speed_min, 104);
B500_FIELD_AT(stIPC_HTTPGET_result, speed_max, 108);
B500_FIELD_AT(stIPC_HTTPGET_result, speed_avg, 112);
B500_FIELD_AT(stIPC_HTTPGET_result, with_rx_linerate, 116);
B500_FIELD_AT(stIPC_HTTPGET_result, rx_linerate_cur, 120);
B500_FIELD_AT(stIPC_HTTPGET_result, rx_linerate_min, 124);
B500_FIELD_AT(stIPC_HTTPGET_result, rx_linerate_max, 128);
B500_FIELD_AT(stIPC_HTTPGET_result, rx_linerate_avg, 132);
B500_FIELD_AT(stIPC_HTTPGET_result, with_tx_linerate, 136);
B500_FIELD_AT(stIPC_HTTPGET_result, tx_linerate_cur, 140);
B500_FIELD_AT(stIPC_HTTPGET_result, tx_linerate_min, 144);
B500_FIELD_AT(stIPC_HTTPGET_result, tx_linerate_max, 148);
B500_FIELD_AT(stIPC_HTTPGET_result, tx_linerate_avg, 152);
B500_FIELD_AT(stIPC_HTTPGET_result, with_linerate, 156);
B500_FIELD_AT(stIPC_HTTPGET_result, linerate_tx, 160);
B500_FIELD_AT(stIPC_HTTPGET_result, linerate_rx, 164);

// Ties each structure to the size b500ipc.h gives for its id. A record that changes length needs
// both places edited, or the build stops here.
static_assert(sizeof(stIPC_FTPGET_setup) == b500IpcRecordSize(eIPC_cmd_FTPGET));
static_assert(sizeof(stIPC_FTPPUT_setup) == b500IpcRecordSize(eIPC_cmd_FTPPUT));
static_assert(sizeof(stIPC_HTTPGET_setup) == b500IpcRecordSize(eIPC_cmd_HTTPGET));
static_assert(sizeof(stIPC_FTPGET_result) == b500IpcRecordSize(eIPC_rpt_FTPGET_result));
// Through the alias this is 176 again, so both FTP report ids must have the same size there.
static_assert(sizeof(stIPC_FTPPUT_result) == b500IpcRecordSize(eIPC_rpt_FTPPUT_result));
static_assert(sizeof(stIPC_HTTPGET_result) == b500IpcRecordSize(eIPC_rpt_HTTPGET_result));
