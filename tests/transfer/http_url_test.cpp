/*
 * Checks the way from a URL in text to the request sent for it, and from a redirect target to the
 * next URL. Splitting yields 0 or an error code for the kind of fault, and the parts then feed the
 * request text. Resolving a redirect needs the split URL that gave the answer and produces text
 * again. That text has to go through the split before use, since resolving does not judge the
 * scheme.
 */
#include "http_url.h"

#include <gtest/gtest.h>

#include <string>

using nettest::HttpUrl;

TEST(HttpUrl, SplitTable)
{
    // The defaults let a failing row give only the URL and its code.
    struct Case {
        const char* url;
        int result;
        const char* host = "";
        const char* port = "";
        uint16_t portNum = 0;
        const char* path = "";
        const char* query = "";
        const char* authority = "";
    };
    // The host loses its brackets but the authority keeps them. Without a port the text is empty
    // and the number is 80; an empty port, as in h:/x, is dropped from the authority too. Host
    // letters keep their case.
    const Case cases[] = {
        {"http://h:8080/a?b#c", 0, "h", "8080", 8080, "/a", "b", "h:8080"},
        {"h", 0, "h", "", 80, "/", "", "h"},
        {"HTTP://Example.org/x", 0, "Example.org", "", 80, "/x", "", "Example.org"},
        {"[fd77::2]:8080/x", 0, "fd77::2", "8080", 8080, "/x", "", "[fd77::2]:8080"},
        {"http://[fd77::2]/", 0, "fd77::2", "", 80, "/", "", "[fd77::2]"},
        {"10.77.0.2?q=1", 0, "10.77.0.2", "", 80, "/", "q=1", "10.77.0.2"},
        {"h:/x", 0, "h", "", 80, "/x", "", "h"},
        {"a_b.example#frag", 0, "a_b.example", "", 80, "/", "", "a_b.example"},
        {"h:99999", nettest::kUrlBadPort},
        {"h:0", nettest::kUrlBadPort},
        {"h:80a/", nettest::kUrlBadPort},
        {"h:123456", nettest::kUrlBadPort},
        {"https://h/", nettest::kUrlBadScheme},
        {"ftp://h/", nettest::kUrlBadScheme},
        {"http://h/a b", nettest::kUrlBadChar},
        {"http://h/a\r\nX-Evil: 1", nettest::kUrlBadChar},
        {"http://h/a\tb", nettest::kUrlBadChar},
        {"http://h/\x7f", nettest::kUrlBadChar},
        {"", nettest::kUrlNoHost},
        {"http:///x", nettest::kUrlNoHost},
        {"[fd77::2", nettest::kUrlBadHost},
        {"[zz]/", nettest::kUrlBadHost},
        {"[fd77::2]x/", nettest::kUrlBadHost},
        {"h$x/", nettest::kUrlBadHost},
        {"h@evil/", nettest::kUrlBadHost},
    };
    for (const Case& c : cases) {
        HttpUrl u;
        ASSERT_EQ(nettest::parseHttpUrl(c.url, &u), c.result) << c.url;
        if (c.result != 0)
            continue;
        // A URL without a scheme gets http filled in, and a given one keeps its case.
        EXPECT_EQ(u.scheme == "http" || u.scheme == "HTTP", true) << c.url;
        EXPECT_EQ(u.host, c.host) << c.url;
        EXPECT_EQ(u.portText, c.port) << c.url;
        EXPECT_EQ(u.port, c.portNum) << c.url;
        EXPECT_EQ(u.path, c.path) << c.url;
        EXPECT_EQ(u.query, c.query) << c.url;
        EXPECT_EQ(u.authority(), c.authority) << c.url;
    }
}

TEST(HttpUrl, PartLimits)
{
    HttpUrl u;
    // Host, path and whole URL are tried on both sides of their limits. The path counts its slash,
    // so 254 letters make 255 and pass, and one more fails. The whole URL may have 511 characters,
    // and h/? with 509 more makes 512.
    EXPECT_EQ(nettest::parseHttpUrl(std::string(256, 'h').c_str(), &u), nettest::kUrlHostLong);
    EXPECT_EQ(nettest::parseHttpUrl(std::string(255, 'h').c_str(), &u), 0);
    EXPECT_EQ(nettest::parseHttpUrl(("h/" + std::string(255, 'p')).c_str(), &u), nettest::kUrlPathLong);
    EXPECT_EQ(nettest::parseHttpUrl(("h/" + std::string(254, 'p')).c_str(), &u), 0);
    EXPECT_EQ(nettest::parseHttpUrl(("h:" + std::string(64, '1')).c_str(), &u), nettest::kUrlPortLong);
    EXPECT_EQ(nettest::parseHttpUrl(("h/?" + std::string(509, 'q')).c_str(), &u), nettest::kUrlLong);
    EXPECT_EQ(nettest::parseHttpUrl(("h/?" + std::string(508, 'q')).c_str(), &u), 0);
}

TEST(HttpUrl, Request)
{
    HttpUrl u;
    ASSERT_EQ(nettest::parseHttpUrl("http://h:8080/a?b#c", &u), 0);
    // The fragment is dropped, and Host names a port only where the URL does.
    EXPECT_EQ(nettest::httpGetRequest(u),
              "GET /a?b HTTP/1.1\r\nHost: h:8080\r\nUser-Agent: Wget\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(nettest::parseHttpUrl("h", &u), 0);
    EXPECT_EQ(nettest::httpGetRequest(u),
              "GET / HTTP/1.1\r\nHost: h\r\nUser-Agent: Wget\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(nettest::parseHttpUrl("[fd77::2]:8080/x", &u), 0);
    EXPECT_NE(nettest::httpGetRequest(u).find("\r\nHost: [fd77::2]:8080\r\n"), std::string::npos);
}

TEST(HttpLocation, ResolvedAgainstTheAnsweringUrl)
{
    HttpUrl base;
    ASSERT_EQ(nettest::parseHttpUrl("h:8080/a/b?q", &base), 0);
    struct Case {
        const char* location;
        const char* result;
    };
    // The base has path /a/b and query q. A relative path replaces the last segment, and surplus
    // .. steps stop at the root. ?z keeps the path, an empty target keeps the query too, and a
    // target with its own scheme comes back as it is.
    const Case cases[] = {
        {"http://o/x", "http://o/x"},
        {"http://o", "http://o"},
        {"/r", "http://h:8080/r"},
        {"r", "http://h:8080/a/r"},
        {"../r", "http://h:8080/r"},
        {"../../../r", "http://h:8080/r"},
        {"./r/../s", "http://h:8080/a/s"},
        {"//o2/p", "http://o2/p"},
        {"?z", "http://h:8080/a/b?z"},
        {"", "http://h:8080/a/b?q"},
        {"#f", "http://h:8080/a/b?q"},
        {"r?x#y", "http://h:8080/a/r?x"},
        {"ftp://x/", "ftp://x/"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(nettest::resolveHttpLocation(base, c.location, &out)) << c.location;
        EXPECT_EQ(out, c.result) << c.location;
    }
    std::string out;
    EXPECT_FALSE(nettest::resolveHttpLocation(base, "/" + std::string(511, 'x'), &out));
    EXPECT_FALSE(nettest::resolveHttpLocation(base, std::string(500, 'x'), &out))
        << "short enough alone, too long once resolved";

    // A resolved target of another scheme is refused by the next split.
    HttpUrl next;
    ASSERT_TRUE(nettest::resolveHttpLocation(base, "https://h/", &out));
    EXPECT_EQ(nettest::parseHttpUrl(out.c_str(), &next), nettest::kUrlBadScheme);
}
