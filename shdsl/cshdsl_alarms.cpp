#include "cshdsl_alarms.h"

void CSHDSL_Alarms::ShowResult() {}
