/*
 * Supplies time readings, sleeps and queue deadlines for the real, the scaled and the manual
 * clock, and holds the one the process uses. The static helpers do the real waiting: SystemClock
 * passes its values straight to them, ScaledClock first divides by its factor, and ManualClock
 * sleeps by moving an atomic counter. Sleeps are measured on the monotonic clock, while queue
 * deadlines are CLOCK_REALTIME instants because mq_timedreceive compares with that clock. setClock
 * publishes a clock through an atomic pointer, which clock() reads without a lock once it is set.
 */
#include "clock.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/prctl.h>
#include <vector>

namespace b500 {

int64_t toNs(const struct timespec& ts)
{
    return static_cast<int64_t>(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

struct timespec fromNs(int64_t ns)
{
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / kNsPerSec);
    ts.tv_nsec = static_cast<long>(ns % kNsPerSec);
    // Division truncates towards zero, so a negative time leaves a negative remainder, which a
    // timespec may not hold: -1 ns first gives 0 s and -1 ns, then -1 s and 999999999 ns.
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += kNsPerSec;
        ts.tv_sec -= 1;
    }
    return ts;
}

static int64_t realNs(clockid_t id)
{
    struct timespec ts;
    clock_gettime(id, &ts);
    return toNs(ts);
}

// A kernel sleep lasts far longer than a few microseconds (a 10 us sleep takes
// about 90 us), which would stretch the chip's byte pacing ninefold: short
// pauses spin on the monotonic clock instead.
constexpr int64_t kSpinBelowNs = 50 * 1000;

// The kernel's default timer slack (50 us) would add to every pause of the
// chip's pacing and to every poll period; it is a per-thread setting.
static void exactTimerSlack()
{
    // The initialiser of a thread_local runs once in each thread, so a thread asks for a slack of
    // 1 ns on its first sleep and makes no further system call for it.
    thread_local bool exact = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)exact;
}

static void realSleepNs(int64_t ns)
{
    if (ns <= 0)
        return;
    if (ns < kSpinBelowNs) {
        const int64_t end = realNs(CLOCK_MONOTONIC) + ns;
        while (realNs(CLOCK_MONOTONIC) < end) {
        }
        return;
    }
    exactTimerSlack();
    struct timespec ts = fromNs(ns);
    // An interrupted nanosleep stores the time left in its second argument; with the same struct
    // as both arguments the loop goes on with the remainder and does not start the pause over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

static void realIdleNs(int64_t ns)
{
    exactTimerSlack();
    // Zero or less still makes the system call, unlike in realSleepNs; a negative time is raised
    // to 0 because nanosleep would reject it.
    struct timespec ts = fromNs(ns > 0 ? ns : 0);
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Sleeps until the real monotonic instant t.
static void realSleepUntilNs(int64_t t)
{
    // An instant already past gives a negative difference and takes this branch too, where the
    // loop ends at once.
    if (t - realNs(CLOCK_MONOTONIC) < kSpinBelowNs) {
        while (realNs(CLOCK_MONOTONIC) < t) {
        }
        return;
    }
    exactTimerSlack();
    struct timespec ts = fromNs(t);
    // The target is absolute, so a retry after a signal needs no remainder. clock_nanosleep
    // returns the error number itself and does not set errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

ssize_t Clock::receive(mqd_t q, char* buf, size_t len, unsigned* prio, int64_t ns)
{
    // queueDeadline is virtual, so this one body serves both the system and the scaled clock.
    struct timespec deadline = queueDeadline(ns);
    return mq_timedreceive(q, buf, len, prio, &deadline);
}

// --- system -----------------------------------------------------------------

int64_t SystemClock::monotonicNs() { return realNs(CLOCK_MONOTONIC); }

struct timespec SystemClock::realtime()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

void SystemClock::sleepNs(int64_t ns) { realSleepNs(ns); }

void SystemClock::sleepUntilNs(int64_t t) { realSleepUntilNs(t); }

void SystemClock::idleNs(int64_t ns) { realIdleNs(ns); }

struct timespec SystemClock::queueDeadline(int64_t ns)
{
    return fromNs(realNs(CLOCK_REALTIME) + (ns > 0 ? ns : 0));
}

// --- scaled -----------------------------------------------------------------

ScaledClock::ScaledClock(double factor)
    : factor_(factor > 0 ? factor : 1.0), realStartNs_(realNs(CLOCK_MONOTONIC))
{
    // Taken together with realStartNs_, so that realtime() can add virtual elapsed time to a wall
    // time of the same moment.
    clock_gettime(CLOCK_REALTIME, &wallStart_);
}

int64_t ScaledClock::monotonicNs()
{
    int64_t elapsed = realNs(CLOCK_MONOTONIC) - realStartNs_;
    // Only the time since the start is stretched: at factor 10, 2 ms of real time read as 20 ms.
    return realStartNs_ + static_cast<int64_t>(static_cast<double>(elapsed) * factor_);
}

struct timespec ScaledClock::realtime()
{
    return fromNs(toNs(wallStart_) + (monotonicNs() - realStartNs_));
}

void ScaledClock::sleepNs(int64_t ns)
{
    // At factor 10 a sleep of 100 ms lasts 10 ms. One of 400 us shrinks to 40 us, which is below
    // kSpinBelowNs and so is spun.
    realSleepNs(static_cast<int64_t>(static_cast<double>(ns) / factor_));
}

// The division below truncates, and the added nanosecond keeps the wake-up from coming before t.
// At factor 3 and t 10 ns after the start, 3 real ns would read as 9, still too early; 4 read as
// 12.
void ScaledClock::sleepUntilNs(int64_t t)
{
    // realStartNs_ is the one instant both time lines share.
    realSleepUntilNs(realStartNs_ + static_cast<int64_t>(static_cast<double>(t - realStartNs_) / factor_) + 1);
}

void ScaledClock::idleNs(int64_t ns) { realIdleNs(static_cast<int64_t>(static_cast<double>(ns) / factor_)); }

struct timespec ScaledClock::queueDeadline(int64_t ns)
{
    int64_t real = static_cast<int64_t>(static_cast<double>(ns > 0 ? ns : 0) / factor_);
    // The kernel compares with the real clock, so the shortened wait is added to real time and not
    // to this clock's realtime().
    return fromNs(realNs(CLOCK_REALTIME) + real);
}

std::string ScaledClock::describe() const
{
    char text[48];
    // %g keeps six significant digits, so the text may round the factor.
    snprintf(text, sizeof text, "scaled:%g", factor_);
    return text;
}

// --- manual -----------------------------------------------------------------

ManualClock::ManualClock() : startNs_(realNs(CLOCK_MONOTONIC)), now_(startNs_)
{
    // now_ is initialised from startNs_, so startNs_ has to stay declared before it in the class.
    clock_gettime(CLOCK_REALTIME, &wallStart_);
}

int64_t ManualClock::monotonicNs() { return now_.load(); }

struct timespec ManualClock::realtime()
{
    return fromNs(toNs(wallStart_) + (now_.load() - startNs_));
}

// Threads share this time: two that each sleep 10 ms move it on by 20 ms.
void ManualClock::sleepNs(int64_t ns) { advanceNs(ns); }

void ManualClock::sleepUntilNs(int64_t t)
{
    int64_t cur = now_.load();
    // A failed exchange reloads cur. If the time is 100, t is 150 and another thread moves it to
    // 170 first, the loop sees 170 and ends without setting time back.
    while (cur < t && !now_.compare_exchange_weak(cur, t)) {
    }
}

void ManualClock::advanceNs(int64_t ns)
{
    if (ns > 0)
        now_.fetch_add(ns);
}

struct timespec ManualClock::queueDeadline(int64_t ns)
{
    // The real wait is the shorter of ns and the slice: with the default slice, 500 ms wait for 10
    // ms and 3 ms for 3.
    int64_t real = ns < sliceNs_ ? (ns > 0 ? ns : 0) : sliceNs_;
    return fromNs(realNs(CLOCK_REALTIME) + real);
}

ssize_t ManualClock::receive(mqd_t q, char* buf, size_t len, unsigned* prio, int64_t ns)
{
    struct timespec deadline = queueDeadline(ns);
    ssize_t n = mq_timedreceive(q, buf, len, prio, &deadline);
    // After a time-out the full ns pass, however short the real wait was; a message that did
    // arrive leaves the time unmoved.
    if (n < 0 && errno == ETIMEDOUT)
        advanceNs(ns);
    return n;
}

// --- the process-wide clock -------------------------------------------------

namespace {
// Guards g_clock and the retired list; g_current repeats the pointer of g_clock for readers
// without the lock.
std::mutex g_clockLock;
std::shared_ptr<Clock> g_clock;
std::atomic<Clock*> g_current{nullptr};
// Clocks once installed are kept: a thread may still be sleeping on one.
std::vector<std::shared_ptr<Clock>>& retired()
{
    // Allocated and not freed, so no destructor at exit takes a clock away from a thread that
    // still runs.
    static auto* list = new std::vector<std::shared_ptr<Clock>>();
    return *list;
}
}  // namespace

Clock& clock()
{
    // The acquire pairs with the release stores below: a thread that sees the pointer also sees
    // the finished clock behind it.
    Clock* c = g_current.load(std::memory_order_acquire);
    if (c)
        return *c;
    std::lock_guard<std::mutex> lock(g_clockLock);
    // Tested again under the lock, as another thread may have installed a clock since the load
    // above.
    if (!g_clock) {
        g_clock = std::make_shared<SystemClock>();
        retired().push_back(g_clock);
        g_current.store(g_clock.get(), std::memory_order_release);
    }
    return *g_clock;
}

void setClock(std::shared_ptr<Clock> c)
{
    if (!c)
        c = std::make_shared<SystemClock>();
    std::lock_guard<std::mutex> lock(g_clockLock);
    // The list takes its share before the pointer is published, so a reference handed out by
    // clock() outlives later calls of setClock.
    retired().push_back(c);
    g_clock = c;
    g_current.store(c.get(), std::memory_order_release);
}

std::shared_ptr<Clock> makeClock(const std::string& spec, std::string* why)
{
    if (spec == "system")
        return std::make_shared<SystemClock>();
    if (spec == "manual")
        return std::make_shared<ManualClock>();
    if (spec.rfind("scaled:", 0) == 0) {
        const char* text = spec.c_str() + 7;
        char* end = nullptr;
        double k = std::strtod(text, &end);
        // Refuses an empty number, trailing text as in "10x", and values out of range. NaN fails
        // the comparison with 0, infinity the upper bound.
        if (end != text && *end == '\0' && k > 0 && k <= 1e6)
            return std::make_shared<ScaledClock>(k);
        if (why)
            *why = "scale factor must be a number above 0: " + spec;
        return nullptr;
    }
    if (why)
        *why = "unknown clock '" + spec + "' (system, scaled:K or manual)";
    return nullptr;
}

}  // namespace b500
