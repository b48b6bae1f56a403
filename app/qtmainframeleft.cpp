#include "qtmainframeleft.h"

#include "images.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
const QString kLedSprite = QStringLiteral(":image/BB_LIGHT_4states.png");
}

QLedLabel::QLedLabel(QWidget* parent, QString text) : QLabel(parent), m_text(text), isRedLed(LED_COLOR_GREY)
{
    registerImageResources();
}

QRect QLedLabel::lampRect(int color)
{
    switch (color) {
    case LED_COLOR_GREY: return QRect(1, 2, 19, 19);
    case LED_COLOR_GREEN: return QRect(20, 2, 19, 19);
    case LED_COLOR_RED: return QRect(58, 2, 19, 19);
    default: return QRect(39, 2, 19, 19);  // orange, and any unknown value
    }
}

void QLedLabel::SETLED(LED_COLOR val)
{
    isRedLed = val;
    update(QRect(0, 0, 19, 19));
}

void QLedLabel::paintEvent(QPaintEvent* e)
{
    QLabel::paintEvent(e);
    QPainter painter(this);
    const QPixmap lamp = spriteCutout(kLedSprite, lampRect(isRedLed));
    if (!lamp.isNull())
        painter.drawPixmap(0, 0, lamp);

    // Bold 13 points as a rule; a caption wider than the label (a wide
    // default font) steps down until it fits instead of being cut off.
    QFont font = QFont();
    font.setBold(true);
    font.setPointSize(13);
    const int room = width() - 26;  // one column clear at the right
    while (font.pointSize() > 7 && QFontMetrics(font).horizontalAdvance(m_text) > room)
        font.setPointSize(font.pointSize() - 1);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(25, 13, m_text);
}
