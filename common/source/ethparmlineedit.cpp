#include "ethparmlineedit.h"

#include <QGridLayout>

#include "ethlabel.h"
#include "ethrowcells.h"

CEthParmLineEdit::CEthParmLineEdit(const QString& name, const QString& value, QWidget* parent)
    : CWidget(parent)
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pName = new CEthLabel;
    presetNameCell(m_pName, name);
    layout->addWidget(m_pName, 0, 0, 1, 2);
    m_pValue = new CEthLineEdit;
    m_pValue->setTitle(name);
    m_pValue->setText(value);
    layout->addWidget(m_pValue, 0, 2, 1, 2);
    setWidgetStyle(CWidgetStyle::getWidgetStyle("CEthParmLineEdit"));
    connect(m_pValue, &QLineEdit::textChanged, this, &CEthParmLineEdit::textChanged);
    connect(m_pValue, &QLineEdit::textEdited, this, &CEthParmLineEdit::textEdited);
}

void CEthParmLineEdit::setName(const QString& name)
{
    m_pName->setText(name);
    m_pValue->setTitle(name);
}

void CEthParmLineEdit::setText(const QString& text)
{
    m_pValue->setText(text);
}

QString CEthParmLineEdit::text() const
{
    return m_pValue->text();
}

void CEthParmLineEdit::setWidth(int width)
{
    CWidget::setWidth(width);
    m_pName->setFixedWidth(width / 2);
    m_pValue->setFixedWidth(width / 2);
}

void CEthParmLineEdit::setEnable(bool on)
{
    m_pValue->setEnabled(on);
}

void CEthParmLineEdit::setReadOnly(bool on)
{
    m_pValue->setReadOnly(on);
}

void CEthParmLineEdit::setRange(int min, int max)
{
    m_pValue->setRange(min, max);
}

void CEthParmLineEdit::setSKPType(CKeyPadFactory::KeyPadType type)
{
    m_pValue->setSKPType(type);
}

void CEthParmLineEdit::setSKPActive(bool on)
{
    m_pValue->setSKPActive(on);
}

bool CEthParmLineEdit::isSKPActive() const
{
    return m_pValue->isSKPActive();
}

void CEthParmLineEdit::setBackgroundColor(const QColor& color, FieldFlag flag)
{
    if (flag != FieldValue)
        m_pName->setBackgroundColor(color);
}

void CEthParmLineEdit::setTextColor(const QColor& color, FieldFlag flag)
{
    if (flag != FieldValue)
        m_pName->setTextColor(color);
}

void CEthParmLineEdit::setWidgetStyle(const WidgetStyle& ws)
{
    if (!isAutoStyleEnabled())
        return;
    m_widgetStyle = ws;
    for (const Style& s : ws.styles) {
        if (s.field == Style::FieldName) {
            applyNameStyle(m_pName, s);
        } else if (s.field == Style::FieldValue) {
            m_pValue->setFont(s.font);
        }
    }
}
