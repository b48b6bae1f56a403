/*
 * Checks how an HTTP response head is found in a growing buffer, copied line by line and parsed.
 * The search gives the length of the head with its blank line, or 0 while that has not arrived,
 * and keeps its progress in a variable of the caller. The parser takes the head bytes with their
 * length and returns a verdict, and its fields are compared here only for an accepted head. The
 * body length is worked out from the parsed fields.
 */
#include "http_head.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

using nettest::HeadVerdict;
using nettest::HttpHead;

TEST(HttpHeadEnd, FoundByLengthAcrossReads)
{
    // The length 31 is given because the text holds a NUL, at which a plain C string would end.
    // The head is 17 + 8 + 2 = 27 bytes, followed by the 4 of BODY.
    const std::string text = std::string("HTTP/1.1 200 OK\r\nX: a\0b\r\n\r\nBODY", 31);
    const size_t expected = text.size() - 4;
    for (size_t step = 1; step <= text.size(); ++step) {
        size_t searched = 0;
        size_t found = 0;
        // len plays the bytes read so far and is capped at the text; running on to size + step
        // makes sure of one search over all of it. With step 10 the searches see 10, 20 and 30
        // bytes, and the third finds 27.
        for (size_t len = step; len <= text.size() + step && found == 0; len += step)
            found = nettest::findHeadEnd(text.data(), std::min(len, text.size()), &searched);
        EXPECT_EQ(found, expected) << "reads of " << step;
    }
    const char* tail = nullptr;
    ASSERT_EQ(httphd_find_tail(text.data(), text.size(), &tail), 0);
    EXPECT_EQ(tail, text.data() + expected);
}

// Two line ends in a row end a head, each CR LF or a lone LF; searched in
// reads of every size.
TEST(HttpHeadEnd, LineEndForms)
{
    // The ends count the blank line: 16 + 5 + 2 = 23 for LF then CR LF. A last CR may still be
    // followed by LF, so LF CR at the end gives 0 for now.
    const struct {
        const char* name;
        std::string text;
        size_t end;  // 0: no end yet
    } cases[] = {
        {"CR LF", "HTTP/1.1 200 OK\r\nA: b\r\n\r\nBODY", 25},
        {"bare LF", "HTTP/1.1 200 OK\nA: b\n\nBODY", 22},
        {"LF then CR LF", "HTTP/1.1 200 OK\nA: b\n\r\nBODY", 23},
        {"CR LF then LF", "HTTP/1.1 200 OK\r\nA: b\r\n\nBODY", 24},
        {"CR alone is no line end", "HTTP/1.1 200 OK\r\rA: b\r\r", 0},
        {"one line end", "HTTP/1.1 200 OK\r\n", 0},
        {"LF CR at the end", "HTTP/1.1 200 OK\n\r", 0},
    };
    for (const auto& c : cases) {
        for (size_t step = 1; step <= c.text.size(); ++step) {
            size_t searched = 0, found = 0;
            for (size_t len = step; found == 0; len += step) {
                found = nettest::findHeadEnd(c.text.data(), std::min(len, c.text.size()), &searched);
                // Rows with no end never set found, so the loop has to stop after the search over
                // the full text.
                if (len >= c.text.size())
                    break;
            }
            EXPECT_EQ(found, c.end) << c.name << ", reads of " << step;
        }
    }
}

TEST(HttpHeadLine, LineCopies)
{
    const char text[] = "first\r\nsecond\nlast";
    const char* start = nullptr;
    const char* next = nullptr;
    // sizeof counts the closing NUL, which is no part of the text. The returned copy is the
    // caller's to free.
    char* line = httphd_get_line(text, sizeof text - 1, &start, &next);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "first");
    free(line);
    // next from one call is the start of the following one, and the length shrinks to what is
    // left.
    line = httphd_get_line(next, static_cast<size_t>(text + sizeof text - 1 - next), &start, &next);
    EXPECT_STREQ(line, "second");
    free(line);
    line = httphd_get_line(next, static_cast<size_t>(text + sizeof text - 1 - next), &start, &next);
    EXPECT_STREQ(line, "last");
    free(line);
    // With no bytes left there is no copy and null ends the walk; the last line was still returned
    // above although it has no line end.
    EXPECT_EQ(httphd_get_line(next, 0, &start, &next), nullptr);
}

TEST(HttpHead, Table)
{
    struct Case {
        const char* name;
        std::string head;
        HeadVerdict verdict;
        int status;
        int64_t bodyLength;
        bool chunked;
        const char* location;
    };
    // Length -1 means that no length is known. Chunked as the last coding wins over
    // Content-Length, and another coding in last place cancels the length too: 3 becomes -1. Equal
    // repeated lengths pass, differing ones do not. 9223372036854775808 is 2^63, one more than
    // int64_t holds.
    const Case cases[] = {
        {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n", HeadVerdict::Ok, 200, 1073741824, false, ""},
        {"five GiB", "HTTP/1.1 200 OK\r\ncontent-length: 5368709120\r\n\r\n", HeadVerdict::Ok, 200, 5368709120LL, false, ""},
        {"no length", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n", HeadVerdict::Ok, 200, -1, false, ""},
        {"no reason", "HTTP/1.1 200\r\nContent-Length: 5\r\n\r\n", HeadVerdict::Ok, 200, 5, false, ""},
        {"empty reason", "HTTP/1.0 404 \r\nContent-Length: 5\r\n\r\n", HeadVerdict::Ok, 404, 5, false, ""},
        {"tab before the code", "HTTP/1.1\t204\tNo Content\r\n\r\n", HeadVerdict::Ok, 204, -1, false, ""},
        {"bare LF lines", "HTTP/1.1 404 Not Found\nContent-Length: 9\n\n", HeadVerdict::Ok, 404, 9, false, ""},
        {"redirect", "HTTP/1.1 301 Moved\r\nLocation: /redir-target\r\nContent-Length: 0\r\n\r\n", HeadVerdict::Ok, 301, 0, false, "/redir-target"},
        {"same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", HeadVerdict::Ok, 200, 5, false, ""},
        {"chunked wins", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", HeadVerdict::Ok, 200, -1, true, ""},
        {"chunked last", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n", HeadVerdict::Ok, 200, -1, true, ""},
        {"chunked not last", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\nContent-Length: 3\r\n\r\n", HeadVerdict::Ok, 200, -1, false, ""},
        {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", HeadVerdict::BadLength, 200, -1, false, ""},
        {"length not digits", "HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n", HeadVerdict::BadLength, 200, -1, false, ""},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", HeadVerdict::BadLength, 200, -1, false, ""},
        {"length past 63 bits", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n", HeadVerdict::BadLength, 200, -1, false, ""},
        {"empty length", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", HeadVerdict::BadLength, 200, -1, false, ""},
        {"not HTTP", "ICY 200 OK\r\nContent-Length: 5\r\n\r\n", HeadVerdict::BadStatus, -1, -1, false, ""},
        {"two-digit code", "HTTP/1.1 20 OK\r\n\r\n", HeadVerdict::BadStatus, -1, -1, false, ""},
        {"version without minor", "HTTP/2 404 \r\n\r\n", HeadVerdict::BadStatus, -1, -1, false, ""},
        {"version of letters", "HTTP/x.y 200 OK\r\n\r\n", HeadVerdict::BadStatus, -1, -1, false, ""},
        {"no blank after the version", "HTTP/1.1200 OK\r\n\r\n", HeadVerdict::BadStatus, -1, -1, false, ""},
        {"22-digit code", "HTTP/1.1 4040000000000000000000 x\r\n\r\n", HeadVerdict::BadStatus, -1, -1, false, ""},
        {"code with a letter", "HTTP/1.1 40x Bad\r\n\r\n", HeadVerdict::BadStatus, -1, -1, false, ""},
        {"no code", "HTTP/1.1 \r\n\r\n", HeadVerdict::BadStatus, -1, -1, false, ""},
        {"SSH banner", "SSH-2.0-OpenSSH_9.2\r\n\r\n", HeadVerdict::BadStatus, -1, -1, false, ""},
        {"mail banner", "220 mail ESMTP\r\n\r\n", HeadVerdict::BadStatus, -1, -1, false, ""},
        {"garbage", "garbage\n\n", HeadVerdict::BadStatus, -1, -1, false, ""},
        {"interim", "HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n", HeadVerdict::Ok, 103, -1, false, ""},
    };
    for (const Case& c : cases) {
        HttpHead h;
        EXPECT_EQ(nettest::parseHttpHead(c.head.data(), c.head.size(), &h), c.verdict) << c.name;
        // A refused head ends the row here, so the columns after the verdict are not checked for
        // it.
        if (c.verdict != HeadVerdict::Ok)
            continue;
        EXPECT_EQ(h.status, c.status) << c.name;
        EXPECT_EQ(nettest::httpBodyLength(h), c.bodyLength) << c.name;
        EXPECT_EQ(h.chunked, c.chunked) << c.name;
        EXPECT_EQ(h.location, c.location) << c.name;
    }
}

TEST(HttpHead, ReasonKept)
{
    HttpHead h;
    std::string head = "HTTP/1.1 404 Not Found Here\r\n\r\n";
    ASSERT_EQ(nettest::parseHttpHead(head.data(), head.size(), &h), HeadVerdict::Ok);
    EXPECT_EQ(h.reason, "Not Found Here");
}
