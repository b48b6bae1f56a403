// Clock, waits, names, process lookup and control, and small file-system
// routines of the agent. Every routine has C linkage and an integer result;
// failures are logged at err with their step code.
#pragma once

#include <stdint.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

// Seconds of CLOCK_MONOTONIC; out (optional) gets seconds and microseconds.
int32_t ko_get_clock(struct timeval* out);

// 1 when fd is readable within timeout, 0 when the time ran out, -1 on error
// or a negative fd. A null timeout polls once.
int ko_read_wait(int fd, const struct timeval* timeout);

// A free name "/tmp/.ko_<n>" in buf (room for 20 bytes), or null. The name is
// only free now: whoever uses it must create it with O_CREAT|O_EXCL.
char* ko_get_tmpnam(char* buf);

// 32 random bits from the kernel's generator.
uint32_t ko_random_u32(void);

// Processes whose executable or first command-line word has the base name
// name. Stores at most max pids (pids may be null: count only); 0 on error.
int ko_get_pidarr(const char* name, int* pids, int max);
int ko_get_pidof(const char* name);
// The executable's base name of pid into out (256 bytes, may be null).
int ko_pid2basename(int pid, char* out);
// The command line of pid split into argv (null-terminated; room for every
// word and the terminator). The words live in one heap block that argv[0]
// points to: the caller frees argv[0]. 0, -1 unreadable, -2 empty.
int ko_pid2argv(int pid, char** argv);

// Stops child *pid: SIGTERM when kill is set, a wait of up to timeout_us, then
// (with kill) SIGKILL and up to one second more. 0 and *pid = 0 when it is
// gone (also when another party reaped it), -1 when it is still there.
// log_level is the level of its lines (-1: none).
int ko_proc_killwait(int log_level, int* pid, int kill, int timeout_us);
// Replaces the process by path with the blank-separated words of args.
// Returns 0 only when it did not exec.
int ko_proc_invoke(int log_level, const char* path, const char* args);
// In a freshly forked child before an exec: closes every descriptor above 2
// but the keep_count ints that follow (which stay open across the exec) and,
// unless keep_stdio, points 0, 1 and 2 at /dev/null.
void ko_proc_clean(int keep_stdio, int keep_count, ...);

int ko_mkdir_parent(const char* path, int mode);
int ko_mkdir(const char* path, int mode);
// Removes path (absolute) with everything below it. A symbolic link is
// removed itself, never followed.
int ko_rmdir(const char* path, int force);
int ko_mkfifo(const char* path, int mode);
int ko_mksymlink(const char* target, const char* path);
int ko_install_file(const char* src, const char* dst, int mode);
// Reads path into rbuf (*rlen: capacity in, bytes out) when both are given,
// then writes wlen bytes of wdata when given.
int ko_sysctl_readwrite(const char* path, void* rbuf, int* rlen, const void* wdata, int wlen);

#ifdef __cplusplus
}
#endif
