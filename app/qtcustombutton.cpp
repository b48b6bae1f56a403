#include "qtcustombutton.h"

#include "images.h"

#include <QMouseEvent>
#include <QPainter>

QtCustomButton::QtCustomButton(QWidget* parent, QtCustomButtonStyle* style)
    : QPushButton(parent), m_style(style), m_state(normal)
{
    registerImageResources();
}

QtCustomButton::~QtCustomButton()
{
    delete m_style;
}

void QtCustomButton::setButtonStyle(QtCustomButtonStyle* style)
{
    if (m_style && m_style != style)
        delete m_style;
    m_style = style;
    update();
}

// The push button's own press and release handling is left out on purpose:
// the button never takes the standard "down" look and emits neither pressed()
// nor released(); a release anywhere counts as a click.
void QtCustomButton::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    m_state = focused;
    update();
}

void QtCustomButton::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    m_state = pushed;
    update();
    emit clicked(false);
}

void QtCustomButton::enterEvent(QEvent*)
{
}

// The idle look shows at the next repaint; leaving asks for none.
void QtCustomButton::leaveEvent(QEvent*)
{
    m_state = normal;
}

void QtCustomButton::paintEvent(QPaintEvent* e)
{
    QPushButton::paintEvent(e);
    if (!m_style)
        return;

    QPainter painter(this);
    const BtnIconList icons = m_style->getBtnIcon(m_state);
    for (const BtnIcon_t& icon : icons) {
        const QRect src(icon.x, icon.y, icon.w, icon.h);
        const QPixmap cut = spriteCutout(icon.filePath, src);
        if (cut.isNull())
            continue;
        const QPoint at = icon.bDefaultLocation ? QPoint(0, 0) : QPoint(icon.drawX, icon.drawY);
        if (m_style->m_bSetMask) {
            // Setting a mask repaints the widget, so set it only when the
            // shape really changes; otherwise painting would never end.
            const QString key = spriteKey(icon.filePath, src) + QStringLiteral("@%1,%2").arg(at.x()).arg(at.y());
            if (key != m_maskKey) {
                m_maskKey = key;
                setMask(QRegion(spriteCutoutMask(icon.filePath, src)).translated(at));
            }
        }
        painter.drawPixmap(at, cut);
    }

    const Btntext_t* t = m_style->getBtnText();
    painter.setFont(t->font);
    if (t->bUsingColor)
        painter.setPen(t->color);
    painter.drawText(t->x, t->y, t->text);
}

QtCustomButtonStyle::QtCustomButtonStyle() : m_bSetMask(false)
{
}

void QtCustomButtonStyle::setBtnIcon(QtCustomButton::_BtnState state, BtnIcon_t icon)
{
    m_map[state].append(icon);
}

void QtCustomButtonStyle::setBtnIcon(QtCustomButton::_BtnState state, BtnIconList icons)
{
    m_map[state] = icons;
}

BtnIconList QtCustomButtonStyle::getBtnIcon(QtCustomButton::_BtnState state) const
{
    return m_map.value(state);
}

void QtCustomButtonStyle::clearBtnIcon()
{
    m_map.clear();
}

void QtCustomButtonStyle::setBtnText(Btntext_t text)
{
    m_textInfo = text;
}

void QtCustomButtonStyle::clearBtnText()
{
    m_textInfo.text.clear();
    m_textInfo.x = 0;
    m_textInfo.y = 0;
    m_textInfo.bUsingColor = 0;
}

QtCustomButtonStyle* QtCustomButtonStyle::clone() const
{
    QtCustomButtonStyle* copy = new QtCustomButtonStyle;
    copy->m_map = m_map;
    copy->m_textInfo = m_textInfo;
    copy->m_bSetMask = m_bSetMask;
    return copy;
}
