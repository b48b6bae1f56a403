// What the multi-field rows share: their strip layout and the 1:3 split.
#pragma once

#include <QHBoxLayout>
#include <QList>
#include <QWidget>

// A horizontal strip on `row`: no margins but 2 pixels below, no spacing.
inline QHBoxLayout* makeRowLayout(QWidget* row)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 2);
    layout->setSpacing(0);
    return layout;
}

// The name takes width / 4; the value cells share what the name leaves.
inline void splitOneToThree(int width, QWidget* name, const QList<QWidget*>& values)
{
    name->setFixedWidth(width / 4);
    if (values.isEmpty())
        return;
    const int each = (width - name->width()) / int(values.size());
    for (QWidget* v : values)
        v->setFixedWidth(each);
}
