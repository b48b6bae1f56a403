// The "Errors" tab of the SHDSL page: the near- and far-end error counters of
// one pair at a time, and the report's Errors section for every pair of the
// test.
#pragma once

#include "shdsl_pairpage.h"

class CEthTitleTable;

class CSHDSL_Errors : public CSHDSL_PairPage {
    Q_OBJECT

public:
    explicit CSHDSL_Errors(QWidget* parent = nullptr);

    bool initialize() override;
    void saveResult(FILE* pfOutput, int font_size) override;

    CEthTitleTable* m_pTabNearEnd = nullptr;
    CEthTitleTable* m_pTabFarEnd = nullptr;

public slots:
    void ShowResult() override;
};
