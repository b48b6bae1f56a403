#include "cshdsl_errors.h"

void CSHDSL_Errors::ShowResult() {}
