// oam_pages_start_tx: on the simulated module, how long the ATM OAM page
// takes from "Start Tx" to "Success" on screen, beside the engine's status
// period (1 s), which bounds it: the result reaches the page with the next
// status cycle after the far end's answer. The main window runs in-process
// (offscreen) with the real engine on atm_oam.json, trained as STU-C,
// 1 pair, ATM from a saved last configuration. Ten runs; median and p90.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catm_setup.h"
#include "catmpage.h"
#include "clabel.h"
#include "engine_cb.h"
#include "parmla5.h"
#include "process.h"
#include "qtmainframe.h"
#include "qtmainframeright.h"
#include "retrain_profiles.h"
#include "xmlprofile.h"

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
    if (!b500::runProcess({"cp", "-a", std::string(B500_SIM_ROOT) + "/.", root}).ok()) {
        std::fprintf(stderr, "oam_pages_start_tx: cannot copy %s\n", B500_SIM_ROOT);
        return 1;
    }
    setenv("B500_FAKEROOT", root.c_str(), 1);
    setenv("SHDSL_MODULE", "sim:" B500_SOURCE_DIR "/sim/scenarios/atm_oam.json", 1);
    QDir().mkpath(QString::fromStdString(root + "/tmp/Halcyon"));
    if (FILE* f = std::fopen((root + "/tmp/Halcyon/module_id").c_str(), "w")) {
        std::fputs("valid:wemshdsl\n", f);
        std::fclose(f);
    }
    QDir().mkpath(QString::fromStdString(root + retrainprofiles::ProfileDir));
    const stModemConfig last = {SHDSL_TYPE_STU_C, SHDSL_1PAIR, SHDSL_MODE_ATM, SHDSL_RATE_ADAPTIVE, 2304000,
                                SHDSL_ANNEX_B_G, SHDSL_TEST_TERMINAL, 0, 0};
    storage::CXmlProfileSave save;
    save.SaveConfigData(QString::fromLatin1(retrainprofiles::ProfileDir) + "/Last configuration.xml",
                        retrainprofiles::RootText, retrainprofiles::toItems(last), true);

    QApplication app(argc, argv);
    int rc = 0;
    {
        QtMainFrame window("wemjux", "", false);
        QSignalSpy ready(&window, SIGNAL(engineReady()));
        window.show();
        const bool up = (ready.count() > 0 || ready.wait(300000)) && QTest::qWaitFor(
                                                                          [] {
                                                                              stModemStatus st;
                                                                              get_last_result(&st);
                                                                              return st.bShowTime != 0;
                                                                          },
                                                                          300000);
        if (!up) {
            std::fprintf(stderr, "oam_pages_start_tx: no show time\n");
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
