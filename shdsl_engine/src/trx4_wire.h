// Byte-level helpers the chip driver, the simulated chip and the firmware
// image builder share: the CRC the chip's RAM check computes, big-endian
// words of the image trailers, and the 4-byte IDC message header.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace trx4wire {

// CRC-32/ISO-HDLC (reflected 0x04C11DB7, init and final xor 0xFFFFFFFF),
// over bytes in the order the image holds them.
class Crc32 {
public:
    void update(const uint8_t* p, size_t n)
    {
        uint32_t c = state_;
        for (size_t i = 0; i < n; ++i)
            c = table()[(c ^ p[i]) & 0xFF] ^ (c >> 8);
        state_ = c;
    }
    void update(uint8_t b) { update(&b, 1); }
    uint32_t value() const { return state_ ^ 0xFFFFFFFFu; }

private:
    struct Table {
        uint32_t v[256];
        constexpr Table() : v()
        {
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t c = i;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                v[i] = c;
            }
        }
    };
    static const uint32_t* table()
    {
        static constexpr Table t;
        return t.v;
    }
    uint32_t state_ = 0xFFFFFFFFu;
};

inline uint32_t crc32(const uint8_t* p, size_t n)
{
    Crc32 c;
    c.update(p, n);
    return c.value();
}

inline uint32_t getBe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

inline void putBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline uint32_t getLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | p[0];
}

inline void putLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The IDC message header: payload length in words, 11-bit id, 11-bit
// transaction id, result code and the "more" bit.
struct IdcHeader {
    uint16_t id = 0;
    uint8_t words = 0;
    uint16_t tcid = 0x7FF;
    uint8_t rc = 0;
    bool more = false;
};

constexpr size_t kIdcHeaderSize = 4;
constexpr size_t kIdcMessageMax = 132;
constexpr uint16_t kTcidNone = 0x7FF;

inline void encodeHeader(const IdcHeader& h, uint8_t* out)
{
    out[0] = static_cast<uint8_t>((h.words & 0x1F) | (h.id & 7) << 5);
    out[1] = static_cast<uint8_t>(h.id >> 3);
    out[2] = static_cast<uint8_t>(h.tcid & 0xFF);
    out[3] = static_cast<uint8_t>(((h.tcid >> 8) & 7) | (h.rc & 0x0F) << 3 | (h.more ? 0x80 : 0));
}

// Decodes the header of a message of len bytes; false when fewer than four.
inline bool decodeHeader(const uint8_t* p, size_t len, IdcHeader* h)
{
    if (len < kIdcHeaderSize)
        return false;
    h->words = p[0] & 0x1F;
    h->id = static_cast<uint16_t>((p[1] << 3 | p[0] >> 5) & 0x7FF);
    h->tcid = static_cast<uint16_t>(p[2] | (p[3] & 7) << 8);
    h->rc = (p[3] >> 3) & 0x0F;
    h->more = (p[3] & 0x80) != 0;
    return true;
}

// The 11-bit id of a message without the type bits (9-10).
inline uint16_t idWithoutType(uint16_t id) { return id & 0x1FF; }

}  // namespace trx4wire
