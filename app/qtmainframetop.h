// The 800 x 60 status bar across the top of the main window: the app button,
// the module indicator, six line LEDs and the line, battery, storage, home and
// close buttons, with a lock picture in the storage button's place while the
// chassis locks the user interface.
#pragma once

#include "qtmainframeleft.h"

#include <QString>
#include <QWidget>

class CAppIndicator;
class QTimer;
class QtCustomButton;

// int-based, so an index or status from outside the lists is a valid value
// that the bar can refuse.
enum LED_TOP_INDEX : int {
    LED_T_PAIR1 = 0,
    LED_T_PAIR2 = 1,
    LED_T_PAIR3 = 2,
    LED_T_PAIR4 = 3,
    LED_T_ERROR = 4,
    LED_T_ALARM = 5,
    LED_T_LINE = 6,
    LED_T_MAX = 7,
};

enum LED_TOP_STATUS : int {
    LED_S_GREY = 0,
    LED_S_GREEN = 1,
    LED_S_RED = 2,
    LED_S_RED_GREY_BLINK = 3,
    LED_S_RED_GREEN_BLINK = 4,
};

class QtMainFrameTop : public QWidget {
    Q_OBJECT
public:
    explicit QtMainFrameTop(QWidget* parent);
    ~QtMainFrameTop() override;

    // The main window connects these and shows or hides them.
    QtCustomButton* m_pCloseButton = nullptr;
    QtCustomButton* m_pHomePageButton = nullptr;

    void SetLedStatus(LED_TOP_INDEX i, LED_TOP_STATUS st);
    void showCloseButton(bool bNeedShow);
    // Battery picture for charging or not, then sigNewPowerInfo(AC, charge);
    // status is not used.
    void UpgradePowerImage(bool AC, QString charge, bool status);
    void allocStorageIcon(bool isHasUsb);

    // Row offset of the battery sprite (before the +2 of the cut-outs).
    static int powerRow(int remain, int full, int tm_run2empty, int tm_avg2full, bool bBat);
    // Row offset of the storage sprite (before the +2 of the cut-outs).
    static int storageRow(int used, int total, bool bUSBD);

    LED_TOP_STATUS ledStatus(int i) const { return i >= 0 && i < LED_T_MAX ? m_pLedSt[i] : LED_S_GREY; }

signals:
    void sigBackToCommon();
    void sigShowPowerInfo();
    void sigShowStorageInfo();
    void sigNewPowerInfo(bool isCharge, QString bat);
    void sigUnitHelp();
    void sigSwitchTestMode();

public slots:
    // One blink phase: blinking LEDs red for 300 ms, then grey or green for 700 ms.
    void LedUpdate();
    void updatePowerState(int remain, int full, int tm_run2empty, int tm_avg2full, bool bBat);
    void updateStorageState(int used, int total, bool bUSBD);
    void showAppMsg(const QString& msg);
    void setUILocked(bool bLock);
    void setALTActivated(bool bActive);
    void slotPowerInfo();
    void slotStorageInfo();

private:
    void updateLineState(int bGreen);
    void setBarStyle(QtCustomButton* button, const QString& sheet, int y);

    QtCustomButton* m_pMainframeButton = nullptr;
    CAppIndicator* m_pAppIndicator = nullptr;
    QTimer* timer = nullptr;
    int time_long = 0;
    QtCustomButton* m_pStatusButton = nullptr;
    QtCustomButton* m_pPowerButton = nullptr;
    QtCustomButton* m_pStorageButton = nullptr;
    QtCustomButton* m_pLockButton = nullptr;
    QLedLabel* m_pPair1 = nullptr;
    QLedLabel* m_pPair2 = nullptr;
    QLedLabel* m_pPair3 = nullptr;
    QLedLabel* m_pPair4 = nullptr;
    QLedLabel* m_pError = nullptr;
    QLedLabel* m_pAlarm = nullptr;
    QLedLabel* m_pLed[LED_T_MAX] = {};
    LED_TOP_STATUS m_pLedSt[LED_T_MAX] = {};
};
