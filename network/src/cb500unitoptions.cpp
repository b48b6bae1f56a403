#include "cb500unitoptions.h"

CB500UnitOptions::CB500UnitOptions() = default;
CB500UnitOptions::~CB500UnitOptions() = default;

int CB500UnitOptions::selfInit(const void*) { return 0; }
