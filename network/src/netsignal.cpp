#include "netsignal.h"

#include <cstdint>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

volatile sig_atomic_t g_bNetAppExitFlag = 0;

namespace {

int s_wake[2] = {-1, -1};
// Bit n: signal n was drained from the pipe and not yet taken.
uint64_t s_pending = 0;

}  // namespace

int netWakeOpen()
{
    if (s_wake[0] >= 0)
        return 0;
    return pipe2(s_wake, O_NONBLOCK | O_CLOEXEC) == 0 ? 0 : -1;
}

void netWakeClose()
{
    for (int& fd : s_wake) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    s_pending = 0;
}

int netWakeFd() { return s_wake[0]; }

void netWakeSignal(int signo)
{
    int saved = errno;
    if (s_wake[1] >= 0) {
        unsigned char b = static_cast<unsigned char>(signo);
        // Only a full pipe refuses the byte, and a full pipe wakes the loop
        // all the same.
        ssize_t n = write(s_wake[1], &b, 1);
        (void)n;
    }
    errno = saved;
}

void netWakeDrain()
{
    if (s_wake[0] < 0)
        return;
    unsigned char buf[64];
    for (;;) {
        ssize_t n = read(s_wake[0], buf, sizeof buf);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i)
                if (buf[i] < 64)
                    s_pending |= uint64_t(1) << buf[i];
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
}

bool netWakeTake(int signo)
{
    if (signo < 0 || signo >= 64)
        return false;
    uint64_t bit = uint64_t(1) << signo;
    bool had = (s_pending & bit) != 0;
    s_pending &= ~bit;
    return had;
}
