// What the five result tabs of the SHDSL page share: a white page that takes
// nothing from the main window's configuration buffer (it reads the result
// store itself) and writes its own section of the result report.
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
    // (result_section.h), from a fresh copy of what the store holds.
    virtual void saveResult(FILE* pfOutput, int font_size);
};
