// The capture engine's port variants.
//
// CB500NetTest_PCap captures on the port's bind device with a packet socket
// and applies the filter. CKQ500NetTest_PCap, what the agent creates for
// every port, chooses by port: ports 1 and 2 capture the 10GE port "eth5"
// through its driver's capture commands; port 1002 (management) as
// CB500NetTest_PCap; every other port on its bind device in promiscuous mode,
// with the kernel's socket buffer limits raised for the capture, unfiltered.
#pragma once

#include "cnettest_pcap.h"

class CB500NetTest_PCap : public CNetTest_PCap {
public:
    CB500NetTest_PCap(int iPortID, unsigned uiReceiver);
    ~CB500NetTest_PCap() override;

    int initPCapTest() override;
    int stopTest() override;
    int withPCapFilter() override;
    int getPCapDevName(int iPortID, char* out) override;
    int createThread() override;

    // Thread functions; each takes the test's PCAP_OBJ.
    static void* writeToPCapFileThd(void* arg);
    static void* captureFromDevThd(void* arg);

    // The packet capture loop: the bind device's frames (802.1Q tags put
    // back as they were on the wire) into the sample buffer until the stop
    // flag. promisc: the device is made promiscuous for the socket's life;
    // *sockOut (when given) keeps the socket open for stopTest.
    void runPacketCapture(bool filter, bool promisc, int* sockOut);
};

class CKQ500NetTest_PCap : public CB500NetTest_PCap {
public:
    CKQ500NetTest_PCap(int iPortID, unsigned uiReceiver);
    ~CKQ500NetTest_PCap() override;

    int initPCapTest() override;
    int stopTest() override;
    int withPCapFilter() override;
    int getPCapDevName(int iPortID, char* out) override;
    int createThread() override;

    static void* captureFromDevThd(void* arg);
    static void* captureFromDevThd10GE(void* arg);

    // The kernel's socket buffer values, saved, raised to 2 MiB when lower
    // and put back by direct writes (names under /proc/sys/net/core).
    static const char* const kCoreSysctls[4];

protected:
    bool is10GE() const { return m_iPortID == 1 || m_iPortID == 2; }
    bool isManagement() const { return m_iPortID == 1002; }
    void runTenGCapture();
    void raiseSocketLimits();
    void restoreSocketLimits();

    int sock = -1;                 // the capture socket, closed by stopTest
    int rmem_default = -1, rmem_max = -1, wmem_max = -1, wmem_default = -1;
    bool m_bRaised[4] = {};
    uint8_t* p10GEBuf = nullptr;
    std::atomic<uint32_t> all_packets{0};
};
