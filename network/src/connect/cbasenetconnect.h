// CBaseNetConnect: the base of every connection object of netagent and of the
// Ethernet port configuration. It keeps a connection's configuration and
// status in the port's "net-conf" and "net-stat" files through chains of
// hooks (each subclass appends its keys after its base's), builds and removes
// the stack of up to four 802.1Q levels under the port's device and names the
// resulting bind device, and sends the result and conflict reports that the
// subclasses build.
//
// A connection object lives in one job process: it is made for one port,
// loads both files (init), runs one operation, saves them and is destroyed.
// The files are the only memory one job leaves to the next of the port.
#pragma once

#include "cnetbase.h"

#include <stdint.h>
#include <stdio.h>

constexpr int kNetVlanLevels = 4;

struct stNetVlanStack {
    uint32_t vlan_tags;  // levels 0..4
    uint32_t vlan_protocol[kNetVlanLevels];
    uint32_t vlan_priority[kNetVlanLevels];
    uint32_t vlan_identity[kNetVlanLevels];
};
static_assert(sizeof(stNetVlanStack) == 52);

class CBaseNetConnect : public CNetBase {
public:
    CBaseNetConnect(int iPortID, unsigned uiReceiver);
    ~CBaseNetConnect() override;

    // CNetBase::init, then the configuration and the status of the port.
    int init() override;
    int saveStatus() override;

    // Virtual operations, in this order.
    virtual int connectNet();
    virtual int disconnectNet(int report);
    virtual int isNeedDisconnect(const void* setup);
    virtual int evalDevBindName(char* out);
    virtual int onClearNetConfig();
    virtual int onLoadNetConfigBegin();
    virtual int onLoadNetConfig(const char* key, const char* value);
    virtual int onLoadNetConfigEnd();
    virtual int onSaveNetConfigBegin();
    virtual int onSaveNetConfig(FILE* file);
    virtual int onSaveNetConfigEnd();
    virtual int onApplyNetConfig(const void* setup);
    virtual int onApplyFixConfig(const void* fix);
    virtual int onClearNetStatus();
    virtual int onLoadNetStatusBegin();
    virtual int onLoadNetStatus(const char* key, const char* value);
    virtual int onLoadNetStatusEnd();
    virtual int onSaveNetStatusBegin();
    virtual int onSaveNetStatus(FILE* file);
    virtual int onSaveNetStatusEnd();
    virtual void* readNetResult(int running, int* type, int* size);
    virtual int fixNetResult(int running, void* record, int type, int size);
    virtual void* readNetConflict(int* type, int* size);
    virtual int fixNetConflict(void* record, int type, int size);

    int applyNetConfig(const void* setup);
    int applyFixConfig(const void* fix);
    int saveConfig();

    int saveNetConfig();
    int loadNetConfig();
    int saveNetStatus();
    int loadNetStatus();

    // The VLAN stack of the configuration on the port's device, the bind
    // device committed. 0, or -1 when a level could not be made.
    int connectNetGen();
    // The stack of the status removed, innermost first. 0 or -1.
    int disconnectNetGen();
    int commitDevBindName();
    // The port leaves its device once its connection was taken down: no
    // connection is left, and no VLAN level either (their names follow the
    // device), so the status is cleared and saved. -1, with nothing changed,
    // while a recorded level's device is still there.
    int leaveDevice();

    // The kind kept in the port's net-type attribute (0, "off", when unreadable).
    static enet_proto_type readNetProto(int iPortID);

    int reportNetResult(int running);
    int reportNetConflict();

    // Read access for the reports and tests.
    const char* netDevName() const { return m_szNetDevName; }
    int netDevAlias() const { return m_iNetDevAlias; }
    enet_proto_type netConfProto() const { return m_eNetConfProto; }
    enet_proto_type netProto() const { return m_eNetProto; }
    const stNetVlanStack& confVlan() const { return m_stNetConfVlan; }
    const stNetVlanStack& statVlan() const { return m_stNetStatVlan; }

    static int& NETCONN_DBGLEVEL;

protected:
    // The level name of stack s up to level k (the device and ".%u" per level).
    bool levelName(const stNetVlanStack& s, int k, char* out, size_t size) const;

    char m_szNetDevName[64];
    int32_t m_iNetDevAlias;
    enet_proto_type m_eNetConfProto;
    stNetVlanStack m_stNetConfVlan;
    stNetVlanStack m_stNetStatVlan;
};

// 1 when /proc/net/vlan/<name> exists (under the unit root), else 0.
int _isVLANExist(const char* name);
