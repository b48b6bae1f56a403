// The "Line Status" tab of the SHDSL page: line status per pair.
// Not built yet (see shdsl_resultpage.h).
#pragma once

#include "shdsl_resultpage.h"

class CSHDSL_LineStatus : public CSHDSL_ResultPage {
    Q_OBJECT

public:
    using CSHDSL_ResultPage::CSHDSL_ResultPage;

public slots:
    // Refresh from the result store (reached queued from the engine's signal).
    void ShowResult();
};
