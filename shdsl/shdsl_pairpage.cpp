/*
 * Supplies the row of four pair buttons for a result page and the selection behind it. A click
 * reaches pick, which moves the selection and then calls ShowResult; m_curPair holds the pair
 * index, and the yellow button marks it. The constructor does not create the buttons, so
 * buildPairButtons has to be called separately.
 */
#include "shdsl_pairpage.h"

#include <QFont>

#include "images.h"
#include "qtcustombutton.h"
#include "result_text.h"

const char* const CSHDSL_PairPage::ButtonSprite = ":image/BUTTON_BLUE_100_27_3states.png";

CSHDSL_PairPage::CSHDSL_PairPage(QWidget* parent)
    : CSHDSL_ResultPage(parent)
{
    registerImageResources();
}

// metaObject() is virtual, so call this from the derived class's constructor or later; from this
// class's constructor the names would be looked up under CSHDSL_PairPage.
void CSHDSL_PairPage::buildPairButtons()
{
    QtCustomButtonStyle style;
    BtnIcon_t icon;
    icon.filePath = QString::fromLatin1(ButtonSprite);
    icon.y = 0;
    icon.h = 27;
    icon.x = 1;
    icon.w = 101;
    style.setBtnIcon(QtCustomButton::normal, icon);
    icon.x = 101;
    icon.w = 201;
    style.setBtnIcon(QtCustomButton::focused, icon);
    icon.x = 201;
    icon.w = 301;
    style.setBtnIcon(QtCustomButton::pushed, icon);
    style.m_bSetMask = true;
    Btntext_t* text = style.getBtnText();
    QFont font = text->font;
    font.setBold(true);
    font.setPointSize(12);
    text->font = font;
    text->x = 35;
    text->y = 18;
    text->color = Qt::white;
    text->bUsingColor = 1;

    // The page's own class is the translation context of the pair names.
    const char* context = metaObject()->className();
    for (int i = 0; i < 4; ++i) {
        // Each button gets its own copy, so recolouring one leaves the others alone.
        QtCustomButtonStyle* own = style.clone();
        own->getBtnText()->text = resulttext::pairName(context, i);
        own->getBtnText()->color = i == m_curPair ? Qt::yellow : Qt::white;
        auto* button = new QtCustomButton(this, own);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("border:2px groove gray;border-radius:14px;padding:2px 4px;"));
        button->setGeometry(10 + 113 * i, 15, 100, 27);
        m_pBtns[i] = button;
    }
    m_pPair1Btn = m_pBtns[0];
    m_pPair2Btn = m_pBtns[1];
    m_pPair3Btn = m_pBtns[2];
    m_pPair4Btn = m_pBtns[3];
    connect(m_pPair1Btn, SIGNAL(clicked()), this, SLOT(slotPair1Btn()));
    connect(m_pPair2Btn, SIGNAL(clicked()), this, SLOT(slotPair2Btn()));
    connect(m_pPair3Btn, SIGNAL(clicked()), this, SLOT(slotPair3Btn()));
    connect(m_pPair4Btn, SIGNAL(clicked()), this, SLOT(slotPair4Btn()));
}

void CSHDSL_PairPage::pick(int pair)
{
    // The selection moves first, so ShowResult runs with the new m_curPair.
    SelChange(pair);
    ShowResult();
}

void CSHDSL_PairPage::slotPair1Btn() { pick(0); }
void CSHDSL_PairPage::slotPair2Btn() { pick(1); }
void CSHDSL_PairPage::slotPair3Btn() { pick(2); }
void CSHDSL_PairPage::slotPair4Btn() { pick(3); }

// The old button turns white first, so picking the current pair again still ends yellow. The mask
// keeps the index within 0 to 3: 4 becomes 0.
void CSHDSL_PairPage::SelChange(int pair)
{
    ChangeBtnColor(m_curPair, Qt::white);
    m_curPair = pair & 3;
    ChangeBtnColor(m_curPair, Qt::yellow);
}

void CSHDSL_PairPage::ChangeBtnColor(int pair, Qt::GlobalColor color)
{
    QtCustomButton* button = m_pBtns[pair & 3];
    if (!button)
        return;
    button->getButtonStyle()->getBtnText()->color = color;
    // The colour was written straight into the style, so the repaint is requested here.
    button->update();
}
