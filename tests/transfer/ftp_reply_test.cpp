/*
 * Checks that an incremental parser turns an FTP control stream into whole replies, however the
 * bytes are split over reads. The tests append raw text to a reader and then call next until it
 * stops answering Complete, since one append may finish several replies or none. Unfinished text
 * stays buffered in the reader between appends, and a reader that has refused its input goes on
 * refusing.
 */
#include "ftp_reply.h"

#include <gtest/gtest.h>

#include <string>

using nettest::FtpReply;
using nettest::FtpReplyReader;

namespace {

// Feeds text in pieces cut at the given points and collects the replies.
std::vector<int> codesOf(const std::string& text, size_t cut, FtpReplyReader* r)
{
    std::vector<int> codes;
    FtpReply reply;
    r->append(text.data(), cut);
    while (r->next(&reply) == FtpReplyReader::Status::Complete)
        codes.push_back(reply.code);
    r->append(text.data() + cut, text.size() - cut);
    while (r->next(&reply) == FtpReplyReader::Status::Complete)
        codes.push_back(reply.code);
    return codes;
}

}  // namespace

TEST(FtpReplyReader, MultiLineReplySplitAtEveryByteGivesOneReply)
{
    const std::string text = "230-a\r\n free text\r\n230 b\r\n";
    // The text is 26 bytes, so 27 cuts are tried, among them those between CR and LF and inside
    // the closing 230.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        FtpReplyReader r;
        EXPECT_EQ(codesOf(text, cut, &r), std::vector<int>{230}) << "cut at " << cut;
        EXPECT_EQ(r.buffered(), 0u) << "cut at " << cut;
    }
}

TEST(FtpReplyReader, DripFedByteByByte)
{
    const std::string text = "220-welcome\r\n220-more\r\n220 ready\r\n331 pass\r\n";
    FtpReplyReader r;
    std::vector<int> codes;
    FtpReply reply;
    for (char c : text) {
        // next runs after each byte. 220-more has the right code but a hyphen after it, so only
        // the LF of 220 ready yields the first reply.
        r.append(&c, 1);
        while (r.next(&reply) == FtpReplyReader::Status::Complete)
            codes.push_back(reply.code);
    }
    EXPECT_EQ(codes, (std::vector<int>{220, 331}));
}

TEST(FtpReplyReader, TwoRepliesInOneSegmentKeepTheSecond)
{
    FtpReplyReader r;
    const std::string text = "150 x\r\n226 y\r\n";
    r.append(text.data(), text.size());
    FtpReply reply;
    ASSERT_EQ(r.next(&reply), FtpReplyReader::Status::Complete);
    EXPECT_EQ(reply.code, 150);
    EXPECT_EQ(reply.firstLine, "150 x");
    // hasComplete looks without taking: the next call still returns the 226.
    EXPECT_TRUE(r.hasComplete());
    ASSERT_EQ(r.next(&reply), FtpReplyReader::Status::Complete);
    EXPECT_EQ(reply.code, 226);
    EXPECT_EQ(r.next(&reply), FtpReplyReader::Status::Incomplete);
}

TEST(FtpReplyReader, Table)
{
    struct Case {
        const char* name;
        std::string text;
        FtpReplyReader::Status status;
        int code;
        std::string first, last;
    };
    using S = FtpReplyReader::Status;
    // A multi-line reply ends only at its own code followed by a blank, so neither the 220 line
    // nor 230-still closes the 230 reply. The 5 KiB rows fail with and without a line end, so an
    // overlong line is refused before its end arrives.
    const Case cases[] = {
        {"bare LF", "220 hi\n", S::Complete, 220, "220 hi", "220 hi"},
        {"code alone", "200\r\n", S::Complete, 200, "200", "200"},
        {"other code inside", "230-a\r\n220 not the end\r\n230-still\r\n230 end\r\n", S::Complete, 230,
         "230-a", "230 end"},
        {"unfinished line", "220 hi", S::Incomplete, -1, "", ""},
        {"unfinished multi", "230-a\r\nmore\r\n", S::Incomplete, -1, "", ""},
        {"no code", "hello\r\n", S::Bad, -1, "", ""},
        {"four digits", "2300 x\r\n", S::Bad, -1, "", ""},
        {"short code", "22 x\r\n", S::Bad, -1, "", ""},
        {"5 KiB line", "220 " + std::string(5 * 1024, 'x') + "\r\n", S::Bad, -1, "", ""},
        {"5 KiB unfinished line", "220 " + std::string(5 * 1024, 'x'), S::Bad, -1, "", ""},
    };
    for (const Case& c : cases) {
        FtpReplyReader r;
        r.append(c.text.data(), c.text.size());
        FtpReply reply;
        EXPECT_EQ(r.next(&reply), c.status) << c.name;
        if (c.status == S::Complete) {
            EXPECT_EQ(reply.code, c.code) << c.name;
            EXPECT_EQ(reply.firstLine, c.first) << c.name;
            EXPECT_EQ(reply.lastLine, c.last) << c.name;
        }
        if (c.status == S::Bad)
            EXPECT_FALSE(r.error().empty()) << c.name;
    }
}

TEST(FtpReplyReader, ReplyOver64KiBIsRefused)
{
    FtpReplyReader r;
    std::string text = "230-start\r\n";
    // No line here starts with 230 and a blank, so the reply is still open at 71680 bytes or more.
    // Its lines are short, which leaves the total size as the cause of the refusal.
    while (text.size() < 70 * 1024)
        text += "line of free text that goes on\r\n";
    r.append(text.data(), text.size());
    EXPECT_EQ(r.next(nullptr), FtpReplyReader::Status::Bad);
    text = "230 end\r\n";
    r.append(text.data(), text.size());
    EXPECT_EQ(r.next(nullptr), FtpReplyReader::Status::Bad) << "a broken stream stays broken";
}

TEST(FtpReplyCode, FirstThreeDigits)
{
    EXPECT_EQ(nettest::ftpReplyCode("226 done"), 226);
    EXPECT_EQ(nettest::ftpReplyCode(""), -1);
    EXPECT_EQ(nettest::ftpReplyCode("2a6"), -1);
    EXPECT_EQ(nettest::ftpReplyCode(nullptr), -1);
}
