#include "cshdsl_events.h"

#include "engine_cb.h"

CSHDSL_Events::CSHDSL_Events(QWidget* parent)
    : CEthWidget(parent)
{
    setBackgroundColor(Qt::white);
}

void CSHDSL_Events::updateParm(void*, size_t) {}

void CSHDSL_Events::saveResult(FILE*, int) {}

void CSHDSL_Events::onEvent() {}

void CSHDSL_Events::slotClear() { ui_ev_clear(); }
