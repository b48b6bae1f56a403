/*
 * Checks the system, scaled and manual clocks behind the common Clock interface, then makeClock
 * and the clock installed for the process. Most tests read two times around a call: the tested
 * clock's own, to prove that enough virtual time passed, and the real one through realMs, to prove
 * that little real time was spent. Upper limits on real time are generous, so a busy machine has
 * room.
 */
#include "clock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <mqueue.h>
#include <string>
#include <unistd.h>

namespace {

// Uses a SystemClock of its own, so the result does not depend on the clock installed with
// setClock. Fractions of a millisecond are cut off.
int64_t realMs()
{
    return b500::SystemClock().monotonicNs() / b500::kNsPerMs;
}

TEST(Clock, ManualSleepTakesNoRealTime)
{
    b500::ManualClock c;
    int64_t v0 = c.monotonicNs();
    int64_t r0 = realMs();
    c.sleepMs(15000);
    EXPECT_EQ(c.monotonicNs() - v0, 15000 * b500::kNsPerMs);
    EXPECT_LT(realMs() - r0, 1000);
    // The wall clock follows the virtual time.
    c.advanceNs(5 * b500::kNsPerSec);
    // 15 s of sleep and the 5 s advance put the manual wall clock 20 s ahead of the real one. The
    // tolerance of 1 s covers the real time the test itself takes.
    EXPECT_NEAR(double(b500::toNs(c.realtime()) - b500::toNs(b500::SystemClock().realtime())),
                20.0 * b500::kNsPerSec, 1.0 * b500::kNsPerSec);
}

TEST(Clock, SystemSleepsNeverEndEarly)
{
    b500::SystemClock c;
    // Covers very short sleeps, where an early return would be easy to miss. The bound is
    // one-sided: sleeping longer is allowed.
    for (int64_t ns : {int64_t(1000), int64_t(10000), int64_t(49999), int64_t(50000), int64_t(200000)}) {
        int64_t t0 = c.monotonicNs();
        c.sleepNs(ns);
        EXPECT_GE(c.monotonicNs() - t0, ns) << ns;
    }
}

TEST(Clock, ScaledClockDividesSleepsAndDeadlines)
{
    b500::ScaledClock c(50.0);
    int64_t v0 = c.monotonicNs();
    int64_t r0 = realMs();
    c.sleepMs(1000);  // 20 ms real
    int64_t realSpent = realMs() - r0;
    int64_t virtSpent = (c.monotonicNs() - v0) / b500::kNsPerMs;
    EXPECT_GE(virtSpent, 1000);
    EXPECT_LT(realSpent, 500);

    // The deadline is an absolute wall-clock time, as the POSIX queue calls expect. 5 s / 50 is
    // 100 ms; the real time is read after the deadline was made, so the distance can shrink below
    // 100 ms but not exceed it.
    struct timespec d = c.queueDeadline(5 * b500::kNsPerSec);  // 100 ms real from now
    int64_t ahead = b500::toNs(d) - b500::toNs(b500::SystemClock().realtime());
    EXPECT_GT(ahead, 50 * b500::kNsPerMs);
    EXPECT_LE(ahead, 100 * b500::kNsPerMs);
}

TEST(Clock, PausesLetAtLeastTheirVirtualTimePass)
{
    // sleepUntilNs sleeps to the instant; idleNs never spins, however short.
    b500::SystemClock system;
    b500::ScaledClock scaled(50.0);
    b500::ManualClock manual;
    struct Case {
        const char* name;
        // A reference to the base class, so one loop drives all three clocks and each keeps its
        // state from round to round.
        b500::Clock& clock;
    } cases[] = {{"system", system}, {"scaled", scaled}, {"manual", manual}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The times are virtual: on the scaled clock 30 ms last 0.6 ms of real time, and 20
        // microseconds just 400 ns.
        for (int64_t ns : {int64_t(20000), int64_t(1000000), int64_t(30000000)}) {
            int64_t t0 = c.clock.monotonicNs();
            c.clock.idleNs(ns);
            EXPECT_GE(c.clock.monotonicNs() - t0, ns) << ns;
            t0 = c.clock.monotonicNs();
            c.clock.sleepUntilNs(t0 + ns);
            EXPECT_GE(c.clock.monotonicNs(), t0 + ns) << ns;
        }
        // An instant already passed returns at once.
        const int64_t r0 = realMs();
        // One second before now. The wait is measured on the real clock, because the tested one
        // may be virtual.
        c.clock.sleepUntilNs(c.clock.monotonicNs() - b500::kNsPerSec);
        EXPECT_LT(realMs() - r0, 1000);
    }
}

TEST(Clock, QueueWaitsFollowTheClock)
{
    // The process id keeps test runs going on at the same time from sharing a queue.
    std::string name = "/b500clk-" + std::to_string(getpid());
    struct mq_attr attr = {};
    attr.mq_maxmsg = 2;
    // mq_receive refuses a buffer smaller than this size, so it must not exceed buf below.
    attr.mq_msgsize = 16;
    // Removes a queue left by an earlier run with the same id; O_EXCL would fail on it.
    mq_unlink(name.c_str());
    mqd_t q = mq_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600, &attr);
    ASSERT_NE(q, (mqd_t)-1);
    char buf[16];

    b500::ManualClock manual;
    int64_t v0 = manual.monotonicNs();
    int64_t r0 = realMs();
    // The queue is empty, so the call fails like a real timeout, yet the 15 s pass on the manual
    // clock alone.
    EXPECT_EQ(manual.receive(q, buf, sizeof buf, nullptr, 15 * b500::kNsPerSec), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(manual.monotonicNs() - v0, 15 * b500::kNsPerSec);
    EXPECT_LT(realMs() - r0, 1000);

    ASSERT_EQ(mq_send(q, "abc", 3, 0), 0);
    // A waiting message is delivered with its length instead of a timeout. It also empties the
    // queue again for the scaled clock below.
    EXPECT_EQ(manual.receive(q, buf, sizeof buf, nullptr, b500::kNsPerSec), 3);

    b500::ScaledClock scaled(100.0);
    r0 = realMs();
    // 10 s / 100 is 100 ms of real waiting. The lower limit of 90 leaves room for the rounding in
    // realMs.
    EXPECT_EQ(scaled.receive(q, buf, sizeof buf, nullptr, 10 * b500::kNsPerSec), -1);
    int64_t spent = realMs() - r0;
    EXPECT_GE(spent, 90);
    EXPECT_LT(spent, 1000);

    mq_close(q);
    mq_unlink(name.c_str());
}

TEST(Clock, MakeClockParsesItsSpellings)
{
    std::string why;
    EXPECT_EQ(b500::makeClock("system")->describe(), "system");
    EXPECT_EQ(b500::makeClock("manual")->describe(), "manual");
    EXPECT_EQ(b500::makeClock("scaled:20")->describe(), "scaled:20");
    // In turn: no number, zero, a negative factor, text after the number and an unknown name. Each
    // must give no clock and a reason.
    for (const char* bad : {"scaled:", "scaled:0", "scaled:-3", "scaled:2x", "fast"}) {
        EXPECT_EQ(b500::makeClock(bad, &why), nullptr) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

TEST(Clock, InstalledClockIsTheProcessClock)
{
    auto manual = std::make_shared<b500::ManualClock>();
    b500::setClock(manual);
    int64_t v0 = b500::clock().monotonicNs();
    b500::clock().sleepMs(60000);
    EXPECT_EQ(b500::clock().monotonicNs() - v0, 60000 * b500::kNsPerMs);
    // A null pointer brings back the system clock. Without this, later tests in the same process
    // would run on the manual one.
    b500::setClock(nullptr);
    EXPECT_EQ(b500::clock().describe(), "system");
}

}  // namespace
