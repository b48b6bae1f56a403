/*
 * Sums the bytes as 16-bit words in memory order, folds the carries back in and complements the
 * result, which therefore needs no byte swap before it is stored.
 */
#include "inet_cksum.h"

#include <string.h>

uint16_t inet_cksum(const uint16_t* addr, int count)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(addr);
    uint64_t sum = 0;   // no carry is lost before the fold
    for (; count > 1; count -= 2, p += 2) {
        uint16_t word;
        memcpy(&word, p, 2);
        sum += word;
    }
    if (count == 1) {
        // The zero goes behind the last byte in memory, whatever the host's byte order.
        uint8_t last[2] = {*p, 0};
        uint16_t word;
        memcpy(&word, last, 2);
        sum += word;
    }
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}
