/*
 * Lays out a column of section buttons from m_mode through lookup tables, so a section click only
 * sets the mode and runs adjustDisplayGeometry() again. The page slots open their pages on demand:
 * a press creates the page, connects its destroyed signal to a slot that clears the pointer, and
 * pushes it on the main window's stack, while a later press brings the living page back. They
 * reach the main window through G_pMainFrame and open nothing while it is null. In upgrade mode
 * the upgrade slot departs from this and builds a page at each press.
 */
#include "navcolumn.h"

#include "dialoglook.h"
#include "helpbrowser.h"
#include "qtcustombutton.h"
#include "qtmainframe.h"
#include "qtmainframeleft.h"
#include "qtmoduleinfowid.h"
#include "qtsavedfileswid.h"
#include "qtupgradewid.h"
#include "unitpath.h"

#include <QDebug>
#include <QUrl>

#include <algorithm>

namespace {

// The sections in button order: LEDs, Files, Tools, Utilities.
enum Section { kLEDs = 0, kFiles = 1, kTools = 2, kUtilities = 3 };

// Caption, caption offset and icon of one section button. The offset is set per section because
// the captions differ in length: "Utilities" starts at 55, the shorter ones at 65.
struct SectionLook {
    const char* text;
    int textX;
    const char* image;
};
// The order must follow Section, because the constructor walks this table in step with its list of
// button members.
const SectionLook kSections[4] = {
    {"LEDs", 65, ":image/LEFT_Leds_ntb.png"},
    {"Files", 65, ":image/LEFT_Folder_ntb.png"},
    {"Tools", 65, ":image/LEFT_Tools_ntb.png"},
    {"Utilities", 55, ":image/LEFT_Utilities_ntb.png"},
};

// Per state the cut of the section background.
const int kMenuCuts[3][4] = {{5, 6, 136, 43}, {145, 6, 276, 43}, {285, 6, 416, 43}};
// State i uses row i of kMenuCuts, so the two arrays must keep the same order. The rows lie 140
// apart: x starts at 5, 145 and 285.
const QtCustomButton::_BtnState kStates[3] = {QtCustomButton::normal, QtCustomButton::pushed,
                                              QtCustomButton::focused};

// What each mode shows: the section on top, the entry under it (-1 none, 0
// "Saved", 1 "About"), and the three sections below, top to bottom.
struct ModeLayout {
    int top;
    int entry;
    int lower[3];
};
// Indexed by mode minus eLEDs, as eNone has no row. For example eTools (3) reads row 2: Tools on
// top, no entry, then LEDs, Files and Utilities below. A new mode needs its row at the matching
// place.
const ModeLayout kModeLayouts[] = {
    {kLEDs, -1, {kFiles, kTools, kUtilities}},   // eLEDs
    {kFiles, 0, {kLEDs, kTools, kUtilities}},    // eFiles
    {kTools, -1, {kLEDs, kFiles, kUtilities}},   // eTools
    {kUtilities, 1, {kLEDs, kTools, kFiles}},    // eUtilities
};
// The steps are 47 for buttons 38 high, which leaves gaps of 9; the last button ends at 392,
// inside the column's height of 400.
const int kLowerY[3] = {260, 307, 354};

// The lamps of the LEDs section by module identifier, as indexes into the
// lamp order SIGNAL, FRAME, PAT SYNC, ALARM, ERR, BIT, AIS, BPV/CODE, xTU-C,
// xTU-R.
struct LampSet {
    // An initializer_list does not own its elements. This works because kLampSets is initialized
    // in place at namespace scope, so the arrays behind the lists live as long as the table.
    std::initializer_list<int> modules;
    std::initializer_list<int> lamps;
};
// A module identifier belongs in one set only: adjustDisplayGeometry() applies each set that
// matches and starts at the same y again, so two matches would put lamps on top of each other. An
// identifier in no set shows no lamps.
const LampSet kLampSets[] = {
    {{87}, {0, 1, 2, 3, 4, 5}},
    {{6, 57, 15}, {0, 1, 2, 3, 4, 5, 6, 7}},
    {{88, 89, 24, 79}, {0, 1, 3, 4, 5, 6, 8, 9}},
    {{76, 70, 49, 8}, {0, 1, 2, 3, 4, 5, 6}},
};
const char* const kLampTexts[10] = {"SIGNAL", "FRAME", "PAT SYNC", "ALARM", "ERR",
                                    "BIT",    "AIS",   "BPV/CODE", "xTU-C", "xTU-R"};

// Gives each state two setBtnIcon() calls: first the background cut for that state, then the
// section's own 28 x 28 icon, which is taken off the default location and drawn at 7, 5. The
// section icon is the same in all three states; only the background differs.
QtCustomButtonStyle* sectionStyle(const SectionLook& look)
{
    auto* style = new QtCustomButtonStyle;
    for (int i = 0; i < 3; ++i) {
        style->setBtnIcon(kStates[i], spriteCut(QStringLiteral(":image/Menu_Button.png"), kMenuCuts[i][0],
                                                kMenuCuts[i][1], kMenuCuts[i][2], kMenuCuts[i][3]));
        BtnIcon_t icon = spriteCut(QLatin1String(look.image), 0, 0, 28, 28);
        icon.bDefaultLocation = false;
        icon.drawX = 7;
        icon.drawY = 5;
        style->setBtnIcon(kStates[i], icon);
    }
    Btntext_t* text = style->getBtnText();
    text->text = QLatin1String(look.text);
    text->font.setBold(true);
    text->font.setPointSize(14);
    text->x = look.textX;
    text->y = 25;
    return style;
}

// Unlike sectionStyle(), this sets no background and leaves the icon at its default location, so
// the three states look alike as far as their icons go.
QtCustomButtonStyle* entryStyle(const char* textValue, const char* image)
{
    auto* style = new QtCustomButtonStyle;
    for (QtCustomButton::_BtnState st : kStates)
        style->setBtnIcon(st, spriteCut(QLatin1String(image), 0, 0, 28, 28));
    Btntext_t* text = style->getBtnText();
    text->text = QLatin1String(textValue);
    text->font.setBold(true);
    text->font.setPointSize(14);
    text->x = 35;
    text->y = 20;
    text->color = Qt::white;
    text->bUsingColor = 1;
    return style;
}

// Loads the global once and returns that value, so a caller tests and uses the same pointer. The
// argument only names the page in the warning.
QtMainFrame* mainFrame(const char* what)
{
    QtMainFrame* frame = G_pMainFrame.load();
    if (!frame)
        qWarning("navigation column: no main window, %s not opened", what);
    return frame;
}

}  // namespace

QtMainFrameLeft::QtMainFrameLeft(QWidget* parent) : QWidget(parent, Qt::WindowFlags())
{
    setWindowFlags(Qt::FramelessWindowHint);
    setGeometry(0, 60, 140, 400);
    // The column covers what lies under it in the main window.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(99, 93, 132));
    setPalette(pal);
    setAutoFillBackground(true);
    if (QtMainFrame* frame = qobject_cast<QtMainFrame*>(parent))
        tcp_sock = frame->tcp_sock;

    // The list of member addresses lets one loop create the buttons; its order must match
    // kSections, or a member would get another section's look and name.
    QtCustomButton** sections[4] = {&m_pLEDsBtn, &m_pFilesBtn, &m_pToolsBtn, &m_pUtilitiesBtn};
    for (int i = 0; i < 4; ++i) {
        *sections[i] = new QtCustomButton(this, sectionStyle(kSections[i]));
        (*sections[i])->setObjectName(QLatin1String(kSections[i].text));
    }

    // kLampSets refers to lamps by index, so this order, kLampTexts and the list in
    // adjustDisplayGeometry() must agree. Index 8, for instance, has to be xTU-C in all three.
    QLedLabel** lamps[10] = {&m_pLine1SigLab,  &m_pLine1FrmLab,      &m_pLine1SyncLab,  &m_pLine1AlarmLab,
                             &m_pLine1ErrLab,  &m_pLine1BitLab,      &m_pLine1AISLab,   &m_pLine1BPV_CODELab,
                             &m_pLine1xTU_CLab, &m_pLine1xTU_RLab};
    for (int i = 0; i < 10; ++i) {
        *lamps[i] = new QLedLabel(this, QLatin1String(kLampTexts[i]));
        (*lamps[i])->setObjectName(QLatin1String(kLampTexts[i]));
    }

    m_pSavedBtn = new QtCustomButton(this, entryStyle("Saved", ":image/LEFT_Files_ntb.png"));
    m_pSavedBtn->setObjectName(QStringLiteral("Saved"));
    m_pSavedBtn->setFlat(true);
    m_pModuleInfoBtn = new QtCustomButton(this, entryStyle("About", ":image/LEFT_About_ntb.png"));
    m_pModuleInfoBtn->setObjectName(QStringLiteral("About"));
    m_pModuleInfoBtn->setFlat(true);

    // The layout hides and moves widgets through their member pointers, so it can run only after
    // all buttons and lamps have been created.
    m_mode = eLEDs;
    adjustDisplayGeometry();

    // These string-based connections are resolved at run time: renaming a slot still compiles, and
    // the button then does nothing but cause a warning when the column is built.
    connect(m_pLEDsBtn, SIGNAL(clicked()), this, SLOT(slotLEDsBtn()));
    connect(m_pFilesBtn, SIGNAL(clicked()), this, SLOT(slotFilesBtn()));
    connect(m_pToolsBtn, SIGNAL(clicked()), this, SLOT(slotToolsBtn()));
    connect(m_pUtilitiesBtn, SIGNAL(clicked()), this, SLOT(slotUtilitiesBtn()));
    connect(m_pSavedBtn, SIGNAL(clicked()), this, SLOT(slotSavedBtn()));
    connect(m_pModuleInfoBtn, SIGNAL(clicked()), this, SLOT(slotModuleInfoBtn()));
}

QtMainFrameLeft::~QtMainFrameLeft() = default;

// Hides the lamps and entries first and then shows what the mode needs, so the result depends on
// m_mode and moduleID and not on the section shown before. The section buttons are only moved,
// never hidden.
void QtMainFrameLeft::adjustDisplayGeometry()
{
    QLedLabel* lamps[10] = {m_pLine1SigLab, m_pLine1FrmLab, m_pLine1SyncLab,    m_pLine1AlarmLab, m_pLine1ErrLab,
                            m_pLine1BitLab, m_pLine1AISLab, m_pLine1BPV_CODELab, m_pLine1xTU_CLab, m_pLine1xTU_RLab};
    for (QLedLabel* lamp : lamps)
        lamp->hide();
    m_pSavedBtn->hide();
    m_pModuleInfoBtn->hide();

    QtCustomButton* sections[4] = {m_pLEDsBtn, m_pFilesBtn, m_pToolsBtn, m_pUtilitiesBtn};
    // Takes eNone as well as values out of range, which would index past kModeLayouts. The four
    // buttons are then stacked from the top at y 0, 37, 74 and 111, without lamps or entry.
    if (m_mode < eLEDs || m_mode > eUtilities) {
        m_mode = eNone;
        for (int i = 0; i < 4; ++i)
            sections[i]->setGeometry(5, 37 * i, 130, 37);
        return;
    }
    const ModeLayout& layout = kModeLayouts[m_mode - eLEDs];
    sections[layout.top]->setGeometry(5, 5, 133, 38);
    for (int i = 0; i < 3; ++i)
        sections[layout.lower[i]]->setGeometry(5, kLowerY[i], 133, 38);
    if (layout.entry >= 0) {
        QtCustomButton* entry = layout.entry == 0 ? m_pSavedBtn : m_pModuleInfoBtn;
        entry->setGeometry(10, 61, 133, 38);
        entry->show();
    }
    if (m_mode == eLEDs) {
        // Shown lamps fill rows of 20 from y 52 without holes. For moduleID 24 the set skips PAT
        // SYNC, so SIGNAL is at 52, FRAME at 72 and ALARM directly below at 92. Even ten lamps
        // would end at 252, above the first lower button at 260.
        for (const LampSet& set : kLampSets) {
            if (std::find(set.modules.begin(), set.modules.end(), moduleID) == set.modules.end())
                continue;
            int y = 52;
            for (int index : set.lamps) {
                lamps[index]->setGeometry(13, y, 100, 20);
                lamps[index]->show();
                y += 20;
            }
        }
    }
}

// Selecting the shown section returns early and does not lay out again. After a change of moduleID
// the lamps therefore follow only when the section changes or adjustDisplayGeometry() is called
// directly.
void QtMainFrameLeft::selectSection(_SelectedMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    adjustDisplayGeometry();
}

void QtMainFrameLeft::setDisplayMode(_SelectedMode mode)
{
    selectSection(mode);
}

void QtMainFrameLeft::slotLEDsBtn()
{
    selectSection(eLEDs);
}

void QtMainFrameLeft::slotFilesBtn()
{
    selectSection(eFiles);
}

void QtMainFrameLeft::slotToolsBtn()
{
    selectSection(eTools);
}

void QtMainFrameLeft::slotUtilitiesBtn()
{
    selectSection(eUtilities);
}

// The title is the search key, so it must be the one the page got from pushNew(). The page must
// still be alive, which the slots connected to destroyed ensure by clearing the pointers.
bool QtMainFrameLeft::bringBack(QWidget* page, const QString& title)
{
    QtMainFrame* frame = mainFrame(qPrintable(title));
    if (!frame)
        return false;
    if (!frame->raiseWidgetByTitle(title)) {
        // Taken off the stack by the close button, but alive: show it again.
        page->show();
        frame->addWidgetToStack(page, true);
    }
    return true;
}

// Uses G_pMainFrame without a test, so callers check mainFrame() first. They do so before creating
// the page, so that no page is left without a stack to go on.
void QtMainFrameLeft::pushNew(QWidget* page, const QString& title)
{
    page->setWindowTitle(title);
    page->show();
    G_pMainFrame.load()->addWidgetToStack(page, true);
}

void QtMainFrameLeft::slotSavedBtn()
{
    if (m_pSavedWid) {
        bringBack(m_pSavedWid, QStringLiteral("Saved"));
        return;
    }
    if (!mainFrame("Saved"))
        return;
    m_pSavedWid = new QtSavedFilesWid(nullptr);
    m_pSavedWid->move(0, 60);
    // Without this connection the next press after the page's deletion would pass a dangling
    // pointer to bringBack(). With the column as receiver, the connection ends when the column
    // goes.
    connect(m_pSavedWid, &QObject::destroyed, this, &QtMainFrameLeft::slotSavedWidQuit);
    pushNew(m_pSavedWid, QStringLiteral("Saved"));
}

// The page reads the serial number and version in its constructor, so a page that is brought back
// shows the values of its first opening; only a new one reads them again.
void QtMainFrameLeft::slotModuleInfoBtn()
{
    if (m_pModuleInfoWid) {
        bringBack(m_pModuleInfoWid, QStringLiteral("About"));
        return;
    }
    if (!mainFrame("About"))
        return;
    m_pModuleInfoWid = new QtModuleInfoWid(nullptr);
    connect(m_pModuleInfoWid, &QObject::destroyed, this, &QtMainFrameLeft::slotModuleInfoWidQuit);
    pushNew(m_pModuleInfoWid, QStringLiteral("About"));
}

// The main window is fetched first because its m_bUpgradeMode decides which page is built.
// tcp_sock is passed on as it is, null when the column's parent was no QtMainFrame.
void QtMainFrameLeft::slotUpgradeBtn()
{
    QtMainFrame* frame = mainFrame("Upgrade");
    if (!frame)
        return;
    if (frame->m_bUpgradeMode) {
        // A new page at every press, pushed without the close button.
        m_pQtUpgradeWidMode = new QtUpgradeWidMode(tcp_sock, nullptr);
        m_pQtUpgradeWidMode->show();
        frame->addWidgetToStack(m_pQtUpgradeWidMode, false);
        return;
    }
    if (m_pQtUpgradeWid) {
        bringBack(m_pQtUpgradeWid, QStringLiteral("Upgrade"));
        return;
    }
    m_pQtUpgradeWid = new QtUpgradeWid(tcp_sock, nullptr);
    connect(m_pQtUpgradeWid, &QObject::destroyed, this, &QtMainFrameLeft::slotQtUpgradeWidQuit);
    pushNew(m_pQtUpgradeWid, QStringLiteral("Upgrade"));
}

void QtMainFrameLeft::slotHelpBtn()
{
    // Other modules get no help window, and the press is ignored without a warning.
    if (moduleID != 89)
        return;
    if (m_pHelpBrowser) {
        bringBack(m_pHelpBrowser, HelpBrowser::kTitle);
        return;
    }
    if (!mainFrame("Help"))
        return;
    m_pHelpBrowser = new HelpBrowser(helpLocation(), nullptr);
    m_pHelpBrowser->setGeometry(0, 60, 800, 400);
    connect(m_pHelpBrowser, &QObject::destroyed, this, &QtMainFrameLeft::slotHelpQuit);
    pushNew(m_pHelpBrowser, HelpBrowser::kTitle);
}

// Runs on the page's destroyed signal; the page is already being torn down, so the slot clears the
// pointer and does not touch the object.
void QtMainFrameLeft::slotQtUpgradeWidQuit()
{
    m_pQtUpgradeWid = nullptr;
}

void QtMainFrameLeft::slotSavedWidQuit()
{
    m_pSavedWid = nullptr;
}

void QtMainFrameLeft::slotModuleInfoWidQuit()
{
    m_pModuleInfoWid = nullptr;
}

void QtMainFrameLeft::slotHelpQuit()
{
    m_pHelpBrowser = nullptr;
}

QString QtMainFrameLeft::helpLocation()
{
    const QUrl url(QStringLiteral(B500_HELP_LOCATION));
    if (!url.isLocalFile())
        return url.toString();
    // The path is taken out of the URL, mapped by unitPath() and made a URL again, so the caller
    // gets a URL string in both cases.
    return QUrl::fromLocalFile(QString::fromStdString(b500::unitPath(url.toLocalFile().toStdString()))).toString();
}

// The lamp getters lend pointers; the column, as parent, deletes the lamps. The lamps exist from
// the constructor on, hidden or not, so the pointers can be used whatever section is shown.
QLedLabel* QtMainFrameLeft::getFrameLedHand()
{
    return m_pLine1FrmLab;
}

QLedLabel* QtMainFrameLeft::getSignalLedHand()
{
    return m_pLine1SigLab;
}

QLedLabel* QtMainFrameLeft::getSyncLedHand()
{
    return m_pLine1SyncLab;
}

QLedLabel* QtMainFrameLeft::getBitLedHand()
{
    return m_pLine1BitLab;
}

QLedLabel* QtMainFrameLeft::getErrLedHand()
{
    return m_pLine1ErrLab;
}

QLedLabel* QtMainFrameLeft::getAlarmLedHand()
{
    return m_pLine1AlarmLab;
}

QLedLabel* QtMainFrameLeft::getAISLedHand()
{
    return m_pLine1AISLab;
}

QLedLabel* QtMainFrameLeft::getBPVLedHand()
{
    return m_pLine1BPV_CODELab;
}

QLedLabel* QtMainFrameLeft::get_xTU_C_LedHand()
{
    return m_pLine1xTU_CLab;
}

QLedLabel* QtMainFrameLeft::get_xTU_R_LedHand()
{
    return m_pLine1xTU_RLab;
}
