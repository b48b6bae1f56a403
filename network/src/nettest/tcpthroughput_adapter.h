// CB500NetTest_TcpThrpt: command 10122 into the TCP throughput engine, its
// statistics into reports 20118 (client or server totals) and 20119 (one
// server session).
#pragma once

#include "tcpthroughput_engine.h"
#include "tcpthroughput_records.h"

class CB500NetTest_TcpThrpt : public CNetTest_TcpThrpt {
public:
    CB500NetTest_TcpThrpt(int iPortID, unsigned uiReceiver) : CNetTest_TcpThrpt(iPortID, uiReceiver) {}

    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
    int reportTCPThrptClient(int bRunning) override;
    int reportTCPThrptServer(int bRunning) override;
    int reportTCPThrptSrvSes(int bRunning, int iSesIndex) override;

    static void koSesStat2b500SesStat(const KONET_TCPTHRPT_SESSTAT* pKoStat, st_TCPTHRPT_sesstat* pB500Stat);
};
