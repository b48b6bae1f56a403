/*
 * Computes time differences and transfer rates on whole microseconds, so borrows between seconds
 * and microseconds never arise. TransferRate is started by begin, then measure reads the old pass
 * and commit replaces it. Calling commit first would leave measure no interval.
 */
#include "transfer_stat.h"

namespace nettest {

namespace {

int64_t toUs(const struct timeval& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_usec;
}

}  // namespace

int64_t msBetween(const struct timeval& a, const struct timeval& b)
{
    int64_t us = toUs(b) - toUs(a);
    return us > 0 ? us / 1000 : 0;
}

int64_t msBetweenSet(const struct timeval& a, const struct timeval& b)
{
    return tvSet(a) && tvSet(b) ? msBetween(a, b) : 0;
}

bool secondTicked(const struct timeval& start, const struct timeval& last, const struct timeval& now)
{
    int64_t s = toUs(start);
    // Seconds count from the start, not the clock: with start 0.7, last 1.6 and now 1.8 the count
    // goes from 0 to 1.
    return (toUs(now) - s) / 1000000 != (toUs(last) - s) / 1000000;
}

uint64_t bytesPerSecond(uint64_t bytes, int64_t ms)
{
    if (ms <= 0)
        return 0;
    // In 64 bits the product would overflow from about 1.8e16 bytes.
    unsigned __int128 v = static_cast<unsigned __int128>(bytes) * 1000 / static_cast<uint64_t>(ms);
    return v > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(v);
}

void TransferRate::begin(const struct timeval& t, uint64_t bytes)
{
    start = t;
    lastStat = t;
    bytesAtStat = bytes;
    cur = min = max = avg = 0;
}

int TransferRate::measure(uint64_t bytes, const struct timeval& now)
{
    int64_t sinceLastUs = tvSet(lastStat) ? toUs(now) - toUs(lastStat) : 0;
    int64_t sinceStartUs = tvSet(start) ? toUs(now) - toUs(start) : 0;
    if (sinceLastUs == 0)
        return -1;
    // The two spans are equal only while lastStat still holds the start time.
    int first = sinceLastUs == sinceStartUs ? 1 : 0;
    cur = bytesPerSecond(bytes - bytesAtStat, sinceLastUs > 0 ? sinceLastUs / 1000 : 0);
    avg = bytesPerSecond(bytes, sinceStartUs > 0 ? sinceStartUs / 1000 : 0);
    if (first) {
        min = max = cur;
    } else {
        if (cur < min)
            min = cur;
        if (cur > max)
            max = cur;
    }
    return first;
}

}  // namespace nettest
