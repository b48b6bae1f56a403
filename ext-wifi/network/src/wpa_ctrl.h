// The supplicant's control socket client: Unix datagram requests ("STATUS")
// and their replies. Every path is a unit path: the local socket
// "/tmp/wpa_ctrl_<pid>-0" and the control directory
// "/tmp/var/run/wpa_supplicant" with one socket per interface.
#pragma once

#include <stddef.h>
#include <sys/un.h>

struct wpa_ctrl {
    int s;
    struct sockaddr_un local;
    struct sockaddr_un dest;
};

// The control directory (rooted).
const char* wpa_ctrl_dir();

// A client connected to the socket at ctrl_path (at most 107 characters), or
// null (the socket is closed and its file removed again).
struct wpa_ctrl* wpa_ctrl_open(const char* ctrl_path);
// Sends cmd and waits at most 2 s in all for the reply; event messages of
// the supplicant ("<N>...") that come first are printed and passed over.
// 0 with *reply_len set (a longer reply is cut), -2 when no reply came in
// time, -1 when sending or receiving failed.
int wpa_ctrl_request(struct wpa_ctrl* ctrl, const char* cmd, size_t cmd_len, char* reply, size_t* reply_len);

// wpa_ctrl_open on the control directory's socket of ifname.
struct wpa_ctrl* wpa_cli_open_connection(const char* ifname);
// The request with room for size - 1 reply bytes and a terminating NUL.
// 0, -2 (timed out) or -1.
int wpa_cli_ctrl_command(struct wpa_ctrl* ctrl, const char* cmd, char* reply, size_t size);
// Removes the local socket file, closes and frees; null does nothing.
void wpa_cli_close_connection(struct wpa_ctrl* ctrl);
