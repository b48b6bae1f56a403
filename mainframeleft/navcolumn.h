// The navigation column: a frameless 140 x 400 panel at the left edge of the
// main window, under the status bar. Four section buttons (LEDs, Files,
// Tools, Utilities); the selected section moves to the top and shows its
// lamps or entry buttons. The entries open the saved-files and module
// information pages on the main window's page stack; slotUpgradeBtn and
// slotHelpBtn open the upgrade page and the help window, bound to no button.
//
// Pages are top-level widgets without a parent: the column keeps a pointer
// to each and forgets it when the page is destroyed.
#pragma once

#include <QWidget>

class HelpBrowser;
class QLedLabel;
class QTcpSocket;
class QtCustomButton;
class QtModuleInfoWid;
class QtSavedFilesWid;
class QtUpgradeWid;
class QtUpgradeWidMode;

class QtMainFrameLeft : public QWidget {
    Q_OBJECT
public:
    enum _SelectedMode { eNone = 0, eLEDs = 1, eFiles = 2, eTools = 3, eUtilities = 4 };

    // parent should be the main window: its key-event socket is taken from
    // it once (null for any other parent).
    explicit QtMainFrameLeft(QWidget* parent);
    ~QtMainFrameLeft() override;

    // Shows a section as the section buttons do (nothing when it is shown).
    void setDisplayMode(_SelectedMode mode);
    _SelectedMode displayMode() const { return m_mode; }

    QLedLabel* getFrameLedHand();
    QLedLabel* getSignalLedHand();
    QLedLabel* getSyncLedHand();
    QLedLabel* getBitLedHand();
    QLedLabel* getErrLedHand();
    QLedLabel* getAlarmLedHand();
    QLedLabel* getAISLedHand();
    QLedLabel* getBPVLedHand();
    QLedLabel* get_xTU_C_LedHand();
    QLedLabel* get_xTU_R_LedHand();

    // The pages the column knows (null when none).
    QtUpgradeWid* upgradePage() const { return m_pQtUpgradeWid; }
    QtUpgradeWidMode* upgradeModePage() const { return m_pQtUpgradeWidMode; }
    QtSavedFilesWid* savedPage() const { return m_pSavedWid; }
    QtModuleInfoWid* moduleInfoPage() const { return m_pModuleInfoWid; }
    HelpBrowser* helpWindow() const { return m_pHelpBrowser; }
    QTcpSocket* keySocket() const { return tcp_sock; }

    // The help manual's location as the help window gets it: the configured
    // URL, a file: URL resolved through the unit root.
    static QString helpLocation();

public slots:
    void slotLEDsBtn();
    void slotFilesBtn();
    void slotToolsBtn();
    void slotUtilitiesBtn();
    void slotSavedBtn();
    void slotModuleInfoBtn();
    void slotUpgradeBtn();
    void slotHelpBtn();
    void slotQtUpgradeWidQuit();
    void slotSavedWidQuit();
    void slotModuleInfoWidQuit();
    void slotHelpQuit();

public:
    // Lays the column out for m_mode.
    void adjustDisplayGeometry();

private:
    void selectSection(_SelectedMode mode);
    // Raises a known page by its title; one taken off the stack is shown and
    // pushed again. False when there is no main window.
    bool bringBack(QWidget* page, const QString& title);
    // Shows a new page and pushes it with the close button.
    void pushNew(QWidget* page, const QString& title);

    QtUpgradeWid* m_pQtUpgradeWid = nullptr;
    QtUpgradeWidMode* m_pQtUpgradeWidMode = nullptr;
    QtSavedFilesWid* m_pSavedWid = nullptr;
    QtModuleInfoWid* m_pModuleInfoWid = nullptr;
    HelpBrowser* m_pHelpBrowser = nullptr;
    _SelectedMode m_mode = eNone;
    QTcpSocket* tcp_sock = nullptr;
    QtCustomButton* m_pLEDsBtn;
    QtCustomButton* m_pFilesBtn;
    QtCustomButton* m_pToolsBtn;
    QtCustomButton* m_pUtilitiesBtn;
    QLedLabel* m_pLine1SigLab;
    QLedLabel* m_pLine1FrmLab;
    QLedLabel* m_pLine1SyncLab;
    QLedLabel* m_pLine1AlarmLab;
    QLedLabel* m_pLine1ErrLab;
    QLedLabel* m_pLine1BitLab;
    QLedLabel* m_pLine1AISLab;
    QLedLabel* m_pLine1BPV_CODELab;
    QLedLabel* m_pLine1xTU_CLab;
    QLedLabel* m_pLine1xTU_RLab;
    QtCustomButton* m_pSavedBtn;
    QtCustomButton* m_pModuleInfoBtn;
};
