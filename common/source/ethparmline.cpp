#include "ethparmline.h"

#include <QGridLayout>

#include "ethlabel.h"
#include "ethrowcells.h"

CEthParmLine::CEthParmLine(const QString& name, const QString& value, QWidget* parent)
    : CEthWidget(parent)
{
    m_pName = new CEthLabel;
    presetNameCell(m_pName, name);
    m_pName->setTextColor(Qt::black);
    m_pValue = new CEthLabel;
    m_pValue->setBorderWidth(1);
    m_pValue->setBorderColor(Qt::black);
    m_pValue->setBackgroundColor(Qt::white);
    m_pValue->setTextColor(Qt::blue);
    m_pValue->setText(value);
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_pName, 0, 0, 1, 2);
    layout->addWidget(m_pValue, 0, 2, 1, 2);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    CEthWidget::setWidgetStyle(CWidgetStyle::getWidgetStyle("CEthParmLine"));
    connect(m_pValue, &CEthLabel::labelClicked, this, &CEthParmLine::onVlaueClicked);
}

void CEthParmLine::setName(const QString& name)
{
    m_pName->setText(name);
}

void CEthParmLine::setText(const QString& text)
{
    m_pValue->setText(text);
}

QString CEthParmLine::text() const
{
    return m_pValue->text();
}

void CEthParmLine::setWidth(int width)
{
    CEthWidget::setWidth(width);
    m_pName->setFixedWidth(width / 2);
    m_pValue->setFixedWidth(width / 2);
}

void CEthParmLine::setBackgroundColor(const QColor& color, FieldFlag flag)
{
    if (flag != FieldValue)
        m_pName->setBackgroundColor(color);
    if (flag == FieldValue || flag == FieldAll)
        m_pValue->setBackgroundColor(color);
}

void CEthParmLine::setTextColor(const QColor& color, FieldFlag flag)
{
    if (flag != FieldValue)
        m_pName->setTextColor(color);
    if (flag == FieldValue || flag == FieldAll)
        m_pValue->setTextColor(color);
}
