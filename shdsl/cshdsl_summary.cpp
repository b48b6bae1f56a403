#include "cshdsl_summary.h"

CSHDSL_Summary::CSHDSL_Summary(QWidget* parent)
    : CEthWidget(parent)
{
    setBackgroundColor(Qt::white);
}

void CSHDSL_Summary::updateParm(void*, size_t) {}

void CSHDSL_Summary::saveResult(FILE*, int) {}

void CSHDSL_Summary::slotResult() {}
