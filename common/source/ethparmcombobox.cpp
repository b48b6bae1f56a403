#include "ethparmcombobox.h"

#include <QHBoxLayout>

#include "clabel.h"
#include "ethrowcells.h"

CEthParmComboBox::CEthParmComboBox(const QString& name, const QStringList& items,
                                   const QString& defValue, QWidget* parent)
    : CWidget(parent)
    , m_default(defValue)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pName = new CLabel(this);
    presetNameCell(m_pName, name);
    layout->addWidget(m_pName);
    m_pValue = new CEthComboBox(this);
    m_pValue->setTitle(name);
    m_pValue->addItems(items);
    selectDefaultItem(m_pValue, m_default);
    layout->addWidget(m_pValue);
    setWidgetStyle(CWidgetStyle::getWidgetStyle("CEthParmComboBox"));
    connect(m_pValue, qOverload<int>(&CEthComboBox::currentValueChanged), this,
            &CEthParmComboBox::currentIndexChanged);
    connect(m_pValue, &CEthComboBox::currentItemActivated, this, &CEthParmComboBox::activated);
}

void CEthParmComboBox::setName(const QString& name)
{
    m_pName->setText(name);
}

void CEthParmComboBox::setWidth(int width)
{
    CWidget::setWidth(width);
    m_pName->setFixedWidth(width / 2);
    m_pValue->setFixedWidth(width / 2);
}

void CEthParmComboBox::setWidth(int w1, int w2)
{
    CWidget::setWidth(w1 + w2);
    m_pName->setFixedWidth(w1);
    m_pValue->setFixedWidth(w2);
}

void CEthParmComboBox::addItems(const QStringList& items)
{
    m_pValue->addItems(items);
}

void CEthParmComboBox::addItems(const stEthComboBoxParam* param, int size)
{
    m_pValue->addItems(param, size);
}

int CEthParmComboBox::getItemData(int index) const
{
    return m_pValue->getItemData(index);
}

void CEthParmComboBox::setCurrentDataIndex(int value)
{
    m_pValue->setCurrentDataIndex(value);
}

void CEthParmComboBox::setCurrentIndex(int index)
{
    m_pValue->setCurrentIndex(index);
}

int CEthParmComboBox::currentIndex() const
{
    return m_pValue->currentIndex();
}

QString CEthParmComboBox::currentText() const
{
    return m_pValue->currentText();
}

void CEthParmComboBox::setVisibleItems(const QList<int>& indexs, int current)
{
    m_pValue->setVisibleItems(indexs, current);
}

void CEthParmComboBox::setVisibleItems(const QStringList& texts, int current)
{
    m_pValue->setVisibleItems(texts, current);
}

void CEthParmComboBox::setVisibleItems(const QStringList& texts, const QString& current)
{
    m_pValue->setVisibleItems(texts, current);
}

void CEthParmComboBox::setVisibleItem(const QString& text)
{
    m_pValue->setVisibleItem(text);
}

void CEthParmComboBox::setInvisibleItems(const QList<int>& indexs, int current)
{
    m_pValue->setInvisibleItems(indexs, current);
}

void CEthParmComboBox::setBackgroundColor(const QColor& color, FieldFlag flag)
{
    if (flag != FieldValue)
        m_pName->setBackgroundColor(color);
}

void CEthParmComboBox::setBorderVisible(bool visible, FieldFlag flag)
{
    if (flag != FieldValue)
        m_pName->setBorderWidth(visible ? 1 : 0);
}

void CEthParmComboBox::setWidgetStyle(const WidgetStyle& ws)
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
