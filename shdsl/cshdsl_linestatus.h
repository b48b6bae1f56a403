// The "Line Status" tab of the SHDSL page: the line measurements of one pair
// at a time (both ends' SNR margins, attenuation, raw SNR and transmit power,
// the pair's rates and TC-PAM coding, the IMA link states in the IMA modes),
// and the report's Line Status groups of every pair of the test.
#pragma once

#include "shdsl_pairpage.h"

class CEthTitleTable;

class CSHDSL_LineStatus : public CSHDSL_PairPage {
    Q_OBJECT

public:
    explicit CSHDSL_LineStatus(QWidget* parent = nullptr);

    bool initialize() override;
    void saveResult(FILE* pfOutput, int font_size) override;

    CEthTitleTable* m_pTabNearEnd = nullptr;
    CEthTitleTable* m_pTabFarEnd = nullptr;
    CEthTitleTable* m_pTabRatePerPair = nullptr;
    CEthTitleTable* m_pTabIMALine = nullptr;

public slots:
    void ShowResult() override;
};
