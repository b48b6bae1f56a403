#include "cshdsl_summary.h"

void CSHDSL_Summary::slotResult() {}
