/*
 * Delays one chosen thread by a set amount, and prepares and clears the engine around each test.
 * StallClock hands waits to the clock it wraps and steps once from kArmed through kHeld to kDone,
 * so one object gives one stall. EngineSim installs the scaled clock before the test body runs,
 * and its queue_ and engine_ flags tell TearDown what to close.
 */
#include "engine_sim.h"

#include "log.h"
#include "test_env.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace b500test {

StallClock::StallClock(Wait kind, int64_t holdNs, std::function<void()> resumed)
    : inner_(b500::clock()), kind_(kind), holdNs_(holdNs), resumed_(std::move(resumed))
{
}

// The exchange lets resumed_ run at most once; a wait of zero or less leaves kHeld for a later
// one.
void StallClock::beforeWait(int64_t ns)
{
    int held = kHeld;
    if (ns > 0 && mine() && state_.compare_exchange_strong(held, kDone) && resumed_)
        resumed_();
}

void StallClock::afterWholeWait(Wait kind)
{
    int armed = kArmed;
    if (kind == kind_ && mine() && state_.load() == kArmed) {
        // The hold goes straight to inner_, since this object's own sleepNs would re-enter this
        // function while still armed.
        inner_.sleepNs(holdNs_);
        state_.compare_exchange_strong(armed, kHeld);
    }
}

void StallClock::sleepNs(int64_t ns)
{
    beforeWait(ns);
    inner_.sleepNs(ns);
    afterWholeWait(Sleep);
}

void StallClock::sleepUntilNs(int64_t t)
{
    // Turns the deadline into time left: t = 500 at time 700 gives -200, which does not count as a
    // wait.
    beforeWait(t - inner_.monotonicNs());
    inner_.sleepUntilNs(t);
    afterWholeWait(Sleep);
}

void StallClock::idleNs(int64_t ns)
{
    beforeWait(ns);
    inner_.idleNs(ns);
    afterWholeWait(Sleep);
}

ssize_t StallClock::receive(mqd_t q, char* buf, size_t len, unsigned* prio, int64_t ns)
{
    beforeWait(ns);
    const ssize_t n = inner_.receive(q, buf, len, prio, ns);
    if (n < 0 && errno == ETIMEDOUT) {
        afterWholeWait(Receive);
        // The hold may change errno, so the timeout code is put back for the caller.
        errno = ETIMEDOUT;
    }
    return n;
}

double EngineSim::timeScale()
{
    // A thread slowed by the race detector must not see ACK deadlines pass.
#if defined(__SANITIZE_THREAD__)
    return 20;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return 20;
#else
    return 50;
#endif
#else
    return 50;
#endif
}

void EngineSim::SetUp()
{
    SimFixture::SetUp();
    // A failed ASSERT in the base returns only from the base's SetUp.
    if (HasFatalFailure())
        return;
    b500::setClock(std::make_shared<b500::ScaledClock>(timeScale()));
    log_reset_for_test();
    eng_reset_for_test();
    // The simulated module has no Ethernet side: start-up leaves the Ethernet
    // OAM part out unless a test clears this hook.
    eng_set_ccm_init_hook([] { return 0; });
    rec().clear();
}

void EngineSim::TearDown()
{
    // Closing comes before the hooks are cleared, so the engine shuts down with the test's hooks
    // still in place.
    if (queue_)
        shdsl_queue_close();
    else if (engine_)
        eng_close();
    queue_ = engine_ = false;
    for (unsigned short id : hooks_)
        eng_set_event_hook(id, nullptr);
    hooks_.clear();
    eng_set_thread_start_hook(nullptr);
    eng_set_map_window_hook(nullptr);
    eng_set_ccm_init_hook(nullptr);
    eng_set_reporter_hook(nullptr);
    eng_set_send_hook(nullptr);
    CallbackRecorder::instance().setObserver(nullptr);
    eng_reset_for_test();
    log_reset_for_test();
    SimFixture::TearDown();
}

void EngineSim::arm(const std::string& fault, const sim::FaultParams& p)
{
    std::string why;
    ASSERT_TRUE(sim().armFault(fault, p, &why)) << why;
}

int EngineSim::initDirect(int efm, int pt)
{
    // Set before eng_init, so TearDown calls eng_close even when initialisation fails.
    engine_ = true;
    return eng_init(CallbackRecorder::callback, efm, pt);
}

void EngineSim::startQueue()
{
    // On failure the macro returns and queue_ stays false, so TearDown does not close the queue.
    ASSERT_EQ(0, shdsl_queue_init(CallbackRecorder::callback));
    queue_ = true;
}

void EngineSim::post(SHDSL_COMMAND_ID id, const void* payload, int len)
{
    ASSERT_EQ(0, shdsl_queue_command(id, const_cast<void*>(payload), len));
}

void EngineSim::postInit(int efm, int pt)
{
    SHDSL_INIT_PARAM p = {efm, pt};
    post(SHDSL_COMMAND_INIT, &p, sizeof p);
}

bool EngineSim::waitCallback(SHDSL_CALLBACK_ID id, size_t n, int realMs)
{
    return rec().waitForCount(id, n, realMs);
}

void EngineSim::setEventHook(unsigned short id, EngEventHook hook)
{
    eng_set_event_hook(id, hook);
    hooks_.push_back(id);
}

std::string EngineSim::logPath() const { return std::string(log_default_base()) + "-1"; }

std::string EngineSim::log() const { return readFile(logPath()); }

stModemConfig modemConfig(int type, int wire, int mode)
{
    stModemConfig c;
    memset(&c, 0, sizeof c);
    int32_t f[] = {type, wire, mode, 0, 1};
    memcpy(&c.type, &f[0], 4);
    memcpy(&c.wire, &f[1], 4);
    memcpy(&c.mode, &f[2], 4);
    memcpy(&c.rateMode, &f[3], 4);
    memcpy(&c.annex, &f[4], 4);
    return c;
}

// Matches do not overlap: "aa" in "aaaa" counts 2. The search advances by the length of what,
// which must not be empty.
size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

}  // namespace b500test
