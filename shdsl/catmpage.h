// The ATM OAM page of the main window's page stack: "OAM Tx" (loopback
// request and its outcome per virtual path), "OAM Rx" (received F4 and F5
// OAM cells) and "Statistics" (cell rates, counts and drops). The main window
// creates it on the first press of "ATM", has it fill the loopback request on
// "Start Tx", and refreshes its tabs through sigOamResult.
#pragma once

#include <cstddef>

#include "ethwidget.h"

class CEthTabWidget;
class CATM_Setup;
class CATM_Rx;
class CATM_Scan;
class CATM_Stat;

class CATMPage : public CEthWidget {
    Q_OBJECT

public:
    // parent: the main window, whose sigOamResult() refreshes the three tabs
    // (connected by name, so any widget with that signal does).
    explicit CATMPage(QWidget* parent);

    bool initialize() override;

public slots:
    void initChild() override;
    // The "OAM Tx" tab writes the 64-byte SHDSL_ATM_OAM_TX at pParm.
    void updateParm(void* pParm = nullptr, size_t len = 1024) override;
    void slotTestBegin();

public:
    CEthTabWidget* m_pConfTab = nullptr;
    QWidget* m_pParent = nullptr;
    CATM_Setup* m_pPageSetup = nullptr;
    CATM_Rx* m_pPageRx = nullptr;
    // No scan page is created.
    CATM_Scan* m_pPageScan = nullptr;
    CATM_Stat* m_pPageStat = nullptr;
};
