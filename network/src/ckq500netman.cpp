// The built manager's dispatch: the multi-stream commands, then the product's.

#include "ckq500netman.h"

#include "cnetbase.h"
#include "ko.h"

#include <cstdio>
#include <cstring>

namespace {

// The fields of a stream configuration that the dispatcher logs.
constexpr size_t kStreamTypeOffset = 0;
constexpr size_t kStreamIndexOffset = 4;
constexpr size_t kStreamSrcIpOffset = 60;
constexpr int kStreamConfigSize = 96;
constexpr int kStreamArpSize = 72;
constexpr int kStreamPingSize = 8;
static_assert(kStreamConfigSize == b500IpcRecordSize(eIPC_cmd_EthStream_config));
static_assert(kStreamArpSize == b500IpcRecordSize(eIPC_cmd_EthStream_ARP_start));
static_assert(kStreamPingSize == b500IpcRecordSize(eIPC_cmd_EthStream_PING_start));

int32_t readInt(const void* payload, size_t offset)
{
    int32_t v;
    memcpy(&v, static_cast<const uint8_t*>(payload) + offset, sizeof v);
    return v;
}

stIPC_EthStream_config* streamConfigOf(const void* payload)
{
    return static_cast<stIPC_EthStream_config*>(const_cast<void*>(payload));
}

}  // namespace

int CKQ500NetManager::onTestCommand(int port, unsigned receiver, int type, const void* payload, int size)
{
    KOLOG(KO_INF, "onTestCommand : %d \r\n", type);
    int exitAsked = 0;
    if (type == eIPC_cmd_EthStream_open && payload && size >= kStreamConfigSize) {
        streamDevOpen(port, streamConfigOf(payload));
    } else if (type == eIPC_cmd_EthStream_close) {
        streamDevClose(port);
    } else if (type == eIPC_cmd_EthStream_config && payload && size >= kStreamConfigSize) {
        const uint8_t* ip = static_cast<const uint8_t*>(payload) + kStreamSrcIpOffset;
        char text[16];
        snprintf(text, sizeof text, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
        KOLOG(KO_INF, "\r\n *********stream config :index = %d,ip=%s type:%d\r\n",
              readInt(payload, kStreamIndexOffset), text, readInt(payload, kStreamTypeOffset));
        streamConfig(port, streamConfigOf(payload));
    } else if (type == eIPC_cmd_EthStream_PING_start && payload && size >= kStreamPingSize) {
        exitAsked = startMutilStreamPingTest(port, receiver, payload, kStreamPingSize) == 0;
    } else if (type == eIPC_cmd_EthStream_PING_stop) {
        stopMutilStreamPingTest(port, receiver);
    } else if (type == eIPC_cmd_EthStream_ARP_start && payload && size >= kStreamArpSize) {
        exitAsked = startMutilStreamArpTest(port, receiver, payload, kStreamArpSize) == 0;
    } else if (type == eIPC_cmd_EthStream_ARP_stop) {
        stopMutilStreamArpTest(port, receiver);
    } else {
        CB500NetManager::onTestCommand(port, receiver, type, payload, size);
    }
    if (exitAsked)
        CNetBase::exitExec();
    return 0;
}

// The multi-stream operations come with the TAP forwarding server. Until then
// no port has a server: nothing is opened or configured and no test starts.
CTapForwardServer* CKQ500NetManager::streamTapForwardServer(int) { return nullptr; }
int CKQ500NetManager::streamDevOpen(int, stIPC_EthStream_config*) { return 1; }
int CKQ500NetManager::streamDevClose(int) { return 1; }
int CKQ500NetManager::streamConfig(int, stIPC_EthStream_config*) { return 1; }
CNetTest* CKQ500NetManager::allocNetMultiStreamPing(int, unsigned) { return nullptr; }
CNetTest* CKQ500NetManager::allocNetMultiStreamArp(int, unsigned) { return nullptr; }

int CKQ500NetManager::startMutilStreamPingTest(int port, unsigned, const void*, int)
{
    KOLOG(KO_WRN, "multi-stream ping on port %d not started: no stream server", port);
    return -1;
}

int CKQ500NetManager::stopMutilStreamPingTest(int, unsigned) { return 0; }

int CKQ500NetManager::startMutilStreamArpTest(int port, unsigned, const void*, int)
{
    KOLOG(KO_WRN, "multi-stream arp on port %d not started: no stream server", port);
    return -1;
}

int CKQ500NetManager::stopMutilStreamArpTest(int, unsigned) { return 0; }
