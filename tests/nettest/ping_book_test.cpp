// The ping test's settings, send schedule, ring and statistics on replayed
// timelines (times in microseconds).
#include "ping_book.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace pingbook;

TEST(PingSettings, Derivations)
{
    // Expected intervals are 1000000 divided by the rate in whole numbers: rate 3 gives 333333,
    // and dividing back gives 3 again. The result stays at or below 999999, so rate 1 does not
    // reach a full second. Rates of zero or less, and 1000000 itself, give that same 999999. The
    // way back is not exact for large rates: 999999 has interval 1, which derives 1000000.
    struct Rate {
        int rate;
        int64_t interval;
        uint32_t derived;
    } rates[] = {{-3, 999999, 1}, {0, 999999, 1},      {1, 999999, 1},           {2, 500000, 2},
                 {3, 333333, 3},  {1000, 1000, 1000}, {999999, 1, 1000000},     {1000000, 999999, 1}};
    for (const Rate& r : rates) {
        EXPECT_EQ(intervalUs(r.rate), r.interval) << r.rate;
        EXPECT_EQ(derivedRate(intervalUs(r.rate)), r.derived) << r.rate;
    }

    // A positive time-out is milliseconds times 1000; zero or a negative one takes the send
    // interval instead. The INT_MAX case needs the product formed in 64 bits.
    EXPECT_EQ(timeoutUs(1500, 999999), 1500000);
    EXPECT_EQ(timeoutUs(0, 333333), 333333);
    EXPECT_EQ(timeoutUs(-1, 1000), 1000);
    EXPECT_EQ(timeoutUs(INT_MAX, 1000), 2147483647000LL);

    // The fixed part is subtracted only if the length is at least as large: 64 with 28 leaves 36,
    // while 20 with 28 stays 20. The INT_MIN row overflows if the subtraction is done in int.
    struct Len {
        int length, fixlen;
        int64_t echo;
    } lens[] = {{64, 28, 36}, {20, 28, 20}, {28, 28, 0}, {-5, 28, -5}, {INT_MAX, INT_MIN, 4294967295LL},
                {-10, -20, 10}};
    for (const Len& l : lens)
        EXPECT_EQ(echoLength(l.length, l.fixlen), l.echo) << l.length << "/" << l.fixlen;

    // The limits are the 65535 of a 16-bit length field less the headers: 65535 - 20 - 8 = 65507
    // for IPv4, and 65535 - 8 = 65527 for IPv6, whose payload length leaves out the fixed header.
    struct Fit {
        bool inet6;
        int64_t echo;
        bool fits;
    } fits[] = {{false, 0, true},      {false, 65507, true}, {false, 65508, false}, {false, 70000, false},
                {false, -1, false},    {true, 65527, true},  {true, 65528, false}, {false, 4294967295LL, false}};
    for (const Fit& f : fits)
        EXPECT_EQ(echoLengthFits(f.inet6, f.echo), f.fits) << f.inet6 << " " << f.echo;

    // The sizes fit the rate times the time-out's whole seconds plus one, rounded up to a power of
    // two between 2048 and 65536. For 3000 a second, 999999 us needs 3000 slots and gives 4096,
    // but 1000000 us needs 6000 and gives 8192.
    struct Ring {
        uint32_t rate;
        int64_t timeout;
        uint32_t size;
    } rings[] = {{1, 1000000, 2048},       {1000, 1000000, 2048},    {3000, 999999, 4096},
                 {3000, 1000000, 8192},    {1000, 60000000, 65536},  {1000000, 1, 65536},
                 {2048, 0, 2048},          {2049, 0, 4096}};
    for (const Ring& r : rings)
        EXPECT_EQ(ringSizeFor(r.rate, r.timeout), r.size) << r.rate << " " << r.timeout;

    EXPECT_EQ(reportCount(5), 5);
    // Counters wider than the 32-bit report fields stick at the maximum instead of wrapping.
    EXPECT_EQ(reportCount(1ULL << 40), INT32_MAX);
    EXPECT_EQ(reportUs(1LL << 40), INT32_MAX);
}

TEST(PingSchedule, DueTimesAndLag)
{
    Schedule s;
    s.start(1000, 100);
    EXPECT_EQ(s.due(999, 256), 0u);
    // Asking what is due does not use it up; only sent() moves the next time on, by one interval
    // from the planned time rather than from the clock.
    EXPECT_EQ(s.due(1000, 256), 1u);
    s.sent();
    EXPECT_EQ(s.nextUs(), 1100);
    EXPECT_EQ(s.due(1099, 256), 0u);
    EXPECT_EQ(s.due(1350, 256), 3u);   // 1100, 1200, 1300
    for (int i = 0; i < 3; ++i)
        s.sent();
    EXPECT_EQ(s.due(1350, 256), 0u);
    EXPECT_EQ(s.moves(), 0u);

    // Far behind: moved forward instead of a burst.
    EXPECT_EQ(s.due(1400 + 5000000, 256), 1u);
    // Five seconds behind, the plan restarts at the current time with one request due, so the
    // 50000 skipped ones are never made up.
    EXPECT_EQ(s.moves(), 1u);
    s.sent();
    EXPECT_EQ(s.nextUs(), 1400 + 5000000 + 100);

    // A fast schedule a little behind: capped per wake-up.
    Schedule f;
    f.start(0, 1);
    // At 0.9 s behind, 900001 requests are due. The lag is still made up, in portions of at most
    // 256, and the schedule is not moved.
    EXPECT_EQ(f.due(900000, 256), 256u);
    EXPECT_EQ(f.moves(), 0u);
}

TEST(PingBook, CountsRepliesDuplicatesAndMisses)
{
    Book b;
    ASSERT_TRUE(b.start(2048, 1000000));
    const int64_t t0 = 10000000;
    // Starts at a value no first slot has, so the check below proves that noteSent wrote it.
    uint32_t idx = 99;
    // Sequences start at 1 and slots at 0, so sequence 1 lies in slot 0.
    EXPECT_EQ(b.noteSent(t0, &idx), 1);
    EXPECT_EQ(idx, 0u);
    EXPECT_EQ(b.noteSent(t0 + 1000000), 2);
    EXPECT_EQ(b.noteSent(t0 + 2000000), 3);
    EXPECT_EQ(b.firstSendUs, t0);
    EXPECT_EQ(b.noteReply(1, t0 + 300), kReplyCounted);
    EXPECT_EQ(b.noteReply(1, t0 + 400), kReplyDuplicate);
    EXPECT_EQ(b.noteReply(2, t0 + 1000000 + 100), kReplyCounted);
    EXPECT_EQ(b.noteReply(9, t0 + 1000000 + 100), kReplyUnmatched);
    // Request 3 left at t0 + 2000000, so this reply is 1000001 us old, one past the time-out. It
    // is not counted as received and ends up in missed below.
    EXPECT_EQ(b.noteReply(3, t0 + 3000001), kReplyLate);   // past its second
    EXPECT_EQ(b.received, 2u);
    EXPECT_EQ(b.duplicates, 1u);
    EXPECT_EQ(b.curUs, 100);
    EXPECT_EQ(b.minUs, 100);
    EXPECT_EQ(b.maxUs, 300);
    // (300 + 100) / 2: the duplicate at 400 us and the late reply add no sample.
    EXPECT_EQ(b.avgUs(), 200);

    b.finaliseRest();
    EXPECT_EQ(b.sent, 3u);
    EXPECT_EQ(b.missed, 1u);
    EXPECT_EQ(b.cursor, 3u);
}

TEST(PingBook, ReplyWithinALongTimeoutIsCounted)
{
    // One request a second, time-out 3 s: a reply after 2.5 s still counts,
    // however many newer requests went out meanwhile.
    Book b;
    ASSERT_TRUE(b.start(2048, 3000000));
    const int64_t t0 = 1000000;
    b.noteSent(t0);
    b.noteSent(t0 + 1000000);
    // Request 1 is 1000001 us old here, well inside 3 s, so the pass must leave it open although a
    // newer request has gone out.
    b.finaliseDue(t0 + 1000001);
    b.noteSent(t0 + 2000000);
    b.finaliseDue(t0 + 2000001);
    EXPECT_EQ(b.missed, 0u);
    EXPECT_EQ(b.noteReply(1, t0 + 2500000), kReplyCounted);
    EXPECT_EQ(b.received, 1u);
    EXPECT_EQ(b.curUs, 2500000);

    // Past the time-out the pass finalises as missed and stops at the first in time.
    b.finaliseDue(t0 + 4000001);   // request 2 (sent t0+1 s) is past; request 3 is not
    EXPECT_EQ(b.missed, 1u);
    // The cursor has passed request 1, answered, and request 2, missed at an age of 3000001 us.
    // Request 3 is 2000001 us old and holds it there.
    EXPECT_EQ(b.cursor, 2u);
}

TEST(PingBook, ZeroRoundTripCountsWithoutASample)
{
    Book b;
    ASSERT_TRUE(b.start(2048, 1000000));
    b.noteSent(500);
    EXPECT_EQ(b.noteReply(1, 500), kReplyCounted);
    EXPECT_EQ(b.received, 1u);
    // With no sample the average has nothing to divide by, and avgUs() must still return 0.
    EXPECT_EQ(b.samples, 0u);
    EXPECT_EQ(b.curUs, 0);
    EXPECT_EQ(b.avgUs(), 0);
}

TEST(PingBook, SequencesWrapWithoutAGap)
{
    Book b;
    ASSERT_TRUE(b.start(2048, 1000000));
    int64_t t = 1000;
    // The 70000 requests span only 0.7 s, less than the time-out, so none can be missed by age; a
    // miss would mean that a slot was mixed up.
    for (uint32_t n = 1; n <= 70000; ++n, t += 10) {
        uint32_t idx;
        uint16_t seq = b.noteSent(t, &idx);
        ASSERT_EQ(seq, n & 0xFFFF);
        // The 16-bit sequence wraps to 0 here. Slot (65536 - 1) mod 2048 is 2047, and sequence 1
        // follows in slot 0, because the ring size divides 65536.
        if (n == 65536) {
            EXPECT_EQ(seq, 0);
            EXPECT_EQ(idx, 2047u);
        }
        ASSERT_EQ(idx, b.indexOfSequence(seq));
        ASSERT_EQ(b.noteReply(seq, t + 5), kReplyCounted) << n;
        if (n % 1000 == 0)
            b.finaliseDue(t);
    }
    b.finaliseRest();
    EXPECT_EQ(b.received, 70000u);
    EXPECT_EQ(b.missed, 0u);
    EXPECT_EQ(b.samples, 70000u);
}

TEST(PingBook, FastRateNeverCountsANewerRequestAsMissed)
{
    // 3000 requests a second for 3 s with replies 2 ms late, a once-a-second
    // pass: nothing is missed although the counters lap the ring.
    const uint32_t rate = 3000;
    const int64_t timeout = 1000000;
    Book b;
    ASSERT_TRUE(b.start(ringSizeFor(rate, timeout), timeout));
    Schedule s;
    s.start(0, intervalUs(rate));
    int64_t nextPass = 1000000;
    std::vector<std::pair<int64_t, uint16_t>> pending;
    for (int64_t now = 0; now < 3000000; now += 100) {
        for (uint32_t n = s.due(now, 256); n > 0; --n) {
            pending.emplace_back(now + 2000, b.noteSent(now));
            s.sent();
        }
        // The delay is the same for each reply, so the front of the list is the next one to
        // arrive.
        while (!pending.empty() && pending.front().first <= now) {
            ASSERT_EQ(b.noteReply(pending.front().second, now), kReplyCounted);
            pending.erase(pending.begin());
        }
        if (now >= nextPass) {
            b.finaliseDue(now);
            nextPass += 1000000;
        }
    }
    // Replies to the last 2 ms of requests are still under way; they must be delivered before
    // finaliseRest, which would count those requests as missed.
    for (auto& p : pending)
        b.noteReply(p.second, p.first);
    b.finaliseRest();
    // The last step is at 2999900 us, and 2999900 / 333 is 9008 whole intervals, plus the request
    // at time 0. That is more than the 8192 slots of this ring.
    EXPECT_EQ(b.sent, 9009u);   // 333 us apart
    EXPECT_EQ(b.received, b.sent);
    EXPECT_EQ(b.missed, 0u);
}

TEST(PingBook, OverwrittenSlotsAreSkipped)
{
    // A small ring with no pass for a while: the sender finalises what it
    // overwrites, and the pass skips slots that hold newer requests.
    Book b;
    ASSERT_TRUE(b.start(2048, 1000));
    for (int i = 0; i < 5000; ++i)
        b.noteSent(1000 + i);
    // The 2952 oldest requests were overwritten unanswered and counted at that moment. The pass
    // below adds the 2048 still held, without counting the others again.
    EXPECT_EQ(b.missed, 5000u - 2048u);
    b.finaliseDue(1000 + 5000 + 1000000);
    EXPECT_EQ(b.missed, 5000u);
    EXPECT_EQ(b.cursor, 5000u);
    EXPECT_EQ(b.finalise(2048), -1);
}

}  // namespace
