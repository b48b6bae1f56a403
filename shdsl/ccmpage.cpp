/*
 * Frames a page with a single tab, the continuity-check setup, and leaves the work to it: neither
 * updates nor results pass through this class.
 */
#include "ccmpage.h"

#include "ccm_setup.h"
#include "oam_frame.h"
#include "page_console.h"

CCCMPage::CCCMPage(QWidget* parent)
    : CEthWidget(parent)
{
    oampage::frameContainer(this);
    m_pParent = parent;
    initialize();
}

bool CCCMPage::initialize()
{
    m_pPageSetup = new CCCM_Setup(this);
    m_pConfTab = oampage::addTabs(this, {{m_pPageSetup, tr("EFM OAM CCM Setup")}});
    shdslpage::say("\n***** UI: connect 3\n");
    return true;
}

void CCCMPage::initChild() {}

void CCCMPage::updateParm(void*, size_t) {}
