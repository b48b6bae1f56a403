// Waits of the transfer engines on several sockets at once (data and
// control, or a server's listening socket and its sessions). Like every wait
// of the agent's tests, it polls in slices of at most 250 ms and gives up as
// soon as the exit flag is set, so a stop never waits out a long time-out.
#pragma once

#include <poll.h>
#include <stdint.h>
#include <sys/time.h>

class CNetBase;
struct in_addr;
struct in6_addr;

namespace nettest {

// A TCP connection from the test port to addr4 or addr6 (by inet6) and port,
// within timeoutUs (below 0: blocking). The socket, or -1.
int connectStream(CNetBase& port, bool inet6, const struct in_addr& addr4, const struct in6_addr& addr6,
                  int portNum, int timeoutUs);

// Polls fds until one is ready or deadlineUs (monotonic microseconds, as
// CNetBase::clockUs) passes; nowUs is the caller's latest reading, so a wait
// that finds a socket ready costs no clock reading. Returns the number of
// ready entries, 0 at the deadline, -1 when poll fails or, with stopOnExit,
// when the exit flag is set.
int waitAny(struct pollfd* fds, int count, int64_t nowUs, int64_t deadlineUs, bool stopOnExit = true);

// A monotonic microsecond reading as a timeval.
struct timeval usToTimeval(int64_t us);

}  // namespace nettest
