// CB500NetTest_WifiScan: lists the access points the port's Wi-Fi adapter
// hears. It brings the interface up, runs the unit's "wifi-scan" program,
// follows the program's output lines as they are written and sends one
// stIPC_WIFISCAN_result (type 20210) per access point and a final one.
// It stops on the process-wide exit flag.
#pragma once

#include "cnettest.h"
#include "wifi_proc.h"
#include "wifi_records.h"

class CB500NetTest_WifiScan : public CNetTest {
public:
    CB500NetTest_WifiScan(int iPortID, unsigned uiReceiver);
    ~CB500NetTest_WifiScan() override;

    int onMainLoop() override;
    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
    int startTest() override;

    // Virtual slots added, in this order; each returns 0.
    virtual int scanStep_DevUP();
    virtual int scanStep_Start();
    virtual int scanStep_Scan(const char* line);
    virtual int scanStep_End();

    // One access point line (behind its prefix) into the record; a line that
    // is not taken leaves it as it was. 0.
    int __read_result_from_scan(const char* line, stIPC_WIFISCAN_result* result);

    // The program's arguments for the settings (argv[0] its name).
    std::vector<std::string> scanArguments() const;
    const stIPC_WIFISCAN_result& result() const { return m_stScanResult; }

protected:
    void sendResult();

    struct {
        int time_out;
        char spec_essid[64];
    } m_stWifiScanConfig;
    int m_bNetDevUP;
    pid_t m_pidWifiScan;
    int m_iScanOut;           // the output file (the program's standard output), -1 when none
    int m_bOutFinish;         // a final status line was read
    char m_szOutFile[256];
    stIPC_WIFISCAN_result m_stScanResult;
};
