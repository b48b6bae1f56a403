/*
 * Checks and builds the agent's datagrams. Both functions copy header fields with memcpy at the
 * offsets of b500_ipc_unit, so the buffers need no alignment. A checked header points into the
 * caller's bytes and is valid only as long as they are.
 */
#include "b500ipc.h"

#include <cstring>

int b500IpcCheck(const void* bytes, size_t length, B500IpcHeader* out)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    if (!p || length < static_cast<size_t>(B500_IPC_HEADER_SIZE))
        return 13;
    if (length > static_cast<size_t>(B500_IPC_MAX_SIZE))
        length = B500_IPC_MAX_SIZE;

    int32_t size, type, port;
    uint32_t receiver;
    memcpy(&size, p + offsetof(b500_ipc_unit, size), 4);
    // Also catches negative sizes, which the cast to size_t further down would turn into huge
    // ones.
    if (size < B500_IPC_HEADER_SIZE)
        return 13;
    if (memcmp(p, B500_IPC_TAG, sizeof B500_IPC_TAG) != 0)
        return 21;
    // Extra bytes after size are accepted and ignored. As length is at most 1400 here, a larger
    // size field fails too.
    if (static_cast<size_t>(size) > length)
        return 22;
    memcpy(&type, p + offsetof(b500_ipc_unit, type), 4);
    memcpy(&receiver, p + offsetof(b500_ipc_unit, ui_receiver), 4);
    memcpy(&port, p + offsetof(b500_ipc_unit, port_id), 4);
    if (out) {
        out->size = size;
        out->type = type;
        out->receiver = receiver;
        out->port_id = port;
        out->payload = p + B500_IPC_HEADER_SIZE;
        out->payload_size = size - B500_IPC_HEADER_SIZE;
    }
    return 0;
}

size_t b500IpcBuild(void* buf, size_t cap, int32_t type, int32_t port_id, uint32_t receiver,
                    const void* payload, size_t payload_size)
{
    // Limiting payload_size first keeps the sum below from overflowing: 96 bytes give 128, and the
    // most is 1400.
    if (!buf || payload_size > static_cast<size_t>(B500_IPC_MAX_PAYLOAD) || (!payload && payload_size > 0))
        return 0;
    size_t total = B500_IPC_HEADER_SIZE + payload_size;
    if (cap < total)
        return 0;
    uint8_t* p = static_cast<uint8_t*>(buf);
    int32_t size = static_cast<int32_t>(total);
    memcpy(p, B500_IPC_TAG, sizeof B500_IPC_TAG);
    memcpy(p + offsetof(b500_ipc_unit, size), &size, 4);
    memcpy(p + offsetof(b500_ipc_unit, type), &type, 4);
    memcpy(p + offsetof(b500_ipc_unit, ui_receiver), &receiver, 4);
    memcpy(p + offsetof(b500_ipc_unit, port_id), &port_id, 4);
    memset(p + offsetof(b500_ipc_unit, reserved_data), 0, 8);
    if (payload_size > 0)
        memcpy(p + B500_IPC_HEADER_SIZE, payload, payload_size);
    return total;
}
