// The "Summary" tab of the SHDSL page: the running test on one screen (modem
// type, times, pairs, bonding, total rates, one row per pair, the IMA group
// states in the IMA modes, and a red banner while an automatic mode search
// has not reached show time), and the report's Summary section.
#pragma once

#include "shdsl_resultpage.h"

class CEthTableWidget;
class CEthTitleTable;
class QLabel;

class CSHDSL_Summary : public CSHDSL_ResultPage {
    Q_OBJECT

public:
    explicit CSHDSL_Summary(QWidget* parent = nullptr);

    bool initialize() override;
    void saveResult(FILE* pfOutput, int font_size) override;

    // The display text of a pair link state and of an IMA group state.
    void strState(int state, QString& text);
    void imaState(int state, QString& text);

    CEthTitleTable* m_pTabSummary = nullptr;
    CEthTitleTable* m_pTabTotalRate = nullptr;
    CEthTableWidget* m_pTabPairs = nullptr;
    CEthTitleTable* m_pTabIMAGrp = nullptr;
    QLabel* m_pinfo = nullptr;

public slots:
    // Refreshes every cell from a fresh copy of the last snapshot.
    void slotResult();
};
