// End to end on the simulated module: the main window in-process with the
// real engine on a 2 km line with an error burst on pair 1's STU-C receiver
// and a loss of sync word on pair 2's STU-R receiver. The unit starts with a
// saved "Last configuration" of STU-C, 2 pairs, EFM, so start-up's own
// retrain trains it. At show time the result tabs must show the store's
// snapshot and the simulator's line values; after the burst the Errors and
// Alarms tabs the counters and alarms; F5 writes all six sections.
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "board_module.h"
#include "ckeypadfactory.h"
#include "clabel.h"
#include "clock.h"
#include "cpagebar.h"
#include "cshdsl_alarms.h"
#include "cshdsl_errors.h"
#include "cshdsl_events.h"
#include "cshdsl_linestatus.h"
#include "cshdsl_summary.h"
#include "cshdslpage.h"
#include "engine_cb.h"
#include "etheventtable.h"
#include "ethtablewidget.h"
#include "ethtabwidget.h"
#include "ethtitletable.h"
#include "gui_artifacts.h"
#include "module_sim.h"
#include "process.h"
#include "qtcustombutton.h"
#include "qtmainframe.h"
#include "result_cells.h"
#include "result_file.h"
#include "retrain_profiles.h"
#include "sim_truth.h"
#include "test_env.h"
#include "trx4_status.h"
#include "xmlprofile.h"

namespace {

using b500test::cell;
using b500test::values;
// The engine's start on the simulator loads an FPGA image and two firmware
// images; under the sanitizers that takes a while.
constexpr int ReadyTimeoutMs = 120000;
constexpr int ShowTimeTimeoutMs = 120000;
constexpr int BurstTimeoutMs = 120000;

void makeDirs(const std::string& path) { QDir().mkpath(QString::fromStdString(path)); }

std::string u(uint32_t v) { return std::to_string(v); }
std::string power(int32_t tenths)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f", double(float(tenths) / 10));
    return buf;
}
// One line end as the Line Status tab shows it, from the snapshot's numbers.
std::string endValues(const stLineEndStatus& e)
{
    return std::to_string(e.snr) + "|" + std::to_string(e.maxSnr) + "|" + std::to_string(e.minSnr) + "|" +
           std::to_string(e.attn) + "|" + std::to_string(e.rawSnr) + "|" + power(e.txPower);
}
std::string errorValues(const stErrorsStatus& e)
{
    return u(e.crcErr) + "|" + u(e.errSec) + "|" + u(e.sevErrSec) + "|" + u(e.unavalilableSec) + "|" + u(e.loswSec);
}
std::string alarmCells(CEthTitleTable* t)
{
    std::string out;
    for (int r = 0; r < 3; ++r)
        out += cell(t, 3 * r + 5) + "/" + cell(t, 3 * r + 6) + (r < 2 ? "|" : "");
    return out;
}
std::string alarmValues(const stAlarmsStatus& a)
{
    std::string out;
    for (int r = 0; r < 3; ++r)
        out += std::string(a.cur[r] ? "Yes" : "No") + "/" + (a.his[r] ? "Yes" : "No") + (r < 2 ? "|" : "");
    return out;
}

class ResultPagesE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* src = std::getenv("B500_SOURCE_DIR");
        const char* bin = std::getenv("B500_BINARY_DIR");
        ASSERT_TRUE(src && bin) << "run through ctest";
        b500::setClock(b500::makeClock("scaled:5"));
        tmp_.reset(new b500test::TempDir());
        root_ = tmp_->path();
        // The scenario's line without its faults: they are armed once the
        // engine reads both ends of both pairs. Armed at a fixed time, they
        // struck before the far end was readable whenever a busy machine
        // made the start-up slow, and those seconds were never counted.
        nlohmann::json scenario =
            nlohmann::json::parse(b500test::readFile(std::string(src) + "/sim/scenarios/errors_burst.json"));
        faults_ = scenario.value("faults", nlohmann::json::array());
        scenario.erase("faults");
        const std::string line = root_ + "/errors_burst_line.json";
        std::ofstream(line) << scenario.dump();
        setenv("SHDSL_MODULE", ("sim:" + line).c_str(), 1);
        auto copy = b500::runProcess({"cp", "-a", std::string(bin) + "/sim-root/.", root_});
        ASSERT_TRUE(copy.ok()) << copy.err << copy.error;
        setenv("B500_FAKEROOT", root_.c_str(), 1);
        makeDirs(root_ + "/tmp/Halcyon");
        std::ofstream(root_ + "/tmp/Halcyon/module_id") << "valid:wemshdsl\n";
        // The last configuration of an earlier session: STU-C, 2 pairs, EFM.
        makeDirs(root_ + "/home/root/b500-prof/shdsl/retrain-setup");
        const stModemConfig last = {SHDSL_TYPE_STU_C, SHDSL_2PAIR, SHDSL_MODE_EFM, SHDSL_RATE_ADAPTIVE, 5696000,
                                    SHDSL_ANNEX_B_G, SHDSL_TEST_TERMINAL, 0, 0};
        storage::CXmlProfileSave save;
        ASSERT_TRUE(save.SaveConfigData(QString::fromLatin1(retrainprofiles::ProfileDir) +
                                            "/Last configuration.xml",
                                        retrainprofiles::RootText, retrainprofiles::toItems(last), true));
        CKeyPadFactory::setScriptedAnswer(
            [](const QString&, const QString&, CKeyPadFactory::KeyPadType, int, int) -> std::optional<QString> {
                return QStringLiteral("e2e pages");
            });
    }
    void TearDown() override
    {
        window_.reset();
        QCoreApplication::processEvents();
        // The program would leave the engine's queues behind, and they count
        // against the queue quota every test program on the machine shares.
        shdsl_queue_close();
        CKeyPadFactory::setScriptedAnswer(nullptr);
        b500::setClock(b500::makeClock("system"));
    }

    CSHDSLPage* container() { return window_->shdslPage(); }

    // Runs refresh while the store holds still and returns the snapshot the
    // page was refreshed from: a new snapshot between the two copies means
    // the page may show either, so it is tried again.
    stModemStatus refreshed(const std::function<void()>& refresh)
    {
        stModemStatus before, after;
        for (int i = 0; i < 100; ++i) {
            get_last_result(&before);
            refresh();
            get_last_result(&after);
            if (std::memcmp(&before, &after, sizeof before) == 0)
                return before;
        }
        ADD_FAILURE() << "the store never held still";
        return after;
    }
    // Waits (the event loop running) until the store's snapshot satisfies ok.
    bool waitFor(const std::function<bool(const stModemStatus&)>& ok, int ms)
    {
        return QTest::qWaitFor(
            [&] {
                stModemStatus st;
                get_last_result(&st);
                return ok(st);
            },
            ms);
    }
    // Arms the scenario's faults from the simulator's next second on.
    void armFaults()
    {
        std::shared_ptr<sim::ModuleSim> m = board_simulator();
        ASSERT_TRUE(m) << "no simulator";
        for (const auto& f : faults_) {
            sim::FaultParams params;
            for (auto it = f.begin(); it != f.end(); ++it)
                if (it.key() != "name" && it.key() != "after_ms")
                    params[it.key()] = it.value().get<int64_t>();
            std::string why;
            ASSERT_TRUE(m->armFault(f["name"].get<std::string>(), params, &why)) << why;
        }
    }
    std::vector<drive::SimPairTruth> truth()
    {
        std::vector<drive::SimPairTruth> t;
        EXPECT_TRUE(drive::readSimTruth(2, t));
        return t;
    }
    void grab(int tab, const char* name)
    {
        container()->tabWidget()->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        const QString path = b500test::saveGrab(window_.get(), "shdsl-pages", name);
        printf("grab: %s\n", qPrintable(path));
    }

    std::unique_ptr<b500test::TempDir> tmp_;
    std::string root_;
    nlohmann::json faults_;
    std::unique_ptr<QtMainFrame> window_;
};

TEST_F(ResultPagesE2E, TabsShowTheStoreAndTheSimulator)
{
    window_.reset(new QtMainFrame("wemjux", "", false));
    QSignalSpy ready(window_.get(), SIGNAL(engineReady()));
    window_->show();
    ASSERT_TRUE(ready.count() > 0 || ready.wait(ReadyTimeoutMs)) << "the engine did not report ready";

    // Start-up's own retrain on the saved configuration reaches show time.
    ASSERT_TRUE(waitFor(
        [](const stModemStatus& st) {
            return st.bShowTime && rawValue(st.summary.lineStatus[0]) == SHDSL_ST_DATA &&
                   rawValue(st.summary.lineStatus[1]) == SHDSL_ST_DATA && st.line[0].near.bValid &&
                   st.line[1].near.bValid && st.line[0].far.bValid && st.line[1].far.bValid;
        },
        ShowTimeTimeoutMs))
        << "no show time on both pairs";

    // Summary.
    CSHDSL_Summary* summary = container()->m_pPageSummary;
    stModemStatus st = refreshed([&] { summary->slotResult(); });
    EXPECT_EQ(cell(summary->m_pTabSummary, 2), "STU-C");
    EXPECT_EQ(cell(summary->m_pTabSummary, 8), "2");
    EXPECT_EQ(cell(summary->m_pTabSummary, 10), "EFM");
    EXPECT_EQ(values(summary->m_pTabTotalRate), u(st.summary.totalLineRate) + "|" + u(st.summary.totalPayloadRate));
    for (int n = 1; n <= 2; ++n) {
        const stLineStatus& l = st.line[n - 1];
        EXPECT_EQ(cell(summary->m_pTabPairs, 6 * n + 2), "Data") << n;
        EXPECT_EQ(cell(summary->m_pTabPairs, 6 * n + 3), u(l.lineRate)) << n;
        EXPECT_EQ(cell(summary->m_pTabPairs, 6 * n + 4), std::to_string(l.near.snr)) << n;
        EXPECT_EQ(cell(summary->m_pTabPairs, 6 * n + 5), std::to_string(l.near.attn)) << n;
    }
    for (int n = 3; n <= 4; ++n)
        for (int c = 2; c <= 6; ++c)
            EXPECT_EQ(cell(summary->m_pTabPairs, 6 * n + c), "N/A") << n << "," << c;
    EXPECT_TRUE(summary->m_pinfo->text().isEmpty());

    // Line Status of both pairs, chosen with the pair buttons.
    CSHDSL_LineStatus* line = container()->m_pPageLineStatus;
    container()->tabWidget()->setCurrentIndex(2);
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE("pair " + std::to_string(p + 1));
        QTest::mouseClick(line->pairButton(p), Qt::LeftButton);
        ASSERT_EQ(line->currentPair(), p);
        st = refreshed([&] { line->ShowResult(); });
        const stLineStatus& l = st.line[p];
        EXPECT_EQ(values(line->m_pTabNearEnd), endValues(l.near));
        EXPECT_EQ(values(line->m_pTabFarEnd), endValues(l.far));
        EXPECT_EQ(values(line->m_pTabRatePerPair), u(l.lineRate) + "|" + u(l.payloadRate) + "|32-TCPAM");
        // The tester is STU-C: near is the STU-C's receiver, far the STU-R's.
        const std::vector<drive::SimPairTruth> t = truth();
        ASSERT_EQ(t.size(), 2u);
        const drive::SimPairTruth& sp = t[size_t(p)];
        EXPECT_EQ(l.near.snr, sp.rx[0].margin);
        EXPECT_EQ(l.near.attn, sp.rx[0].attn);
        EXPECT_EQ(l.near.txPower, eng_txPower(sp.region, sp.rateKbps, sp.rx[0].pbo));
        EXPECT_EQ(l.far.snr, sp.rx[1].margin);
        EXPECT_EQ(l.far.attn, sp.rx[1].attn);
        EXPECT_EQ(l.far.txPower, eng_txPower(sp.region, sp.rateKbps, sp.rx[1].pbo));
        EXPECT_EQ(l.payloadRate, sp.rateKbps);
    }
    QTest::mouseClick(line->pairButton(0), Qt::LeftButton);

    // Both ends of both pairs are read (show time, the far ends over the
    // EOC): the burst and the loss of sync begin.
    armFaults();

    // After the burst: the scenario's errors last 12 seconds, and the
    // engine's counts then hold still for three snapshots.
    stModemStatus prev;
    std::memset(&prev, 0, sizeof prev);
    int still = 0;
    const bool settled = waitFor(
        [&](const stModemStatus& now) {
            if (std::memcmp(now.summary.elapsedTime, prev.summary.elapsedTime, sizeof now.summary.elapsedTime) == 0)
                return false;  // no new snapshot yet
            const bool same = std::memcmp(&now.errNear[0], &prev.errNear[0], sizeof now.errNear[0]) == 0 &&
                              std::memcmp(&now.errFar[1], &prev.errFar[1], sizeof now.errFar[1]) == 0;
            still = same ? still + 1 : 0;
            prev = now;
            return now.errNear[0].errSec >= 11 && now.errFar[1].loswSec >= 1 && still >= 3;
        },
        BurstTimeoutMs);
    ASSERT_TRUE(settled) << "the burst did not end";

    CSHDSL_Errors* errors = container()->m_pPageErrors;
    CSHDSL_Alarms* alarms = container()->m_pPageAlarms;
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE("pair " + std::to_string(p + 1));
        QTest::mouseClick(errors->pairButton(p), Qt::LeftButton);
        st = refreshed([&] { errors->ShowResult(); });
        EXPECT_EQ(values(errors->m_pTabNearEnd), errorValues(st.errNear[p]));
        EXPECT_EQ(values(errors->m_pTabFarEnd), errorValues(st.errFar[p]));
        QTest::mouseClick(alarms->pairButton(p), Qt::LeftButton);
        st = refreshed([&] { alarms->ShowResult(); });
        EXPECT_EQ(alarmCells(alarms->m_pTabNearEnd), alarmValues(st.alarmNear[p]));
        EXPECT_EQ(alarmCells(alarms->m_pTabFarEnd), alarmValues(st.alarmFar[p]));
    }
    // Pair 1's STU-C receiver took the burst. The engine counts from show
    // time on, and drops the reading of a cycle in which the pair before it
    // was not readable, so it may lack the simulator's first second.
    const std::vector<drive::SimPairTruth> t = truth();
    const sim::EndTotals& burst = t[0].rx[0].totals;
    const stErrorsStatus& near = st.errNear[0];
    printf("burst: simulator cv=%u es=%u ses=%u uas=%u losws=%u, engine crc=%u es=%u ses=%u uas=%u losws=%u\n",
           burst.cv, burst.es, burst.ses, burst.uas, burst.losws, near.crcErr, near.errSec, near.sevErrSec,
           near.unavalilableSec, near.loswSec);
    EXPECT_GT(near.crcErr, 0u);
    EXPECT_LE(near.crcErr, burst.cv);
    EXPECT_GE(near.errSec + 1, burst.es);
    EXPECT_LE(near.errSec, burst.es);
    EXPECT_GE(near.sevErrSec + 1, burst.ses);
    EXPECT_LE(near.sevErrSec, burst.ses);
    EXPECT_EQ(near.unavalilableSec, burst.uas);
    EXPECT_EQ(near.loswSec, burst.losws);
    // Pair 2's STU-R receiver lost sync: the far end's counts, whole.
    const sim::EndTotals& losw = t[1].rx[1].totals;
    EXPECT_EQ(errorValues(st.errFar[1]), u(losw.cv) + "|" + u(losw.es) + "|" + u(losw.ses) + "|" + u(losw.uas) + "|" +
                                             u(losw.losws));
    EXPECT_NE(st.alarmFar[1].his[ALARM_ID_LOSW], 0u);

    // Events: the configuration first, the link states in blue.
    CSHDSL_Events* events = container()->m_pPageEvents;
    CPageBar* bar = events->m_pEventTable->m_pBar;
    while (bar->currentIndex() > 0)
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(10, bar->height() / 2));
    CEthTableWidget* table = events->m_pEventTable->m_pTab;
    EXPECT_EQ(cell(table, 4), "1");
    EXPECT_EQ(cell(table, 6), "Config: STU-C, 4-Wire EFM, Adaptive, Annex B/G");
    int linkRows = 0;
    for (int r = 0; r < 10; ++r) {
        const std::string text = cell(table, 3 * r + 6);
        if (text.rfind("LinkStatus: Pair ", 0) == 0) {
            ++linkRows;
            EXPECT_EQ(table->itemLabel(3 * r + 6)->textColor(), QColor(Qt::blue)) << text;
        }
    }
    EXPECT_GT(linkRows, 0);

    grab(1, "summary");
    grab(2, "linestatus");
    grab(3, "errors");
    grab(4, "alarms");
    grab(5, "events");

    // F5, the name answered at once: all six sections, in tab order.
    QKeyEvent f5(QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier);
    window_->eventFilter(window_.get(), &f5);
    const std::string html = b500test::readFile(root_ + kResultDir + "/e2e pages.html");
    size_t at = 0;
    for (const char* title : {">SHDSL Test Setup <", ">Summary <", ">Line Status - Near End - Pair 1 <",
                              ">Line Status - Far End - Pair 2 <", ">Near End Error Status - Pair 1 <",
                              ">Far End Error Status - Pair 2 <", ">Alarms - Near End - Pair 1 <",
                              ">Alarms - Far End - Pair 2 <", ">Events <"}) {
        const size_t p = html.find(title, at);
        ASSERT_NE(p, std::string::npos) << title << " in order\n" << html;
        at = p;
    }
    EXPECT_EQ(html.find("Pair 3 <"), std::string::npos);
    EXPECT_NE(html.find("<td>Pair 2</td><td>Data</td>"), std::string::npos);
    EXPECT_NE(html.find("<td>Config: STU-C, 4-Wire EFM, Adaptive, Annex B/G</td>"), std::string::npos);
}

}  // namespace
