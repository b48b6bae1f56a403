// The "Errors" tab of the SHDSL page: error counters per pair.
// Not built yet (see shdsl_resultpage.h).
#pragma once

#include "shdsl_resultpage.h"

class CSHDSL_Errors : public CSHDSL_ResultPage {
    Q_OBJECT

public:
    using CSHDSL_ResultPage::CSHDSL_ResultPage;

public slots:
    // Refresh from the result store (reached queued from the engine's signal).
    void ShowResult();
};
