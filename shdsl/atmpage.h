// The ATM OAM page. This first version is the framed, titled page; its setup,
// receive, scan and statistics pages come with the ATM test pages. Until
// then the loopback request it hands out is all zero (no virtual path set).
#pragma once

#include "titledpage.h"

class CATMPage : public CTitledPage {
    Q_OBJECT
public:
    explicit CATMPage(QWidget* parent);

    // Writes the 64-byte SHDSL_ATM_OAM_TX into buf; a null or short buffer
    // changes nothing.
    void updateParm(void* buf, size_t len) override;
};
