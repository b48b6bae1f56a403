/*
 * Builds the tables of the tab once, then refills their cells whenever slotResult() runs. Each
 * refresh takes one copy of the engine's last result and turns its raw fields into display text
 * through the resulttext helpers. The report path takes a copy of its own and never reads the
 * cells, so it does not depend on a refresh having happened.
 */
#include "cshdsl_summary.h"

#include <QLabel>

#include "clabel.h"
#include "cwidgetstyle.h"
#include "engine_cb.h"
#include "ethtablewidget.h"
#include "ethtitletable.h"
#include "result_text.h"
#include "shdsl_cells.h"

using namespace resulttext;

CSHDSL_Summary::CSHDSL_Summary(QWidget* parent)
    : CSHDSL_ResultPage(parent)
{
    // The widgets must exist before the first slotResult(), which uses their pointers without a
    // null check.
    initialize();
}

bool CSHDSL_Summary::initialize()
{
    m_pTabSummary = new CEthTitleTable(this, tr("Summary"), 2, 5);
    m_pTabSummary->setWidth(300);
    m_pTabSummary->setGeometry(10, 30, 300, 140);
    shdslcells::labelColumn(m_pTabSummary, {tr("Configured Mode"), tr("Start Time"), tr("Elapsed Time"),
                                            tr("Number of Pairs"), tr("Bonding Type")});
    m_pTabSummary->show();

    m_pTabTotalRate = new CEthTitleTable(this, tr("Total Rate"), 2, 2);
    m_pTabTotalRate->setWidth(300);
    m_pTabTotalRate->setGeometry(340, 30, 300, 80);
    shdslcells::labelColumn(m_pTabTotalRate, {tr("Line (kbps)"), tr("Payload (kbps)")});
    m_pTabTotalRate->show();

    m_pinfo = new QLabel(this);
    m_pinfo->setAlignment(Qt::AlignCenter);
    m_pinfo->setGeometry(10, 325, 639, 30);
    m_pinfo->show();

    m_pTabIMAGrp = new CEthTitleTable(this, tr("IMA Group State"), 2, 2);
    m_pTabIMAGrp->setWidth(300);
    m_pTabIMAGrp->setGeometry(340, 100, 300, 80);
    shdslcells::labelColumn(m_pTabIMAGrp, {tr("Near End"), tr("Far End")});
    // Stays hidden until slotResult() meets a bonding type that is an IMA mode.
    m_pTabIMAGrp->hide();

    m_pTabPairs = new CEthTableWidget(this);
    m_pTabPairs->setColumnCount(6);
    m_pTabPairs->setRowCount(5);
    m_pTabPairs->setFixedWidth(600);
    m_pTabPairs->setGeometry(10, 190, 600, 100);
    m_pTabPairs->setRowHeight(0, 20);
    for (int r = 1; r < 5; ++r)
        m_pTabPairs->setRowHeight(r, 22);
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 6; ++c) {
            m_pTabPairs->setCellBkColor(r, c, r == 0 ? CWidgetStyle::getColor(NameCellColor) : QColor(Qt::white));
            m_pTabPairs->setCellTextColor(r, c, Qt::black);
            if (r == 0)
                m_pTabPairs->setCellTextSize(r, c, 9);
            m_pTabPairs->setCellAlignment(r, c, (c == 0 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
        }
    }
    const QString heads[] = {tr("OP State"), tr("Rate"), tr("CUR SNRM"), tr("ATTN"), tr("Retrains")};
    // Item numbers start at 1 and run row by row, so row r, column c is 6 * r + c + 1. The
    // headings take items 2 to 6; the last cell, row 4 and column 5, is item 30.
    for (int c = 1; c < 6; ++c)
        m_pTabPairs->setItemText(c + 1, heads[c - 1]);
    for (int n = 1; n < 5; ++n) {
        m_pTabPairs->setItemText(6 * n + 1, pairName(kSummary, n - 1));
        for (int c = 1; c < 6; ++c)
            m_pTabPairs->setItemText(6 * n + c + 1, QStringLiteral(" "));
    }
    m_pTabPairs->show();
    return true;
}

void CSHDSL_Summary::strState(int state, QString& text) { text = linkStateText(state); }

void CSHDSL_Summary::imaState(int state, QString& text) { text = imaStateText(state); }

void CSHDSL_Summary::slotResult()
{
    // The reference s points into this local copy, so all cells of one refresh come from the same
    // result.
    stModemStatus st;
    get_last_result(&st);
    const stModemSummary& s = st.summary;
    using shdslcells::setText;

    // In the two-column tables the odd items are the names set by labelColumn() and the even items
    // the values, hence 2, 4, 6, 8 and 10.
    setText(m_pTabSummary, 2, modemTypeText(rawValue(s.modem_type)));
    const QString banner = bannerText(st);
    if (m_pinfo->text() != banner)
        m_pinfo->setText(banner);
    setText(m_pTabSummary, 4, fixedText(s.startTime, sizeof s.startTime));
    setText(m_pTabSummary, 6, fixedText(s.elapsedTime, sizeof s.elapsedTime));
    // The raw field counts from 0, so 1 is shown as 2 pairs. Widening to 64 bits first keeps the
    // addition from overflowing at the top of the int range.
    setText(m_pTabSummary, 8, QString::number(int64_t(rawValue(s.wire)) + 1));
    setText(m_pTabSummary, 10, bondingText(rawValue(s.bondingType)));

    for (int n = 1; n < 5; ++n) {
        // Pair n has its name in item 6 * n + 1, which stays untouched; its five values follow.
        // For pair 1 they are items 8 to 12.
        const std::array<QString, 5> row = summaryPairRow(st, n - 1);
        for (int c = 0; c < 5; ++c)
            setText(m_pTabPairs, 6 * n + c + 2, row[size_t(c)]);
    }

    setText(m_pTabTotalRate, 2, unum(s.totalLineRate));
    setText(m_pTabTotalRate, 4, unum(s.totalPayloadRate));

    if (isImaMode(rawValue(s.bondingType))) {
        setText(m_pTabIMAGrp, 2, imaStateText(rawValue(st.ima.grp_ne)));
        setText(m_pTabIMAGrp, 4, imaStateText(rawValue(st.ima.grp_fe)));
        m_pTabIMAGrp->show();
    } else {
        // Needed when a later result is no longer IMA: the table would otherwise stay up with the
        // old group states.
        m_pTabIMAGrp->hide();
    }
    update();
}

void CSHDSL_Summary::saveResult(FILE* pfOutput, int font_size)
{
    stModemStatus st;
    get_last_result(&st);
    writeSummarySection(pfOutput, font_size, st);
}
