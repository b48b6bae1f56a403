#include "ethparmlineeditcombo.h"

#include <QHBoxLayout>

#include "clabel.h"
#include "ethrowcells.h"

CParmLineEditCombo::CParmLineEditCombo(const QString& name, const QString& editvalue,
                                       const QStringList& comboitems,
                                       const QString& combodefValue, QWidget* parent)
    : CEthWidget(parent)
    , m_default(combodefValue)
{
    const int w = parent ? parent->width() : width();
    m_pName = new CLabel(this);
    presetNameCell(m_pName, name);
    m_pName->setFixedWidth(w / 2);
    m_pValue = new CLineEdit(this);
    m_pValue->setTitle(name);
    m_pValue->setText(editvalue);
    m_pValue->setFixedWidth(w / 4);
    m_pCombo = new CEthComboBox(this);
    m_pCombo->setTitle(name);
    m_pCombo->addItems(comboitems);
    selectDefaultItem(m_pCombo, m_default);
    m_pCombo->setFixedWidth(w / 4);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pName);
    layout->addWidget(m_pValue);
    layout->addWidget(m_pCombo);
    setWidgetStyle(CWidgetStyle::getWidgetStyle("CParmLineEditCombo"));
    connect(m_pValue, &QLineEdit::textChanged, this, &CParmLineEditCombo::textChanged);
    connect(m_pValue, &QLineEdit::textEdited, this, &CParmLineEditCombo::textEdited);
    connect(m_pCombo, qOverload<const QString&>(&CEthComboBox::currentValueChanged), this,
            qOverload<const QString&>(&CParmLineEditCombo::currentValueChanged));
    connect(m_pCombo, qOverload<int>(&CEthComboBox::currentValueChanged), this,
            qOverload<int>(&CParmLineEditCombo::currentValueChanged));
    connect(m_pCombo, &CEthComboBox::currentItemActivated, this,
            &CParmLineEditCombo::currentItemActivated);
    connect(m_pCombo, &QComboBox::textActivated, this, &CParmLineEditCombo::activated);
}

void CParmLineEditCombo::setName(const QString& name)
{
    m_pName->setText(name);
    m_pValue->setTitle(name);
}

void CParmLineEditCombo::setText(const QString& text)
{
    m_pValue->setText(text);
}

QString CParmLineEditCombo::text() const
{
    return m_pValue->text();
}

void CParmLineEditCombo::setWidth(int width)
{
    CEthWidget::setWidth(width);
    m_pName->setFixedWidth(width / 3);
    m_pValue->setFixedWidth(width / 3);
    m_pCombo->setFixedWidth(width / 3);
}

void CParmLineEditCombo::setWidth(int w1, int w2, int w3)
{
    CEthWidget::setWidth(w1 + w2 + w3);
    m_pName->setFixedWidth(w1);
    m_pValue->setFixedWidth(w2);
    m_pCombo->setFixedWidth(w3);
}

void CParmLineEditCombo::setEnable(bool on)
{
    m_pValue->setEnabled(on);
}

void CParmLineEditCombo::setReadOnly(bool on)
{
    m_pValue->setReadOnly(on);
}

void CParmLineEditCombo::setRange(int min, int max)
{
    m_pValue->setRange(min, max);
}

void CParmLineEditCombo::setSKPType(CKeyPadFactory::KeyPadType type)
{
    m_pValue->setSKPType(type);
}

void CParmLineEditCombo::setSKPActive(bool on)
{
    m_pValue->setSKPActive(on);
}

bool CParmLineEditCombo::isSKPActive() const
{
    return m_pValue->isSKPActive();
}

void CParmLineEditCombo::addItems(const stEthComboBoxParam* param, int size)
{
    m_pCombo->addItems(param, size);
}

int CParmLineEditCombo::getItemData(int index) const
{
    return m_pCombo->getItemData(index);
}

void CParmLineEditCombo::setCurrentDataIndex(int value)
{
    m_pCombo->setCurrentDataIndex(value);
}

int CParmLineEditCombo::currentIndex() const
{
    return m_pCombo->currentIndex();
}

void CParmLineEditCombo::setBackgroundColor(const QColor& color, FieldFlag flag)
{
    if (flag != FieldValue)
        m_pName->setBackgroundColor(color);
}

void CParmLineEditCombo::setTextColor(const QColor& color, FieldFlag flag)
{
    if (flag != FieldValue)
        m_pName->setTextColor(color);
}

void CParmLineEditCombo::setWidgetStyle(const WidgetStyle& ws)
{
    if (!isAutoStyleEnabled())
        return;
    m_widgetStyle = ws;
    for (const Style& s : ws.styles) {
        if (s.field == Style::FieldName)
            applyNameStyle(m_pName, s);
        else if (s.field == Style::FieldValue)
            m_pValue->setFont(s.font);
    }
}
