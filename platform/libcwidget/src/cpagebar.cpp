/*
 * Draws a strip with an arrow at each end and the page number between them, and turns touches on
 * the arrows into page changes. The owner builds the range with clear() and repeated addPage()
 * calls. Only a touch emits pageChanged, so an owner can set the index from code without getting
 * its own change back.
 */
#include "cpagebar.h"

#include <QMouseEvent>
#include <QPainter>

#include "cwidgetstyle.h"

CPageBar::CPageBar(QWidget* parent)
    : CWidget(parent)
{
    setFont(CWidgetStyle::getFont(-1));
    setFixedHeight(30);
}

void CPageBar::addPage()
{
    ++m_count;
    // The first page added becomes current; with no pages the index is -1.
    if (m_current < 0)
        m_current = 0;
    update();
}

void CPageBar::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_count)
        return;
    m_current = index;
    update();
}

void CPageBar::clear()
{
    m_count = 0;
    m_current = -1;
    update();
}

void CPageBar::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !rect().contains(event->pos()))
        return;
    // A touch between the arrows leaves the target unchanged, so the test below drops it, as it
    // does a step past either end.
    int target = m_current;
    if (event->pos().x() < ArrowWidth)
        target = m_current - 1;
    else if (event->pos().x() >= width() - ArrowWidth)
        target = m_current + 1;
    if (target == m_current || target < 0 || target >= m_count)
        return;
    m_current = target;
    update();
    emit pageChanged(m_current);
}

void CPageBar::paintEvent(QPaintEvent* event)
{
    CWidget::paintEvent(event);
    QPainter p(this);
    const int h = height();
    const int mid = h / 2;
    // At the height of 30 this gives 8; a lower bar shrinks the arrows to a third of its height.
    const int half = qMin(8, h / 3);
    auto arrow = [&](int tipX, int baseX, bool enabled) {
        const QPoint pts[3] = {QPoint(tipX, mid), QPoint(baseX, mid - half), QPoint(baseX, mid + half)};
        p.setPen(Qt::NoPen);
        p.setBrush(enabled ? QColor(Qt::black) : QColor(170, 170, 170));
        p.drawPolygon(pts, 3);
    };
    arrow(ArrowWidth / 2 - half, ArrowWidth / 2 + half, m_current > 0);
    arrow(width() - ArrowWidth / 2 + half, width() - ArrowWidth / 2 - half,
          m_current >= 0 && m_current + 1 < m_count);
    p.setPen(Qt::black);
    p.setFont(font());
    const QRect middle(ArrowWidth, 0, width() - 2 * ArrowWidth, h);
    // Pages count from 0 inside and from 1 on screen. An empty bar reads 0 / 0, because its index
    // is -1.
    p.drawText(middle, Qt::AlignCenter,
               tr("Page %1 / %2").arg(m_current + 1).arg(m_count));
}
