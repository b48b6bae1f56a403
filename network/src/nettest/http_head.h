// The head of an HTTP answer: where it ends, and what of it the download
// needs (status, reason, body length or chunked framing, redirect target).
//
// Everything works on (pointer, length): a NUL inside a head is just a byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// Finds the empty line that ends a head within text[0, length): two line
// ends in a row, each CR LF or a lone LF.
// On success *out points just behind it and the result is 0; else -1.
int httphd_find_tail(const char* text, size_t length, const char** out);

// Takes one line of text[0, length): it ends at CR LF or a lone LF. *start is
// set to the line, *next behind its end. Returns a new terminated copy of the
// line without its end (free() it), or null when the length is used up.
char* httphd_get_line(const char* text, size_t length, const char** start, const char** next);

namespace nettest {

// Largest head the download accepts.
constexpr size_t kHeadMax = 8u << 20;

// Searches buf[0, len) for the end of a head, looking only at bytes not
// searched before: *searched is where the last search stopped (start with 0).
// Returns the offset just behind the blank line, or 0 when it is not there.
size_t findHeadEnd(const char* buf, size_t len, size_t* searched);

struct HttpHead {
    int status = -1;             // -1: no status line parsed
    std::string reason;          // kept when under 256 characters
    int64_t contentLength = -1;  // -1: none
    bool chunked = false;        // chunked is the last transfer coding
    bool transferEncoding = false;
    bool hasLocation = false;
    std::string location;
};

enum class HeadVerdict {
    Ok,
    BadLength,      // Content-Length not all digits, too large, or duplicates disagree
    BadStatus,      // the first line is no HTTP/1.x status line
};

// Parses head[0, len) (the blank line included or not). The status line is
// "HTTP/d.d SP code [SP reason]", the reason possibly empty; any other first
// line is BadStatus, and no header is read. A body length comes from
// Content-Length unless a Transfer-Encoding is present: then chunked framing
// (when chunked is the last coding) or the connection's close ends the body.
HeadVerdict parseHttpHead(const char* head, size_t len, HttpHead* out);

// The body length the download waits for: -1 when it runs to the close or
// is framed by chunks.
int64_t httpBodyLength(const HttpHead& head);

}  // namespace nettest
