#include "clineedit.h"

#include <QMouseEvent>
#include <QPainter>

#include "cwidgetstyle.h"

CLineEdit::CLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // The frame is drawn by paintEvent, not by the style.
    setStyleSheet("border: 0px;");
    setFont(CWidgetStyle::getFont(-1));
    // Fills the height of the row it sits in, like the cells beside it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void CLineEdit::setRange(int min, int max)
{
    m_rangeEnabled = true;
    m_min = min;
    m_max = max;
}

void CLineEdit::setFont(const QFont& font)
{
    const QString sheet = styleSheet();
    setStyleSheet(QString());
    QWidget::setFont(font);
    setStyleSheet(sheet);
}

void CLineEdit::setTextColor(const QColor& color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
}

QColor CLineEdit::textColor() const
{
    return palette().color(QPalette::Text);
}

void CLineEdit::setBorderVisible(bool visible)
{
    m_borderVisible = visible;
    update();
}

void CLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_skpActive) {
        QLineEdit::mouseReleaseEvent(event);
        return;
    }
    // The release stops here: passed on, it would also ask the input method
    // for its keyboard, and the user would get two keyboards in a row.
    event->accept();
    if (event->button() != Qt::LeftButton || !isEnabled() || isReadOnly())
        return;
    const QString result = m_rangeEnabled
        ? CKeyPadFactory::accessKeyPad(m_title, text(), m_skpType, m_min, m_max, this)
        : CKeyPadFactory::accessKeyPad(m_title, text(), m_skpType, this);
    setText(result);
    emit textEdited(text());
}

void CLineEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (!m_borderVisible)
        return;
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
