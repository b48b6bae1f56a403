// CKQ500NetManager: the manager that netagent builds. It takes the
// multi-stream commands itself and hands every other command to
// CB500NetManager::onTestCommand.
#pragma once

#include "cb500netman.h"

#include "ctapdev.h"

struct stIPC_EthStream_config;
class CTapForwardServer;

class CKQ500NetManager : public CB500NetManager {
public:
    CKQ500NetManager();
    // Stops the stream servers' threads.
    ~CKQ500NetManager() override;

    int onTestCommand(int port, unsigned receiver, int type, const void* payload, int size) override;
    // The capture of every port (ext-netpcap/network/src/cb500netman_pcap.cpp).
    CNetTest* allocNetPCap(int port, unsigned receiver) override;

    // Virtual slots added, in this order.
    virtual int streamConfig(int port, stIPC_EthStream_config* config);
    virtual int streamDevOpen(int port, stIPC_EthStream_config* config);
    virtual int streamDevClose(int port);
    virtual CTapForwardServer* streamTapForwardServer(int port);
    virtual CNetTest* allocNetMultiStreamPing(int port, unsigned receiver);
    virtual CNetTest* allocNetMultiStreamArp(int port, unsigned receiver);

    // The stream commands (nettest/ckq500netman_stream.cpp). The starters
    // return the stream process's pid in the daemon, 0 in the process that
    // has run the test, -1 when nothing was started; the stoppers return 0.
    int startMutilStreamPingTest(int port, unsigned receiver, const void* setup, int size);
    int mutilStreamPingTest_child(int port, unsigned receiver, const void* setup, int size);
    int stopMutilStreamPingTest(int port, unsigned receiver);
    int startMutilStreamArpTest(int port, unsigned receiver, const void* setup, int size);
    int mutilStreamArpTest_child(int port, unsigned receiver, const void* setup, int size);
    int stopMutilStreamArpTest(int port, unsigned receiver);

private:
    // Runs a stream test object through its life and deletes it; its
    // startTest result (-1 without an object).
    static int runStreamTest(CNetTest* test, const void* setup, int size);
    // The stream of an ARP start as the daemon saw it before the fork.
    TapStreamSnapshot m_arpStream;
};
