/*
 * Sets the translated title and white background of two otherwise empty pages.
 */
#include "shdsl_loop.h"

CSHDSL_Loop_STUC::CSHDSL_Loop_STUC(QWidget* parent)
    : CTitledPage(tr("Loop STU-C"), Qt::white, parent)
{
}

CSHDSL_Loop_STUR::CSHDSL_Loop_STUR(QWidget* parent)
    : CTitledPage(tr("Loop STU-R"), Qt::white, parent)
{
}
