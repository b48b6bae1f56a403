// The system calls a PPPoE session makes on the kernel's PPP drivers: the
// PPPoX socket (AF_PPPOX, PX_PROTO_OE) with its 30-byte address, and the
// /dev/ppp files of the channel and the unit with their ioctls.
//
// A session takes one table of these calls when it is made. netagent has only
// the C library's (pppKernelCalls); machines without the drivers use the
// stand-in table of the kernel stand-in, which tests and tools link and
// netagent never does. Writes of frames on the /dev/ppp files go through the
// table too: the kernel puts a written frame on the device's queue before
// write returns, so it leaves before anything the session sends afterwards
// on another socket (its PADT after the Terminate-Request), and a stand-in
// has to keep that order. Reads are plain read in both cases.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/types.h>

#ifndef AF_PPPOX
#define AF_PPPOX 24
#endif
constexpr int kPxProtoOE = 0;  // PX_PROTO_OE

// The PPPoX socket address of a PPPoE session, packed as the kernel reads it.
struct __attribute__((packed)) ppp_pppoe_sockaddr {
    uint16_t sa_family;    // AF_PPPOX
    uint32_t sa_protocol;  // PX_PROTO_OE
    uint16_t sid;          // session id, network order
    uint8_t remote[6];     // the access concentrator's MAC
    char dev[16];          // the local Ethernet device
};
static_assert(sizeof(ppp_pppoe_sockaddr) == 30, "the PPPoX address is 30 bytes");
static_assert(offsetof(ppp_pppoe_sockaddr, sa_protocol) == 2);
static_assert(offsetof(ppp_pppoe_sockaddr, sid) == 6);
static_assert(offsetof(ppp_pppoe_sockaddr, remote) == 8);
static_assert(offsetof(ppp_pppoe_sockaddr, dev) == 14);

struct PppSysCalls {
    int (*socket)(int domain, int type, int protocol);
    int (*connect)(int fd, const struct sockaddr* addr, socklen_t len);
    int (*ioctl)(int fd, unsigned long request, void* arg);
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    ssize_t (*write)(int fd, const void* buf, size_t len);
};

// The C library: the unit's kernel drivers.
const PppSysCalls& pppKernelCalls();
