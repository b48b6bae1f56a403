#include "qtmainframe.h"

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileSystemWatcher>
#include <QKeyEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "catmpage.h"
#include "ccmpage.h"
#include "cshdsl_events.h"
#include "cshdslpage.h"
#include "engine_cb.h"
#include "iptoolsw.h"
#include "powermonitor.h"
#include "qtcustombutton.h"
#include "qtmainframeright.h"
#include "qtmainframetop.h"
#include "shdsl_initdlg.h"
#include "cshdsl_stuc.h"
#include "cshdsl_stur.h"
#include "startup.h"
#include "uevent.h"
#include "unitpath.h"

int moduleID = 90;

// Shared with the engine callback: sets and clears the window under the gate
// the callback holds while it dispatches.
void setMainFrame(QtMainFrame* frame);

QtMainFrame::QtMainFrame(const char* clientName, const char* host, bool upgradeMode, QWidget* parent)
    : QWidget(parent)
    , wndmanager::CClientWndNode(clientName, "ROOT", new CMainWindowService(clientName), MANAGENODE_TYPE_STACKED,
                                 CLIENT_WND_INIT_FOREGROUND, "127.0.0.1")
    , m_bUpgradeMode(upgradeMode)
{
    setMainFrame(this);
    moduleID = 90;
    std::memset(&m_config, 0, sizeof m_config);

    connect(this, &QtMainFrame::engineBusy, this, &QtMainFrame::slotEnginBusy);
    connect(this, &QtMainFrame::sigRetryDone, this, &QtMainFrame::onRetryDone);

    m_pPowerClient = new serv::CPowerMonitorClient();

    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    m_bIsAltMode = true;

    tcp_sock = new QTcpSocket(this);
    tcp_sock->connectToHost(QString::fromLocal8Bit(host ? host : ""), 20002, QIODevice::ReadWrite);
    if (tcp_sock->waitForConnected(3000))
        qDebug() << "QtMain connect to Host success";
    else
        qDebug() << "QtMain connect to Host Fail";

    setGeometry(0, 0, 800, 460);

    openUeventSocket();
    m_pFileWatcher = new QFileSystemWatcher(this);
    const QString input = QString::fromStdString(b500::unitPath("/dev/input/"));
    if (QDir(input).exists())
        m_pFileWatcher->addPath(input);
    connect(m_pFileWatcher, &QFileSystemWatcher::directoryChanged, this, &QtMainFrame::slotFileChanged);

    if (StartNodeService() != RC_SUCCESS)
        printf("QtMainFrame: no window manager, running alone\n");

    createUI();

    m_pTAppClient = new serv::CTestAppSwitchClient(APP_INDEX_2);

    m_pAppStatTimer = new QTimer(this);
    connect(m_pAppStatTimer, &QTimer::timeout, this, &QtMainFrame::updateAppState);
    connect(m_pAppStatTimer, &QTimer::timeout, this, &QtMainFrame::updatePowerState);
    connect(m_pAppStatTimer, &QTimer::timeout, this, &QtMainFrame::updateStorageState);

    connect(this, &QtMainFrame::windowVisibleChanged, this, &QtMainFrame::setWindowVisible);
    ReadModuleName();

    QTimer::singleShot(0, this, &QtMainFrame::postLaunch);
    QTimer::singleShot(500, this, &QtMainFrame::slotInitDone);
}

QtMainFrame::~QtMainFrame()
{
    // The window manager's thread first, then the engine's callbacks: neither
    // may reach the window once its teardown begins.
    StopNodeService();
    setMainFrame(nullptr);
    // Stacked pages dying with the window must not reach its stack.
    for (QWidget* page : qAsConst(m_WidStack)) {
        if (page)
            disconnect(page, &QObject::destroyed, this, &QtMainFrame::forgetStackedPage);
    }

    // Pages whose destruction would call back into this half-destroyed window.
    for (QObject* page : {static_cast<QObject*>(m_pAtmPage), static_cast<QObject*>(m_pCCMPage),
                          static_cast<QObject*>(m_pSTUCPage), static_cast<QObject*>(m_pSTURPage),
                          static_cast<QObject*>(m_pEFMPage)}) {
        if (page)
            disconnect(page, nullptr, this, nullptr);
    }
    // The IP tools page is a window of its own, not a child.
    delete m_pEFMPage;
    m_pEFMPage = nullptr;
    if (m_pinitDlg)
        m_pinitDlg->close();

    if (m_pUsbSocketNotifier)
        m_pUsbSocketNotifier->setEnabled(false);
    if (m_ueventFd >= 0)
        ::close(m_ueventFd);
    delete m_pTAppClient;
    delete m_pPowerClient;
}

void QtMainFrame::openUeventSocket()
{
    m_ueventFd = ::openUeventSocket();
    if (m_ueventFd < 0) {
        printf("QtMainFrame: device events not watched: %s\n", strerror(errno));
        return;
    }
    m_pUsbSocketNotifier = new QSocketNotifier(m_ueventFd, QSocketNotifier::Read, this);
    connect(m_pUsbSocketNotifier, &QSocketNotifier::activated, this, &QtMainFrame::slotUsbDeviceinfo);
    m_pUsbSocketNotifier->setEnabled(true);
}

void QtMainFrame::createUI()
{
    m_pTopWindow = new QtMainFrameTop(this);
    // Without a module the bar holds no close and home buttons.
    if (m_pTopWindow->m_pCloseButton)
        connect(m_pTopWindow->m_pCloseButton, &QPushButton::clicked, this, &QtMainFrame::slotCloseSubWid);
    if (m_pTopWindow->m_pHomePageButton)
        connect(m_pTopWindow->m_pHomePageButton, &QPushButton::clicked, this, &QtMainFrame::slotCloseAllWid);
    m_pTopWindow->show();
    connect(m_pTopWindow, &QtMainFrameTop::sigBackToCommon, this, &QtMainFrame::backToCommon);
    connect(m_pTopWindow, &QtMainFrameTop::sigUnitHelp, this, &QtMainFrame::notifyUnitHelp);
    connect(m_pTopWindow, &QtMainFrameTop::sigShowPowerInfo, this, &QtMainFrame::notifyShowPowerInfo);
    connect(m_pTopWindow, &QtMainFrameTop::sigShowStorageInfo, this, &QtMainFrame::notifyShowStorageInfo);
    connect(m_pTopWindow, &QtMainFrameTop::sigSwitchTestMode, this, &QtMainFrame::notifySwitchTestMode);

    m_pRightWindow = new QtMainFrameRight(this);
    m_pRightWindow->show();

    // The engine starts while the SHDSL page is built and may answer at once:
    // its listeners are connected before, so no report finds nobody.
    connect(this, &QtMainFrame::engineReady, this, &QtMainFrame::onEngineReady);
    connect(this, &QtMainFrame::sigResult, this, &QtMainFrame::slotResult);
    connect(this, &QtMainFrame::engineReady, m_pRightWindow, &QtMainFrameRight::slotEnginReady);
    connect(this, &QtMainFrame::engineReady, this, &QtMainFrame::slotCloseInitDlg);
    connect(this, &QtMainFrame::sigSysErr, this, &QtMainFrame::slotSysErr);

    m_pSHDSLPage = new CSHDSLPage(this);
    m_pSHDSLPage->show();

    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(99, 93, 132));
    setPalette(pal);
    setAutoFillBackground(true);

    printf("\n***** UI: connect 2\n");
    // The event list is cleared before the retrain command is queued.
    if (m_pSHDSLPage->m_pPageEvents)
        connect(m_pRightWindow, &QtMainFrameRight::sigRetrain, m_pSHDSLPage->m_pPageEvents, &CSHDSL_Events::slotClear);
    connect(m_pRightWindow, &QtMainFrameRight::sigRetrain, this, &QtMainFrame::onRetrain);
    connect(m_pRightWindow, &QtMainFrameRight::sigReset, this, &QtMainFrame::slotCntReset);
    connect(m_pRightWindow, &QtMainFrameRight::sigATMTx, this, &QtMainFrame::onATM_Tx);
    connect(m_pRightWindow, &QtMainFrameRight::sigLoopback, this, &QtMainFrame::onLoopback);
    connect(m_pRightWindow, &QtMainFrameRight::sigLoopSTUC, this, &QtMainFrame::onLoopSTUC);
    connect(m_pRightWindow, &QtMainFrameRight::sigLoopSTUR, this, &QtMainFrame::onLoopSTUR);
    connect(m_pRightWindow, &QtMainFrameRight::sigLoopdown, this, &QtMainFrame::onLoopDown);
    connect(m_pRightWindow, &QtMainFrameRight::sigATM, this, &QtMainFrame::slotATMPage);
    connect(m_pRightWindow, &QtMainFrameRight::sigEFM, this, &QtMainFrame::slotPingPage);
    connect(m_pRightWindow, &QtMainFrameRight::sigCCM, this, &QtMainFrame::slotCCMPage);
}

// ---- engine commands --------------------------------------------------------

void QtMainFrame::setButtonsFor(int mode, int testMode)
{
    const ActionButtons b = actionButtonsFor(mode, testMode);
    m_pRightWindow->showATMButton(b.atm ? 1 : 0);
    m_pRightWindow->showEFMButton(b.efm ? 1 : 0);
}

void QtMainFrame::onRetrain()
{
    printf("\nQtMainFrame: OnRetrain.\n");
    if (!m_pSHDSLPage)
        return;
    printf("get SHDSL settings...\n");
    stModemConfig config;
    std::memset(&config, 0, sizeof config);
    m_pSHDSLPage->updateParm(&config, sizeof config);
    m_config = config;
    m_nWire = rawValue(config.wire);
    setButtonsFor(rawValue(config.mode), rawValue(config.testMode));
    shdsl_queue_command(SHDSL_COMMAND_RETRAIN, &config, int(sizeof config));
    m_pSHDSLPage->slotTestBegin();
    for (int i = 0; i < 4; ++i)
        m_pTopWindow->SetLedStatus(LED_TOP_INDEX(LED_T_PAIR1 + i), i <= m_nWire ? LED_S_RED_GREY_BLINK : LED_S_GREY);
    m_pTopWindow->SetLedStatus(LED_T_ALARM, LED_S_GREY);
    m_pTopWindow->SetLedStatus(LED_T_ERROR, LED_S_GREY);
    m_pTopWindow->SetLedStatus(LED_T_LINE, LED_S_RED);
    printf("QtMainFrame: OnRetrain Done\n");
}

void QtMainFrame::onEngineReady()
{
    // Only the first finished start-up trains the line by itself.
    if (m_bFirstStart) {
        m_bFirstStart = 0;
        onRetrain();
    }
}

void QtMainFrame::onRetryDone()
{
    if (m_pinitDlg)
        m_pinitDlg->close();
    onRetrain();
}

void QtMainFrame::onATM_Tx()
{
    printf("\nQtMainFrame: OnATM Tx.\n");
    if (!m_pAtmPage)
        return;
    printf("get SHDSL settings...\n");
    SHDSL_ATM_OAM_TX tx;
    std::memset(&tx, 0, sizeof tx);
    m_pAtmPage->updateParm(&tx, sizeof tx);
    shdsl_queue_command(SHDSL_COMMAND_ATM_TX, &tx, int(sizeof tx));
}

void QtMainFrame::slotCntReset()
{
    printf("\nQtMainFrame: slotCntReset.\n");
    shdsl_queue_command(SHDSL_COMMAND_RESET, nullptr, 0);
    m_pTopWindow->SetLedStatus(LED_T_ERROR, LED_S_GREY);
    m_pTopWindow->SetLedStatus(LED_T_ALARM, LED_S_GREY);
}

void QtMainFrame::slotEnginBusy()
{
    printf("\n\n***************************\nQtMainFrame: slotEnginBusy.\n");
    // A new start-up while the dialog is up (a busy delivered inside its own
    // modal loop): the one dialog starts over.
    if (m_pinitDlg && m_pinitDlg->isVisible()) {
        m_pinitDlg->resetInfo();
        return;
    }
    QPointer<CShdslInitDlg> dlg = new CShdslInitDlg(nullptr);
    dlg->setFixedSize(450, 320);
    dlg->move(150, 70);
    m_pinitDlg = dlg;
    dlg->exec();
    if (m_pinitDlg == dlg)
        m_pinitDlg = nullptr;
    delete dlg.data();
}

void QtMainFrame::slotCloseInitDlg()
{
    if (m_pinitDlg)
        m_pinitDlg->close();
}

void QtMainFrame::slotSysErr(int code)
{
    if (m_pinitDlg) {
        m_pinitDlg->onErr(code);
        return;
    }
    printf("QtMainFrame: system error %d with no initialisation running\n", code);
}

void QtMainFrame::slotLinkStat(int pair, int state)
{
    if (pair > m_nWire)
        return;
    if (state >= SHDSL_ST_IDLE && state <= SHDSL_ST_TRAINING)
        m_pTopWindow->SetLedStatus(LED_TOP_INDEX(LED_T_PAIR1 + pair), LED_S_RED_GREY_BLINK);
    else if (state == SHDSL_ST_DATA)
        m_pTopWindow->SetLedStatus(LED_TOP_INDEX(LED_T_PAIR1 + pair), LED_S_GREEN);
}

void QtMainFrame::slotShowTime(int flag)
{
    m_pTopWindow->SetLedStatus(LED_T_LINE, flag == 0 ? LED_S_RED : LED_S_GREEN);
}

// ---- page stack -------------------------------------------------------------

void QtMainFrame::addWidgetToStack(QWidget* page, bool showClose)
{
    // A page may be deleted while stacked (the help window deletes itself
    // when it is closed): its entry must leave with it.
    if (page)
        connect(page, &QObject::destroyed, this, &QtMainFrame::forgetStackedPage, Qt::UniqueConnection);
    m_WidStack.push(page);
    if (showClose) {
        m_pTopWindow->showCloseButton(true);
        if (m_pTopWindow->m_pHomePageButton)
            m_pTopWindow->m_pHomePageButton->show();
    }
}

int QtMainFrame::raiseWidgetByTitle(const QString& title)
{
    for (int i = 0; i < m_WidStack.size(); ++i) {
        QWidget* page = m_WidStack.at(i);
        if (page && page->windowTitle() == title) {
            m_WidStack.remove(i);
            m_WidStack.push(page);
            page->raise();
            return 1;
        }
    }
    return 0;
}

void QtMainFrame::close_check(QWidget* page)
{
    if (!page)
        return;
    if (page == m_pAtmPage) {
        printf("\n** UI: ATM page closed.\n");
        m_pRightWindow->slotNormal();
    } else if (page == m_pEFMPage) {
        printf("\n** UI: PING page closed.\n");
        m_pRightWindow->show();
    } else if (page == m_pCCMPage) {
        printf("\n** UI: CCM page closed.\n");
        m_pRightWindow->show();
    }
}

void QtMainFrame::closeTopPage()
{
    QWidget* page = m_WidStack.pop();
    if (page) {
        if (!m_WidStack.contains(page))
            disconnect(page, &QObject::destroyed, this, &QtMainFrame::forgetStackedPage);
        page->hide();
        close_check(page);
    } else {
        qDebug() << "widget is NULL";
    }
}

void QtMainFrame::forgetStackedPage(QObject* gone)
{
    // Emitted from the page's QWidget destructor: still a QWidget here.
    QWidget* page = static_cast<QWidget*>(gone);
    const bool wasTop = !m_WidStack.isEmpty() && m_WidStack.top() == page;
    if (m_WidStack.removeAll(page) == 0)
        return;
    if (m_WidStack.isEmpty())
        hideStackButtons();
    else if (wasTop && m_WidStack.top())
        m_WidStack.top()->raise();
}

void QtMainFrame::hideStackButtons()
{
    if (m_pTopWindow->m_pHomePageButton)
        m_pTopWindow->m_pHomePageButton->hide();
    m_pTopWindow->showCloseButton(false);
}

void QtMainFrame::slotCloseSubWid()
{
    if (!m_WidStack.isEmpty())
        closeTopPage();
    if (m_WidStack.isEmpty())
        hideStackButtons();
}

void QtMainFrame::slotCloseAllWid()
{
    if (m_WidStack.isEmpty())
        return;
    while (!m_WidStack.isEmpty())
        closeTopPage();
    hideStackButtons();
}

void QtMainFrame::showStackedPage(QWidget* page, const QString& title, const QRect& geometry)
{
    if (raiseWidgetByTitle(title))
        return;
    page->setWindowTitle(title);
    page->setGeometry(geometry);
    page->show();
    addWidgetToStack(page, true);
}

void QtMainFrame::slotATMPage()
{
    if (!m_pAtmPage) {
        m_pAtmPage = new CATMPage(this);
        connect(m_pAtmPage, &QObject::destroyed, this, &QtMainFrame::slotAtmQuit);
        connect(m_pAtmPage, &QObject::destroyed, m_pRightWindow, &QtMainFrameRight::slotNormal);
    }
    showStackedPage(m_pAtmPage, QStringLiteral("ATM"), QRect(0, 60, 659, 420));
}

void QtMainFrame::slotPingPage()
{
    printf("\n\n******** on SigPingPage ************\n");
    m_pRightWindow->hide();
    if (!m_pEFMPage) {
        // A window of its own, as the chassis's IP tools are.
        m_pEFMPage = new CSHDSL_IP(QStringLiteral("usb0"), 3, true, nullptr);
        connect(m_pEFMPage, &QObject::destroyed, this, &QtMainFrame::slotEFMQuit);
    }
    showStackedPage(m_pEFMPage, QStringLiteral("SHDSL_IP"), QRect(0, 60, 800, 420));
}

void QtMainFrame::slotCCMPage()
{
    printf("\n\n******** on SigCCMPage ************\n");
    m_pRightWindow->hide();
    if (!m_pCCMPage) {
        m_pCCMPage = new CCCMPage(this);
        connect(m_pCCMPage, &QObject::destroyed, this, &QtMainFrame::slotCCMQuit);
    }
    showStackedPage(m_pCCMPage, QStringLiteral("CCMPage"), QRect(0, 60, 659, 420));
}

void QtMainFrame::onLoopback()
{
    if (!m_pSTUCPage) {
        m_pSTUCPage = new CSHDSL_Loop_STUC(this);
        connect(m_pSTUCPage, &QObject::destroyed, this, &QtMainFrame::slotSTUCQuit);
    }
    showStackedPage(m_pSTUCPage, QStringLiteral("STU-C"), QRect(0, 60, 659, 420));
}

void QtMainFrame::onLoopSTUC()
{
    // Shown on first use as well, like the loopback entry.
    onLoopback();
}

void QtMainFrame::onLoopSTUR()
{
    if (!m_pSTURPage) {
        m_pSTURPage = new CSHDSL_Loop_STUR(this);
        connect(m_pSTURPage, &QObject::destroyed, this, &QtMainFrame::slotSTURQuit);
    }
    showStackedPage(m_pSTURPage, QStringLiteral("STU-R"), QRect(0, 60, 659, 420));
}

void QtMainFrame::onLoopDown() {}

void QtMainFrame::slotAtmQuit()
{
    m_pAtmPage = nullptr;
}

void QtMainFrame::slotCCMQuit()
{
    m_pCCMPage = nullptr;
}

void QtMainFrame::slotEFMQuit()
{
    m_pEFMPage = nullptr;
    m_pRightWindow->show();
}

void QtMainFrame::slotSTUCQuit()
{
    m_pSTUCPage = nullptr;
}

void QtMainFrame::slotSTURQuit()
{
    m_pSTURPage = nullptr;
}

// ---- start-up, devices, keys, painting ------------------------------------

void QtMainFrame::postLaunch()
{
    m_pAppStatTimer->start(1000);
    m_pTopWindow->setALTActivated(m_bIsAltMode);
}

void QtMainFrame::slotInitDone()
{
    if (gLockedFd >= 0)
        ::close(gLockedFd);
    gLockedFd = -1;
    qDebug() << "init done";
}

void QtMainFrame::slotUsbDeviceinfo()
{
    const QByteArray message = readUevent(m_ueventFd);
    if (message.isEmpty())
        return;
    qDebug() << "usb device message:" << message;
    const UeventKind kind = parseUevent(message);
    if (kind != UeventKind::None)
        qDebug() << ueventText(kind);
}

void QtMainFrame::slotUdpReadable() {}
void QtMainFrame::slotFileChanged(const QString&) {}
void QtMainFrame::socketInit() {}
void QtMainFrame::updateModemState() {}
void QtMainFrame::notifyUnitHelp() {}

bool QtMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    Q_UNUSED(watched);
    if (event->type() != QEvent::KeyRelease)
        return false;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_F5:
        qDebug() << "F5: Save pressed";
        saveTestResult();
        break;
    case Qt::Key_AltGr:
        qDebug() << "Alt key pressed";
        break;
    case Qt::Key_F2:
        m_pTopWindow->SetLedStatus(LED_T_ERROR, LED_S_GREY);
        m_pTopWindow->SetLedStatus(LED_T_ALARM, LED_S_GREY);
        qDebug() << "F2: Clear LED pressed";
        break;
    default:
        break;
    }
    // Every key release stops here.
    return true;
}

void QtMainFrame::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter p(this);
    p.setPen(QPen(Qt::white, 1));
    p.drawLine(659, 60, 659, 480);
    if (!m_pixmap.isNull())
        p.drawPixmap(QRect(140, 60, 519, 359), m_pixmap);
}

void QtMainFrame::refreshPixmap()
{
    update(134, 60, 532, 380);
}

QString getImagePath()
{
    const QString dir = QStringLiteral("/usr/local/module/jux/Halcyon/gui/image/");
    if (QDir(QString::fromStdString(b500::unitPath(dir.toStdString()))).exists())
        return dir;
    return QStringLiteral("image/");
}
