#include "ethlineedit.h"

#include <QMouseEvent>
#include <QPainter>

CEthLineEdit::CEthLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setFixedHeight(28);
    setStyleSheet("border: 0px;");
    setWidgetStyle(CWidgetStyle::getWidgetStyle("CEthLineEdit"));
}

void CEthLineEdit::setSKPType(CKeyPadFactory::KeyPadType type)
{
    m_SKPType = type >= CKeyPadFactory::GenKeyPad && type <= CKeyPadFactory::IPv4KeyPad
        ? type
        : CKeyPadFactory::GenKeyPad;
}

void CEthLineEdit::setRange(int min, int max)
{
    bIsRangeEnable = true;
    m_minInt = min;
    m_maxInt = max;
}

void CEthLineEdit::setRange(const QString& min, const QString& max)
{
    bIsRangeEnable = true;
    m_minStr = min;
    m_maxStr = max;
}

void CEthLineEdit::setFont(const QFont& font)
{
    const QString sheet = styleSheet();
    setStyleSheet(QString());
    QWidget::setFont(font);
    setStyleSheet(sheet);
}

void CEthLineEdit::setAutoStyleEnabled(bool on)
{
    bIsAutoStyle = on;
    update();
}

void CEthLineEdit::setWidgetStyle(const WidgetStyle& ws)
{
    if (!bIsAutoStyle)
        return;
    for (const Style& s : ws.styles) {
        if (s.field == Style::FieldAll)
            setFont(s.font);
    }
}

void CEthLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (!bIsSKPActive)
        return;
    const QString result = bIsRangeEnable
        ? CKeyPadFactory::accessKeyPad(m_title, text(), m_SKPType, m_minInt, m_maxInt, this)
        : CKeyPadFactory::accessKeyPad(m_title, text(), m_SKPType, this);
    setText(result);
    emit textEdited(text());
}

void CEthLineEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
