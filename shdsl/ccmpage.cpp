#include "ccmpage.h"

#include <cstdio>

#include "ccm_setup.h"
#include "oam_frame.h"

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
    printf("\n***** UI: connect 3\n");
    fflush(stdout);
    return true;
}

void CCCMPage::initChild() {}

void CCCMPage::updateParm(void*, size_t) {}
