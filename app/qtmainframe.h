// The one main window of dslpanel: status bar across the top, action column
// on the right, the SHDSL test page, and a stack of further pages (ATM, IP
// tools, CCM, the two loop windows) that open over the page area.
//
// It turns the column's buttons into engine commands, carries the engine's
// callbacks to the pages (engine_cb), is the chassis window manager's client
// node, owns the key-event channel's socket, filters the keyboard of the whole
// application (F5 saves the result file, F2 clears the error LEDs) and watches
// the kernel's device events.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QStack>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <string>

#include "shdsl_initdlg.h"
#include "shdsl_ui_interface.h"
#include "testappswitch.h"
#include "wndmanager.h"

class CATMPage;
class CCCMPage;
class CSHDSLPage;
class CSHDSL_IP;
class CSHDSL_Loop_STUC;
class CSHDSL_Loop_STUR;
class QFileSystemWatcher;
class QSocketNotifier;
class QTcpSocket;
class QTimer;
class QUdpSocket;
class QtMainFrameRight;
class QtMainFrameTop;

namespace serv {
class CPowerMonitorClient;
class CTestAppSwitchClient;
}  // namespace serv

class QtMainFrame;

// The one main window; null before it is built and from the start of its
// destruction. The engine and window-manager threads read it.
extern std::atomic<QtMainFrame*> G_pMainFrame;
// Read by the utility pages; 90 from the main window's start.
extern int moduleID;

// The window manager's calls, handed over to the GUI thread.
class CMainWindowService : public wndmanager::IClientNodeServImpl {
public:
    explicit CMainWindowService(const std::string& name);
    ~CMainWindowService() override;
    eRetCode NotifyStatChangeOnClient(eClientWndLayerStat state) override;
    eRetCode NotifyKeyEventOnClient(eKeyDistribEvent key) override;
    eRetCode NotifyPopUpDialogRequestOnClient(eWndPopUpDialogID id) override;
    eRetCode NotifyGuiEventOnClient(eGuiDistribEvent event, const std::string& text) override;
    eRetCode NotifyGuiBinaryDataOnClient(const std::vector<unsigned char>& data) override;

private:
    std::string m_clientName;
};

// The window's figures of the storage indicator: used and total blocks of a
// file system, shifted right together while the total does not fit an int.
struct StorageFigures {
    int used;
    int total;
};
StorageFigures scaleStorage(unsigned long long totalBlocks, unsigned long long freeBlocks);

// What the status bar's battery is shown from, for one power report: the
// remaining and full charge, and whether the set runs on its battery (on AC
// without a battery the charge shows full).
struct PowerFigures {
    int remain;
    int full;
    bool onBattery;
};
struct stSysPowerInfo;
PowerFigures powerFigures(const stSysPowerInfo& info);

// The file system the storage indicator shows: the USB drive's while the
// chassis marks one mounted, else the unit's own (unit paths resolved).
struct StorageSource {
    std::string path;
    bool usb;
};
StorageSource storageSource();

class QtMainFrame : public QWidget, public wndmanager::CClientWndNode {
    Q_OBJECT
public:
    QtMainFrame(const char* clientName, const char* host, bool upgradeMode, QWidget* parent = nullptr);
    ~QtMainFrame() override;

    void addWidgetToStack(QWidget* page, bool showClose);
    int raiseWidgetByTitle(const QString& title);
    void close_check(QWidget* page);
    bool getACStatus() const { return m_bIsAC; }

    // The engine callback's dispatch (engine threads); returns 0.
    int onEngineData(int id, void* data, int len);

    // The result file (F5): asks for a name, writes the report.
    void saveTestResult();
    // The general section about the test set.
    void html_saveGeneralInfoOfSet(FILE* file, int fontSize);
    // The modal file-name keypad; *accepted says whether it was confirmed.
    QString getKeyboard(const QString& title, const QString& text, bool* accepted = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Read by the utility pages.
    bool m_bUpgradeMode;

    // Parts a test or the utility pages look at.
    QtMainFrameTop* topWindow() const { return m_pTopWindow; }
    QtMainFrameRight* rightWindow() const { return m_pRightWindow; }
    CSHDSLPage* shdslPage() const { return m_pSHDSLPage; }
    CShdslInitDlg* initDialog() const { return m_pinitDlg; }
    const QStack<QWidget*>& widgetStack() const { return m_WidStack; }
    CATMPage* atmPage() const { return m_pAtmPage; }
    CSHDSL_IP* ipToolsPage() const { return m_pEFMPage; }
    CCCMPage* ccmPage() const { return m_pCCMPage; }
    const stModemConfig& lastConfig() const { return m_config; }
    int wireIndex() const { return m_nWire; }
    bool altMode() const { return m_bIsAltMode; }
    eClientWndLayerStat clientWndState() const { return m_clientWndState; }
    QTcpSocket* keySocket() const { return tcp_sock; }

    QTcpSocket* tcp_sock;

signals:
    void engineBusy();
    void engineReady();
    void sigResult();
    void sigEvent();
    void sigOamResult();
    void sigSysErr(int code);
    void sigRetryDone();
    void windowVisibleChanged(bool visible);

public slots:
    void onRetrain();
    void onEngineReady();
    void onRetryDone();
    void onATM_Tx();
    void slotCntReset();
    void slotEnginBusy();
    void slotResult();
    void slotCloseSubWid();
    void slotCloseAllWid();
    void slotATMPage();
    void slotPingPage();
    void slotCCMPage();
    void onLoopback();
    void onLoopSTUC();
    void onLoopSTUR();
    void onLoopDown();
    void slotAtmQuit();
    void slotCCMQuit();
    void slotEFMQuit();
    void slotSTUCQuit();
    void slotSTURQuit();
    void slotUsbDeviceinfo();
    void postLaunch();
    void slotInitDone();
    void slotUdpReadable();
    void slotFileChanged(const QString& path);
    void refreshPixmap();

    // Window manager and platform status.
    void clientWndStateChanged(int state);
    void recvClientWndGuiEvent(int type);
    void setWindowVisible(bool visible);
    void backToCommon();
    void notifyUnitHelp();
    void notifyShowPowerInfo();
    void notifyShowStorageInfo();
    void notifySwitchTestMode();
    void ReadModuleName();
    void setMyAppMsg(const QString& msg);
    void setMySummaryLed(int led);
    void updateAppState();
    void updatePowerState();
    void updateStorageState();

private slots:
    // The engine's link-state and show-time reports, posted from its threads.
    void slotLinkStat(int pair, int state);
    void slotShowTime(int flag);
    // engineReady closes the open initialisation dialog; a system error goes
    // to it, or is printed when none is open.
    void slotCloseInitDlg();
    void slotSysErr(int code);
    // A stacked page was deleted: its entries leave the stack; when it was
    // on top the page below comes up, and an emptied stack hides the close
    // and home buttons as closing the last page does.
    void forgetStackedPage(QObject* page);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void createUI();
    void openUeventSocket();
    void setButtonsFor(int mode, int testMode);
    void showStackedPage(QWidget* page, const QString& title, const QRect& geometry);
    void closeTopPage();
    void hideStackButtons();
    void socketInit();
    void updateModemState();

    QUdpSocket* udp_sock = nullptr;
    QPixmap m_pixmap;
    bool m_bIsAltMode = true;
    QTimer* timer = nullptr;
    QTimer* timer_stat = nullptr;
    int m_bFirstStart = 1;
    QtMainFrameTop* m_pTopWindow = nullptr;
    QtMainFrameRight* m_pRightWindow = nullptr;
    CSHDSLPage* m_pSHDSLPage = nullptr;
    CSHDSL_Loop_STUC* m_pSTUCPage = nullptr;
    CSHDSL_Loop_STUR* m_pSTURPage = nullptr;
    QPointer<CShdslInitDlg> m_pinitDlg;
    CATMPage* m_pAtmPage = nullptr;
    CCCMPage* m_pCCMPage = nullptr;
    CSHDSL_IP* m_pEFMPage = nullptr;
    bool m_bIsAC = false;
    char* m_pUdpbuf = nullptr;
    int m_iUdpbufLen = 0;
    int frameblink = 1, signalblink = 1, biterrblink = 1, errorsblink = 1, patternblink = 1, alarmblink = 1,
        aisblink = 1, bpvlink = 1, xTU_c_blink = 1, xTU_R_blink = 1;
    int m_nWire = 0;
    QStack<QWidget*> m_WidStack;
    QSocketNotifier* m_pUsbSocketNotifier = nullptr;
    int m_ueventFd = -1;
    QFileSystemWatcher* m_pFileWatcher = nullptr;
    char module[15] = {};
    stModemConfig m_config;
    eClientWndLayerStat m_clientWndState = CLIENT_WND_IS_IN_FOREGROUND;
    serv::CTestAppSwitchClient* m_pTAppClient = nullptr;
    serv::CPowerMonitorClient* m_pPowerClient = nullptr;
    QTimer* m_pAppStatTimer = nullptr;
    // A save is running (its keypad is open): another F5 is ignored.
    bool m_bSaving = false;
};

// The directory of the parent's images: "/usr/local/module/jux/Halcyon/gui/
// image/" when it exists, else "image/".
QString getImagePath();
