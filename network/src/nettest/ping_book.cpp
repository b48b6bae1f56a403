/*
 * Keeps the books of a ping run: it derives the settings, works out how many requests are due and
 * turns sends and replies into counts and round-trip figures. The caller asks Schedule::due() how
 * many to send, reports each one to Schedule::sent() and Book::noteSent(), and passes replies to
 * Book::noteReply(). finaliseDue() and finaliseRest() write off what stayed unanswered. The
 * counted flag of a record lets each request enter the received or missed count just once,
 * whichever path reaches it first.
 */
#include "ping_book.h"

#include <climits>
#include <cstring>
#include <new>

namespace pingbook {

int64_t intervalUs(int rate)
{
    if (rate > 1 && rate <= 999999)
        return kUsPerSec / rate;
    return 999999;
}

uint32_t derivedRate(int64_t intervalUs)
{
    if (intervalUs <= 0)
        return 1;
    // The interval was rounded down, so the result can exceed the requested rate: 600,000 gives an
    // interval of 1 and a derived rate of 1,000,000.
    int64_t r = kUsPerSec / intervalUs;
    return r < 1 ? 1 : static_cast<uint32_t>(r);
}

int64_t timeoutUs(int timeoutMs, int64_t intervalUs)
{
    if (timeoutMs > 0)
        return static_cast<int64_t>(timeoutMs) * 1000;
    return intervalUs;
}

int64_t echoLength(int length, int fixlen)
{
    if (length >= fixlen)
        return static_cast<int64_t>(length) - fixlen;
    return length;
}

bool echoLengthFits(bool inet6, int64_t echoLen)
{
    return echoLen >= 0 && echoLen <= (inet6 ? kEchoMax6 : kEchoMax4);
}

uint32_t ringSizeFor(uint32_t rate, int64_t timeoutUs)
{
    uint64_t seconds = timeoutUs > 0 ? static_cast<uint64_t>(timeoutUs / kUsPerSec) : 0;
    // Rate 1000 with a time-out of 2.5 seconds wants 1000 x 3 = 3000 records and gets a ring of
    // 4096.
    uint64_t want = static_cast<uint64_t>(rate) * (seconds + 1);
    if (want >= kRingMax)
        return kRingMax;
    uint32_t r = kRingMin;
    while (r < want)
        r <<= 1;
    return r;
}

int32_t reportCount(uint64_t v)
{
    return v > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(v);
}

int32_t reportUs(int64_t v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

void Schedule::start(int64_t firstUs, int64_t intervalUs)
{
    base_ = firstUs;
    interval_ = intervalUs > 0 ? intervalUs : 1;
    n_ = 0;
    moves_ = 0;
}

uint32_t Schedule::due(int64_t nowUs, uint32_t cap)
{
    int64_t next = nextUs();
    if (nowUs < next)
        return 0;
    if (nowUs - next > kUsPerSec) {
        // Behind by more than a second: the missed slots are given up.
        base_ = nowUs - static_cast<int64_t>(n_) * interval_;
        // The base is moved and n_ is kept, so nextUs() now equals nowUs while count() still gives
        // the requests sent.
        next = nowUs;
        ++moves_;
    }
    // With next at 0, an interval of 1000 and now at 2500, the slots 0, 1000 and 2000 are due,
    // which makes 3. Nothing advances here; that is left to sent().
    uint64_t n = static_cast<uint64_t>((nowUs - next) / interval_) + 1;
    return n > cap ? cap : static_cast<uint32_t>(n);
}

bool Book::start(uint32_t ringSize, int64_t timeoutUs)
{
    release();
    // The index functions mask with size - 1, which only works for a power of two.
    if (ringSize == 0 || (ringSize & (ringSize - 1)) != 0)
        return false;
    ring_.reset(new (std::nothrow) Record[ringSize]());
    if (!ring_)
        return false;
    size_ = ringSize;
    timeoutUs_ = timeoutUs;
    sent = received = duplicates = unreachable = missed = 0;
    curUs = minUs = maxUs = 0;
    samples = sumUs = 0;
    sendCounter = cursor = 0;
    firstSendUs = lastSendUs = 0;
    return true;
}

void Book::release()
{
    ring_.reset();
    size_ = 0;
}

uint16_t Book::noteSent(int64_t sendUs, uint32_t* index)
{
    const uint32_t i = indexOfCounter(sendCounter);
    // Settles the older request in this slot before it is overwritten; if unanswered, it would
    // otherwise never be counted as missed.
    finalise(i);
    Record& r = ring_[i];
    const uint16_t seq = static_cast<uint16_t>((sendCounter + 1) & 0xFFFF);
    r.counter = sendCounter;
    r.sequence = seq;
    r.sent = 1;
    r.replied = 0;
    r.counted = 0;
    r.sendUs = sendUs;
    r.replyUs = 0;
    ++sendCounter;
    ++sent;
    lastSendUs = sendUs;
    if (!firstSendUs)
        firstSendUs = sendUs;
    if (index)
        *index = i;
    return seq;
}

ReplyResult Book::noteReply(uint16_t seq, int64_t recvUs)
{
    if (!ring_)
        return kReplyUnmatched;
    Record& r = ring_[indexOfSequence(seq)];
    // Sequences share slots: in a ring of 2048, both 1 and 2049 map to slot 0, so the stored
    // sequence has to decide.
    if (!r.sent || r.sequence != seq)
        return kReplyUnmatched;
    if (r.replied) {
        ++duplicates;
        return kReplyDuplicate;
    }
    // A reply exactly at the deadline still counts, in step with finaliseDue(). A late one leaves
    // the record unchanged, to be settled as missed if that has not happened yet.
    if (r.counted || r.sendUs + timeoutUs_ < recvUs)
        return kReplyLate;
    r.replied = 1;
    r.replyUs = recvUs;
    count(r);
    return kReplyCounted;
}

int Book::finalise(uint32_t index)
{
    if (!ring_ || index >= size_)
        return -1;
    Record& r = ring_[index];
    if (!r.sent || r.counted)
        return 0;
    count(r);
    return 0;
}

void Book::count(Record& r)
{
    r.counted = 1;
    if (!r.replied) {
        ++missed;
        return;
    }
    ++received;
    int64_t rtt = r.replyUs - r.sendUs;
    if (rtt <= 0)
        return;   // a round trip of 0 gives no sample
    curUs = rtt;
    if (samples == 0 || rtt < minUs)
        minUs = rtt;
    if (rtt > maxUs)
        maxUs = rtt;
    ++samples;
    sumUs += static_cast<uint64_t>(rtt);
}

void Book::skipOverwritten()
{
    // Slots older than one ring were finalised when a newer request took them.
    if (sendCounter - cursor > size_)
        cursor = sendCounter - size_;
}

void Book::finaliseDue(int64_t nowUs)
{
    if (!ring_)
        return;
    skipOverwritten();
    while (cursor < sendCounter) {
        Record& r = ring_[indexOfCounter(cursor)];
        if (r.counter != cursor || r.counted) {
            ++cursor;
            continue;
        }
        // All requests share one time-out, so as long as send times do not run backwards, nothing
        // after this record can be overdue.
        if (r.sendUs + timeoutUs_ >= nowUs)
            break;
        count(r);
        ++cursor;
    }
}

void Book::finaliseRest()
{
    if (!ring_)
        return;
    skipOverwritten();
    for (; cursor < sendCounter; ++cursor) {
        Record& r = ring_[indexOfCounter(cursor)];
        if (r.counter == cursor && !r.counted)
            count(r);
    }
}

}  // namespace pingbook
