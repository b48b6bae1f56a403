// The STU-R loopback information window: the loop at STU-R, its command and
// status.
#pragma once

#include "shdsl_loopwindow.h"

class CSHDSL_Loop_STUR : public CSHDSL_LoopWindow {
    Q_OBJECT

public:
    // parent: the main window.
    explicit CSHDSL_Loop_STUR(QWidget* parent);
};
