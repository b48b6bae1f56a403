#include "transfer_wait.h"

#include "cnetbase.h"

#include <errno.h>
#include <sys/time.h>

namespace nettest {

int waitAny(struct pollfd* fds, int count, int64_t nowUs, int64_t deadlineUs, bool stopOnExit)
{
    for (bool first = true;; first = false) {
        if (stopOnExit && CNetBase::isExecExit())
            return -1;
        int64_t left = deadlineUs - (first ? nowUs : CNetBase::clockUs());
        int sliceMs = left <= 0 ? 0 : static_cast<int>(left > 250000 ? 250 : (left + 999) / 1000);
        int n = poll(fds, static_cast<nfds_t>(count), sliceMs);
        if (n > 0)
            return n;
        if (n < 0 && errno != EINTR)
            return -1;
        if (left <= 0)
            return stopOnExit && CNetBase::isExecExit() ? -1 : 0;
    }
}

struct timeval usToTimeval(int64_t us)
{
    struct timeval tv;
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return tv;
}

}  // namespace nettest
