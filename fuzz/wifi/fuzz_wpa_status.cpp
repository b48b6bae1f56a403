// STATUS replies over arbitrary bytes: the parser ends, reads nothing outside
// the reply (ASan), and a state it finds is one of the unit's numbers 0-255.
#include "wpa_status.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> reply(data, data + size);
    int state = -1;
    if (wpaParseState(reply.data(), reply.size(), &state) && (state < 0 || state > 255))
        abort();
    return 0;
}
