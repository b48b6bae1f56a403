// The "Alarms" tab of the SHDSL page: the near- and far-end alarm states
// (current and history) of one pair at a time, and the report's Alarms
// section for every pair of the test.
#pragma once

#include "shdsl_pairpage.h"

class CEthTitleTable;

class CSHDSL_Alarms : public CSHDSL_PairPage {
    Q_OBJECT

public:
    explicit CSHDSL_Alarms(QWidget* parent = nullptr);

    bool initialize() override;
    void saveResult(FILE* pfOutput, int font_size) override;

    CEthTitleTable* m_pTabNearEnd = nullptr;
    CEthTitleTable* m_pTabFarEnd = nullptr;

public slots:
    void ShowResult() override;
};
