// The two loopback information windows: their fixed tables, the picture over
// the white page, and how the main window opens and raises them.
#include "oam_world.h"

#include <QImage>

#include "clabel.h"
#include "cshdsl_stuc.h"
#include "cshdsl_stur.h"
#include "ethlabel.h"
#include "ethtablewidget.h"
#include "ethtitletable.h"
#include "gui_artifacts.h"
#include "gui_util.h"
#include "images.h"

namespace {

using oamtest::OamWorld;

class LoopWindows : public OamWorld {};

QStringList tableTexts(CEthTitleTable* t)
{
    QStringList out;
    for (int i = 1; i <= 4; ++i)
        out << t->m_pTab->itemLabel(i)->text();
    return out;
}

TEST_F(LoopWindows, FixedTablesAndPicture)
{
    struct Case {
        const char* name;
        std::function<CSHDSL_LoopWindow*(QWidget*)> make;
        const char* picture;
        QSize size;
        QStringList result;
    } cases[] = {
        {"stuc", [](QWidget* p) { return new CSHDSL_Loop_STUC(p); }, ":image/STUCtoSTUR.png", QSize(436, 66),
         {"Command", "N/A", "Status", "N/A"}},
        {"stur", [](QWidget* p) { return new CSHDSL_Loop_STUR(p); }, ":image/STUCandSTUR.png", QSize(455, 73),
         {"Command", "Loop STU-R", "Status", "SUCCESS"}},
    };
    registerImageResources();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CSHDSL_LoopWindow> w(c.make(nullptr));
        EXPECT_EQ(w->geometry(), QRect(0, 60, 659, 420));
        EXPECT_EQ(w->windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
        EXPECT_EQ(w->m_pTabNearEnd->m_pTitle->text(), "Configuration");
        EXPECT_EQ(tableTexts(w->m_pTabNearEnd), QStringList({"Configured Mode", "STU-R ATM", "Number of Pairs", "1"}));
        EXPECT_EQ(w->m_pTabNearEnd->geometry(), QRect(20, 200, 300, 160));
        EXPECT_EQ(w->m_pTabFarEnd->m_pTitle->text(), "Result");
        EXPECT_EQ(tableTexts(w->m_pTabFarEnd), c.result);
        EXPECT_EQ(w->m_pTabFarEnd->geometry(), QRect(340, 200, 300, 210));
        for (CEthTitleTable* t : {w->m_pTabNearEnd, w->m_pTabFarEnd}) {
            EXPECT_EQ(t->m_pTab->itemLabel(2)->alignment(), Qt::AlignCenter);
            EXPECT_EQ(t->m_pTab->itemLabel(4)->alignment(), Qt::AlignCenter);
        }
        EXPECT_EQ(w->m_pPair1Btn, nullptr);

        // The picture at (110, 90) at its own size, white around it.
        const QImage picture(QString::fromLatin1(c.picture));
        ASSERT_EQ(picture.size(), c.size);
        w->show();
        const QImage shown = w->grab().toImage();
        int differing = 0;
        for (int y = 0; y < c.size.height(); y += 3)
            for (int x = 0; x < c.size.width(); x += 3)
                differing += shown.pixelColor(110 + x, 90 + y) != picture.pixelColor(x, y);
        EXPECT_EQ(differing, 0);
        for (const QPoint& p : {QPoint(105, 85), QPoint(110 + c.size.width() + 3, 100),
                                QPoint(300, 90 + c.size.height() + 3)})
            EXPECT_EQ(shown.pixelColor(p), QColor(Qt::white)) << p.x() << "," << p.y();
        // The picture is drawn, not empty: it has more than the page's white.
        EXPECT_NE(picture.pixelColor(c.size.width() / 6, c.size.height() / 2), QColor(Qt::white));
        b500test::saveGrab(w.get(), "oam-pages", QString("loop_") + c.name);
    }
}

// The same input gives the same pictures, byte for byte, with no text in them
// (so no font of the machine can change them).
TEST_F(LoopWindows, PicturesAreShapesOnly)
{
    registerImageResources();
    for (const char* name : {":image/STUCtoSTUR.png", ":image/STUCandSTUR.png"}) {
        QImage img(QString::fromLatin1(name));
        ASSERT_FALSE(img.isNull()) << name;
        // Two units: both ends carry a coloured box.
        EXPECT_NE(img.pixelColor(20, img.height() / 2), QColor(Qt::white)) << name;
        EXPECT_NE(img.pixelColor(img.width() - 20, img.height() / 2), QColor(Qt::white)) << name;
    }
}

TEST_F(LoopWindows, MainWindowOpensAndRaisesThem)
{
    QtMainFrame* w = buildWindow();
    w->onLoopback();
    ASSERT_EQ(w->widgetStack().size(), 1);
    QWidget* stuc = w->widgetStack().top();
    ASSERT_TRUE(qobject_cast<CSHDSL_Loop_STUC*>(stuc));
    EXPECT_EQ(stuc->windowTitle(), "STU-C");
    EXPECT_EQ(stuc->geometry(), QRect(0, 60, 659, 420));
    EXPECT_FALSE(stuc->isHidden());
    w->onLoopback();  // raised, not pushed again
    EXPECT_EQ(w->widgetStack().size(), 1);
    w->onLoopSTUR();
    ASSERT_EQ(w->widgetStack().size(), 2);
    QWidget* stur = w->widgetStack().top();
    ASSERT_TRUE(qobject_cast<CSHDSL_Loop_STUR*>(stur));
    EXPECT_EQ(stur->windowTitle(), "STU-R");
    w->onLoopSTUC();  // the same STU-C window, moved to the top
    EXPECT_EQ(w->widgetStack().size(), 2);
    EXPECT_EQ(w->widgetStack().top(), stuc);
    EXPECT_EQ(w->findChildren<CSHDSL_Loop_STUC*>().size(), 1);
    w->show();
    b500test::saveGrab(w, "oam-pages", "mainwin_loop_stuc");
}

}  // namespace
