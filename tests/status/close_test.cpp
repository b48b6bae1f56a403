// A close that meets the reporter building a snapshot: the command in flight
// gets its acknowledgement, no further one goes out, and nothing built from
// the reads the close cut off reaches the GUI.
#include "status_fixture.h"

#include "far_end.h"
#include "lib_dsl_chip_msg.h"

#include <atomic>

using namespace b500test;

namespace {

constexpr int64_t kMs = b500::kNsPerMs;

// Holds the reporter once pair g_holdPair's own counters are read, until the
// test lets it go (bounded in real time).
std::atomic<int> g_holdPair{-1};
std::atomic<bool> g_held{false};
std::atomic<bool> g_free{false};

void holdAtPair(EngReporterPoint point, int pair)
{
    if (point != ENG_REPORTER_READ || pair != g_holdPair.load())
        return;
    g_held = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!g_free.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class CloseDuringSnapshot : public StatusSim {
protected:
    void SetUp() override
    {
        StatusSim::SetUp();
        g_holdPair = -1;
        g_held = false;
        g_free = false;
    }
    void TearDown() override
    {
        g_free = true;
        StatusSim::TearDown();
    }
    // An STU-R tester on four pairs in data with their EOC up: a snapshot is
    // four commands a pair, one of them an EOC request, then the EFM
    // counters.
    void start()
    {
        clear_global();  // no test configured from an earlier round
        ASSERT_EQ(0, initDirect(1, 0)) << log();
        for (int p = 0; p < 4; ++p) {
            lineUp(p, false);
            ASSERT_EQ(0, enableEOC(p)) << log();
            std::lock_guard<std::recursive_mutex> g(sim().mutex());
            idc().far().eocUp(static_cast<unsigned>(p));
        }
        configure(SHDSL_TYPE_STU_R, SHDSL_4PAIR, SHDSL_MODE_EFM);
    }
    // Closes the engine; how long that took on the engine clock.
    int64_t close()
    {
        const int64_t t0 = nowNs();
        eng_close();
        return nowNs() - t0;
    }
    size_t taken(const std::string& cmd)
    {
        size_t n = 0;
        for (auto& e : idcTrace())
            n += contains(e.text, "cmd " + cmd + " tcid");
        return n;
    }
    // Every snapshot the GUI got has all four pairs read in data.
    void expectOnlyWholeReads()
    {
        for (auto& c : rec().calls()) {
            if (c.id != CALLBACK_RESULT)
                continue;
            const stModemStatus st = c.as<stModemStatus>();
            for (int p = 0; p < 4; ++p) {
                EXPECT_EQ(SHDSL_ST_DATA, st.summary.lineStatus[p]) << "pair " << p;
                EXPECT_EQ(5696u, st.line[p].payloadRate) << "pair " << p;
            }
        }
    }
};

// The reporter waits 5 s for a link-state reading when the close begins.
TEST_F(CloseDuringSnapshot, TheCommandInFlightIsAnsweredAndNoneFollows)
{
    eng_set_reporter_hook(holdAtPair);
    start();
    nextResults(1);
    g_holdPair = 1;
    ASSERT_TRUE(waitFor([] { return g_held.load(); })) << log();
    const size_t before = taken("CMD_PMD_LINKSTATEGET");
    arm("ack_delay", {{"id", CMD_PMD_LINKSTATEGET}, {"ms", 5000}});
    g_holdPair = -1;
    g_free = true;
    ASSERT_TRUE(waitFor([&] { return taken("CMD_PMD_LINKSTATEGET") > before; })) << log();
    const unsigned commands = idc().commandsTaken();
    const size_t results = rec().count(CALLBACK_RESULT);

    const int64_t took = close();
    const std::string l = log();
    EXPECT_LT(took, ENG_ACK_TIMEOUT_MS * kMs) << "the acknowledgement in flight, not its time-out\n" << l;
    EXPECT_EQ(0u, countOf(l, "wait ack timeout")) << l;
    EXPECT_EQ(commands, idc().commandsTaken()) << "no command after the close began";
    EXPECT_EQ(results, rec().count(CALLBACK_RESULT)) << "the snapshot the close cut short is not sent";
    EXPECT_TRUE(contains(l, "eng_close: eng_interface closed.\n")) << l;
    expectOnlyWholeReads();
}

// Acknowledgements of 200 ms, so the reporter is always within a snapshot of
// some three seconds: a close a little further into it each round.
TEST_F(CloseDuringSnapshot, ACloseAtAnyMomentEndsWithinAnAcknowledgement)
{
    std::string why;
    ASSERT_TRUE(sim().applyScenarioText(R"({"idc_ack_ms": {"all": 200}})", &why)) << why;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        rec().clear();
        start();
        nextResults(1);
        const int64_t at = nowNs() + round * 690 * kMs;
        ASSERT_TRUE(waitFor([&] { return nowNs() >= at; }));
        const int64_t took = close();
        const std::string l = log();
        EXPECT_LT(took, ENG_ACK_TIMEOUT_MS * kMs) << l;
        EXPECT_EQ(0u, countOf(l, "wait ack timeout")) << l;
        expectOnlyWholeReads();
        if (HasFailure())
            break;
    }
}

}  // namespace
