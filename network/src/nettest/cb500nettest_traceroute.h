// CB500NetTest_TraceRoute: the traceroute adapter. It turns stIPC_TRACE_setup
// into the engine's configuration and the hop tables into stIPC_TRACE_result
// reports (type 20113).
#pragma once

#include "cb500nettest_base.h"
#include "cnettest_traceroute.h"
#include "pingtrace_records.h"

class CB500NetTest_TraceRoute : public CNetTest_TraceRoute {
public:
    CB500NetTest_TraceRoute(int iPortID, unsigned uiReceiver);

    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
    int reportTraceResult(int running) override;

    stIPC_TRACE_result buildResult(int running) const;
};
