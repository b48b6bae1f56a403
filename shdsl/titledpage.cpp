/*
 * Paints a page with a thin white frame and a title bar across its top.
 */
#include "titledpage.h"

#include <QPainter>

CTitledPage::CTitledPage(const QString& title, const QColor& background, QWidget* parent)
    : CEthWidget(parent)
    , m_title(title)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setBackgroundColor(background);
    setBorderColor(Qt::white);
    setBorderWidth(1);
    setGeometry(0, 60, 659, 420);
}

void CTitledPage::paintEvent(QPaintEvent* event)
{
    // The base paints first, so the bar and title land on top of it.
    CEthWidget::paintEvent(event);
    QPainter p(this);
    // Inset by the border: at width 659 the bar covers x 1 to 657.
    const QRect bar(1, 1, width() - 2, 30);
    p.fillRect(bar, CWidgetStyle::getColor(NameCellColor));
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(Qt::black);
    p.drawText(bar.adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, m_title);
}
