// The "Events" tab of the SHDSL page: the engine's event log.
//
// Not built yet: this page is the place the later pages fill. It has its
// final constructor, background and slots, so the page container connects to
// it as it will to the finished page, but it shows nothing, its report
// section is empty and of its slots only slotClear acts (it empties the
// result store's event list).
#pragma once

#include <cstdio>

#include "ethwidget.h"

class CSHDSL_Events : public CEthWidget {
    Q_OBJECT

public:
    explicit CSHDSL_Events(QWidget* parent = nullptr);

    // Nothing to hand over or fill: the page reads the result store itself.
    void updateParm(void* pParm, size_t len) override;
    // The page's section of the result report (none yet).
    void saveResult(FILE* pfOutput, int font_size);

public slots:
    // Refresh from the result store (reached queued from the engine's signal).
    void onEvent();
    // Retrain empties the event log (connected by the main window).
    void slotClear();
};
