// oam_pages_start_tx: on the simulated module, how long the ATM OAM page
// takes from "Start Tx" to "Success" on screen, beside the engine's status
// period (1 s), which bounds it: the result reaches the page with the next
// status cycle after the far end's answer. The main window runs in-process
// (offscreen) with the real engine on atm_oam.json, trained as STU-C,
// 1 pair, ATM from a saved last configuration. Ten runs; median and p90.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catm_setup.h"
#include "catmpage.h"
#include "clabel.h"
#include "parmla5.h"
#include "qtmainframe.h"
#include "qtmainframeright.h"
#include "sim_unit.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's console lines go nowhere; the figures to standard error.
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    char tmpl[] = "/tmp/oam-start-tx-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl;
    const stModemConfig last = {SHDSL_TYPE_STU_C, SHDSL_1PAIR, SHDSL_MODE_ATM, SHDSL_RATE_ADAPTIVE, 2304000,
                                SHDSL_ANNEX_B_G, SHDSL_TEST_TERMINAL, 0, 0};
    const std::string unit =
        oamtest::useSimUnit(root, B500_SIM_ROOT, B500_SOURCE_DIR "/sim/scenarios/atm_oam.json", last);
    if (!unit.empty()) {
        std::fprintf(stderr, "oam_pages_start_tx: %s\n", unit.c_str());
        QDir(QString::fromStdString(root)).removeRecursively();
        return 1;
    }

    QApplication app(argc, argv);
    int rc = 0;
    {
        QtMainFrame window("wemjux", "", false);
        const std::string up = oamtest::showUntilData(window, 1, 300000);
        if (!up.empty()) {
            std::fprintf(stderr, "oam_pages_start_tx: %s\n", up.c_str());
            rc = 1;
        } else {
            emit window.rightWindow()->sigATM();
            CLabel* cell = window.atmPage()->m_pPageSetup->resultRow()->valueCell(0);
            std::vector<double> ms;
            for (int run = 0; run < 10; ++run) {
                // Each run starts after the last one's timer ran out (2 s).
                QTest::qWait(2500);
                QElapsedTimer t;
                t.start();
                emit window.rightWindow()->sigATMTx();
                if (!QTest::qWaitFor([&] { return cell->text() == QLatin1String("Success"); }, 10000)) {
                    std::fprintf(stderr, "oam_pages_start_tx: run %d: no Success within 10 s\n", run + 1);
                    rc = 1;
                    break;
                }
                ms.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            if (!ms.empty()) {
                std::sort(ms.begin(), ms.end());
                const double median = ms[ms.size() / 2];
                const double p90 = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
                std::fprintf(stderr, "oam_pages_start_tx (%zu runs, simulated module, offscreen)\n", ms.size());
                std::fprintf(stderr, "  Start Tx to Success   median %7.1f ms   p90 %7.1f ms   (status period 1000 ms; "
                                     "goal <= 1500 ms)\n",
                             median, p90);
            }
        }
    }
    QDir(QString::fromStdString(root)).removeRecursively();
    return rc;
}
