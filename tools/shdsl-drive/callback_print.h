#pragma once

#include "shdsl_ui_interface.h"

#include <string>

namespace drive {

// One line for one engine callback: its name, the length and the key fields.
std::string describeCallback(SHDSL_CALLBACK_ID id, const void* data, int len);
// "RESULT" or "CALLBACK_RESULT" -> id; -1 when unknown.
int callbackIdByName(const std::string& name);
// The integer a callback carries for --until NAME=value (-1 when none).
long long callbackValue(SHDSL_CALLBACK_ID id, const void* data, int len);

}  // namespace drive
