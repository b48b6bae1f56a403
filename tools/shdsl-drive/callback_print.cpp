/*
 * Turns an engine callback into one printable line and picks out the single integer it carries.
 * Both jobs read the payload through a length-checked copy, so a null or short payload gives a
 * line with just the name and length, or the value -1. The callback id doubles as the index into
 * the name table, for printing as well as for looking a name up.
 */
#include "callback_print.h"

#include "status_print.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace drive {

// Entries must stand in the order of the enum and fill it: an id without a name would leave a null
// pointer that callbackIdByName compares against.
static const char* kNames[CALLBACK_MAX] = {"CALLBACK_RESULT",    "CALLBACK_EVENT",     "CALLBACK_SYS_ERROR",
                                           "CALLBACK_INIT",      "CALLBACK_INIT_DONE", "CALLBACK_LINK_STATS",
                                           "CALLBACK_SHOW_TIME", "CALLBACK_ATM_OAM",   "CALLBACK_RETRY_DONE",
                                           "CALLBACK_OTHERS"};

int callbackIdByName(const std::string& name)
{
    // Adding 9 skips the "CALLBACK_" prefix, so "INIT" and "CALLBACK_INIT" give the same id.
    for (int i = 0; i < CALLBACK_MAX; ++i)
        if (name == kNames[i] || name == kNames[i] + 9)
            return i;
    return -1;
}

template <typename T>
static bool take(const void* data, int len, T* out)
{
    // A payload longer than T passes, and its first sizeof(T) bytes are used. The copy also spares
    // data from having to be aligned for T.
    if (!data || len < static_cast<int>(sizeof(T)))
        return false;
    memcpy(out, data, sizeof(T));
    return true;
}

long long callbackValue(SHDSL_CALLBACK_ID id, const void* data, int len)
{
    int32_t v;
    switch (id) {
    case CALLBACK_SYS_ERROR:
    case CALLBACK_SHOW_TIME:
    case CALLBACK_RETRY_DONE:
        return take(data, len, &v) ? v : -1;
    case CALLBACK_LINK_STATS: {
        SHDSL_LINK_INFO li;
        return take(data, len, &li) ? li.stat : -1;
    }
    case CALLBACK_EVENT: {
        SHDSL_EVENT_INFO ev;
        return take(data, len, &ev) ? ev.evId : -1;
    }
    default:
        return -1;
    }
}

static std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
static std::string fmt(const char* f, ...)
{
    // Text past 1023 characters is cut. The limit holds for one call, not for the whole line
    // describeCallback puts together.
    char buf[1024];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// Reads at most n bytes, so a fixed-size field without a terminating zero is not overrun.
static std::string bounded(const char* s, size_t n)
{
    return std::string(s, strnlen(s, n));
}

std::string describeCallback(SHDSL_CALLBACK_ID id, const void* data, int len)
{
    std::string line = fmt("%s len=%d", id >= 0 && id < CALLBACK_MAX ? kNames[id] : "CALLBACK_?", len);
    switch (id) {
    case CALLBACK_RESULT: {
        stModemStatus st;
        if (!take(data, len, &st))
            break;
        line += describeStatus(st);
        break;
    }
    case CALLBACK_EVENT: {
        SHDSL_EVENT_INFO ev;
        if (!take(data, len, &ev))
            break;
        line += fmt(" ev=%d time=%s", ev.evId, bounded(ev.time, 32).c_str());
        // The event id decides which record ev.info is read as, so info must be at least as large
        // as each record copied from it.
        if (ev.evId == SHDSL_EVENT_CONFIG) {
            stModemConfig c;
            memcpy(&c, ev.info, sizeof c);
            line += fmt(" config=%d,%d,%d,%d,%u,%d,%d", c.type, c.wire, c.mode, c.rateMode, c.bitRate, c.annex,
                        c.testMode);
        } else if (ev.evId == SHDSL_EVENT_TC_DISMATCH) {
            SHDSL_TC_INFO tc;
            memcpy(&tc, ev.info, sizeof tc);
            line += fmt(" pair=%d tc=%d", tc.iChannel, tc.tc_detected);
        } else {
            int32_t pair;
            memcpy(&pair, ev.info, sizeof pair);
            line += fmt(" pair=%d", pair);
        }
        break;
    }
    case CALLBACK_SYS_ERROR:
    case CALLBACK_RETRY_DONE: {
        int32_t code;
        if (take(data, len, &code))
            line += fmt(" code=%d", code);
        break;
    }
    case CALLBACK_SHOW_TIME: {
        int32_t on;
        if (take(data, len, &on))
            line += fmt(" on=%d", on);
        break;
    }
    case CALLBACK_LINK_STATS: {
        SHDSL_LINK_INFO li;
        if (take(data, len, &li))
            line += fmt(" pair=%d stat=%d", li.iChannel, li.stat);
        break;
    }
    case CALLBACK_ATM_OAM: {
        SHDSL_ATM_OAM_RESULT r;
        if (!take(data, len, &r))
            break;
        line += fmt(" f4=%d f5=%d tx=%d rx=%d txrate=%d rxrate=%d hec=%d drop=%d vp=", r.f4_cnt, r.f5_cnt, r.tx_cnt,
                    r.rx_cnt, r.tx_rate, r.rx_rate, r.hec_error, r.rx_dropped);
        // Prints all SHDSL_MAX_VP slots, used or not, in the form "1/32:1,0/0:0".
        for (int i = 0; i < SHDSL_MAX_VP; ++i)
            line += fmt("%s%d/%d:%d", i ? "," : "", r.vp[i].vpi, r.vp[i].vci, r.vp[i].stat);
        break;
    }
    default:
        break;
    }
    return line;
}

}  // namespace drive
