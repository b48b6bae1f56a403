// From INIT and RETRAIN on the command queue to what the far end and the GUI
// see: the automatic mode search against each kind of far end, the EOC as
// STU-R (far values and counters equal to the simulator's) and as STU-C
// (every status request answered), and ATM OAM loopback over the line. Each
// row is a ctest of its own, run alone.
#include "clock.h"
#include "engine_sim.h"
#include "engine_state.h"
#include "far_end.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>

using namespace b500test;

namespace {

stModemConfig config(int type, int wire, int mode) { return modemConfig(type, wire, mode); }

std::string scenarioPath(const std::string& file)
{
    const char* src = std::getenv("B500_SOURCE_DIR");
    return std::string(src ? src : ".") + "/sim/scenarios/" + file;
}

// The configurations the CONFIG events carried, as "EFM4 EFM3 ... ATM1".
std::string tries(const std::vector<CallbackCall>& calls)
{
    static const char* kModes[] = {"ATM", "EFM", "IMA"};
    std::string s;
    for (auto& c : calls) {
        if (c.id != CALLBACK_EVENT || c.as<SHDSL_EVENT_INFO>().evId != SHDSL_EVENT_CONFIG)
            continue;
        stModemConfig cfg;
        memcpy(&cfg, c.as<SHDSL_EVENT_INFO>().info, sizeof cfg);
        s += std::string(s.empty() ? "" : " ") + (cfg.mode >= 0 && cfg.mode < 3 ? kModes[cfg.mode] : "?") +
             (cfg.mode == SHDSL_MODE_IMA ? "" : std::to_string(cfg.wire + 1));
    }
    return s;
}

bool showTime(const std::vector<CallbackCall>& calls)
{
    for (auto& c : calls)
        if (c.id == CALLBACK_SHOW_TIME && c.as<int32_t>() == 1)
            return true;
    return false;
}

class OamE2e : public EngineSim {
public:
    void start(const std::string& scenario, double scale, int efm)
    {
        b500::setClock(std::make_shared<b500::ScaledClock>(std::min(scale, timeScale())));
        std::string why;
        ASSERT_TRUE(sim().loadScenarioFile(scenarioPath(scenario), &why)) << why;
        startQueue();
        postInit(efm, 0);
        ASSERT_TRUE(waitCallback(CALLBACK_INIT_DONE));
    }
    void retrain(int type, int wire, int mode)
    {
        stModemConfig cfg = config(type, wire, mode);
        post(SHDSL_COMMAND_RETRAIN, &cfg, sizeof cfg);
    }
    // Waits until virtual time has passed ns from now.
    void run(int64_t ns)
    {
        const int64_t until = nowNs() + ns;
        ASSERT_TRUE(rec().waitUntil([&](const std::vector<CallbackCall>&) { return nowNs() >= until; }, kWaitMs * 5));
    }
    stModemStatus lastResult()
    {
        stModemStatus st{};
        for (auto& c : rec().calls())
            if (c.id == CALLBACK_RESULT)
                st = c.as<stModemStatus>();
        return st;
    }
};

// --- the automatic mode search -----------------------------------------------------------

struct SearchRow {
    const char* name;
    const char* scenario;
    const char* tries;   // the configurations tried, in order
    bool showTime;       // the last one reaches show time
};

void PrintTo(const SearchRow& r, std::ostream* os) { *os << r.name; }

// The search's own clock, read where the engine keeps it: a try starts when
// its retrain restarts the clock, just before the configuration is reported,
// and ends when the reporter decides to move on, which sets the clock once
// more for the retry the send thread then takes. The report's own time and
// the retrain's firmware switch are no part of a try. The send hook takes a
// plain function, so the record is the program's.
struct SearchClock {
    std::mutex lock;
    std::vector<int64_t> starts, moves;
} g_search;

int64_t searchClockNs()
{
    pthread_mutex_lock(&eng::d_lock);
    const int64_t ns = b500::toNs(eng::f_autoStart);
    pthread_mutex_unlock(&eng::d_lock);
    return ns;
}

void noteTryStart(const CallbackCall& c)
{
    if (c.id != CALLBACK_EVENT || c.as<SHDSL_EVENT_INFO>().evId != SHDSL_EVENT_CONFIG)
        return;
    const int64_t ns = searchClockNs();
    std::lock_guard<std::mutex> g(g_search.lock);
    g_search.starts.push_back(ns);
}

void noteMove(int type)
{
    if (type != SHDSL_AE_AUTO_RETRY)
        return;
    const int64_t ns = searchClockNs();
    std::lock_guard<std::mutex> g(g_search.lock);
    g_search.moves.push_back(ns);
}

class Search : public OamE2e, public testing::WithParamInterface<SearchRow> {};

TEST_P(Search, TriesTheTablesOrder)
{
    const SearchRow& r = GetParam();
    {
        std::lock_guard<std::mutex> g(g_search.lock);
        g_search.starts.clear();
        g_search.moves.clear();
    }
    rec().setObserver(noteTryStart);
    eng_set_send_hook(noteMove);
    start(r.scenario, 50, 1);
    retrain(SHDSL_TYPE_STU_R_AUTO, SHDSL_4PAIR, SHDSL_MODE_EFM);
    const size_t want = std::string(r.tries).size();
    ASSERT_TRUE(rec().waitUntil(
        [&](const std::vector<CallbackCall>& calls) {
            return r.showTime ? showTime(calls) : tries(calls).size() >= want;
        },
        kWaitMs * 5))
        << tries(rec().calls());
    const std::string got = tries(rec().calls());
    EXPECT_EQ(r.tries, got.substr(0, want));
    std::vector<int64_t> starts, moves;
    {
        std::lock_guard<std::mutex> g(g_search.lock);
        starts = g_search.starts;
        moves = g_search.moves;
    }
    const size_t moved = static_cast<size_t>(std::count(got.begin(), got.end(), ' '));
    ASSERT_GE(starts.size(), moved + 1) << "a start for every try";
    ASSERT_GE(moves.size(), moved) << "a move before every try after the first";
    // A try without training lasts 60 s, the others up to 120 or 150 s; each
    // move comes with one retrain of some seconds, never two moves at once.
    for (size_t i = 0; i < moved; ++i) {
        EXPECT_GE(moves[i] - starts[i], 60 * b500::kNsPerSec) << i;
        EXPECT_LE(moves[i] - starts[i], 180 * b500::kNsPerSec) << i;
        EXPECT_GE(starts[i + 1], moves[i]) << i;
    }
    if (r.showTime) {
        EXPECT_EQ(std::string::npos, got.find(' ', want)) << "no move after show time: " << got;
        const int64_t t = nowNs();
        run(5 * b500::kNsPerSec);
        EXPECT_EQ(got, tries(rec().calls()));
        EXPECT_EQ(SHDSL_TYPE_STU_R_AUTO, lastResult().summary.modem_type);
        (void)t;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Search,
                         testing::Values(SearchRow{"efm_4p", "efm_4p.json", "EFM4", true},
                                         SearchRow{"efm_2p", "efm_2p.json", "EFM4 EFM2", true},
                                         SearchRow{"efm_1p", "efm_1p.json", "EFM4 EFM1", true},
                                         SearchRow{"atm_1p", "atm_1p.json", "EFM4 EFM3 EFM2 EFM1 ATM4 ATM3 ATM2 ATM1", true},
                                         SearchRow{"atm_mpair_2p", "atm_mpair_2p.json", "EFM4 EFM3 EFM2 EFM1 ATM4 ATM3 ATM2", true},
                                         SearchRow{"ima_4p", "ima_4p.json", "EFM4 EFM3 EFM2 EFM1 ATM4 ATM3 ATM2 ATM1", true},
                                         SearchRow{"none", "none.json",
                                                   "EFM4 EFM3 EFM2 EFM1 ATM4 ATM3 ATM2 ATM1 EFM4 IMA EFM3", false}),
                         [](const testing::TestParamInfo<SearchRow>& i) { return std::string(i.param.name); });

// --- the EOC -------------------------------------------------------------------------------

// EOC rows run slower: each message waits 100 ms for its confirmation.
constexpr double kEocScale = 2;

struct SturRow {
    const char* name;
    const char* scenario;
    int64_t runS;  // virtual seconds from show time
};

void PrintTo(const SturRow& r, std::ostream* os) { *os << r.name; }

class EocStur : public OamE2e, public testing::WithParamInterface<SturRow> {
public:
    // The scenario's faults as scenario text that arms them now: without
    // their delay.
    static std::string faultsNow(const std::string& scenario)
    {
        std::ifstream in(scenarioPath(scenario));
        nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
        nlohmann::json faults = nlohmann::json::array();
        if (j.is_object() && j.contains("faults"))
            faults = j["faults"];
        for (auto& f : faults)
            f.erase("after_ms");
        return nlohmann::json{{"faults", faults}}.dump();
    }
};

TEST_P(EocStur, FarValuesAndCountersAreTheSimulators)
{
    const SturRow& r = GetParam();
    start(r.scenario, kEocScale, 1);
    // The engine counts the far end's errors from its first reading after show
    // time. The scenario's faults strike a fixed time after it is loaded, which
    // on a busy machine can come before the EOC is up and that first reading
    // taken: they are armed again, at once, when both pairs have it.
    const std::string faults = faultsNow(r.scenario);
    sim().faults().disarmAll();
    retrain(SHDSL_TYPE_STU_R, SHDSL_2PAIR, SHDSL_MODE_EFM);
    ASSERT_TRUE(rec().waitUntil(showTime, kWaitMs * 5));
    ASSERT_TRUE(rec().waitUntil(
        [](const std::vector<CallbackCall>&) {
            pthread_mutex_lock(&eng::d_lock);
            const bool taken = eng::f_bFarTaken[0] && eng::f_bFarTaken[1];
            pthread_mutex_unlock(&eng::d_lock);
            return taken;
        },
        kWaitMs * 5))
        << log();
    std::string why;
    ASSERT_TRUE(sim().applyScenarioText(faults, &why)) << why;
    run(r.runS * b500::kNsPerSec);
    const stModemStatus st = lastResult();
    std::lock_guard<std::recursive_mutex> g(sim().mutex());
    sim::LineCounters& lc = idc().counters();
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(1, st.line[p].far.bValid);
        EXPECT_EQ(lc.reportedMargin(p, 0), st.line[p].far.snr);
        EXPECT_EQ(lc.readout(p).attn[0], st.line[p].far.attn);
        const sim::EndTotals t = lc.totals(p, 0);
        EXPECT_EQ(t.cv, st.errFar[p].crcErr);
        EXPECT_EQ(t.es, st.errFar[p].errSec);
        EXPECT_EQ(t.ses, st.errFar[p].sevErrSec);
        EXPECT_EQ(t.uas, st.errFar[p].unavalilableSec);
        EXPECT_EQ(t.losws, st.errFar[p].loswSec);
        EXPECT_EQ(1u, st.alarmFar[p].bValid);
    }
    // The inventory was asked for once the EOC came up, and answered.
    bool asked = false, answered = false;
    for (const auto& h : idc().far().eocHeard(0)) {
        asked |= h.srcDst == 0x20 && h.id == 2;
        answered |= h.srcDst == 0x12 && h.id == 130;
    }
    EXPECT_TRUE(asked);
    EXPECT_TRUE(answered);
}

INSTANTIATE_TEST_SUITE_P(Rows, EocStur,
                         testing::Values(SturRow{"status_2km", "status_2km.json", 10},
                                         SturRow{"errors_burst", "errors_burst.json", 30},
                                         SturRow{"eoc_wrap", "eoc_wrap.json", 30}),
                         [](const testing::TestParamInfo<SturRow>& i) { return std::string(i.param.name); });

struct StucRow {
    const char* name;
    const char* scenario;
    int efm, wire, mode;
    unsigned pairs;  // 139 and 141 per request
};

void PrintTo(const StucRow& r, std::ostream* os) { *os << r.name; }

class EocStuc : public OamE2e, public testing::WithParamInterface<StucRow> {};

TEST_P(EocStuc, EveryStatusRequestIsAnswered)
{
    const StucRow& r = GetParam();
    start(r.scenario, kEocScale, r.efm);
    retrain(SHDSL_TYPE_STU_C, r.wire, r.mode);
    ASSERT_TRUE(rec().waitUntil(showTime, kWaitMs * 5));
    run(15 * b500::kNsPerSec);
    std::lock_guard<std::recursive_mutex> g(sim().mutex());
    for (unsigned link = 0; link < (r.pairs > 1 ? 1u : static_cast<unsigned>(r.wire + 1)); ++link) {
        SCOPED_TRACE(link);
        // From the first valid 141 on, every request's answers: one 139 and
        // one 141 per pair, loop ids 1..n.
        unsigned requests = 0, n139 = 0, n141 = 0;
        bool valid = false;
        std::set<int> loops;
        for (const auto& h : idc().far().eocHeard(link)) {
            valid = valid || h.id == 141;
            if (!valid)
                continue;
            if (h.srcDst == 0x21 && h.id == 11)
                ++requests;
            if (h.id == 139)
                ++n139;
            if (h.id == 141) {
                ++n141;
                loops.insert(h.octets[10] & 0x7F);
            }
        }
        ASSERT_GE(requests, 5u);
        EXPECT_GE(n139 + r.pairs, requests * r.pairs) << "one 139 per pair and request";
        EXPECT_GE(n141 + r.pairs, requests * r.pairs) << "one 141 per pair and request";
        EXPECT_LE(n141, (requests + 1) * r.pairs);
        EXPECT_EQ(r.pairs, loops.size());
        EXPECT_EQ(r.pairs > 1 ? 1 : static_cast<int>(link) + 1, *loops.begin());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EocStuc,
                         testing::Values(StucRow{"efm_2p", "efm_2p.json", 1, SHDSL_2PAIR, SHDSL_MODE_EFM, 1},
                                         StucRow{"atm_mpair_4p", "atm_mpair_4p.json", 0, SHDSL_4PAIR, SHDSL_MODE_ATM, 4}),
                         [](const testing::TestParamInfo<StucRow>& i) { return std::string(i.param.name); });

// --- ATM OAM loopback ------------------------------------------------------------------------

std::string stats(const SHDSL_ATM_OAM_RESULT& r)
{
    std::string s;
    for (const auto& vp : r.vp)
        s += std::to_string(vp.stat);
    return s;
}

TEST_F(OamE2e, LoopbackOverTheLine)
{
    start("atm_oam.json", 10, 0);
    retrain(SHDSL_TYPE_STU_C, SHDSL_1PAIR, SHDSL_MODE_ATM);
    ASSERT_TRUE(rec().waitUntil(showTime, kWaitMs * 5));
    run(2 * b500::kNsPerSec);
    for (int type = ATMCELL_F4EE; type <= ATMCELL_F5SG; ++type) {
        SCOPED_TRACE(type);
        SHDSL_ATM_OAM_TX tx;
        memset(&tx, 0, sizeof tx);
        tx.type = static_cast<ATMCELL_TYPE>(type);
        for (int i = 0; i < SHDSL_MAX_VP; ++i)
            tx.tx[i] = {1 + i, 32 + i, 1};
        rec().clear();
        post(SHDSL_COMMAND_ATM_TX, &tx, sizeof tx);
        // The F5 flows on 3/34 stay unanswered: that entry times out.
        const std::string want = type >= ATMCELL_F5EE ? "33433" : "33333";
        ASSERT_TRUE(rec().waitUntil(
            [&](const std::vector<CallbackCall>& calls) {
                for (auto& c : calls)
                    if (c.id == CALLBACK_ATM_OAM && stats(c.as<SHDSL_ATM_OAM_RESULT>()) == want)
                        return true;
                return false;
            },
            kWaitMs))
            << log();
    }
    // The far end's own requests were answered all along.
    std::lock_guard<std::recursive_mutex> g(sim().mutex());
    EXPECT_GT(idc().far().requestStats().answered, 10u);
    EXPECT_EQ(0u, idc().far().requestStats().bad);
}

TEST_F(OamE2e, NoLoopbackInIma)
{
    start("ima_4p.json", 10, 0);
    retrain(SHDSL_TYPE_STU_C, SHDSL_4PAIR, SHDSL_MODE_IMA);
    ASSERT_TRUE(rec().waitUntil(showTime, kWaitMs * 5));
    run(2 * b500::kNsPerSec);
    SHDSL_ATM_OAM_TX tx;
    memset(&tx, 0, sizeof tx);
    tx.type = ATMCELL_F5EE;
    tx.tx[0] = {1, 32, 1};
    post(SHDSL_COMMAND_ATM_TX, &tx, sizeof tx);
    ASSERT_TRUE(rec().waitUntil(
        [&](const std::vector<CallbackCall>& calls) {
            for (auto& c : calls)
                if (c.id == CALLBACK_ATM_OAM && c.as<SHDSL_ATM_OAM_RESULT>().vp[0].stat == VPSTAT_TIMEOUT)
                    return true;
            return false;
        },
        kWaitMs))
        << log();
}

}  // namespace
