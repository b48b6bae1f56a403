// Engine start-up and mode switch on the simulated module: INIT through the
// command queue or on the test thread, the switch between the image and
// firmware families, and every bounded failure (scaled clock).
#include "engine_sim.h"
#include "fpga.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mqueue.h>
#include <unistd.h>

using namespace b500test;

namespace {

// Trace and callback times are in nanoseconds; the time bounds below are written as multiples of
// this.
constexpr int64_t kSec = b500::kNsPerSec;

// Collects one line for each attempt to load an FPGA image, failed attempts included, so the size
// of the result is the number of tries and not of successful loads.
std::vector<std::string> loaderPumps(sim::ModuleSim& s)
{
    std::vector<std::string> pumps;
    for (auto& e : s.trace().entries("loader"))
        if (e.text.rfind("pump ", 0) == 0)
            pumps.push_back(e.text);
    return pumps;
}

// Uses the same filter as loaderPumps, so index i stands for the same attempt in both.
std::vector<int64_t> loaderPumpTimes(sim::ModuleSim& s)
{
    std::vector<int64_t> t;
    for (auto& e : s.trace().entries("loader"))
        if (e.text.rfind("pump ", 0) == 0)
            t.push_back(e.timeNs);
    return t;
}

int32_t codeOf(const CallbackCall& c) { return c.as<int32_t>(); }

// Reduces the recorded callbacks to their order. Comparing the whole list also catches an extra or
// a repeated callback, which a search for one id would miss.
std::vector<SHDSL_CALLBACK_ID> idsOf(const std::vector<CallbackCall>& calls)
{
    std::vector<SHDSL_CALLBACK_ID> ids;
    for (auto& c : calls)
        ids.push_back(c.id);
    return ids;
}

// --- INIT in each mode -------------------------------------------------------------

struct InitCase {
    // Pass-through decides the image, whatever efm says, while the strap follows efm: 1 with EFM
    // and 4 with ATM, in pass-through too.
    int efm, pt;
    const char* image;
    unsigned strap;
};

class InitModes : public EngineSim, public testing::WithParamInterface<InitCase> {};

TEST_P(InitModes, InitLoadsTheImageAndFirmwareAndParksTheLinks)
{
    const InitCase& c = GetParam();
    // The queue must run before INIT is posted. The command is then carried out away from the test
    // thread, so the test has to wait for the callback before it looks at any state.
    startQueue();
    postInit(c.efm, c.pt);
    ASSERT_TRUE(waitCallback(CALLBACK_INIT_DONE)) << log();
    EXPECT_EQ((std::vector<SHDSL_CALLBACK_ID>{CALLBACK_INIT, CALLBACK_INIT_DONE}), idsOf(rec().calls()));

    auto pumps = loaderPumps(sim());
    // A single pump means that the image loaded at the first attempt.
    ASSERT_EQ(1u, pumps.size());
    EXPECT_TRUE(contains(pumps[0], std::string("shdsl_") + c.image + ".rbf")) << pumps[0];
    EXPECT_TRUE(contains(pumps[0], std::string("configured type=") + c.image)) << pumps[0];
    EXPECT_EQ(c.strap, sim().chipStrap());
    // All four links must be parked whatever the mode. State 20 is checked both in the simulated
    // controller and in the engine's own copy, so a parked link the engine did not hear about
    // fails too.
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(20u, idc().link(n).state) << n;
        EXPECT_EQ(20, eng::f_linkstat[n].load()) << n;
        EXPECT_FALSE(idc().link(n).dataPath) << n;
    }
    // SHDSL_Version, VendorList, VendorIssue, VendorSWVersion[2], UIC[3],
    // VendorID[2], VendorModel[3], VendorSerial[3], VendorSpecific[3],
    // PowerSource.
    const uint32_t vendor[20] = {4, 0x00303031, 0x00003031, 0x30303100, 0, 0, 0, 2, 0, 1,
                                 0, 0, 1,          0,          0,          1, 0, 0, 1, 1};
    // The 20 words make 80 bytes, and the comparison covers the length as well as the content of
    // what the controller received.
    std::vector<uint8_t> expect(80);
    memcpy(expect.data(), vendor, sizeof vendor);
    EXPECT_EQ(expect, idc().vendorInfo());

    const std::string text = log();
    // Pass-through is tested first, so efm 1 with pt 1 expects type 1 and not 0. Plain EFM is 0
    // and plain ATM is 2.
    EXPECT_TRUE(contains(text, "FPGA download OK, type " + std::to_string(c.pt ? 1 : c.efm ? 0 : 2) + "\n"));
    EXPECT_TRUE(contains(text, "intialization complete!\r\n"));
    EXPECT_TRUE(contains(text, "close link: All Down.\n"));
    EXPECT_EQ(2u, countOf(text, "\nLink control channel 3, enable=0...\n")) << "disabled, then again in the reset";
}

INSTANTIATE_TEST_SUITE_P(Engine, InitModes,
                         testing::Values(InitCase{0, 0, "atm", 4}, InitCase{1, 0, "top", 1}, InitCase{0, 1, "pt", 4},
                                         InitCase{1, 1, "pt", 1}),
                         [](const testing::TestParamInfo<InitCase>& i) {
                             // Gives names such as efm0_pt1, which must stay unique within the
                             // suite.
                             return "efm" + std::to_string(i.param.efm) + "_pt" + std::to_string(i.param.pt);
                         });

// --- switching --------------------------------------------------------------------------

class Switch : public EngineSim {
protected:
    struct Loads {
        size_t images;
        size_t firmware;
    };
    // What a switch loaded: FPGA images and chip starts.
    Loads switchTo(int efm, int pt, int expectRc = 0)
    {
        // The log and the pump count are taken before the switch, and the results are differences:
        // a firmware load from the initial start is cut off with the old text and not counted
        // again.
        const std::string before = log();
        const size_t pumps = loaderPumps(sim()).size();
        EXPECT_EQ(expectRc, eng_switch(efm, pt)) << log().substr(before.size());
        const std::string after = log().substr(before.size());
        return {loaderPumps(sim()).size() - pumps, countOf(after, "Begin download firmware..\n")};
    }
};

TEST_F(Switch, SameModeChangesNothing)
{
    ASSERT_EQ(0, initDirect(0, 0)) << log();
    rec().clear();
    // Tracing starts after the initial start, and the index below skips whatever was recorded
    // earlier. Reads are tolerated because the engine's threads still run; an entry beginning with
    // W, a write, fails the test.
    sim().setRegisterTrace(true);
    const size_t before = sim().trace().entries("access").size();
    EXPECT_EQ(0, eng_switch(0, 0));
    EXPECT_TRUE(contains(log(), "EFM/ATM: Same, no need change.\n"));
    EXPECT_TRUE(rec().calls().empty());
    auto accesses = sim().trace().entries("access");
    for (size_t i = before; i < accesses.size(); ++i)
        EXPECT_NE('W', accesses[i].text[0]) << accesses[i].text;
}

// Each step starts from the mode the previous one left, so the steps cannot be reordered. A new
// image is loaded when the image name changes; within pass-through the "pt" image stays, and a
// change between EFM and ATM costs a firmware load and a new strap.
TEST_F(Switch, FamiliesReloadWhatTheyNeed)
{
    ASSERT_EQ(0, initDirect(1, 0)) << log();
    struct Step {
        const char* what;
        int efm, pt;
        size_t images, firmware;
        const char* image;
        unsigned strap;
    } steps[] = {
        {"EFM to ATM", 0, 0, 1, 1, "atm", 4},
        {"terminal ATM to pass-through ATM", 0, 1, 1, 1, "pt", 4},
        {"ATM to EFM inside pass-through", 1, 1, 0, 1, "pt", 1},
        {"EFM to ATM inside pass-through", 0, 1, 0, 1, "pt", 4},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The recorder is emptied so that each step has to bring its own INIT and INIT_DONE pair.
        rec().clear();
        Loads l = switchTo(s.efm, s.pt);
        EXPECT_EQ(s.images, l.images);
        EXPECT_EQ(s.firmware, l.firmware);
        EXPECT_EQ(s.image, sim().imageType());
        EXPECT_EQ(s.strap, sim().chipStrap());
        EXPECT_EQ((std::vector<SHDSL_CALLBACK_ID>{CALLBACK_INIT, CALLBACK_INIT_DONE}), idsOf(rec().calls()));
    }
}

TEST_F(Switch, LoadRetriesOneSecondApartUntilItLoads)
{
    // Three failures and then a success make four pumps and three pauses. The retry is inside the
    // start itself, so initDirect still returns 0.
    arm("fpga_pump_fail", {{"count", 3}});
    ASSERT_EQ(0, initDirect(0, 0)) << log();
    EXPECT_EQ(3u, countOf(log(), "Error! FPGA download failed, code 1\n"));
    auto t = loaderPumpTimes(sim());
    ASSERT_EQ(4u, t.size());
    for (size_t i = 1; i < t.size(); ++i) {
        EXPECT_GE(t[i] - t[i - 1], 1 * kSec) << i;
        // Only a pause of another order: the loader's own work between the
        // pumps counts fifty-fold on the scaled clock of a busy machine.
        EXPECT_LT(t[i] - t[i - 1], 10 * kSec) << i;
    }
    EXPECT_EQ("atm", sim().imageType());
}

// A module whose FPGA never loads: ten tries, then code 1, the engine keeps
// taking commands, and RETRY and a switch bring it back.
TEST_F(Switch, LoadThatNeverWorksGivesUpAfterTenTries)
{
    for (const char* fault : {"fpga_pump_fail", "fpga_not_done"}) {
        SCOPED_TRACE(fault);
        // The fixture is set up once for the whole test, so the second fault needs a new simulator
        // and engine by hand.
        if (std::string(fault) == "fpga_not_done") {
            TearDown();
            SetUp();
        }
        // A count of -1 keeps the fault on until it is disarmed, so all ten tries fail.
        arm(fault, {{"count", -1}});
        startQueue();
        postInit(0, 0);
        // Posted at once after INIT, so it has to wait in the queue while the load is still being
        // retried. The log order checked further down depends on that.
        post(SHDSL_COMMAND_RESET);
        ASSERT_TRUE(waitCallback(CALLBACK_SYS_ERROR)) << log();
        auto calls = rec().calls();
        ASSERT_EQ(2u, calls.size());
        EXPECT_EQ(CALLBACK_INIT, calls[0].id);
        EXPECT_EQ(SHDSL_ERR_FPGA_DOWN, codeOf(calls[1]));
        EXPECT_EQ(10u, loaderPumps(sim()).size());
        std::string text = log();
        EXPECT_TRUE(contains(text, "Error! FPGA download gave up after 10 tries\n"));
        // -1 means that neither the image nor the mode is known. A switch to any mode, even the
        // one just tried, then has to load again.
        EXPECT_EQ(-1, eng::f_bFpgaType.load());
        EXPECT_EQ(-1, eng::f_bEFM.load());
        EXPECT_EQ(0, eng::f_t1OK.load());
        EXPECT_EQ(0, eng::f_t2OK.load());

        // RETRY is queued behind RESET, so once its callback is in, RESET has run and the log
        // holds both lines to be compared.
        post(SHDSL_COMMAND_RETRY);
        ASSERT_TRUE(waitCallback(CALLBACK_RETRY_DONE)) << log();
        text = log();
        EXPECT_LT(text.find("gave up after 10 tries"), text.find("eng_reset: reset error counters"))
            << "RESET posted during the load runs after it";
        EXPECT_EQ(SHDSL_ERR_RETRY, codeOf(rec().calls().back()));

        // The engine must recover without being closed: the same ATM mode that failed is switched
        // to directly, now with a working loader.
        sim().faults().disarmAll();
        EXPECT_EQ(0, eng_switch(0, 0)) << log();
        EXPECT_EQ(CALLBACK_INIT_DONE, rec().calls().back().id);
    }
}

TEST_F(Switch, SelfTestFailingThreeTimesGivesCodeTwo)
{
    // Here the image loads but a bit of the scratch register is stuck, so the self-test fails.
    // This path gives up after three loads, not ten, and reports its own code.
    arm("scratch_stuck0", {{"mask", 0x4000}});
    EXPECT_EQ(SHDSL_ERR_FPGA_CHECK, initDirect(0, 0));
    EXPECT_EQ(3u, loaderPumps(sim()).size());
    auto calls = rec().calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(CALLBACK_SYS_ERROR, calls[1].id);
    EXPECT_EQ(SHDSL_ERR_FPGA_CHECK, codeOf(calls[1]));
    EXPECT_EQ(3u, countOf(log(), "FPGA: Selft test 2 Failed"));
    EXPECT_EQ(-1, eng::f_bFpgaType.load());
}

// A firmware failure forgets the mode but keeps the image. The next switch therefore loads no
// image and only starts the chip again.
TEST_F(Switch, FirmwareFailureStopsTheThreadsAndTheNextSwitchReloads)
{
    arm("crc_mismatch", {{"section", 0}});
    EXPECT_EQ(SHDSL_ERR_FIRM_DOWN, initDirect(0, 0));
    auto calls = rec().calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(SHDSL_ERR_FIRM_DOWN, codeOf(calls[1]));
    EXPECT_TRUE(contains(log(), "Error! Firmware download failed, code 3\n"));
    EXPECT_EQ(0, eng::f_t1OK.load());
    EXPECT_EQ(0, eng::f_t2OK.load());
    EXPECT_EQ(-1, eng::f_bEFM.load());
    EXPECT_EQ(SHDSL_FPGA_ATM, eng::f_bFpgaType.load()) << "the image itself loaded";

    rec().clear();
    // The fault is not disarmed first, yet this switch is expected to succeed: armed without a
    // count, it must not outlast the first download.
    Loads l = switchTo(0, 0);
    EXPECT_EQ(0u, l.images);
    EXPECT_EQ(1u, l.firmware);
    EXPECT_EQ(CALLBACK_INIT_DONE, rec().calls().back().id);
}

TEST_F(Switch, ControllerThatNeverBootsTimesOutAfterTenSeconds)
{
    arm("boot_never");
    startQueue();
    postInit(0, 0);
    ASSERT_TRUE(waitCallback(CALLBACK_SYS_ERROR)) << log();
    // The callback is stamped on the clock of nowNs, while trace entries count from power-on.
    // Subtracting nowNs() - sim().now() converts it: with 100 s and 30 s the offset is 70 s, and a
    // callback at 85 s lies at 15 s in the trace.
    const CallbackCall err = rec().calls().back();
    EXPECT_EQ(SHDSL_ERR_FIRM_DOWN, codeOf(err));
    // -1 marks that the boot entry was not found. The check after the loop stops the test then,
    // since the intervals would mean nothing.
    int64_t bootAt = -1;
    for (auto& e : sim().trace().entries("boot"))
        if (contains(e.text, "never comes up"))
            bootAt = e.timeNs;
    ASSERT_GE(bootAt, 0);
    // Trace times count from the simulator's power-on.
    const int64_t errAt = err.monotonicNs - (nowNs() - sim().now());
    // Ten seconds of waiting, begun after the threads were started.
    EXPECT_GE(errAt - bootAt, 10 * kSec);
    EXPECT_LT(errAt - bootAt, 20 * kSec) << "bounded (room for a busy machine at the clock's scale)";
    EXPECT_TRUE(contains(log(), "Error! chip initialization complete timeout\n"));
    EXPECT_EQ(0, eng::f_t1OK.load());
    EXPECT_EQ(0, eng::f_t2OK.load());

    // In the firmware failure above the image was kept. RETRY clears that knowledge as well, which
    // is why the switch below must load one image and not none.
    post(SHDSL_COMMAND_RETRY);
    ASSERT_TRUE(waitCallback(CALLBACK_RETRY_DONE)) << log();
    rec().clear();
    Loads l = switchTo(0, 0);
    EXPECT_EQ(1u, l.images) << "RETRY forgot the image too";
    EXPECT_EQ(1u, l.firmware);
    EXPECT_EQ(CALLBACK_INIT_DONE, rec().calls().back().id);
}

// The hook is a plain function and cannot carry a value of its own, so the worker to fail is
// passed through this global. Set it before the engine starts its threads.
EngWorker g_failWorker;
// EAGAIN is the error a real thread creation gives when resources run out; 0 lets the other
// workers start as usual.
int failOne(EngWorker w) { return w == g_failWorker ? EAGAIN : 0; }

TEST_F(Switch, ThreadThatCannotStartGivesCodeFive)
{
    // The threads start in the order poll, reporter, send. The last three fields are the running
    // flags after the failure: those started before the failing one are still up, so the send row
    // expects 1, 1, 0.
    struct Case {
        EngWorker worker;
        const char* line;
        int poll, reporter, send;
    } cases[] = {
        {ENG_WORKER_POLL, "eng_init: create chip pool thread failed.\n", 0, 0, 0},
        {ENG_WORKER_REPORTER, "eng_init: create reporter thread failed.\n", 1, 0, 0},
        {ENG_WORKER_SEND, "eng_init: create send thread failed.\n", 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each row needs an engine that has not started yet, as the row before leaves some threads
        // running.
        TearDown();
        SetUp();
        g_failWorker = c.worker;
        eng_set_thread_start_hook(failOne);
        EXPECT_EQ(SHDSL_ERR_INTERNAL, initDirect(0, 0));
        EXPECT_TRUE(contains(log(), c.line));
        auto calls = rec().calls();
        ASSERT_EQ(2u, calls.size());
        EXPECT_EQ(SHDSL_ERR_INTERNAL, codeOf(calls[1]));
        EXPECT_EQ(c.poll, eng::f_t1OK.load());
        EXPECT_EQ(c.reporter, eng::f_t2OK.load());
        EXPECT_EQ(c.send, eng::f_t3OK.load());
        EXPECT_EQ(-1, eng::f_bEFM.load());
    }
}

// With two busy answers the third try succeeds. With three all tries are used up, and the start
// still returns 0 and goes on to the next link: a busy reset is logged but does not stop the
// start-up.
TEST_F(Switch, BusyResetIsTriedThreeTimes)
{
    for (int busy : {2, 3}) {
        SCOPED_TRACE(busy);
        TearDown();
        SetUp();
        arm("pmd_reset_busy", {{"link", 0}, {"count", busy}});
        EXPECT_EQ(0, initDirect(0, 0));
        const std::string text = log();
        // Each busy answer gives one log line, so the count equals the armed number in both
        // rounds. Link 1 has none, because the fault is tied to link 0.
        EXPECT_EQ(static_cast<size_t>(busy), countOf(text, "Channel 0: CMD_PMD_Reset failed with code 6\n"));
        EXPECT_EQ(0u, countOf(text, "Channel 1: CMD_PMD_Reset failed"));
        EXPECT_EQ(CALLBACK_INIT_DONE, rec().calls().back().id);
        EXPECT_EQ(20u, idc().link(3).state) << "the sequence went on";
    }
}

// A chip controller that does not serve the start-up: the first step that
// fails ends it with code 3 after at most one ACK time-out, never INIT_DONE.
struct DeadChipCase {
    // The name becomes the test name and must be unique, which the fault is not: ack_drop is used
    // in three rows with different parameters.
    const char* name;
    const char* fault;
    sim::FaultParams params;
    const char* line;  // the failing step in the log
};

class DeadChip : public EngineSim, public testing::WithParamInterface<DeadChipCase> {};

TEST_P(DeadChip, StartUpEndsInSystemErrorWithinItsBound)
{
    const DeadChipCase& c = GetParam();
    // Armed before INIT, so the controller fails during the start-up itself and not later, as in
    // the lost controller test below.
    arm(c.fault, c.params);
    startQueue();
    postInit(1, 0);
    ASSERT_TRUE(waitCallback(CALLBACK_SYS_ERROR)) << log();
    const CallbackCall err = rec().calls().back();
    EXPECT_EQ(SHDSL_ERR_FIRM_DOWN, codeOf(err));
    // Keeps the first "controller running" entry, since a later one would shorten the measured
    // time. -1 means that the controller never ran, and the test stops.
    int64_t runningAt = -1;
    for (auto& e : sim().trace().entries("boot"))
        if (runningAt < 0 && contains(e.text, "controller running"))
            runningAt = e.timeNs;
    ASSERT_GE(runningAt, 0);
    // From the running controller: at most one ACK time-out of 15 s, with
    // room for a busy machine at the clock's scale, where the transport's
    // own work counts fifty-fold (a chain of time-outs took minutes).
    const int64_t errAt = err.monotonicNs - (nowNs() - sim().now());
    EXPECT_LT(errAt - runningAt, 60 * kSec) << log();
    // The exact list proves that the error came once and that no INIT_DONE followed.
    EXPECT_EQ((std::vector<SHDSL_CALLBACK_ID>{CALLBACK_INIT, CALLBACK_SYS_ERROR}), idsOf(rec().calls()));
    const std::string text = log();
    EXPECT_TRUE(contains(text, c.line)) << text;
    // At most one, not exactly one: in the ack_rc row the controller does answer, with an error
    // code, and there is nothing to wait for.
    EXPECT_LE(countOf(text, "eng_sendMessage: wait ack timeout"), 1u) << "no chain of time-outs";
    EXPECT_EQ(-1, eng::f_bEFM.load());
    EXPECT_EQ(0, eng::f_t1OK.load());
    EXPECT_EQ(0, eng::f_t2OK.load());
}

// Without an id the fault hits the first command, so the vendor information step fails. With an id
// just that command loses its ACK and the start-up gets as far as the PMD reset step. Code -1
// stands for no answer; the 1 in the ack_rc row is the code the controller was told to return.
INSTANTIATE_TEST_SUITE_P(
    Engine, DeadChip,
    testing::Values(
        DeadChipCase{"chip_reset", "chip_reset", {}, "Error! chip start-up: vendor information failed, code -1\n"},
        DeadChipCase{"ingress_stuck", "ingress_stuck", {{"count", -1}},
                     "Error! chip start-up: vendor information failed, code -1\n"},
        DeadChipCase{"ack_drop", "ack_drop", {{"count", -1}},
                     "Error! chip start-up: vendor information failed, code -1\n"},
        DeadChipCase{"idc_silent", "idc_silent", {}, "Error! chip start-up: vendor information failed, code -1\n"},
        DeadChipCase{"ack_rc", "ack_rc", {{"rc", 1}, {"count", -1}},
                     "Error! chip start-up: vendor information failed, code 1\n"},
        DeadChipCase{"reset_unanswered", "ack_drop", {{"id", 0x160}, {"count", -1}},
                     "Error! chip start-up: PMD reset failed, code -1\n"},
        DeadChipCase{"park_unanswered", "ack_drop", {{"id", 0x161}, {"count", -1}},
                     "Error! chip start-up: PMD reset failed, code -1\n"}),
    [](const testing::TestParamInfo<DeadChipCase>& i) { return std::string(i.param.name); });

// Waits, bounded, until the engine log holds n occurrences of what.
bool waitLog(EngineSim& e, const std::string& what, size_t n)
{
    // 6000 polls with a sleep of 10 ms between them bound the wait to about a minute of sleeping.
    // The count is of the whole log, so n must include occurrences from before the call.
    for (int i = 0; i < 6000; ++i) {
        if (countOf(e.log(), what) >= n)
            return true;
        usleep(10 * 1000);
    }
    return false;
}

// A controller lost while a test runs: reported once, within the ACK
// time-out of the first command it leaves unanswered, and the next retrain
// restarts the chip.
TEST_F(Switch, ControllerLostAfterStartUpIsReportedOnce)
{
    startQueue();
    postInit(1, 0);
    ASSERT_TRUE(waitCallback(CALLBACK_INIT_DONE)) << log();
    // Armed after INIT_DONE, so the start-up is complete and the silence can only hit commands of
    // the running engine.
    arm("idc_silent");
    const int64_t lostAt = nowNs();
    // Four pairs give the longest command sequence, which makes the difference between one long
    // wait and a chain of them clearly visible in the total time.
    stModemConfig cfg = {SHDSL_TYPE_STU_R, SHDSL_4PAIR, SHDSL_MODE_EFM, SHDSL_RATE_ADAPTIVE, 0, SHDSL_ANNEX_B_G,
                         SHDSL_TEST_TERMINAL, 0, 0};
    post(SHDSL_COMMAND_RETRAIN, &cfg, sizeof cfg);
    ASSERT_TRUE(waitCallback(CALLBACK_SYS_ERROR)) << log();
    const CallbackCall err = rec().calls().back();
    EXPECT_EQ(SHDSL_ERR_FIRM_DOWN, codeOf(err));
    EXPECT_LT(err.monotonicNs - lostAt, (1 + 15 + 10) * kSec);
    EXPECT_EQ(-1, eng::f_bEFM.load()) << "the next switch restarts the chip";
    // Later commands go unanswered too, each after a short wait, so the
    // retrain ends within minutes rather than some forty time-outs of 15 s;
    // none reports again.
    ASSERT_TRUE(waitLog(*this, "Retrain Done.\n", 1)) << log();
    // Some forty commands at 15 s each would take ten minutes; with the short
    // wait they take about forty seconds, plus whatever a busy machine's
    // stalls add on the test's fast clock.
    EXPECT_LT(nowNs() - lostAt, 400 * kSec);
    // At least ten commands must have gone unanswered for the single report below to prove
    // anything.
    EXPECT_GE(countOf(log(), "eng_sendMessage: wait ack timeout"), 10u);
    EXPECT_EQ(1u, rec().count(CALLBACK_SYS_ERROR));
    EXPECT_EQ(1u, countOf(log(), "Error! the chip controller does not answer any more\n"));

    // The next retrain restarts the chip, which answers again.
    sim().faults().disarmAll();
    // The first error is still recorded; without clearing, the check for no further error would
    // fail.
    rec().clear();
    post(SHDSL_COMMAND_RETRAIN, &cfg, sizeof cfg);
    // A retrain within a known mode does not restart the chip. INIT_DONE appears here because the
    // loss set f_bEFM to -1, so the switch inside the retrain starts everything again.
    ASSERT_TRUE(waitCallback(CALLBACK_INIT_DONE)) << log();
    EXPECT_EQ(0u, rec().count(CALLBACK_SYS_ERROR));
}

// Closing stops the polling thread first; a command of the reporter then
// goes unanswered through no fault of the chip: no report.
TEST_F(Switch, NoAnswerWhileTheThreadsStopIsNoLostController)
{
    ASSERT_EQ(0, initDirect(0, 0)) << log();
    rec().clear();
    // The threads must be stopped before the missing answer is reported. The call below stands in
    // for a command that was still waiting at that moment, and the engine must not take it for a
    // lost controller.
    eng_quitThreads();
    eng_chip_no_answer();
    EXPECT_EQ(0, eng_chip_lost());
    EXPECT_EQ(0u, rec().count(CALLBACK_SYS_ERROR));
}

int failMap() { return -1; }

TEST_F(Switch, NoWindowNoBusAccess)
{
    // The hook has to be in place before INIT, which is when the window is mapped.
    eng_set_map_window_hook(failMap);
    startQueue();
    // Switched on before INIT, so the empty access trace at the end covers the start as well as
    // the dropped commands.
    sim().setRegisterTrace(true);
    postInit(0, 0);
    stModemConfig cfg = {};
    post(SHDSL_COMMAND_RETRAIN, &cfg, sizeof cfg);
    // Posted last on purpose: its callback shows that INIT and RETRAIN before it have been dealt
    // with. RETRY is still answered although the engine never started.
    post(SHDSL_COMMAND_RETRY);
    ASSERT_TRUE(waitCallback(CALLBACK_RETRY_DONE)) << log();
    const std::string text = log();
    EXPECT_TRUE(contains(text, "eng_init: return -1\n"));
    EXPECT_TRUE(contains(text, "eng: engine not started, command 2 dropped\n"));
    // A direct switch reports an internal error to its caller, while the callback of the failed
    // INIT carries the FPGA check code. It must also add no callback, as the count below shows.
    EXPECT_EQ(SHDSL_ERR_INTERNAL, eng_switch(0, 0));
    // The GUI hears of the missing module: its start-up dialog shows the error.
    auto calls = rec().calls();
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ((std::vector<SHDSL_CALLBACK_ID>{CALLBACK_INIT, CALLBACK_SYS_ERROR, CALLBACK_RETRY_DONE}), idsOf(calls));
    EXPECT_EQ(SHDSL_ERR_FPGA_CHECK, codeOf(calls[1]));
    EXPECT_TRUE(sim().trace().entries("access").empty());
}

TEST_F(Switch, SecondInitIsRefusedAndKeepsTheLog)
{
    ASSERT_EQ(0, initDirect(0, 0));
    const std::string first = log();
    // Asks for the other mode, so a second start that went through would change the running
    // engine.
    EXPECT_EQ(-1, eng_init(CallbackRecorder::callback, 1, 0));
    const std::string after = log();
    // The whole old log must still be the beginning of the new one. This stops the test on failure
    // because the substr calls below need a log at least as long as the old one.
    ASSERT_EQ(first, after.substr(0, first.size()));
    // The running engine may log on (the reporter's cycle); the refusal is
    // among the new lines and nothing started the log over.
    EXPECT_NE(std::string::npos, after.substr(first.size()).find("eng_init: Error! already inited.\n"));
    EXPECT_EQ(std::string::npos, after.substr(first.size()).find("eng_init: begin"));
}

// Calls RETRY directly and expects a single callback with a 4-byte code. The switch afterwards
// asks for the mode already running, which normally changes nothing; after RETRY it must load both
// image and firmware.
TEST_F(Switch, RetryForgetsTheHardware)
{
    ASSERT_EQ(0, initDirect(0, 0));
    rec().clear();
    EXPECT_EQ(0, eng_retry());
    auto calls = rec().calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(CALLBACK_RETRY_DONE, calls[0].id);
    EXPECT_EQ(4, calls[0].len);
    EXPECT_EQ(SHDSL_ERR_RETRY, codeOf(calls[0]));
    Loads l = switchTo(0, 0);
    EXPECT_EQ(1u, l.images);
    EXPECT_EQ(1u, l.firmware);
}

// Round 0 runs ATM and round 1 runs EFM. The second round shows that closing left nothing behind
// that blocks a new start.
TEST_F(Switch, CloseJoinsEverythingAndTheEngineStartsAgain)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        rec().clear();
        startQueue();
        postInit(round, 0);
        ASSERT_TRUE(waitCallback(CALLBACK_INIT_DONE)) << log();
        // Closing must return after the threads have ended, so the flags are read at once, without
        // waiting.
        EXPECT_EQ(0, shdsl_queue_close());
        EXPECT_EQ(0, eng::f_t1OK.load());
        EXPECT_EQ(0, eng::f_t2OK.load());
        EXPECT_EQ(0, eng::f_t3OK.load());
        EXPECT_EQ(nullptr, eng::f_pCallback.load());
        for (const std::string& q : {eng_ack_queue_name(), eng_send_queue_name(), eng_ui_queue_name()}) {
            // Cleared first, so that an old ENOENT cannot pass for the answer of this call.
            // Opening without O_CREAT finds existing queues only, so ENOENT proves that the name
            // was removed.
            errno = 0;
            EXPECT_EQ(static_cast<mqd_t>(-1), mq_open(q.c_str(), O_RDONLY)) << q;
            EXPECT_EQ(ENOENT, errno) << q;
        }
    }
}

// --- RESET, per-test clearing ---------------------------------------------------------------

TEST(EngineState, ResetClearsCountersAndHistoriesOnly)
{
    // Five counters set to 7 and the valid flag to 1. RESET has to zero the counters and leave the
    // flag, since the values stay valid.
    for (int i = 0; i < 4; ++i)
        for (auto* e : {&eng::f_ErrorNear[i], &eng::f_ErrorFar[i]})
            *e = {7, 7, 7, 7, 7, 1};
    // Filled in the order current alarms, history, valid flag. The mixed pattern 1, 0, 1 shows
    // whether the current alarms are really left alone, not just set or cleared as a whole.
    for (int i = 0; i < 4; ++i)
        for (auto* a : {&eng::f_alarmNear[i], &eng::f_alarmFar[i]})
            *a = {{1, 0, 1}, {5, 5, 5}, 1};
    StdoutCapture quiet;
    EXPECT_EQ(0, eng_reset());
    quiet.text();
    for (int i = 0; i < 4; ++i) {
        for (auto* e : {&eng::f_ErrorNear[i], &eng::f_ErrorFar[i]}) {
            EXPECT_EQ(0u, e->crcErr + e->errSec + e->sevErrSec + e->unavalilableSec + e->loswSec) << i;
            EXPECT_EQ(1u, e->bValid) << i;
        }
        for (auto* a : {&eng::f_alarmNear[i], &eng::f_alarmFar[i]}) {
            EXPECT_EQ(0u, a->his[0] + a->his[1] + a->his[2]) << i;
            EXPECT_EQ(1u, a->cur[0]);
            EXPECT_EQ(0u, a->cur[1]);
            EXPECT_EQ(1u, a->cur[2]);
            EXPECT_EQ(1u, a->bValid);
        }
    }
}

// Compares raw bytes, so padding counts too. It suits structures that are cleared as a whole with
// memset, and it fails for any field whose reset value is not zero.
template <typename T>
bool allZero(const T& v)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&v);
    for (size_t i = 0; i < sizeof v; ++i)
        if (p[i])
            return false;
    return true;
}

// Everything is first set to something other than its reset value, so a field that clear_global
// forgets keeps its mark and fails. A new field in the global state needs a line in both halves.
TEST(EngineState, ClearGlobalPutsEveryFieldAtItsResetValue)
{
    using namespace eng;
    for (flag* f : {&g_retrain, &g_brcnt, &g_reportStatus, &f_bMpair, &f_bShowTime, &f_bShowError, &f_bResCritical})
        f->store(1);
    NeedAutoEnable(1);
    for (int s = 0; s < SHDSL_AE_MAX; ++s)
        for (int l = 0; l < 4; ++l)
            BeginAutoEnable(l, static_cast<SHDSL_AUTO_ENABLE>(s));
    // memset writes 1 into each byte, so a 32-bit field becomes 0x01010101 and no part of a
    // structure is zero by chance.
    memset(&f_oamRst, 1, sizeof f_oamRst);
    memset(f_stC, 1, sizeof f_stC);
    memset(f_sParamGet_last, 1, sizeof f_sParamGet_last);
    memset(f_alarmNear, 1, sizeof f_alarmNear);
    memset(f_alarmFar, 1, sizeof f_alarmFar);
    memset(f_ErrorNear, 1, sizeof f_ErrorNear);
    memset(f_ErrorFar, 1, sizeof f_ErrorFar);
    memset(f_ErrorC, 1, sizeof f_ErrorC);
    memset(f_ErrorC_last, 1, sizeof f_ErrorC_last);
    memset(f_stat_C, 1, sizeof f_stat_C);
    memset(f_ErrorValidNear, 1, sizeof f_ErrorValidNear);
    memset(f_ErrorValidFar, 1, sizeof f_ErrorValidFar);
    memset(f_AlarmValidFar, 1, sizeof f_AlarmValidFar);
    for (int i = 0; i < 4; ++i) {
        f_isTrainning[i] = 1;
        g_maxSnrNear[i] = g_maxSnrFar[i] = g_minSnrNear[i] = g_minSnrFar[i] = 9;
        g_maxValidNear[i] = g_maxValidFar[i] = g_retrainCnt[i] = 1;
        f_bEOCReady[i] = 1;
        f_eocReservedMsg[i] = 1;
        f_bMpairMapping[i] = 2;
    }

    clear_global();

    for (flag* f : {&g_retrain, &g_brcnt, &g_reportStatus, &f_bMpair, &f_bShowTime, &f_bShowError, &f_bResCritical})
        EXPECT_EQ(0, f->load());
    EXPECT_EQ(0, f_bNeedAutoEnable);
    // Asking for a step also takes it, so each one can be checked once. All of them were marked
    // above and must be gone.
    for (int s = 0; s < SHDSL_AE_MAX; ++s)
        for (int l = 0; l < 4; ++l)
            EXPECT_EQ(0, isAutoEnableNow(l, static_cast<SHDSL_AUTO_ENABLE>(s)));
    EXPECT_TRUE(allZero(f_oamRst));
    EXPECT_TRUE(allZero(f_sParamGet_last));
    EXPECT_TRUE(allZero(f_alarmNear) && allZero(f_alarmFar));
    EXPECT_TRUE(allZero(f_ErrorNear) && allZero(f_ErrorFar) && allZero(f_ErrorC) && allZero(f_ErrorC_last));
    EXPECT_TRUE(allZero(f_stat_C));
    EXPECT_TRUE(allZero(f_ErrorValidNear) && allZero(f_ErrorValidFar) && allZero(f_AlarmValidFar));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(0, f_isTrainning[i].load());
        // The largest value starts at the lowest possible number and the smallest at the highest,
        // so the first sample replaces both. Starting from 0, a minimum could never show a
        // positive reading such as 9.
        EXPECT_EQ(INT32_MIN, g_maxSnrNear[i]);
        EXPECT_EQ(INT32_MIN, g_maxSnrFar[i]);
        EXPECT_EQ(INT32_MAX, g_minSnrNear[i]);
        EXPECT_EQ(INT32_MAX, g_minSnrFar[i]);
        EXPECT_EQ(0, g_maxValidNear[i] + g_maxValidFar[i] + g_retrainCnt[i]);
        EXPECT_EQ(0, f_bEOCReady[i].load() + f_eocReservedMsg[i].load() + f_bMpairMapping[i].load());
        EXPECT_EQ(INT32_MIN, f_stC[i].maxSnr);
        EXPECT_EQ(INT32_MAX, f_stC[i].minSnr);
        // The two SNR limits do not reset to zero, so they are checked on their own and blanked in
        // a copy before the rest is tested byte by byte.
        stLineEndStatus rest = f_stC[i];
        rest.maxSnr = rest.minSnr = 0;
        EXPECT_TRUE(allZero(rest));
    }
}

// isAutoEnableNow clears the step it reports, so the first call gives 1 and the second 0. A caller
// must act on the first answer, because it will not be repeated.
TEST(EngineState, DeferredStepIsTakenOnce)
{
    BeginAutoEnable(2, SHDSL_AE_SHOWTIME);
    BeginAutoEnable(7, SHDSL_AE_SHOWTIME);  // no such link: ignored
    EXPECT_EQ(1, isAutoEnableNow(2, SHDSL_AE_SHOWTIME));
    EXPECT_EQ(0, isAutoEnableNow(2, SHDSL_AE_SHOWTIME));
    EXPECT_EQ(0, isAutoEnableNow(7, SHDSL_AE_SHOWTIME));
}

}  // namespace
