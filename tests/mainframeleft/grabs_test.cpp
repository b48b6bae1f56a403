// Every utility page and box on a real X display, grabbed to
// build/test-artifacts/utility/xcb-*.png for a look: the column in each
// section, the saved files, about, both upgrade pages, the help window, the
// message box and the page's own boxes.
#include "cmessagebox.h"
#include "gui_artifacts.h"
#include "helpbrowser.h"
#include "navcolumn.h"
#include "pages_world.h"
#include "qtmoduleinfowid.h"
#include "qtsavedfileswid.h"
#include "qtupgradewid.h"

#include <QDialog>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <QWebView>

namespace utilitytest {
namespace {

class GrabsTest : public PagesWorld {
protected:
    void grab(QWidget* w, const char* name)
    {
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w)) << name;
        QCoreApplication::processEvents();
        EXPECT_FALSE(b500test::saveGrab(w, "utility", QString("xcb-") + name).isEmpty()) << name;
    }
};

TEST_F(GrabsTest, EachPageAndBox)
{
    root_.write("/tmp/Halcyon/module_serial", "B500-SIM-0001\n");
    root_.installed({{"dslpanel", "1.0-1"}});
    for (int i = 1; i <= 12; ++i)
        root_.writeAged("/usr/local/module/jux/PROFILE/90/profile-" + std::to_string(i) + ".xml", "p", i);
    QtMainFrame* w = build();
    moduleID = 89;
    auto* column = new QtMainFrameLeft(w);
    // The main window is not shown (its start-up would open the engine's
    // initialisation box); the column is drawn from it.
    for (auto mode : {QtMainFrameLeft::eLEDs, QtMainFrameLeft::eUtilities}) {
        column->setDisplayMode(mode);
        EXPECT_FALSE(b500test::saveGrab(column, "utility", QString("xcb-column-%1").arg(mode)).isEmpty());
    }

    // No box may wait for an answer here.
    CMessageBox::setScriptedAnswer(
        [](const QString&, const QString&, QMessageBox::StandardButtons) { return QMessageBox::Ok; });
    moduleID = 90;
    QtSavedFilesWid saved(nullptr);
    grab(&saved, "saved");
    saved.currentTable()->setCurrentCell(0, 1);
    saved.slotDeleteBtn();
    grab(saved.lastBox(), "saved-delete-box");
    saved.lastBox()->close();
    saved.slotExportBtn();  // no stick mounted
    grab(saved.lastBox(), "saved-export-failed");
    saved.lastBox()->close();

    QtModuleInfoWid about(nullptr);
    grab(&about, "about");
    QtUpgradeWid upgrade(nullptr);
    grab(&upgrade, "upgrade");
    QtUpgradeWidMode upgradeMode(nullptr);
    grab(&upgradeMode, "upgrade-mode");

    MsgBox box(QStringLiteral("Information"), QStringLiteral("Export file to USB successfully."),
               QMessageBox::NoButton);
    grab(&box, "msgbox");

    const QString index = QString::fromLocal8Bit(std::getenv("B500_BINARY_DIR")) +
                          "/sim-root/usr/local/module/shdsl/doc/index.html";
    HelpBrowser* help = new HelpBrowser(QUrl::fromLocalFile(index).toString());
    help->setGeometry(0, 60, 800, 400);
    QSignalSpy loaded(help->view(), &QWebView::loadFinished);
    help->show();
    ASSERT_TRUE(loaded.wait(60000));
    grab(help, "help");
    help->close();
    CMessageBox::setScriptedAnswer(nullptr);
}

}  // namespace
}  // namespace utilitytest
