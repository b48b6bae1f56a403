// CB500NetManager: the product's manager. It opens the command channel, runs
// the command loop and dispatches each command (port commands in the daemon,
// jobs in forked children, the Wi-Fi and capture hooks first).
#pragma once

#include "cbasenetman.h"

class CB500UnitOptions;
class CB500NetPortConfig;

class CB500NetManager : public CBaseNetManager {
public:
    CB500NetManager();
    ~CB500NetManager() override;

    // Port commands, run in the daemon; each answers with its report.
    int closeAllNetwork(unsigned receiver, const stIPC_CLOSEALLNET_setting* setting) override;
    int probeNetwork(int port, unsigned receiver) override;
    int openNetwork(int port, unsigned receiver, const stIPC_NETPORT_setting* setting) override;
    int closeNetwork(int port, unsigned receiver) override;
    // The product's connection objects (never null) and test objects
    // (cb500netman_alloc.cpp).
    CBaseNetConnect* allocNetConnect(int proto, int port, unsigned receiver) override;
    CNetTest* allocNetVlanArp(int port, unsigned receiver) override;
    CNetTest* allocNetAddrRes(int port, unsigned receiver) override;
    CNetTest* allocNetPing(int port, unsigned receiver) override;
    CNetTest* allocNetTraceRoute(int port, unsigned receiver) override;
    // The transfer tests' objects: FTP get and put, HTTP get, TCP throughput
    // (nettest/cb500netman_transfer.cpp).
    CNetTest* allocNetFtpGet(int port, unsigned receiver) override;
    CNetTest* allocNetFtpPut(int port, unsigned receiver) override;
    CNetTest* allocNetHttpGet(int port, unsigned receiver) override;
    CNetTest* allocNetTcpThrpt(int port, unsigned receiver) override;
    // The Wi-Fi tests (ext-wifi/network/src/cb500netman_wifi.cpp) and the
    // packet capture (ext-netpcap/network/src/cb500netman_pcap.cpp).
    CNetTest* allocNetWifiScan(int port, unsigned receiver) override;
    CNetTest* allocNetWifiConn(int port, unsigned receiver) override;
    CNetTest* allocNetPCap(int port, unsigned receiver) override;
    // The network discovery (nettest/cb500netman_discovery.cpp).
    CNetTest* allocNetNetScryDisc(int port, unsigned receiver) override;

    // Virtual slots added, in this order.
    // Unit identity, port map, command channel, extension hooks. 0.
    virtual int init(int port);
    // The command loop, until the exit flag is set. 0.
    virtual int exec(int listen_wait_us);
    virtual CB500UnitOptions* allocUnitOptions();
    // One received command. 0.
    virtual int onTestCommand(int port, unsigned receiver, int type, const void* payload, int size);
    virtual CB500NetPortConfig* allocPortConfig(int port, unsigned receiver);
    // Loads the Wi-Fi kernel modules that the unit has. 0.
    virtual int initManger_wifi(int port);
    // The hooks set *exit_running to 1 when a start returned 0 (this process
    // has just run a job and must end), else to 0. 0.
    virtual int onTestCommand_wifi(int* exit_running, int port, unsigned receiver, int type, const void* payload,
                                   int size);
    virtual int onTestCommand_netpcap(int* exit_running, int port, unsigned receiver, int type,
                                      const void* payload, int size);
    virtual int initManger_ext1(int port);
    virtual int onTestCommand_ext1(int* exit_running, int port, unsigned receiver, int type, const void* payload,
                                   int size);

    // The built-in table after the hooks; 1 when this process must end.
    int onBuiltInCommand(int port, unsigned receiver, int type, const void* payload, int size);
    // Starts or stops a test job by its record's run switch; 1 when this
    // process has just run the job.
    int switchTestJob(int row, int port, unsigned receiver, const void* payload);

    // Ethernet port set-up of the port (setup may be null: state only). 0.
    int configPort(int port, unsigned receiver, const void* setup);

    // The command channel on UDP port `port` (all IPv4 addresses). 0 or -1.
    int initIPC(int port);
    void closeIPC();

    // Connection objects of the extensions: none in this program.
    CBaseNetConnect* allocNetConnect_ext1(int proto, int port, unsigned receiver);
    CBaseNetConnect* allocNetConnect_bluetooth(int proto, int port, unsigned receiver);

    // The UDP port of the command channel (6011).
    static int m_iAppArg_listenport;
};

// The unit options, created once by init.
extern CB500UnitOptions* g_pB500UnitOptions;
