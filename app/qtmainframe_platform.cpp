// The main window as the chassis window manager's client, and the
// once-a-second poll of application message, power and storage.
#include <QDebug>
#include <QMetaObject>

#include <sys/statfs.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "clock.h"
#include "powermonitor.h"
#include "qtmainframe.h"
#include "qtmainframetop.h"
#include "unitpath.h"

// ---- callbacks (the library's thread) --------------------------------------

CMainWindowService::CMainWindowService(const std::string& name)
    : m_clientName(name)
{
}

CMainWindowService::~CMainWindowService() = default;

// Passes the state to clientWndStateChanged through the GUI thread's event queue, since widgets
// may only be touched there. RC_SUCCESS means the notice was taken; setWindowVisible acknowledges
// the change itself later.
eRetCode CMainWindowService::NotifyStatChangeOnClient(eClientWndLayerStat state)
{
    QtMainFrame* frame = G_pMainFrame.load();
    // The range test depends on the numeric order of the enum; a state outside these two ends is
    // dropped. The slot is looked up by name and argument type at run time, so renaming it still
    // compiles and the call then fails.
    if (frame && state >= CLIENT_WND_IS_IN_BACKGROUND && state <= CLIENT_WND_IS_IN_BACKGROUND_WITH_POPUP)
        QMetaObject::invokeMethod(frame, "clientWndStateChanged", Qt::QueuedConnection, Q_ARG(int, int(state)));
    return RC_SUCCESS;
}

eRetCode CMainWindowService::NotifyKeyEventOnClient(eKeyDistribEvent)
{
    return RC_SUCCESS;
}

eRetCode CMainWindowService::NotifyPopUpDialogRequestOnClient(eWndPopUpDialogID)
{
    return RC_SUCCESS;
}

eRetCode CMainWindowService::NotifyGuiEventOnClient(eGuiDistribEvent event, const std::string&)
{
    QtMainFrame* frame = G_pMainFrame.load();
    if (frame)
        QMetaObject::invokeMethod(frame, "recvClientWndGuiEvent", Qt::QueuedConnection, Q_ARG(int, int(event)));
    return RC_SUCCESS;
}

eRetCode CMainWindowService::NotifyGuiBinaryDataOnClient(const std::vector<unsigned char>&)
{
    return RC_SUCCESS;
}

// ---- GUI thread -------------------------------------------------------------

void QtMainFrame::recvClientWndGuiEvent(int type)
{
    switch (type) {
    case GUI_DISTRIB_EVENT_LOCK_INVISIBLE:
        if (m_pTopWindow)
            m_pTopWindow->setUILocked(false);
        break;
    case GUI_DISTRIB_EVENT_LOCK_VISIBLE:
        if (m_pTopWindow)
            m_pTopWindow->setUILocked(true);
        break;
    case GUI_DISTRIB_EVENT_ALT_INVISIBLE:
        m_bIsAltMode = false;
        if (m_pTopWindow)
            m_pTopWindow->setALTActivated(false);
        break;
    case GUI_DISTRIB_EVENT_ALT_VISIBLE:
        m_bIsAltMode = true;
        if (m_pTopWindow)
            m_pTopWindow->setALTActivated(true);
        break;
    default:
        break;
    }
}

// The state is stored before the signal goes out, since setWindowVisible acknowledges with
// m_clientWndState and would otherwise report the previous one.
void QtMainFrame::clientWndStateChanged(int state)
{
    if (state == CLIENT_WND_IS_IN_BACKGROUND) {
        m_clientWndState = CLIENT_WND_IS_IN_BACKGROUND;
        emit windowVisibleChanged(false);
    } else if (state == CLIENT_WND_IS_IN_FOREGROUND) {
        m_clientWndState = CLIENT_WND_IS_IN_FOREGROUND;
        emit windowVisibleChanged(true);
    }
    // Background with a pop-up: nothing, not even an acknowledgement.
}

// Both pauses block the calling thread: 200 ms before anything is shown, 500 ms after everything
// is hidden. The acknowledgement comes last, so the window manager hears of the change only once
// the calls that make it have run.
void QtMainFrame::setWindowVisible(bool visible)
{
    if (visible) {
        b500::clock().sleepMs(200);
        show();
        for (QWidget* page : m_WidStack)
            if (page)
                page->show();
        repaint();
    } else {
        for (QWidget* page : m_WidStack)
            if (page)
                page->hide();
        hide();
        b500::clock().sleepMs(500);
    }
    NotifyMyStatChangeFinished(m_clientWndState);
}

void QtMainFrame::backToCommon()
{
    qDebug() << "test app to common";
    PostKeyEvent2Root(KEY_DISTRIB_EVENT_HOME);
}

void QtMainFrame::notifyShowPowerInfo()
{
    PostGuiEvent2Client(GUI_DISTRIB_EVENT_CLICK_POWER, std::string(), "MainFrameClient");
}

void QtMainFrame::notifyShowStorageInfo()
{
    PostGuiEvent2Client(GUI_DISTRIB_EVENT_CLICK_STORAGE, std::string(), "MainFrameClient");
}

void QtMainFrame::notifySwitchTestMode()
{
    PostGuiEvent2Client(GUI_DISTRIB_EVENT_4, std::string(), "MainFrameClient");
}

// Reads the whole shared record, replaces the message and writes the record back, so that the
// other fields keep their values. After a failed query nothing is written, because the zeroed
// record would wipe them.
void QtMainFrame::setMyAppMsg(const QString& msg)
{
    stAppSharedInfo info;
    std::memset(&info, 0, sizeof info);
    if (!m_pTAppClient || m_pTAppClient->QueryAppInfo(APP_INDEX_2, info) != RC_SUCCESS)
        return;
    // One byte less than the field is kept, counted in encoded bytes rather than characters, so a
    // zero still ends the longest message.
    const QByteArray text = msg.toLocal8Bit().left(int(sizeof info.appMsg) - 1);
    std::memset(info.appMsg, 0, sizeof info.appMsg);
    std::memcpy(info.appMsg, text.constData(), size_t(text.size()));
    m_pTAppClient->SetAppInfo(APP_INDEX_2, info);
}

void QtMainFrame::setMySummaryLed(int led)
{
    stAppSharedInfo info;
    std::memset(&info, 0, sizeof info);
    if (!m_pTAppClient || m_pTAppClient->QueryAppInfo(APP_INDEX_2, info) != RC_SUCCESS)
        return;
    info.sumLed = eLedStat(led);
    m_pTAppClient->SetAppInfo(APP_INDEX_2, info);
}

// Publishes a fixed text and a green lamp in two separate read-and-write rounds; updateAppState
// later reads the same APP_INDEX_2 record and puts the text on the bar.
void QtMainFrame::ReadModuleName()
{
    moduleID = 90;
    setMyAppMsg(QStringLiteral("SHDSL"));
    setMySummaryLed(LED_GREEN);
}

void QtMainFrame::updateAppState()
{
    stAppSharedInfo info;
    std::memset(&info, 0, sizeof info);
    if (!m_pTAppClient || m_pTAppClient->QueryAppInfo(APP_INDEX_2, info) != RC_SUCCESS)
        return;
    // strnlen stops at the end of the array when the text fills it without a closing zero.
    QString text = QString::fromLocal8Bit(info.appMsg, int(strnlen(info.appMsg, sizeof info.appMsg)));
    // Only a leading prefix goes: "JUX-SHDSL" is shown as "SHDSL".
    if (text.startsWith(QLatin1String("JUX-")))
        text.remove(0, 4);
    if (m_pTopWindow)
        m_pTopWindow->showAppMsg(text);
}

void QtMainFrame::updatePowerState()
{
    stSysPowerInfo info;
    std::memset(&info, 0, sizeof info);
    if (!m_pPowerClient || m_pPowerClient->GetCurrentPowerStatus(info) != RC_SUCCESS)
        return;
    // The upgrade page asks whether the set runs on mains.
    m_bIsAC = info.source == POWER_SOURCE_AC;
    const PowerFigures f = powerFigures(info);
    if (m_pTopWindow)
        m_pTopWindow->updatePowerState(f.remain, f.full, info.tm_run2empty, info.tm_avg2full, f.onBattery);
}

// Prepares the capacities for the percentage: full is at least 1 and remain never negative. On
// mains with both capacities and both times at 0, the result is remain 1 of full 1, which powerRow
// draws as full.
PowerFigures powerFigures(const stSysPowerInfo& info)
{
    PowerFigures f;
    f.full = info.full_cap > 1 ? info.full_cap : 1;
    f.remain = info.remain_cap > 0 ? info.remain_cap : 0;
    f.onBattery = true;
    if (info.source == POWER_SOURCE_AC) {
        f.onBattery = false;
        // No battery at all: show it full.
        if (info.remain_cap <= 0 && info.tm_run2empty <= 0 && info.tm_avg2full <= 0)
            f.remain = f.full;
    }
    return f;
}

// The marker file is looked up on each call, so a change of storage is noticed the next time the
// figures are fetched.
StorageSource storageSource()
{
    const bool usb = access(b500::unitPath("/tmp/.usbdmount").c_str(), F_OK) == 0;
    return {b500::unitPath(usb ? "/home/root/usbd" : "/home"), usb};
}

// Free above total gives 0 used instead of an unsigned wrap. With 4294967296 blocks of which
// 1073741824 are free, used is 3221225472; two halvings give 805306368 of 1073741824, still 75
// percent.
StorageFigures scaleStorage(unsigned long long totalBlocks, unsigned long long freeBlocks)
{
    unsigned long long used = totalBlocks >= freeBlocks ? totalBlocks - freeBlocks : 0;
    // The bar wants a ratio: large file systems keep it by dropping the same
    // low bits of both figures.
    while (totalBlocks > static_cast<unsigned long long>(INT_MAX)) {
        totalBlocks >>= 1;
        used >>= 1;
    }
    // used never exceeds totalBlocks, so once the total fits an int both casts do.
    return {int(used), int(totalBlocks)};
}

void QtMainFrame::updateStorageState()
{
    const StorageSource source = storageSource();
    struct statfs fs;
    // A failed query keeps the picture shown so far.
    if (statfs(source.path.c_str(), &fs) != 0)
        return;
    const StorageFigures f = scaleStorage(fs.f_blocks, fs.f_bfree);
    if (m_pTopWindow)
        m_pTopWindow->updateStorageState(f.used, f.total, source.usb);
}
