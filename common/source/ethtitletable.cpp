/*
 * Stacks a caption label on a table of white cells and offers setters that address a cell by a
 * single running index. The constructor builds both parts and colours the cells; afterwards the
 * item setters all go through item() and do nothing when it returns null. Widths are set on the
 * block, the caption and the table together.
 */
#include "ethtitletable.h"

#include <QVBoxLayout>

#include "cwidgetstyle.h"
#include "ethlabel.h"
#include "ethtablewidget.h"

CEthTitleTable::CEthTitleTable(QWidget* parent, const QString& title, int nCol, int nRow)
    : QWidget(parent)
    , m_nCol(nCol)
    , m_nRow(nRow)
{
    m_pTitle = new CEthLabel(this);
    m_pTitle->setBorderWidth(1);
    m_pTitle->setBorderColor(Qt::black);
    m_pTitle->setBackgroundColor(CWidgetStyle::getColor(NameCellColor));
    m_pTitle->setTextColor(Qt::black);
    m_pTitle->setAlignment(Qt::AlignCenter);
    m_pTitle->setHeight(20);
    m_pTitle->setText(title);

    m_pTab = new CEthTableWidget(this);
    m_pTab->setColumnCount(nCol);
    m_pTab->setRowCount(nRow);
    m_pTab->setAllRowHeight(22);
    // Runs after the row and column counts are set, so that it reaches each cell; the bounds are
    // the table's own counts, not the constructor's arguments.
    for (int r = 0; r < m_pTab->rowCount(); ++r) {
        for (int c = 0; c < m_pTab->columnCount(); ++c) {
            m_pTab->setCellBkColor(r, c, Qt::white);
            m_pTab->setCellTextColor(r, c, Qt::black);
        }
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pTitle);
    layout->addWidget(m_pTab);
    // Takes up spare height, so caption and table stay together at the top.
    layout->addStretch();
    initialize();
}

CLabel* CEthTitleTable::item(int index) const
{
    // Counted with the columns the block was built with; a block built
    // without columns has no cells at all.
    return m_nCol < 1 ? nullptr : m_pTab->itemLabel(index);
}

void CEthTitleTable::setItemText(int index, const QString& text)
{
    if (CLabel* cell = item(index))
        cell->setText(text);
}

void CEthTitleTable::setItemTextColor(int index, const QColor& color)
{
    if (CLabel* cell = item(index))
        cell->setTextColor(color);
}

void CEthTitleTable::setItemTextSize(int index, int size)
{
    if (CLabel* cell = item(index))
        cell->setTextSize(size);
}

void CEthTitleTable::setItemAlignment(int index, Qt::Alignment alignment)
{
    if (CLabel* cell = item(index))
        cell->setAlignment(alignment);
}

// All three get the same fixed width, which keeps the caption flush with the table. Column widths
// are left to setperColWidth().
void CEthTitleTable::setWidth(int w)
{
    QWidget::setFixedWidth(w);
    m_pTitle->setFixedWidth(w);
    m_pTab->setFixedWidth(w);
}

void CEthTitleTable::setperColWidth(int column, int width)
{
    m_pTab->setColumnWidth(column, width);
}

// The constructor calls this last, when title and table exist. A version in a derived class is not
// reached from there, because that part of the object is not built yet.
void CEthTitleTable::initialize()
{
}

void CEthTitleTable::setDefault()
{
}
