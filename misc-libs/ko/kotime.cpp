/*
 * Gives the agent its monotonic clock, a wait for readable descriptors, random numbers and
 * temporary names. The wait measures time on the same kind of clock, and ko_get_tmpnam draws its
 * names from ko_random_u32.
 */
#include "koutil.h"

#include "kolog.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>

extern "C" {

int32_t ko_get_clock(struct timeval* out)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    if (out) {
        out->tv_sec = ts.tv_sec;
        out->tv_usec = ts.tv_nsec / 1000;
    }
    return static_cast<int32_t>(ts.tv_sec);
}

int ko_read_wait(int fd, const struct timeval* timeout)
{
    if (fd < 0)
        return -1;
    int64_t waitMs = 0;
    if (timeout) {
        if (timeout->tv_sec < 0 || timeout->tv_usec < 0)
            return -1;
        // Rounded up to whole milliseconds so the wait is not too short: 1500 µs becomes 2 ms.
        waitMs = static_cast<int64_t>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
    }
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        int rc = poll(&p, 1, static_cast<int>(waitMs > 0x7fffffff ? 0x7fffffff : waitMs));
        // A hang-up or error also counts as readable, since a read then returns at once. POLLNVAL
        // means fd is not open.
        if (rc > 0)
            return (p.revents & POLLNVAL) ? -1 : 1;
        if (rc == 0)
            return 0;
        if (errno != EINTR)
            return -1;
        // A signal cut the wait short: wait out what is left.
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        int64_t spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (spent >= waitMs)
            return 0;
        waitMs -= spent;
        // Moves the start along with waitMs, or the next interruption would subtract the same time
        // twice.
        start = now;
    }
}

uint32_t ko_random_u32(void)
{
    uint32_t v = 0;
    size_t got = 0;
    while (got < sizeof v) {
        ssize_t n = getrandom(reinterpret_cast<char*>(&v) + got, sizeof v - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        got += static_cast<size_t>(n);
    }
    return v;
}

char* ko_get_tmpnam(char* buf)
{
    if (!buf)
        return nullptr;
    // Bounded: a /tmp where a thousand random names are all taken is broken.
    for (int i = 0; i < 1000; ++i) {
        // Fits exactly: 9 characters of prefix, up to 10 digits and the NUL.
        char name[20];
        snprintf(name, sizeof name, "/tmp/.ko_%u", ko_random_u32());
        struct stat st;
        // lstat makes a dangling symbolic link count as taken.
        if (lstat(name, &st) != 0 && errno == ENOENT) {
            snprintf(buf, sizeof name, "%s", name);
            return buf;
        }
    }
    KOLOG(KO_ERR, "no free temporary name found");
    return nullptr;
}

}  // extern "C"
