// The datagram channel: one UDP socket on port 6011 for commands and reports.
//
// Only the daemon receives. Reports go to the sender of the last accepted
// command; a forked job keeps the address that was current at its fork, i.e.
// the sender of the command that started it. Commands are taken only from
// senders on this unit: loopback or an address of one of its interfaces.

#include "netipc.h"

#include "cb500netman.h"
#include "cnetbase.h"
#include "ko.h"
#include "netsignal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

int s_sock = -1;
int s_lastError = 0;
struct sockaddr_in s_reply;
// The received datagram; static so that a forked job still has it.
b500_ipc_unit s_recvBuf;

// IPv4 addresses of the unit's interfaces, re-read on a miss at most once a
// second.
std::vector<in_addr_t> s_ifAddrs;
int64_t s_ifReadUs = -1;

// Drops from foreign senders not yet logged, and when the last line went out.
unsigned s_dropsUnlogged = 0;
int64_t s_dropLogUs = -1;

int64_t nowUs()
{
    struct timeval tv;
    ko_get_clock(&tv);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

void readInterfaceAddresses()
{
    s_ifAddrs.clear();
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (struct ifaddrs* i = list; i; i = i->ifa_next)
            if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
                s_ifAddrs.push_back(reinterpret_cast<struct sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        freeifaddrs(list);
    }
    s_ifReadUs = nowUs();
}

bool isOwnAddress(in_addr_t a)
{
    for (in_addr_t x : s_ifAddrs)
        if (x == a)
            return true;
    return false;
}

bool senderIsLocal(const struct sockaddr_in& from)
{
    in_addr_t a = from.sin_addr.s_addr;
    if ((ntohl(a) >> 24) == 127)
        return true;
    if (isOwnAddress(a))
        return true;
    if (s_ifReadUs < 0 || nowUs() - s_ifReadUs >= 1000000) {
        readInterfaceAddresses();
        return isOwnAddress(a);
    }
    return false;
}

void logForeignDrop(const struct sockaddr_in& from)
{
    ++s_dropsUnlogged;
    int64_t now = nowUs();
    if (s_dropLogUs >= 0 && now - s_dropLogUs < 1000000)
        return;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    KOLOG(KO_WRN, "command from non-local sender %s:%u dropped (%u drops)", text, ntohs(from.sin_port),
          s_dropsUnlogged);
    s_dropsUnlogged = 0;
    s_dropLogUs = now;
}

const char* addrText(const struct sockaddr_in& a, char (&buf)[INET_ADDRSTRLEN])
{
    inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
    return buf;
}

void* cookie(uint32_t receiver) { return reinterpret_cast<void*>(static_cast<uintptr_t>(receiver)); }

// Waits up to timeout_us for the socket. 1 readable, 0 time-out or error,
// -1 woken by a signal without a datagram.
int waitReadable(int timeout_us)
{
    int64_t deadline = nowUs() + timeout_us;
    for (;;) {
        struct pollfd p[2] = {{s_sock, POLLIN, 0}, {netWakeFd(), POLLIN, 0}};
        int64_t left = deadline - nowUs();
        if (left < 0)
            left = 0;
        int rc = poll(p, netWakeFd() >= 0 ? 2 : 1, static_cast<int>((left + 999) / 1000));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return 0;
        if (p[1].revents & POLLIN)
            netWakeDrain();
        if (p[0].revents & POLLIN)
            return 1;
        return -1;
    }
}

}  // namespace

int netIpcSocket() { return s_sock; }
int netIpcLastError() { return s_lastError; }
struct sockaddr_in netIpcReplyAddress() { return s_reply; }

int CB500NetManager::initIPC(int port)
{
    KO_MODULE_READ(NETIPC_DBGLEVEL);
    KOLOG_M(NETIPC_DBGLEVEL, 0, "start ...");
    int ret = 0;
    if (s_sock >= 0)
        return 0;

    memset(&s_recvBuf, 0, sizeof s_recvBuf);
    memset(&s_reply, 0, sizeof s_reply);
    if (port < 1 || port > 65535) {
        ret = 2;
    } else {
        s_reply.sin_family = AF_INET;
        s_reply.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        s_reply.sin_port = 0;
        // Close-on-exec: forked jobs keep the socket, programs they exec
        // (pppd, wpa_supplicant) must not hold 6011.
        s_sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s_sock < 0) {
            ret = 21;
        } else if (fcntl(s_sock, F_SETFD, FD_CLOEXEC) != 0) {
            ret = 22;
        } else {
            struct sockaddr_in any = {};
            any.sin_family = AF_INET;
            any.sin_addr.s_addr = htonl(INADDR_ANY);
            any.sin_port = htons(static_cast<uint16_t>(port));
            if (bind(s_sock, reinterpret_cast<struct sockaddr*>(&any), sizeof any) != 0)
                ret = 23;
        }
    }
    if (ret != 0) {
        s_lastError = errno;
        if (s_sock >= 0)
            close(s_sock);
        s_sock = -1;
    } else {
        s_lastError = 0;
    }
    KOLOG_M(NETIPC_DBGLEVEL, 0, "done! (ret=%d)", ret);
    return ret == 0 ? 0 : -1;
}

void CB500NetManager::closeIPC()
{
    if (s_sock >= 0)
        close(s_sock);
    s_sock = -1;
}

int CNetBase::recvTestCommand(int timeout_us, int* type, int* port_id, uint32_t* receiver, void* payload,
                              int* payload_size)
{
    KOLOG_M(NETIPC_DBGLEVEL, 1, "start ...");
    if (type)
        *type = 0;
    if (port_id)
        *port_id = 0;
    if (receiver)
        *receiver = 0;
    if (payload_size)
        *payload_size = 0;

    int ret = 0;
    struct sockaddr_in from = {};
    B500IpcHeader h = {};
    if (s_sock < 0) {
        ret = 5;
    } else {
        int ready = waitReadable(timeout_us);
        if (ready == 0) {
            ret = 11;
        } else if (ready < 0) {
            ret = 12;
        } else {
            socklen_t fromLen = sizeof from;
            ssize_t n = recvfrom(s_sock, &s_recvBuf, sizeof s_recvBuf, 0, reinterpret_cast<struct sockaddr*>(&from),
                                 &fromLen);
            if (n < 0) {
                ret = 11;
            } else {
                ret = b500IpcCheck(&s_recvBuf, static_cast<size_t>(n), &h);
                if (ret == 0 && (from.sin_family != AF_INET || !senderIsLocal(from))) {
                    logForeignDrop(from);
                    ret = 23;
                }
            }
        }
    }
    if (ret == 0) {
        // Only an accepted command moves the reply address.
        s_reply = from;
        char text[INET_ADDRSTRLEN];
        KOLOG_M(NETIPC_DBGLEVEL, 0, "command(type=%d, port=%d, receiver=%p, size=%d) received from %s:%u!", h.type,
                h.port_id, cookie(h.receiver), h.size, addrText(from, text), ntohs(from.sin_port));
        if (type)
            *type = h.type;
        if (port_id)
            *port_id = h.port_id;
        if (receiver)
            *receiver = h.receiver;
        if (payload && h.payload_size > 0)
            memcpy(payload, h.payload, static_cast<size_t>(h.payload_size));
        if (payload_size)
            *payload_size = h.payload_size;
    }
    KOLOG_M(NETIPC_DBGLEVEL, 1, "done!(ret=%d)", ret);
    return ret == 0 ? 0 : -1;
}

int CNetBase::sendMeasResult(int type, int port_id, uint32_t receiver, const void* payload, int size)
{
    KOLOG_M(NETIPC_DBGLEVEL, 1, "start ...");
    int ret = 0;
    if (size < 0)
        size = 0;
    // Each report is built in its own buffer: the capture job sends from two
    // threads.
    uint8_t buf[B500_IPC_MAX_SIZE];
    struct sockaddr_in to = s_reply;
    char text[INET_ADDRSTRLEN];
    if (!payload && size > 0) {
        ret = 1;
    } else if (size > B500_IPC_MAX_PAYLOAD) {
        ret = 2;
    } else if (s_sock < 0) {
        ret = 5;
    } else if (to.sin_family != AF_INET || to.sin_port == 0) {
        ret = 6;
    } else {
        size_t len = b500IpcBuild(buf, sizeof buf, type, port_id, receiver, payload, static_cast<size_t>(size));
        ssize_t n;
        do {
            n = sendto(s_sock, buf, len, 0, reinterpret_cast<const struct sockaddr*>(&to), sizeof to);
        } while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(len)) {
            KOLOG(KO_ERR, "report(type=%d, port=%d) to %s:%u not sent: %s", type, port_id, addrText(to, text),
                  ntohs(to.sin_port), n < 0 ? strerror(errno) : "short send");
            ret = 21;
        } else {
            KOLOG_M(NETIPC_DBGLEVEL, 0, "report(type=%d, port=%d, receiver=%p, size=%d) sent to %s:%u!", type,
                    port_id, cookie(receiver), static_cast<int>(len), addrText(to, text), ntohs(to.sin_port));
        }
    }
    KOLOG_M(NETIPC_DBGLEVEL, 1, "done! (ret=%d)", ret);
    return ret == 0 ? 0 : -1;
}
