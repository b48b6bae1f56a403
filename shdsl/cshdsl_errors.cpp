/*
 * Builds and fills two tables of five error counters, one for each end of the line. The
 * constructor runs initialize(), which creates both tables before anything can write to them.
 * ShowResult() then copies the last engine result and shows the counters of the pair in m_curPair,
 * while saveResult() hands a whole result to the report writer, whatever pair is on screen.
 */
#include "cshdsl_errors.h"

#include "engine_cb.h"
#include "ethtitletable.h"
#include "result_text.h"
#include "shdsl_cells.h"

using namespace resulttext;

namespace {

void showErrors(CEthTitleTable* t, const stErrorsStatus& e)
{
    // Value r belongs to label r in initialize(), so both orders must agree. Cells count from 1
    // along two columns: row 0 writes cell 2 and row 4 writes cell 10.
    const std::array<QString, 5> v = errorValues(e);
    for (int r = 0; r < 5; ++r)
        shdslcells::setText(t, 2 * r + 2, v[size_t(r)]);
}

}  // namespace

CSHDSL_Errors::CSHDSL_Errors(QWidget* parent)
    : CSHDSL_PairPage(parent)
{
    // Called here because a virtual call from the base constructor would not reach this class.
    initialize();
}

bool CSHDSL_Errors::initialize()
{
    const QStringList rows = {tr("CRC Errors"), tr("Error Seconds"), tr("Severe Error Seconds"),
                              tr("Unavailable Seconds"), tr("LOSW Seconds")};
    const QString titles[] = {tr("Near End Error Status"), tr("Far End Error Status")};
    CEthTitleTable** tables[] = {&m_pTabNearEnd, &m_pTabFarEnd};
    for (int e = 0; e < 2; ++e) {
        auto* t = new CEthTitleTable(this, titles[e], 2, 5);
        t->setWidth(300);
        t->setperColWidth(0, 180);
        t->setperColWidth(1, 120);
        // The far-end table stands 50 pixels taller than the near-end one.
        t->setGeometry(e == 0 ? 10 : 340, 60, 300, e == 0 ? 160 : 210);
        shdslcells::labelColumn(t, rows, QStringLiteral("0"));
        t->show();
        *tables[e] = t;
    }
    buildPairButtons();
    return true;
}

void CSHDSL_Errors::ShowResult()
{
    stModemStatus st;
    get_last_result(&st);
    // m_curPair indexes both arrays, so it must be a valid pair number.
    showErrors(m_pTabNearEnd, st.errNear[m_curPair]);
    showErrors(m_pTabFarEnd, st.errFar[m_curPair]);
    m_pTabNearEnd->update();
    m_pTabFarEnd->update();
}

void CSHDSL_Errors::saveResult(FILE* pfOutput, int font_size)
{
    stModemStatus st;
    get_last_result(&st);
    writeErrorsSection(pfOutput, font_size, st);
}
