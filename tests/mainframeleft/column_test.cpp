// The navigation column on the real main window, and the message box.
#include "gui_artifacts.h"
#include "navcolumn.h"
#include "pages_world.h"
#include "qtcustombutton.h"
#include "qtmainframeleft.h"
#include "qtmainframetop.h"
#include "qtmoduleinfowid.h"
#include "qtsavedfileswid.h"
#include "qtupgradewid.h"

#include <QPointer>
#include <QPushButton>

#include <map>

namespace utilitytest {
namespace {

using Mode = QtMainFrameLeft::_SelectedMode;

// Fixture for the column tests. The child(), shown() and lamps() helpers read column_, which is
// null until column() has run, so each test that uses them calls column() first.
class ColumnTest : public PagesWorld {
protected:
    // The module number is stored before the column is constructed, because LampsByModule reads
    // the lamps straight after this call with no further update. A second call builds the window
    // again and points column_ at the new column.
    QtMainFrameLeft* column(int module = 90, bool upgradeMode = false)
    {
        QtMainFrame* w = build(upgradeMode);
        moduleID = module;
        column_ = new QtMainFrameLeft(w);
        return column_;
    }
    // Looks a widget up by object name at any depth below the column. An unknown name gives null,
    // which shown() and lamps() would dereference.
    QWidget* child(const char* name) const { return column_->findChild<QWidget*>(QLatin1String(name)); }
    // isVisibleTo() tells whether the widget would be visible if the column were, so tests can
    // check visibility without showing any window.
    bool shown(const char* name) const { return child(name)->isVisibleTo(column_); }
    // The shown lamps, top to bottom, with their y.
    std::vector<std::pair<QString, int>> lamps() const
    {
        std::vector<std::pair<QString, int>> out;
        for (const char* name :
             {"SIGNAL", "FRAME", "PAT SYNC", "ALARM", "ERR", "BIT", "AIS", "BPV/CODE", "xTU-C", "xTU-R"})
            if (shown(name))
                out.emplace_back(QLatin1String(name), child(name)->y());
        // Sorting by y makes the result follow the screen and not the name list above, so two
        // lamps in swapped places show up as a different sequence.
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        return out;
    }
    // Asked relative to the status bar, so the answer holds even while the main window itself is
    // hidden.
    bool closeShown() const
    {
        return window_->topWindow()->m_pCloseButton->isVisibleTo(window_->topWindow());
    }
    QtMainFrameLeft* column_ = nullptr;
};

// Checks where the four section buttons go. With no section selected they stack from y 0 in steps
// of 37. A selected section moves to y 5, and the other three sit at 260, 307 and 354, 47 apart.
// Their order is not simply the unselected one: with Utilities open, Tools comes before Files.
TEST_F(ColumnTest, LayoutOfEachSection)
{
    struct Case {
        Mode mode;
        // Keyed by pointer, so the iteration order follows addresses and not names. That is enough
        // here, since the map is only walked and never searched by text.
        std::map<const char*, QRect> sections;
        const char* entry;  // shown at (10, 61), or null
    } cases[] = {
        {Mode::eNone,
         {{"LEDs", {5, 0, 130, 37}}, {"Files", {5, 37, 130, 37}}, {"Tools", {5, 74, 130, 37}},
          {"Utilities", {5, 111, 130, 37}}},
         nullptr},
        {Mode::eLEDs,
         {{"LEDs", {5, 5, 133, 38}}, {"Files", {5, 260, 133, 38}}, {"Tools", {5, 307, 133, 38}},
          {"Utilities", {5, 354, 133, 38}}},
         nullptr},
        {Mode::eFiles,
         {{"Files", {5, 5, 133, 38}}, {"LEDs", {5, 260, 133, 38}}, {"Tools", {5, 307, 133, 38}},
          {"Utilities", {5, 354, 133, 38}}},
         "Saved"},
        {Mode::eTools,
         {{"Tools", {5, 5, 133, 38}}, {"LEDs", {5, 260, 133, 38}}, {"Files", {5, 307, 133, 38}},
          {"Utilities", {5, 354, 133, 38}}},
         nullptr},
        {Mode::eUtilities,
         {{"Utilities", {5, 5, 133, 38}}, {"LEDs", {5, 260, 133, 38}}, {"Tools", {5, 307, 133, 38}},
          {"Files", {5, 354, 133, 38}}},
         "About"},
    };
    // Module 89 has lamps to hide. With module 90, which shows none, the check for empty lamps in
    // the other sections would pass without proving anything.
    QtMainFrameLeft* c = column(89);
    EXPECT_EQ(c->geometry(), QRect(0, 60, 140, 400));
    EXPECT_EQ(c->displayMode(), Mode::eLEDs);
    EXPECT_TRUE(c->windowFlags() & Qt::FramelessWindowHint);
    for (const Case& k : cases) {
        // The eNone row is driven with the value 7, and displayMode() must then report eNone, so
        // the column has to turn that number into the unselected state.
        c->setDisplayMode(k.mode == Mode::eNone ? Mode(7) : k.mode);
        c->adjustDisplayGeometry();
        EXPECT_EQ(c->displayMode(), k.mode);
        for (const auto& [name, rect] : k.sections)
            EXPECT_EQ(child(name)->geometry(), rect) << k.mode << " " << name;
        for (const char* entry : {"Saved", "About"}) {
            // The null test comes first because strcmp() must not receive the null entry of the
            // rows that show none. For eFiles, "Saved" gives true and "About" false.
            const bool want = k.entry && !std::strcmp(entry, k.entry);
            EXPECT_EQ(shown(entry), want) << k.mode << " " << entry;
            if (want)
                EXPECT_EQ(child(entry)->geometry(), QRect(10, 61, 133, 38));
        }
        // The LEDs section is left out because its lamps depend on the module; LampsByModule
        // covers them.
        if (k.mode != Mode::eLEDs)
            EXPECT_TRUE(lamps().empty()) << k.mode;
    }
    c->setDisplayMode(Mode::eFiles);
    c->show();
    b500test::saveGrab(c, "utility", "column-files");
}

// Shown lamps are packed without gaps: the first is at y 52 and each next one 20 lower, the height
// of a lamp. Module 89 has no PAT SYNC, so its ALARM moves up to 92; module 87 has it at 92 and
// ALARM follows at 112.
TEST_F(ColumnTest, LampsByModule)
{
    using Lamps = std::vector<std::pair<QString, int>>;
    struct Case {
        int module;
        Lamps want;
    } cases[] = {
        {90, {}},
        {89,
         {{"SIGNAL", 52}, {"FRAME", 72}, {"ALARM", 92}, {"ERR", 112}, {"BIT", 132}, {"AIS", 152},
          {"xTU-C", 172}, {"xTU-R", 192}}},
        {87, {{"SIGNAL", 52}, {"FRAME", 72}, {"PAT SYNC", 92}, {"ALARM", 112}, {"ERR", 132}, {"BIT", 152}}},
        {6,
         {{"SIGNAL", 52}, {"FRAME", 72}, {"PAT SYNC", 92}, {"ALARM", 112}, {"ERR", 132}, {"BIT", 152},
          {"AIS", 172}, {"BPV/CODE", 192}}},
        {76,
         {{"SIGNAL", 52}, {"FRAME", 72}, {"PAT SYNC", 92}, {"ALARM", 112}, {"ERR", 132}, {"BIT", 152},
          {"AIS", 172}}},
    };
    for (const Case& k : cases) {
        // Each module gets a newly built column, so no lamp state carries over from the row
        // before.
        QtMainFrameLeft* c = column(k.module);
        EXPECT_EQ(lamps(), k.want) << k.module;
        for (const auto& lamp : k.want)
            EXPECT_EQ(child(qPrintable(lamp.first))->size(), QSize(100, 20));
        if (k.module == 89) {
            c->show();
            b500test::saveGrab(c, "utility", "column-leds-89");
        }
    }
    // Each accessor hands out the lamp its name says.
    QtMainFrameLeft* c = column(89);
    // Module 89 does not show PAT SYNC or BPV/CODE, yet their accessors are in the list too: a
    // lamp must exist and be reachable even when the module hides it.
    const std::pair<QLedLabel*, const char*> accessors[] = {
        {c->getSignalLedHand(), "SIGNAL"}, {c->getFrameLedHand(), "FRAME"},  {c->getSyncLedHand(), "PAT SYNC"},
        {c->getAlarmLedHand(), "ALARM"},   {c->getErrLedHand(), "ERR"},      {c->getBitLedHand(), "BIT"},
        {c->getAISLedHand(), "AIS"},       {c->getBPVLedHand(), "BPV/CODE"}, {c->get_xTU_C_LedHand(), "xTU-C"},
        {c->get_xTU_R_LedHand(), "xTU-R"},
    };
    for (const auto& [lamp, text] : accessors) {
        ASSERT_NE(lamp, nullptr) << text;
        EXPECT_EQ(lamp->caption(), QLatin1String(text));
        // Grey is the colour before any status has arrived.
        EXPECT_EQ(lamp->color(), LED_COLOR_GREY);
    }
}

TEST_F(ColumnTest, SectionButtonsSelectOnce)
{
    QtMainFrameLeft* c = column();
    QTest::mouseClick(static_cast<QPushButton*>(child("Utilities")), Qt::LeftButton);
    EXPECT_EQ(c->displayMode(), Mode::eUtilities);
    // The section shown again: nothing is laid out anew.
    child("Files")->move(1, 1);
    QTest::mouseClick(static_cast<QPushButton*>(child("Utilities")), Qt::LeftButton);
    // In the Utilities layout Files belongs at (5, 354), so a second layout pass would have
    // overwritten the (1, 1) set by hand.
    EXPECT_EQ(child("Files")->pos(), QPoint(1, 1));
    QTest::mouseClick(static_cast<QPushButton*>(child("Files")), Qt::LeftButton);
    EXPECT_EQ(c->displayMode(), Mode::eFiles);
    // Choosing a different section does lay out again, which replaces the marker position with the
    // place of a selected section.
    EXPECT_EQ(child("Files")->pos(), QPoint(5, 5));
}

TEST_F(ColumnTest, EntriesOpenOnePageEach)
{
    QtMainFrameLeft* c = column();
    EXPECT_EQ(c->keySocket(), window_->tcp_sock);
    // Hidden beforehand, so that closeShown() below can be true only if opening the page brought
    // the button back.
    window_->topWindow()->showCloseButton(false);

    c->slotSavedBtn();
    QtSavedFilesWid* saved = c->savedPage();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(top(), saved);
    EXPECT_EQ(saved->windowTitle(), "Saved");
    EXPECT_EQ(saved->pos(), QPoint(0, 60));
    EXPECT_TRUE(saved->isVisible());
    EXPECT_TRUE(closeShown());

    c->slotModuleInfoBtn();
    QtModuleInfoWid* about = c->moduleInfoPage();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), "About");
    EXPECT_EQ(about->geometry(), QRect(140, 60, 660, 400));
    EXPECT_EQ(top(), about);

    // Saved again: the same page comes to the top, none is added.
    c->slotSavedBtn();
    EXPECT_EQ(c->savedPage(), saved);
    EXPECT_EQ(top(), saved);
    // Two entries, Saved and About: asking for a stacked page moves its entry and does not push a
    // second one.
    EXPECT_EQ(window_->widgetStack().size(), 2);

    // Hidden by the close button, then asked for: shown and pushed again.
    window_->slotCloseSubWid();
    // Closing hides the page and takes it off the stack but keeps the object, so the next request
    // can reuse it. The stack goes from two entries to one and back to two.
    EXPECT_FALSE(saved->isVisible());
    EXPECT_EQ(top(), about);
    c->slotSavedBtn();
    EXPECT_EQ(top(), saved);
    EXPECT_TRUE(saved->isVisible());
    EXPECT_EQ(window_->widgetStack().size(), 2);

    c->slotUpgradeBtn();
    QtUpgradeWid* upgrade = c->upgradePage();
    ASSERT_NE(upgrade, nullptr);
    EXPECT_EQ(upgrade->windowTitle(), "Upgrade");
    EXPECT_EQ(top(), upgrade);

    // A destroyed page is forgotten alone; its entry then builds a new one.
    window_->slotCloseSubWid();
    // The page was closed just above, so it is already off the stack when it is deleted. The
    // checks after it make sure that only the upgrade pointer is cleared.
    delete upgrade;
    EXPECT_EQ(c->upgradePage(), nullptr);
    EXPECT_EQ(c->savedPage(), saved);
    EXPECT_EQ(c->moduleInfoPage(), about);
    // Empties the stack before the pages are deleted, so the stack holds none of them at that
    // moment.
    window_->slotCloseAllWid();
    delete saved;
    EXPECT_EQ(c->savedPage(), nullptr);
    EXPECT_EQ(c->moduleInfoPage(), about);
    c->slotSavedBtn();
    EXPECT_NE(c->savedPage(), nullptr);
    window_->slotCloseAllWid();
    delete c->savedPage();
    delete about;
}

TEST_F(ColumnTest, UpgradeModeBuildsAPageEachTime)
{
    QtMainFrameLeft* c = column(90, true);
    window_->topWindow()->showCloseButton(false);
    c->slotUpgradeBtn();
    // A QPointer becomes null if the page is destroyed elsewhere, so the deletes at the end cannot
    // free a page twice.
    QPointer<QtUpgradeWidMode> first = c->upgradeModePage();
    ASSERT_FALSE(first.isNull());
    c->slotUpgradeBtn();
    QPointer<QtUpgradeWidMode> second = c->upgradeModePage();
    ASSERT_FALSE(second.isNull());
    EXPECT_NE(first.data(), second.data());
    // Both pages stay stacked: in upgrade mode the entry neither reuses nor replaces the earlier
    // page, unlike the ordinary entries.
    EXPECT_EQ(window_->widgetStack().size(), 2);
    EXPECT_EQ(top(), second.data());
    EXPECT_EQ(second->windowTitle(), QString());
    EXPECT_EQ(second->geometry(), QRect(0, 60, 800, 400));
    // The upgrade mode page is tracked apart from the ordinary one, whose accessor must stay null.
    EXPECT_EQ(c->upgradePage(), nullptr);
    // The status bar's close button stays as it was.
    EXPECT_FALSE(closeShown());
    window_->slotCloseAllWid();
    delete first.data();
    delete second.data();
}

TEST_F(ColumnTest, ForeignParentAndNoMainWindow)
{
    // Declared before the column so that it is destroyed after it. The column then detaches from
    // its parent first, and the parent does not try to delete an object on the stack.
    QWidget other;
    QtMainFrameLeft foreign(&other);
    EXPECT_EQ(foreign.keySocket(), nullptr);

    // Without a main window the entries open nothing.
    ASSERT_EQ(G_pMainFrame.load(), nullptr);
    foreign.slotSavedBtn();
    foreign.slotModuleInfoBtn();
    foreign.slotUpgradeBtn();
    EXPECT_EQ(foreign.savedPage(), nullptr);
    EXPECT_EQ(foreign.moduleInfoPage(), nullptr);
    EXPECT_EQ(foreign.upgradePage(), nullptr);
}

// ---- message box ----------------------------------------------------------------

class MsgBoxTest : public ::testing::Test {
protected:
    // The box shown (not run modally), the button clicked; the code it ends with.
    static int answer(MsgBox& box, QAbstractButton* button)
    {
        // A value outside the codes the tests expect, -1 to 2, so a finished() signal that never
        // comes fails the comparison with result().
        int finished = -100;
        QObject::connect(&box, &QDialog::finished, [&](int code) { finished = code; });
        box.show();
        // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and
        // cannot be used in a function that returns int.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(finished, box.result());
        return box.result();
    }
    // Finds a button by its object name, and gives null when the box has no such button.
    static QAbstractButton* button(MsgBox& box, const char* text)
    {
        return box.findChild<QAbstractButton*>(QLatin1String(text));
    }
};

TEST_F(MsgBoxTest, EachButtonEndsWithItsCode)
{
    const QMessageBox::StandardButtons all = QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No;
    struct Case {
        const char* button;
        int code;
    } cases[] = {{"Yes", 1}, {"Yes to all", 2}, {"No", 0}};
    for (const Case& c : cases) {
        MsgBox box(QStringLiteral("Question"), QStringLiteral("Replace the file?"), all);
        // Stops the test before answer() would click on a null button.
        ASSERT_NE(button(box, c.button), nullptr) << c.button;
        EXPECT_EQ(answer(box, button(box, c.button)), c.code) << c.button;
    }
}

TEST_F(MsgBoxTest, ButtonsAsRequested)
{
    // The flags are combined in a different order from the one expected on screen; a set of flags
    // carries no order, so the box itself must place Yes, Yes to all, No.
    MsgBox all(QStringLiteral("Question"), QStringLiteral("<b>text</b>"),
               QMessageBox::No | QMessageBox::Yes | QMessageBox::YesToAll);
    all.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&all));
    QList<QAbstractButton*> order = all.messageBox()->buttons();
    // The order of buttons() need not be the order on screen, so the buttons are sorted by global
    // x. That needs the box laid out, hence the wait for exposure above.
    std::sort(order.begin(), order.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    ASSERT_EQ(order.size(), 3);
    EXPECT_EQ(order[0]->objectName(), "Yes");
    EXPECT_EQ(order[1]->objectName(), "Yes to all");
    EXPECT_EQ(order[2]->objectName(), "No");
    for (QAbstractButton* b : order)
        EXPECT_EQ(b->size(), QSize(110, 30));
    EXPECT_EQ(all.messageBox()->text(), "<b>text</b>");
    // Plain text keeps markup in a message, such as a file name with angle brackets, from being
    // interpreted.
    EXPECT_EQ(all.messageBox()->textFormat(), Qt::PlainText);
    b500test::saveGrab(&all, "utility", "msgbox-three-buttons");
    all.hide();

    // Ok is not one of the box's buttons: nothing is added for it.
    MsgBox ok(QStringLiteral("Information"), QStringLiteral("Done."), QMessageBox::Ok);
    EXPECT_TRUE(ok.messageBox()->buttons().isEmpty());

    // With none requested the message box offers its own default button,
    // which ends the dialog with -1.
    MsgBox none(QStringLiteral("Information"), QStringLiteral("Export file to USB successfully."),
                QMessageBox::NoButton);
    none.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&none));
    // QMessageBox adds its own button only when it is shown with none, so the count is taken after
    // exposure. The Ok box above is not shown and stays empty.
    ASSERT_EQ(none.messageBox()->buttons().size(), 1);
    b500test::saveGrab(&none, "utility", "msgbox-information");
    // Hidden first because answer() shows the box itself and then waits for it to be exposed.
    none.hide();
    EXPECT_EQ(answer(none, none.messageBox()->buttons().first()), -1);
}

TEST_F(MsgBoxTest, ScriptedAnswer)
{
    QString seen;
    MsgBox::setScriptedAnswer([&](const QString& title, const QString& text) {
        seen = title + ": " + text;
        return 2;
    });
    MsgBox box(QStringLiteral("Error"), QStringLiteral("Export file to USB failed."), QMessageBox::NoButton);
    // No button was requested, so the 2 can only come from the script; exec() hands it back
    // unchanged and does not wait for a click.
    EXPECT_EQ(box.exec(), 2);
    EXPECT_EQ(seen, "Error: Export file to USB failed.");
    // The script is static and its lambda refers to the local variable seen, so it must be removed
    // before this test returns.
    MsgBox::setScriptedAnswer(nullptr);
}

}  // namespace
}  // namespace utilitytest
