// pppd log text of arbitrary bytes in arbitrary chunks through the dial-up
// adapter's follower and line parser. Each record is one read. Every line
// handed on is whole (no line end inside, at most 510 bytes), the text kept
// or handed on never exceeds what came in, and the parsed values stay
// within their fields.
#include "fuzz_common.h"
#include "ppp_dialup_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pppdlog::Follower f;
    size_t in = 0, out = 0, dropped = 0;
    pppfuzz::Cursor cur{data, size};
    uint8_t sel;
    const uint8_t* chunk;
    size_t len;
    while (cur.next(&sel, &chunk, &len)) {
        in += len;
        dropped += f.feed(reinterpret_cast<const char*>(chunk), len, [&](const char* line) {
            const size_t n = strlen(line);
            if (n > pppdlog::kBufferSize - 2 || strchr(line, '\n'))
                abort();
            out += n + 1;
            const pppdlog::Event e = pppdlog::parseLine(line);
            if (strnlen(e.device, sizeof e.device) > pppdlog::kDeviceMax)
                abort();
            if (e.kind == pppdlog::Kind::kConnect && (e.unit < 0 || e.device[0] == '\0'))
                abort();
            const char* shown = pppdlog::loggable(line);
            if (shown != line && strcmp(shown, "<redacted>") != 0)
                abort();
        });
        if (f.pending() > pppdlog::kBufferSize - 1)
            abort();
    }
    // Line ends may be dropped with their lines' text; nothing is invented.
    if (out + dropped + f.pending() > in)
        abort();
    return 0;
}
