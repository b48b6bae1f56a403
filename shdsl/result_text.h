// What the SHDSL result tabs show and write, without widgets: the texts of the
// status snapshot's values and of the engine's events, and one writer per
// report section. The pages fill their cells from these functions and hand
// their sections to the writers, so the screen and the report cannot drift
// apart, and the tests and the fuzz target reach every rule without a page.
//
// Every input is a record that arrived as bytes from the engine: enum fields
// are read as the 32-bit numbers they hold and mapped through the tables with
// their "Unknown ..." texts, fixed text fields are read up to their size, and
// pair indexes are bounded. Texts are translated with the page class that
// shows them as context; the writers go through result_section.h only.
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "shdsl_ui_interface.h"

namespace resulttext {

// The translation contexts: the pages' class names.
extern const char* const kSummary;
extern const char* const kLineStatus;
extern const char* const kErrors;
extern const char* const kAlarms;
extern const char* const kEvents;

// A text translated in a context; "N/A" in a context.
QString tr(const char* context, const char* text);
QString na(const char* context);

// "%d" and "%u": signed fields and the unsigned counts and rates.
QString num(int32_t value);
QString unum(uint32_t value);

// A fixed text field of size bytes, up to its first NUL or its end.
QString fixedText(const char* field, size_t size);

// --- the summary's rules (also those of the line status) ---------------------
QString modemTypeText(int type);
QString bondingText(int mode);
// strState: a pair's link state.
QString linkStateText(int state);
// imaState: an IMA group state.
QString imaStateText(int state);
// The two IMA modes show and write the IMA tables.
bool isImaMode(int mode);

// Pair index 0-3 and its name, "Pair 1" to "Pair 4", in a context.
QString pairName(const char* context, int pair);

// The screen's pair row n (pair index 0-3): state, rate, margin, attenuation,
// retrains, or "N/A" in all five for a pair the test does not use.
std::array<QString, 5> summaryPairRow(const stModemStatus& st, int pair);
// The banner's rich text while an automatic search has not reached show
// time, else empty.
QString bannerText(const stModemStatus& st);

// --- line status -------------------------------------------------------------
// The six row values of one end: current, maximum and minimum margin,
// attenuation, raw SNR, transmit power (tenths of a dBm, one decimal).
std::array<QString, 6> lineEndValues(const stLineEndStatus& end);
QString txPowerText(int32_t tenths);
// The TC-PAM text of a coding value, and the cell: "N/A" unless in data.
QString tcpamText(int tcpam);
QString tcpamCell(const stModemStatus& st, int pair);
// The IMA link codes ts, rs, rdi.
std::array<QString, 3> imaLinkValues(const IMA_LINK_STAT& link);

// --- errors and alarms --------------------------------------------------------
// The five counters, or "N/A" in all five while the record is not valid.
std::array<QString, 5> errorValues(const stErrorsStatus& e);
// Current states ("N/A" while not valid) and histories, per alarm id.
struct AlarmTexts {
    std::array<QString, 3> cur;
    std::array<QString, 3> his;
};
AlarmTexts alarmValues(const stAlarmsStatus& a);

// How many pair groups the Line Status, Errors and Alarms sections write:
// the snapshot's pairs, at most four, none for a negative count.
int reportPairs(const stModemStatus& st);

// --- events --------------------------------------------------------------------
// getEvtString: the text of one event; normal is 1 for an event of normal
// kind and 0 for an error or an id without a text of its own.
void eventText(const SHDSL_EVENT_INFO& ev, QString& text, int& normal);
// The configuration event's text, from the stModemConfig at the start of the
// event's info bytes.
QString configText(const char* info, size_t size);
// The event's time field.
QString eventTime(const SHDSL_EVENT_INFO& ev);

// --- report sections ---------------------------------------------------------
void writeSummarySection(FILE* out, int fontSize, const stModemStatus& st);
void writeLineStatusSection(FILE* out, int fontSize, const stModemStatus& st);
void writeErrorsSection(FILE* out, int fontSize, const stModemStatus& st);
void writeAlarmsSection(FILE* out, int fontSize, const stModemStatus& st);
// The events in store order, numbered from 1; nothing for count 0.
void writeEventsSection(FILE* out, int fontSize, const SHDSL_EVENT_INFO* events, int count);

}  // namespace resulttext
