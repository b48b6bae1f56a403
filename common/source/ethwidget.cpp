/*
 * Provides the common base of the widgets here: it keeps background, border and profile name,
 * paints the plate and draws histogram bars. The appearance setters store a value and schedule a
 * repaint, and paintEvent() paints from what is stored. Hooks such as initChild() and updateParm()
 * do nothing here, so callers can use them on any derived widget.
 */
#include "ethwidget.h"

#include <QPainter>
#include <QPolygonF>

#include "cwidget.h"

CEthWidget::CEthWidget(QWidget* parent)
    : QWidget(parent)
{
}

CEthWidget::~CEthWidget() = default;

quint32 CEthWidget::type() const
{
    return 0x10063;
}

// Child set-up comes before the repaint, so that the paint shows its result.
void CEthWidget::apply()
{
    initChild();
    update();
}

bool CEthWidget::initialize()
{
    return true;
}

void CEthWidget::initChild()
{
}

// Only the name is remembered; nothing is read, and the result is true for any name. save() does
// the same.
bool CEthWidget::load(const QString& name)
{
    m_profile = name;
    return true;
}

bool CEthWidget::save(const QString& name)
{
    m_profile = name;
    return true;
}

void CEthWidget::updateParm(void*, size_t)
{
}

// The explicit QWidget:: goes straight to Qt. CEthTabWidget::setFixedSize() calls setSize(), which
// ends here without a way back into an override.
void CEthWidget::setSize(int w, int h)
{
    QWidget::setFixedSize(w, h);
}

void CEthWidget::setFixedSize(int w, int h)
{
    QWidget::setFixedSize(w, h);
}

void CEthWidget::setWidth(int w)
{
    QWidget::setFixedWidth(w);
}

void CEthWidget::setHeight(int h)
{
    QWidget::setFixedHeight(h);
}

void CEthWidget::setBackgroundColor(const QColor& color)
{
    m_bgColor = color;
    update();
}

void CEthWidget::setBorderColor(const QColor& color)
{
    m_borderColor = color;
    update();
}

// A negative width is stored as 0.
void CEthWidget::setBorderWidth(int width)
{
    m_borderWidth = width < 0 ? 0 : width;
    update();
}

void CEthWidget::setBackground(const QPixmap& pixmap)
{
    m_bgPixmap = pixmap;
    update();
}

void CEthWidget::setAutoStyleEnabled(bool on)
{
    bIsAutoStyle = on;
    update();
}

// Takes only the font, and only from entries that apply to all fields; with several such entries
// the last one wins. Nothing happens while automatic styling is off.
void CEthWidget::setWidgetStyle(const WidgetStyle& ws)
{
    if (!bIsAutoStyle)
        return;
    for (const Style& s : ws.styles) {
        if (s.field == Style::FieldAll)
            setFont(s.font);
    }
}

// Derived classes call this first and paint on top, as CEthTabLabel does; called last, the plate
// could cover their drawing.
void CEthWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    cwidgetPaintPlate(this, m_bgColor, m_bgPixmap, m_borderColor, m_borderWidth);
}

void CEthWidget::drawHistm(QPainter* painter, float x, float y, float w, float h,
                           const QString& text, const QColor& color, HistmTextFlag flag)
{
    // The depth is fixed at 10 pixels up and to the right. A bar at (20, 50), 30 wide and 100
    // high, has its front from (20, 50) to (50, 150) and its back top edge from (30, 40) to (60,
    // 40), so the caller must leave that room.
    const QPolygonF front({QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h)});
    const QPolygonF top({QPointF(x, y), QPointF(x + 10, y - 10), QPointF(x + w + 10, y - 10),
                         QPointF(x + w, y)});
    const QPolygonF side({QPointF(x + w, y), QPointF(x + w + 10, y - 10),
                          QPointF(x + w + 10, y + h - 10), QPointF(x + w, y + h)});
    painter->setBrush(QBrush(color, Qt::SolidPattern));
    painter->setPen(Qt::black);
    painter->drawPolygon(front);
    painter->drawPolygon(top);
    painter->drawPolygon(side);
    if (text.isEmpty())
        return;
    int flags = Qt::AlignHCenter | Qt::AlignTop;
    QString shown = text;
    if (flag == TEXT_WORDWRAP) {
        // Counts 10 pixels a character: in a bar 30 wide, 3 characters stay on one line, while 4
        // need 40 and are stacked.
        flags |= Qt::TextWordWrap;
    } else if (10.0f * float(text.size()) > w) {
        // Too wide for the bar: one character a line, down the bar.
        shown.clear();
        for (QChar c : text)
            shown += QString(c) + '\n';
    }
    painter->setPen(Qt::black);
    painter->drawText(QRect(int(x), int(y), int(w), int(h)), flags, shown);
}

// The parameter block is read without a test, so it must not be null.
void CEthWidget::drawHistm(QPainter* painter, const HistmParam* param, HistmTextFlag flag)
{
    drawHistm(painter, param->x, param->y, param->w, param->h, param->text, param->color, flag);
}
