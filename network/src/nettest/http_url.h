// URLs of the HTTP download test: the split of a URL into its parts, the
// request line and head sent for it, and the resolution of a redirect's
// Location against the URL that answered (RFC 3986 5.2).
//
// Accepted form: [scheme "://"] host [":" port] [path] ["?" query]
// ["#" fragment]. The scheme must be empty or "http" (any case): nothing else
// is fetched. The host is a DNS name, a dotted IPv4 address or an IPv6 literal
// in brackets. A URL holding a control character or a blank is refused: its
// text goes into the request head.
#pragma once

#include <stdint.h>

#include <string>

namespace nettest {

// Limits of the parts, from the session's fields.
constexpr size_t kUrlMax = 511;
constexpr size_t kUrlSchemeMax = 63;
constexpr size_t kUrlHostMax = 255;
constexpr size_t kUrlPortMax = 63;
constexpr size_t kUrlPathMax = 255;
constexpr size_t kUrlQueryMax = 511;

// Failure codes of parseHttpUrl (0 is success).
enum HttpUrlError {
    kUrlBadChar = 11,       // control character or blank
    kUrlBadScheme = 12,     // a scheme other than http
    kUrlLong = 13,          // the URL is over kUrlMax
    kUrlHostLong = 21,
    kUrlBadHost = 22,       // not a name, an IPv4 address or a bracketed IPv6 literal
    kUrlPortLong = 31,
    kUrlBadPort = 32,       // not 1-65535 in digits
    kUrlPathLong = 41,
    kUrlQueryLong = 51,
    kUrlNoHost = 101,
};

struct HttpUrl {
    std::string scheme;     // "http" when none was given
    std::string host;       // without the brackets of an IPv6 literal
    bool ipv6Literal = false;
    std::string portText;   // as written; "" when the URL had none
    uint16_t port = 80;
    std::string path;       // "/" when none was given
    std::string query;      // without the '?'

    // host[:port] as the Host line and a URL carry it, brackets kept.
    std::string authority() const;
    // "http://authority/path[?query]".
    std::string text() const;
};

// Splits url into out. Returns 0, or one of HttpUrlError.
int parseHttpUrl(const char* url, HttpUrl* out);

// Words for a failure code, for the log.
const char* httpUrlError(int code);

// The request for url: GET line, Host, User-Agent, "Connection: close".
std::string httpGetRequest(const HttpUrl& url);

// Resolves a Location value against the URL that sent it. Returns false
// when the result would be over kUrlMax characters.
bool resolveHttpLocation(const HttpUrl& base, const std::string& location, std::string* out);

}  // namespace nettest
