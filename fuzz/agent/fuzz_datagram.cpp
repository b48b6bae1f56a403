// The datagram header check against any bytes: no sanitizer report, and an
// accepted datagram has the tag, 32 <= size <= length and at most 1368 bytes
// of payload inside what was received.

#include "b500ipc.h"

#include <cstdlib>
#include <cstring>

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
    // Touch every payload byte so the sanitizer sees any overrun.
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < h.payload_size; ++i)
        sum = static_cast<uint8_t>(sum + h.payload[i]);
    (void)sum;
    return 0;
}
