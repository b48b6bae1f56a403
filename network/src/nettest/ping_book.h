// The ping test's bookkeeping, apart from sockets and clocks: the settings it
// derives, the send schedule, the ring of send records and the statistics.
// Every time is a monotonic reading in microseconds passed in by the caller,
// so the measuring loop decides when things happen and tests can replay any
// timeline.
#pragma once

#include <stdint.h>

#include <memory>

namespace pingbook {

constexpr int64_t kUsPerSec = 1000000;
constexpr uint32_t kRingMin = 2048;
constexpr uint32_t kRingMax = 65536;
constexpr int kEchoMax4 = 65507;   // 65,535 - 20 (IP) - 8 (ICMP)
constexpr int kEchoMax6 = 65527;   // 65,535 - 8 (ICMPv6); the IPv6 header is outside

// Send interval for a requested rate: 1,000,000 / rate for 1 < rate <= 999,999,
// else 999,999 microseconds.
int64_t intervalUs(int rate);
// Requests per second the interval gives, at least 1.
uint32_t derivedRate(int64_t intervalUs);
// Reply time-out: timeoutMs x 1000 when above 0 (64-bit), else the interval.
int64_t timeoutUs(int timeoutMs, int64_t intervalUs);
// Echo payload length: length - fixlen when length >= fixlen, else length.
int64_t echoLength(int length, int fixlen);
// Whether an echo payload of that length fits one datagram of the family
// (IPv4: 0..65,507; IPv6: 0..65,527).
bool echoLengthFits(bool inet6, int64_t echoLen);
// Ring size: the power of two at or above max(2048, rate x (whole time-out
// seconds + 1)), at most 65,536.
uint32_t ringSizeFor(uint32_t rate, int64_t timeoutUs);
// A 64-bit count as a report field: saturated at INT32_MAX.
int32_t reportCount(uint64_t v);
int32_t reportUs(int64_t v);

// When each request is due: request n at first + n x interval. The schedule
// never lags more than a second behind: it is then moved forward, so a stalled
// process does not fire a burst to catch up.
class Schedule {
public:
    void start(int64_t firstUs, int64_t intervalUs);
    // Requests due at now, at most cap (after moving forward when lagging).
    uint32_t due(int64_t nowUs, uint32_t cap);
    // One request went out; the next becomes due one interval later.
    void sent() { ++n_; }
    int64_t nextUs() const { return base_ + static_cast<int64_t>(n_) * interval_; }
    uint64_t count() const { return n_; }
    // Times the schedule was moved forward.
    uint64_t moves() const { return moves_; }

private:
    int64_t base_ = 0;
    int64_t interval_ = 1;
    uint64_t n_ = 0;
    uint64_t moves_ = 0;
};

// One request.
struct Record {
    uint64_t counter;    // send counter when it was sent
    uint32_t sequence;   // the ICMP sequence it carried
    uint8_t sent;
    uint8_t replied;
    uint8_t counted;     // finalised: counted as received or missed
    int64_t sendUs;
    int64_t replyUs;
};

// What a reply did.
enum ReplyResult {
    kReplyCounted,     // in time: received, a sample taken
    kReplyDuplicate,   // its request was already answered
    kReplyLate,        // past the time-out: not counted
    kReplyUnmatched,   // no request of ours holds that sequence
};

// Ring of send records and the statistics.
class Book {
public:
    // Allocates a ring of ringSize (a power of two) records and clears
    // everything; false when the allocation fails.
    bool start(uint32_t ringSize, int64_t timeoutUs);
    void release();
    bool ready() const { return ring_ != nullptr; }
    uint32_t ringSize() const { return size_; }

    // Index of a send counter and of a sequence: sequence s maps to
    // ((s + 65535) mod 65536) mod R, the slot of the counter that sent it.
    uint32_t indexOfCounter(uint64_t c) const { return static_cast<uint32_t>(c & (size_ - 1)); }
    uint32_t indexOfSequence(uint16_t s) const
    {
        return static_cast<uint32_t>(((s + 65535u) & 0xFFFFu) & (size_ - 1));
    }

    // Records a request sent at sendUs: finalises the request that held the
    // slot before. Returns the sequence it must carry; *index gets the slot.
    uint16_t noteSent(int64_t sendUs, uint32_t* index = nullptr);
    // Handles a reply to sequence seq received at recvUs.
    ReplyResult noteReply(uint16_t seq, int64_t recvUs);
    // Finalises the record in a slot; -1 for an index outside the ring.
    int finalise(uint32_t index);
    // The once-a-second pass: in send order from the cursor, skips counted
    // records and slots that already hold a newer request, finalises as missed
    // the requests past their time-out, and stops at the first still in time.
    void finaliseDue(int64_t nowUs);
    // The end: finalises every request not yet counted.
    void finaliseRest();

    const Record& at(uint32_t index) const { return ring_[index]; }

    // Statistics.
    uint64_t sent = 0;
    uint64_t received = 0;
    uint64_t duplicates = 0;
    uint64_t unreachable = 0;
    uint64_t missed = 0;
    int64_t curUs = 0;
    int64_t minUs = 0;
    int64_t maxUs = 0;
    uint64_t samples = 0;
    uint64_t sumUs = 0;
    uint64_t sendCounter = 0;   // requests sent
    uint64_t cursor = 0;        // requests finalised in send order
    int64_t firstSendUs = 0;    // 0: nothing sent yet
    int64_t lastSendUs = 0;

    int64_t avgUs() const { return samples ? static_cast<int64_t>(sumUs / samples) : 0; }

private:
    void count(Record& r);
    void skipOverwritten();

    std::unique_ptr<Record[]> ring_;
    uint32_t size_ = 0;
    int64_t timeoutUs_ = 0;
};

}  // namespace pingbook
