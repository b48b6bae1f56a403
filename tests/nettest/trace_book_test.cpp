// Matching of traceroute answers to steps.
#include "trace_book.h"

#include <gtest/gtest.h>

namespace {

using namespace tracebook;

TraceAnswerInfo te(int step)
{
    return {TRACE_TIME_EXCEEDED, static_cast<uint16_t>(step + 1), 1};
}

TraceAnswerInfo echo(int step)
{
    return {TRACE_ECHO_REPLY, static_cast<uint16_t>(step + 1), 0};
}

const uint8_t kR1[4] = {10, 0, 1, 1};
const uint8_t kR2[4] = {10, 0, 2, 1};
const uint8_t kTarget[4] = {10, 0, 9, 9};

TEST(TraceBook, ChainAnswersAdvanceAndTheTargetEnds)
{
    Table t;
    t.reset(10);
    t.setStep(1);
    t.noteProbe(1, 1000);
    EXPECT_EQ(t.apply(te(1), kR1, 4, 3500), kAdvanced);
    EXPECT_EQ(t.step(), 2);
    t.noteProbe(2, 4000);
    EXPECT_EQ(t.apply(te(2), kR2, 4, 9000), kAdvanced);
    t.noteProbe(3, 10000);
    EXPECT_EQ(t.apply(echo(3), kTarget, 4, 12000), kFinished);
    EXPECT_EQ(t.step(), 3);
    EXPECT_EQ(t.respMs(1), 2);
    EXPECT_EQ(t.respMs(2), 5);
    EXPECT_EQ(t.respMs(3), 2);
    EXPECT_EQ(0, memcmp(t.hop(3)->addr, kTarget, 4));
}

TEST(TraceBook, LateAnswersFillOnlyTheirOwnEmptyEntry)
{
    Table t;
    t.reset(10);
    t.setStep(1);
    t.noteProbe(1, 1000);
    EXPECT_EQ(t.apply(te(1), kR1, 4, 2000), kAdvanced);
    t.noteProbe(2, 3000);
    t.setStep(3);   // step 2 timed out
    t.noteProbe(3, 3000000);

    // Step 2's answer arrives during step 3: TTL 2 filled, the step kept.
    EXPECT_EQ(t.apply(te(2), kR2, 4, 3000100), kFilled);
    EXPECT_EQ(t.step(), 3);
    EXPECT_EQ(0, memcmp(t.hop(2)->addr, kR2, 4));
    // A second late answer for step 1 changes nothing.
    EXPECT_EQ(t.apply(te(1), kR2, 4, 3000200), kIgnored);
    EXPECT_EQ(0, memcmp(t.hop(1)->addr, kR1, 4));
    // Answers for steps never probed or beyond the current one are ignored.
    EXPECT_EQ(t.apply(te(4), kR2, 4, 3000300), kIgnored);
    EXPECT_EQ(t.apply(te(0), kR2, 4, 3000300), kIgnored);
    EXPECT_EQ(t.apply({TRACE_TIME_EXCEEDED, 0, 1}, kR2, 4, 3000300), kIgnored);
    // An echo reply for an earlier step ends the trace there.
    EXPECT_EQ(t.apply(echo(2), kTarget, 4, 3000400), kFinished);
    EXPECT_EQ(t.step(), 2);
}

TEST(TraceBook, LastStepWaitsAndHopMaxIsBounded)
{
    Table t;
    t.reset(2);
    t.setStep(2);
    t.noteProbe(2, 1000);
    EXPECT_EQ(t.apply(te(2), kR2, 4, 2000), kFilled);
    EXPECT_EQ(t.step(), 2);

    EXPECT_EQ(clampHopMax(61), 60);
    EXPECT_EQ(clampHopMax(60), 60);
    EXPECT_EQ(clampHopMax(0), 0);
    EXPECT_EQ(clampHopMax(-4), -4);
    t.reset(255);
    EXPECT_EQ(t.hopMax(), 60);
    EXPECT_EQ(t.hop(61), nullptr);
    EXPECT_EQ(t.hop(0), nullptr);
}

}  // namespace
