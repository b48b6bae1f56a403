/*
 * Finds the end of an HTTP head in a growing buffer and parses the finished head into an HttpHead.
 * findHeadEnd is called again as bytes arrive and carries its position in *searched; parseHttpHead
 * then runs once over the bytes up to the returned offset. It walks line by line with lineEnd,
 * takes the status line first and picks out the few headers that decide body framing and
 * redirects. httpBodyLength condenses the framing into one number. The two httphd_ functions offer
 * the same search and line splitting to C-style callers.
 */
#include "http_head.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One line of [p, end): returns its end (without CR LF or LF); *next is behind it.
const char* lineEnd(const char* p, const char* end, const char** next)
{
    // memchr with a length, not a string search, so a NUL does not end the line. Without an LF the
    // rest of the text is the line and *next is end, which also ends the caller's loop.
    const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!nl) {
        *next = end;
        return end;
    }
    *next = nl + 1;
    // For "abc\r\n" the line ends at offset 3 and *next is 5. The nl > p test keeps an LF at the
    // very start from looking at the byte before the text.
    return (nl > p && nl[-1] == '\r') ? nl - 1 : nl;
}

bool equalNoCase(const char* a, size_t alen, const char* b)
{
    // Comparing the lengths first rules out a match on a mere prefix.
    return alen == strlen(b) && strncasecmp(a, b, alen) == 0;
}

}  // namespace

int httphd_find_tail(const char* text, size_t length, const char** out)
{
    size_t searched = 0;
    size_t end = text ? nettest::findHeadEnd(text, length, &searched) : 0;
    if (end == 0)
        return -1;
    if (out)
        *out = text + end;
    return 0;
}

char* httphd_get_line(const char* text, size_t length, const char** start, const char** next)
{
    if (!text || length == 0)
        return nullptr;
    const char* n = nullptr;
    const char* e = lineEnd(text, text + length, &n);
    size_t len = static_cast<size_t>(e - text);
    // One byte more than the line, for the terminator. When this fails, *start and *next stay
    // unset.
    char* copy = static_cast<char*>(malloc(len + 1));
    if (!copy)
        return nullptr;
    memcpy(copy, text, len);
    copy[len] = '\0';
    if (start)
        *start = text;
    if (next)
        *next = n;
    return copy;
}

namespace nettest {

size_t findHeadEnd(const char* buf, size_t len, size_t* searched)
{
    // The head ends at an empty line: a line end (CR LF, or a lone LF)
    // right behind another. Every LF that can still start one lies within
    // the last two bytes of the previous search.
    size_t at = *searched;
    while (at < len) {
        const char* nl = static_cast<const char*>(memchr(buf + at, '\n', len - at));
        if (!nl)
            break;
        size_t i = static_cast<size_t>(nl - buf);
        if (i + 1 < len && buf[i + 1] == '\n') {
            *searched = i + 2;
            return i + 2;
        }
        // In "A\r\n\r\n" the first LF is at 2 with CR LF behind it, so the result is 5.
        if (i + 2 < len && buf[i + 1] == '\r' && buf[i + 2] == '\n') {
            *searched = i + 3;
            return i + 3;
        }
        at = i + 1;
    }
    *searched = len >= 2 ? len - 2 : 0;
    // The next search starts two bytes before the end, because those may be the LF and CR of an
    // unfinished blank line. With 100 bytes searched it resumes at 98 and completes the match when
    // the LF arrives at 100.
    return 0;
}

namespace {

// The status line: "HTTP/" digit "." digit, blanks, a three-digit code, and
// an optional reason behind blanks (it may be empty).
bool parseStatusLine(const char* p, const char* e, HttpHead* out)
{
    // The length test comes first and makes the fixed indexes up to 7 valid.
    if (e - p < 8 || strncmp(p, "HTTP/", 5) != 0 || !isDigit(p[5]) || p[6] != '.' || !isDigit(p[7]))
        return false;
    p += 8;
    if (p == e || !isBlank(*p))
        return false;
    while (p < e && isBlank(*p))
        ++p;
    if (e - p < 3 || !isDigit(p[0]) || !isDigit(p[1]) || !isDigit(p[2]))
        return false;
    const int code = (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
    p += 3;
    // Holds the code to exactly three digits: "2000" is refused, "200" at the line end is
    // accepted.
    if (p < e && !isBlank(*p))
        return false;
    while (p < e && isBlank(*p))
        ++p;
    out->status = code;
    // A longer reason is left out, but the status line still counts as valid.
    if (e - p < 256)
        out->reason.assign(p, static_cast<size_t>(e - p));
    return true;
}

bool parseLength(const char* p, size_t len, int64_t* out)
{
    if (len == 0)
        return false;
    int64_t v = 0;
    for (size_t i = 0; i < len; ++i) {
        if (!isDigit(p[i]))
            return false;
        int d = p[i] - '0';
        // Tests before multiplying, so v cannot overflow. At v = 922337203685477580 the digit 7
        // still passes and gives INT64_MAX, while 8 is refused.
        if (v > (INT64_MAX - d) / 10)
            return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

// Whether the last coding of a Transfer-Encoding value is "chunked".
bool lastCodingChunked(const char* p, const char* e)
{
    // Moves behind the last comma, so "gzip, chunked" compares "chunked" and "chunked, gzip"
    // compares "gzip". A parameter behind ';' is not part of the name.
    const char* comma = p;
    for (const char* q = p; q < e; ++q)
        if (*q == ',')
            comma = q + 1;
    while (comma < e && isBlank(*comma))
        ++comma;
    const char* end = comma;
    while (end < e && !isBlank(*end) && *end != ';')
        ++end;
    return equalNoCase(comma, static_cast<size_t>(end - comma), "chunked");
}

}  // namespace

HeadVerdict parseHttpHead(const char* head, size_t len, HttpHead* out)
{
    *out = HttpHead();
    const char* p = head;
    const char* end = head + len;
    const char* next = nullptr;
    const char* e = lineEnd(p, end, &next);
    if (!parseStatusLine(p, e, out)) {
        out->status = -1;
        out->reason.clear();
        return HeadVerdict::BadStatus;
    }
    bool haveLength = false;
    // lineEnd sets next behind the line or to end, so each round advances.
    for (p = next; p < end; p = next) {
        e = lineEnd(p, end, &next);
        if (e == p)
            break;  // the blank line
        const char* n = p;
        while (n < e && *n != ':' && !isBlank(*n))
            ++n;
        size_t nameLen = static_cast<size_t>(n - p);
        const char* v = n;
        while (v < e && (*v == ':' || isBlank(*v)))
            ++v;
        const char* ve = e;
        while (ve > v && isBlank(ve[-1]))
            --ve;
        // The value without trailing blanks runs from v to ve, its first word from v to word.
        // "Location: /a b" therefore yields "/a", while a length is checked over its full value
        // and "10 20" fails.
        const char* word = v;
        while (word < ve && !isBlank(*word))
            ++word;
        size_t wordLen = static_cast<size_t>(word - v);

        if (equalNoCase(p, nameLen, "Content-Length")) {
            int64_t value;
            if (!parseLength(v, static_cast<size_t>(ve - v), &value))
                return HeadVerdict::BadLength;
            // Repeated lengths pass when they agree; two different ones leave the end of the body
            // undecided, so the head is refused.
            if (haveLength && value != out->contentLength)
                return HeadVerdict::BadLength;
            haveLength = true;
            out->contentLength = value;
        } else if (equalNoCase(p, nameLen, "Transfer-Encoding")) {
            out->transferEncoding = true;
            // When the header is repeated, the last line decides.
            out->chunked = lastCodingChunked(v, ve);
        } else if (equalNoCase(p, nameLen, "Location")) {
            out->hasLocation = true;
            out->location.assign(v, wordLen);
        }
    }
    return HeadVerdict::Ok;
}

int64_t httpBodyLength(const HttpHead& head)
{
    // Any Transfer-Encoding overrides Content-Length, even one that is not chunked; such a body
    // runs until the connection closes.
    return head.transferEncoding ? -1 : head.contentLength;
}

}  // namespace nettest
