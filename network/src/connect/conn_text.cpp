/*
 * Turns text into the %XX form and back, one byte at a time and with no shared state; decoding is
 * lenient, so text without a valid escape passes through as it is.
 */
#include "conn_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

std::string connTextEncode(const char* text)
{
    std::string out;
    if (!text)
        return out;
    // Read as unsigned: with a signed char, bytes from 0x80 up would be negative and fall under
    // the 0x20 test.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '%' || *p == '\'' || *p < 0x20 || *p == 0x7F) {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", *p);
            out += hex;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out;
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

size_t connTextDecode(const char* text, char* out, size_t size)
{
    if (!out || size == 0)
        return 0;
    size_t n = 0;
    for (const char* p = text ? text : ""; *p && n + 1 < size;) {
        int hi = p[0] == '%' ? hexValue(p[1]) : -1;
        int lo = hi >= 0 ? hexValue(p[2]) : -1;
        // %27 gives 2 << 4 | 7 = 39, the quote; %00 stays as three characters, since a zero byte
        // would end the string early.
        if (lo >= 0 && (hi << 4 | lo) != 0) {
            out[n++] = static_cast<char>(hi << 4 | lo);
            p += 3;
        } else {
            out[n++] = *p++;
        }
    }
    out[n] = '\0';
    return n;
}
