/*
 * Checks the parsers and formatters of FTP control lines as plain functions, without a socket or
 * server. The reply parsers run through tables that pair a line with the verdict and, for accepted
 * lines, the parsed values; a wrong verdict ends the table at that row, named by its line. The
 * other tests cover the opposite direction: the address arguments sent to a server, the check on
 * text put into a command, and the conversion of waits.
 */
#include "ftp_codec.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

TEST(FtpPasv, Table)
{
    struct Case {
        const char* line;
        bool ok;
        const char* addr;
        uint16_t port;
    };
    // The last two numbers are the high and low byte of the port: 39 * 256 + 16 = 10000. Brackets
    // are optional, but there must be exactly six numbers, each at most 255, and a port other than
    // 0.
    const Case cases[] = {
        {"227 Entering Passive Mode (10,77,0,2,39,16).", true, "10.77.0.2", 10000},
        {"227 Entering Passive Mode (127,0,0,1,255,255)", true, "127.0.0.1", 65535},
        {"227 =10,77,0,2,39,16", true, "10.77.0.2", 10000},
        {"227 Entering Passive Mode (10,77,0,256,39,16).", false, "", 0},
        {"227 Entering Passive Mode (10,77,0,2,0,0).", false, "", 0},
        {"227 Entering Passive Mode (10,77,0,2,39).", false, "", 0},
        {"227 Entering Passive Mode (10,77,0,2,39,16,1).", false, "", 0},
        {"227 Entering Passive Mode (10,77,0,2,39,1000).", false, "", 0},
        {"227 Entering Passive Mode", false, "", 0},
        {"227", false, "", 0},
    };
    for (const Case& c : cases) {
        struct in_addr a = {};
        uint16_t port = 0;
        ASSERT_EQ(nettest::parsePasvReply(c.line, &a, &port), c.ok) << c.line;
        if (c.ok) {
            char text[INET_ADDRSTRLEN];
            EXPECT_STREQ(inet_ntop(AF_INET, &a, text, sizeof text), c.addr) << c.line;
            EXPECT_EQ(port, c.port) << c.line;
        }
    }
}

TEST(FtpEpsv, Table)
{
    struct Case {
        const char* line;
        bool ok;
        uint16_t port;
    };
    // Any non-digit may be the delimiter, but the same one must stand in all four places. A digit
    // is refused, since in 111401111 it could not be told from the port. The port must lie within
    // 1 to 65535.
    const Case cases[] = {
        {"229 Entering Extended Passive Mode (|||40000|)", true, 40000},
        {"229 ok (!!!1234!)", true, 1234},
        {"229 Entering Extended Passive Mode (|||40000#)", false, 0},
        {"229 Entering Extended Passive Mode (||!40000|)", false, 0},
        {"229 Entering Extended Passive Mode (|||0|)", false, 0},
        {"229 Entering Extended Passive Mode (|||65536|)", false, 0},
        {"229 Entering Extended Passive Mode (|||)", false, 0},
        {"229 Entering Extended Passive Mode (111401111)", false, 0},
        {"229 Entering Extended Passive Mode |||40000|", false, 0},
        {"229 (", false, 0},
    };
    for (const Case& c : cases) {
        uint16_t port = 0;
        ASSERT_EQ(nettest::parseEpsvReply(c.line, &port), c.ok) << c.line;
        if (c.ok)
            EXPECT_EQ(port, c.port) << c.line;
    }
}

TEST(FtpDataArguments, PortAndEprt)
{
    struct in_addr a;
    inet_pton(AF_INET, "10.77.0.2", &a);
    char buf[32];
    ASSERT_GT(ip_address_to_port_repr(&a, 10000, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "10,77,0,2,39,16");
    // The result would need just 16 bytes, but the longest form, six times 255 with commas, takes
    // 23 characters and a NUL. The function asks for room for that form, so 23 bytes are refused
    // and the buffer is left as it was.
    char small[23] = "untouched";
    EXPECT_EQ(ip_address_to_port_repr(&a, 10000, small, sizeof small), -1);
    EXPECT_STREQ(small, "untouched");

    struct in6_addr a6;
    inet_pton(AF_INET6, "fd77::2", &a6);
    EXPECT_EQ(nettest::eprtArgument(AF_INET6, &a6, 5000), "|2|fd77::2|5000|");
    EXPECT_EQ(nettest::eprtArgument(AF_INET, &a, 21), "|1|10.77.0.2|21|");
    EXPECT_EQ(nettest::eprtArgument(AF_UNIX, &a, 21), "");
}

TEST(FtpSize, Table)
{
    struct Case {
        const char* line;
        bool ok;
        int64_t size;
    };
    // A size may fill an int64_t to its last value; one more is refused instead of wrapping. A
    // trailing space is accepted, a sign or a letter is not.
    const Case cases[] = {
        {"213 5368709120", true, 5368709120LL},
        {"213 0", true, 0},
        {"213 123 ", true, 123},
        {"213 9223372036854775807", true, INT64_MAX},
        {"213 9223372036854775808", false, 0},
        {"213 99999999999999999999", false, 0},
        {"213 12a", false, 0},
        {"213 -5", false, 0},
        {"213 ", false, 0},
        {"550 no such file", false, 0},
    };
    for (const Case& c : cases) {
        // No row expects -7, so a parser that reports success without storing a size is caught.
        int64_t size = -7;
        ASSERT_EQ(nettest::parseSizeReply(c.line, &size), c.ok) << c.line;
        if (c.ok)
            EXPECT_EQ(size, c.size) << c.line;
    }
}

TEST(FtpArguments, LineBreaksAreRefused)
{
    EXPECT_TRUE(nettest::ftpArgumentSafe("/pub/1G", 256));
    EXPECT_TRUE(nettest::ftpArgumentSafe("", 64));
    // A line break ends an FTP command, so the rest of the text would reach the server as a
    // command of its own.
    EXPECT_FALSE(nettest::ftpArgumentSafe("/pub\r\nDELE /pub/x", 256));
    EXPECT_FALSE(nettest::ftpArgumentSafe("a\nb", 64));
    EXPECT_FALSE(nettest::ftpArgumentSafe("abcd", 4)) << "no terminator within the field";
    EXPECT_FALSE(nettest::ftpArgumentSafe(nullptr, 4));
}

TEST(FtpWaits, MicrosecondsToTimeval)
{
    // A negative wait becomes zero; 1500000 splits into 1 s and 500000 microseconds.
    struct timeval tv = _usecs2timeval(-5);
    EXPECT_EQ(tv.tv_sec, 0);
    EXPECT_EQ(tv.tv_usec, 0);
    tv = _usecs2timeval(1500000);
    EXPECT_EQ(tv.tv_sec, 1);
    EXPECT_EQ(tv.tv_usec, 500000);
}
