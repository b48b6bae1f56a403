/*
 * Converts time values, step codes and kernel interface counters into the widths that reports
 * carry. The two time conversions share one helper that calculates in 128 bits and clamps to int.
 * The counter reader finds one interface's line and delivers its numbers only when the whole line
 * parsed. The rate works on byte counts and times the caller sampled. Apart from the slot
 * usecs2timeval falls back on, nothing is kept between calls.
 */
#include "cb500nettest_base.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>

#include "unitpath.h"

namespace {

// tv_sec x scale + tv_usec / divisor without overflowing 64 bits: a time value
// holds at most about 9.2e18 seconds, so the product is formed in 128 bits.
int scaledTimeval(const struct timeval* ptv, int64_t scale, int64_t divisor)
{
    if (!ptv)
        return 0;
    // For 2 s and 345678 us, timeval2msecs (1000, 1000) gives 2000 + 345 = 2345 and timeval2usecs
    // (1000000, 1) gives 2345678. The division drops the part below a millisecond.
    __int128 v = static_cast<__int128>(ptv->tv_sec) * scale + ptv->tv_usec / divisor;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// Reads up to want unsigned decimal numbers separated by blanks from text.
// Returns how many were read; a token that is not a plain number, or one out of
// range, ends the scan.
int readCounters(const char* text, unsigned long long* out, int want)
{
    int n = 0;
    const char* p = text;
    while (n < want) {
        while (*p == ' ' || *p == '\t')
            ++p;
        // Checked before strtoull, which would itself accept a sign and turn "-1" into a huge
        // number.
        if (*p < '0' || *p > '9')
            break;
        // strtoull shows an overflow through errno but does not clear it on success, so an old
        // ERANGE would spoil a good number.
        errno = 0;
        char* end = nullptr;
        unsigned long long v = strtoull(p, &end, 10);
        if (errno == ERANGE || end == p)
            break;
        if (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r')
            break;
        out[n++] = v;
        p = end;
    }
    return n;
}

}  // namespace

CB500NetTest_Base::CB500NetTest_Base() : m_tvTmpTrans{0, 0} {}

int CB500NetTest_Base::timeval2usecs(const struct timeval* ptv)
{
    return scaledTimeval(ptv, 1000000, 1);
}

int CB500NetTest_Base::timeval2msecs(const struct timeval* ptv)
{
    return scaledTimeval(ptv, 1000, 1000);
}

struct timeval* CB500NetTest_Base::usecs2timeval(int usecs, struct timeval* ptv)
{
    struct timeval* out = ptv ? ptv : &m_tvTmpTrans;
    out->tv_sec = 0;
    out->tv_usec = 0;
    if (usecs > 0) {
        out->tv_sec = usecs / 1000000;
        out->tv_usec = usecs % 1000000;
    }
    return out;
}

emeas_step_type CB500NetTest_Base::eNetStep2eMeasStep(int eNetStep)
{
    switch (eNetStep) {
    case 1:
        return em_step_init;
    case 2:
        return em_step_inprogress;
    case 3:
        return em_step_fail;
    case 4:
        return em_step_pass;
    default:
        return em_step_unknown;
    }
}

int CB500NetTest_Base::statB500PortIface(const char* ifname, unsigned long long* p_rx_bytes,
                                         unsigned long long* p_rx_packets,
                                         unsigned long long* p_tx_bytes,
                                         unsigned long long* p_tx_packets, unsigned long* p_rx_errors,
                                         unsigned long* p_rx_dropped, unsigned long* p_tx_errors,
                                         unsigned long* p_tx_dropped)
{
    // The order of these two tables must match wideVals and narrowVals below, which are paired
    // with them by index. Clearing the outputs before the first check is what makes each failure
    // return zeros.
    unsigned long long* wide[] = {p_rx_bytes, p_rx_packets, p_tx_bytes, p_tx_packets};
    unsigned long* narrow[] = {p_rx_errors, p_rx_dropped, p_tx_errors, p_tx_dropped};
    for (auto* p : wide)
        if (p)
            *p = 0;
    for (auto* p : narrow)
        if (p)
            *p = 0;
    if (!ifname || !*ifname)
        return -1;

    // The alias part is not an interface of its own.
    char name[64];
    snprintf(name, sizeof name, "%s", ifname);
    if (char* colon = strchr(name, ':'))
        *colon = '\0';
    if (!*name)
        return -1;

    FILE* f = fopen(b500::unitPath("/proc/net/dev").c_str(), "re");
    if (!f)
        return -1;

    unsigned long long c[16];
    bool found = false;
    char line[1024];
    while (!found && fgets(line, sizeof line, f)) {
        size_t len = strlen(line);
        // A full buffer without a newline is only the front of a line. Unless the rest is skipped,
        // the next fgets would deliver it as if it were a line of its own.
        if (len == sizeof line - 1 && line[len - 1] != '\n') {
            // Longer than any statistics line: skip the rest of it.
            int ch;
            while ((ch = fgetc(f)) != EOF && ch != '\n') {
            }
            continue;
        }
        const char* colon = static_cast<const char*>(memchr(line, ':', len < 64 ? len : 64));
        if (!colon)
            continue;  // the two heading lines
        const char* start = line;
        while (*start == ' ' || *start == '\t')
            ++start;
        // The lengths are compared first, so "eth1" does not match the line of "eth10".
        if (static_cast<size_t>(colon - start) != strlen(name) ||
            strncmp(start, name, colon - start) != 0)
            continue;
        // Fewer than 16 numbers do not count as found, so the values of c are used only when all
        // of them were filled.
        if (readCounters(colon + 1, c, 16) == 16)
            found = true;
    }
    fclose(f);
    if (!found)
        return -1;

    // receive: bytes, packets, errors, drops ...; transmit from the 9th number on.
    unsigned long long wideVals[] = {c[0], c[1], c[8], c[9]};
    unsigned long long narrowVals[] = {c[2], c[3], c[10], c[11]};
    for (int i = 0; i < 4; ++i) {
        if (wide[i])
            *wide[i] = wideVals[i];
        // Matters where unsigned long has 32 bits: a larger counter is then reported as the
        // maximum.
        if (narrow[i])
            *narrow[i] = narrowVals[i] > ULONG_MAX ? ULONG_MAX : static_cast<unsigned long>(narrowVals[i]);
    }
    return 0;
}

unsigned int CB500NetTest_Base::evalB500Speed(const struct timeval* tm_start,
                                              const struct timeval* tm_end,
                                              unsigned long long bytes_start,
                                              unsigned long long bytes_end)
{
    if (!tm_start || !tm_end)
        return 0;
    if (tm_start->tv_sec == tm_end->tv_sec && tm_start->tv_usec == tm_end->tv_usec)
        return 0;
    int64_t sec = static_cast<int64_t>(tm_end->tv_sec) - tm_start->tv_sec;
    int64_t usec = static_cast<int64_t>(tm_end->tv_usec) - tm_start->tv_usec;
    // Borrows a second: from 10.900000 to 12.100000 gives 2 s and -800000 us, which becomes 1 s
    // and 200000 us, or 1200 ms.
    if (usec < 0) {
        usec += 1000000;
        sec -= 1;
    }
    __int128 elapsedMs = static_cast<__int128>(sec) * 1000 + usec / 1000;
    // Also catches an end time before the start, which would turn into a huge unsigned divisor
    // below.
    if (elapsedMs <= 0)
        return 0;
    // The counter difference wraps like the counters themselves.
    unsigned long long bytes = bytes_end - bytes_start;
    // 3000 bytes in 1200 ms give 3000 * 1000 / 1200 = 2500 bytes per second. The product is formed
    // in 128 bits because a large byte count times 1000 can exceed 64.
    unsigned __int128 rate = static_cast<unsigned __int128>(bytes) * 1000 /
                             static_cast<unsigned __int128>(elapsedMs);
    return rate > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned int>(rate);
}
