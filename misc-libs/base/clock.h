// The one clock behind every engine delay and deadline.
//
// Three kinds:
//   system   real time;
//   scaled   virtual time runs k times faster than real time (sleeps and
//            queue waits last 1/k of their nominal length);
//   manual   virtual time moves only when someone sleeps or a test advances
//            it: a sleep returns at once, having moved time forward.
//
// Monotonic readings are virtual nanoseconds; realtime() is the wall clock at
// the start plus the virtual time elapsed since, so texts built from it stay
// consistent with the monotonic pacing.
#pragma once

#include <mqueue.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <string>

namespace b500 {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSec = 1000000000;

class Clock {
public:
    virtual ~Clock() = default;

    // Virtual monotonic time in nanoseconds.
    virtual int64_t monotonicNs() = 0;
    // Virtual wall-clock time.
    virtual struct timespec realtime() = 0;
    // Sleeps ns of virtual time.
    virtual void sleepNs(int64_t ns) = 0;
    // Sleeps until the virtual monotonic time t, in one wait: a paced loop
    // wakes once per period, on time, and keeps no error of its own.
    virtual void sleepUntilNs(int64_t t) = 0;
    // An idle pause of ns: like sleepNs, but always in the kernel, never
    // spinning on the clock however short it is, for loops that only wait
    // for something to do (a fast-forward clock would turn their pause into
    // a busy loop).
    virtual void idleNs(int64_t ns) { sleepNs(ns); }
    // The absolute CLOCK_REALTIME instant a real wait should end at so that it
    // lasts ns of virtual time (for mq_timedreceive and mq_timedsend).
    virtual struct timespec queueDeadline(int64_t ns) = 0;
    // Waits up to ns of virtual time for a message. Returns the length, or -1
    // with errno (ETIMEDOUT when the time ran out).
    virtual ssize_t receive(mqd_t q, char* buf, size_t len, unsigned* prio, int64_t ns);

    virtual std::string describe() const = 0;

    int64_t monotonicMs() { return monotonicNs() / kNsPerMs; }
    void sleepMs(int64_t ms) { sleepNs(ms * kNsPerMs); }
};

class SystemClock : public Clock {
public:
    int64_t monotonicNs() override;
    struct timespec realtime() override;
    void sleepNs(int64_t ns) override;
    void sleepUntilNs(int64_t t) override;
    void idleNs(int64_t ns) override;
    struct timespec queueDeadline(int64_t ns) override;
    std::string describe() const override { return "system"; }
};

class ScaledClock : public Clock {
public:
    explicit ScaledClock(double factor);
    int64_t monotonicNs() override;
    struct timespec realtime() override;
    void sleepNs(int64_t ns) override;
    void sleepUntilNs(int64_t t) override;
    void idleNs(int64_t ns) override;
    struct timespec queueDeadline(int64_t ns) override;
    std::string describe() const override;
    double factor() const { return factor_; }

private:
    double factor_;
    int64_t realStartNs_;
    struct timespec wallStart_;
};

class ManualClock : public Clock {
public:
    ManualClock();
    int64_t monotonicNs() override;
    struct timespec realtime() override;
    void sleepNs(int64_t ns) override;
    // Moves the time on to t at once (never back).
    void sleepUntilNs(int64_t t) override;
    struct timespec queueDeadline(int64_t ns) override;
    // A queue wait looks for a message for a short real slice; when none came,
    // the whole virtual time-out passes at once.
    ssize_t receive(mqd_t q, char* buf, size_t len, unsigned* prio, int64_t ns) override;
    std::string describe() const override { return "manual"; }

    void advanceNs(int64_t ns);
    void setRealSliceNs(int64_t ns) { sliceNs_ = ns; }

private:
    int64_t startNs_;
    std::atomic<int64_t> now_;
    struct timespec wallStart_;
    int64_t sliceNs_ = 10 * kNsPerMs;
};

// The process-wide clock (a SystemClock until one is installed).
Clock& clock();
// Installs a clock; the previous one stays alive until the process ends, so a
// thread still sleeping on it never touches freed memory.
void setClock(std::shared_ptr<Clock> c);
// "system", "scaled:K" or "manual"; nullptr and a reason on a bad text.
std::shared_ptr<Clock> makeClock(const std::string& spec, std::string* why = nullptr);

// Helpers on plain timespecs.
int64_t toNs(const struct timespec& ts);
struct timespec fromNs(int64_t ns);

}  // namespace b500
