// The status snapshot on the simulated chip with fixed test lines: values of
// both ends for either role, counters equal to the simulator's totals, alarms,
// validity, the per-pair read flag, and RESET and retrain meeting a snapshot.
#include "status_fixture.h"

#include "fpga.h"
#include "trx4_status.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace b500test;

namespace {

// Checks one end whose margin has not moved since the retrain: maximum and minimum must both equal
// the current value. Transmit power is in tenths of a dBm.
void expectEnd(const stLineEndStatus& e, int snr, int attn, int tx, int raw, const char* what)
{
    EXPECT_EQ(snr, e.snr) << what;
    EXPECT_EQ(attn, e.attn) << what;
    EXPECT_EQ(tx, e.txPower) << what;
    EXPECT_EQ(raw, e.rawSnr) << what;
    EXPECT_EQ(1, e.bValid) << what;
    EXPECT_EQ(1, e.bValidMax) << what;
    EXPECT_EQ(snr, e.maxSnr) << what;
    EXPECT_EQ(snr, e.minSnr) << what;
}

class Snapshot : public StatusSim {
protected:
    // Rows that count what the reporter read in each model second before a
    // change: a model second of the usual fast clock is a few real
    // milliseconds, less than a busy machine may keep the reporter waiting.
    void slowClock() { b500::setClock(std::make_shared<b500::ScaledClock>(std::min(10.0, timeScale()))); }
};

// Each pair carries 5,696 kbit/s of payload and 8 more on the line, so two pairs give 2 x 5,704 =
// 11,408 and 2 x 5,696 = 11,392.
TEST_F(Snapshot, StucValuesOfBothEndsOnTwoPairs)
{
    ASSERT_EQ(0, initDirect(1, 0));
    lineUp(0, true);
    lineUp(1, true);
    configure(SHDSL_TYPE_STU_C, SHDSL_2PAIR, SHDSL_MODE_EFM);
    const stModemStatus st = nextResults(3);
    EXPECT_EQ(SHDSL_TYPE_STU_C, st.summary.modem_type);
    EXPECT_EQ(SHDSL_MODE_EFM, st.summary.bondingType);
    EXPECT_EQ(11408u, st.summary.totalLineRate);
    EXPECT_EQ(11392u, st.summary.totalPayloadRate);
    EXPECT_EQ(1, st.bShowTime);
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(SHDSL_ST_DATA, st.summary.lineStatus[p]);
        EXPECT_EQ(5696u, st.line[p].payloadRate);
        EXPECT_EQ(5704u, st.line[p].lineRate);
        EXPECT_EQ(TCPAM_32, st.line[p].tcpam);
        // Near is the STU-C. On annex B at this rate the power is 14.5 dBm less the back-off: 145
        // - 10 = 135 near and 145 - 20 = 125 far. The raw SNR adds 29 to the margin for 32-TCPAM:
        // 12 + 29 = 41 and 10 + 29 = 39.
        expectEnd(st.line[p].near, 12, 25, 135, 41, "near");
        expectEnd(st.line[p].far, 10, 26, 125, 39, "far");
        EXPECT_EQ(1u, st.errNear[p].bValid);
        EXPECT_EQ(1u, st.errFar[p].bValid);
        EXPECT_EQ(1u, st.alarmNear[p].bValid);
        EXPECT_EQ(1u, st.alarmFar[p].bValid);
        EXPECT_EQ(0, st.line[p].bValid) << "not filled by the engine";
    }
    EXPECT_EQ(0u, st.line[2].payloadRate) << "pairs above the test stay 0";

    // The own status kept for EOC status replies uses the STU-C back-off.
    pthread_mutex_lock(&eng::d_lock);
    // Copied under d_lock because the reporter may be writing the same record; the checks then run
    // on the copy. loop_id counts from 1, so link 0 is loop 1.
    const EOC_FULL_STAT own = eng::f_stat_C[0];
    pthread_mutex_unlock(&eng::d_lock);
    EXPECT_EQ(12, own.snr);
    EXPECT_EQ(25, own.attn);
    EXPECT_EQ(1, own.pbo);
    EXPECT_EQ(1, own.loop_id);
    EXPECT_EQ(1, own.bValid);
}

// For an STU-R tester near and far change places: near now shows the line's index 1 values. With
// no EOC report the far values and alarms are invalid, while the far error counters are already
// valid and hold 0.
TEST_F(Snapshot, SturNearValuesAndFarEndInvalidUntilTheEoc)
{
    ASSERT_EQ(0, initDirect(1, 0));
    lineUp(0, false);
    lineUp(1, false);
    configure(SHDSL_TYPE_STU_R_AUTO, SHDSL_2PAIR, SHDSL_MODE_EFM);
    const stModemStatus st = nextResults(2);
    EXPECT_EQ(SHDSL_TYPE_STU_R_AUTO, st.summary.modem_type);
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        expectEnd(st.line[p].near, 10, 26, 125, 39, "near");
        EXPECT_EQ(0, st.line[p].far.bValid);
        EXPECT_EQ(0u, st.alarmFar[p].bValid);
        EXPECT_EQ(1u, st.errFar[p].bValid) << "follows in data and EOC ready";
        EXPECT_EQ(0u, st.errFar[p].crcErr);
        EXPECT_EQ(0u, st.errFar[p].errSec);
    }
    // The full status request went to the chip on each link (12, STU-R to STU-C).
    bool asked = false;
    // Looks for the request on link 1, the first payload byte; the last byte, 0C, is message 12.
    for (auto& e : idcTrace())
        asked |= contains(e.text, "cmd CMD_EOC_MESSAGE tcid") && contains(e.text, "payload 01000000 0002210C");
    EXPECT_TRUE(asked) << sim().trace().dump("idc");
}

// What the EOC leaves for an STU-R tester: the far end's counters as last
// reported (16-bit code violations, 8-bit seconds, both wrapping).
void setFarReport(int link, uint32_t crc, uint32_t es)
{
    // One lock spans both records, so a snapshot sees either the whole old report or the whole new
    // one.
    pthread_mutex_lock(&eng::d_lock);
    eng::f_ErrorC[link].crcErr = crc;
    eng::f_ErrorC[link].errSec = es;
    eng::f_ErrorC[link].bValid = 1;
    eng::f_stC[link].snr = 9;
    eng::f_stC[link].txPower = 3;  // the far end's back-off, in this field
    eng::f_stC[link].bValid = 1;
    pthread_mutex_unlock(&eng::d_lock);
}

// The far end reports running counters, so the engine adds differences. From 65530 to 4 in 16 bits
// is 4 - 65530 + 65536 = 10, and from 250 to 4 in 8 bits is 4 - 250 + 256 = 10. The first report
// only sets the baseline; counting it would show 65530 errors that may be older than the test.
TEST_F(Snapshot, SturFarCountersAreDeltasAcrossTheWrapAfterABaseline)
{
    ASSERT_EQ(0, initDirect(1, 0));
    lineUp(0, false);
    configure(SHDSL_TYPE_STU_R, SHDSL_1PAIR, SHDSL_MODE_EFM);
    setFarReport(0, 65530, 250);
    stModemStatus st = nextResults(2);
    EXPECT_EQ(0u, st.errFar[0].crcErr) << "the first report after the retrain is the baseline";
    EXPECT_EQ(0u, st.errFar[0].errSec);
    EXPECT_EQ(1, st.line[0].far.bValid);
    // The txPower field of the report holds a back-off of 3 dB, which the snapshot turns into a
    // power: 145 - 30 = 115. Raw SNR is 9 + 29 = 38.
    EXPECT_EQ(115, st.line[0].far.txPower) << "back-off 3 dB at 5,696 kbit/s, annex B";
    EXPECT_EQ(38, st.line[0].far.rawSnr);
    setFarReport(0, 4, 4);
    st = nextResults(2);
    EXPECT_EQ(10u, st.errFar[0].crcErr);
    EXPECT_EQ(10u, st.errFar[0].errSec);
    EXPECT_EQ(1, st.bNewErrors != 0 || st.errFar[0].crcErr == 10u);
    // RESET keeps the baseline: the next report adds only its own delta.
    eng_reset();
    setFarReport(0, 6, 4);
    st = nextResults(2);
    EXPECT_EQ(2u, st.errFar[0].crcErr);
    EXPECT_EQ(0u, st.errFar[0].errSec);
}

TEST_F(Snapshot, StucCountersEqualTheSimulatorsTotals)
{
    // Set before initDirect, so the engine starts on the slower clock and does not change pace
    // halfway.
    slowClock();
    ASSERT_EQ(0, initDirect(1, 0));
    lineUp(0, true);
    lineUp(1, true);
    configure(SHDSL_TYPE_STU_C, SHDSL_2PAIR, SHDSL_MODE_EFM);
    nextResults(2);
    armLine("errors", {{"pair", 0}, {"end", 0}, {"per_s", 100}, {"seconds", 12}});
    armLine("losw", {{"pair", 1}, {"end", 1}, {"seconds", 2}});
    bool farLoswSeen = false;
    size_t newErrors = 0;
    // Waits on the model's own seconds, since real time says little about them. 18 s leave room
    // for the cycles before the faults were armed and for the whole 12 s burst. The simulator's
    // mutex is held because the test thread reads state that the simulator changes.
    ASSERT_TRUE(waitFor(
        [&]() {
            std::lock_guard<std::recursive_mutex> g(sim().mutex());
            return lines().seconds(0) >= 18;
        },
        kWaitMs));
    nextResults(2);
    // LOSW lasts 2 s and is over by the last result, so every result received is searched for it.
    for (auto& c : rec().calls()) {
        if (c.id != CALLBACK_RESULT)
            continue;
        const auto s = c.as<stModemStatus>();
        farLoswSeen |= s.alarmFar[1].cur[ALARM_ID_LOSW] == 1;
        newErrors += s.bNewErrors != 0;
    }
    const stModemStatus st = lastResult();
    const sim::EndTotals c = totals(0, 0);
    EXPECT_EQ(1200u, c.cv);
    EXPECT_EQ(c.cv, st.errNear[0].crcErr);
    EXPECT_EQ(12u, st.errNear[0].errSec);
    EXPECT_EQ(12u, st.errNear[0].sevErrSec);
    // The 12 severe seconds form one run; its 10th, 11th and 12th count as unavailable.
    EXPECT_EQ(3u, st.errNear[0].unavalilableSec);
    EXPECT_EQ(2u, st.errFar[1].errSec);
    EXPECT_EQ(2u, st.errFar[1].sevErrSec);
    EXPECT_EQ(2u, st.errFar[1].loswSec);
    EXPECT_EQ(0u, st.errNear[1].loswSec);
    EXPECT_TRUE(farLoswSeen);
    EXPECT_GE(st.alarmFar[1].his[ALARM_ID_LOSW], 1u);
    // The history counts the snapshots that saw the alarm on, not seconds, so a fault of 2 s may
    // give one count more or less than 2.
    EXPECT_LE(st.alarmFar[1].his[ALARM_ID_LOSW], 3u);
    EXPECT_EQ(0u, st.alarmFar[1].cur[ALARM_ID_LOSW]);
    // The 12 error seconds flag the results that carry them; a busy machine
    // can fold several seconds into one cycle, so only the flag is checked.
    EXPECT_GE(newErrors, 1u);
    EXPECT_EQ(SHDSL_ST_DATA, st.summary.lineStatus[1]) << "2 s of LOSW do not drop the link";
}

// One second more of LOSW than in the test before makes the difference: pair 1 goes idle with rate
// 0 and invalid alarms, and pair 0 stays in data.
TEST_F(Snapshot, ThreeSecondsOfLoswDropTheLink)
{
    slowClock();
    ASSERT_EQ(0, initDirect(1, 0));
    lineUp(0, true);
    lineUp(1, true);
    configure(SHDSL_TYPE_STU_C, SHDSL_2PAIR, SHDSL_MODE_EFM);
    nextResults(2);
    armLine("losw", {{"pair", 1}, {"end", 1}, {"seconds", 3}});
    ASSERT_TRUE(waitFor([&]() { return idc().link(1).state == 0; })) << log();
    const stModemStatus st = nextResults(2);
    EXPECT_EQ(SHDSL_ST_IDLE, st.summary.lineStatus[1]);
    EXPECT_EQ(0u, st.line[1].payloadRate);
    EXPECT_EQ(0u, st.alarmNear[1].bValid);
    EXPECT_EQ(SHDSL_ST_DATA, st.summary.lineStatus[0]);
    // Two and not three, because the third second is the one that takes the link down and its
    // count may no longer be read.
    EXPECT_GE(st.errFar[1].loswSec, 2u) << "the seconds before the drop were read";
}

// Errors on pair 0 while the test has not reached show time (pair 1 still
// trains): the STU-C counts nothing, the STU-R's own receiver counts them.
class BeforeShowTime : public StatusSim, public testing::WithParamInterface<bool> {};

TEST_P(BeforeShowTime, OnlyTheSturNearCountsErrors)
{
    const bool stuc = GetParam();
    ASSERT_EQ(0, initDirect(1, 0));
    lineUp(0, stuc);
    // The last argument keeps the test short of show time; it is in this phase that the two roles
    // differ.
    configure(stuc ? SHDSL_TYPE_STU_C : SHDSL_TYPE_STU_R, SHDSL_2PAIR, SHDSL_MODE_EFM, false);
    nextResults(2);
    // Without an "end" the fault strikes both receivers, so the same line serves either role: 3 s
    // at 7 errors give 21 at each end.
    armLine("errors", {{"pair", 0}, {"per_s", 7}, {"seconds", 3}});
    // Waits until the tester's own receiver, index 0 for an STU-C and 1 for an STU-R, has the full
    // 21. The STU-C's 0 is then a choice of the engine and not errors still to come.
    ASSERT_TRUE(waitFor([&]() { return totals(0, stuc ? 0 : 1).cv >= 21; },
                                kWaitMs));
    const stModemStatus st = nextResults(2);
    EXPECT_EQ(stuc ? 0u : 21u, st.errNear[0].crcErr);
}

INSTANTIATE_TEST_SUITE_P(Roles, BeforeShowTime, testing::Values(true, false));

// Both attenuations, 45 and 46 dB, exceed the 40 dB threshold for good, so each snapshot adds one
// to the history; b must be the snapshot right after a for the difference of exactly 1. The 12 dB
// step takes the far margin from 10 to -2 and leaves the near one at 12.
TEST_F(Snapshot, AttenuationAndMarginAlarmsCountEverySnapshot)
{
    ASSERT_EQ(0, initDirect(1, 0));
    sim::LineReadout r = line2km();
    r.attn[0] = 45;
    r.attn[1] = 46;
    lineUp(0, true, r);
    configure(SHDSL_TYPE_STU_C, SHDSL_1PAIR, SHDSL_MODE_EFM);
    armLine("noise_step", {{"pair", 0}, {"end", 1}, {"db", 12}});
    const stModemStatus a = nextResults(3);
    const stModemStatus b = nextResults(1);
    EXPECT_EQ(1u, a.alarmNear[0].cur[ALARM_ID_ATTN]);
    EXPECT_EQ(1u, a.alarmFar[0].cur[ALARM_ID_ATTN]);
    EXPECT_EQ(a.alarmNear[0].his[ALARM_ID_ATTN] + 1, b.alarmNear[0].his[ALARM_ID_ATTN]);
    EXPECT_EQ(a.alarmFar[0].his[ALARM_ID_ATTN] + 1, b.alarmFar[0].his[ALARM_ID_ATTN]);
    EXPECT_EQ(1u, b.alarmFar[0].cur[ALARM_ID_SNR]) << "noise step: margin below 1 dB";
    EXPECT_EQ(0u, b.alarmNear[0].cur[ALARM_ID_SNR]);
}

// The chip also answers 0 for a margin it does not have, for example outside data mode. The engine
// cannot tell the two apart, so it marks the end invalid even with the line in data.
TEST_F(Snapshot, AZeroMarginIsNoReading)
{
    ASSERT_EQ(0, initDirect(1, 0));
    lineUp(0, true);
    configure(SHDSL_TYPE_STU_C, SHDSL_1PAIR, SHDSL_MODE_EFM);
    armLine("margin_set", {{"pair", 0}, {"end", 1}, {"db", 0}});
    armLine("margin_set", {{"pair", 0}, {"end", 0}, {"db", 0}});
    // The pinned margins show only once the model has run a further second, so the test waits for
    // both ends before it asks for results.
    ASSERT_TRUE(waitFor(
        [&]() {
            std::lock_guard<std::recursive_mutex> g(sim().mutex());
            return lines().reportedMargin(0, 0) == 0 && lines().reportedMargin(0, 1) == 0;
        },
        kWaitMs));
    const stModemStatus st = nextResults(2);
    EXPECT_EQ(0, st.line[0].near.bValid);
    EXPECT_EQ(0, st.line[0].far.bValid);
}

// Pair 0 has long been read when pair 2 comes up. With one flag shared by all pairs, pair 2 would
// pass as valid in its first readable cycle; pair 1, which stays down, must not become valid at
// all.
TEST_F(Snapshot, EachPairReadsItsNearValuesFromItsOwnSecondReadableCycle)
{
    ASSERT_EQ(0, initDirect(1, 0));
    lineUp(0, true);
    configure(SHDSL_TYPE_STU_C, SHDSL_3PAIR, SHDSL_MODE_EFM);
    nextResults(2);
    lineUp(2, true);  // pair 1 never comes up
    const size_t from = rec().count(CALLBACK_RESULT);
    nextResults(3);
    std::vector<int> valid;
    size_t k = 0;
    for (auto& c : rec().calls())
        if (c.id == CALLBACK_RESULT && k++ >= from)
            valid.push_back(c.as<stModemStatus>().line[2].near.bValid);
    ASSERT_GE(valid.size(), 3u);
    // The first snapshot may still see the link coming up; from the first
    // readable one, the next is valid.
    auto first = std::find(valid.begin(), valid.end(), 1);
    ASSERT_NE(valid.end(), first);
    // At most two results come before the first valid one: one that still sees the link coming up
    // and one that is its first readable cycle.
    EXPECT_LE(first - valid.begin(), 2);
    EXPECT_EQ(1, lastResult().line[0].near.bValid);
    EXPECT_EQ(0, lastResult().line[1].near.bValid);
}

// --- RESET and retrain meeting a snapshot ----------------------------------------------

std::mutex g_holdLock;
// g_held and g_release are guarded by g_holdLock and signalled through this condition, in both
// directions: the reporter announces that it is held, the test that it may go on.
std::condition_variable g_holdCv;
bool g_held = false;
bool g_release = false;
// The reporter point to stop at, set by the test while the reporter runs; -1 stops nowhere.
std::atomic<int> g_holdAt{-1};
std::atomic<int> g_cycles{0};

// Runs on the reporter thread and parks it at the chosen point until release(). Cycles are counted
// first, so they count even when no hold is set. The read point is passed once per link and only
// link 0 holds there. Once g_release is set the hook lets everything pass, so a test gets one
// hold.
void holdReporter(EngReporterPoint point, int link)
{
    if (point == ENG_REPORTER_CYCLE)
        ++g_cycles;
    if (static_cast<int>(point) != g_holdAt.load() || (point == ENG_REPORTER_READ && link != 0))
        return;
    std::unique_lock<std::mutex> l(g_holdLock);
    if (g_release)
        return;
    g_held = true;
    g_holdCv.notify_all();
    // The limit of 60 real seconds keeps a failed test from parking the reporter for ever.
    g_holdCv.wait_for(l, std::chrono::seconds(60), [] { return g_release; });
}

class SnapshotHold : public StatusSim {
protected:
    void SetUp() override
    {
        StatusSim::SetUp();
        // Cleared before initDirect starts a reporter, so flags left by an earlier test cannot let
        // it through unheld.
        g_held = g_release = false;
        g_holdAt.store(-1);
        eng_set_reporter_hook(holdReporter);
    }
    void TearDown() override
    {
        // A test that leaves early through an ASSERT may still hold the reporter; it must run
        // again before the fixture is taken down.
        release();
        StatusSim::TearDown();
    }
    bool waitHeld()
    {
        std::unique_lock<std::mutex> l(g_holdLock);
        return g_holdCv.wait_for(l, std::chrono::seconds(60), [] { return g_held; });
    }
    void release()
    {
        std::lock_guard<std::mutex> l(g_holdLock);
        g_release = true;
        g_holdCv.notify_all();
    }
};

// The reporter is stopped after it has read the chip's counters and before it adds them, and RESET
// runs in that gap. If the snapshot then stored a sum formed from the old total, the reset would
// be lost.
TEST_F(SnapshotHold, AResetBetweenReadAndAddIsNotUndone)
{
    ASSERT_EQ(0, initDirect(1, 0));
    lineUp(0, true);
    configure(SHDSL_TYPE_STU_C, SHDSL_1PAIR, SHDSL_MODE_EFM);
    armLine("errors", {{"pair", 0}, {"end", 0}, {"per_s", 100}, {"seconds", 1000}});
    // At least 500 violations, five seconds' worth, must have been reported first, so that a total
    // that survived the reset stands clear of the limit of 300 below. Walking backwards judges the
    // latest result only.
    ASSERT_TRUE(rec().waitUntil([](const std::vector<CallbackCall>& calls) {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->id == CALLBACK_RESULT)
                return it->as<stModemStatus>().errNear[0].crcErr >= 500;
        return false;
    }, kWaitMs));
    g_holdAt.store(ENG_REPORTER_READ);
    ASSERT_TRUE(waitHeld());
    eng_reset();
    // Counted while the reporter is still held, so the next result is certain to be the one the
    // reset met.
    const size_t have = rec().count(CALLBACK_RESULT);
    release();
    ASSERT_TRUE(waitCallback(CALLBACK_RESULT, have + 1));
    const stModemStatus st = lastResult();
    EXPECT_LE(st.errNear[0].crcErr, 300u) << "only what was read since the reset";
    EXPECT_EQ(1, st.line[0].near.bValid) << "values kept";
    EXPECT_EQ(1, st.line[0].near.bValidMax) << "extremes kept";
}

// The snapshot is held just after it marked itself busy. The test then plays the retrain's part:
// it must see the busy flag, the held snapshot must still deliver its result, and no later cycle
// may begin another.
TEST_F(SnapshotHold, ARetrainWaitsForTheSnapshotAndNoneStartsAfterIt)
{
    ASSERT_EQ(0, initDirect(1, 0));
    lineUp(0, true);
    configure(SHDSL_TYPE_STU_C, SHDSL_1PAIR, SHDSL_MODE_EFM);
    nextResults(1);
    g_holdAt.store(ENG_REPORTER_BUSY);
    ASSERT_TRUE(waitHeld());
    // The retrain's side of the hand-over: g_retrain off under d_lock, then
    // it must see the snapshot busy.
    pthread_mutex_lock(&eng::d_lock);
    // Switching off and looking at the busy flag happen under one hold of d_lock. Otherwise a
    // snapshot could begin between the two and run into the retrain unseen.
    eng::g_retrain.store(0);
    const int busy = eng::f_bGetBusy.load();
    pthread_mutex_unlock(&eng::d_lock);
    EXPECT_EQ(1, busy);
    const size_t have = rec().count(CALLBACK_RESULT);
    release();
    // The held snapshot completes; the retrain's wait ends.
    ASSERT_TRUE(waitFor([]() { return eng::f_bGetBusy.load() == 0; }, kWaitMs));
    const size_t after = rec().count(CALLBACK_RESULT);
    // Exactly one more result: the held snapshot's own, delivered before the busy flag went back
    // to 0.
    EXPECT_EQ(have + 1, after);
    // Three more cycles pass without a snapshot.
    const int cycles = g_cycles.load();
    // The reporter keeps cycling with g_retrain off, so three counted cycles prove that it had the
    // chance to take a snapshot and did not.
    ASSERT_TRUE(waitFor([&]() { return g_cycles.load() >= cycles + 3; }, kWaitMs));
    EXPECT_EQ(after, rec().count(CALLBACK_RESULT));
}

// The dump works without a configured test; the line only has to be up. The logged 25 and 1 are
// the STU-C's attenuation and back-off, and Status_NS appears twice, once for each unit.
TEST_F(Snapshot, DiagnosticsDumpBothUnitsOfLinkZero)
{
    ASSERT_EQ(0, initDirect(1, 0));
    lineUp(0, true);
    stModemStatus st{};
    EXPECT_EQ(0, eng_getLineStatus(SHDSL_TYPE_STU_C, &st));
    const std::string l = log();
    const size_t local = l.find("================ Local ================");
    const size_t remote = l.find("================ Remote ================");
    ASSERT_NE(std::string::npos, local) << l;
    ASSERT_NE(std::string::npos, remote) << l;
    EXPECT_LT(local, remote);
    EXPECT_NE(std::string::npos, l.find("==== 25      : STU-C: Attenuation(sParamGet.Counter_0)")) << l;
    EXPECT_NE(std::string::npos, l.find("==== 1       : STU-C: power back-off value(sParamGet.Counter_16)")) << l;
    EXPECT_EQ(2u, countOf(l, "(sParamGet.Status_NS)"));
}


// --- IMA summary --------------------------------------------------------------------------

class ImaSummary : public StatusSim {
protected:
    // Four pairs in data behind the ATM image, the IMA block set up as show
    // time does it, and the far end as given.
    void imaUp(bool partnerIma, bool eci)
    {
        ASSERT_EQ(0, initDirect(0, 0));
        for (int p = 0; p < 4; ++p)
            lineUp(p, true);
        // The far end's behaviour and the old style flag are set before the IMA block is reset, so
        // the group starts up under the conditions the test asks for.
        sim().setImaInputs({0xF, partnerIma, 4});
        eng::f_bOldstyle.store(eci ? 1 : 0);
        fpga_ima_reset_txrx();
        configure(SHDSL_TYPE_STU_C, SHDSL_4PAIR, SHDSL_MODE_IMA);
    }
};

TEST_F(ImaSummary, GroupAndLinkStatesFromTheFpga)
{
    imaUp(true, false);
    // The group needs several cycles to start up, so the test waits for a latest result with both
    // ends operational instead of for a fixed number of results.
    ASSERT_TRUE(rec().waitUntil([](const std::vector<CallbackCall>& calls) {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->id == CALLBACK_RESULT) {
                const auto s = it->as<stModemStatus>();
                return s.ima.grp_ne == IMA_GRP_OPERATIONAL && s.ima.grp_fe == IMA_GRP_OPERATIONAL;
            }
        return false;
    }, kWaitMs)) << log();
    const stModemStatus st = lastResult();
    EXPECT_EQ(SHDSL_MODE_IMA, st.summary.bondingType);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(7, st.ima.link_ne[n].ts) << n;
        EXPECT_EQ(7, st.ima.link_ne[n].rs) << n;
    }
    EXPECT_GE(rec().count(CALLBACK_ATM_OAM), 1u);
}

// The partner does not speak IMA here, so the near group could not become operational by itself:
// its state and the link states of 7 are forced. The far group is still what the FPGA reports.
TEST_F(ImaSummary, EciOnFourPairsForcesTheNearGroupAndReadsTheFar)
{
    imaUp(false, true);
    const stModemStatus st = nextResults(3);
    EXPECT_EQ(SHDSL_MODE_IMA_ECI, st.summary.bondingType);
    EXPECT_EQ(IMA_GRP_OPERATIONAL, st.ima.grp_ne);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(7, st.ima.link_ne[n].ts) << n;
        EXPECT_EQ(7, st.ima.link_ne[n].rs) << n;
        EXPECT_EQ(0, st.ima.link_ne[n].rdi) << n;
    }
    EXPECT_NE(IMA_GRP_OPERATIONAL, st.ima.grp_fe) << "the far end is read, not forced";
    EXPECT_NE(0, eng::f_bForceOK.load());
}

}  // namespace
