// CB500NetTest_AddrRes: the address resolution adapter. It turns
// stIPC_NetAddrRes_setup into the engine's configuration and the engine's
// state into the one stIPC_NetAddrRes_result report (type 20111).
#pragma once

#include "cb500nettest_base.h"
#include "cnettest_addrres.h"
#include "vlanarp_records.h"

class CB500NetTest_AddrRes : public CNetTest_AddrRes {
public:
    CB500NetTest_AddrRes(int iPortID, unsigned uiReceiver);

    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
    int reportAddrResResult(int running) override;

    // The report for the engine's state now (also what tests look at).
    stIPC_NetAddrRes_result buildResult(int running) const;
};
