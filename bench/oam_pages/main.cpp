// oam_pages_bench: what the ATM OAM and CCM pages cost the GUI thread, each
// beside a plain Qt piece doing the same work, from the same run (offscreen).
// Prints the fastest of 9 batches, mean per round, of:
//   ATM result  a new result in the store, the three tabs' refresh slots,
//               then a render of the tab in front ("OAM Tx"); beside a page of
//               QLabels with the same cells, set from the same store and
//               rendered the same way
//   CCM change  one effective change of the CCM page (compare, post to the
//               fake engine, synced "ccm.xml"); beside a plain QSaveFile of
//               the same bytes
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../mean_time.h"
#include "catm_rx.h"
#include "catm_setup.h"
#include "catm_stat.h"
#include "catmpage.h"
#include "ccm_setup.h"
#include "ccmpage.h"
#include "cparmcombobox.h"
#include "engine_cb.h"
#include "fake_engine.h"
#include "retrain_profiles.h"

namespace {

using benchutil::meanMicros;

// Stands in for the main window: the signal the ATM page connects to.
class Sender : public QWidget {
    Q_OBJECT
signals:
    void sigOamResult();
};

SHDSL_ATM_OAM_RESULT result(int round)
{
    SHDSL_ATM_OAM_RESULT r;
    std::memset(&r, 0, sizeof r);
    for (int i = 0; i < SHDSL_MAX_VP; ++i) {
        r.vp[i].vpi = i;
        r.vp[i].vci = 32 + i;
        r.vp[i].stat = (round + i) % 5;
        r.vp[i].type = ATMCELL_F5EE;
    }
    r.f4_cnt = round;
    r.f5_cnt = 2 * round;
    r.tx_rate = 424 * (1000 + round % 7);
    r.rx_rate = 424 * (999 + round % 5);
    r.tx_cnt = 1000 * round;
    r.rx_cnt = 999 * round;
    r.tx_dropped = round % 3;
    r.rx_dropped = round % 2;
    return r;
}

// The plain page: QLabels for the five result cells, the two receive counts
// and the six statistics, set from a copy of the store.
class PlainAtm : public QWidget {
public:
    PlainAtm()
    {
        auto* grid = new QGridLayout(this);
        for (int i = 0; i < 13; ++i) {
            cells_[i] = new QLabel(QStringLiteral(" "), this);
            cells_[i]->setFrameShape(QFrame::Box);
            grid->addWidget(cells_[i], i / 5, i % 5);
        }
        resize(660, 390);
    }
    void refresh()
    {
        SHDSL_ATM_OAM_RESULT r;
        get_last_OamResult(&r);
        static const char* const texts[] = {" ", "Sent", "Sent Failed", "Success", "Failed, Timeout"};
        static const QColor colors[] = {Qt::gray, Qt::blue, Qt::red, Qt::blue, Qt::red};
        for (int i = 0; i < SHDSL_MAX_VP; ++i) {
            const int s = r.vp[i].stat >= 0 && r.vp[i].stat <= 4 ? r.vp[i].stat : 0;
            QPalette p = cells_[i]->palette();
            p.setColor(QPalette::WindowText, colors[s]);
            cells_[i]->setPalette(p);
            cells_[i]->setText(QString::fromLatin1(texts[s]));
        }
        const int32_t counts[] = {r.f4_cnt, r.f5_cnt, r.tx_rate, r.rx_rate, r.tx_cnt, r.rx_cnt, r.tx_dropped, r.rx_dropped};
        for (int i = 0; i < 8; ++i)
            cells_[5 + i]->setText(QString::number(counts[i]));
    }

private:
    QLabel* cells_[13];
};

// The fastest of 9 batches of each, the batches of the two taking turns so
// that both see the same machine.
template <typename F, typename G>
std::pair<double, double> fastestPair(int rounds, F ours, G reference)
{
    double best[2] = {1e18, 1e18};
    int base = 0;
    for (int b = 0; b < 9; ++b) {
        best[0] = std::min(best[0], meanMicros(rounds, [&](int i) { ours(base + i); }));
        best[1] = std::min(best[1], meanMicros(rounds, [&](int i) { reference(base + i); }));
        base += rounds + 5;
    }
    return {best[0], best[1]};
}

FILE* gOut = stderr;

void row(const char* what, double ours, double plain, const char* plainName)
{
    std::fprintf(gOut, "  %-12s %10.1f us   %10.1f us (%s)   %5.2fx\n", what, ours, plain, plainName,
                 plain > 0 ? ours / plain : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The pages' console lines go nowhere; the figures to standard error.
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    char tmpl[] = "/tmp/oam-pages-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl;
    setenv("B500_FAKEROOT", root.c_str(), 1);
    QDir().mkpath(QString::fromStdString(root + retrainprofiles::ProfileDir));
    // Nor do their debug lines.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    // ATM result.
    Sender sender;
    auto* atm = new CATMPage(&sender);
    atm->resize(659, 420);
    QImage image(660, 420, QImage::Format_ARGB32_Premultiplied);
    PlainAtm plain;
    const auto atmTimes = fastestPair(
        rounds,
        [&](int i) {
            const SHDSL_ATM_OAM_RESULT r = result(i);
            set_last_OamResult(&r);
            atm->m_pPageSetup->slotResult();
            atm->m_pPageRx->slotResult();
            atm->m_pPageStat->slotResult();
            atm->m_pPageSetup->render(&image);
        },
        [&](int i) {
            const SHDSL_ATM_OAM_RESULT r = result(i);
            set_last_OamResult(&r);
            plain.refresh();
            plain.render(&image);
        });

    // CCM change: the MD level goes back and forth, so every round posts.
    auto* ccm = new CCCMPage(&sender);
    CCCM_Setup* setup = ccm->m_pPageSetup;
    const int ccmRounds = std::max(1, rounds / 4);
    // The reference writes the bytes the page saved.
    setup->mdLevelRow()->setCurrentIndex(4);
    const QString saved = QString::fromStdString(root) + QLatin1String(retrainprofiles::ProfileDir) + "/ccm.xml";
    QFile f(saved);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    f.close();
    const QString plainPath = QString::fromStdString(root) + "/plain.xml";
    const auto ccmTimes = fastestPair(
        ccmRounds,
        [&](int i) {
            setup->mdLevelRow()->setCurrentIndex(i % 2 ? 3 : 4);
            if (i % 64 == 0)
                b500test::FakeEngine::instance().reset();
        },
        [&](int) {
            QSaveFile s(plainPath);
            s.open(QIODevice::WriteOnly);
            s.write(bytes);
            s.commit();
        });

    std::fprintf(gOut, "oam_pages (fastest of 9 batches, mean per round; offscreen; %d ATM / %d CCM rounds)\n",
                 rounds, ccmRounds);
    std::fprintf(gOut, "  %-12s %13s   %13s\n", "", "ours", "reference");
    row("ATM result", atmTimes.first, atmTimes.second, "QLabel page");
    row("CCM change", ccmTimes.first, ccmTimes.second, "QSaveFile");
    delete atm;
    delete ccm;
    QDir(QString::fromStdString(root)).removeRecursively();
    return 0;
}

#include "main.moc"
