// One batch of the 10GE driver over arbitrary bytes: bytes 0-1 the frame
// count, the rest the buffer. The walk ends, hands out only frames that lie
// wholly inside the buffer, one after the other, with lengths from 1 to
// 65,535, never more than the count (ASan guards the reads).
#include "teng_batch.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Seen {
    const uint8_t* begin;
    const uint8_t* end;
    const uint8_t* next;
    uint32_t frames;
};

bool take(const uint8_t* frame, size_t len, void* arg)
{
    Seen* s = static_cast<Seen*>(arg);
    if (len == 0 || len > 65535 || frame != s->next + 4 || frame + len > s->end || frame < s->begin)
        abort();
    s->next = frame + len;
    ++s->frames;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint32_t count = static_cast<uint32_t>(data[0]) << 8 | data[1];
    std::vector<uint8_t> buf(data + 2, data + size);
    Seen s = {buf.data(), buf.data() + buf.size(), buf.data(), 0};
    uint32_t walked = 0;
    tenGWalkBatch(buf.data(), buf.size(), count, take, &s, &walked);
    if (walked != s.frames || walked > count)
        abort();
    return 0;
}
