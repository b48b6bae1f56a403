#include "cshdsl_errors.h"

CSHDSL_Errors::CSHDSL_Errors(QWidget* parent)
    : CEthWidget(parent)
{
    setBackgroundColor(Qt::white);
}

void CSHDSL_Errors::updateParm(void*, size_t) {}

void CSHDSL_Errors::saveResult(FILE*, int) {}

void CSHDSL_Errors::ShowResult() {}
