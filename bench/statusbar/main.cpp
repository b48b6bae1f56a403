// statusbar_paint: what the status bar costs the GUI while idle. Prints the
// time of one full repaint of the bar into a QImage, and of one 1 Hz update
// (updatePowerState and updateStorageState with the repaints they cause),
// each with the decoded-image cache on and off.
#include "images.h"
#include "../mean_time.h"
#include "qtcustombutton.h"
#include "qtmainframetop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using benchutil::meanMicros;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    registerImageResources();
    QApplication app(argc, argv);

    QTemporaryDir root;
    QDir(root.path()).mkpath("tmp/Halcyon");
    QFile id(root.path() + "/tmp/Halcyon/module_id");
    if (!id.open(QIODevice::WriteOnly) || id.write("valid:wemshdsl\n") < 0)
        return 1;
    id.close();
    qputenv("B500_FAKEROOT", root.path().toLocal8Bit());

    QtMainFrameTop bar(nullptr);
    QtCustomButton* battery = bar.findChild<QtCustomButton*>("batteryButton");
    QtCustomButton* storage = bar.findChild<QtCustomButton*>("storageButton");
    QImage frame(800, 60, QImage::Format_RGB32);
    QImage cell(60, 60, QImage::Format_RGB32);
    const int rounds = 2000;

    std::printf("statusbar_paint (%d rounds each, mean per round)\n", rounds);
    for (bool cached : {true, false}) {
        QPixmapCache::clear();
        QPixmapCache::setCacheLimit(cached ? 10240 : 0);
        const double full = meanMicros(rounds, [&](int) { bar.render(&frame); });
        const double tick = meanMicros(rounds, [&](int i) {
            // A changing state, as the poll delivers it; the buttons repaint.
            bar.updatePowerState(i % 101, 100, 60, 0, i % 2);
            bar.updateStorageState(i % 101, 100, i % 3 == 0);
            battery->render(&cell);
            storage->render(&cell);
        });
        std::printf("  image cache %-3s  full bar repaint %8.1f us   1 Hz update %8.1f us\n", cached ? "on" : "off",
                    full, tick);
    }
    return 0;
}
