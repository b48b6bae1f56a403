// CB500NetTest_Ping: the ping adapter. It turns the command record
// stIPC_PING_setup into the engine's configuration and the engine's state
// into stIPC_PING_result reports (type 20112).
#pragma once

#include "cb500nettest_base.h"
#include "cnettest_ping.h"
#include "pingtrace_records.h"

class CB500NetTest_Ping : public CNetTest_Ping {
public:
    CB500NetTest_Ping(int iPortID, unsigned uiReceiver);

    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
    int reportPingResult(int running) override;

    // The report for the engine's state now (also what tests look at).
    stIPC_PING_result buildResult(int running, int64_t nowUs) const;
};
