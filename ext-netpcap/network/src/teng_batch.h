// One batch of frames as the 10GE port's driver delivers them: up to count
// frames back to back, each behind 4 bytes whose bytes 2 and 3 hold its
// length (big-endian). Pure code: nothing is read outside the buffer.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum class TenGBatchEnd {
    Done,        // count frames walked (or the callback stopped)
    ZeroLength,  // a prefix announced 0 bytes: the batch ends there
    PastBuffer,  // a prefix or its frame would run past the buffer
};

// Calls fn(frame, length, ctx) for each frame in order; fn returns false to
// stop. *walked gets the number of frames handed to fn.
TenGBatchEnd tenGWalkBatch(const uint8_t* buf, size_t size, uint32_t count,
                           bool (*fn)(const uint8_t* frame, size_t len, void* ctx), void* ctx, uint32_t* walked);
