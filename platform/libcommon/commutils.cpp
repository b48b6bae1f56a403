/*
 * Answers platform queries from small state files that are looked up again on every call, so no
 * result is cached here.
 */
#include "commutils.h"

#include "platform_files.h"

#include <unistd.h>

namespace miscutils {

int CCommUtils::GetWEMModuleType()
{
    constexpr int kNoModule = 255;
    std::string text;
    long v;
    // The trim matters because parseLong accepts no trailing characters: the newline an editor
    // leaves would otherwise turn a valid code into 255.
    if (platform::readFile(platform::statePath("module_type"), &text, 64) != platform::ReadStatus::Ok ||
        !platform::parseLong(platform::trim(text), &v) || v < 0 || v > 255)
        return kNoModule;
    return static_cast<int>(v);
}

}  // namespace miscutils

bool GetAutoScriptFlag() { return access(platform::statePath("autoscript").c_str(), F_OK) == 0; }
