/*
 * Owns the six tab pages and passes the main window's calls on to them. Configuration flows out
 * through the setup page, which alone gets the caller's buffer; results flow in through signals
 * connected here by name. initialize() creates the pages, puts them into the tab widget and
 * connects them last, and the other methods rely on it having run.
 */
#include "cshdslpage.h"

#include <QHBoxLayout>

#include "cshdsl_alarms.h"
#include "cshdsl_errors.h"
#include "cshdsl_events.h"
#include "cshdsl_linestatus.h"
#include "cshdsl_setup.h"
#include "cshdsl_summary.h"
#include "ethtabwidget.h"

CSHDSLPage::CSHDSLPage(QWidget* parent)
    : CEthWidget(parent)
{
    setBackgroundColor(QColor(99, 94, 128, 255));
    setBorderColor(Qt::white);
    setBorderWidth(1);
    setWindowFlags(Qt::FramelessWindowHint);
    setGeometry(0, 60, 659, 420);
    // Must be set before initialize(), which takes the signals from this pointer.
    m_pParent = parent;
    initialize();
}

bool CSHDSLPage::initialize()
{
    // The setup page first: it starts the engine before the result pages exist.
    m_pPageSetup = new CSHDSL_Setup(this);
    m_pPageSummary = new CSHDSL_Summary(this);
    m_pPageLineStatus = new CSHDSL_LineStatus(this);
    m_pPageErrors = new CSHDSL_Errors(this);
    m_pPageAlarms = new CSHDSL_Alarms(this);
    m_pPageEvents = new CSHDSL_Events(this);

    m_pConfTab = new CEthTabWidget(this);
    m_pConfTab->setSize(660, 420);
    m_pConfTab->initialize();
    m_pConfTab->addTab(m_pPageSetup, tr("Setup"));
    m_pConfTab->addTab(m_pPageSummary, tr("Summary"));
    m_pConfTab->addTab(m_pPageLineStatus, tr("Line Status"));
    m_pConfTab->addTab(m_pPageErrors, tr("Errors"));
    m_pConfTab->addTab(m_pPageAlarms, tr("Alarms"));
    m_pConfTab->addTab(m_pPageEvents, tr("Events"));
    m_pConfTab->setCurrentIndex(0);

    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pConfTab, 0, Qt::Alignment());

    printf("\n***** UI: connect 1\n");
    fflush(stdout);
    // Still a success: the tabs are complete, but no signal refreshes the result pages.
    if (!m_pParent) {
        printf("CSHDSLPage: no main window, the result pages stay unconnected\n");
        fflush(stdout);
        return true;
    }
    // These connections are looked up by name at run time, so renaming a signal or slot still
    // compiles and only loses the refresh.
    connect(m_pParent, SIGNAL(sigResult()), m_pPageSummary, SLOT(slotResult()));
    connect(m_pParent, SIGNAL(sigResult()), m_pPageLineStatus, SLOT(ShowResult()));
    connect(m_pParent, SIGNAL(sigResult()), m_pPageErrors, SLOT(ShowResult()));
    connect(m_pParent, SIGNAL(sigResult()), m_pPageAlarms, SLOT(ShowResult()));
    connect(m_pParent, SIGNAL(sigEvent()), m_pPageEvents, SLOT(onEvent()));
    return true;
}

void CSHDSLPage::initChild() {}

void CSHDSLPage::updateParm(void* pParm, size_t len)
{
    m_pPageSetup->updateParm(pParm, len);
    // The result pages get no buffer, so they cannot write into the caller's configuration.
    m_pPageSummary->updateParm(nullptr, 1024);
    m_pPageLineStatus->updateParm(nullptr, 1024);
    m_pPageErrors->updateParm(nullptr, 1024);
    m_pPageAlarms->updateParm(nullptr, 1024);
    m_pPageEvents->updateParm(nullptr, 1024);
}

void CSHDSLPage::slotTestBegin()
{
    // Only a user still on "Setup" is moved; one already on a result tab stays there.
    if (m_pConfTab->currentIndex() == 0)
        m_pConfTab->setCurrentIndex(1);
    // With false the profile is saved under its current name, so no name keypad interrupts the
    // test start.
    m_pPageSetup->saveProfile(false);
}

void CSHDSLPage::saveResult(FILE* pfOutput, int font_size, stModemConfig* pcfg)
{
    // Without a configuration the report just lacks its setup section; the others are still
    // written.
    if (pcfg)
        m_pPageSetup->saveResult(pfOutput, font_size, *pcfg);
    m_pPageSummary->saveResult(pfOutput, font_size);
    m_pPageLineStatus->saveResult(pfOutput, font_size);
    m_pPageErrors->saveResult(pfOutput, font_size);
    m_pPageAlarms->saveResult(pfOutput, font_size);
    m_pPageEvents->saveResult(pfOutput, font_size);
}
