#include "ethstackedwidget.h"

#include "ethwidget.h"

CEthStackedWidget::CEthStackedWidget(QWidget* parent)
    : QStackedWidget(parent)
{
}

bool CEthStackedWidget::initialize()
{
    return true;
}

void CEthStackedWidget::setCurrentIndex(int index)
{
    // A page carries its own class name, so ask whether it is a CEthWidget at
    // all rather than comparing names.
    QWidget* page = widget(index);
    if (page && page->inherits("CEthWidget"))
        static_cast<CEthWidget*>(page)->apply();
    QStackedWidget::setCurrentIndex(index);
}
