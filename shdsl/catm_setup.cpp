/*
 * Lets the user enter a cell type and a set of VPI/VCI pairs, turns them into a loopback request
 * and shows how each pair fared. The column index ties everything together: field i of both number
 * rows fills request entry i, and result entry i is shown in result cell i. updateParm() blanks
 * the old outcomes as it writes a request, and slotResult() fills them in again from the engine's
 * last result.
 */
#include "catm_setup.h"

#include <QDebug>
#include <QFontMetrics>
#include <QVBoxLayout>

#include <cstring>
#include <iterator>

#include "clabel.h"
#include "cparmcombobox.h"
#include "engine_cb.h"
#include "oam_frame.h"
#include "page_console.h"
#include "parmla5.h"
#include "parmle5.h"
#include "shdsl_ui_interface.h"

namespace {

// Cell types by the index of the "Type" row.
constexpr ATMCELL_TYPE CellTypes[] = {ATMCELL_F5EE, ATMCELL_F5SG, ATMCELL_F4EE, ATMCELL_F4SG};

}  // namespace

CATM_Setup::CATM_Setup(QWidget* parent)
    : CEthWidget(parent)
{
    oampage::frameTabPage(this);
    initialize();
}

bool CATM_Setup::initialize()
{
    m_pMainLayout = oampage::addRowPanel(this);
    QWidget* panel = m_pMainLayout->parentWidget();
    using oampage::RowWidth;

    // The items must keep the order of CellTypes, because updateParm() uses the row's index to
    // look up the type: index 2 is F4EE and gives ATMCELL_F4EE.
    m_pComboType = new CParmComboBox(tr("Type"), {tr("F5EE"), tr("F5SG"), tr("F4EE"), tr("F4SG")}, tr("F5EE"), panel);
    m_pComboType->setWidth(RowWidth, Proportion1v3);

    m_pE1 = new CParmLE5(tr("VPI"), tr("0"), panel);
    m_pE1->setWidth(RowWidth, Proportion1v3);
    m_pE1->setSKPType(CKeyPadFactory::NumKeyPad);
    m_pE1->setText(1, tr("8"));
    // The limits follow the field sizes of an ATM cell header at the user interface: 8 bits for
    // the VPI, 16 for the VCI.
    m_pE1->setRange(0, 255);

    m_pE2 = new CParmLE5(tr("VCI"), tr("32"), panel);
    m_pE2->setWidth(RowWidth, Proportion1v3);
    m_pE2->setSKPType(CKeyPadFactory::NumKeyPad);
    m_pE2->setText(1, tr("35"));
    m_pE2->setRange(0, 65535);
    for (int i = 0; i < CParmLE5::FieldCount; ++i) {
        oampage::keypadOnly(m_pE1->field(i));
        oampage::keypadOnly(m_pE2->field(i));
    }

    m_pE3 = new CParmLa5(tr("Result"), tr(" "), panel, SHDSL_MAX_VP);
    m_pE3->setWidth(RowWidth, Proportion1v3);
    m_pE3->setText(1, tr(" "));
    for (int i = 0; i < SHDSL_MAX_VP; ++i)
        m_pE3->setTextColor(i, QColor(255, 0, 0));
    // Needs the cells at their final width, so it runs after setWidth().
    fitResultFont();
    m_pE3->repaint();

    oampage::addRows(m_pMainLayout, {m_pComboType, m_pE1, m_pE2, m_pE3});
    connect(m_pComboType, &CParmComboBox::currentIndexChanged, this, &CATM_Setup::onTypeSelChanged);
    return true;
}

// A fifth of the row is narrow for "Failed, Timeout": the result cells take
// the largest font, no larger than the row's, in which every outcome (as
// translated) reads whole.
void CATM_Setup::fitResultFont()
{
    CLabel* first = m_pE3->valueCell(0);
    // The text gets the cell's width less both borders and 4 spare pixels: a cell 80 wide with a
    // border of 1 leaves 74.
    const int room = first->width() - 2 * first->getBorderWidth() - 4;
    QFont font = first->font();
    auto fits = [&room](const QFont& f) {
        const QFontMetrics fm(f);
        // The loop goes one past VPSTAT_TIMEOUT, so the text shown for a value beyond the named
        // ones is measured too. The class name passed is the one slotResult() uses, so the
        // measured and the shown texts agree.
        for (int stat = VPSTAT_NA; stat <= VPSTAT_TIMEOUT + 1; ++stat)
            if (fm.horizontalAdvance(oampage::atmStatView(stat, staticMetaObject.className()).text) > room)
                return false;
        return true;
    };
    // Shrinks in half-point steps and stops at about 6 points even if a text is still too wide. A
    // font sized in pixels reports a point size of -1, so it is left as it is.
    while (!fits(font) && font.pointSizeF() > 6)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    for (int i = 0; i < SHDSL_MAX_VP; ++i)
        m_pE3->valueCell(i)->setFont(font);
}

void CATM_Setup::updateParm(void* pParm, size_t len)
{
    if (!pParm)
        return;
    if (len < sizeof(SHDSL_ATM_OAM_TX)) {
        shdslpage::say("CATM_Setup::updateParm: %zu bytes given, the request needs %zu; nothing written\n", len,
                     sizeof(SHDSL_ATM_OAM_TX));
        return;
    }
    // Cleared only once the buffer has passed its checks, so outcomes of an earlier request do not
    // stand beside the new one.
    for (int i = 0; i < SHDSL_MAX_VP; ++i)
        m_pE3->setText(i, tr(" "));

    const int index = m_pComboType->currentIndex();
    qDebug().noquote().nospace() << "m_pComboType" << ": index " << index << " Name: " << m_pComboType->currentText();

    // Entries left invalid carry zeros, not whatever the caller's buffer held.
    SHDSL_ATM_OAM_TX tx;
    std::memset(&tx, 0, sizeof tx);
    // An index outside the table, such as the -1 of a combo box without a selection, falls back to
    // ATMCELL_F5EE.
    tx.type = index >= 0 && index < int(std::size(CellTypes)) ? CellTypes[index] : ATMCELL_F5EE;
    for (int i = 0; i < SHDSL_MAX_VP; ++i) {
        SHDSL_ATM_TX_VP& vp = tx.tx[i];
        // The entry starts as valid and loses the mark at the first blank field. With VPI "8" and
        // a blank VCI it ends as vpi 8, vci 0, bValid 0; with a blank VPI the VCI is not read at
        // all.
        vp.bValid = 1;
        const QString vpi = m_pE1->text(i);
        if (vpi.isEmpty()) {
            vp.bValid = 0;
            continue;
        }
        vp.vpi = oampage::typedNumber(vpi);
        const QString vci = m_pE2->text(i);
        if (vci.isEmpty())
            vp.bValid = 0;
        else
            vp.vci = oampage::typedNumber(vci);
    }
    std::memcpy(pParm, &tx, sizeof tx);
}

void CATM_Setup::onTypeSelChanged(int) {}

void CATM_Setup::slotResult()
{
    SHDSL_ATM_OAM_RESULT r;
    get_last_OamResult(&r);
    for (int i = 0; i < SHDSL_MAX_VP; ++i) {
        const oampage::AtmStatView v = oampage::atmStatView(r.vp[i].stat, staticMetaObject.className());
        m_pE3->setTextColor(i, v.color);
        m_pE3->setText(i, v.text);
    }
}
