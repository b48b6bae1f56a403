/*
 * Forwards its arguments to CIPToolsWidget; its own initialize() just returns true.
 */
#include "iptoolsw.h"

CSHDSL_IP::CSHDSL_IP(const QString& iface, int mode, bool flag, QWidget* parent)
    : CIPToolsWidget(iface, mode, flag, parent)
{
    CSHDSL_IP::initialize();
}

CSHDSL_IP::~CSHDSL_IP() = default;

bool CSHDSL_IP::initialize()
{
    return true;
}
