// CB500NetTest_WifiConn: associates the port's Wi-Fi adapter with the access
// point of a network name and watches the link. Steps: interface up, probe
// (the scan program finds the access point), association (a configuration
// for the supplicant, the supplicant, its STATUS polled on the control
// socket), monitoring (link quality every 3 s), end (supplicant stopped,
// configuration removed). Progress goes out as stIPC_WIFICONN_result (type
// 20211). It stops on the process-wide exit flag.
//
// The key goes from the record into the configuration file only: it is never
// logged, reported or kept.
#pragma once

#include "cnettest.h"
#include "wifi_proc.h"
#include "wifi_records.h"

#include <stdint.h>

struct wpa_ctrl;

class CB500NetTest_WifiConn : public CNetTest {
public:
    CB500NetTest_WifiConn(int iPortID, unsigned uiReceiver);
    ~CB500NetTest_WifiConn() override;

    int onMainLoop() override;
    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
    int startTest() override;

    // Virtual slots added, in this order; each returns 0 (connStep_ProbeScan
    // -1 for a line without the scan prefix).
    virtual int connStep_DevUP(int sock);
    virtual int connStep_Probe(int sock);
    virtual int connStep_AP();
    virtual int connStep_Monitor(int sock);
    virtual int connStep_End();
    virtual int connStep_ProbeScan(const char* line);

    // Writes the supplicant's configuration file. 0, or -1 when none was written.
    int setWPAConfigure();
    // The Wi-Fi interface of this port (its bind device) exists.
    bool IsWiFiPlugged() const;

    // The link values of iw_quality bytes (quality, level, noise, flags):
    // the quality unless marked invalid, level and noise as dBm (minus 256
    // above 63) when so flagged or when the level exceeds maxLevel.
    static void applyQuality(const uint8_t q[4], int maxLevel, int* qual, int* level, int* noise);

    const stIPC_WIFICONN_result& result() const { return m_stConnResult; }
    const char* confFile() const { return m_szConfFile; }

protected:
    void sendResult();
    // Sleeps ms on the clock seam in slices, ending early at the exit flag
    // and (watchSupplicant) when the supplicant ended.
    void pause(int ms, bool watchSupplicant);
    void removeConfig();
    // True once the supplicant is gone (reaped here; its pid noted).
    bool supplicantEnded();

    struct {
        char essid[24];
        char mode[16];
        int with_enc;
        char enctype[8];
        char enckey[128];
    } m_stWiFiConnConfig;
    struct {
        uint8_t bssid[8];
        char frequency[32];
        int channel;
        int max_qual_qual;
        int max_qual_level;
        int max_qual_noise;
        int max_qual_updated;
        int cur_qual_qual;
        int cur_qual_level;
        int cur_qual_noise;
    } m_stWiFiConnStatus;
    int m_bNetDevUP;
    int m_bBSSIDValid;
    int m_bAPConnected;
    int m_bAPConnLost;
    pid_t m_pidWPASupplicant;
    struct wpa_ctrl* m_ctWPAClient;
    char m_szConfFile[256];
    stIPC_WIFICONN_result m_stConnResult;
    int m_iWpaState = 0;        // the supplicant's last state read
    pid_t m_iEndedSupplicant = -1;
};
