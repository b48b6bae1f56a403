/*
 * Paints one string on top of the plate that CWidget draws. The setters store a property and ask
 * for a repaint, and paintEvent turns text, colour, alignment and wrap mode into pixels. A widget
 * style can replace the font and colours in one call, but only while automatic styling is enabled.
 */
#include "clabel.h"

#include <QPainter>

CLabel::CLabel(QWidget* parent)
    : CWidget(parent)
{
    setFont(CWidgetStyle::getFont(-1));
}

CLabel::CLabel(const QString& text, QWidget* parent)
    : CLabel(parent)
{
    m_text = text;
}

quint32 CLabel::type() const
{
    return 0x10000;
}

void CLabel::setText(const QString& text)
{
    m_text = text;
    update();
}

void CLabel::setTextColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void CLabel::setTextSize(int points)
{
    // QFont takes only positive point sizes, so anything else leaves the current font in place.
    if (points <= 0)
        return;
    QFont f = font();
    f.setPointSize(points);
    setFont(f);
    update();
}

void CLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void CLabel::setWrapMode(WrapMode mode)
{
    m_wrapMode = mode;
    update();
}

void CLabel::setWidgetStyle(const WidgetStyle& ws)
{
    if (!isAutoStyleEnabled())
        return;
    for (const Style& s : ws.styles) {
        // The label takes entries for the name or for all fields. If several match, the last one
        // wins, and an invalid colour keeps the one already set.
        if (s.field != Style::FieldAll && s.field != Style::FieldName)
            continue;
        setFont(s.font);
        if (s.foregroundColor.isValid())
            m_textColor = s.foregroundColor;
        if (s.backgroundColor.isValid())
            setBackgroundColor(s.backgroundColor);
        if (s.borderColor.isValid())
            setBorderColor(s.borderColor);
    }
    update();
}

void CLabel::paintEvent(QPaintEvent* event)
{
    CWidget::paintEvent(event);
    if (m_text.isEmpty())
        return;
    const int b = getBorderWidth();
    // With a border of 1 on a 100 x 28 label, the clip is 98 x 26 and the text gets 94 pixels of
    // width, starting at x = 3.
    const QRect inside = rect().adjusted(b, b, -b, -b);
    // Text keeps two pixels off the side borders; the clip stays the inside.
    const QRect textRect = inside.adjusted(2, 0, -2, 0);
    // drawText takes alignment and wrapping together in one int.
    int flags = int(m_alignment);
    if (m_wrapMode == WordWrap || m_wrapMode == CustomWrap)
        flags |= Qt::TextWordWrap;
    else if (m_wrapMode == LineWrap)
        flags |= Qt::TextWrapAnywhere;
    QPainter p(this);
    p.setClipRect(inside);
    p.setFont(font());
    p.setPen(m_textColor);
    p.drawText(textRect, flags, m_text);
}
