/*
 * Builds the status bar QtMainFrameTop against a fake unit root and checks it from outside. The
 * bar picks its contents from the module identity while it is being constructed, so each test puts
 * a ModuleRoot in place before it creates the bar. The tests then drive the bar through its public
 * setters, LedUpdate and mouse clicks, and read the result back from child widgets, picture
 * pixels, log messages and signals. Children are looked up by object name, or by caption for the
 * LEDs, so those names are part of what is tested. Apart from BlinkTiming, the tests run no event
 * loop of their own and step the blinking by hand.
 */
#include "appindicator.h"
#include "gui_util.h"
#include "qtcustombutton.h"
#include "qtmainframetop.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

using b500test::pixelAt;

// A fake unit root whose "/tmp/Halcyon/module_id" holds `content`
// (nullptr: no file).
class ModuleRoot {
public:
    // Points B500_FAKEROOT at a fresh directory until the destructor runs. An empty string still
    // creates the file, which is a different case from nullptr.
    explicit ModuleRoot(const char* content)
    {
        // The old value is copied into old_ before setenv, because the pointer from getenv need
        // not stay valid once the variable changes.
        const char* old = std::getenv("B500_FAKEROOT");
        had_ = old != nullptr;
        if (old)
            old_ = old;
        setenv("B500_FAKEROOT", dir_.path().c_str(), 1);
        if (content) {
            std::system(("mkdir -p '" + dir_.path() + "/tmp/Halcyon'").c_str());
            // The stream is a temporary, so it is flushed and closed at the end of this statement
            // and a bar built afterwards reads the full content.
            std::ofstream(dir_.path() + "/tmp/Halcyon/module_id") << content;
        }
    }
    // The body runs before the members are destroyed, so the variable no longer names dir_ when
    // that goes away.
    ~ModuleRoot()
    {
        if (had_)
            setenv("B500_FAKEROOT", old_.c_str(), 1);
        else
            unsetenv("B500_FAKEROOT");
    }

private:
    b500test::TempDir dir_;
    std::string old_;
    // Tells a variable that was unset from one that was set to an empty string; old_ is empty in
    // both cases.
    bool had_ = false;
};

// Searches the whole child tree by object name and gives nullptr when there is no such button.
QtCustomButton* button(QtMainFrameTop& bar, const char* name)
{
    return bar.findChild<QtCustomButton*>(name);
}

// Compares the caption shown on the LED, not the object name. The first match wins, and nullptr
// means no LED has that caption.
QLedLabel* led(QtMainFrameTop& bar, const char* caption)
{
    for (QLedLabel* l : bar.findChildren<QLedLabel*>())
        if (l->caption() == caption)
            return l;
    return nullptr;
}

// The expected colour, read straight from the picture resource. The coordinates are those of the
// whole sheet, so callers add the cell's offset themselves; alpha is dropped.
QColor sheetPixel(const char* sheet, int x, int y)
{
    return QColor(QImage(QString::fromLatin1(sheet)).pixel(x, y));
}

// The member order matters: root is constructed before bar, so the bar finds the identity file,
// and it is destroyed after it.
struct Bar {
    ModuleRoot root{"valid:wemshdsl\n"};
    QtMainFrameTop bar{nullptr};
};

TEST(StatusBar, Layout)
{
    Bar b;
    EXPECT_EQ(b.bar.geometry(), QRect(0, 0, 800, 60));
    // The geometry is relative to the bar. lockButton has the same rectangle as storageButton and
    // starts hidden, since the two take turns in that place.
    struct Case {
        const char* name;
        QRect geometry;
        bool shown;
    } cases[] = {
        {"appButton", {0, 0, 70, 60}, true},       {"indicator", {70, 0, 70, 60}, true},
        {"PAIR1", {260, 10, 80, 20}, true},        {"PAIR2", {260, 35, 80, 20}, true},
        {"PAIR3", {340, 10, 80, 20}, true},        {"PAIR4", {340, 35, 80, 20}, true},
        {"ERROR", {420, 10, 80, 20}, true},        {"ALARM", {420, 35, 80, 20}, true},
        {"lineButton", {500, 0, 60, 60}, true},    {"batteryButton", {560, 0, 60, 60}, true},
        {"storageButton", {620, 0, 60, 60}, true}, {"homeButton", {680, 0, 60, 60}, true},
        {"closeButton", {740, 0, 60, 60}, true},   {"lockButton", {620, 0, 60, 60}, false},
    };
    for (const Case& c : cases) {
        // The LEDs are listed by caption, so a name that matches no object name is tried as a
        // caption next.
        QWidget* w = b.bar.findChild<QWidget*>(c.name);
        if (!w)
            w = led(b.bar, c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), c.geometry) << c.name;
        // The bar itself is not shown here, so isVisible would be false for every child. isHidden
        // reports just whether the child itself is hidden.
        EXPECT_EQ(!w->isHidden(), c.shown) << c.name;
    }
    // The public pointers must be the very objects found by name, not second copies.
    EXPECT_EQ(b.bar.m_pCloseButton, button(b.bar, "closeButton"));
    EXPECT_EQ(b.bar.m_pHomePageButton, button(b.bar, "homeButton"));
    for (int i = 0; i < LED_T_MAX; ++i)
        EXPECT_EQ(b.bar.ledStatus(i), LED_S_GREY);
    EXPECT_EQ(led(b.bar, "PAIR1")->color(), LED_COLOR_GREY);
}

TEST(StatusBar, StorageRows)
{
    // The expected values are the picture's row offsets. Usage up to 25 % gives 0, up to 50 %
    // gives 120, up to 75 % gives 240 and above that 360; the USB row lies 60 further down. A
    // total of 0 or a negative usage falls into the lowest row. For the large drive 30000000 * 100
    // is 3000000000, which does not fit a 32-bit int, so the percentage needs wider arithmetic.
    struct Case {
        int used, total, internal, usb;
    } cases[] = {
        {25, 100, 0, 60},    {26, 100, 120, 180},  {50, 100, 120, 180}, {51, 100, 240, 300},
        {75, 100, 240, 300}, {76, 100, 360, 420},  {5, 0, 0, 60},       {-5, 100, 0, 60},
        {30000000, 40000000, 240, 300},  // a large USB drive: 75 %
        {2147483647, 2147483647, 360, 420},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QtMainFrameTop::storageRow(c.used, c.total, false), c.internal) << c.used << "/" << c.total;
        EXPECT_EQ(QtMainFrameTop::storageRow(c.used, c.total, true), c.usb) << c.used << "/" << c.total;
    }
}

TEST(StatusBar, PowerRows)
{
    // The cases sit on both sides of the limits 8, 20, 40, 70 and 100. The row falls by 120 at
    // each limit as the charge grows, and the battery row is the external one plus 60. A charge
    // above 100 counts as full, while -1 gives row 0 for both supplies.
    struct Case {
        int p, external, battery;
    } cases[] = {
        {7, 600, 660},   {8, 480, 540},   {19, 480, 540}, {20, 360, 420}, {39, 360, 420}, {40, 240, 300},
        {69, 240, 300},  {70, 120, 180},  {99, 120, 180}, {100, 0, 60},   {150, 0, 60},   {-1, 0, 0},
    };
    // remain / full = p %; times > 0 keep the full-on-external-power rule out.
    for (const Case& c : cases) {
        EXPECT_EQ(QtMainFrameTop::powerRow(c.p, 100, 1, 0, false), c.external) << c.p;
        EXPECT_EQ(QtMainFrameTop::powerRow(c.p, 100, 0, 0, true), c.battery) << c.p;
    }
    EXPECT_EQ(QtMainFrameTop::powerRow(5, 0, 0, 0, true), 660);  // full 0 on battery: p = 0
    // 21000000 of 30000000 is exactly 70 %, the lower edge of its step: 120 for the step plus 60
    // for battery.
    EXPECT_EQ(QtMainFrameTop::powerRow(21000000, 30000000, 1, 1, true), 180);  // 70 %
    // Full on external power whatever the figures, 0 included.
    EXPECT_EQ(QtMainFrameTop::powerRow(0, 0, 0, 0, false), 0);
    EXPECT_EQ(QtMainFrameTop::powerRow(3, 3, -1, 0, false), 0);
    EXPECT_EQ(QtMainFrameTop::powerRow(3, 3, 5, 0, false), 0);    // p = 100
    // 2 of 3 is 66 %, which lies in the step from 40 to 69. Zero times alone therefore do not make
    // the battery count as full.
    EXPECT_EQ(QtMainFrameTop::powerRow(2, 3, 0, 0, false), 240);  // not full: by p
}

// The cell a sprite button shows, told by the marker at the cell's centre;
// the bar's cut-outs start 4 / 2 pixels into the cell.
TEST(StatusBar, PicturesFollowTheState)
{
    Bar b;
    QtCustomButton* battery = button(b.bar, "batteryButton");
    QtCustomButton* storage = button(b.bar, "storageButton");
    // Adding the cut-out's offset of 4 and 2 gives (30, 30), the centre of a 60 by 60 cell.
    const QPoint probe(26, 28);
    // 50 % on battery is 240 + 60 = row 300, so the marker lies at y = 300 + 30 = 330 in the
    // sheet.
    b.bar.updatePowerState(50, 100, 30, 0, true);  // row 300
    EXPECT_EQ(pixelAt(battery, probe), sheetPixel(":image/TB_BATT_12states.png", 30, 330));
    b.bar.updatePowerState(100, 100, 0, 0, false);  // full on external power
    EXPECT_EQ(pixelAt(battery, probe), sheetPixel(":image/TB_BATT_12states.png", 30, 30));
    // 75 % on a USB drive is 240 + 60 = row 300 as well, this time in the storage sheet.
    b.bar.updateStorageState(30000000, 40000000, true);  // row 300
    EXPECT_EQ(pixelAt(storage, probe), sheetPixel(":image/TB_STORAGE_8states.png", 30, 330));

    QtCustomButton* line = button(b.bar, "lineButton");
    const QPoint centre(30, 30);
    const QColor up = sheetPixel(":image/TB_GKCABLE_2states.png", 30, 30);
    // The two line pictures lie side by side, so the second cell's centre is at x = 60 + 30.
    const QColor down = sheetPixel(":image/TB_GKCABLE_2states.png", 90, 30);
    // Before any status arrives the line is shown as down.
    EXPECT_EQ(pixelAt(line, centre), down);
    // Green switches the picture to up and red to down; the grey and blinking states leave it as
    // it was. The order of the steps matters, because grey is tried once after green and once
    // after red and must keep a different picture each time.
    struct Step {
        LED_TOP_STATUS st;
        QColor want;
    } steps[] = {{LED_S_GREEN, up}, {LED_S_GREY, up}, {LED_S_RED_GREY_BLINK, up}, {LED_S_RED, down},
                 {LED_S_RED_GREEN_BLINK, down}, {LED_S_GREY, down}, {LED_S_GREEN, up}};
    for (const Step& s : steps) {
        b.bar.SetLedStatus(LED_T_LINE, s.st);
        EXPECT_EQ(pixelAt(line, centre), s.want) << s.st;
    }

    // The lock picture takes the storage button's place.
    b.bar.setUILocked(true);
    // isVisibleTo asks whether the button would show if the bar were shown, so the check works
    // without a window on screen.
    EXPECT_TRUE(button(b.bar, "lockButton")->isVisibleTo(&b.bar));
    EXPECT_FALSE(storage->isVisibleTo(&b.bar));
    b.bar.setUILocked(false);
    EXPECT_FALSE(button(b.bar, "lockButton")->isVisibleTo(&b.bar));
    EXPECT_TRUE(storage->isVisibleTo(&b.bar));
}

TEST(StatusBar, BlinkPhases)
{
    Bar b;
    QLedLabel* p1 = led(b.bar, "PAIR1");
    QLedLabel* p2 = led(b.bar, "PAIR2");
    QLedLabel* err = led(b.bar, "ERROR");
    // Setting green first gives the LED a known colour, so that the next call can be seen to leave
    // it alone.
    b.bar.SetLedStatus(LED_T_PAIR1, LED_S_GREEN);
    b.bar.SetLedStatus(LED_T_PAIR1, LED_S_RED_GREEN_BLINK);  // stays green until the red phase
    b.bar.SetLedStatus(LED_T_PAIR2, LED_S_RED_GREY_BLINK);
    b.bar.SetLedStatus(LED_T_ERROR, LED_S_RED);
    b.bar.SetLedStatus(LED_T_ALARM, LED_T_MAX == 7 ? LED_S_GREEN : LED_S_GREY);
    b.bar.SetLedStatus(LED_TOP_INDEX(9), LED_S_RED);  // ignored
    EXPECT_EQ(p1->color(), LED_COLOR_GREEN);
    EXPECT_EQ(p2->color(), LED_COLOR_GREY);
    // Each LedUpdate call moves to the next phase, and the first one is red. Off the red phase,
    // PAIR1 returns to green and PAIR2 to grey.
    struct Phase {
        int p1, p2;
    } phases[] = {{LED_COLOR_RED, LED_COLOR_RED}, {LED_COLOR_GREEN, LED_COLOR_GREY}, {LED_COLOR_RED, LED_COLOR_RED}};
    // No event loop runs in this test, so the bar's own timer cannot slip in extra phases between
    // the calls.
    for (const Phase& ph : phases) {
        b.bar.LedUpdate();
        EXPECT_EQ(p1->color(), ph.p1);
        EXPECT_EQ(p2->color(), ph.p2);
        EXPECT_EQ(err->color(), LED_COLOR_RED);  // steady LEDs are never touched
    }
    b.bar.SetLedStatus(LED_T_PAIR1, LED_S_GREEN);  // ends the blinking at once
    EXPECT_EQ(p1->color(), LED_COLOR_GREEN);
    // The loop ended on a red phase, so these two calls go through an off phase to a red one. An
    // LED that was still blinking would be red at the check below.
    b.bar.LedUpdate();
    b.bar.LedUpdate();
    EXPECT_EQ(p1->color(), LED_COLOR_GREEN);
}

// On the real clock: the first red phase starts no sooner than 700 ms after
// construction and lasts at least 300 ms; then 700 ms of grey.
TEST(StatusBar, BlinkTiming)
{
    ModuleRoot root("valid:wemshdsl");
    // Started before the bar exists, so the time measured for the first phase includes the whole
    // of the bar's first interval.
    QElapsedTimer clock;
    clock.start();
    QtMainFrameTop bar(nullptr);
    QTimer* blink = bar.findChild<QTimer*>();
    ASSERT_NE(blink, nullptr);
    bar.SetLedStatus(LED_T_PAIR1, LED_S_RED_GREY_BLINK);
    QLedLabel* p1 = led(bar, "PAIR1");
    std::vector<std::pair<qint64, int>> phases;  // time, colour after the phase change
    // Qt calls slots in the order they were connected. This one comes after any connection made in
    // the bar's constructor, so it reads the colour once the bar has handled the timeout.
    QObject::connect(blink, &QTimer::timeout, [&] { phases.emplace_back(clock.elapsed(), p1->color()); });
    // Runs the event loop the timer needs. Three phases take at least 700 + 300 + 700 = 1700 ms,
    // well inside the limit of 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return phases.size() >= 3; }, 10000));
    EXPECT_EQ(phases[0].second, LED_COLOR_RED);
    EXPECT_EQ(phases[1].second, LED_COLOR_GREY);
    EXPECT_EQ(phases[2].second, LED_COLOR_RED);
    // These are lower bounds; a late timer is tolerated as long as the three phases arrive within
    // the wait above.
    EXPECT_GE(phases[0].first, 700);
    EXPECT_GE(phases[1].first - phases[0].first, 300);
    EXPECT_GE(phases[2].first - phases[1].first, 700);
}

// Global because a Qt message handler is a plain function pointer and cannot carry a capture.
QStringList gLog;
// Keeps the text and drops the severity, so a message of any level ends up in the log.
void recordLog(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    gLog << msg;
}

TEST(StatusBar, ModuleIdentity)
{
    const QImage ours(":image/wem-icon.png");
    const QImage generic(":image/mode-app-70x60.png");
    // The first line alone decides, and it must match exactly: case and a trailing blank count, a
    // missing line end does not. Any other content of an existing file gives the generic picture.
    struct Case {
        const char* name;
        const char* content;
        bool ours;
    } cases[] = {
        {"ours", "valid:wemshdsl\nsecond line\n", true},
        {"no line end", "valid:wemshdsl", true},
        {"trailing blank", "valid:wemshdsl \n", false},
        {"upper case", "VALID:WEMSHDSL\n", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        // Declared before the bar in every round, so that each bar reads its own identity file.
        ModuleRoot root(c.content);
        QtMainFrameTop bar(nullptr);
        CAppIndicator* ind = bar.findChild<CAppIndicator*>();
        ASSERT_NE(ind, nullptr) << c.name;
        // Both sides are brought to one pixel format first, so a difference in format or alpha
        // cannot make equal pictures compare unequal.
        EXPECT_EQ(ind->getBackground().toImage().convertToFormat(QImage::Format_RGB32),
                  (c.ours ? ours : generic).convertToFormat(QImage::Format_RGB32))
            << c.name;
    }
}

TEST(StatusBar, WithoutModuleIdentityEverythingIsANoOp)
{
    ModuleRoot root(nullptr);
    gLog.clear();
    // The handler is in place just while the bar is constructed. Comparing the whole list below
    // also proves that nothing else was logged.
    QtMessageHandler old = qInstallMessageHandler(recordLog);
    QtMainFrameTop bar(nullptr);
    qInstallMessageHandler(old);
    EXPECT_EQ(gLog, QStringList{"No module is plug in"});
    EXPECT_EQ(bar.findChildren<QtCustomButton*>().size(), 1);
    EXPECT_EQ(bar.findChildren<QLedLabel*>().size(), 0);
    EXPECT_EQ(bar.m_pCloseButton, nullptr);

    gLog.clear();
    old = qInstallMessageHandler(recordLog);
    QSignalSpy power(&bar, &QtMainFrameTop::sigNewPowerInfo);
    // Several rounds show that no call logs or creates anything late, on a repeat either.
    for (int i = 0; i < 3; ++i) {  // what the 1 Hz poll and the engine call
        bar.updatePowerState(50, 100, 0, 0, true);
        bar.updateStorageState(50, 100, false);
        bar.showAppMsg("SHDSL");
        bar.SetLedStatus(LED_T_LINE, LED_S_GREEN);
        bar.SetLedStatus(LED_T_PAIR1, LED_S_RED_GREY_BLINK);
        bar.setUILocked(true);
        bar.showCloseButton(true);
        bar.LedUpdate();
        // With a module present this call emits sigNewPowerInfo, so the zero count below shows
        // that it returns early here.
        bar.UpgradePowerImage(true, "80", true);
        bar.allocStorageIcon(true);
    }
    qInstallMessageHandler(old);
    EXPECT_TRUE(gLog.isEmpty());
    EXPECT_EQ(power.count(), 0);
    // The single button found after construction is still the only widget, so none of the calls
    // created a child.
    EXPECT_EQ(bar.findChildren<QWidget*>().size(), 1);
}

TEST(StatusBar, SignalsAndIndicator)
{
    Bar b;
    QSignalSpy back(&b.bar, &QtMainFrameTop::sigBackToCommon);
    QSignalSpy power(&b.bar, &QtMainFrameTop::sigShowPowerInfo);
    QSignalSpy storage(&b.bar, &QtMainFrameTop::sigShowStorageInfo);
    QSignalSpy newPower(&b.bar, &QtMainFrameTop::sigNewPowerInfo);
    QTest::mouseClick(button(b.bar, "appButton"), Qt::LeftButton, Qt::NoModifier, QPoint(35, 30));
    QTest::mouseClick(button(b.bar, "batteryButton"), Qt::LeftButton, Qt::NoModifier, QPoint(26, 28));
    QTest::mouseClick(button(b.bar, "storageButton"), Qt::LeftButton, Qt::NoModifier, QPoint(26, 28));
    b.bar.UpgradePowerImage(false, "42", false);
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(power.count(), 1);
    EXPECT_EQ(storage.count(), 1);
    // Must hold before at(0) is used below, since the list of recorded signals could otherwise be
    // empty.
    ASSERT_EQ(newPower.count(), 1);
    EXPECT_EQ(newPower.at(0).at(0).toBool(), false);
    EXPECT_EQ(newPower.at(0).at(1).toString(), QString("42"));
    b.bar.showCloseButton(false);
    EXPECT_TRUE(b.bar.m_pCloseButton->isHidden());

    CAppIndicator* ind = b.bar.findChild<CAppIndicator*>();
    // The indicator is 70 by 60, so the text goes into the lower half of the picture.
    EXPECT_EQ(CAppIndicator::textRect(ind->rect()), QRect(1, 28, 70, 30));
    // Taken before any text is set, as the reference for both comparisons below.
    const QImage plain = ind->grab().toImage();
    b.bar.showAppMsg("SHDSL");
    EXPECT_EQ(ind->text(), QString("SHDSL"));
    EXPECT_NE(ind->grab().toImage(), plain);
    // A null string must bring back exactly the first picture, with no trace of the old text.
    b.bar.showAppMsg(QString());
    EXPECT_EQ(ind->grab().toImage(), plain);

    QSignalSpy clicked(ind, &CAppIndicator::clicked);
    // Press and release are sent separately and together make one click.
    QTest::mousePress(ind, Qt::LeftButton);
    QTest::mouseRelease(ind, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

}  // namespace
