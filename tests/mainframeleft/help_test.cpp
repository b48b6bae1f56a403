// The help window: the shipped manual, its links, and what a page may not
// do (reach the network or files outside the manual, run scripts); the
// column's help entry.
#include "gui_artifacts.h"
#include "helpbrowser.h"
#include "navcolumn.h"
#include "pages_world.h"
#include "qtcustombutton.h"
#include "qtmainframeright.h"
#include "qtmainframetop.h"
#include "qtsavedfileswid.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QUrl>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

namespace utilitytest {
namespace {

class HelpTest : public PagesWorld {
protected:
    // Waits for the view's next load to end; its ok flag.
    static bool loaded(QSignalSpy& spy)
    {
        if (spy.isEmpty() && !spy.wait(60000))
            return false;
        const bool ok = spy.takeFirst().at(0).toBool();
        return ok;
    }
    static void clickLink(QWebView* view, const char* selector)
    {
        const QWebElement link = view->page()->mainFrame()->findFirstElement(QLatin1String(selector));
        ASSERT_FALSE(link.isNull()) << selector;
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, link.geometry().center());
    }
    static QString manualIndex()
    {
        return QString::fromLocal8Bit(std::getenv("B500_BINARY_DIR")) +
               "/sim-root/usr/local/module/shdsl/doc/index.html";
    }
};

TEST_F(HelpTest, ShowsTheManualAndFollowsItsLinks)
{
    HelpBrowser help(QUrl::fromLocalFile(manualIndex()).toString());
    help.setGeometry(0, 60, 800, 400);
    QSignalSpy spy(help.view(), &QWebView::loadFinished);
    help.show();
    ASSERT_TRUE(loaded(spy));
    EXPECT_TRUE(help.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(help.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(help.view()->title(), "SHDSL module manual");
    // The style sheet and the picture came from the manual's directory: the
    // contents float at the left, the picture's box shows its colour.
    QWebFrame* frame = help.view()->page()->mainFrame();
    EXPECT_EQ(frame->findFirstElement("#contents").geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(frame->findFirstElement("#contents").geometry().width(), 170);
    const QWebElement figure = frame->findFirstElement("div.figure img");
    const QImage shown = help.view()->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(figure.geometry().topLeft() + QPoint(20, 60))), QColor("#635d84"));
    b500test::saveGrab(&help, "utility", "help-index");

    clickLink(help.view(), "#contents a[href='setup.html']");
    ASSERT_TRUE(loaded(spy));
    EXPECT_TRUE(help.view()->url().toLocalFile().endsWith("/setup.html")) << help.view()->url().toString().toStdString();
    b500test::saveGrab(&help, "utility", "help-setup");
}

TEST_F(HelpTest, StaysInsideTheManual)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString web = QString("http://127.0.0.1:%1/").arg(server.serverPort());
    root_.write("/outside.html", "<html><head><title>outside</title></head></html>");
    root_.write("/doc/index.html",
                "<html><head><title>start</title>"
                "<script>document.title = 'script ran';</script></head><body>"
                "<img src=\"" + web.toStdString() + "x.png\">"
                "<p><a id=\"web\" href=\"" + web.toStdString() + "\">web</a></p>"
                "<p><a id=\"out\" href=\"../outside.html\">outside</a></p>"
                "<p><a id=\"in\" href=\"two.html\">two</a></p></body></html>");
    root_.write("/doc/two.html", "<html><head><title>two</title></head><body>second</body></html>");

    HelpBrowser help(QUrl::fromLocalFile(QString::fromStdString(root_.unit("/doc/index.html"))).toString());
    help.resize(800, 400);
    QSignalSpy spy(help.view(), &QWebView::loadFinished);
    help.show();
    ASSERT_TRUE(loaded(spy));
    EXPECT_EQ(help.view()->title(), "start");  // the script did not run

    for (const char* link : {"#web", "#out"}) {
        clickLink(help.view(), link);
        QTest::qWait(200);
        EXPECT_TRUE(spy.isEmpty()) << link;
        EXPECT_EQ(help.view()->title(), "start") << link;
    }
    clickLink(help.view(), "#in");
    ASSERT_TRUE(loaded(spy));
    EXPECT_EQ(help.view()->title(), "two");
    // Neither the picture nor the link reached the network.
    EXPECT_FALSE(server.hasPendingConnections());

    EXPECT_FALSE(HelpBrowser::insideManual(QString::fromStdString(root_.unit("/doc")),
                                           QUrl::fromLocalFile(QString::fromStdString(root_.unit("/doc/../outside.html")))));
}

TEST_F(HelpTest, MissingManual)
{
    HelpBrowser help(QUrl::fromLocalFile(QString::fromStdString(root_.unit("/no/such/index.html"))).toString());
    QSignalSpy spy(help.view(), &QWebView::loadFinished);
    help.show();
    EXPECT_FALSE(loaded(spy));
}

TEST_F(HelpTest, ColumnOpensItForModule89Only)
{
    QtMainFrame* w = build();
    auto* column = new QtMainFrameLeft(w);
    column->slotHelpBtn();  // module 90
    EXPECT_EQ(column->helpWindow(), nullptr);
    EXPECT_TRUE(w->widgetStack().isEmpty());

    moduleID = 89;
    column->slotHelpBtn();
    HelpBrowser* help = column->helpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->geometry(), QRect(0, 60, 800, 400));
    EXPECT_EQ(help->windowTitle(), HelpBrowser::kTitle);
    EXPECT_EQ(top(), help);
    // The configured location, resolved through the unit root.
    EXPECT_EQ(help->view()->page()->mainFrame()->requestedUrl().toLocalFile(),
              QString::fromStdString(root_.unit("/usr/local/module/shdsl/doc/index.html")));
    column->slotHelpBtn();
    EXPECT_EQ(column->helpWindow(), help);
    EXPECT_EQ(w->widgetStack().size(), 1);

    // Closing deletes it and the column forgets it.
    w->slotCloseSubWid();
    help->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(column->helpWindow(), nullptr);
}

// Closing the help window deletes it while it is on the main window's page
// stack: its entry leaves with it, the page below comes up, and the stack
// goes on working.
TEST_F(HelpTest, ClosedWhileStackedLeavesTheStack)
{
    QtMainFrame* w = build();
    auto* column = new QtMainFrameLeft(w);
    moduleID = 89;
    auto stack = [w] { return QVector<QWidget*>(w->widgetStack()); };
    auto closeShown = [w] { return w->topWindow()->m_pCloseButton->isVisibleTo(w->topWindow()); };
    auto closeHelp = [&] {
        HelpBrowser* help = column->helpWindow();
        ASSERT_NE(help, nullptr);
        help->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(column->helpWindow(), nullptr);
    };

    column->slotSavedBtn();
    QtSavedFilesWid* saved = column->savedPage();
    emit w->rightWindow()->sigATM();
    QWidget* atm = top();
    ASSERT_EQ(atm->parent(), w);
    column->raise();  // the ATM page is no longer the window's topmost child
    column->slotHelpBtn();
    EXPECT_EQ(top(), column->helpWindow());
    closeHelp();
    EXPECT_EQ(stack(), (QVector<QWidget*>{saved, atm}));
    EXPECT_EQ(w->children().last(), atm);
    EXPECT_TRUE(closeShown());
    EXPECT_EQ(w->raiseWidgetByTitle(HelpBrowser::kTitle), 0);
    EXPECT_EQ(w->raiseWidgetByTitle("Saved"), 1);

    // Closed while another page lies over it: the top stays.
    column->slotHelpBtn();
    EXPECT_EQ(w->raiseWidgetByTitle("ATM"), 1);
    closeHelp();
    EXPECT_EQ(stack(), (QVector<QWidget*>{saved, atm}));

    // The close button and home go on as before; help alone, closed: the
    // emptied stack hides the buttons.
    w->slotCloseSubWid();
    EXPECT_EQ(top(), saved);
    w->slotCloseAllWid();
    column->slotHelpBtn();
    EXPECT_TRUE(closeShown());
    closeHelp();
    EXPECT_TRUE(w->widgetStack().isEmpty());
    EXPECT_FALSE(closeShown());
    EXPECT_FALSE(w->topWindow()->m_pHomePageButton->isVisibleTo(w->topWindow()));
    delete saved;
}

}  // namespace
}  // namespace utilitytest
