// Stand-in for the chassis platform library: the plugged module's type and
// the automation-script flag.
//   "<root>/run/platform/module_type"  the module-type code (255 when the
//                                      file is missing or not a number 0..255)
//   "<root>/run/platform/autoscript"   present: an automation script runs
#pragma once

namespace miscutils {

class CCommUtils {
public:
    static int GetWEMModuleType();
};

}  // namespace miscutils

bool GetAutoScriptFlag();
