// CB500NetTest_VlanArp: the VLAN ARP adapter. It turns stIPC_VLANARP_setup
// into the engine's configuration and the engine's state into the one
// stIPC_VLANARP_result report (type 20110).
#pragma once

#include "cb500nettest_base.h"
#include "cnettest_vlanarp.h"
#include "vlanarp_records.h"

class CB500NetTest_VlanArp : public CNetTest_VlanArp {
public:
    CB500NetTest_VlanArp(int iPortID, unsigned uiReceiver);

    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
    int reportVlanArpResult(int running) override;

    // The report for the engine's state now (also what tests look at).
    stIPC_VLANARP_result buildResult(int running) const;
};
