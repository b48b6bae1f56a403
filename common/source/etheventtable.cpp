#include "etheventtable.h"

#include <QVBoxLayout>

#include "clabel.h"
#include "cpagebar.h"
#include "cwidgetstyle.h"
#include "ethtablewidget.h"

CEthEventTable::CEthEventTable(QWidget* parent)
    : QWidget(parent)
{
    initialize();
}

void CEthEventTable::initialize()
{
    m_pTab = new CEthTableWidget(this);
    m_pTab->setColumnCount(3);
    m_pTab->setRowCount(11);
    for (int r = 0; r < 11; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (r == 0) {
                m_pTab->setCellBkColor(r, c, CWidgetStyle::getColor(NameCellColor));
                m_pTab->setCellAlignment(r, c, Qt::AlignCenter);
            } else {
                m_pTab->setCellBkColor(r, c, Qt::white);
            }
            m_pTab->setCellTextColor(r, c, Qt::black);
        }
    }
    m_pBar = new CPageBar(this);
    m_pBar->setBackgroundColor(Qt::white);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pTab);
    layout->addWidget(m_pBar);
    connect(m_pBar, &CPageBar::pageChanged, this, &CEthEventTable::changePage);
    setDefault();
}

void CEthEventTable::setDefault()
{
    setItemText(1, tr("ID"));
    setItemText(2, tr("Date / Time"));
    setItemText(3, tr("Events"));
}

void CEthEventTable::setItemText(int index, const QString& text)
{
    m_pTab->setItemText(index, text);
}

void CEthEventTable::setItemTextColor(int index, const QColor& color)
{
    if (CLabel* cell = m_pTab->itemLabel(index))
        cell->setTextColor(color);
}

void CEthEventTable::setItemTextSize(int index, int size)
{
    if (CLabel* cell = m_pTab->itemLabel(index))
        cell->setTextSize(size);
}

void CEthEventTable::setWidth(int w)
{
    m_pTab->setFixedWidth(w);
    m_pBar->setSize(w - 1, 30);
}

void CEthEventTable::setperColWidth(int column, int width)
{
    m_pTab->setColumnWidth(column, width);
}

void CEthEventTable::changePage(int page)
{
    emit currentIndexChanged(page);
}
