/*
 * Both virtuals do nothing by default; a derived page overrides what it needs.
 */
#include "shdsl_resultpage.h"

CSHDSL_ResultPage::CSHDSL_ResultPage(QWidget* parent)
    : CEthWidget(parent)
{
    setBackgroundColor(Qt::white);
}

void CSHDSL_ResultPage::updateParm(void*, size_t) {}

void CSHDSL_ResultPage::saveResult(FILE*, int) {}
