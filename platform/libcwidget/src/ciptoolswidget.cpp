#include "ciptoolswidget.h"

#include <QPainter>

#include "cwidgetstyle.h"

CIPToolsWidget::CIPToolsWidget(const QString& iface, int mode, bool flag, QWidget* parent)
    : CWidget(parent)
    , m_iface(iface)
    , m_mode(mode)
    , m_flag(flag)
{
    setWindowTitle(title());
    setFont(CWidgetStyle::getFont(-1));
    setBackgroundColor(Qt::white);
    setBorderColor(Qt::black);
    setBorderWidth(1);
    resize(659, 420);
}

bool CIPToolsWidget::initialize()
{
    return true;
}

QString CIPToolsWidget::title() const
{
    return tr("IP Tools") + QString::fromUtf8(" \u2013 ") + m_iface;
}

void CIPToolsWidget::paintEvent(QPaintEvent* event)
{
    CWidget::paintEvent(event);
    QPainter p(this);
    const QRect bar(1, 1, width() - 2, 30);
    p.fillRect(bar, CWidgetStyle::getColor(NameCellColor));
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(Qt::black);
    p.drawText(bar.adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, title());
}
