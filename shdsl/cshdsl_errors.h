// The "Errors" tab of the SHDSL page: error counters per pair.
//
// Not built yet: this page is the place the later pages fill. It has its
// final constructor, background and slots, so the page container connects to
// it as it will to the finished page, but its slots do nothing, it shows
// nothing and its report section is empty.
#pragma once

#include <cstdio>

#include "ethwidget.h"

class CSHDSL_Errors : public CEthWidget {
    Q_OBJECT

public:
    explicit CSHDSL_Errors(QWidget* parent = nullptr);

    // Nothing to hand over or fill: the page reads the result store itself.
    void updateParm(void* pParm, size_t len) override;
    // The page's section of the result report (none yet).
    void saveResult(FILE* pfOutput, int font_size);

public slots:
    // Refresh from the result store (reached queued from the engine's signal).
    void ShowResult();
};
