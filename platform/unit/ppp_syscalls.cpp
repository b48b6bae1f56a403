/*
 * Fills the call table with plain forwards to the C library, so results and errno reach the
 * session unchanged.
 */
#include "ppp_syscalls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The C library declares open and ioctl variadic, so wrappers with fixed parameters are needed to
// match the table's pointer types.
int libcSocket(int domain, int type, int protocol) { return ::socket(domain, type, protocol); }
int libcConnect(int fd, const struct sockaddr* addr, socklen_t len) { return ::connect(fd, addr, len); }
int libcIoctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
int libcOpen(const char* path, int flags) { return ::open(path, flags); }
int libcClose(int fd) { return ::close(fd); }
ssize_t libcWrite(int fd, const void* buf, size_t len) { return ::write(fd, buf, len); }

const PppSysCalls kLibc = {libcSocket, libcConnect, libcIoctl, libcOpen, libcClose, libcWrite};

}  // namespace

const PppSysCalls& pppKernelCalls() { return kLibc; }
