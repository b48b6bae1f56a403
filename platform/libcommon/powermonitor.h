// Stand-in for the chassis platform library: the power monitor client.
//
// Reads "<root>/run/platform/power", key=value lines:
//   source=ac|battery (or 0|1)  full=N  remain=N  run2empty=N  avg2full=N
//   batstatus=N  fail=1 (the query fails)
// No file: on AC with every value 0. A malformed file fails the query.
#pragma once

#include "retcode.h"

#include <stdint.h>

enum ePowerSource {
    POWER_SOURCE_AC = 0,
    POWER_SOURCE_BATTERY = 1,
};

struct stSysPowerInfo {
    ePowerSource source;
    int32_t full_cap;
    int32_t remain_cap;
    int32_t tm_run2empty;
    int32_t tm_avg2full;
    int32_t batstatus;
};

namespace serv {

class CPowerMonitorClient {
public:
    CPowerMonitorClient() = default;
    virtual ~CPowerMonitorClient() = default;
    // Fills info; on failure info is left as it was.
    eRetCode GetCurrentPowerStatus(stSysPowerInfo& info);
};

}  // namespace serv
