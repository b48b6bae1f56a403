#include "cshdsl_events.h"

#include "engine_cb.h"

void CSHDSL_Events::onEvent() {}

void CSHDSL_Events::slotClear() { ui_ev_clear(); }
