#include "ccmpage.h"

CCCMPage::CCCMPage(QWidget* parent)
    : CTitledPage(tr("EFM OAM"), QColor(99, 94, 128), parent)
{
}
