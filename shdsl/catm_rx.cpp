/*
 * Builds a tab with two labelled counters and refreshes them from the engine's last OAM result.
 * The rows are made once, during construction; slotResult() then fetches the result itself, since
 * the signal that triggers it carries no data.
 */
#include "catm_rx.h"

#include <QVBoxLayout>

#include "cparmlabel.h"
#include "engine_cb.h"
#include "oam_frame.h"

CATM_Rx::CATM_Rx(QWidget* parent)
    : CEthWidget(parent)
{
    oampage::frameTabPage(this);
    // Inside a constructor this virtual call runs this class's own version, so a derived class's
    // override would not be reached from here.
    initialize();
}

bool CATM_Rx::initialize()
{
    m_pMainLayout = oampage::addRowPanel(this);
    QWidget* panel = m_pMainLayout->parentWidget();
    m_pL1 = new CParmLabel(tr("F4"), tr("0"), panel);
    m_pL1->setWidth(oampage::RowWidth, Proportion1v3);
    m_pL2 = new CParmLabel(tr("F5"), tr("0"), panel);
    m_pL2->setWidth(oampage::RowWidth, Proportion1v3);
    oampage::addRows(m_pMainLayout, {m_pL1, m_pL2});
    return true;
}

void CATM_Rx::updateParm(void*, size_t) {}

void CATM_Rx::onTypeSelChanged(int) {}

void CATM_Rx::slotResult()
{
    SHDSL_ATM_OAM_RESULT r;
    get_last_OamResult(&r);
    m_pL1->setText(QString::number(r.f4_cnt));
    m_pL2->setText(QString::number(r.f5_cnt));
}
