// The parser of the kernel's device events, on any received bytes.
#include <stddef.h>
#include <stdint.h>

#include "uevent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const QByteArray message(reinterpret_cast<const char*>(data), int(size));
    const UeventKind kind = parseUevent(message);
    // A kind is only ever claimed for an add or remove message.
    if (kind != UeventKind::None && !message.startsWith("add@") && !message.startsWith("remove@"))
        __builtin_trap();
    (void)ueventText(kind);
    return 0;
}
