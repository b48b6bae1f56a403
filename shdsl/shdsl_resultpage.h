// What the five result tabs of the SHDSL page share: a white page that takes
// nothing from the main window's configuration buffer (it reads the result
// store itself) and writes its own section of the result report.
//
// The tabs are not built yet: each is the place the later pages fill. They
// have their final constructors and slots, so the page container connects to
// them as it will to the finished pages, but they show nothing and their
// report sections are empty.
#pragma once

#include <cstdio>

#include "ethwidget.h"

class CSHDSL_ResultPage : public CEthWidget {
    Q_OBJECT

public:
    explicit CSHDSL_ResultPage(QWidget* parent = nullptr);

    // Nothing to hand over or fill.
    void updateParm(void* pParm, size_t len) override;
    // The page's section of the result report, in the report's markup
    // (result_section.h); none yet.
    virtual void saveResult(FILE* pfOutput, int font_size);
};
