// The status reporter's pace on the manual clock: first cycle two seconds
// after the start, then one a second; a long cycle is followed by the missed
// ones back to back; the timing statistics log only new maxima.
#include "clock.h"
#include "engine_hooks.h"
#include "test_env.h"
#include "trx4_interface.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

std::shared_ptr<b500::ManualClock> g_clock;
std::vector<int64_t> g_cycles;
int g_stallCycle = 0;
int64_t g_stallNs = 0;
size_t g_stopAfter = 0;

void onCycle(EngReporterPoint point, int)
{
    if (point != ENG_REPORTER_CYCLE)
        return;
    g_cycles.push_back(g_clock->monotonicNs());
    if (static_cast<int>(g_cycles.size()) == g_stallCycle)
        g_clock->sleepNs(g_stallNs);
    if (g_cycles.size() >= g_stopAfter)
        eng::f_bQuit.store(1);
}

class ReporterPacing : public testing::Test {
protected:
    void SetUp() override
    {
        g_clock = std::make_shared<b500::ManualClock>();
        b500::setClock(g_clock);
        g_cycles.clear();
        g_stallCycle = 0;
        eng_reset_for_test();
        eng::f_bQuit.store(0);
        eng_set_reporter_hook(onCycle);
    }
    void TearDown() override
    {
        eng_set_reporter_hook(nullptr);
        eng::f_bQuit.store(0);
        eng_reset_for_test();
        b500::setClock(std::make_shared<b500::SystemClock>());
    }
    // Runs the reporter until n cycles have started; what it printed.
    std::string run(size_t n)
    {
        g_stopAfter = n;
        start_ = g_clock->monotonicNs();
        b500test::StdoutCapture out;
        std::thread t([] { eng_sendMessageToEngine(nullptr); });
        t.join();
        return out.text();
    }
    double at(size_t k) const { return static_cast<double>(g_cycles[k] - start_) / b500::kNsPerSec; }
    int64_t start_ = 0;
};

TEST_F(ReporterPacing, FirstCycleAfterTwoSecondsThenOneASecondAndNothingSentWithoutATest)
{
    const std::string out = run(6);
    ASSERT_EQ(6u, g_cycles.size());
    for (size_t k = 0; k < 6; ++k)
        EXPECT_NEAR(2.0 + static_cast<double>(k), at(k), 0.011) << k;
    EXPECT_EQ(0, eng::f_bGetBusy.load());
    EXPECT_NE(std::string::npos, out.find("**** Reporter thread quited.")) << out;
}

TEST_F(ReporterPacing, ALongCycleIsFollowedBackToBackUntilThePaceIsCaughtUp)
{
    g_stallCycle = 3;
    g_stallNs = 3500 * b500::kNsPerMs;
    const std::string out = run(9);
    ASSERT_EQ(9u, g_cycles.size());
    // Cycles 1-3 on time; 3 ends at 7.5 s; 4, 5, 6 owed (due at 5, 6, 7 s) run
    // at once; 7 is due at 8 s again.
    const double expect[9] = {2, 3, 4, 7.5, 7.5, 7.5, 8, 9, 10};
    for (size_t k = 0; k < 9; ++k)
        EXPECT_NEAR(expect[k], at(k), 0.011) << k;
    // New maxima only: the first measured cycle, then the long one's work.
    size_t lines = 0;
    for (size_t p = out.find("** TimeUsage"); p != std::string::npos; p = out.find("** TimeUsage", p + 1))
        ++lines;
    EXPECT_GE(lines, 2u) << out;
    EXPECT_LE(lines, 3u) << out;
    EXPECT_NE(std::string::npos, out.find("work: 3500 ms")) << out;
}

}  // namespace
