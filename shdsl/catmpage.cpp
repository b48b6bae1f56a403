/*
 * Puts the three OAM tabs into one page and links them to the main window. A result signal reaches
 * each tab separately, and the tab fetches the result itself; a request for parameters goes the
 * other way, through this page to the setup tab alone.
 */
#include "catmpage.h"

#include "catm_rx.h"
#include "catm_setup.h"
#include "catm_stat.h"
#include "oam_frame.h"
#include "page_console.h"

CATMPage::CATMPage(QWidget* parent)
    : CEthWidget(parent)
{
    oampage::frameContainer(this);
    // Must be set before initialize(), which uses it to decide whether the tabs get connected.
    m_pParent = parent;
    initialize();
}

bool CATMPage::initialize()
{
    m_pPageSetup = new CATM_Setup(this);
    m_pPageRx = new CATM_Rx(this);
    m_pPageStat = new CATM_Stat(this);
    m_pConfTab = oampage::addTabs(this, {{m_pPageSetup, tr("OAM Tx")},
                                         {m_pPageRx, tr("OAM Rx")},
                                         {m_pPageStat, tr("Statistics")}});
    shdslpage::say("\n***** UI: connect 3\n");
    if (!m_pParent) {
        shdslpage::say("CATMPage: no main window, the tabs stay unconnected\n");
        return true;
    }
    // Connecting by name is checked only at run time: if the signal or slot is renamed, the code
    // still builds, but Qt prints a warning and the tab is no longer refreshed.
    connect(m_pParent, SIGNAL(sigOamResult()), m_pPageSetup, SLOT(slotResult()));
    connect(m_pParent, SIGNAL(sigOamResult()), m_pPageRx, SLOT(slotResult()));
    connect(m_pParent, SIGNAL(sigOamResult()), m_pPageStat, SLOT(slotResult()));
    return true;
}

void CATMPage::initChild() {}

void CATMPage::updateParm(void* pParm, size_t len)
{
    m_pPageSetup->updateParm(pParm, len);
}

void CATMPage::slotTestBegin() {}
