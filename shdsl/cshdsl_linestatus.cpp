#include "cshdsl_linestatus.h"

void CSHDSL_LineStatus::ShowResult() {}
