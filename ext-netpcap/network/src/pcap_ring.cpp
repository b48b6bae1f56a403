/*
 * Moves captured records from one thread to another through a single block without a lock. Both
 * sides run the same placement arithmetic over ever-growing positions, so the reader finds each
 * piece where the appender put it. The published count hands records over, and the freed position
 * hands space back.
 */
#include "pcap_ring.h"

#include <cstdlib>
#include <cstring>

PCapRing::~PCapRing() { release(); }

bool PCapRing::allocate()
{
    // Frees an earlier block first, so a repeated call does not leak. The positions are reset with
    // relaxed stores, so neither side may be running.
    release();
    block_ = static_cast<uint8_t*>(calloc(1, kBlockSize));
    // Touched once now, so the first lap never waits for a page fault.
    if (block_)
        memset(block_, 0, kBlockSize);
    appendPos_ = takePos_ = peekPos_ = 0;
    peeked_ = 0;
    freedPos_.store(0, std::memory_order_relaxed);
    published_.store(0, std::memory_order_relaxed);
    taken_.store(0, std::memory_order_relaxed);
    dropped_.store(0, std::memory_order_relaxed);
    return block_ != nullptr;
}

void PCapRing::release()
{
    free(block_);
    block_ = nullptr;
}

uint64_t PCapRing::placeAt(uint64_t* pos, size_t len)
{
    uint64_t count = *pos % kWrapLimit;
    // With count 5242870 and len 16 the sum passes 5242879, so the position skips the 9 bytes left
    // and the piece goes to 0.
    if (count + len > kWrapLimit) {
        *pos += kWrapLimit - count;
        count = 0;
    }
    *pos += len;
    return count;
}

size_t PCapRing::place(int* count, size_t len)
{
    if (static_cast<uint64_t>(*count) + len > kWrapLimit)
        *count = 0;
    size_t at = static_cast<size_t>(*count);
    *count += static_cast<int>(len);
    return at;
}

bool PCapRing::append(const stPCap_Packet_Header& h, const uint8_t* frame, bool publish)
{
    const size_t caplen = h.caplen > kPCapMaxCaplen ? kPCapMaxCaplen : h.caplen;
    // Worked out on a copy: a dropped record leaves the append position untouched.
    uint64_t end = appendPos_;
    const uint64_t headAt = placeAt(&end, sizeof h);
    const uint64_t frameAt = placeAt(&end, caplen);
    // Never past what the writer has not taken yet.
    if (end - freedPos_.load(std::memory_order_acquire) > kWrapLimit) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    stPCap_Packet_Header stored = h;
    stored.caplen = static_cast<uint32_t>(caplen);
    memcpy(block_ + headAt, &stored, sizeof stored);
    if (caplen)
        memcpy(block_ + frameAt, frame, caplen);
    // Without publish neither position nor count moves, so the next append uses the same place.
    if (!publish)
        return true;
    appendPos_ = end;
    published_.fetch_add(1, std::memory_order_release);
    return true;
}

bool PCapRing::next(stPCap_Packet_Header* h, const uint8_t** frame, const uint8_t** head)
{
    if (taken_.load(std::memory_order_relaxed) + peeked_ >= published_.load(std::memory_order_acquire))
        return false;
    uint64_t pos = peekPos_;
    const uint64_t headAt = placeAt(&pos, sizeof *h);
    memcpy(h, block_ + headAt, sizeof *h);
    // The same cap as in append, so both positions advance by equal amounts.
    const size_t caplen = h->caplen > kPCapMaxCaplen ? kPCapMaxCaplen : h->caplen;
    h->caplen = static_cast<uint32_t>(caplen);
    const uint64_t frameAt = placeAt(&pos, caplen);
    *frame = block_ + frameAt;
    if (head)
        *head = block_ + headAt;
    peekPos_ = pos;
    ++peeked_;
    return true;
}

void PCapRing::done()
{
    if (!peeked_)
        return;
    takePos_ = peekPos_;
    // Stored only when the frames are finished with, since append may overwrite the space at once.
    freedPos_.store(takePos_, std::memory_order_release);
    taken_.fetch_add(peeked_, std::memory_order_release);
    peeked_ = 0;
}
