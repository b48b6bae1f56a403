/*
 * Shows a titled page and answers a request for its parameters with an all-zero record, copied
 * only into a buffer that can hold it whole.
 */
#include "atmpage.h"

#include <cstring>

#include "shdsl_ui_interface.h"

CATMPage::CATMPage(QWidget* parent)
    : CTitledPage(tr("ATM OAM"), QColor(99, 94, 128), parent)
{
}

void CATMPage::updateParm(void* buf, size_t len)
{
    if (!buf || len < sizeof(SHDSL_ATM_OAM_TX))
        return;
    SHDSL_ATM_OAM_TX tx;
    std::memset(&tx, 0, sizeof tx);
    std::memcpy(buf, &tx, sizeof tx);
}
