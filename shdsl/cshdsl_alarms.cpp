/*
 * Shows the alarm states of the selected pair in two tables of the same layout, one for each end
 * of the line, and writes the alarms section of the report. Both ShowResult() and saveResult()
 * fetch the last result afresh, so the report does not depend on what the tables show or which
 * pair is selected.
 */
#include "cshdsl_alarms.h"

#include "engine_cb.h"
#include "ethtitletable.h"
#include "result_text.h"
#include "shdsl_cells.h"

using namespace resulttext;

namespace {

void showAlarms(CEthTitleTable* t, const stAlarmsStatus& a)
{
    const AlarmTexts v = alarmValues(a);
    for (int r = 0; r < 3; ++r) {
        // Cells count from 1, row by row, three to a row, and the first row holds the headings.
        // Alarm r therefore has its current state in cell 3r+5 and its history in 3r+6: 5 and 6
        // for SNR, 8 and 9 for LOSW, 11 and 12 for ATTN.
        shdslcells::setText(t, 3 * r + 5, v.cur[size_t(r)]);
        shdslcells::setText(t, 3 * r + 6, v.his[size_t(r)]);
    }
}

}  // namespace

CSHDSL_Alarms::CSHDSL_Alarms(QWidget* parent)
    : CSHDSL_PairPage(parent)
{
    initialize();
}

bool CSHDSL_Alarms::initialize()
{
    const QString cells[] = {QString(), tr("Current"), tr("History"), tr("SNR"),  tr("No"), tr("No"),
                             tr("LOSW"), tr("No"),     tr("No"),      tr("ATTN"), tr("No"), tr("No")};
    const QString titles[] = {tr("Near End"), tr("Far End")};
    CEthTitleTable** tables[] = {&m_pTabNearEnd, &m_pTabFarEnd};
    for (int e = 0; e < 2; ++e) {
        auto* t = new CEthTitleTable(this, titles[e], 3, 4);
        t->setWidth(300);
        // The far-end table stands 50 pixels taller than the near-end one.
        t->setGeometry(e == 0 ? 10 : 340, 60, 300, e == 0 ? 160 : 210);
        for (int i = 0; i < 12; ++i) {
            t->setItemText(i + 1, cells[i]);
            // Every third cell, starting with the first, is a row label and keeps its default
            // alignment; the headings and states beside it are centred.
            if (i % 3 != 0)
                t->setItemAlignment(i + 1, Qt::AlignCenter);
        }
        t->show();
        *tables[e] = t;
    }
    buildPairButtons();
    return true;
}

void CSHDSL_Alarms::ShowResult()
{
    stModemStatus st;
    get_last_result(&st);
    // m_curPair indexes both alarm arrays directly, so it must stay within their bounds.
    showAlarms(m_pTabNearEnd, st.alarmNear[m_curPair]);
    showAlarms(m_pTabFarEnd, st.alarmFar[m_curPair]);
    m_pTabNearEnd->update();
    m_pTabFarEnd->update();
}

void CSHDSL_Alarms::saveResult(FILE* pfOutput, int font_size)
{
    stModemStatus st;
    get_last_result(&st);
    writeAlarmsSection(pfOutput, font_size, st);
}
