// End to end on the simulated module: the main window in-process with the
// real engine on a far end that answers ATM loopback requests except on VP
// 3 / VC 34, sends F5 requests of its own and carries user traffic. The unit
// starts with a saved "Last configuration" of STU-C, 1 pair, ATM, so
// start-up's own retrain trains it. In show time the user presses "ATM",
// types 3 / 34 into path 3 and presses "Start Tx": paths 1 and 2 come back,
// path 3 times out; the Rx and Statistics tabs show the engine's counts.
#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "catm_rx.h"
#include "catm_setup.h"
#include "catm_stat.h"
#include "catmpage.h"
#include "ckeypadfactory.h"
#include "clabel.h"
#include "clock.h"
#include "cparmlabel.h"
#include "engine_cb.h"
#include "ethtabwidget.h"
#include "gui_artifacts.h"
#include "parmla5.h"
#include "parmle5.h"
#include "process.h"
#include "qtmainframe.h"
#include "retrain_profiles.h"
#include "sim_atm_read.h"
#include "sim_unit.h"
#include "test_env.h"
#include "xmlprofile.h"

namespace {

// The engine's start on the simulator loads an FPGA image and two firmware
// images; under the sanitizers and on a loaded machine that takes a while.
constexpr int ShowTimeTimeoutMs = 180000;  // engine ready, then show time
constexpr int ResultTimeoutMs = 60000;

class OamE2eAtm : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* src = std::getenv("B500_SOURCE_DIR");
        const char* bin = std::getenv("B500_BINARY_DIR");
        ASSERT_TRUE(src && bin) << "run through ctest";
        tmp_.reset(new b500test::TempDir());
        const stModemConfig last = {SHDSL_TYPE_STU_C, SHDSL_1PAIR, SHDSL_MODE_ATM, SHDSL_RATE_ADAPTIVE, 2304000,
                                    SHDSL_ANNEX_B_G, SHDSL_TEST_TERMINAL, 0, 0};
        const std::string unit = oamtest::useSimUnit(tmp_->path(), std::string(bin) + "/sim-root",
                                                     std::string(src) + "/sim/scenarios/atm_oam.json", last);
        ASSERT_EQ(unit, "");
        // The user types VPI 3 and VCI 34 on the keypads of path 3.
        CKeyPadFactory::setScriptedAnswer(
            [](const QString&, const QString&, CKeyPadFactory::KeyPadType, int, int max) -> std::optional<QString> {
                return QString::fromLatin1(max == 255 ? "3" : "34");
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
    }

    // Presses what the screen shows at (x, y) of the main window.
    void press(int x, int y)
    {
        QWidget* target = window_->childAt(x, y);
        ASSERT_TRUE(target) << x << "," << y;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window_.get(), QPoint(x, y)));
    }
    SHDSL_ATM_OAM_RESULT stored() const
    {
        SHDSL_ATM_OAM_RESULT r;
        get_last_OamResult(&r);
        return r;
    }
    // The simulator's ATM cells of pair 1 as the engine has read them.
    struct SimCells {
        uint64_t sent = 0, received = 0;
    };
    SimCells simRead() const
    {
        SimCells c;
        EXPECT_TRUE(oamtest::simAtmRead(0, c.sent, c.received));
        return c;
    }
    void grab(CATMPage* atm, int tab, const char* name)
    {
        atm->m_pConfTab->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        printf("grab: %s\n", qPrintable(b500test::saveGrab(window_.get(), "oam-pages", name)));
    }

    std::unique_ptr<b500test::TempDir> tmp_;
    std::unique_ptr<QtMainFrame> window_;
};

QString cellText(CParmLa5* row, int i)
{
    return row->valueCell(i)->text();
}

TEST_F(OamE2eAtm, LoopbackAndCountersOnThePages)
{
    window_.reset(new QtMainFrame("wemjux", "", false));
    ASSERT_EQ(oamtest::showUntilData(*window_, 1, ShowTimeTimeoutMs), "");

    press(732, 212);  // "ATM"
    CATMPage* atm = window_->atmPage();
    ASSERT_TRUE(atm);
    ASSERT_EQ(window_->widgetStack().top(), atm);
    CATM_Setup* setup = atm->m_pPageSetup;
    QTest::mouseClick(setup->vpiRow()->field(2), Qt::LeftButton);
    QTest::mouseClick(setup->vciRow()->field(2), Qt::LeftButton);
    ASSERT_EQ(setup->vpiRow()->text(2), "3");
    ASSERT_EQ(setup->vciRow()->text(2), "34");

    press(732, 87);  // "Start Tx"
    CParmLa5* cells = setup->resultRow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cellText(cells, 0) == "Success" && cellText(cells, 1) == "Success"; },
                                ResultTimeoutMs))
        << cellText(cells, 0).toStdString() << "|" << cellText(cells, 1).toStdString();
    EXPECT_EQ(cells->valueCell(0)->textColor(), QColor(Qt::blue));
    EXPECT_EQ(cells->valueCell(1)->textColor(), QColor(Qt::blue));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cellText(cells, 2) == "Failed, Timeout"; }, ResultTimeoutMs))
        << cellText(cells, 2).toStdString();
    EXPECT_EQ(cells->valueCell(2)->textColor(), QColor(Qt::red));
    for (int i = 3; i < 5; ++i) {
        EXPECT_EQ(cellText(cells, i), " ") << i;
        EXPECT_EQ(cells->valueCell(i)->textColor(), QColor(Qt::gray)) << i;
    }
    const SHDSL_ATM_OAM_RESULT r = stored();
    EXPECT_EQ(r.vp[2].vpi, 3);
    EXPECT_EQ(r.vp[2].vci, 34);
    grab(atm, 0, "e2e_atm_oam_tx");

    // "OAM Rx": the result's F4 and F5 counts, which grow with the far end's
    // own requests.
    CATM_Rx* rx = atm->m_pPageRx;
    const int f5Before = stored().f5_cnt;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const SHDSL_ATM_OAM_RESULT now = stored();
            return now.f5_cnt > f5Before && rx->f4Row()->text() == QString::number(now.f4_cnt) &&
                   rx->f5Row()->text() == QString::number(now.f5_cnt);
        },
        ResultTimeoutMs))
        << rx->f5Row()->text().toStdString();
    grab(atm, 1, "e2e_atm_oam_rx");

    // "Statistics": the counts the engine read from the simulator, the rates
    // as cells of the last second times 424.
    CATM_Stat* stat = atm->m_pPageStat;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const SHDSL_ATM_OAM_RESULT now = stored();
            const SimCells sim = simRead();
            return now.tx_cnt > 0 && uint64_t(now.tx_cnt) == sim.sent && uint64_t(now.rx_cnt) == sim.received &&
                   cellText(stat->countRow(), 0) == QString::number(now.tx_cnt) &&
                   cellText(stat->countRow(), 1) == QString::number(now.rx_cnt) &&
                   cellText(stat->rateRow(), 0) == QString::number(now.tx_rate) &&
                   cellText(stat->rateRow(), 1) == QString::number(now.rx_rate) &&
                   cellText(stat->droppedRow(), 1) == QString::number(now.rx_dropped);
        },
        ResultTimeoutMs))
        << cellText(stat->countRow(), 0).toStdString() << " / " << simRead().sent;
    const SHDSL_ATM_OAM_RESULT now = stored();
    EXPECT_GT(now.tx_rate, 0);
    EXPECT_EQ(now.tx_rate % 424, 0);
    EXPECT_EQ(now.rx_rate % 424, 0);
    grab(atm, 2, "e2e_atm_statistics");
}

}  // namespace
