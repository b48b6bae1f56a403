/*
 * Steps through length-prefixed frames and hands each to a callback until the count, the data or
 * the callback ends the walk.
 */
#include "teng_batch.h"

TenGBatchEnd tenGWalkBatch(const uint8_t* buf, size_t size, uint32_t count,
                           bool (*fn)(const uint8_t* frame, size_t len, void* ctx), void* ctx, uint32_t* walked)
{
    uint32_t n = 0;
    size_t off = 0;
    TenGBatchEnd end = TenGBatchEnd::Done;
    while (n < count) {
        // off never exceeds size, so the subtraction cannot wrap.
        if (size - off < 4) {
            end = TenGBatchEnd::PastBuffer;
            break;
        }
        // Bytes 0x05 0xDC give 1500.
        const size_t len = static_cast<size_t>(buf[off + 2]) << 8 | buf[off + 3];
        if (len == 0) {
            end = TenGBatchEnd::ZeroLength;
            break;
        }
        if (size - off - 4 < len) {
            end = TenGBatchEnd::PastBuffer;
            break;
        }
        // Counted before the call, so the frame on which fn stops is included.
        ++n;
        bool more = fn(buf + off + 4, len, ctx);
        off += 4 + len;
        if (!more)
            break;
    }
    if (walked)
        *walked = n;
    return end;
}
