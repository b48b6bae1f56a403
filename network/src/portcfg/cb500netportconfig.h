// The Ethernet port set-up (command 10104, report 20103): the MAC address of
// any port through the interface ioctls, and on the management port (id
// 1002) the negotiation, speed and duplex of its 88E3015 PHY. Runs in the
// daemon; uses neither net-conf nor net-stat.
#pragma once

#include "cbasenetconnect.h"
#include "ethport_records.h"

struct stB500ETHPHYConfig {
    int32_t change_phy;
    eEthPort_neg_type neg_type;
    eEthPort_speed_type speed_type;
    eEthPort_duplex_type duplex_type;
};

struct stB500ETHMACConfig {
    int32_t change_flw;
    eEthPort_flwctrl_type flwctrl_type;
    int32_t change_mac;
    eEthPort_macaddr_type macaddr_type;
    uint8_t macaddr_default[8];
    uint8_t macaddr_manual[8];
};

class CB500NetPortConfig : public CBaseNetConnect {
public:
    CB500NetPortConfig(int iPortID, unsigned uiReceiver);
    ~CB500NetPortConfig() override;

    virtual int connectPortPHY();
    virtual int connectPortMAC();
    virtual int onClearPortConfig();
    virtual int onApplyPortConfig(const void* setup);
    virtual void* readPortResult(int* type, int* size);
    virtual int fixPortResult(void* record, int type, int size);

    int applyPortConfig(const void* setup);
    int connectPort();
    int reportPortResult();

    static int& B500PORTCFG_DBGLEVEL;

protected:
    stB500ETHPHYConfig m_stB500ETHPHYConfig;
    stB500ETHMACConfig m_stB500ETHMACConfig;
    // A requested MAC change that did not happen (the report says fail).
    bool m_bMacFailed = false;
};

class CB500NetManPortConfig : public CB500NetPortConfig {
public:
    using CB500NetPortConfig::CB500NetPortConfig;
    int connectPortPHY() override;
    void* readPortResult(int* type, int* size) override;

    bool init88E3015ManPhyAddr();
    bool conf88E3015ManPhy_auto();
    bool conf88E3015ManPhy_manual(eEthPort_speed_type speed, eEthPort_duplex_type duplex);
    bool stat88E3015ManPhy(eEthPort_link_type* link, eEthPort_speed_type* speed, eEthPort_duplex_type* duplex,
                           eEthPort_flwctrl_type* flow);
};
