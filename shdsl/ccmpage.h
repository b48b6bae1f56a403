// The Ethernet OAM (CCM) page of the main window's page stack: one tab,
// "EFM OAM CCM Setup", holding the continuity-check setup page. The main
// window creates it on the first press of "EFM OAM" and raises it later;
// closing hides it.
#pragma once

#include <cstddef>

#include "ethwidget.h"

class CEthTabWidget;
class CCCM_Setup;

class CCCMPage : public CEthWidget {
    Q_OBJECT

public:
    // parent: the main window.
    explicit CCCMPage(QWidget* parent);

    bool initialize() override;

public slots:
    void initChild() override;
    // Nothing: the setup page posts its setting itself.
    void updateParm(void* pParm = nullptr, size_t len = 1024) override;

public:
    CEthTabWidget* m_pConfTab = nullptr;
    QWidget* m_pParent = nullptr;
    CCCM_Setup* m_pPageSetup = nullptr;
};
