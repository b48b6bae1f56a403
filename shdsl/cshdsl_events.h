// The "Events" tab of the SHDSL page: the engine's event log.
// Not built yet (see shdsl_resultpage.h); of its slots only slotClear acts.
#pragma once

#include "shdsl_resultpage.h"

class CSHDSL_Events : public CSHDSL_ResultPage {
    Q_OBJECT

public:
    using CSHDSL_ResultPage::CSHDSL_ResultPage;

public slots:
    // Refresh from the result store (reached queued from the engine's signal).
    void onEvent();
    // Retrain empties the event log (connected by the main window).
    void slotClear();
};
