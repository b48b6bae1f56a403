// CBaseNetManager: the base of the agent's manager. It keeps the job table
// (one child per job kind and port) and the port map, and holds the virtual
// port commands and allocators that the product manager overrides.
#pragma once

#include "b500ipc.h"

class CNetTest;
class CBaseNetConnect;

class CBaseNetManager {
public:
    CBaseNetManager();
    virtual ~CBaseNetManager();

    // Virtual slots, in this order.
    virtual int closeAllNetwork(unsigned receiver, const stIPC_CLOSEALLNET_setting* setting);
    virtual int probeNetwork(int port, unsigned receiver);
    virtual int openNetwork(int port, unsigned receiver, const stIPC_NETPORT_setting* setting);
    virtual int closeNetwork(int port, unsigned receiver);
    virtual void onSignal_sigchld(int signal);
    virtual CBaseNetConnect* allocNetConnect(int proto, int port, unsigned receiver);
    virtual CNetTest* allocNetVlanArp(int port, unsigned receiver);
    virtual CNetTest* allocNetAddrRes(int port, unsigned receiver);
    virtual CNetTest* allocNetPing(int port, unsigned receiver);
    virtual CNetTest* allocNetTraceRoute(int port, unsigned receiver);
    virtual CNetTest* allocNetFtpGet(int port, unsigned receiver);
    virtual CNetTest* allocNetFtpPut(int port, unsigned receiver);
    virtual CNetTest* allocNetHttpGet(int port, unsigned receiver);
    virtual CNetTest* allocNetTcpThrpt(int port, unsigned receiver);
    virtual CNetTest* allocNetNetScryDisc(int port, unsigned receiver);
    virtual CNetTest* allocNetWifiScan(int port, unsigned receiver);
    virtual CNetTest* allocNetWifiConn(int port, unsigned receiver);
    virtual CNetTest* allocNetPCap(int port, unsigned receiver);

    // Test jobs of the Wi-Fi and capture hooks. A starter returns the job's
    // pid in the daemon, 0 in the process that has just run the job, -1 when
    // nothing was started; a stopper returns 0 or -1.
    int startWifiScanTest(int port, unsigned receiver, const void* setup, int size);
    int stopWifiScanTest(int port, unsigned receiver);
    int startWifiConnTest(int port, unsigned receiver, const void* setup, int size);
    int stopWifiConnTest(int port, unsigned receiver);
    int startPCapTest(int port, unsigned receiver, const void* setup, int size);
    int stopPCapTest(int port, unsigned receiver);

    // Port map.
    int initPortMAP();
    // The index 0..7 of a registered port, -1 otherwise.
    int findRegPortIndex(int port_id);

    // The manager that receives SIGCHLD (null when none).
    static CBaseNetManager* g_pBaseNetManager;
};
