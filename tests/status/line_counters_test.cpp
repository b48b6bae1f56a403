// The simulated chip's status readouts of a line in data, alone on the
// manual clock: clear-on-read per (link, Unit_ID), the per-second error
// model, the other unit's values behind the EOC, alarms and the LOSW drop.
#include "choices.h"
#include "line_counters.h"
#include "sim_fixture.h"
#include "trx4_wire.h"

#include <gtest/gtest.h>

using namespace b500test;

namespace {

// Counter_n of a 0x164 payload is word 3 + n; Status_CS word 2, Status_NS 21.
uint32_t w(const std::vector<uint8_t>& p, size_t i) { return trx4wire::getLe32(&p[4 * i]); }
uint32_t counter(const std::vector<uint8_t>& p, size_t n) { return w(p, 3 + n); }

// Runs a LineCounters on its own, with no engine around it. The two callbacks only record dropped
// pairs and events, so a test can count them, and model time moves only through seconds().
class LineCountersTest : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        lc_.reset(new sim::LineCounters(
            sim(), [this](int pair) { drops_.push_back(pair); },
            [this](uint16_t id, const std::vector<uint8_t>& p) { events_.push_back({id, p}); }));
        // With the walk off the reported margins stay at the line's own 12 and 10 dB, which the
        // exact comparisons rely on. Only the margin walk test turns it on.
        lc_->setWalk(false);
    }
    void TearDown() override
    {
        // lc_ goes first because it was built on sim() and its callbacks write into drops_ and
        // events_. Left to the destructor it would outlive both vectors, as it is declared before
        // them.
        lc_.reset();
        SimFixture::TearDown();
    }
    // The 2 km line: rate 5,696, 32-TCPAM, annex B.
    static sim::LineReadout line2km()
    {
        // Index 0 is the STU-C end and index 1 the STU-R end. The two ends differ in every value,
        // so a readout that swaps them fails.
        sim::LineReadout r;
        r.rateKbps = 5696;
        r.coding = 1;
        r.region = 1;
        r.attn[0] = 25;
        r.attn[1] = 26;
        r.pbo[0] = 1;
        r.pbo[1] = 2;
        r.margin[0] = 12;
        r.margin[1] = 10;
        return r;
    }
    // Steps one second at a time and polls after each, so that runs of seconds, such as those
    // behind unavailable seconds or the LOSW drop, are built up second by second instead of in one
    // jump.
    void seconds(int n)
    {
        for (int i = 0; i < n; ++i) {
            clock().advanceNs(b500::kNsPerSec);
            sim().poll();
        }
    }
    // The ASSERT leaves only this helper, not the test that called it; the test goes on, marked as
    // failed.
    void arm(const std::string& f, const sim::FaultParams& p)
    {
        std::string why;
        ASSERT_TRUE(sim().armFault(f, p, &why)) << why;
    }
    std::unique_ptr<sim::LineCounters> lc_;
    std::vector<int> drops_;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> events_;
};

// After 2 s at 100 errors a second both Unit_IDs have 200 violations pending. The read with
// Unit_ID 1 clears its own 200 and leaves those of Unit_ID 2. One more second gives Unit_ID 1 just
// the new 100, while the running total, which no read clears, stands at 300. Attenuation, margin
// and back-off are current values and survive a read.
TEST_F(LineCountersTest, EventCountersAreClearedOnReadPerLinkAndUnit)
{
    lc_->setTesterCo(0, true);
    lc_->setEocReady(0, true);
    lc_->lineUp(0, line2km());
    arm("errors", {{"pair", 0}, {"end", 0}, {"per_s", 100}, {"seconds", 3}});
    seconds(2);
    auto a = lc_->paramGet(0, 1);
    EXPECT_EQ(200u, counter(a, 3)) << "CV since training";
    EXPECT_EQ(2u, counter(a, 4));
    EXPECT_EQ(2u, counter(a, 5));
    EXPECT_EQ(25u, counter(a, 0)) << "values are current";
    EXPECT_EQ(12u, counter(a, 2));
    EXPECT_EQ(1u, counter(a, 16));
    EXPECT_EQ(2u, counter(a, 17));
    EXPECT_EQ(26u, counter(a, 8));
    EXPECT_EQ(10u, counter(a, 10));
    auto b = lc_->paramGet(0, 1);
    EXPECT_EQ(0u, counter(b, 3)) << "cleared by the read with Unit_ID 1";
    EXPECT_EQ(25u, counter(b, 0));
    auto c = lc_->paramGet(0, 2);
    EXPECT_EQ(200u, counter(c, 3)) << "Unit_ID 2 has its own read mark";
    seconds(1);
    EXPECT_EQ(100u, counter(lc_->paramGet(0, 1), 3));
    EXPECT_EQ(300u, lc_->totals(0, 0).cv);
    EXPECT_EQ(lc_->paramGet(0, 2), lc_->lastParamReply(0, 2));
}

TEST_F(LineCountersTest, SecondsOfABurstAndOfLosw)
{
    lc_->setTesterCo(0, true);
    lc_->setEocReady(0, true);
    // A drop time of 0 turns the drop off, so the pair stays in data for the whole run.
    lc_->setLoswDropS(0);
    lc_->lineUp(0, line2km());
    arm("errors", {{"pair", 0}, {"end", 0}, {"per_s", 100}, {"seconds", 12}});
    arm("losw", {{"pair", 0}, {"end", 1}, {"seconds", 2}});
    // 14 s outlast the 12 s burst, so the totals are final: 12 x 100 = 1200 violations. The run of
    // 12 severe seconds turns unavailable at its 10th, so seconds 10, 11 and 12 give 3. The 2 s of
    // LOSW at the other end count as errored, severe and LOSW seconds, but the run is too short
    // for unavailable ones.
    seconds(14);
    const sim::EndTotals c = lc_->totals(0, 0);
    EXPECT_EQ(1200u, c.cv);
    EXPECT_EQ(12u, c.es);
    EXPECT_EQ(12u, c.ses);
    EXPECT_EQ(3u, c.uas) << "the 10th second of a run of SES and later";
    EXPECT_EQ(0u, c.losws);
    const sim::EndTotals r = lc_->totals(0, 1);
    EXPECT_EQ(2u, r.es);
    EXPECT_EQ(2u, r.ses);
    EXPECT_EQ(2u, r.losws);
    EXPECT_EQ(0u, r.uas);
    EXPECT_TRUE(drops_.empty()) << "no drop when drops are off";
}

TEST_F(LineCountersTest, TheOtherUnitReadsZeroUntilTheEocIsReady)
{
    lc_->setTesterCo(1, false);  // STU-R tester: its own receiver is the STU-R's
    lc_->lineUp(1, line2km());
    // No "end" is given, so the errors strike both ends. The tester's own STU-R shows its 5 in
    // Counter_11, while the STU-C's Counter_3 reads 0 because the EOC is not ready.
    arm("errors", {{"pair", 1}, {"per_s", 5}, {"seconds", 1}});
    seconds(1);
    auto p = lc_->paramGet(1, 2);
    EXPECT_EQ(0u, counter(p, 0));
    EXPECT_EQ(0u, counter(p, 2));
    EXPECT_EQ(0u, counter(p, 3));
    EXPECT_EQ(0u, counter(p, 16));
    // The STU-R's values sit 8 counters above the STU-C's: attenuation 0 and 8, margin 2 and 10,
    // violations 3 and 11. The back-offs are at 16 and 17.
    EXPECT_EQ(26u, counter(p, 8));
    EXPECT_EQ(10u, counter(p, 10));
    EXPECT_EQ(5u, counter(p, 11));
    EXPECT_EQ(2u, counter(p, 17));
    lc_->setEocReady(1, true);
    p = lc_->paramGet(1, 2);
    EXPECT_EQ(25u, counter(p, 0));
    EXPECT_EQ(1u, counter(p, 16));
    lc_->lineDown(1);
    p = lc_->paramGet(1, 2);
    EXPECT_EQ(0u, counter(p, 10)) << "outside data mode no margin";
    auto st = lc_->statusGet(1, 0, sim::choices::kPortSubtypeCpe);
    EXPECT_EQ(0u, w(st, 2)) << "no rate outside data";
    EXPECT_EQ(0u, w(st, 6)) << "no constellation outside data";
}

TEST_F(LineCountersTest, StatusReadoutInData)
{
    lc_->lineUp(2, line2km());
    auto st = lc_->statusGet(2, 3, sim::choices::kPortSubtypeCo);
    // Word 2 is the rate and word 6 the constellation, the two that the test before expects to be
    // 0 once the line is down.
    const uint32_t expect[12] = {2, 0, 5696, 1, 1, 3, 1, 0, 1, 0, 4, sim::choices::kPortSubtypeCo};
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(expect[i], w(st, i)) << i;
}

TEST_F(LineCountersTest, AlarmBitsTheirEventsAndTheLoswDrop)
{
    lc_->setTesterCo(0, true);
    lc_->setEocReady(0, true);
    lc_->setAlarmMask(0, 255);
    sim::LineReadout r = line2km();
    r.attn[1] = 45;  // above the 40 dB threshold
    lc_->lineUp(0, r);
    // A step of 12 dB takes the STU-C's margin of 12 down to 0, which raises its margin bit. The
    // 45 dB set above raises the attenuation bit at the STU-R only.
    arm("noise_step", {{"pair", 0}, {"end", 0}, {"db", 12}});
    seconds(1);
    EXPECT_EQ(sim::choices::kStatusMargin, lc_->statusBits(0, 0));
    EXPECT_EQ(sim::choices::kStatusAttn, lc_->statusBits(0, 1));
    auto ls = lc_->linkStateGet(0, 1);
    EXPECT_EQ(sim::choices::kStatusMargin, w(ls, 2));
    EXPECT_EQ(sim::choices::kStatusAttn, w(ls, 3));
    ASSERT_EQ(2u, events_.size());
    EXPECT_EQ(0x603, events_[0].first);
    EXPECT_EQ(1u, w(events_[0].second, 1));
    EXPECT_EQ(sim::choices::kStatusMargin, w(events_[0].second, 3));
    seconds(1);
    EXPECT_EQ(2u, events_.size()) << "no event without a change";

    // The fault lasts 5 s, longer than the 3 s limit, so it is the limit and not the fault's end
    // that decides. After 2 s the LOSW bit has joined the attenuation bit and the link is still
    // up; the third second drops it.
    arm("losw", {{"pair", 0}, {"end", 1}, {"seconds", 5}});
    seconds(2);
    EXPECT_TRUE(drops_.empty());
    EXPECT_EQ(sim::choices::kStatusAttn | sim::choices::kStatusLosw, lc_->statusBits(0, 1));
    seconds(1);
    ASSERT_EQ(1u, drops_.size()) << "3 s of LOSW drop the link";
    EXPECT_EQ(0, drops_[0]);
    EXPECT_FALSE(lc_->up(0));
}

TEST_F(LineCountersTest, MarginWalksInQuarterStepsWithinTwoDecibels)
{
    lc_->setWalk(true);
    lc_->lineUp(0, line2km());
    // Both start outside the range a margin can take here, so the first sample replaces them.
    // Around the line's 12 dB the walk may then reach 10 to 14.
    int lo = 100, hi = -100;
    for (int i = 0; i < 200; ++i) {
        seconds(1);
        const int m = lc_->reportedMargin(0, 0);
        lo = std::min(lo, m);
        hi = std::max(hi, m);
    }
    EXPECT_GE(lo, 10);
    EXPECT_LE(hi, 14);
    EXPECT_LT(lo, hi) << "it moves";
    // A pinned margin overrides the walk, which is still on: the next second reports exactly 0.
    arm("margin_set", {{"pair", 0}, {"end", 0}, {"db", 0}});
    seconds(1);
    EXPECT_EQ(0, lc_->reportedMargin(0, 0));
}

// A scenario may pin the margin below the LOSW limit (down to the model's
// floor): LOSW follows after 3 s there.
TEST_F(LineCountersTest, MarginBelowTheLoswLimitFromAScenario)
{
    lc_->lineUp(0, line2km());
    std::string why;
    ASSERT_TRUE(sim().applyScenarioText(R"({"faults": [{"name": "margin_set", "pair": 0, "end": 0, "db": -20}]})", &why))
        << why;
    seconds(1);
    EXPECT_EQ(-20, lc_->reportedMargin(0, 0));
    EXPECT_FALSE(lc_->statusBits(0, 0) & sim::choices::kStatusLosw);
    seconds(2);
    EXPECT_TRUE(lc_->statusBits(0, 0) & sim::choices::kStatusLosw);
}

}  // namespace
