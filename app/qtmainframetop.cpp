/*
 * Draws the bar across the top of the window: application button and text, LEDs, and picture
 * buttons for line, power, storage and others. The constructor stops after the application button
 * when the module identity file can't be opened, so the updating methods test their pointers
 * before use. SetLedStatus records a status and paints steady colours at once, while a timer
 * alternates the blinking ones. Power and storage figures become a percentage, the percentage a
 * row of a sprite sheet, and the row a new button style.
 */
#include "qtmainframetop.h"

#include "appindicator.h"
#include "images.h"
#include "qtcustombutton.h"
#include "qtpowerinfo.h"
#include "qtstorageinfo.h"
#include "unitpath.h"

#include <QDebug>
#include <QFile>
#include <QTimer>

namespace {

const QString kBackground = QStringLiteral(":image/TB_BKGROUND_NEW.PNG");
const QString kAppSheet = QStringLiteral(":image/TB_app_common_3states.png");
const QString kCableSheet = QStringLiteral(":image/TB_GKCABLE_2states.png");
const QString kBatterySheet = QStringLiteral(":image/TB_BATT_12states.png");
const QString kStorageSheet = QStringLiteral(":image/TB_STORAGE_8states.png");
const QString kHomeSheet = QStringLiteral(":image/TB_HOME_3states.png");
const QString kCloseSheet = QStringLiteral(":image/TB_CLOSE_3states.png");
const QString kLockSheet = QStringLiteral(":image/TB_LOCK_1State.png");
const char kModuleIdFile[] = "/tmp/Halcyon/module_id";
const char kOurModule[] = "valid:wemshdsl";

struct Cut {
    int x, y, w, h;
};

// One cut-out per state (normal, pushed, focused), all drawn at the origin.
void addCuts(QtCustomButtonStyle* style, const QString& sheet, const Cut& normal, const Cut& pushed,
             const Cut& focused)
{
    auto add = [&](QtCustomButton::_BtnState st, const Cut& c) {
        BtnIcon_t icon;
        icon.filePath = sheet;
        icon.x = c.x;
        icon.y = c.y;
        icon.w = c.w;
        icon.h = c.h;
        style->setBtnIcon(st, icon);
    };
    add(QtCustomButton::normal, normal);
    add(QtCustomButton::pushed, pushed);
    add(QtCustomButton::focused, focused);
}

// Makes a fresh style on each call, so a picture is swapped by giving the button a new one instead
// of editing the one in use. The cuts come in the order normal, pushed, focused.
QtCustomButtonStyle* newStyle(const QString& sheet, const Cut& normal, const Cut& pushed, const Cut& focused,
                              bool mask)
{
    auto* style = new QtCustomButtonStyle;
    addCuts(style, sheet, normal, pushed, focused);
    style->m_bSetMask = mask;
    return style;
}

// The three LED enums number their colours differently; map by name.
LED_COLOR ledColor(LED_TOP_STATUS st)
{
    switch (st) {
    case LED_S_GREEN: return LED_COLOR_GREEN;
    case LED_S_RED: return LED_COLOR_RED;
    default: return LED_COLOR_GREY;
    }
}

}  // namespace

QtMainFrameTop::QtMainFrameTop(QWidget* parent) : QWidget(parent)
{
    registerImageResources();
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setGeometry(0, 0, 800, 60);
    QPalette pal = palette();
    pal.setBrush(backgroundRole(), QBrush(QPixmap(kBackground)));
    setPalette(pal);
    setAutoFillBackground(true);

    m_pMainframeButton = new QtCustomButton(
        this, newStyle(kAppSheet, {0, 0, 70, 60}, {70, 0, 70, 60}, {140, 0, 70, 60}, true));
    m_pMainframeButton->setObjectName(QStringLiteral("appButton"));
    m_pMainframeButton->setFlat(true);
    m_pMainframeButton->setGeometry(0, 0, 70, 60);
    connect(m_pMainframeButton, SIGNAL(clicked()), this, SIGNAL(sigBackToCommon()));

    QFile idFile(QString::fromStdString(b500::unitPath(kModuleIdFile)));
    // With no readable identity file the bar ends after the application button, and no LED, other
    // picture button or timer is made.
    if (!idFile.open(QIODevice::ReadOnly)) {
        qDebug() << "No module is plug in";
        return;
    }
    // One newline and then one carriage return are cut, in that order, so a first line of
    // "valid:wemshdsl" with either line ending equals kOurModule.
    QByteArray firstLine = idFile.readLine();
    if (firstLine.endsWith('\n'))
        firstLine.chop(1);
    if (firstLine.endsWith('\r'))
        firstLine.chop(1);
    m_pAppIndicator = new CAppIndicator(this);
    m_pAppIndicator->setObjectName(QStringLiteral("indicator"));
    m_pAppIndicator->setBackground(
        QPixmap(firstLine == kOurModule ? QStringLiteral(":image/wem-icon.png") : QStringLiteral(":image/mode-app-70x60.png")));
    m_pAppIndicator->setGeometry(70, 0, 70, 60);

    // Each row names the member to fill. The row number becomes the index in m_pLed and m_pLedSt,
    // which SetLedStatus addresses by LED_TOP_INDEX, so rows can't be reordered freely. The
    // captions are only marked here and translated by tr() in the loop.
    struct LedPlace {
        QLedLabel** field;
        const char* text;
        int x, y;
    } leds[] = {
        {&m_pPair1, QT_TR_NOOP("PAIR1"), 260, 10}, {&m_pPair2, QT_TR_NOOP("PAIR2"), 260, 35},
        {&m_pPair3, QT_TR_NOOP("PAIR3"), 340, 10}, {&m_pPair4, QT_TR_NOOP("PAIR4"), 340, 35},
        {&m_pError, QT_TR_NOOP("ERROR"), 420, 10}, {&m_pAlarm, QT_TR_NOOP("ALARM"), 420, 35},
    };
    for (int i = 0; i < 6; ++i) {
        QLedLabel* led = new QLedLabel(this, tr(leds[i].text));
        led->show();
        led->setGeometry(leds[i].x, leds[i].y, 80, 20);
        *leds[i].field = led;
        m_pLed[i] = led;
        m_pLedSt[i] = LED_S_GREY;
    }
    m_pLedSt[LED_T_LINE] = LED_S_GREY;

    QtCustomButtonStyle templ;
    auto button = [&](const char* name, int x, const QString& sheet, const Cut& normal, const Cut& pushed, const Cut& focused) {
        QtCustomButtonStyle* style = templ.clone();
        addCuts(style, sheet, normal, pushed, focused);
        style->m_bSetMask = true;
        QtCustomButton* b = new QtCustomButton(this, style);
        b->setObjectName(QLatin1String(name));
        b->setFlat(true);
        b->setGeometry(x, 0, 60, 60);
        return b;
    };
    m_pStatusButton = button("lineButton", 500, kCableSheet, {60, 0, 60, 60}, {60, 0, 60, 60}, {60, 0, 60, 60});
    m_pPowerButton = button("batteryButton", 560, kBatterySheet, {4, 2, 56, 54}, {4, 2, 56, 54}, {65, 2, 117, 54});
    m_pStorageButton = button("storageButton", 620, kStorageSheet, {4, 2, 56, 54}, {4, 2, 56, 54}, {65, 2, 117, 54});
    m_pHomePageButton = button("homeButton", 680, kHomeSheet, {4, 2, 56, 54}, {125, 2, 177, 54}, {65, 2, 117, 54});
    m_pCloseButton = button("closeButton", 740, kCloseSheet, {4, 2, 56, 54}, {125, 2, 177, 54}, {65, 2, 117, 54});
    connect(m_pPowerButton, SIGNAL(clicked()), this, SIGNAL(sigShowPowerInfo()));
    connect(m_pStorageButton, SIGNAL(clicked()), this, SIGNAL(sigShowStorageInfo()));

    m_pLockButton = new QtCustomButton(
        this, newStyle(kLockSheet, {0, 0, 60, 60}, {0, 0, 60, 60}, {0, 0, 60, 60}, false));
    m_pLockButton->setObjectName(QStringLiteral("lockButton"));
    m_pLockButton->setFlat(true);
    // Lies exactly over the storage button; setUILocked shows one and hides the other.
    m_pLockButton->setGeometry(m_pStorageButton->geometry());
    m_pLockButton->hide();

    timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);  // the phases are 700 and 300 ms, never shorter
    connect(timer, SIGNAL(timeout()), this, SLOT(LedUpdate()));
    timer->start(700);
    // 1 means that the 700 ms phase is running, which matches the start above; LedUpdate reads it
    // to choose the next phase.
    time_long = 1;
}

QtMainFrameTop::~QtMainFrameTop() = default;

// Steady colours are painted at once, blinking ones only recorded; LedUpdate shows them at its
// next timeout, about 700 ms later at most. The index is checked first, since it addresses both
// arrays.
void QtMainFrameTop::SetLedStatus(LED_TOP_INDEX i, LED_TOP_STATUS st)
{
    if (i < 0 || i >= LED_T_MAX)
        return;
    // Without the module identity file the bar has no LEDs: nothing to do.
    if (!m_pStatusButton)
        return;
    m_pLedSt[i] = st;
    QLedLabel* led = m_pLed[i];
    switch (st) {
    case LED_S_GREEN:
    case LED_S_RED:
        if (led)
            led->SETLED(ledColor(st));
        if (i == LED_T_LINE)
            updateLineState(st == LED_S_GREEN ? 1 : 0);
        break;
    case LED_S_GREY:
        if (led)
            led->SETLED(LED_COLOR_GREY);
        break;
    default:
        break;  // blinking: the next blink phase shows it
    }
}

// The first timeout ends the 700 ms phase with time_long 1: blinking lamps turn red, the timer
// runs 300 ms and time_long becomes 0. The next turns them grey or green for 700 ms. One timer
// serves all lamps, so they blink in step, with a period of about a second.
void QtMainFrameTop::LedUpdate()
{
    if (!timer)
        return;
    timer->stop();
    const bool toRed = time_long == 1;
    timer->start(toRed ? 300 : 700);
    time_long = toRed ? 0 : 1;
    for (int i = 0; i < LED_T_MAX; ++i) {
        if (!m_pLed[i])
            continue;
        if (m_pLedSt[i] == LED_S_RED_GREY_BLINK)
            m_pLed[i]->SETLED(toRed ? LED_COLOR_RED : LED_COLOR_GREY);
        else if (m_pLedSt[i] == LED_S_RED_GREEN_BLINK)
            m_pLed[i]->SETLED(toRed ? LED_COLOR_RED : LED_COLOR_GREEN);
    }
}

void QtMainFrameTop::updateLineState(int bGreen)
{
    if (!m_pStatusButton)
        return;
    const int x = bGreen ? 0 : 60;
    m_pStatusButton->setButtonStyle(newStyle(kCableSheet, {x, 0, 60, 60}, {x, 0, 60, 60}, {x, 0, 60, 60}, false));
    m_pStatusButton->update();
}

// Percent of a part of a whole, truncated toward zero, 0 for an empty whole;
// formed in 64 bits so no pair of 32-bit values overflows.
static qint64 percent(int part, int whole)
{
    return whole > 0 ? qint64(part) * 100 / whole : 0;
}

// Returns the top of a row in the battery sheet: two rows per level, mains first, battery 60
// below. With 45 of 60 on battery, 75 percent gives 120 plus 60, so 180, and updatePowerState adds
// 2 to cut at 182.
int QtMainFrameTop::powerRow(int remain, int full, int tm_run2empty, int tm_avg2full, bool bBat)
{
    // Also covers a full of 0, for which percent() gives 0 and the emptiest row would follow.
    if (!bBat && remain == full && tm_run2empty <= 0 && tm_avg2full <= 0)
        return 0;  // full, on external power
    const qint64 p = percent(remain, full);
    int row;
    if (p < 0)
        return 0;
    // Tested from the highest limit down, each limit included: 70 gives 120 and 69 gives 240.
    if (p >= 100)
        row = 0;
    else if (p >= 70)
        row = 120;
    else if (p >= 40)
        row = 240;
    else if (p >= 20)
        row = 360;
    else if (p >= 8)
        row = 480;
    else
        row = 600;
    return bBat ? row + 60 : row;
}

// Four levels, each with a USB row 60 below. 805306368 used of 1073741824 is 75 percent, still
// below 76, so the row is 240, or 300 with USB.
int QtMainFrameTop::storageRow(int used, int total, bool bUSBD)
{
    const qint64 p = percent(used, total);
    int row;
    if (p >= 76)
        row = 360;
    else if (p >= 51)
        row = 240;
    else if (p >= 26)
        row = 120;
    else
        row = 0;
    return bUSBD ? row + 60 : row;
}

// The battery and storage pictures: widths of 177 reach past the sheet and
// the button; the copy is clipped to both.
void QtMainFrameTop::setBarStyle(QtCustomButton* button, const QString& sheet, int y)
{
    // The columns 4, 64 and 124 hold the normal, pushed and focused picture of the same row.
    button->setButtonStyle(newStyle(sheet, {4, y, 177, 54}, {64, y, 177, 54}, {124, y, 177, 54}, false));
    button->update();
}

void QtMainFrameTop::updatePowerState(int remain, int full, int tm_run2empty, int tm_avg2full, bool bBat)
{
    if (m_pPowerButton)
        setBarStyle(m_pPowerButton, kBatterySheet, powerRow(remain, full, tm_run2empty, tm_avg2full, bBat) + 2);
}

void QtMainFrameTop::updateStorageState(int used, int total, bool bUSBD)
{
    if (m_pStorageButton)
        setBarStyle(m_pStorageButton, kStorageSheet, storageRow(used, total, bUSBD) + 2);
}

// Draws a fixed picture without looking at the charge: y 2 is the full mains row, y 182 the
// battery row for 70 to 99 percent. The next updatePowerState replaces it.
void QtMainFrameTop::UpgradePowerImage(bool AC, QString charge, bool status)
{
    Q_UNUSED(status);
    if (!m_pPowerButton)
        return;
    const int y = AC ? 2 : 182;
    m_pPowerButton->setButtonStyle(newStyle(kBatterySheet, {4, y, 177, 54}, {4, y, 177, 54}, {65, y, 177, 54}, false));
    m_pPowerButton->update();
    emit sigNewPowerInfo(AC, charge);
}

// Shows the lowest fill level, in the USB row or the one above it, until updateStorageState brings
// real figures.
void QtMainFrameTop::allocStorageIcon(bool isHasUsb)
{
    if (!m_pStorageButton)
        return;
    QtCustomButtonStyle* style = isHasUsb
        ? newStyle(kStorageSheet, {4, 62, 56, 114}, {4, 62, 56, 114}, {65, 62, 117, 114}, true)
        : newStyle(kStorageSheet, {4, 2, 56, 54}, {4, 2, 56, 54}, {65, 2, 117, 54}, true);
    m_pStorageButton->setButtonStyle(style);
    m_pStorageButton->update();
}

void QtMainFrameTop::showAppMsg(const QString& msg)
{
    if (m_pAppIndicator)
        m_pAppIndicator->setText(msg);
}

void QtMainFrameTop::setUILocked(bool bLock)
{
    if (!m_pLockButton || !m_pStorageButton)
        return;
    m_pLockButton->setVisible(bLock);
    m_pStorageButton->setVisible(!bLock);
}

void QtMainFrameTop::setALTActivated(bool bActive)
{
    Q_UNUSED(bActive);  // the bar shows no ALT state
}

void QtMainFrameTop::showCloseButton(bool bNeedShow)
{
    if (m_pCloseButton)
        m_pCloseButton->setVisible(bNeedShow);
}

// The dialog has no parent, so it is deleted here. It is connected before exec(), whose own event
// loop keeps delivering signals, so power news reaches it while it is open.
void QtMainFrameTop::slotPowerInfo()
{
    QtPowerInfo* dlg = new QtPowerInfo(nullptr);
    dlg->setFixedSize(450, 320);
    dlg->move(150, 70);
    connect(this, SIGNAL(sigNewPowerInfo(bool, QString)), dlg, SLOT(slotNewPowerInfo(bool, QString)));
    dlg->exec();
    delete dlg;
}

void QtMainFrameTop::slotStorageInfo()
{
    QtStorageInfo* dlg = new QtStorageInfo("/home", nullptr);
    dlg->setFixedSize(600, 350);
    dlg->move(100, 70);
    dlg->exec();
    delete dlg;
}
