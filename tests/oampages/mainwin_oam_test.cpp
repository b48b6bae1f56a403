// The CCM and ATM OAM pages in the main window, on the fake engine with the
// real bridge: what the action column's buttons open, what "Start Tx" posts,
// a result fired from an engine thread, and closing.
#include "oam_world.h"

#include <cstring>

#include <QTranslator>

#include "catm_setup.h"
#include "catm_stat.h"
#include "cshdsl_stur.h"
#include "ethlabel.h"
#include "ethtablewidget.h"
#include "ethtabwidget.h"
#include "ethtitletable.h"
#include "catmpage.h"
#include "ccm_setup.h"
#include "ccmpage.h"
#include "cparmcombobox.h"
#include "cparmlabel.h"
#include "cparmlineedit.h"
#include "gui_artifacts.h"
#include "parmla5.h"
#include "parmle5.h"
#include "qtmainframeright.h"

namespace {

using oamtest::OamWorld;

class OamMainWindow : public OamWorld {};

// Marks every text with the context it was translated in.
class ContextMarker : public QTranslator {
public:
    // Turns a source text into "Context:text", so a string looked up under another class's name
    // shows at once. The disambiguation and the plural count are ignored.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        return QString::fromLatin1(context) + ":" + QString::fromUtf8(source);
    }
    // The base class calls itself empty while no file is loaded; installTranslator would then
    // return false and send no language change event.
    bool isEmpty() const override { return false; }
};

TEST_F(OamMainWindow, PageTextsAreTranslatedInTheirOwnContext)
{
    ContextMarker marker;
    // Installed before the pages are built, because they look up their texts while being
    // constructed.
    QCoreApplication::installTranslator(&marker);
    {
        // The inner scope destroys the pages before the translator is removed, so that change of
        // language does not reach them.
        CCCMPage ccm(mainFrame.get());
        EXPECT_EQ(ccm.m_pConfTab->tabBar()->tabAt(0)->text(), "CCCMPage:EFM OAM CCM Setup");
        CCCM_Setup* setup = ccm.m_pPageSetup;
        EXPECT_EQ(setup->txRow()->nameCell()->text(), "CCCM_Setup:CCM Transmit");
        EXPECT_EQ(setup->txRow()->currentText(), "CCCM_Setup:Disable");
        EXPECT_EQ(setup->mdLevelRow()->itemText(7), "CCCM_Setup:7");
        EXPECT_EQ(setup->vlanIdRow()->text(), "CCCM_Setup:2900");
        EXPECT_EQ(setup->macRow()->text(), "CCCM_Setup:N/A");

        CATMPage atm(mainFrame.get());
        EXPECT_EQ(atm.m_pConfTab->tabBar()->tabAt(2)->text(), "CATMPage:Statistics");
        EXPECT_EQ(atm.m_pPageSetup->typeRow()->currentText(), "CATM_Setup:F5EE");
        EXPECT_EQ(atm.m_pPageStat->headerRow()->valueCell(0)->text(), "CATM_Stat:Tx");
        SHDSL_ATM_OAM_RESULT r{};
        r.vp[0].stat = VPSTAT_OK;
        // The result texts are looked up when slotResult() runs, not at construction. The slot
        // takes the stored result, so one is stored first.
        set_last_OamResult(&r);
        atm.m_pPageSetup->slotResult();
        EXPECT_EQ(atm.m_pPageSetup->resultRow()->valueCell(0)->text(), "CATM_Setup:Success");

        CSHDSL_Loop_STUR stur(nullptr);
        EXPECT_EQ(stur.m_pTabFarEnd->m_pTitle->text(), "CSHDSL_Loop_STUR:Result");
        EXPECT_EQ(stur.m_pTabFarEnd->m_pTab->itemLabel(2)->text(), "CSHDSL_Loop_STUR:Loop STU-R");
    }
    QCoreApplication::removeTranslator(&marker);
    // Even with a VLAN ID text that is no plain number, "CCCM_Setup:2900", building the pages
    // posts nothing.
    EXPECT_TRUE(allCommands().empty());
}

TEST_F(OamMainWindow, AtmPageStartTxAndResult)
{
    QtMainFrame* w = buildWindow();
    w->show();
    emit w->rightWindow()->sigATM();
    CATMPage* atm = w->atmPage();
    ASSERT_TRUE(atm);
    ASSERT_EQ(w->widgetStack().top(), atm);
    EXPECT_EQ(atm->windowTitle(), "ATM");
    atm->m_pPageSetup->typeRow()->setCurrentIndex(2);  // F4EE
    // Index 3 is the fourth path.
    atm->m_pPageSetup->vpiRow()->setText(3, "7");
    atm->m_pPageSetup->vciRow()->setText(3, "700");

    emit w->rightWindow()->sigATMTx();
    const auto tx = commands(SHDSL_COMMAND_ATM_TX);
    ASSERT_EQ(tx.size(), 1u);
    SHDSL_ATM_OAM_TX want;
    // Cleared first, so that bytes updateParm() may leave untouched, such as padding, do not upset
    // the 64-byte compare.
    std::memset(&want, 0, sizeof want);
    atm->updateParm(&want, sizeof want);
    ASSERT_EQ(tx[0].bytes.size(), 64u);
    // The page itself filled the expected record, so this proves only that the post equals what
    // the page reports; the field checks below tie it to the values entered.
    EXPECT_EQ(std::memcmp(tx[0].bytes.data(), &want, 64), 0);
    EXPECT_EQ(want.type, ATMCELL_F4EE);
    EXPECT_EQ(want.tx[3].vpi, 7);
    EXPECT_EQ(want.tx[3].vci, 700);
    EXPECT_EQ(want.tx[3].bValid, 1);

    SHDSL_ATM_OAM_RESULT r{};
    r.vp[0].stat = VPSTAT_OK;
    r.vp[1].stat = VPSTAT_SENT;
    r.vp[3].stat = VPSTAT_TIMEOUT;
    r.f4_cnt = 5;
    // The result comes from another thread, and the cells change only when the event loop runs.
    // The wait below runs it, for up to 5 seconds.
    ASSERT_TRUE(b500test::FakeEngine::instance().fireFromThread(CALLBACK_ATM_OAM, r));
    CParmLa5* cells = atm->m_pPageSetup->resultRow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cells->valueCell(3)->text() == "Failed, Timeout"; }, 5000));
    EXPECT_EQ(cells->valueCell(0)->text(), "Success");
    EXPECT_EQ(cells->valueCell(0)->textColor(), QColor(Qt::blue));
    EXPECT_EQ(cells->valueCell(1)->text(), "Sent");
    b500test::saveGrab(w, "oam-pages", "mainwin_atm");

    b500test::StdoutCapture out;
    w->slotCloseSubWid();
    EXPECT_NE(out.text().find("\n** UI: ATM page closed.\n"), std::string::npos);
    EXPECT_TRUE(atm->isHidden());
    EXPECT_EQ(w->rightWindow()->mode(), eCurrent_Normal);
    EXPECT_TRUE(w->widgetStack().isEmpty());
}

TEST_F(OamMainWindow, CcmPageHidesTheColumnUntilClosed)
{
    QtMainFrame* w = buildWindow();
    // isVisible() is false for children of a window that is not shown, so without this the check
    // that the column is hidden would prove nothing.
    w->show();
    emit w->rightWindow()->sigCCM();
    CCCMPage* ccm = w->ccmPage();
    ASSERT_TRUE(ccm);
    EXPECT_EQ(w->widgetStack().top(), ccm);
    EXPECT_EQ(ccm->windowTitle(), "CCMPage");
    EXPECT_EQ(ccm->geometry(), QRect(0, 60, 659, 420));
    EXPECT_FALSE(w->rightWindow()->isVisible());
    // Opening the page must not send its defaults to the engine.
    EXPECT_TRUE(commands(SHDSL_COMMAND_CCM).empty());
    ccm->m_pPageSetup->txRow()->setCurrentIndex(1);
    ASSERT_EQ(commands(SHDSL_COMMAND_CCM).size(), 1u);
    b500test::saveGrab(w, "oam-pages", "mainwin_ccm");

    b500test::StdoutCapture out;
    w->slotCloseSubWid();
    EXPECT_NE(out.text().find("\n** UI: CCM page closed.\n"), std::string::npos);
    EXPECT_TRUE(ccm->isHidden());
    EXPECT_TRUE(w->rightWindow()->isVisible());

    // Opened again: the same page with the user's values, nothing posted.
    emit w->rightWindow()->sigCCM();
    // Closing only hid the page, so the same object comes back with its rows as they were.
    EXPECT_EQ(w->ccmPage(), ccm);
    EXPECT_EQ(ccm->m_pPageSetup->txRow()->currentText(), "Enable");
    // The commands add up over the test: still one means that opening the page again sent nothing.
    EXPECT_EQ(commands(SHDSL_COMMAND_CCM).size(), 1u);
}

}  // namespace
