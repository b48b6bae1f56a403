// oam_pages_ccm_enable [rounds]: on the simulated module, how long the CCM
// page takes from "Enable" to the first continuity check on the line side,
// beside the engine's 10 ms transmit poll, which bounds it once the post has
// reached the engine. The main window runs in-process (offscreen) with the
// real engine on efm_2p.json, trained as STU-C, 2 pairs, EFM from a saved
// last configuration, in a network namespace of the program's own (gone
// with it) where usb0 is one end of a veth pair; the other end, peer0, is
// read with a packet socket and the kernel's arrival times. Each round
// disables, then enables; median, p90 and worst of the rounds (10). Root.
#include <QApplication>
#include <QDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ccm_capture.h"
#include "ccm_setup.h"
#include "ccmpage.h"
#include "cparmcombobox.h"
#include "qtmainframe.h"
#include "qtmainframeright.h"
#include "sim_unit.h"

namespace {

double secondsOf(const timespec& t)
{
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double nowSeconds()
{
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return secondsOf(t);
}

std::string loadavg()
{
    char buf[64] = {};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(buf, sizeof buf, f))
            buf[0] = 0;
        std::fclose(f);
    }
    std::string s(buf);
    size_t at = 0;
    for (int i = 0; i < 3 && at != std::string::npos; ++i)
        at = s.find(' ', at + 1);
    return s.substr(0, at);
}

double at(const std::vector<double>& sorted, double p)
{
    return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * p))];
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (rounds < 1 || rounds > 1000) {
        std::fprintf(stderr, "usage: oam_pages_ccm_enable [rounds 1..1000]\n");
        return 2;
    }
    // Before any thread: the namespace is the calling thread's and those it
    // starts.
    const std::string world = oamtest::usb0World();
    if (!world.empty()) {
        std::fprintf(stderr, "oam_pages_ccm_enable: %s\n", world.c_str());
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's console lines go nowhere; the figures to standard error.
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const std::string load = loadavg();
    char tmpl[] = "/tmp/oam-ccm-enable-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl;
    const stModemConfig last = {SHDSL_TYPE_STU_C, SHDSL_2PAIR, SHDSL_MODE_EFM, SHDSL_RATE_ADAPTIVE, 5696000,
                                SHDSL_ANNEX_B_G, SHDSL_TEST_TERMINAL, 0, 0};
    const std::string unit =
        oamtest::useSimUnit(root, B500_SIM_ROOT, B500_SOURCE_DIR "/sim/scenarios/efm_2p.json", last);
    if (!unit.empty()) {
        std::fprintf(stderr, "oam_pages_ccm_enable: %s\n", unit.c_str());
        QDir(QString::fromStdString(root)).removeRecursively();
        return 1;
    }

    QApplication app(argc, argv);
    int rc = 0;
    {
        oamtest::PeerCapture cap;
        QtMainFrame window("wemjux", "", false);
        const std::string up = cap.ok() ? oamtest::showUntilData(window, 2, 300000) : "no packet socket on peer0";
        if (!up.empty()) {
            std::fprintf(stderr, "oam_pages_ccm_enable: %s\n", up.c_str());
            rc = 1;
        } else {
            emit window.rightWindow()->sigCCM();
            CParmComboBox* tx = window.ccmPage()->m_pPageSetup->txRow();
            std::vector<double> toFrame, page;
            for (int round = 0; round < rounds; ++round) {
                // Disabled first; the engine takes it and nothing is due.
                if (tx->currentIndex() != 0)
                    tx->setCurrentIndex(0);
                QTest::qWait(300);
                while (cap.nextQueuedCcm()) {
                }
                const double t0 = nowSeconds();
                tx->setCurrentIndex(1);  // "Enable": compare, post, synced ccm.xml
                page.push_back(1000 * (nowSeconds() - t0));
                std::optional<oamtest::CcmFrame> f;
                if (!QTest::qWaitFor(
                        [&] {
                            f = cap.nextQueuedCcm();
                            return f && f->seconds() >= t0;
                        },
                        10000)) {
                    std::fprintf(stderr, "oam_pages_ccm_enable: round %d: no CCM within 10 s\n", round + 1);
                    rc = 1;
                    break;
                }
                toFrame.push_back(1000 * (f->seconds() - t0));
            }
            tx->setCurrentIndex(0);
            if (!toFrame.empty()) {
                std::sort(toFrame.begin(), toFrame.end());
                std::sort(page.begin(), page.end());
                std::fprintf(stderr,
                             "oam_pages_ccm_enable (%zu rounds, simulated module, EFM 2 pairs, offscreen; "
                             "load %s)\n",
                             toFrame.size(), load.c_str());
                std::fprintf(stderr,
                             "  Enable to the first CCM on peer0   median %6.1f ms   p90 %6.1f ms   max %6.1f ms   "
                             "(engine poll 10 ms; goal <= 50 ms)\n",
                             at(toFrame, 0.5), at(toFrame, 0.9), toFrame.back());
                std::fprintf(stderr, "  of which the page's change (post, synced ccm.xml)   median %6.1f ms\n",
                             at(page, 0.5));
            }
        }
    }
    QDir(QString::fromStdString(root)).removeRecursively();
    return rc;
}
