// The result store behind the engine callback: the last status snapshot, the
// last ATM OAM result and the event list, under one mutex that is held for a
// single copy, append, count or clear and never while calling out.
#include "engine_cb.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::mutex d_lock;
stModemStatus f_Result;
SHDSL_ATM_OAM_RESULT f_OamResult;

// The newest UI_EV_CAPACITY events. While the ring is not full, f_event grows
// and f_first stays 0; once full, the oldest record is overwritten and f_first
// moves on, so a long test on an unstable line cannot exhaust memory.
std::vector<SHDSL_EVENT_INFO> f_event;
size_t f_first = 0;

// One record copied in or out under the lock; a null pointer copies nothing.
template <typename T>
void copyLocked(T* to, const T* from)
{
    if (!to || !from)
        return;
    std::lock_guard<std::mutex> g(d_lock);
    std::memcpy(to, from, sizeof(T));
}

}  // namespace

void set_last_result(const stModemStatus* result) { copyLocked(&f_Result, result); }

void get_last_result(stModemStatus* result) { copyLocked(result, &f_Result); }

void set_last_OamResult(const SHDSL_ATM_OAM_RESULT* result) { copyLocked(&f_OamResult, result); }

void get_last_OamResult(SHDSL_ATM_OAM_RESULT* result) { copyLocked(result, &f_OamResult); }

void ui_ev_add(const SHDSL_EVENT_INFO* event)
{
    if (!event)
        return;
    std::lock_guard<std::mutex> g(d_lock);
    if (f_event.size() < size_t(UI_EV_CAPACITY)) {
        f_event.push_back(*event);
        return;
    }
    f_event[f_first] = *event;
    f_first = (f_first + 1) % f_event.size();
}

int ui_ev_getsize()
{
    std::lock_guard<std::mutex> g(d_lock);
    return int(f_event.size());
}

int ui_ev_getdata(SHDSL_EVENT_INFO* out, int first, int count)
{
    if (!out || first < 0 || count < 0)
        return 0;
    std::lock_guard<std::mutex> g(d_lock);
    const size_t size = f_event.size();
    if (size_t(first) >= size)
        return 0;
    const size_t n = std::min(size - size_t(first), size_t(count));
    for (size_t i = 0; i < n; ++i)
        out[i] = f_event[(f_first + size_t(first) + i) % size];
    return int(n);
}

void ui_ev_clear()
{
    std::lock_guard<std::mutex> g(d_lock);
    f_event.clear();
    f_event.shrink_to_fit();
    f_first = 0;
}

bool check_alarm(const stModemStatus* status)
{
    if (!status)
        return false;
    // summary.wire is the 0-based pair count; a value from outside the list
    // never reads past the four pairs.
    int last = rawValue(status->summary.wire);
    if (last > 3)
        last = 3;
    for (int i = 0; i <= last; ++i) {
        for (const stAlarmsStatus* a : {&status->alarmNear[i], &status->alarmFar[i]}) {
            if (a->bValid && (a->cur[0] || a->cur[1] || a->cur[2]))
                return true;
        }
    }
    return false;
}

ActionButtons actionButtonsFor(int mode, int testMode)
{
    switch (mode) {
    case SHDSL_MODE_EFM:
        return {false, testMode == SHDSL_TEST_TERMINAL};
    case SHDSL_MODE_ATM:
    case SHDSL_MODE_ATM_NOSTD:
    case SHDSL_MODE_ATM_ECI:
        return {true, false};
    default:
        return {false, false};
    }
}

int callbackPayloadSize(SHDSL_CALLBACK_ID id)
{
    switch (id) {
    case CALLBACK_RESULT:
        return int(sizeof(stModemStatus));
    case CALLBACK_EVENT:
        return int(sizeof(SHDSL_EVENT_INFO));
    case CALLBACK_ATM_OAM:
        return int(sizeof(SHDSL_ATM_OAM_RESULT));
    case CALLBACK_LINK_STATS:
        return int(sizeof(SHDSL_LINK_INFO));
    case CALLBACK_SYS_ERROR:
    case CALLBACK_SHOW_TIME:
        return int(sizeof(int32_t));
    default:
        return 0;
    }
}
