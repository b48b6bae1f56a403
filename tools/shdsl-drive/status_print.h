// shdsl-drive's view of the status snapshot and of what the simulated chip
// holds for the same second.
#pragma once

#include "shdsl_ui_interface.h"

#include <string>

namespace drive {

// The snapshot: a summary line, then one line per configured pair (state,
// rates, coding, both ends' values with their validity, counters, alarms) and
// the IMA states. Lines after the first start with two spaces.
std::string describeStatus(const stModemStatus& st);
// The simulator's values and totals of the first pairs (pairs lines), or
// "sim-truth: no simulator" when the engine runs on something else.
std::string simTruth(int pairs);

}  // namespace drive
