/*
 * Builds a row of one name label and up to five value labels, and passes text, colours, borders,
 * fonts and sizes on to them. The constructor creates the labels and fixes their number for the
 * life of the row. Calls that take a field flag go through cells(), which turns the flag into a
 * list of labels; calls that take an index go through valueCell(), which gives null outside the
 * row.
 */
#include "parmla5.h"

#include "ethrowcells.h"
#include "parmrowsplit.h"

CParmLa5::CParmLa5(const QString& name, const QString& value, QWidget* parent, int imaxvalue)
    : CWidget(parent)
    // The row has room for five value cells; more would write past them.
    , m_maxvalue(qBound(1, imaxvalue, 5))
{
    QHBoxLayout* layout = makeRowLayout(this);
    m_pName = new CLabel(this);
    presetNameCell(m_pName, name);
    layout->addWidget(m_pName);
    for (int i = 0; i < m_maxvalue; ++i) {
        auto* cell = new CLabel(this);
        cell->setBorderWidth(1);
        cell->setBorderColor(Qt::black);
        cell->setBackgroundColor(Qt::white);
        cell->setTextColor(Qt::blue);
        layout->addWidget(cell);
        m_pValue[i] = cell;
    }
    // Cell 0 exists in every row, as the count is at least 1, so it is used here and in text()
    // without a check.
    m_pValue[0]->setText(value);
    setWidgetStyle(CWidgetStyle::getWidgetStyle("CParmLabel"));
    setBorderVisible(true, FieldAll);
    // Needs the cells to exist already, since it sets their height along with the row's.
    setHeight(28);
}

quint32 CParmLa5::type() const
{
    return 0x10004;
}

CLabel* CParmLa5::valueCell(int i) const
{
    return i >= 0 && i < m_maxvalue ? m_pValue[i] : nullptr;
}

QList<CLabel*> CParmLa5::cells(FieldFlag flag) const
{
    QList<CLabel*> result;
    // FieldAll passes both tests, FieldValue only the second, and any other flag only this one.
    if (flag != FieldValue)
        result << m_pName;
    if (flag == FieldValue || flag == FieldAll) {
        for (int i = 0; i < m_maxvalue; ++i)
            result << m_pValue[i];
    }
    return result;
}

void CParmLa5::setName(const QString& name)
{
    m_pName->setText(name);
}

void CParmLa5::setText(const QString& text)
{
    m_pValue[0]->setText(text);
}

void CParmLa5::setText(int i, const QString& text)
{
    if (CLabel* cell = valueCell(i))
        cell->setText(text);
}

QString CParmLa5::text() const
{
    return m_pValue[0]->text();
}

void CParmLa5::setWidth(int width, Proportion prop)
{
    CWidget::setWidth(width);
    if (prop != Proportion1v3)
        return;
    QList<QWidget*> values;
    for (int i = 0; i < m_maxvalue; ++i)
        values << m_pValue[i];
    // At 402 wide with five cells the name gets 100 and each cell 302 / 5 = 60; the division
    // rounds down and leaves 2 pixels over.
    splitOneToThree(width, m_pName, values);
}

void CParmLa5::setHeight(int height)
{
    if (height < 0)
        return;
    CWidget::setHeight(height);
    for (CLabel* cell : cells(FieldAll))
        cell->setHeight(height);
}

void CParmLa5::setFont(const QFont& font)
{
    m_pName->QWidget::setFont(font);
}

void CParmLa5::setWrapMode(CLabel::WrapMode mode)
{
    for (CLabel* cell : cells(FieldValue))
        cell->setWrapMode(mode);
}

void CParmLa5::setTextColor(int i, const QColor& color)
{
    if (CLabel* cell = valueCell(i))
        cell->setTextColor(color);
}

void CParmLa5::setTextColor(const QColor& color, FieldFlag flag)
{
    for (CLabel* cell : cells(flag))
        cell->setTextColor(color);
}

void CParmLa5::setBackgroundColor(const QColor& color, FieldFlag flag)
{
    for (CLabel* cell : cells(flag))
        cell->setBackgroundColor(color);
}

void CParmLa5::setBorderColor(const QColor& color, FieldFlag flag)
{
    for (CLabel* cell : cells(flag))
        cell->setBorderColor(color);
}

void CParmLa5::setBorderVisible(bool visible, FieldFlag flag)
{
    // Showing always means a width of 1, so it replaces a wider border set through
    // setBorderWidth().
    for (CLabel* cell : cells(flag))
        cell->setBorderWidth(visible ? 1 : 0);
}

void CParmLa5::setBorderWidth(int width)
{
    for (CLabel* cell : cells(FieldAll))
        cell->setBorderWidth(width);
}

void CParmLa5::setAlignment(Qt::Alignment alignment, FieldFlag flag)
{
    for (CLabel* cell : cells(flag))
        cell->setAlignment(alignment);
}

void CParmLa5::setWidgetStyle(const WidgetStyle& ws)
{
    // With automatic styling off the style is not stored either, and widgetStyle() keeps returning
    // the earlier one.
    if (!isAutoStyleEnabled())
        return;
    m_widgetStyle = ws;
    // Entries apply in list order, so a later one wins on a cell that both select.
    for (const Style& s : m_widgetStyle.styles) {
        const FieldFlag flag = FieldFlag(s.field);
        for (CLabel* cell : cells(flag))
            cell->QWidget::setFont(s.font);
    }
}
