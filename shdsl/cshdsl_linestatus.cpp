/*
 * Shows the line measurements of one pair in four tables: one for each end, one for the rates and
 * one for the IMA link states. The constructor builds them all through initialize(); ShowResult()
 * then takes a copy of the last result and fills them for the pair in m_curPair. The IMA table is
 * built hidden and appears only while the result reports an IMA bonding mode. saveResult() passes
 * the whole result on, so the report does not depend on the selected pair.
 */
#include "cshdsl_linestatus.h"

#include "engine_cb.h"
#include "ethtitletable.h"
#include "result_text.h"
#include "shdsl_cells.h"

using namespace resulttext;

namespace {

// Builds one end's table; the two ends differ only in title and x position. The column widths, 180
// and 120, add up to the table width of 300.
CEthTitleTable* endTable(QWidget* page, const QString& title, const QStringList& rows, int x)
{
    auto* t = new CEthTitleTable(page, title, 2, 6);
    t->setWidth(300);
    t->setperColWidth(0, 180);
    t->setperColWidth(1, 120);
    t->setGeometry(x, 60, 300, 160);
    shdslcells::labelColumn(t, rows);
    t->show();
    return t;
}

void showEnd(CEthTitleTable* t, const stLineEndStatus& end)
{
    // The six values must come in the order of endRows in initialize(), as only the row number
    // links a value to its label. Value r goes to cell 2r + 2, so the last one lands in cell 12.
    const std::array<QString, 6> v = lineEndValues(end);
    for (int r = 0; r < 6; ++r)
        shdslcells::setText(t, 2 * r + 2, v[size_t(r)]);
}

}  // namespace

CSHDSL_LineStatus::CSHDSL_LineStatus(QWidget* parent)
    : CSHDSL_PairPage(parent)
{
    m_curPair = 0;
    initialize();
}

bool CSHDSL_LineStatus::initialize()
{
    const QStringList endRows = {tr("CUR SNR Margin (dB)"), tr("MAX SNR Margin (dB)"), tr("MIN SNR Margin (dB)"),
                                 tr("Attenuation (dB)"),    tr("Raw SNR (dB)"),        tr("Tx Power (dBm)")};
    m_pTabNearEnd = endTable(this, tr("Near End"), endRows, 10);

    m_pTabRatePerPair = new CEthTitleTable(this, tr("Rate Per Pair"), 2, 3);
    m_pTabRatePerPair->setWidth(300);
    m_pTabRatePerPair->setperColWidth(0, 150);
    m_pTabRatePerPair->setperColWidth(1, 150);
    m_pTabRatePerPair->setGeometry(10, 240, 300, 100);
    shdslcells::labelColumn(m_pTabRatePerPair, {tr("Line (kbps)"), tr("Payload (kbps)"), tr("TCPAM")});
    m_pTabRatePerPair->show();

    m_pTabIMALine = new CEthTitleTable(this, tr("Link IMA status"), 4, 3);
    m_pTabIMALine->setWidth(300);
    m_pTabIMALine->setperColWidth(0, 120);
    for (int c = 1; c < 4; ++c)
        m_pTabIMALine->setperColWidth(c, 60);
    m_pTabIMALine->setGeometry(340, 240, 300, 100);
    // Cells run row by row from 1: the headings are 1 to 4, the near end 5 to 8 and the far end 9
    // to 12. The blanks at 6 to 8 and 10 to 12 are the cells that ShowResult() fills, so a changed
    // layout must be changed there too.
    const QString cells[] = {QStringLiteral(" "), QStringLiteral("TS"), QStringLiteral("RS"), QStringLiteral("RDI"),
                             tr("Near End"),      QStringLiteral(" "),  QStringLiteral(" "),  QStringLiteral(" "),
                             tr("Far End"),       QStringLiteral(" "),  QStringLiteral(" "),  QStringLiteral(" ")};
    for (int i = 0; i < 12; ++i) {
        m_pTabIMALine->setItemText(i + 1, cells[i]);
        m_pTabIMALine->setItemAlignment(i + 1, Qt::AlignCenter);
    }
    // Stays hidden until ShowResult() finds a result in an IMA mode.
    m_pTabIMALine->hide();

    m_pTabFarEnd = endTable(this, tr("Far End"), endRows, 340);

    buildPairButtons();
    return true;
}

void CSHDSL_LineStatus::ShowResult()
{
    stModemStatus st;
    get_last_result(&st);
    const int p = m_curPair;
    // A reference into the local copy st, valid only within this call. p must be a valid pair
    // number, as it indexes the line and IMA arrays directly.
    const stLineStatus& line = st.line[p];
    showEnd(m_pTabNearEnd, line.near);
    showEnd(m_pTabFarEnd, line.far);

    shdslcells::setText(m_pTabRatePerPair, 2, unum(line.lineRate));
    shdslcells::setText(m_pTabRatePerPair, 4, unum(line.payloadRate));
    // The coding text needs the whole status and the pair number, while the two rates come from
    // the pair's line record alone.
    shdslcells::setText(m_pTabRatePerPair, 6, tcpamCell(st, p));

    if (isImaMode(rawValue(st.summary.bondingType))) {
        const std::array<QString, 3> ne = imaLinkValues(st.ima.link_ne[p]);
        const std::array<QString, 3> fe = imaLinkValues(st.ima.link_fe[p]);
        for (int c = 0; c < 3; ++c) {
            // Skips the label in the first column: c = 0 to 2 gives cells 6 to 8 for the near end
            // and 10 to 12 for the far end.
            shdslcells::setText(m_pTabIMALine, 6 + c, ne[size_t(c)]);
            shdslcells::setText(m_pTabIMALine, 10 + c, fe[size_t(c)]);
        }
        m_pTabIMALine->show();
    } else {
        // The old link states stay in the cells but out of sight, and are overwritten before the
        // table is shown again.
        m_pTabIMALine->hide();
    }
    m_pTabNearEnd->update();
    m_pTabFarEnd->update();
    m_pTabRatePerPair->update();
    m_pTabIMALine->update();
}

void CSHDSL_LineStatus::saveResult(FILE* pfOutput, int font_size)
{
    stModemStatus st;
    get_last_result(&st);
    writeLineStatusSection(pfOutput, font_size, st);
}
