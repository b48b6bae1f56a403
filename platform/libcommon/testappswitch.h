// Stand-in for the chassis platform library: the shared record every test
// application keeps with the chassis (message text, summary LED, ...).
//
// Application idx's record lives in "<root>/run/platform/appinfo-<idx>.bin"
// (the record's bytes), read and written under an fcntl lock. No file: a
// zeroed record. While "<root>/run/platform/appinfo-fail" exists, both calls
// fail.
#pragma once

#include "retcode.h"

#include <stdint.h>

enum eAppIndex {
    APP_INDEX_1 = 0,
    APP_INDEX_2 = 1,
    APP_INDEX_MAX = 2,
    APP_INDEX_INVALID = 255,
};

enum eLedStat {
    LED_RED = 0,
    LED_GREEN = 1,
    LED_GRAY = 2,
    LED_RED_GREEN_FLASH = 3,
};

struct stAppSharedInfo {
    int32_t appIdx;
    eLedStat sumLed;
    int32_t currType;
    int32_t newType;
    char appMsg[8];
    int32_t bSwitch;
    int32_t cata;
    int32_t sessIdx;
    int32_t user1;
    int32_t user2;
    int32_t user3;
    int32_t user4;
};
static_assert(sizeof(stAppSharedInfo) == 52, "stAppSharedInfo is the chassis's 52-byte record");

namespace serv {

class CTestAppSwitchNode {
public:
    CTestAppSwitchNode() = default;
    virtual ~CTestAppSwitchNode() = default;
    // Reads application idx's record into info (untouched on failure).
    eRetCode QueryAppInfo(eAppIndex idx, stAppSharedInfo& info);
    eRetCode SetAppInfo(eAppIndex idx, const stAppSharedInfo& info);
};

class CTestAppSwitchClient : public CTestAppSwitchNode {
public:
    explicit CTestAppSwitchClient(eAppIndex self) : self_(self) {}
    eAppIndex appIndex() const { return self_; }

private:
    eAppIndex self_;
};

}  // namespace serv
