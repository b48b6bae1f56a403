// Free text in the port's key='value' files (host names, vendor classes, the
// PPP user): '%', the quote, CR, LF and other control characters are written
// as %XX and decoded on load, so any text survives the round trip; plain text
// is written unchanged.
#pragma once

#include <stddef.h>

#include <string>

std::string connTextEncode(const char* text);
// Decodes text into out (size bytes, always terminated); a '%' not followed
// by two hexadecimal digits stays as it is. Returns the decoded length.
size_t connTextDecode(const char* text, char* out, size_t size);
