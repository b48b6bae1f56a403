#include "ethcombobox.h"

#include <QPainter>

#include "cpagelistwidget.h"

CEthComboBox::CEthComboBox(QWidget* parent)
    : QComboBox(parent)
{
    m_pItemListWidget = new CPageListWidget(this);
    m_pItemListWidget->hide();
    setFixedHeight(28);
    setStyleSheet("border: 0px;");
    setWidgetStyle(CWidgetStyle::getWidgetStyle("CEthComboBox"));
    // Every change of the current entry, by program or by the user.
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int i) { changeCurrentText(itemText(i)); });
    connect(this, &QComboBox::textActivated, this, &CEthComboBox::itemActivated);
    connect(m_pItemListWidget, qOverload<const QString&>(&CPageListWidget::currentItemChanged),
            this, qOverload<const QString&>(&CEthComboBox::changeCurrentItem));
    connect(m_pItemListWidget, qOverload<int>(&CPageListWidget::currentItemChanged), this,
            qOverload<int>(&CEthComboBox::changeCurrentItem));
}

int CEthComboBox::exactEntry(const QString& text) const
{
    return findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
}

void CEthComboBox::addItems(const QStringList& texts)
{
    if (texts == m_items)
        return;
    m_items = texts;
    m_dataByText.clear();
    m_pItemListWidget->clear();
    m_pItemListWidget->addItems(m_items);
    setVisibleItems(m_items, 0);
}

void CEthComboBox::addItems(const stEthComboBoxParam* param, int size)
{
    QStringList texts;
    for (int i = 0; i < size; ++i)
        texts << param[i].text;
    addItems(texts);
    for (int i = 0; i < size; ++i)
        m_dataByText.insert(param[i].text, param[i].data);
    attachData();
}

void CEthComboBox::attachData()
{
    for (int i = 0; i < count(); ++i) {
        const auto it = m_dataByText.constFind(QComboBox::itemText(i));
        if (it != m_dataByText.constEnd())
            setItemData(i, *it, Qt::UserRole);
    }
}

int CEthComboBox::getItemData(int index) const
{
    return itemData(index, Qt::UserRole).toInt();
}

void CEthComboBox::setCurrentDataIndex(int value)
{
    // The entry that carries the value names the item: with a filter on,
    // entry positions are not item positions.
    for (int i = 0; i < count(); ++i) {
        if (itemData(i, Qt::UserRole).isValid() && getItemData(i) == value) {
            const int item = int(m_items.indexOf(QComboBox::itemText(i)));
            if (item >= 0)
                setCurrentIndex(item);
            return;
        }
    }
}

void CEthComboBox::setCurrentIndex(int index)
{
    if (m_items.isEmpty()) {
        m_currentIndex = 0;
        return;
    }
    if (index < 0 || index >= m_items.size())
        index = 0;
    m_currentIndex = index;
    const int entry = exactEntry(m_items.at(index));
    QComboBox::setCurrentIndex(entry < 0 ? 0 : entry);
}

void CEthComboBox::setVisibleItems(const QList<int>& indexs, int current)
{
    m_currentIndex = current;
    m_pItemListWidget->setVisibleItems(indexs);
    m_pItemListWidget->setCurrentIndex(current);
}

void CEthComboBox::setInvisibleItems(const QList<int>& indexs, int current)
{
    QList<int> visible;
    for (int i = 0; i < m_items.size(); ++i) {
        if (!indexs.contains(i))
            visible << i;
    }
    setVisibleItems(visible, current);
}

void CEthComboBox::setVisibleItems(const QStringList& texts, int current)
{
    blockSignals(true);
    clear();
    if (current <= 0) {
        // Added unblocked, so the box reports its first entry.
        blockSignals(false);
        QComboBox::addItems(texts);
        attachData();
    } else {
        QComboBox::addItems(texts);
        attachData();
        blockSignals(false);
        setCurrentIndex(current);
    }
    QList<int> indexes;
    for (int i = 0; i < m_items.size(); ++i) {
        if (texts.contains(m_items.at(i)))
            indexes << i;
    }
    setVisibleItems(indexes, current);
}

void CEthComboBox::setVisibleItems(const QStringList& texts, const QString& current)
{
    setVisibleItems(texts, qMax(0, int(m_items.indexOf(current))));
}

void CEthComboBox::setVisibleItem(const QString& text)
{
    setVisibleItems(QStringList{text}, text);
}

void CEthComboBox::setTitle(const QString& title)
{
    m_pItemListWidget->setTitle(title);
}

void CEthComboBox::setFont(const QFont& font)
{
    const QString sheet = styleSheet();
    setStyleSheet(QString());
    QWidget::setFont(font);
    m_pItemListWidget->setFont(font);
    setStyleSheet(sheet);
}

void CEthComboBox::setAutoStyleEnabled(bool on)
{
    bIsAutoStyle = on;
    update();
}

void CEthComboBox::setWidgetStyle(const WidgetStyle& ws)
{
    if (!bIsAutoStyle)
        return;
    for (const Style& s : ws.styles) {
        if (s.field == Style::FieldAll)
            setFont(s.font);
    }
}

void CEthComboBox::showPopup()
{
    m_pItemListWidget->show(m_currentIndex);
    m_pItemListWidget->move(330, 240);
}

void CEthComboBox::hidePopup()
{
    QComboBox::hidePopup();
    m_pItemListWidget->hide();
}

void CEthComboBox::changeCurrentItem(int index)
{
    hidePopup();
    // A pick outside the list can only come from a stale picker: ignore it.
    if (index < 0 || index >= m_items.size())
        return;
    m_currentIndex = index;
    QComboBox::setCurrentIndex(exactEntry(m_items.at(index)));
    emit currentValueChanged(index);
    emit activated(index);
    emit currentItemActivated(index);
}

void CEthComboBox::changeCurrentItem(const QString& text)
{
    hidePopup();
    QComboBox::setCurrentIndex(exactEntry(text));
    emit currentValueChanged(text);
}

void CEthComboBox::changeCurrentText(const QString& text)
{
    changeCurrentItem(text);
}

void CEthComboBox::itemActivated(const QString& text)
{
    const int i = qMax(0, int(m_items.indexOf(text)));
    emit currentItemActivated(i);
    emit activated(i);
}

void CEthComboBox::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    QPainter p(this);
    QPen pen(Qt::black, 1);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Full width on purpose: the right edge falls just outside and is clipped.
    p.drawRect(QRect(0, 0, width(), height() - 1));
}
