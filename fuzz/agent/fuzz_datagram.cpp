// A datagram through the header check and then the whole dispatcher, on a
// recording manager whose jobs run in this process (no fork):
//   - an accepted datagram has the tag, 32 <= size <= length and at most 1368
//     bytes of payload inside what was received;
//   - every test starter gets at least its record's size of payload and
//     exactly the record's fixed size;
//   - a payload shorter than its command's record makes no call at all.
// The payload is handed over in a buffer of exactly its length, so any read
// past it is a sanitizer report.

#include "b500ipc.h"
#include "ckq500netman.h"
#include "cnetbase.h"
#include "cnettest.h"
#include "fuzz_temp.h"
#include "netlog.h"

#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Call {
    int row;       // job row, or -1 for a port command
    int type;      // the port command's type
    int size;      // the setting size a test was given
};

std::vector<Call> g_calls;

class RecordingTest : public CNetTest {
public:
    RecordingTest(int row, int port, unsigned receiver) : CNetTest(port, receiver), row_(row) {}
    int applyTestSetting(const void* setup, int size) override
    {
        g_calls.push_back({row_, 0, size});
        return CNetTest::applyTestSetting(setup, size);  // copies (reads) all of it
    }

private:
    int row_;
};

class RecordingManager : public CKQ500NetManager {
public:
    int closeAllNetwork(unsigned, const stIPC_CLOSEALLNET_setting*) override { return port(eIPC_cmd_CLOSEALLNET); }
    int probeNetwork(int, unsigned) override { return port(eIPC_cmd_NETPORT_probe); }
    int openNetwork(int, unsigned, const stIPC_NETPORT_setting*) override { return port(eIPC_cmd_NETPORT_open); }
    int closeNetwork(int, unsigned) override { return port(eIPC_cmd_NETPORT_close); }
    CNetTest* allocNetVlanArp(int p, unsigned r) override { return new RecordingTest(eNETJOB_vlanarp, p, r); }
    CNetTest* allocNetAddrRes(int p, unsigned r) override { return new RecordingTest(eNETJOB_addrres, p, r); }
    CNetTest* allocNetPing(int p, unsigned r) override { return new RecordingTest(eNETJOB_ping, p, r); }
    CNetTest* allocNetTraceRoute(int p, unsigned r) override { return new RecordingTest(eNETJOB_traceroute, p, r); }
    CNetTest* allocNetFtpGet(int p, unsigned r) override { return new RecordingTest(eNETJOB_ftpget, p, r); }
    CNetTest* allocNetFtpPut(int p, unsigned r) override { return new RecordingTest(eNETJOB_ftpput, p, r); }
    CNetTest* allocNetHttpGet(int p, unsigned r) override { return new RecordingTest(eNETJOB_httpget, p, r); }
    CNetTest* allocNetTcpThrpt(int p, unsigned r) override { return new RecordingTest(eNETJOB_tcpthrpt, p, r); }
    CNetTest* allocNetNetScryDisc(int p, unsigned r) override { return new RecordingTest(eNETJOB_netscrydisc, p, r); }
    CNetTest* allocNetWifiScan(int p, unsigned r) override { return new RecordingTest(eNETJOB_wifiscan, p, r); }
    CNetTest* allocNetWifiConn(int p, unsigned r) override { return new RecordingTest(eNETJOB_wificonn, p, r); }
    CNetTest* allocNetPCap(int p, unsigned r) override { return new RecordingTest(eNETJOB_pcap, p, r); }
    // The streams' devices, threads and processes stay out of the fuzzer.
    CTapForwardServer* streamTapForwardServer(int) override { return nullptr; }
    CNetTest* allocNetMultiStreamPing(int, unsigned) override { return nullptr; }
    CNetTest* allocNetMultiStreamArp(int, unsigned) override { return nullptr; }

private:
    static int port(int type)
    {
        g_calls.push_back({-1, type, 0});
        return 0;
    }
};

std::string g_root;
RecordingManager* g_manager;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_root = fuzztemp::dir("fuzz_datagram");
    mkdir((g_root + "/dev").c_str(), 0755);
    setenv("B500_FAKEROOT", g_root.c_str(), 1);
    setenv("NOFORK_NETCHILD", "1", 1);  // jobs run here, one after the other
    netlog_level = -1;
    // The connection commands act on the port's device (a disconnect clears
    // its address): as root the fuzzer works in a network namespace of its
    // own, so the machine's loopback is never touched; without root they
    // cannot change it.
    if (geteuid() == 0 && unshare(CLONE_NEWNET) != 0)
        abort();
    g_manager = new RecordingManager();
    CNetPortMap::initPortMAP();
    for (int port = 1; port <= 8; ++port)
        CNetPortMap::registerPort(port, "lo", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    B500IpcHeader h;
    if (b500IpcCheck(data, size, &h) != 0)
        return 0;
    size_t seen = size < static_cast<size_t>(B500_IPC_MAX_SIZE) ? size : B500_IPC_MAX_SIZE;
    if (memcmp(data, B500_IPC_TAG, sizeof B500_IPC_TAG) != 0)
        abort();
    if (h.size < B500_IPC_HEADER_SIZE || static_cast<size_t>(h.size) > seen)
        abort();
    if (h.payload_size < 0 || h.payload_size > B500_IPC_MAX_PAYLOAD || h.payload != data + B500_IPC_HEADER_SIZE)
        abort();

    // The dispatcher, with the payload in a buffer of exactly its length.
    std::vector<uint8_t> payload(h.payload, h.payload + h.payload_size);
    payload.shrink_to_fit();
    g_calls.clear();
    g_bNetAppExitFlag = 0;
    g_manager->onTestCommand(h.port_id, h.receiver, h.type, payload.empty() ? nullptr : payload.data(),
                             h.payload_size);
    const B500IpcType* t = b500IpcFind(h.type);
    if ((!t || h.payload_size < t->minSize) && (!g_calls.empty() || g_bNetAppExitFlag))
        abort();  // a short payload or an unknown type makes no call
    for (const Call& c : g_calls) {
        if (c.row < 0)
            continue;
        const NetJobKind& k = g_netJobKinds[c.row];
        if (k.command != h.type || c.size != k.size || h.payload_size < k.size)
            abort();
    }
    g_bNetAppExitFlag = 0;
    return 0;
}
