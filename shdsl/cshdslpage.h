// The SHDSL test page of the main window: six tabs ("Setup", "Summary",
// "Line Status", "Errors", "Alarms", "Events"). Through it the main window
// reads the configuration before a retrain, announces the test start and has
// the SHDSL sections of the result report written; it connects the main
// window's engine signals to the result pages.
#pragma once

#include <cstdio>

#include "ethwidget.h"
#include "shdsl_ui_interface.h"

class CEthTabWidget;
class CSHDSL_Setup;
class CSHDSL_Summary;
class CSHDSL_LineStatus;
class CSHDSL_Errors;
class CSHDSL_Alarms;
class CSHDSL_Events;

class CSHDSLPage : public CEthWidget {
    Q_OBJECT

public:
    // parent: the main window, whose sigResult() and sigEvent() refresh the
    // result pages (connected by name, so any widget with those signals does).
    explicit CSHDSLPage(QWidget* parent);

    bool initialize() override;

    CEthTabWidget* tabWidget() const { return m_pConfTab; }
    CSHDSL_Setup* setupPage() const { return m_pPageSetup; }

public slots:
    void initChild() override;
    // The setup page fills the 36-byte stModemConfig at pParm (nothing
    // without a buffer); the result pages are refreshed.
    void updateParm(void* pParm = nullptr, size_t len = 1024) override;
    // A test was started: "Setup" gives way to "Summary"; the profile is saved.
    void slotTestBegin();
    // The SHDSL sections of the report, into the open file, in tab order.
    void saveResult(FILE* pfOutput, int font_size, stModemConfig* pcfg);

public:
    CEthTabWidget* m_pConfTab = nullptr;
    QWidget* m_pParent = nullptr;
    CSHDSL_Setup* m_pPageSetup = nullptr;
    CSHDSL_Summary* m_pPageSummary = nullptr;
    CSHDSL_LineStatus* m_pPageLineStatus = nullptr;
    CSHDSL_Errors* m_pPageErrors = nullptr;
    CSHDSL_Alarms* m_pPageAlarms = nullptr;
    CSHDSL_Events* m_pPageEvents = nullptr;
};
