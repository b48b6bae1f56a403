/*
 * A parameter row with a read-only value: a CLabel in the value cell, whose text the row sets and
 * returns.
 */
#include "cparmlabel.h"

CParmLabel::CParmLabel(const QString& name, const QString& text, QWidget* parent)
    : CParmRow(name, parent)
{
    m_pValue = new CLabel(text, this);
    m_pValue->setBorderWidth(1);
    m_pValue->setBorderColor(Qt::black);
    m_pValue->setBackgroundColor(Qt::white);
    m_pValue->setTextColor(Qt::blue);
    setValueCell(m_pValue);
}

void CParmLabel::setText(const QString& text)
{
    m_pValue->setText(text);
}

QString CParmLabel::text() const
{
    return m_pValue->text();
}

// Colours the cells, not the row behind them; FieldAll reaches both name and value.
void CParmLabel::setBackgroundColor(const QColor& color, FieldFlag flag)
{
    if (flag == FieldName || flag == FieldAll)
        nameCell()->setBackgroundColor(color);
    if (flag == FieldValue || flag == FieldAll)
        m_pValue->setBackgroundColor(color);
}
