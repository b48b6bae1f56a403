// The capture's sample buffer: one block of 5 MiB + 1 bytes in which the
// capture side appends records (a 16-byte header, then the frame) as two
// pieces each and the writer side takes them out in the same order. Each side
// counts the bytes it moved since it last went back to the block's start; a
// piece that would take that count above 0x4fffff goes to the start instead.
// Both sides meet the same pieces in the same order, so they go back at the
// same points.
//
// One capture thread appends, one writer thread takes. A record is appended
// only where it overwrites nothing the writer has not taken; when there is no
// such room it is dropped and counted. The capture side publishes a record
// with a release store of its count; the writer sees it with an acquire load,
// and hands the space back with a release store of its position.
#pragma once

#include "pcap_records.h"

#include <atomic>
#include <stddef.h>
#include <stdint.h>

class PCapRing {
public:
    static constexpr size_t kBlockSize = 5 * 1024 * 1024 + 1;
    static constexpr uint64_t kWrapLimit = 0x4fffff;

    PCapRing() = default;
    ~PCapRing();
    PCapRing(const PCapRing&) = delete;
    PCapRing& operator=(const PCapRing&) = delete;

    // The zeroed block; false when it cannot be had.
    bool allocate();
    void release();
    bool allocated() const { return block_ != nullptr; }
    uint8_t* block() { return block_; }

    // Where a piece of len bytes goes for a side whose count is *count; the
    // count moves past it.
    static size_t place(int* count, size_t len);

    // Capture side. Appends the record (h.caplen frame bytes, at most 2048)
    // and, with publish, makes it the writer's. False when it did not fit
    // (dropped and counted).
    bool append(const stPCap_Packet_Header& h, const uint8_t* frame, bool publish = true);

    // Writer side. The next published record after those already looked at:
    // its header, and where the header and the frame lie in the block (valid
    // until done()). False when there is none. The writer may look at several
    // records before it frees them.
    bool next(stPCap_Packet_Header* h, const uint8_t** frame, const uint8_t** head = nullptr);
    // The records looked at are no longer needed: their space is free.
    void done();

    uint64_t published() const { return published_.load(std::memory_order_acquire); }
    uint64_t taken() const { return taken_.load(std::memory_order_acquire); }
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    // Positions count every byte a side moved, skipped tails included, so
    // position mod kWrapLimit is the side's count.
    static uint64_t placeAt(uint64_t* pos, size_t len);

    uint8_t* block_ = nullptr;
    uint64_t appendPos_ = 0;                 // capture side only
    uint64_t takePos_ = 0;                   // writer side only: the records freed
    uint64_t peekPos_ = 0;                   // writer side: the end of those looked at
    uint64_t peeked_ = 0;                    // writer side: how many are looked at, not freed
    std::atomic<uint64_t> freedPos_{0};      // the writer's position, for the capture side
    std::atomic<uint64_t> published_{0};
    std::atomic<uint64_t> taken_{0};
    std::atomic<uint64_t> dropped_{0};
};
