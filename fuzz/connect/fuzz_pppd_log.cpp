// pppd's log as the job reads it: the stream (after the first byte) cut into
// reads at points the first bytes choose. Every line of at most 511 bytes
// arrives once and whole, in order; nothing of a longer line arrives.
#include "pppd_wire.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t step = 1 + data[0] % 97;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t len = size - 1;
    // What must arrive: the complete lines that fit.
    std::vector<std::string> want;
    size_t start = 0;
    for (size_t i = 0; i < len; ++i)
        if (text[i] == '\n') {
            if (i - start <= PppdLogSplitter::kLineMax)
                want.emplace_back(text + start, i - start);
            start = i + 1;
        }
    std::vector<std::string> got;
    PppdLogSplitter s;
    for (size_t at = 0; at < len; at += step)
        s.feed(text + at, len - at < step ? len - at : step, [&](const char* line) { got.emplace_back(line); });
    if (got.size() != want.size())
        abort();
    for (size_t k = 0; k < got.size(); ++k) {
        // A NUL inside a line ends its C string; what precedes it matches.
        const std::string& w = want[k];
        if (got[k] != w.substr(0, strnlen(w.c_str(), w.size())))
            abort();
    }
    if (s.pending() > PppdLogSplitter::kLineMax)
        abort();
    return 0;
}
