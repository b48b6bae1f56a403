/*
 * Lays out a name cell and a value cell side by side without a gap. The base class makes the name
 * cell; a derived class creates its own value widget and hands it over with setValueCell. setWidth
 * then divides the total between the two.
 */
#include "cparmrow.h"

#include <QHBoxLayout>

namespace {

// Name and value shares of each split.
void shares(Proportion prop, int* name, int* value)
{
    static const int table[][2] = {{1, 1}, {1, 2}, {2, 1}, {1, 3}, {3, 1},
                                   {1, 4}, {4, 1}, {1, 5}, {5, 1}};
    // A value outside the enum's range falls back to the first split, 1:1.
    const int i = prop >= Proportion1v1 && prop <= Proportion5v1 ? int(prop) : 0;
    *name = table[i][0];
    *value = table[i][1];
}

}  // namespace

CParmRow::CParmRow(const QString& name, QWidget* parent)
    : CWidget(parent)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_pName = new CLabel(name, this);
    m_pName->setBorderWidth(1);
    m_pName->setBorderColor(Qt::black);
    m_pName->setBackgroundColor(CWidgetStyle::getColor(NameCellColor));
    m_pName->setHeight(28);
    m_layout->addWidget(m_pName);
    setHeight(28);
}

void CParmRow::setValueCell(QWidget* cell)
{
    m_pValueCell = cell;
    cell->setFixedHeight(28);
    m_layout->addWidget(cell);
}

void CParmRow::setWidth(int width, Proportion prop)
{
    m_proportion = prop;
    CWidget::setWidth(width);
    int name = 1;
    int value = 1;
    shares(prop, &name, &value);
    // The division rounds down and the value cell takes the remainder, so the two always add up. A
    // width of 200 split 1:2 gives 66 and 134.
    const int nameWidth = width * name / (name + value);
    m_pName->setFixedWidth(nameWidth);
    if (m_pValueCell)
        m_pValueCell->setFixedWidth(width - nameWidth);
}

void CParmRow::setWidth(int width)
{
    // Keeps the split from the last call that named one.
    setWidth(width, m_proportion);
}

void CParmRow::setName(const QString& name)
{
    m_pName->setText(name);
}

QString CParmRow::name() const
{
    return m_pName->text();
}
