// EOC and ATM OAM loopback of the engine against the simulated chip and far
// end, with fixed test lines: sending and confirming EOC messages, the
// responses of an STU-C tester, loopback entries and their results, the ATM
// counters, and the simulated controller's new commands on their own.
#include "../status/status_fixture.h"

#include "cellatm.h"
#include "drv_trx4_api.h"
#include "far_end.h"
#include "lib_dsl_chip_msg.h"
#include "trx4_eoc.h"
#include "trx4_chip.h"
#include "trx4_status.h"
#include "trx4_wire.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

using namespace b500test;

namespace {

class OamSim : public StatusSim {
protected:
    // The EOC's 100 ms wait for a confirmation is real time for the threads:
    // the tests of it run the engine in real time, so a busy machine has some
    // 90 ms to deliver a confirmation the chip sends after 10 ms.
    void initInRealTime(int efm)
    {
        b500::setClock(std::make_shared<b500::ScaledClock>(1.0));
        ASSERT_EQ(0, initDirect(efm, 0));
    }
    sim::FarEnd& far() { return idc().far(); }
    // Pair 0 in data with its EOC up and enabled on the chip.
    void eocUp(int link, bool stuc)
    {
        lineUp(link, stuc);
        ASSERT_EQ(0, enableEOC(link)) << log();
        std::lock_guard<std::recursive_mutex> g(sim().mutex());
        far().eocUp(static_cast<unsigned>(link));
    }
    // ATM pair 0 in data with its data path and cell extraction on.
    void atmUp(bool stuc = true)
    {
        ASSERT_EQ(0, initDirect(0, 0));
        clear_global();  // as the retrain does: no result of an earlier test
        lineUp(0, stuc);
        ASSERT_EQ(0, enableLink(0, 1));
        ASSERT_EQ(0, enable_atm_oam(0, 1));
    }
    // The reporter times a loopback entry out 2 to 3 s after it was sent.
    // Rows in which the line's answer must come before that run the engine
    // in real time: on the fast clock those seconds were a few real
    // milliseconds, less than a busy machine may keep the polling thread
    // from the answer.
    void atmUpInRealTime()
    {
        b500::setClock(std::make_shared<b500::ScaledClock>(1.0));
        atmUp();
    }
    std::vector<sim::FarEnd::EocHeard> heard(unsigned link)
    {
        std::lock_guard<std::recursive_mutex> g(sim().mutex());
        return far().eocHeard(link);
    }
    size_t traced(const std::string& what)
    {
        size_t n = 0;
        for (auto& e : idcTrace())
            n += contains(e.text, what);
        return n;
    }
    SHDSL_ATM_OAM_RESULT result()
    {
        pthread_mutex_lock(&eng::d_lock);
        SHDSL_ATM_OAM_RESULT r = eng::f_oamRst;
        pthread_mutex_unlock(&eng::d_lock);
        return r;
    }
    std::vector<int> states()
    {
        std::vector<int> s;
        for (auto& vp : result().vp)
            s.push_back(vp.stat);
        return s;
    }
    // Sends ATM_TX as the command thread would and waits until no entry is
    // pending any more (the reporter times out what stays unanswered).
    void atmTx(int type, std::vector<std::pair<int, int>> vps)
    {
        SHDSL_ATM_OAM_TX tx;
        memset(&tx, 0, sizeof tx);
        memcpy(&tx.type, &type, 4);
        for (size_t i = 0; i < vps.size() && i < SHDSL_MAX_VP; ++i)
            tx.tx[i] = {vps[i].first, vps[i].second, 1};
        ASSERT_EQ(0, eng_atm_tx(&tx));
        ASSERT_TRUE(waitFor([this]() {
            for (int s : states())
                if (s == VPSTAT_SENT)
                    return false;
            return true;
        })) << log();
    }
    bool apply(const std::string& json)
    {
        std::string why;
        const bool ok = sim().applyScenarioText(json, &why);
        EXPECT_TRUE(ok) << why;
        return ok;
    }
};

// --- EOC sending -------------------------------------------------------------------------

// Holds the polling thread in a confirmation's dispatch until the test lets
// it go (a busy host that does not run it), then counts the confirmation.
std::atomic<bool> g_confirmHeld{false};
std::atomic<bool> g_confirmFree{false};

void holdConfirmation(unsigned short, unsigned char*, unsigned short)
{
    g_confirmHeld = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!g_confirmFree.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    eoc_ok();
}

TEST_F(OamSim, AnEocSendWaitsForItsConfirmation)
{
    initInRealTime(1);
    eocUp(0, false);
    struct Case {
        const char* what;
        const char* fault;
        sim::FaultParams params;
        int rc;
        const char* line;
    } cases[] = {
        {"confirmed", nullptr, {}, 0, nullptr},
        {"no confirmation", "eoc_nfc_drop", {}, -1, "!!! eng_send_eoc: wait timeout 100"},
        {"confirmation at 150 ms", "eoc_nfc_delay", {{"ms", 150}}, -1, "!!! eng_send_eoc: wait timeout 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fault)
            arm(c.fault, c.params);
        const size_t before = c.line ? countOf(log(), c.line) : 0;
        EXPECT_EQ(c.rc, eocGetStatus(0, 0));
        if (c.line)
            EXPECT_EQ(before + 1, countOf(log(), c.line)) << log();
        // Let a late confirmation pass before the next case.
        const int64_t until = nowNs() + 300 * b500::kNsPerMs;
        waitFor([&]() { return nowNs() >= until; });
    }
    // The far end STU-C answered the confirmed request with its status.
    ASSERT_TRUE(waitFor([]() {
        pthread_mutex_lock(&eng::d_lock);
        const bool got = eng::f_ErrorC[0].bValid != 0;
        pthread_mutex_unlock(&eng::d_lock);
        return got;
    })) << log();

    // The sender is held past its 100 ms before its first check, while the
    // poller has the confirmation in hand: the poller's look still counts.
    g_confirmHeld = false;
    g_confirmFree = false;
    setEventHook(NFC_EOC_MESSAGE, holdConfirmation);
    auto stall = std::make_shared<StallClock>(StallClock::Sleep, 300 * b500::kNsPerMs, [] { g_confirmFree = true; });
    stall->armThisThread();
    b500::setClock(stall);
    const size_t timeouts = countOf(log(), "eng_send_eoc: wait timeout");
    const int rc = eocGetStatus(0, 0);
    g_confirmFree = true;
    EXPECT_TRUE(stall->stalled());
    EXPECT_TRUE(g_confirmHeld.load());
    EXPECT_EQ(0, rc) << log();
    EXPECT_EQ(timeouts, countOf(log(), "eng_send_eoc: wait timeout")) << log();
}

TEST_F(OamSim, AClosedEocOrCriticalResourcesSendNothing)
{
    ASSERT_EQ(0, initDirect(1, 0));
    lineUp(0, false);
    EXPECT_EQ(RC_PMD_CH_DOWN, eocGetStatus(0, 0)) << "the link's EOC is not up";
    EXPECT_TRUE(contains(log(), "!!! eng_send_eoc failed with code 8")) << log();
    EXPECT_TRUE(contains(log(), "eocGetStatus failed with code 8")) << log();
    const size_t sent = traced("cmd CMD_EOC_MESSAGE");
    eng::f_bResCritical.store(1);
    EXPECT_EQ(0, eocGetStatus(0, 0));
    EXPECT_EQ(0, eocInventoryReq(0, 0));
    eng::f_bResCritical.store(0);
    EXPECT_EQ(sent, traced("cmd CMD_EOC_MESSAGE"));
}

TEST_F(OamSim, TwoSendersWaitEachForItsOwnConfirmation)
{
    initInRealTime(1);
    eocUp(0, false);
    eocUp(1, false);
    int rc[2] = {-9, -9};
    std::thread a([&] { rc[0] = eocGetStatus(0, 0); });
    std::thread b([&] { rc[1] = eocGetStatus(1, 0); });
    a.join();
    b.join();
    EXPECT_EQ(0, rc[0]) << log();
    EXPECT_EQ(0, rc[1]) << log();
    // One at a time: the second message is taken only after the first one's
    // confirmation went out.
    std::vector<std::string> order;
    for (auto& e : idcTrace()) {
        if (contains(e.text, "cmd CMD_EOC_MESSAGE"))
            order.push_back("cmd");
        else if (contains(e.text, "NFC_EOC_MESSAGE"))
            order.push_back("nfc");
    }
    EXPECT_EQ((std::vector<std::string>{"cmd", "nfc", "cmd", "nfc"}), order);
}

// --- EOC responses of an STU-C tester ---------------------------------------------------------

TEST_F(OamSim, AnMpairStatusRequestIsAnsweredForEveryPairOnTheMaster)
{
    initInRealTime(1);
    ASSERT_TRUE(apply(R"({"eoc": {"request_s": 0}})")) << "the far end asks nothing itself";
    eocUp(0, true);
    eng::g_curWire.store(3);
    eng::f_bMpair.store(1);
    pthread_mutex_lock(&eng::d_lock);
    for (int j = 0; j < 4; ++j) {
        eng::f_stat_C[j].bValid = 1;
        eng::f_stat_C[j].snr = 10 + j;
        eng::f_stat_C[j].loop_id = j + 1;
    }
    pthread_mutex_unlock(&eng::d_lock);
    int32_t link = 0;
    ASSERT_EQ(0, eng_sendto_loop(SHDSL_AE_RET139, reinterpret_cast<unsigned char*>(&link), 4));
    ASSERT_TRUE(waitFor([this]() {
        size_t n = 0;
        for (auto& h : heard(0))
            n += h.id == 141;
        return n == 4;
    })) << log();
    std::string got;
    for (auto& h : heard(0))
        if (h.srcDst == 0x12)
            got += std::to_string(h.id) + ":" + std::to_string(h.id == 139 ? h.octets[2] : h.octets[10]) + " ";
    EXPECT_EQ("139:1 139:2 139:3 139:4 141:1 141:2 141:3 141:4 ", got);
}

// --- ATM OAM loopback ------------------------------------------------------------------------------

TEST_F(OamSim, EveryCellTypeComesBackOk)
{
    atmUpInRealTime();
    configure(SHDSL_TYPE_STU_C, SHDSL_1PAIR, SHDSL_MODE_ATM);
    for (int type = ATMCELL_F4EE; type <= ATMCELL_F5SG; ++type) {
        SCOPED_TRACE(type);
        atmTx(type, {{1, 32}, {2, 33}, {3, 34}, {4, 35}, {255, 65535}});
        EXPECT_EQ((std::vector<int>(5, VPSTAT_OK)), states()) << log();
        EXPECT_EQ(type == ATMCELL_F4EE ? 4 : type == ATMCELL_F4SG ? 3 : 32, result().vp[0].vci)
            << "F4 cells carry VCI 4 or 3";
    }
    const SHDSL_ATM_OAM_RESULT r = result();
    EXPECT_EQ(10, r.f4_cnt);
    EXPECT_EQ(10, r.f5_cnt);
    std::lock_guard<std::recursive_mutex> g(sim().mutex());
    ASSERT_EQ(40u, far().lineCells().size());
    for (auto& c : far().lineCells())
        EXPECT_TRUE(sim::atmCrcGood(c.bytes.data())) << (c.back ? "back" : "out");
}

TEST_F(OamSim, EntriesFailTimeOutOrMatchAsTheLineAnswers)
{
    atmUpInRealTime();
    configure(SHDSL_TYPE_STU_C, SHDSL_1PAIR, SHDSL_MODE_ATM);
    ASSERT_TRUE(apply(R"({"atm_far": {"ignore": [[3, 34]]}})"));
    const int64_t sentAt = nowNs();
    atmTx(ATMCELL_F5EE, {{1, 32}, {3, 34}, {1, 32}});
    const int64_t doneAt = nowNs();
    EXPECT_EQ((std::vector<int>{VPSTAT_OK, VPSTAT_TIMEOUT, VPSTAT_OK, VPSTAT_NA, VPSTAT_NA}), states());
    EXPECT_GE(doneAt - sentAt, 2000 * b500::kNsPerMs);
    EXPECT_LE(doneAt - sentAt, 10000 * b500::kNsPerMs) << "a hang guard: the reporter times it out 2 to 3 s after";

    // Entries no cell can be built for fail at once and put nothing on the line.
    const size_t inserts = traced("cmd CMD_ATM_CELLINSERT");
    struct Case {
        int type, vpi, vci;
    } refused[] = {{0, 1, 32}, {5, 1, 32}, {ATMCELL_F5EE, 256, 32}, {ATMCELL_F5EE, -1, 32},
                   {ATMCELL_F5EE, 1, 65536}, {ATMCELL_F5EE, 1, 3}, {ATMCELL_F5SG, 1, 4}};
    for (const Case& c : refused) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.vpi) + "/" + std::to_string(c.vci));
        atmTx(c.type, {{c.vpi, c.vci}});
        EXPECT_EQ(VPSTAT_FAILED, states()[0]);
        EXPECT_TRUE(contains(log(), "not sent:")) << log();
    }
    EXPECT_EQ(inserts, traced("cmd CMD_ATM_CELLINSERT"));

    // A reply nobody asked for is logged and changes nothing.
    atmTx(ATMCELL_F5EE, {{1, 32}});
    arm("atm_inject", {{"link", 0}, {"cell", 0}});
    ASSERT_TRUE(waitFor([this]() { return contains(log(), "Unknown OAM loop back reply msg, vpi=9, vci=99, type=3"); }));
    EXPECT_EQ(VPSTAT_OK, states()[0]);
}

// The insert waits 4 s for its acknowledgement: the entry's 2 s start when
// the chip has taken the cell, and a reply that comes meanwhile still counts.
TEST_F(OamSim, AnEntryIsTimedFromTheChipTakingItsCell)
{
    // Fast enough for the 4 s, slow enough that a busy machine does not
    // spend the entry's 2 s between the insert's return and the look at it.
    b500::setClock(std::make_shared<b500::ScaledClock>(4.0));
    atmUp();
    configure(SHDSL_TYPE_STU_C, SHDSL_1PAIR, SHDSL_MODE_ATM);
    ASSERT_TRUE(apply(R"({"atm_far": {"ignore": [[1, 32]]}})"));
    struct Case {
        int vci;
        int state;
    } cases[] = {{32, VPSTAT_TIMEOUT}, {33, VPSTAT_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vci);
        arm("ack_delay", {{"id", CMD_ATM_CELLINSERT}, {"ms", 4000}});
        SHDSL_ATM_OAM_TX tx;
        memset(&tx, 0, sizeof tx);
        const int32_t type = ATMCELL_F5EE;
        memcpy(&tx.type, &type, 4);
        tx.tx[0] = {1, c.vci, 1};
        const int64_t sentAt = nowNs();
        ASSERT_EQ(0, eng_atm_tx(&tx));
        const int64_t takenAt = nowNs();
        EXPECT_GE(takenAt - sentAt, 4000 * b500::kNsPerMs);
        EXPECT_NE(VPSTAT_TIMEOUT, states()[0]) << "timed out before the chip had taken the cell";
        ASSERT_TRUE(waitFor([this]() { return states()[0] != VPSTAT_SENT; })) << log();
        EXPECT_EQ(c.state, states()[0]) << log();
        if (c.state == VPSTAT_TIMEOUT)
            EXPECT_GE(nowNs() - takenAt, 2000 * b500::kNsPerMs);
    }
}

TEST_F(OamSim, BeforeShowTimeAnEntryFails)
{
    ASSERT_EQ(0, initDirect(0, 0));
    atmTx(ATMCELL_F5EE, {{1, 32}});
    EXPECT_EQ(VPSTAT_FAILED, states()[0]);
    EXPECT_TRUE(contains(log(), "ATM_oam insert failed, code=8")) << log();
}

TEST_F(OamSim, RequestsOfTheFarEndAreAnsweredAndCounted)
{
    atmUpInRealTime();
    configure(SHDSL_TYPE_STU_C, SHDSL_1PAIR, SHDSL_MODE_ATM);
    atmTx(ATMCELL_F4SG, {{7, 0}});
    ASSERT_TRUE(apply(R"({"atm_far": {"requests": [{"vpi": 1, "vci": 32, "type": "f5ee", "every_ms": 500, "count": 6}]}})"));
    ASSERT_TRUE(waitFor([this]() {
        std::lock_guard<std::recursive_mutex> g(sim().mutex());
        return far().requestStats().answered == 6;
    })) << log();
    std::lock_guard<std::recursive_mutex> g(sim().mutex());
    EXPECT_EQ(0u, far().requestStats().bad);
    EXPECT_EQ(6, result().f5_cnt);
    EXPECT_EQ(VPSTAT_OK, states()[0]) << "answering the far end changes no entry";
    EXPECT_EQ(ATMCELL_F4SG, result().vp[0].type);
    for (auto& c : far().lineCells())
        EXPECT_TRUE(sim::atmCrcGood(c.bytes.data()));
}

TEST_F(OamSim, WithoutExtractionAnswersNeverArrive)
{
    atmUp();
    configure(SHDSL_TYPE_STU_C, SHDSL_1PAIR, SHDSL_MODE_ATM);
    ASSERT_EQ(0, enable_atm_oam(0, 0));  // as in IMA
    atmTx(ATMCELL_F5EE, {{1, 32}});
    EXPECT_EQ(VPSTAT_TIMEOUT, states()[0]);
}

// --- counters ------------------------------------------------------------------------------------

// Holds the reporter at the start of its cycles while set, letting through
// as many cycles as g_cyclesAllowed says.
std::atomic<bool> g_holdReporter{false};
std::atomic<bool> g_reporterHeld{false};
std::atomic<int> g_cyclesAllowed{0};

void holdReporter(EngReporterPoint point, int)
{
    if (point != ENG_REPORTER_CYCLE)
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_holdReporter.load() && std::chrono::steady_clock::now() < until) {
        int allowed = g_cyclesAllowed.load();
        if (allowed > 0 && g_cyclesAllowed.compare_exchange_strong(allowed, allowed - 1))
            break;
        g_reporterHeld.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    g_reporterHeld.store(false);
}

TEST_F(OamSim, TheCountersFollowTheLine)
{
    atmUp();
    ASSERT_TRUE(apply(R"({"atm_far": {"traffic": {"tx_cps": 1000, "rx_cps": 900, "hec_per_s": 2, "drop_per_s": 1}}})"));
    g_holdReporter.store(false);
    eng_set_reporter_hook(holdReporter);
    configure(SHDSL_TYPE_STU_C, SHDSL_1PAIR, SHDSL_MODE_ATM);
    ASSERT_TRUE(waitCallback(CALLBACK_ATM_OAM, 4));
    // Between two cycles the result is what the chip's counters said.
    g_holdReporter.store(true);
    ASSERT_TRUE(waitFor([]() { return g_reporterHeld.load(); }));
    const SHDSL_ATM_OAM_RESULT r = result();
    sim::FarEnd::AtmTotals read;
    {
        std::lock_guard<std::recursive_mutex> g(sim().mutex());
        read = far().atmRead(0);
    }
    // A counter read that fails leaves that second's counters unchanged.
    arm("ack_rc", {{"id", CMD_ATM_TC_LINKPMPARAMGET}, {"rc", 1}});
    const size_t failed = countOf(log(), "get oam counter failed, code=1");
    g_cyclesAllowed.store(1);
    ASSERT_TRUE(waitFor([]() { return g_cyclesAllowed.load() == 0 && g_reporterHeld.load(); }));
    EXPECT_EQ(failed + 1, countOf(log(), "get oam counter failed, code=1")) << log();
    EXPECT_EQ(r.tx_cnt, result().tx_cnt);
    EXPECT_EQ(r.rx_cnt, result().rx_cnt);
    g_holdReporter.store(false);
    EXPECT_EQ(static_cast<int>(read.sent), r.tx_cnt);
    EXPECT_EQ(static_cast<int>(read.received), r.rx_cnt);
    EXPECT_EQ(static_cast<int>(read.hec), r.hec_error);
    EXPECT_EQ(static_cast<int>(read.dropped), r.rx_dropped);
    EXPECT_GT(r.tx_cnt, 2000);
    EXPECT_EQ(0, r.tx_rate % 424);
    EXPECT_GT(r.tx_rate, 0);
    EXPECT_EQ(0, r.rx_rate % 424);
    EXPECT_NEAR(r.tx_rate * 0.9, r.rx_rate, 2 * 424) << "both from the last read's interval";
}

TEST_F(OamSim, EfmCountersAreReadEverySecondAtShowTime)
{
    ASSERT_EQ(0, initDirect(1, 0));
    lineUp(0, true);
    ASSERT_TRUE(apply(R"({"efm_traffic": {"tx_fps": 100, "rx_fps": 90}})"));
    configure(SHDSL_TYPE_STU_C, SHDSL_1PAIR, SHDSL_MODE_EFM);
    nextResults(4);
    // One look at the trace: every read is of memory 10 of link 0 and answered.
    size_t reads = 0, memory10 = 0, answers = 0;
    for (auto& e : idcTrace()) {
        reads += contains(e.text, "cmd CMD_DBGCOUNTERREAD tcid");
        memory10 += contains(e.text, "cmd CMD_DBGCOUNTERREAD tcid") && contains(e.text, "payload 00000000 0A000000");
        answers += contains(e.text, "ack ACK_DBGCOUNTERREAD rc 0");
    }
    EXPECT_GE(reads, 3u);
    EXPECT_EQ(reads, memory10) << "memory 10 of link 0";
    EXPECT_GE(answers + 1, reads) << "every read answered (the last one may still be on its way)";
    EXPECT_EQ(0u, rec().count(CALLBACK_ATM_OAM));
}

// --- the simulated controller's commands on their own -----------------------------------------

TEST_F(OamSim, TheControllersNewCommandsCheckTheirInput)
{
    ASSERT_EQ(0, initDirect(0, 0));
    auto send = [](int id, std::vector<uint8_t> payload, std::vector<uint8_t>* out = nullptr) {
        unsigned char buf[128] = {};
        unsigned got = 0;
        const int rc = eng_sendMessage(id, payload.data(), static_cast<int>(payload.size()), buf, sizeof buf, &got);
        if (out)
            out->assign(buf, buf + got);
        return rc;
    };
    expectAnomaly("idc_payload_len");
    // EOC messages: 12 to 120 bytes, and only with the link's EOC up.
    EXPECT_EQ(RC_PAYLOAD_LEN, send(CMD_EOC_MESSAGE, std::vector<uint8_t>(8)));
    EXPECT_EQ(RC_PMD_CH_DOWN, send(CMD_EOC_MESSAGE, std::vector<uint8_t>(12)));
    EXPECT_EQ(RC_PMD_CH_DOWN, send(CMD_EOC_MESSAGE, std::vector<uint8_t>(120)));
    // Cells only on a link in data with its data path on.
    std::vector<uint8_t> cell(60, 0);
    EXPECT_EQ(RC_PMD_CH_DOWN, send(CMD_ATM_CELLINSERT, cell));
    lineUp(0, true);
    EXPECT_EQ(RC_PMD_CH_DOWN, send(CMD_ATM_CELLINSERT, cell));
    ASSERT_EQ(0, enableLink(0, 1));
    EXPECT_EQ(RC_POSITIVE, send(CMD_ATM_CELLINSERT, cell));
    ASSERT_TRUE(waitFor([this]() { return traced("evt UNKNOWN id 06FA") == 1; })) << "EVT_ATM_CELLINSERTED";
    // Counters: clear on read, 56 bytes; the EFM debug counters 124 bytes.
    std::vector<uint8_t> ack;
    EXPECT_EQ(RC_POSITIVE, send(CMD_ATM_TC_LINKPMPARAMGET, {0, 0, 0, 0}, &ack));
    ASSERT_EQ(56u, ack.size());
    EXPECT_EQ(1u, trx4wire::getLe32(&ack[8])) << "the inserted cell";
    EXPECT_EQ(RC_POSITIVE, send(CMD_ATM_TC_LINKPMPARAMGET, {0, 0, 0, 0}, &ack));
    EXPECT_EQ(0u, trx4wire::getLe32(&ack[8]));
    EXPECT_EQ(RC_PARAM_RANGE, send(CMD_ATM_TC_LINKPMPARAMGET, {4, 0, 0, 0}));
    EXPECT_EQ(RC_POSITIVE, send(CMD_DBGCOUNTERREAD, {0, 0, 0, 0, 10, 0, 0, 0}, &ack));
    EXPECT_EQ(124u, ack.size());
}

// --- flood ----------------------------------------------------------------------------------------

// Holds the send thread until released (a busy one, as under a flood).
std::atomic<bool> g_holdSend{false};

void holdSendThread(int)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_holdSend.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(OamSim, AFloodOfFarEndRequestsCostsDropsNeverResults)
{
    // In real time, as the chip runs: its egress holds 64 messages, some
    // 0.4 s of this flood, and that is all the time the polling thread may
    // lose to a busy machine before a message is lost. On a faster clock
    // the same stall of a thread that never blocks overflowed it.
    atmUpInRealTime();
    eocUp(0, true);
    configure(SHDSL_TYPE_STU_C, SHDSL_1PAIR, SHDSL_MODE_ATM);
    ASSERT_TRUE(waitCallback(CALLBACK_RESULT, 1));
    // The send thread is busy; the far end sends 100 loopback requests and
    // 50 status requests a second for 3 s.
    g_holdSend.store(true);
    eng_set_send_hook(holdSendThread);
    ASSERT_TRUE(apply(R"({"atm_far": {"requests": [{"vpi": 1, "vci": 100, "type": 3, "every_ms": 10, "count": 300}]}})"));
    arm("eoc_storm", {{"pair", 0}, {"per_s", 50}, {"for_ms", 3000}});
    const size_t results = rec().count(CALLBACK_RESULT);
    const int64_t start = nowNs();
    ASSERT_TRUE(waitFor([&]() { return nowNs() - start >= 4 * b500::kNsPerSec; })) << log();
    EXPECT_GE(rec().count(CALLBACK_RESULT), results + 3) << "a result each second";
    EXPECT_GT(eng::f_sendQueueDrops.load(), 100u) << "the excess was dropped and counted";
    EXPECT_TRUE(contains(log(), "eng_sendto_loop: queue full, dropped type")) << log();
    EXPECT_EQ(0u, eng::f_ackQueueDrops.load()) << "no acknowledgement lost";
    EXPECT_FALSE(contains(log(), "wait ack timeout")) << log();
    {
        std::lock_guard<std::recursive_mutex> g(sim().mutex());
        EXPECT_EQ(0u, sim::Trx4Chip::of(sim())->egressOverflows()) << "the host kept up with the chip";
    }
    g_holdSend.store(false);
    eng_set_send_hook(nullptr);
    // The queued answers go out once the send thread is free again.
    ASSERT_TRUE(waitFor([this]() {
        std::lock_guard<std::recursive_mutex> g(sim().mutex());
        return far().requestStats().answered > 0;
    })) << log();
}

}  // namespace
