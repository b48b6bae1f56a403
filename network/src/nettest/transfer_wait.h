// Connections of the transfer engines from the test port, and the clock
// readings they keep as time values. Their waits are CNetBase::waitReady and
// CNetBase::waitReadyAny: slices of at most 250 ms, over on the exit flag.
#pragma once

#include <stdint.h>
#include <sys/time.h>

class CNetBase;
struct in_addr;
struct in6_addr;

namespace nettest {

// A TCP connection from the test port's own address to addr4 or addr6 (by
// inet6) and port, within timeoutUs (below 0: blocking). The socket, or -1.
int connectStream(CNetBase& port, bool inet6, const struct in_addr& addr4, const struct in6_addr& addr6,
                  int portNum, int timeoutUs);

// A monotonic microsecond reading as a timeval.
struct timeval usToTimeval(int64_t us);

}  // namespace nettest
