// The Ethernet OAM (CCM) page. This first version is the framed, titled page;
// its setup page, which posts the CCM command, comes with the CCM test page.
#pragma once

#include "titledpage.h"

class CCCMPage : public CTitledPage {
    Q_OBJECT
public:
    explicit CCCMPage(QWidget* parent);
};
