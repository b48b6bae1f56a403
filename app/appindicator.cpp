/*
 * Holds the message in m_text and repaints from it: the base class paints first, then the text
 * goes on top unless it is empty.
 */
#include "appindicator.h"

#include "cwidgetstyle.h"

#include <QPainter>

CAppIndicator::CAppIndicator(QWidget* parent) : CWidget(parent)
{
    setSize(70, 60);
}

void CAppIndicator::setText(const QString& text)
{
    m_text = text;
    update();
}

QRect CAppIndicator::textRect(const QRect& r)
{
    // For the 70 x 60 widget this gives (1, 28, 70, 30), so the text occupies rows 28 to 57.
    return QRect(r.x() + 1, r.y() + 28, r.width(), r.height() / 2);
}

void CAppIndicator::mousePressEvent(QMouseEvent* e)
{
    CWidget::mousePressEvent(e);
    emit clicked();
}

void CAppIndicator::paintEvent(QPaintEvent* e)
{
    CWidget::paintEvent(e);
    if (m_text.isEmpty())
        return;
    QPainter p(this);
    p.setFont(CWidgetStyle::getFont(IndicatorFont));
    p.setPen(Qt::black);
    // Centred both ways, no wrapping: a long message is cut at both sides.
    p.drawText(textRect(rect()), Qt::AlignCenter, m_text);
}
