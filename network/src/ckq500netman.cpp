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
// These asserts tie the sizes to the record table, so a record that changes length stops the build
// instead of letting the dispatcher's length checks pass a wrong payload.
static_assert(kStreamConfigSize == b500IpcRecordSize(eIPC_cmd_EthStream_config));
static_assert(kStreamArpSize == b500IpcRecordSize(eIPC_cmd_EthStream_ARP_start));
static_assert(kStreamPingSize == b500IpcRecordSize(eIPC_cmd_EthStream_PING_start));

// Copies the bytes because a payload need not be aligned for an int32_t. Nothing is bounds-checked
// here: the caller must already know that offset + 4 bytes are there.
int32_t readInt(const void* payload, size_t offset)
{
    int32_t v;
    memcpy(&v, static_cast<const uint8_t*>(payload) + offset, sizeof v);
    return v;
}

// Streams are 0 to 9: a command for another index would reach no stream
// (and no process slot), so it goes no further.
bool streamIndexValid(int type, int32_t index)
{
    if (index >= 0 && index < 10)
        return true;
    KOLOG(KO_WRN, "stream command %d for stream %d dropped: streams are 0 to 9", type, index);
    return false;
}

stIPC_EthStream_config* streamConfigOf(const void* payload)
{
    return static_cast<stIPC_EthStream_config*>(const_cast<void*>(payload));
}

}  // namespace

// A stream command that carries a record is taken only with a non-null payload of at least the
// record's size; a shorter one falls through to the base class like an unknown type. Close and the
// two stops need no payload. The result is 0 on every path.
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
        if (streamIndexValid(type, readInt(payload, kStreamIndexOffset)))
            streamConfig(port, streamConfigOf(payload));
    } else if (type == eIPC_cmd_EthStream_PING_start && payload && size >= kStreamPingSize) {
        // The stream index is the first field of this record. Only a starter result of 0 asks for
        // the exit, as this process has then run the test itself; a pid or -1 leaves the daemon
        // running.
        if (streamIndexValid(type, readInt(payload, 0)))
            exitAsked = startMutilStreamPingTest(port, receiver, payload, kStreamPingSize) == 0;
    } else if (type == eIPC_cmd_EthStream_PING_stop) {
        stopMutilStreamPingTest(port, receiver);
    } else if (type == eIPC_cmd_EthStream_ARP_start && payload && size >= kStreamArpSize) {
        if (streamIndexValid(type, readInt(payload, 0)))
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
