// CB500PPPNetConnect_PPPoE: the product's PPPoE connection. pppd runs with
// the PPPoE plug-in on the port's device (or the top of its VLAN stack); the
// adapter turns the setup of command 10106 into the PPP configuration and the
// connection's state into report 20104, writes the peer script, names the
// program and reads the plug-in's discovery lines.
#pragma once

#include "cb500netconn_helper.h"
#include "cpppdnetconnect.h"
#include "pppoe_records.h"

#include <string>

class CB500PPPNetConnect_PPPoE : public CPPPDNetConnect, public CB500NetConn_Helper {
public:
    CB500PPPNetConnect_PPPoE(int iPortID, unsigned uiReceiver);
    ~CB500PPPNetConnect_PPPoE() override;

    int onClearNetConfig() override;
    int onApplyNetConfig(const void* setup) override;
    int onApplyFixConfig(const void* fix) override;
    int onClearNetStatus() override;
    void* readNetResult(int running, int* type, int* size) override;
    int fixNetResult(int running, void* record, int type, int size) override;
    void* readNetConflict(int* type, int* size) override;
    int fixNetConflict(void* record, int type, int size) override;
    int getPPPDExecVP(char* path, char** argv) override;
    int onWritePPPDScripts() override;
    int procPPPDLog(const char* line) override;
    int onPPPDDeviceFail() override;

    // The peer script's text for the current configuration and VLAN levels;
    // false when the device or a path cannot be written safely.
    bool buildPeerScript(std::string* out) const;

    static constexpr const char* kPppdPath = "/usr/local/sbin/pppd";
    static constexpr const char* kPluginPath = "/usr/local/lib/pppd/2.4.5/rp-pppoe.so";

protected:
    struct {
        int32_t discover_trymax;
    } m_stPPPoEConfig;
    struct {
        enet_step_type discover_step;
    } m_stPPPoEStatus;
};
