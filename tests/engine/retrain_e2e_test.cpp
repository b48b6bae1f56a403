// From INIT and RETRAIN on the command queue to show time (or to the failure
// the far end causes) on the simulated lines, as the GUI sees it: the order
// of events and callbacks. Scaled clock; each row is a ctest of its own.
#include "engine_sim.h"
#include "fpga.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace b500test;

namespace {

stModemConfig config(int type, int wire, int mode) { return modemConfig(type, wire, mode); }

// A callback as short text: "EV<id>:<pair>", "LS<pair>=<stat>", "ST<on>",
// "INIT", "INIT_DONE", ...
std::string brief(const CallbackCall& c)
{
    switch (c.id) {
    case CALLBACK_EVENT: {
        SHDSL_EVENT_INFO ev = c.as<SHDSL_EVENT_INFO>();
        int32_t w[2];
        memcpy(w, ev.info, sizeof w);
        if (ev.evId == SHDSL_EVENT_CONFIG)
            return "CONFIG:" + std::to_string(w[1]);
        std::string s = "EV" + std::to_string(ev.evId) + ":" + std::to_string(w[0]);
        return ev.evId == SHDSL_EVENT_TC_DISMATCH ? s + "/" + std::to_string(w[1]) : s;
    }
    case CALLBACK_LINK_STATS: {
        SHDSL_LINK_INFO li = c.as<SHDSL_LINK_INFO>();
        return "LS" + std::to_string(li.iChannel) + "=" + std::to_string(static_cast<int>(li.stat));
    }
    case CALLBACK_SHOW_TIME: return "ST" + std::to_string(c.as<int32_t>());
    case CALLBACK_INIT: return "INIT";
    case CALLBACK_INIT_DONE: return "INIT_DONE";
    default: return callbackName(c.id);
    }
}

// A wait condition: a callback with this brief has arrived.
std::function<bool(const std::vector<CallbackCall>&)> arrived(const std::string& what)
{
    return [what](const std::vector<CallbackCall>& calls) {
        for (auto& c : calls)
            if (brief(c) == what)
                return true;
        return false;
    };
}

std::vector<std::string> briefs(const std::vector<CallbackCall>& calls)
{
    std::vector<std::string> out;
    for (auto& c : calls)
        out.push_back(brief(c));
    return out;
}

// Position of the first brief equal to what at or after from; npos if none.
size_t find(const std::vector<std::string>& b, const std::string& what, size_t from = 0)
{
    for (size_t i = from; i < b.size(); ++i)
        if (b[i] == what)
            return i;
    return std::string::npos;
}

class E2e;

struct Row;
void PrintTo(const Row& r, std::ostream* os);

struct Row {
    const char* name;
    const char* scenario;  // a file of sim/scenarios, or the scenario's text
    int efm;
    stModemConfig cfg;
    // Until this callback brief arrives (empty: run for the window).
    std::string until;
    int64_t windowMs;  // virtual time to watch after RETRAIN when until is empty
    std::function<void(E2e&, const std::vector<std::string>&)> check;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

std::string scenarioPath(const std::string& file)
{
    const char* src = std::getenv("B500_SOURCE_DIR");
    return std::string(src ? src : ".") + "/sim/scenarios/" + file;
}

std::string scenarioText(const std::string& file) { return readFile(scenarioPath(file)); }

// Slower than the engine tests' usual scale: the far end answers each
// training start within 200 ms of virtual time, which at x50 is only a few
// milliseconds of the threads' real time.
constexpr double kE2eScale = 10;

class E2e : public EngineSim, public testing::WithParamInterface<Row> {
public:
    void SetUp() override
    {
        EngineSim::SetUp();
        b500::setClock(std::make_shared<b500::ScaledClock>(std::min(kE2eScale, timeScale())));
    }
    void run()
    {
        const Row& r = GetParam();
        std::string why;
        if (r.scenario[0] == '{')
            ASSERT_TRUE(sim().applyScenarioText(r.scenario, &why)) << why;
        else
            ASSERT_TRUE(sim().loadScenarioFile(scenarioPath(r.scenario), &why)) << why;
        startQueue();
        postInit(r.efm, 0);
        ASSERT_TRUE(waitCallback(CALLBACK_INIT_DONE));
        stModemConfig cfg = r.cfg;
        post(SHDSL_COMMAND_RETRAIN, &cfg, sizeof cfg);
        if (!r.until.empty()) {
            ASSERT_TRUE(rec().waitUntil(arrived(r.until), kWaitMs)) << "no " << r.until;
        } else {
            ASSERT_TRUE(rec().waitUntil([](const std::vector<CallbackCall>& calls) {
                for (auto& c : calls)
                    if (brief(c).rfind("CONFIG", 0) == 0)
                        return true;
                return false;
            }, kWaitMs));
            // Watch from the end of the retrain on.
            const int64_t until = nowNs() + 120 * b500::kNsPerSec;
            while (!contains(log(), "Retrain Done.") && nowNs() < until)
                b500::clock().sleepMs(100);
            b500::clock().sleepMs(r.windowMs);
        }
        const std::vector<std::string> b = briefs(rec().calls());
        std::string all;
        for (const std::string& x : b)
            all += x + " ";
        SCOPED_TRACE("callbacks: " + all);
        r.check(*this, b);
    }
    // Simulator time of the first "idc" trace line that starts with what
    // (the chip's own clock: when it sent an event, however late the engine
    // read it); -1 when there is none.
    int64_t chipTimeOf(const std::string& what)
    {
        for (const sim::TraceEntry& e : idcTrace())
            if (e.text.rfind(what, 0) == 0)
                return e.timeNs;
        return -1;
    }
};

// The chip's link-state event of link 0: state, condition and reason as its
// trace line shows them (little-endian payload words).
std::string linkZeroState(const char* words) { return std::string("evt EVT_PMD_LINKSTATE rc 0 payload 00000000 ") + words; }

// For each pair: HANDSHAKE, TRAINING, DATA with their link stats in that
// order, then show time after the last of them.
void pairsTrainInOrder(const std::vector<std::string>& b, int pairs, bool groupShowTime)
{
    size_t last = 0;
    for (int p = 0; p < pairs; ++p) {
        const std::string n = std::to_string(p);
        size_t at = find(b, "CONFIG:" + std::to_string(pairs - 1));
        ASSERT_NE(std::string::npos, at) << "CONFIG with the wire";
        for (const std::string& s : {"EV3:" + n, "LS" + n + "=2", "EV4:" + n, "LS" + n + "=3", "EV5:" + n, "LS" + n + "=4"}) {
            size_t next = find(b, s, at);
            ASSERT_NE(std::string::npos, next) << s << " after position " << at;
            at = next;
        }
        last = std::max(last, at);
    }
    size_t st = find(b, "ST1");
    if (groupShowTime)
        return;  // the group's own event says it
    ASSERT_NE(std::string::npos, st);
    EXPECT_GT(st, last);
}

TEST_P(E2e, Run) { run(); }

void showTimeAfterAllPairs(E2e&, const std::vector<std::string>& b, int pairs) { pairsTrainInOrder(b, pairs, false); }

void mpairShowTime(E2e& t, const std::vector<std::string>& b, int pairs)
{
    pairsTrainInOrder(b, pairs, true);
    size_t st = find(b, "ST1");
    ASSERT_NE(std::string::npos, st);
    EXPECT_TRUE(contains(t.log(), "EVT: MPair Status: chann=0, bUp=1"));
    // Nothing says show time between the retrain's link reset and the group.
    size_t cfg = find(b, "CONFIG:" + std::to_string(pairs - 1));
    size_t firstHandshake = find(b, "EV3:0", cfg);
    for (size_t i = firstHandshake; i < st; ++i)
        EXPECT_NE('S', b[i][0]) << b[i] << " at " << i;
}

const Row kRows[] = {
    {"efm_4p_stuc", "efm_4p.json", 1, config(2, 3, 1), "ST1", 0,
     [](E2e& t, auto& b) { showTimeAfterAllPairs(t, b, 4); }},
    // A busy host: each pair reaches its handshake before the command thread
    // has seen the acknowledgement of its training start. No event is lost.
    {"efm_4p_stuc_late_start_acks",
     R"({"time": "fast", "partner": {"role": "auto", "mode": "efm", "pairs": 4}, "idc_ack_ms": {"0x161": 300}})", 1,
     config(2, 3, 1), "ST1", 0, [](E2e& t, auto& b) { showTimeAfterAllPairs(t, b, 4); }},
    {"efm_4p_stur", "efm_4p.json", 1, config(1, 3, 1), "ST1", 0,
     [](E2e& t, auto& b) { showTimeAfterAllPairs(t, b, 4); }},
    {"efm_1p_stuc", "efm_4p.json", 1, config(2, 0, 1), "ST1", 0,
     [](E2e& t, auto& b) { showTimeAfterAllPairs(t, b, 1); }},
    {"efm_3p_stuc", "efm_4p.json", 1, config(2, 2, 1), "ST1", 0,
     [](E2e& t, auto& b) { showTimeAfterAllPairs(t, b, 3); }},
    {"atm_1p_stur", "atm_1p.json", 0, config(1, 0, 0), "ST1", 0,
     [](E2e& t, auto& b) { showTimeAfterAllPairs(t, b, 1); }},
    {"atm_mpair_4p_stuc", "atm_mpair_4p.json", 0, config(2, 3, 0), "ST1", 0,
     [](E2e& t, auto& b) { mpairShowTime(t, b, 4); }},
    {"atm_mpair_2p_stur", "atm_mpair_2p.json", 0, config(1, 1, 0), "ST1", 0,
     [](E2e& t, auto& b) { mpairShowTime(t, b, 2); }},
    {"ima_4p_stuc", "ima_4p.json", 0, config(2, 3, 2), "ST1", 0,
     [](E2e& t, auto& b) { showTimeAfterAllPairs(t, b, 4); }},
    // Until the automatic search exists, STU-R auto trains its first mode.
    {"stur_auto_starts_efm_4p", "efm_4p.json", 0, config(0, 0, 0), "ST1", 0,
     [](E2e& t, auto& b) { showTimeAfterAllPairs(t, b, 4); }},
    {"efm_init_then_atm", "atm_1p.json", 1, config(2, 0, 0), "ST1", 0,
     [](E2e& t, auto& b) {
         // The retrain switches to the ATM image before it reports the test.
         size_t cfg = find(b, "CONFIG:0");
         size_t init = find(b, "INIT", find(b, "INIT_DONE") + 1);
         ASSERT_NE(std::string::npos, init);
         EXPECT_LT(find(b, "INIT_DONE", init), cfg);
         // The CONFIG event goes out just before the retrain asks for the
         // inventory: the ATM image was loaded before it.
         const std::string log = t.log();
         const size_t loaded = log.find("FPGA download OK, type 2");
         ASSERT_NE(std::string::npos, loaded);
         EXPECT_LT(loaded, log.find(">>>>>>send message: CMD_INVENTORYREQUEST", log.find("eng_retrain: begin")));
     }},
    {"none_stuc", "none.json", 1, config(2, 0, 1), "EV7:0", 0,
     [](E2e& t, auto& b) {
         EXPECT_LT(find(b, "EV3:0"), find(b, "EV2:0"));
         EXPECT_EQ(find(b, "EV2:0") + 1, find(b, "EV7:0")) << "PROBE then NO_PROBE";
         // The STU-C waits about 3 s for a probe, on the chip's clock: the
         // callbacks' own times carry the engine's delays, which a busy
         // machine stretches tenfold at this clock's scale.
         const int64_t handshake = t.chipTimeOf(linkZeroState("04000000"));
         const int64_t noProbe = t.chipTimeOf(linkZeroState("00000000 10000000 90000000"));
         ASSERT_GE(handshake, 0);
         ASSERT_GE(noProbe, 0);
         EXPECT_GE(noProbe - handshake, 2900 * b500::kNsPerMs);
         EXPECT_LE(noProbe - handshake, 3100 * b500::kNsPerMs);
     }},
    {"none_stur", "none.json", 1, config(1, 0, 1), "", 6000,
     [](E2e&, auto& b) {
         size_t hs = find(b, "EV3:0");
         ASSERT_NE(std::string::npos, hs);
         for (size_t i = hs + 1; i < b.size(); ++i)
             EXPECT_EQ(std::string::npos, b[i].find("EV")) << b[i];
     }},
    {"tc_mismatch", "tc_mismatch.json", 1, config(2, 0, 1), "EV8:0", 0,
     [](E2e&, auto& b) {
         size_t tc = find(b, "EV6:0/3");
         ASSERT_NE(std::string::npos, tc);
         EXPECT_LT(tc, find(b, "EV2:0", tc));
         EXPECT_LT(find(b, "EV2:0", tc), find(b, "EV8:0", tc));
     }},
    {"annex_mismatch", "annex_mismatch.json", 1, config(2, 0, 1), "", 3000,
     [](E2e&, auto& b) {
         size_t probe = find(b, "EV2:0", find(b, "EV3:0"));
         ASSERT_NE(std::string::npos, probe);
         for (const char* e : {"EV7:0", "EV8:0", "EV9:0", "EV4:0"})
             EXPECT_EQ(std::string::npos, find(b, e)) << e;
     }},
    {"nonstd_partner_atm", "nonstd.json", 0, config(2, 0, 0), "EV8:0", 0,
     [](E2e&, auto& b) { EXPECT_LT(find(b, "EV4:0"), find(b, "EV8:0")) << "fails after training starts"; }},
    {"nonstd_partner_atm_nostd", "nonstd.json", 0, config(2, 0, 3), "ST1", 0,
     [](E2e& t, auto& b) { showTimeAfterAllPairs(t, b, 1); }},
};

INSTANTIATE_TEST_SUITE_P(Rows, E2e, testing::ValuesIn(kRows), [](const testing::TestParamInfo<Row>& i) { return i.param.name; });

// Drops after show time: a pair on an STU-C, and a member of an m-pair group.
class Drops : public EngineSim {
protected:
    void SetUp() override
    {
        EngineSim::SetUp();
        b500::setClock(std::make_shared<b500::ScaledClock>(std::min(kE2eScale, timeScale())));
    }
    // INIT and RETRAIN through the queue until show time.
    void toShowTime(const std::string& scenarioText, int efm, stModemConfig cfg)
    {
        std::string why;
        ASSERT_TRUE(sim().applyScenarioText(scenarioText, &why)) << why;
        startQueue();
        postInit(efm, 0);
        ASSERT_TRUE(waitCallback(CALLBACK_INIT_DONE));
        post(SHDSL_COMMAND_RETRAIN, &cfg, sizeof cfg);
        ASSERT_TRUE(rec().waitUntil(arrived("ST1"), kWaitMs));
    }
    // Polls the near group for up to ms of virtual time.
    static bool waitGroup(int want, int ms)
    {
        for (int t = 0; t < ms; t += 50) {
            if (group() == want)
                return true;
            b500::clock().sleepMs(50);
        }
        return group() == want;
    }
    static int group()
    {
        IMA_GRP_STAT g;
        fpga_ima_read_grp_ne(&g);
        return static_cast<int>(g);
    }
};

// The IMA group behind the FPGA's registers follows the pairs in data.
TEST_F(Drops, ImaGroupStartsOnTheLinesInData)
{
    toShowTime(R"({"time": "fast", "partner": {"mode": "ima", "pairs": 4}})", 0, config(2, 3, 2));
    if (HasFatalFailure())
        return;
    // The data-link step of show time sets the group up; it starts over
    // from START_UP and is operational 2 s later.
    EXPECT_TRUE(waitGroup(IMA_GRP_OPERATIONAL, 5000));
    EXPECT_EQ(1, fpga_ima_force_ok(1) & 1);
    idc().drop(1, 1, 0);
    b500::clock().sleepMs(100);
    EXPECT_EQ(IMA_GRP_OPERATIONAL, group()) << "forced";
    fpga_ima_force_ok(0);
    EXPECT_EQ(IMA_GRP_START_UP, group()) << "a drop starts the group over";
}

TEST_F(Drops, ImaGroupWithFewerFarLinksIsInsufficient)
{
    toShowTime(R"({"time": "fast", "partner": [{"mode": "ima", "pairs": 2}, {"mode": "ima", "pairs": 2},
                   {"mode": "ima", "pairs": 2}, {"mode": "ima", "pairs": 2}]})",
               0, config(2, 3, 2));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(waitGroup(IMA_GRP_INSUFFI_LINKS, 5000)) << group();
}

TEST_F(Drops, DropOnStucCountsARetrainAndSchedulesTheRestart)
{
    toShowTime(scenarioText("efm_2p.json"), 1, config(2, 1, 1));
    if (HasFatalFailure())
        return;
    rec().clear();
    const size_t before = idcTrace().size();
    idc().drop(0, 16, 144);
    // The event report and the end of show time come from different threads,
    // in either order: wait for both.
    ASSERT_TRUE(rec().waitUntil(
        [](const std::vector<CallbackCall>& calls) { return arrived("EV7:0")(calls) && arrived("ST0")(calls); },
        kWaitMs));
    auto b = briefs(rec().calls());
    EXPECT_EQ(find(b, "EV2:0") + 1, find(b, "EV7:0"));
    pthread_mutex_lock(&eng::d_lock);
    const int count = eng::g_retrainCnt[0];
    pthread_mutex_unlock(&eng::d_lock);
    EXPECT_EQ(1, count);
    // The reporter starts training link 0 again as STU-C (within its next
    // cycle; when exactly depends on the machine).
    auto restarted = [&] {
        auto all = idcTrace();
        for (size_t i = before; i < all.size(); ++i)
            if (all[i].text.rfind("cmd CMD_PMD_CONTROL ", 0) == 0 &&
                all[i].text.find(" payload 00000000 01000000") != std::string::npos)
                return true;
        return false;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!restarted() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(restarted()) << "the reporter starts training again";
}

TEST_F(Drops, MpairMemberDropTakesTheGroupDown)
{
    toShowTime(scenarioText("atm_mpair_4p.json"), 0, config(2, 3, 0));
    if (HasFatalFailure())
        return;
    rec().clear();
    idc().drop(2, 1, 0);
    ASSERT_TRUE(rec().waitUntil(arrived("ST0"), kWaitMs));
    auto b = briefs(rec().calls());
    for (int p = 0; p < 4; ++p)
        EXPECT_NE(std::string::npos, find(b, "LS" + std::to_string(p) + "=1")) << p;
    EXPECT_LT(find(b, "LS3=1"), find(b, "ST0")) << "the group status follows its members";
    EXPECT_EQ(0, eng::f_bShowTime.load());
}

}  // namespace
