/*
 * Presets table cells on white, with the first column left-aligned and the others centred.
 */
#include "juxtablewidget.h"

#include "clabel.h"

CJuxTableWidget::CJuxTableWidget(QWidget* parent)
    : CEthTableWidget(parent)
{
}

void CJuxTableWidget::presetDataCell(CLabel* cell, int column) const
{
    cell->setBackgroundColor(Qt::white);
    cell->setTextColor(Qt::black);
    cell->setAlignment(column == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
}

// Unlike presetDataCell(), this leaves the cell's text colour as it was.
void CJuxTableWidget::presetHeaderCell(CLabel* cell, int column) const
{
    cell->setBackgroundColor(Qt::white);
    cell->setAlignment(column == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
}
