// The STU-C loopback information window: the loop from STU-C to STU-R, no
// command and no status yet ("N/A").
#pragma once

#include "shdsl_loopwindow.h"

class CSHDSL_Loop_STUC : public CSHDSL_LoopWindow {
    Q_OBJECT

public:
    // parent: the main window.
    explicit CSHDSL_Loop_STUC(QWidget* parent);
};
