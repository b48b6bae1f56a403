// Rate statistics of the transfer tests (FTP, HTTP, TCP throughput).
//
// Counters are 64-bit; rates are computed with 64-bit arithmetic and only
// squeezed into 32 bits by sat32() where a report field is that narrow, so a
// loopback run at several GB/s shows 0xFFFFFFFF instead of a wrapped figure.
// Times are monotonic {seconds, microseconds} readings.
#pragma once

#include <stdint.h>
#include <sys/time.h>

namespace nettest {

inline bool tvSet(const struct timeval& t) { return t.tv_sec != 0 || t.tv_usec != 0; }
inline bool tvEqual(const struct timeval& a, const struct timeval& b)
{
    return a.tv_sec == b.tv_sec && a.tv_usec == b.tv_usec;
}

// Milliseconds from a to b (seconds * 1000 + microseconds / 1000 of the
// difference); 0 when b is not after a.
int64_t msBetween(const struct timeval& a, const struct timeval& b);

// The same, 0 when either time is unset: the report fields' rule.
int64_t msBetweenSet(const struct timeval& a, const struct timeval& b);

// Whether the whole seconds of (now - start) differ from those of
// (last - start): a statistics pass is due.
bool secondTicked(const struct timeval& start, const struct timeval& last, const struct timeval& now);

// bytes * 1000 / ms, bytes per second; 0 when ms is not above 0. Saturates
// at UINT64_MAX instead of overflowing.
uint64_t bytesPerSecond(uint64_t bytes, int64_t ms);

inline uint32_t sat32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }
inline int32_t satInt32(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

// Statistics of one FTP or HTTP transfer: current, smallest, largest and
// average rate, updated about once a second.
struct TransferRate {
    struct timeval start = {0, 0};     // transfer (data) start
    struct timeval lastStat = {0, 0};  // time of the last pass
    uint64_t bytesAtStat = 0;
    uint64_t cur = 0, min = 0, max = 0, avg = 0;  // bytes per second

    // Begins a transfer at t: the last pass counts as t.
    void begin(const struct timeval& t, uint64_t bytes = 0);

    // The measuring half of a pass at now with the byte counter: -1 when no
    // time passed since the last pass (nothing changes), else 1 on the first
    // pass of the transfer and 0 on later ones. The caller then runs its
    // hooks, which still see the previous lastStat, and calls commit().
    int measure(uint64_t bytes, const struct timeval& now);

    // The closing half of every pass.
    void commit(uint64_t bytes, const struct timeval& now)
    {
        lastStat = now;
        bytesAtStat = bytes;
    }
};

}  // namespace nettest
