// The platform settings' language, from any file content.
#include <stddef.h>
#include <stdint.h>

#include "mainframe/common/source/commutils.h"

// Hands inputs of up to 65536 bytes to languageOfSettings and traps on a code outside
// LANGUAGE_ENGLISH to LANGUAGE_PORTUGUESE before langFileName gets it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const LanguageCode code =
        CUICommUtils::languageOfSettings(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    if (code < LANGUAGE_ENGLISH || code > LANGUAGE_PORTUGUESE)
        __builtin_trap();
    (void)CUICommUtils::langFileName(code);
    return 0;
}
