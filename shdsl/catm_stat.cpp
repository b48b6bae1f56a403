/*
 * Shows transmit and receive figures side by side: rate, count and dropped cells. The header and
 * the rows are built once at construction, and slotResult() then overwrites the value cells from
 * the engine's last OAM result. Cell 0 of a row belongs to the "Tx" column and cell 1 to "Rx".
 */
#include "catm_stat.h"

#include <QVBoxLayout>

#include "engine_cb.h"
#include "oam_frame.h"
#include "parmla5.h"

CATM_Stat::CATM_Stat(QWidget* parent)
    : CEthWidget(parent)
{
    oampage::frameTabPage(this);
    initialize();
}

bool CATM_Stat::initialize()
{
    m_pMainLayout = oampage::addRowPanel(this);
    QWidget* panel = m_pMainLayout->parentWidget();
    m_pL1 = oampage::addHeaderRow(panel, tr(" "), tr("Tx"), tr("Rx"));
    // The rows become children of the panel, so Qt deletes them with it and the page needs no
    // cleanup of its own.
    auto row = [panel](const QString& name) {
        CParmLa5* r = new CParmLa5(name, tr(" "), panel, 2);
        r->setWidth(oampage::RowWidth, Proportion1v3);
        return r;
    };
    m_pL2 = row(tr("Rate(bps) "));
    m_pL3 = row(tr("Count"));
    m_pL4 = row(tr("Dropped"));
    oampage::addRows(m_pMainLayout, {m_pL1, m_pL2, m_pL3, m_pL4});
    return true;
}

void CATM_Stat::updateParm(void*, size_t) {}

void CATM_Stat::onTypeSelChanged(int) {}

void CATM_Stat::slotResult()
{
    SHDSL_ATM_OAM_RESULT r;
    get_last_OamResult(&r);
    // The three rows are filled from one copy of the result, so the figures shown belong together.
    m_pL2->setText(0, QString::number(r.tx_rate));
    m_pL2->setText(1, QString::number(r.rx_rate));
    m_pL3->setText(0, QString::number(r.tx_cnt));
    m_pL3->setText(1, QString::number(r.rx_cnt));
    m_pL4->setText(0, QString::number(r.tx_dropped));
    m_pL4->setText(1, QString::number(r.rx_dropped));
}
