#include "ethlabel.h"

CEthLabel::CEthLabel(QWidget* parent)
    : CLabel(parent)
{
    setWidgetStyle(CWidgetStyle::getWidgetStyle("CEthLabel"));
    setTextSize(9);
    setTextColor(Qt::black);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAutoStyleEnabled(true);
    setHeight(28);
    setBorderWidth(1);
}

CEthLabel::CEthLabel(const QString& text, QWidget* parent)
    : CEthLabel(parent)
{
    setText(text);
}
