// The dial-up adapter: kind 2 through pppd. It starts pppd with the peer
// "dial-<port>" through the process runner, follows pppd's log file
// "/var/log/pppd-dial-<port>.log" (both under the unit root), turns the log
// lines into the PPP steps and addresses of CPPPNetConnect and reports them
// as 20105 records. The agent's factory never makes it.
#pragma once

#include "cb500netconn_helper.h"
#include "cpppnetconnect.h"
#include "dialup_records.h"
#include "ppp_dialup_log.h"

#include <sys/types.h>

struct stB500DialUpConfig {
    char dial_apn[64];
    char dial_username[128];
    char dial_password[128];
    int32_t with_dns;
    in_addr dns1_addr;
    in_addr dns2_addr;
    char dial_sesname[64];
};

struct stB500DialUpStatus {
    int32_t flag_running;
    pid_t pppd_pid;
    int32_t modem_hangup;
};

class CB500PPPNetConnect_DialUp : public CPPPNetConnect, public CB500NetConn_Helper {
public:
    CB500PPPNetConnect_DialUp(int iPortID, uint32_t uiReceiver);
    ~CB500PPPNetConnect_DialUp() override;

    int connectNet() override;
    int disconnectNet(int report) override;
    int onClearNetConfig() override;
    int onApplyNetConfig(const void* setup) override;
    int onApplyFixConfig(const void* fix) override;
    int onClearNetStatus() override;
    void* readNetResult(int running, int* type, int* size) override;
    int fixNetResult(int running, void* record, int type, int size) override;

    virtual int onApplyDialModemConfig(const void* setup);
    virtual int onWriteDialScripts();
    virtual int onBindDialModem();
    virtual int onDialUpBegin();
    virtual int onDialUpEnd();

    int connectNetDialUp();
    int procDialUpLog(const char* line);
    int disconnectNetDialUp();

    // The follower of the log text: complete lines go to procDialUpLog.
    void feedDialUpLog(const char* data, size_t len);

    const stB500DialUpConfig& dialConfig() const { return m_stB500DialUpConfig; }
    const stB500DialUpStatus& dialStatus() const { return m_stB500DialUpStatus; }

protected:
    // SIGTERM to pppd when its pid is above 1, not ours, and its command line
    // holds "call" and our peer name; otherwise only a log line.
    bool signalPppd();
    // The record of the current state (running or final).
    void fillResult(int running, stIPC_DialUp_result* r) const;

    stB500DialUpConfig m_stB500DialUpConfig;
    stB500DialUpStatus m_stB500DialUpStatus;
    pppdlog::Follower m_follower;
};
