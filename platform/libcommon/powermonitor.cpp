/*
 * Builds a power status from the key=value state file. The values are gathered in a local struct
 * and handed over only after every pair is accepted, so one bad entry fails the whole query.
 */
#include "powermonitor.h"

#include "platform_files.h"

#include <climits>

namespace serv {

eRetCode CPowerMonitorClient::GetCurrentPowerStatus(stSysPowerInfo& info)
{
    std::string text;
    platform::ReadStatus s = platform::readFile(platform::statePath("power"), &text, 4096);
    // Keys absent from the file keep these defaults: a file with just "remain=40" reports AC,
    // remain_cap 40 and 0 elsewhere.
    stSysPowerInfo out{POWER_SOURCE_AC, 0, 0, 0, 0, 0};
    if (s == platform::ReadStatus::Missing) {
        info = out;
        return RC_SUCCESS;
    }
    std::map<std::string, std::string> kv;
    if (s != platform::ReadStatus::Ok || !platform::parseKeyValues(text, &kv))
        return RC_FAIL;
    for (auto& [key, value] : kv) {
        if (key == "source") {
            if (value == "ac" || value == "0")
                out.source = POWER_SOURCE_AC;
            else if (value == "battery" || value == "1")
                out.source = POWER_SOURCE_BATTERY;
            else
                return RC_FAIL;
            continue;
        }
        long v;
        // long can be wider than int32_t, so the range is tested before the narrowing cast below.
        if (!platform::parseLong(value, &v) || v < INT32_MIN || v > INT32_MAX)
            return RC_FAIL;
        int32_t n = static_cast<int32_t>(v);
        if (key == "full")
            out.full_cap = n;
        else if (key == "remain")
            out.remain_cap = n;
        else if (key == "run2empty")
            out.tm_run2empty = n;
        else if (key == "avg2full")
            out.tm_avg2full = n;
        else if (key == "batstatus")
            out.batstatus = n;
        else if (key == "fail") {
            // "fail=0" is accepted and changes nothing; another number fails the query, as does an
            // unknown key.
            if (n != 0)
                return RC_FAIL;
        } else
            return RC_FAIL;
    }
    info = out;
    return RC_SUCCESS;
}

}  // namespace serv
