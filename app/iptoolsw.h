// The IP tools page opened from the action column: the chassis's IP tools
// widget, whose requests the network agent serves, on the module's Ethernet
// interface.
#pragma once

#include "ciptoolswidget.h"

class CSHDSL_IP : public CIPToolsWidget {
    Q_OBJECT
public:
    // The four arguments go to the widget unchanged.
    CSHDSL_IP(const QString& iface, int mode, bool flag, QWidget* parent = nullptr);
    ~CSHDSL_IP() override;

    bool initialize() override;
};
