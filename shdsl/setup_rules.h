// The rules of the SHDSL setup page that need no widget: which transport-mode
// list a modem type and pair count offer, how a mode index becomes the
// engine's mode, the line-rate grid, the INIT flags, and how a configuration
// read from outside is brought into range.
#pragma once

#include "shdsl_ui_interface.h"

#include <stdint.h>

namespace setuprules {

// The transport-mode lists of the "ATM or EFM" row.
enum class ModeList {
    General,  // "ATM", "EFM"
    StuR1,    // "ATM", "EFM", "ATM ECI"                      (STU-R, 1 pair)
    StuR2,    // "ATM", "EFM", "ATM Lucent", "ATM ECI"        (STU-R, 2 pairs)
    Ima,      // "ATM", "EFM", "ATM-IMA", "ATM-IMA ECI"       (4 pairs)
};

// The list offered for a modem type (SHDSL_TYPE) and pair count (wire, 0-3).
ModeList modeListFor(int type, int wire);
int modeListSize(ModeList list);
// The index kept when the list changes to `list` while `oldIndex` was selected.
int carriedModeIndex(ModeList list, int oldIndex);

// The engine's mode for a row index of the "ATM or EFM" row and a pair count.
SHDSL_MODE modeFor(int modeIndex, int wire);
// The row index a stored mode (SHDSL_MODE) is applied at on `list`; -1 for a
// mode the list does not hold (the row keeps the index the list change left).
int profileModeIndex(ModeList list, int mode);
// The row index a mode (SHDSL_MODE) on `wire` is shown at in the report.
int reportModeIndex(int mode, int wire);

// The line rates: item i carries 5696 - 64 i kbit/s of payload, i = 0..86.
constexpr int RateItems = 87;
constexpr uint32_t MaxBitRate = 5696000;
constexpr uint32_t MinBitRate = 192000;
constexpr uint32_t RateStep = 64000;
uint32_t bitRateForIndex(int index);
// (5,696,000 - bitRate) / 64,000 in unsigned arithmetic: beyond the list for a
// rate off the grid's range.
uint32_t rateIndexFor(uint32_t bitRate);
bool onRateGrid(uint32_t bitRate);

// The configuration of the setup page's defaults.
stModemConfig defaultConfig();
// Field values as read from outside, before they are known to fit the
// configuration's enums (an out-of-range enum value must never be stored).
struct RawConfig {
    long long type = 0, wire = 0, mode = 0, rateMode = 0, bitRate = 0, annex = 0, testMode = 0, loopEn = 0,
              scrambling = 0;
};
// The configuration of raw values: every field outside its range takes its
// default (type 0, wire 0, mode ATM, adaptive, Annex B/G, terminal, switches
// off); a bit rate off the grid becomes 5,696,000.
stModemConfig sanitize(const RawConfig& raw);
// The same for a record whose fields may have arrived as raw bytes.
stModemConfig sanitize(const stModemConfig& cfg);

// The INIT flags the engine starts with for a configuration.
SHDSL_INIT_PARAM initParams(const stModemConfig& cfg);

}  // namespace setuprules
