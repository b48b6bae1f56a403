/*
 * Checks a decoder that strips HTTP chunked framing and counts the payload. Each feed returns a
 * verdict, adds to the caller's payload count and tells how many bytes it used. More asks for
 * further input, while Done and Bad end the feeding, and bytes past a finished body stay with the
 * caller.
 */
#include "http_chunk.h"

#include <gtest/gtest.h>

#include <string>

using nettest::ChunkDecoder;

namespace {

struct Outcome {
    ChunkDecoder::Result result;
    uint64_t payload;
    size_t used;
};

// Feeds text cut at one point, as two reads would bring it.
Outcome decode(const std::string& text, size_t cut)
{
    ChunkDecoder d;
    uint64_t payload = 0;
    size_t used = 0, total = 0;
    ChunkDecoder::Result r = d.feed(text.data(), cut, &payload, &used);
    total += used;
    if (r == ChunkDecoder::Result::More) {
        // payload runs on across feeds, but used covers one call and so is summed. After Done the
        // rest is not fed, as it belongs to whatever follows the body.
        r = d.feed(text.data() + cut, text.size() - cut, &payload, &used);
        total += used;
    }
    return {r, payload, total};
}

}  // namespace

TEST(ChunkDecoder, ExtensionsTrailersAndWhatFollows)
{
    // The payload is 4 + 5 + 14 = 23 bytes: size E takes in the line ends inside its data, while
    // extensions and trailers count only as used.
    const std::string body = "4;name=value\r\nWiki\r\n5 ; x\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n"
                             "0\r\nExpires: never\r\nX: y\r\n\r\n";
    const std::string text = body + "HTTP/1.1 200 OK\r\n";
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        Outcome o = decode(text, cut);
        EXPECT_EQ(o.result, ChunkDecoder::Result::Done) << "cut at " << cut;
        EXPECT_EQ(o.payload, 23u) << "cut at " << cut;
        EXPECT_EQ(o.used, body.size()) << "cut at " << cut;
    }
}

TEST(ChunkDecoder, Table)
{
    struct Case {
        const char* name;
        std::string text;
        ChunkDecoder::Result result;
        uint64_t payload;
    };
    using R = ChunkDecoder::Result;
    // Payload counted before an error stays counted: abcX gives 3 and then Bad. The size of 16 hex
    // digits is 2^60, which needs 61 bits.
    const Case cases[] = {
        {"bare LF", "3\nabc\n0\n\n", R::Done, 3},
        {"upper hex", "A\r\n0123456789\r\n0\r\n\r\n", R::Done, 10},
        {"unfinished", "A\r\n01234", R::More, 5},
        {"no trailer end", "0\r\nX: y\r\n", R::More, 0},
        {"bad size", "zz\r\nabc\r\n", R::Bad, 0},
        {"empty size", "\r\nabc\r\n", R::Bad, 0},
        {"junk after size", "3x\r\nabc\r\n", R::Bad, 0},
        {"no CRLF after data", "3\r\nabcX\r\n", R::Bad, 3},
        {"size past 60 bits", "1000000000000000\r\n", R::Bad, 0},
        {"long size line", "3;" + std::string(9000, 'e') + "\r\nabc\r\n", R::Bad, 0},
    };
    for (const Case& c : cases) {
        ChunkDecoder d;
        uint64_t payload = 0;
        size_t used = 0;
        EXPECT_EQ(d.feed(c.text.data(), c.text.size(), &payload, &used), c.result) << c.name;
        EXPECT_EQ(payload, c.payload) << c.name;
        EXPECT_LE(used, c.text.size()) << c.name;
    }
}

TEST(ChunkDecoder, LargeChunkCountsWithoutTouchingBytes)
{
    ChunkDecoder d;
    std::string head = "140000000\r\n";  // 5 GiB in one chunk
    uint64_t payload = 0;
    size_t used = 0;
    ASSERT_EQ(d.feed(head.data(), head.size(), &payload, &used), ChunkDecoder::Result::More);
    std::string block(1 << 20, 'x');
    // 5 * 1024 blocks of 1 MiB fill the chunk exactly (0x140000000 = 5368709120), yet the last one
    // still gives More, as the CR LF after the data and the zero chunk are due.
    for (int i = 0; i < 5 * 1024; ++i)
        ASSERT_EQ(d.feed(block.data(), block.size(), &payload, &used), ChunkDecoder::Result::More);
    EXPECT_EQ(payload, 5368709120ULL);
    std::string tail = "\r\n0\r\n\r\n";
    EXPECT_EQ(d.feed(tail.data(), tail.size(), &payload, &used), ChunkDecoder::Result::Done);
}
