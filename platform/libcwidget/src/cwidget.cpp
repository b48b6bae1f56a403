/*
 * Base of the widgets here: it keeps a background colour, picture and border and paints them as a
 * plate under whatever a derived class draws. The size setters fix the size, so a layout cannot
 * stretch or shrink the widget afterwards. Several other methods are plain defaults that do
 * nothing or report success.
 */
#include "cwidget.h"

#include <QPainter>
#include <QPaintEvent>

void cwidgetPaintPlate(QWidget* widget, const QColor& bg, const QPixmap& picture,
                       const QColor& border, int borderWidth)
{
    // With nothing to draw, not even a painter is created.
    if (!bg.isValid() && picture.isNull() && borderWidth <= 0)
        return;
    // Every table cell of the pages is a plate, so it is painted with fills
    // only, the cheapest primitives of the raster engine: the same pixels as
    // an outlined rectangle, a fraction of the cost.
    const int w = widget->width();
    const int h = widget->height();
    QPainter p(widget);
    // The order matters: the picture covers the fill, and the border covers both.
    if (bg.isValid())
        p.fillRect(0, 0, w, h, bg);
    if (!picture.isNull())
        p.drawPixmap(0, 0, picture);
    if (borderWidth > 0) {
        // The border lies inside the widget: b pixels along each edge.
        const QColor c = border.isValid() ? border : bg;
        // A border wider than the widget is cut to the shorter side, so h - b and w - b below
        // cannot go negative: 40 on a 100 x 28 widget becomes 28.
        const int b = qMin(borderWidth, qMin(w, h));
        // The strips run top, bottom, left, right and overlap at the corners. On a 100 x 28 widget
        // with a border of 1, the bottom one lies at y = 27 and the right one at x = 99.
        p.fillRect(0, 0, w, b, c);
        p.fillRect(0, h - b, w, b, c);
        p.fillRect(0, 0, b, h, c);
        p.fillRect(w - b, 0, b, h, c);
    }
}

CWidget::CWidget(QWidget* parent)
    : QWidget(parent)
{
}

CWidget::~CWidget() = default;

quint32 CWidget::type() const
{
    return 0x10001;
}

void CWidget::apply()
{
    update();
}

bool CWidget::initialize()
{
    return true;
}

bool CWidget::load(const QString&)
{
    return true;
}

bool CWidget::save(const QString&)
{
    return true;
}

void CWidget::updateParm(void*, unsigned int)
{
}

void CWidget::setSize(int w, int h)
{
    QWidget::setFixedSize(w, h);
}

void CWidget::setSize(const QSize& size)
{
    setSize(size.width(), size.height());
}

void CWidget::setFixedSize(int w, int h)
{
    QWidget::setFixedSize(w, h);
}

void CWidget::setWidth(int w)
{
    QWidget::setFixedWidth(w);
}

void CWidget::setHeight(int h)
{
    QWidget::setFixedHeight(h);
}

void CWidget::clientWndStateChanged(int state)
{
    m_clientWndState = state;
}

void CWidget::translate()
{
}

void CWidget::updateWidgetStyle()
{
}

void CWidget::updateWindow(bool)
{
}

void CWidget::closeWindow()
{
}

void CWidget::setArrowKeyFocus(bool focus)
{
    m_arrowKeyFocus = focus;
}

bool CWidget::hasArrowKeyFocus() const
{
    return m_arrowKeyFocus;
}

void CWidget::setHighLight(bool on, QColor, QColor, QColor)
{
    m_highLight = on;
}

void CWidget::setBackgroundColor(const QColor& color)
{
    m_bgColor = color;
    update();
}

void CWidget::setBorderColor(const QColor& color)
{
    m_borderColor = color;
    update();
}

void CWidget::setBorderWidth(int width)
{
    // Negative widths are stored as 0, meaning no border.
    m_borderWidth = width < 0 ? 0 : width;
    update();
}

void CWidget::setBackground(const QPixmap& pixmap)
{
    m_bgPixmap = pixmap;
    update();
}

void CWidget::setAutoStyleEnabled(bool on)
{
    m_autoStyle = on;
    update();
}

void CWidget::paintEvent(QPaintEvent* event)
{
    // A derived class calls this before its own drawing, since the plate would otherwise cover it.
    QWidget::paintEvent(event);
    cwidgetPaintPlate(this, m_bgColor, m_bgPixmap, m_borderColor, m_borderWidth);
}
