/*
 * Opens TCP connections through the test port's CNetBase, which supplies both the socket and the
 * timed connect, and splits microsecond readings into time values.
 */
#include "transfer_wait.h"

#include "cnetbase.h"

#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/time.h>

namespace nettest {

int connectStream(CNetBase& port, bool inet6, const struct in_addr& addr4, const struct in6_addr& addr6,
                  int portNum, int timeoutUs)
{
    // Large enough and suitably aligned for either address family.
    sockaddr_storage sa = {};
    int sock;
    if (inet6) {
        auto* s6 = reinterpret_cast<sockaddr_in6*>(&sa);
        s6->sin6_family = AF_INET6;
        s6->sin6_port = htons(static_cast<uint16_t>(portNum));
        s6->sin6_addr = addr6;
        sock = port.openPortSocket(AF_INET6, SOCK_STREAM, IPPROTO_TCP, 0);
    } else {
        auto* s4 = reinterpret_cast<sockaddr_in*>(&sa);
        s4->sin_family = AF_INET;
        s4->sin_port = htons(static_cast<uint16_t>(portNum));
        s4->sin_addr = addr4;
        sock = port.openPortSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP, 0);
    }
    // A socket whose connect fails is closed here, so the caller owns, and must close, only a
    // connected one.
    if (sock >= 0 && port.connectTCP(sock, reinterpret_cast<sockaddr*>(&sa), timeoutUs) != 0) {
        ::close(sock);
        sock = -1;
    }
    return sock;
}

struct timeval usToTimeval(int64_t us)
{
    struct timeval tv;
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    // 1500000 becomes 1 second and 500000 microseconds.
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return tv;
}

}  // namespace nettest
