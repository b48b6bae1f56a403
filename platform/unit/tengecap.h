// The capture commands of the 10GE port's network driver ("eth5"): a 32-byte
// command block passed through the ifr_data pointer of SIOCETHTOOL. A query
// answers the capture state (2: frames are ready) and the number of frames of
// the capture; a read fills the frame buffer with a batch of frames, each
// behind 4 bytes whose bytes 2 and 3 hold its length (big-endian).
//
// Backends behind one interface:
//   - the driver, only in the unit's 32-bit build (the block carries the
//     buffer's address in 4 bytes; on a PC an "eth5" is some other NIC);
//   - a stand-in, chosen whenever B500_FAKEROOT is set: it serves the frames
//     of a classic pcap file <root>/run/tengecap/<dev>/capture.pcap in the
//     driver's batch format, as the script <root>/run/tengecap/<dev>/script
//     says (one "key [value]" per line):
//        ready_after K      state 1 for the first K queries, then 2
//        all_packets N      the frame count the query answers (default: the file's)
//        batch N            at most N frames per read (default: what fits)
//        null_address       reads answer a null buffer address
//        fail_query         queries fail (EIO)
//        fail_read          reads fail (EIO)
//        zero_length_at I   the I-th frame of the first batch (from 0) has length 0
//        past_buffer        each batch goes on with filler frames (65,535 zero
//                           bytes) to the buffer's end and a last prefix whose
//                           frame runs past it, all counted
//   - none (PC builds without B500_FAKEROOT): driver() is null.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tengecap {

enum : uint32_t {
    CAPTURE_CMD_QUERY = 2,
    CAPTURE_CMD_READ = 3,
    kStateReady = 2,
};
constexpr uint32_t kFrameBufferSize = 1048576;

struct CommandBlock {
    uint32_t command;
    uint32_t state;        // answered by a query
    uint32_t all_packets;  // answered by a query
    uint32_t reserved0;
    uint32_t buf_size;     // the frame buffer's size
    uint32_t delivered;    // frames delivered by a read
    uint32_t address;      // the frame buffer; the driver may answer another, null is an error
    uint32_t reserved1;
};
static_assert(sizeof(CommandBlock) == 32, "the driver's command block is 32 bytes");

class Driver {
public:
    virtual ~Driver() = default;
    // A capture on dev begins (the stand-in loads its file and script).
    virtual void begin(const char* dev) = 0;
    // Sends the block (command set by the call) and takes the answer. 0, or
    // an errno value.
    virtual int query(const char* dev, CommandBlock* block) = 0;
    // Reads into buf (block->buf_size bytes). On 0, *data points at the
    // frames: buf, or the buffer the driver answered; null when the answered
    // address is null.
    virtual int read(const char* dev, CommandBlock* block, uint8_t* buf, const uint8_t** data) = 0;
};

// The backend for the current unit root; null when there is none.
Driver* driver();

}  // namespace tengecap
