/*
 * Builds a tab with a three-column header and five numbered rows whose value cells start blank.
 * The update methods have empty bodies, so the cells keep that blank text unless a caller changes
 * them through row().
 */
#include "catm_scan.h"

#include <QVBoxLayout>

#include "oam_frame.h"
#include "parmla5.h"

CATM_Scan::CATM_Scan(QWidget* parent)
    : CEthWidget(parent)
{
    oampage::frameTabPage(this);
    initialize();
}

bool CATM_Scan::initialize()
{
    m_pMainLayout = oampage::addRowPanel(this);
    QWidget* panel = m_pMainLayout->parentWidget();
    m_pL1 = oampage::addHeaderRow(panel, tr("Number"), tr("VPI"), tr("VCI"));
    QList<QWidget*> rows{m_pL1};
    for (int i = 0; i < 5; ++i) {
        // The temporary byte array lives until the end of the full statement, so the pointer given
        // to tr() stays valid during the call.
        m_pL2[i] = new CParmLa5(tr(QByteArray::number(i + 1).constData()), tr(" "), panel, 2);
        m_pL2[i]->setWidth(oampage::RowWidth, Proportion1v3);
        rows << m_pL2[i];
    }
    oampage::addRows(m_pMainLayout, rows);
    return true;
}

void CATM_Scan::updateParm(void*, size_t) {}

void CATM_Scan::onTypeSelChanged(int) {}

void CATM_Scan::slotResult() {}
