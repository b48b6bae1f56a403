// The manager's stream commands: open, close and configure the streams of a
// port's forwarding server (in the daemon), and start and stop the streams'
// ARP and ping tests (each in a process of its own).
#include "ckq500netman.h"

#include "ckq500nettest_multistream.h"
#include "ctapforwardserver.h"
#include "kolog.h"
#include "stream_records.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

// Dotted text of an address as numbers: all a command line ever gets.
std::string dotted(const in_addr& a)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&a);
    char text[16];
    snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

}  // namespace

// Runs a test from init to the end of its main loop in the calling process. It takes ownership of
// test and deletes it. The result is that of startTest, or -1 when the allocation gave null.
int CKQ500NetManager::runStreamTest(CNetTest* test, const void* setup, int size)
{
    KOLOG(KO_INF, "child ping process(pid=%d) start ...", static_cast<int>(getpid()));
    int ret = -1;
    if (test) {
        test->init();
        test->applyTestSetting(setup, size);
        ret = test->startTest();
        test->onMainLoop();
        delete test;
    }
    KOLOG(KO_INF, "child ping process(pid=%d) finished", static_cast<int>(getpid()));
    return ret;
}

CKQ500NetManager::CKQ500NetManager()
{
    // Lets the forwarding servers learn of ended children, such as the ARP tests whose pids they
    // are given below.
    setNetChildReapedHook(&CTapForwardServer::onChildReaped);
}

CKQ500NetManager::~CKQ500NetManager()
{
    // A forked child holds a copy of this object, so the pid check leaves stopping the servers to
    // the daemon.
    if (getpid() == CNetBase::daemonPid())
        CTapForwardServer::stopAll();
}

CTapForwardServer* CKQ500NetManager::streamTapForwardServer(int port)
{
    return CTapForwardServer::getTapForwardServer(port, streamMainDevice(port));
}

// Brings up streams 0 to streamNum - 1, highest first (3 gives 2, 1, 0), and starts forwarding
// once they have been handled. The return value is 1 even when nothing was done.
int CKQ500NetManager::streamDevOpen(int port, stIPC_EthStream_config* config)
{
    CTapForwardServer* server = streamTapForwardServer(port);
    if (!server || !config)
        return 1;
    if (config->streamNum > 0) {
        const int count = config->streamNum < B500_STREAMS ? config->streamNum : B500_STREAMS;
        for (int i = count - 1; i >= 0; --i)
            server->devUp(i);
        server->run();
    }
    return 1;
}

int CKQ500NetManager::streamDevClose(int port)
{
    CTapForwardServer* server = streamTapForwardServer(port);
    if (server) {
        // Forwarding stops before its devices are taken down, the reverse of streamDevOpen.
        server->stop();
        server->devDownAll();
    }
    return 1;
}

int CKQ500NetManager::streamConfig(int port, stIPC_EthStream_config* config)
{
    CTapForwardServer* server = streamTapForwardServer(port);
    if (!server || !config)
        return 1;
    const int index = config->streamIndex;
    switch (config->type) {
    case eEthter_stream_conf_type_ip: {
        server->setDevIP(index, dotted(config->srcIP).c_str());
        server->setDevGateway(index, config->bWithGW, dotted(config->gateway).c_str(), dotted(config->netmask).c_str());
        // New addresses are stored in any case; a device that is up is restarted only when a
        // gateway comes with them.
        if (server->devIsUp(index) && config->bWithGW) {
            server->devDown(index);
            server->devUp(index);
        }
        printf("set ip server:%p\r\n", static_cast<void*>(server));
        break;
    }
    case eEthter_stream_conf_type_mac: {
        // Read before devDown, which changes the state. The MAC is set with the device down, and a
        // stream that was down stays down.
        const bool wasUp = server->devIsUp(index) != 0;
        if (wasUp)
            server->devDown(index);
        server->setDevMAC(index, config->srcMac);
        if (wasUp)
            server->devUp(index);
        printf("set mac server:%p\r\n", static_cast<void*>(server));
        break;
    }
    case eEthter_stream_conf_type_vlan:
        server->setDevVlan(index, config->vlan_tags, config->with_vlan_tags);
        KOLOG(KO_INF, "set stream #%d vlan tagnum:%d \r\n", index, config->with_vlan_tags);
        break;
    default:
        break;
    }
    // Pushes the printf text out now; text left in the buffer would be copied into a child at a
    // later fork and could appear twice.
    fflush(stdout);
    return 1;
}

CNetTest* CKQ500NetManager::allocNetMultiStreamPing(int port, unsigned receiver)
{
    // Gives null instead of throwing when memory runs out; the caller owns the object.
    return new (std::nothrow) CKQ500NetTest_MutilStreamPing(port, receiver);
}

CNetTest* CKQ500NetManager::allocNetMultiStreamArp(int port, unsigned receiver)
{
    return new (std::nothrow) CKQ500NetTest_MutilStreamArp(port, receiver);
}

// --- ARP -------------------------------------------------------------------------

int CKQ500NetManager::startMutilStreamArpTest(int port, unsigned receiver, const void* setup, int size)
{
    stIPC_EthStream_ARP s;
    // A short record leaves the rest zero. This copy serves for streamIndex alone; the child gets
    // the caller's setup and size.
    memset(&s, 0, sizeof s);
    memcpy(&s, setup, static_cast<size_t>(size) < sizeof s ? static_cast<size_t>(size) : sizeof s);
    CTapForwardServer* server = streamTapForwardServer(port);
    // The process reads the stream from this copy only: a lock some
    // forwarding thread held at the fork would stay held in it.
    m_arpStream = server ? server->snapshot(s.streamIndex) : TapStreamSnapshot();
    volatile int slot = 0;
    // The snapshot must be in m_arpStream by now, as the child sees the members as they were at
    // the fork. The parent returns the pid, or -1 on failure; the child returns 0 after its test
    // has ended.
    int pid = forkChild(&slot, 0);
    if (pid < 0)
        return -1;
    if (pid > 0) {
        if (server)
            server->savePidArp(s.streamIndex, pid);
        return pid;
    }
    mutilStreamArpTest_child(port, receiver, setup, size);
    return 0;
}

int CKQ500NetManager::mutilStreamArpTest_child(int port, unsigned receiver, const void* setup, int size)
{
    CNetTest* test = allocNetMultiStreamArp(port, receiver);
    // The snapshot has to go in before runStreamTest, which runs and deletes the test. A failed
    // allocation makes the cast null too, and runStreamTest copes with that.
    if (auto* arp = dynamic_cast<CKQ500NetTest_MutilStreamArp*>(test))
        arp->setStreamSnapshot(m_arpStream);
    runStreamTest(test, setup, size);
    return 0;
}

int CKQ500NetManager::stopMutilStreamArpTest(int port, unsigned receiver)
{
    // The running test lives in another process, so this new object never runs; it exists to call
    // stopTest with the port and receiver.
    CNetTest* test = allocNetMultiStreamArp(port, receiver);
    if (test) {
        test->stopTest();
        delete test;
    }
    return 0;
}

// --- ping ------------------------------------------------------------------------

int CKQ500NetManager::startMutilStreamPingTest(int port, unsigned receiver, const void* setup, int size)
{
    // Nothing is forked here, unlike for ARP: the call lasts until the test's main loop ends and
    // returns startTest's result, not a pid.
    return mutilStreamPingTest_child(port, receiver, setup, size);
}

int CKQ500NetManager::mutilStreamPingTest_child(int port, unsigned receiver, const void* setup, int size)
{
    return runStreamTest(allocNetMultiStreamPing(port, receiver), setup, size);
}

int CKQ500NetManager::stopMutilStreamPingTest(int port, unsigned receiver)
{
    // As for ARP, a short-lived object that only passes on the stop.
    CNetTest* test = allocNetMultiStreamPing(port, receiver);
    if (test) {
        test->stopTest();
        delete test;
    }
    return 0;
}
