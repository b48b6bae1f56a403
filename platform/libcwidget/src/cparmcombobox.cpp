/*
 * A parameter row whose value is chosen from a list in a pop-up. A touch on the value cell fills
 * the picker and shows it centred over the window; the pick comes back through setCurrentIndex,
 * which updates the cell and emits currentIndexChanged. The index is -1 exactly when the list is
 * empty, and otherwise lies within it.
 */
#include "cparmcombobox.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>

#include "cpagelistwidget.h"

namespace {

// The value cell: the current item with a small down arrow at its right end,
// so that the row reads as a choice.
class ChoiceCell : public CLabel {
public:
    using CLabel::CLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The label paints its background first; drawn earlier, the arrow would be covered.
        CLabel::paintEvent(event);
        QPainter p(this);
        const int cx = width() - 12;
        const int cy = height() / 2;
        const QPoint arrow[3] = {QPoint(cx - 5, cy - 3), QPoint(cx + 5, cy - 3), QPoint(cx, cy + 3)};
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPolygon(arrow, 3);
    }
};

}  // namespace

CParmComboBox::CParmComboBox(const QString& name, const QStringList& items, const QString& initial,
                             QWidget* parent)
    : CParmRow(name, parent)
    , m_items(items)
{
    // indexOf gives -1 for an unknown initial text, and qMax turns that into the first item.
    m_current = m_items.isEmpty() ? -1 : qMax(0, int(m_items.indexOf(initial)));
    m_pValue = new ChoiceCell(this);
    m_pValue->setBorderWidth(1);
    m_pValue->setBorderColor(Qt::black);
    m_pValue->setBackgroundColor(Qt::white);
    m_pValue->setTextColor(Qt::blue);
    setValueCell(m_pValue);
    m_pPicker = new CPageListWidget(this);
    m_pPicker->setTitle(name);
    m_pPicker->hide();
    connect(m_pPicker, qOverload<int>(&CPageListWidget::currentItemChanged), this,
            &CParmComboBox::setCurrentIndex);
    showCurrent();
}

// Replaces the whole list. The position is kept if it still exists, otherwise the first item is
// taken: position 4 becomes 0 in a list of three, and the signal tells of the change.
void CParmComboBox::addItems(const QStringList& items)
{
    if (items == m_items)
        return;
    const int old = m_current;
    m_items = items;
    if (m_items.isEmpty())
        m_current = -1;
    else if (m_current < 0 || m_current >= m_items.size())
        m_current = 0;
    showCurrent();
    if (m_current != old)
        emit currentIndexChanged(m_current);
}

QString CParmComboBox::itemText(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : QString("");
}

void CParmComboBox::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_items.size()) {
        qDebug() << "CParmComboBox:" << name() << "has no item" << index;
        return;
    }
    // Picking the item already shown emits nothing.
    if (index == m_current)
        return;
    m_current = index;
    showCurrent();
    emit currentIndexChanged(m_current);
}

void CParmComboBox::showCurrent()
{
    m_pValue->setText(currentText());
}

void CParmComboBox::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // The cell's geometry is in the row's coordinates, as is the event position, so a touch on the
    // name opens nothing.
    if (event->button() != Qt::LeftButton || !isEnabled()
        || !m_pValue->geometry().contains(event->pos()) || m_items.isEmpty())
        return;
    // The picker's addItems appends, so the previous items must go first. Clearing also resets its
    // filter.
    m_pPicker->clear();
    m_pPicker->addItems(m_items);
    m_pPicker->show(m_current);
    // Centred over the window the row is in.
    const QWidget* top = window();
    // show() has just fixed the picker's size for this list, so the centring must come after it.
    const QPoint centre = top->mapToGlobal(top->rect().center());
    m_pPicker->move(centre - QPoint(m_pPicker->width() / 2, m_pPicker->height() / 2));
}
