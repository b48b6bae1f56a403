#include "cshdsl_linestatus.h"

CSHDSL_LineStatus::CSHDSL_LineStatus(QWidget* parent)
    : CEthWidget(parent)
{
    setBackgroundColor(Qt::white);
}

void CSHDSL_LineStatus::updateParm(void*, size_t) {}

void CSHDSL_LineStatus::saveResult(FILE*, int) {}

void CSHDSL_LineStatus::ShowResult() {}
