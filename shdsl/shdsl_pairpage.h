// The frame the Line Status, Errors and Alarms tabs share: four pair buttons
// above the page's tables. The button of the pair shown has yellow text, the
// others white; a press selects that pair and refreshes the tables. The pair
// chosen stays in force across retrains.
#pragma once

#include "shdsl_resultpage.h"

#include <Qt>

class QtCustomButton;

class CSHDSL_PairPage : public CSHDSL_ResultPage {
    Q_OBJECT

public:
    explicit CSHDSL_PairPage(QWidget* parent = nullptr);

    // The pair shown, 0 to 3.
    int currentPair() const { return m_curPair; }
    QtCustomButton* pairButton(int pair) const { return m_pBtns[pair & 3]; }

    // The sprite sheet of the buttons and the cut-outs of their three states.
    static const char* const ButtonSprite;

public slots:
    void slotPair1Btn();
    void slotPair2Btn();
    void slotPair3Btn();
    void slotPair4Btn();
    // Refreshes the tables from a fresh copy of the last snapshot.
    virtual void ShowResult() = 0;

protected:
    // Builds the four buttons (called by the page's initialize once its
    // tables stand); their texts are translated in the page's own context.
    void buildPairButtons();
    void SelChange(int pair);
    void ChangeBtnColor(int pair, Qt::GlobalColor color);

    QtCustomButton* m_pPair1Btn = nullptr;
    QtCustomButton* m_pPair2Btn = nullptr;
    QtCustomButton* m_pPair3Btn = nullptr;
    QtCustomButton* m_pPair4Btn = nullptr;
    int m_curPair = 0;
    QtCustomButton* m_pBtns[4] = {};

private:
    void pick(int pair);
};
