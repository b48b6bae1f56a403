// The reporter's work after the snapshot: the show-time counters and the
// deferred per-link steps that link events schedule.
#include "status_fixture.h"

using namespace b500test;

namespace {

// BeginAutoEnable only schedules a step for a link; the reporter carries it out in a later cycle.
// The tests therefore wait for a log line or a flag that the step leaves behind before they look
// at its other effects.
class ReporterSteps : public StatusSim {
protected:
    bool waitLog(const std::string& what)
    {
        return waitFor([&]() { return contains(log(), what); }, kWaitMs);
    }
    // A command the simulated controller took, by its trace line.
    bool traced(const std::string& cmd, const std::string& payload)
    {
        // Command and payload must stand in the same trace entry. A miss records the failure here,
        // with the whole trace, so callers need no message of their own.
        for (auto& e : idcTrace())
            if (contains(e.text, cmd) && contains(e.text, payload))
                return true;
        ADD_FAILURE() << sim().trace().dump("idc");
        return false;
    }
};

// The step is scheduled for link 1 alone, yet in EFM mode it opens the data path of both links of
// the two-pair test. Link 2 lies outside the test and stays closed.
TEST_F(ReporterSteps, EfmShowTimeEnablesAllLinksAndLeavesAtmOamOff)
{
    ASSERT_EQ(0, initDirect(1, 0));
    configure(SHDSL_TYPE_STU_C, SHDSL_2PAIR, SHDSL_MODE_EFM);
    BeginAutoEnable(1, SHDSL_AE_SHOWTIME);
    ASSERT_TRUE(waitLog("ATM-OAM: disabled.")) << log();
    const std::string l = log();
    EXPECT_TRUE(contains(l, "Enable All links..")) << l;
    EXPECT_FALSE(contains(l, "Enable ATM-OAM on channel")) << l;
    EXPECT_TRUE(idc().link(0).dataPath);
    EXPECT_TRUE(idc().link(1).dataPath);
    EXPECT_FALSE(idc().link(2).dataPath);
    // EFM counters of link 0 are read at show time; no ATM OAM result.
    nextResults(2);
    EXPECT_TRUE(traced("cmd CMD_DBGCOUNTERREAD tcid", "payload 00000000 0A000000"));
    EXPECT_EQ(0u, rec().count(CALLBACK_ATM_OAM));
}

// Unlike EFM, ATM mode opens only the link the step was scheduled for: link 1 gets its data path
// and ATM-OAM, link 0 stays closed although it belongs to the same two-pair test.
TEST_F(ReporterSteps, AtmShowTimeEnablesItsLinkWithAtmOamAndReportsTheOamResult)
{
    ASSERT_EQ(0, initDirect(0, 0));
    configure(SHDSL_TYPE_STU_C, SHDSL_2PAIR, SHDSL_MODE_ATM);
    BeginAutoEnable(1, SHDSL_AE_SHOWTIME);
    ASSERT_TRUE(waitLog("*** Enable ATM-OAM on channel 1: bEn=1 ***")) << log();
    EXPECT_FALSE(contains(log(), "Enable All links.."));
    EXPECT_TRUE(idc().link(1).dataPath);
    EXPECT_FALSE(idc().link(0).dataPath);
    const size_t oam = rec().count(CALLBACK_ATM_OAM);
    nextResults(3);
    // Three results normally bring three OAM reports; two are enough here because the count before
    // may have been taken in the middle of a cycle.
    EXPECT_GE(rec().count(CALLBACK_ATM_OAM), oam + 2) << "one a cycle at show time";
    for (auto& c : rec().calls())
        if (c.id == CALLBACK_ATM_OAM)
            EXPECT_EQ(116, c.len);
    EXPECT_TRUE(traced("cmd CMD_ATM_TC_LINKPMPARAMGET tcid", "payload 00000000"));
}

TEST_F(ReporterSteps, ImaShowTimeEnablesAllLinksResetsTheImaBlockAndLeavesAtmOamOff)
{
    ASSERT_EQ(0, initDirect(0, 0));
    configure(SHDSL_TYPE_STU_C, SHDSL_4PAIR, SHDSL_MODE_IMA, false);
    // Counted before the step is scheduled, so that FPGA accesses made during start-up do not pass
    // for the 14 or more of the IMA reset.
    const size_t writes = sim().trace().entries("fpga").size();
    BeginAutoEnable(0, SHDSL_AE_SHOWTIME);
    ASSERT_TRUE(waitLog("ATM-OAM: disabled.")) << log();
    const std::string l = log();
    EXPECT_TRUE(contains(l, "Enable All links..")) << l;
    EXPECT_TRUE(contains(l, "*** Enable ATM-OAM on channel 0: bEn=0 ***")) << l;
    EXPECT_TRUE(contains(l, "IMA: Reset all registers..")) << l;
    EXPECT_GE(sim().trace().entries("fpga").size(), writes + 14);
    bool started = false;
    for (auto& e : sim().trace().entries("ima"))
        started |= contains(e.text, "group start-up");
    EXPECT_TRUE(started);
    for (int n = 0; n < 4; ++n)
        EXPECT_TRUE(idc().link(n).dataPath) << n;
}

// All four links schedule the step, but only link 0, the group's master, may enable the EOC and
// configure the alarms.
TEST_F(ReporterSteps, AlarmConfigOnABondedGroupSetsUpTheMasterOnly)
{
    ASSERT_EQ(0, initDirect(0, 0));
    eng::f_bMpair.store(1);
    for (int n = 0; n < 4; ++n)
        eng::f_bMpairMapping[n].store(n);
    configure(SHDSL_TYPE_STU_C, SHDSL_4PAIR, SHDSL_MODE_ATM, false);
    for (int n = 0; n < 4; ++n)
        BeginAutoEnable(n, SHDSL_AE_ALARMCFG);
    // The other three links must be marked EOC ready as well, though nothing is enabled on them.
    // Once all four flags are set, the counts of exactly 1 below are final.
    ASSERT_TRUE(waitFor(
        []() {
            for (int n = 0; n < 4; ++n)
                if (!eng::f_bEOCReady[n].load())
                    return false;
            return true;
        },
        kWaitMs));
    const std::string l = log();
    EXPECT_EQ(1u, countOf(l, "*** Enable EOC on channel.."));
    EXPECT_TRUE(contains(l, "*** Enable EOC on channel.. 0")) << l;
    EXPECT_EQ(1u, countOf(l, "Begin config endpoint alarm...")) << l;
    EXPECT_FALSE(contains(l, "EOC: begin request inventory"));
}

// On an STU-R the same step asks the STU-C for its inventory in place of configuring the endpoint
// alarms. The payload's last byte, 02, is the EOC message id.
TEST_F(ReporterSteps, AlarmConfigOnAnSturEnablesTheEocAndAsksForTheInventory)
{
    ASSERT_EQ(0, initDirect(1, 0));
    configure(SHDSL_TYPE_STU_R, SHDSL_1PAIR, SHDSL_MODE_EFM, false);
    BeginAutoEnable(0, SHDSL_AE_ALARMCFG);
    ASSERT_TRUE(waitFor([]() { return eng::f_bEOCReady[0].load() == 1; },
                                kWaitMs));
    const std::string l = log();
    EXPECT_TRUE(contains(l, "*** Enable EOC on channel.. 0")) << l;
    EXPECT_TRUE(contains(l, "EOC: begin request inventory, STU-C: 0")) << l;
    EXPECT_TRUE(traced("cmd CMD_EOC_MESSAGE tcid", "payload 00000000 00022002"));
    EXPECT_FALSE(contains(l, "Begin config endpoint alarm"));
}

// Link 0 is scheduled for the link step with a test configured; without one the same step must do
// nothing, as the next test checks.
TEST_F(ReporterSteps, ADroppedStucLinkIsStartedAgain)
{
    ASSERT_EQ(0, initDirect(1, 0));
    configure(SHDSL_TYPE_STU_C, SHDSL_1PAIR, SHDSL_MODE_EFM, false);
    BeginAutoEnable(0, SHDSL_AE_LINK);
    ASSERT_TRUE(waitLog("start training for channel 0...")) << log();
}

TEST_F(ReporterSteps, NoStepRunsWithoutATest)
{
    ASSERT_EQ(0, initDirect(1, 0));
    BeginAutoEnable(0, SHDSL_AE_LINK);
    // That nothing happens can only be shown by letting time pass. The reporter's first cycle
    // comes 2 s after its start, so 3 model seconds include at least one cycle that could have run
    // the step.
    const int64_t until = nowNs() + 3 * b500::kNsPerSec;
    ASSERT_TRUE(waitFor([&]() { return nowNs() >= until; }, kWaitMs));
    EXPECT_FALSE(contains(log(), "start training for channel"));
    EXPECT_EQ(0u, rec().count(CALLBACK_RESULT));
}

}  // namespace
