// The bridge between the SHDSL engine and the GUI: the engine callback
// shdsl_cb, and the result store the pages read their figures from.
//
// The engine calls shdsl_cb on its own threads. The callback copies what it
// keeps into the store (one mutex, held for one copy at a time) and signals
// the main window, whose listeners all run on the GUI thread. The pages read
// copies back out with the getters below.
#pragma once

#include "shdsl_ui_interface.h"

#include <cstdint>
#include <cstring>

// The GUI's engine callback: hands the call to the main window; returns 0.
// Without a main window (before it is built, or while it is being destroyed)
// the call is dropped.
int shdsl_cb(SHDSL_CALLBACK_ID id, void* data, int len);

// The last status snapshot (all zero until the first one).
void set_last_result(const stModemStatus* result);
void get_last_result(stModemStatus* result);

// The last ATM OAM result (all zero until the first one).
void set_last_OamResult(const SHDSL_ATM_OAM_RESULT* result);
void get_last_OamResult(SHDSL_ATM_OAM_RESULT* result);

// The event list: a ring of the newest UI_EV_CAPACITY events, oldest first.
constexpr int UI_EV_CAPACITY = 10000;
void ui_ev_add(const SHDSL_EVENT_INFO* event);
int ui_ev_getsize();
// Copies events first .. first+count-1 (0 = the oldest kept), as far as they
// exist, into out[0..]; returns how many. 0 for a negative first or count or
// a first past the end. out must hold count records.
int ui_ev_getdata(SHDSL_EVENT_INFO* out, int first, int count);
void ui_ev_clear();

// True when a configured pair reports a current near- or far-end alarm.
bool check_alarm(const stModemStatus* status);

// Which of the action column's ATM and EFM buttons a line mode calls for:
// EFM in a terminal test shows EFM, the three ATM modes show ATM, every other
// case neither.
struct ActionButtons {
    bool atm;
    bool efm;
};
ActionButtons actionButtonsFor(int mode, int testMode);

// The record length the engine owes for each callback id (0: no payload is
// read), so that a short or missing payload is refused before it is read.
int callbackPayloadSize(SHDSL_CALLBACK_ID id);

// An enum field of an engine record as the 32-bit number it holds: the
// records arrive as bytes, so a field may hold a value outside its list.
template <typename E>
inline int rawValue(const E& field)
{
    static_assert(sizeof(E) == sizeof(int32_t), "engine fields are 32-bit");
    int32_t v;
    std::memcpy(&v, &field, sizeof v);
    return v;
}
