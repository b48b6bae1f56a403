#include "cshdsl_alarms.h"

CSHDSL_Alarms::CSHDSL_Alarms(QWidget* parent)
    : CEthWidget(parent)
{
    setBackgroundColor(Qt::white);
}

void CSHDSL_Alarms::updateParm(void*, size_t) {}

void CSHDSL_Alarms::saveResult(FILE*, int) {}

void CSHDSL_Alarms::ShowResult() {}
