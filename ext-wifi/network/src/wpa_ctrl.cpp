/*
 * Talks to the supplicant over a Unix datagram socket. wpa_cli_open_connection forms the path of
 * an interface's socket and wpa_ctrl_open binds a local socket file, connects it and returns a
 * heap handle. wpa_cli_ctrl_command sends through wpa_ctrl_request and turns the reply into a
 * string, and wpa_cli_close_connection must end each handle, as it removes the file and frees the
 * memory. The local name depends on the pid alone, so a process can use one connection at a time.
 */
#include "wpa_ctrl.h"

#include "unitpath.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kReplyWaitMs = 2000;

// Monotonic, so setting the system clock does not stretch or shorten a wait.
int64_t nowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Removes path only when a socket is there.
void unlinkSocket(const char* path)
{
    struct stat st;
    // lstat does not follow a symbolic link, so a link or a regular file at this path is left
    // alone.
    if (lstat(path, &st) == 0 && S_ISSOCK(st.st_mode))
        unlink(path);
}

bool fillPath(struct sockaddr_un* a, const std::string& path)
{
    memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the zeroed byte behind the copied text is
    // its terminator.
    if (path.empty() || path.size() >= sizeof a->sun_path)
        return false;
    memcpy(a->sun_path, path.data(), path.size());
    return true;
}

// An event message, printed as the supplicant's tools do (control bytes as '?').
void printEvent(const char* reply, size_t len)
{
    std::string text(reply, strnlen(reply, len));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n')
            c = '?';
    printf("reply=%s\n", text.c_str());
    fflush(stdout);
}

}  // namespace

const char* wpa_ctrl_dir()
{
    // Static so that the returned pointer outlives the call; it holds until the next call assigns
    // the string again.
    static std::string dir;
    dir = b500::unitPath("/tmp/var/run/wpa_supplicant");
    return dir.c_str();
}

struct wpa_ctrl* wpa_ctrl_open(const char* ctrl_path)
{
    if (!ctrl_path || strlen(ctrl_path) > 107)
        return nullptr;
    struct wpa_ctrl* c = static_cast<struct wpa_ctrl*>(calloc(1, sizeof *c));
    if (!c)
        return nullptr;
    c->s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (c->s < 0) {
        free(c);
        return nullptr;
    }
    char local[64];
    snprintf(local, sizeof local, "/tmp/wpa_ctrl_%d-%d", static_cast<int>(getpid()), 0);
    if (!fillPath(&c->local, b500::unitPath(local)) || !fillPath(&c->dest, ctrl_path)) {
        close(c->s);
        free(c);
        return nullptr;
    }
    // The supplicant replies to the sender's address, so without a bound name of its own the
    // client would get no answer.
    int rc = bind(c->s, reinterpret_cast<struct sockaddr*>(&c->local), sizeof c->local);
    if (rc != 0 && errno == EADDRINUSE) {
        // A socket of an earlier run of this pid: take its place once.
        unlinkSocket(c->local.sun_path);
        rc = bind(c->s, reinterpret_cast<struct sockaddr*>(&c->local), sizeof c->local);
    }
    if (rc != 0) {
        close(c->s);
        free(c);
        return nullptr;
    }
    if (connect(c->s, reinterpret_cast<struct sockaddr*>(&c->dest), sizeof c->dest) != 0) {
        // bind has created the file by now, and closing the socket does not remove it.
        unlinkSocket(c->local.sun_path);
        close(c->s);
        free(c);
        return nullptr;
    }
    return c;
}

int wpa_ctrl_request(struct wpa_ctrl* ctrl, const char* cmd, size_t cmd_len, char* reply, size_t* reply_len)
{
    if (send(ctrl->s, cmd, cmd_len, 0) < 0)
        return -1;
    // Set once, before the loop, so events cannot prolong the wait: after one that arrives at 1500
    // ms, 500 ms are left for the reply.
    const int64_t deadline = nowMs() + kReplyWaitMs;
    for (;;) {
        const int64_t left = deadline - nowMs();
        if (left <= 0)
            return -2;
        struct pollfd p = {ctrl->s, POLLIN, 0};
        int rc = poll(&p, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return -1;
        if (rc == 0)
            return -2;
        // *reply_len is the room on entry and the length on success. The part of a datagram that
        // does not fit is discarded, and an empty datagram counts as a reply of length 0.
        ssize_t n = recv(ctrl->s, reply, *reply_len, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n > 0 && reply[0] == '<') {
            printEvent(reply, static_cast<size_t>(n));
            continue;  // the same deadline
        }
        *reply_len = static_cast<size_t>(n);
        return 0;
    }
}

struct wpa_ctrl* wpa_cli_open_connection(const char* ifname)
{
    if (!ifname)
        return nullptr;
    char path[256];
    // snprintf returns the length the full text needs, so a result of 256 or more means the path
    // was cut.
    if (snprintf(path, sizeof path, "%s/%s", wpa_ctrl_dir(), ifname) >= static_cast<int>(sizeof path))
        return nullptr;
    return wpa_ctrl_open(path);
}

int wpa_cli_ctrl_command(struct wpa_ctrl* ctrl, const char* cmd, char* reply, size_t size)
{
    if (!ctrl) {
        printf("Not connected to wpa_supplicant - command dropped.\n");
        return -1;
    }
    if (size == 0)
        return -1;
    // One byte is held back so that the NUL at reply[len] stays inside the buffer even when the
    // reply fills the room.
    size_t len = size - 1;
    int ret = wpa_ctrl_request(ctrl, cmd, strlen(cmd), reply, &len);
    if (ret == -2) {
        printf("'%s' command timed out.\n", cmd);
        reply[0] = '\0';
        return -2;
    }
    if (ret < 0) {
        printf("'%s' command failed.\n", cmd);
        reply[0] = '\0';
        return -1;
    }
    reply[len] = '\0';
    return 0;
}

void wpa_cli_close_connection(struct wpa_ctrl* ctrl)
{
    if (!ctrl)
        return;
    // Comes before free because the path is stored in the handle.
    unlinkSocket(ctrl->local.sun_path);
    close(ctrl->s);
    free(ctrl);
}
