/*
 * Addresses table cells by running index; the setters skip an index without a cell and a value
 * already shown.
 */
#include "shdsl_cells.h"

#include "clabel.h"
#include "ethtablewidget.h"
#include "ethtitletable.h"

namespace shdslcells {

// Items count from 1, left to right: names[2] goes to item 5 and its value cell is item 6.
void labelColumn(CEthTitleTable* table, const QStringList& names, const QString& initial)
{
    for (int r = 0; r < names.size(); ++r) {
        table->setItemText(2 * r + 1, names[r]);
        table->setItemText(2 * r + 2, initial);
        table->setItemAlignment(2 * r + 2, Qt::AlignCenter);
    }
}

void setText(CEthTableWidget* table, int index, const QString& text)
{
    CLabel* cell = table->itemLabel(index);
    if (cell && cell->text() != text)
        cell->setText(text);
}

void setTextColor(CEthTableWidget* table, int index, const QColor& color)
{
    CLabel* cell = table->itemLabel(index);
    if (cell && cell->textColor() != color)
        cell->setTextColor(color);
}

void setText(CEthTitleTable* table, int index, const QString& text)
{
    // A table with no columns is skipped before its inner m_pTab is used.
    if (table->m_nCol > 0)
        setText(table->m_pTab, index, text);
}

}  // namespace shdslcells
