/*
 * Splits and checks http URLs, writes the GET request for them and turns a redirect's Location
 * into a full URL. parseHttpUrl fills an HttpUrl from left to right and stops at the first fault
 * with a code that httpUrlError puts into words. httpGetRequest relies on those checks, as it
 * copies path, query and host without escaping. resolveHttpLocation combines a parsed base with a
 * reference but does not validate the result, so its output has to go through parseHttpUrl again
 * before use.
 */
#include "http_url.h"

#include <arpa/inet.h>
#include <string.h>
#include <strings.h>

namespace nettest {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Bytes above 0x7f are not included, so a host name has to be in its ASCII form.
bool isNameChar(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_'; }

size_t findAny(const std::string& s, size_t from, const char* set)
{
    // Gives the end of the string instead of npos, so callers can compute substring lengths
    // without a special case.
    size_t p = s.find_first_of(set, from);
    return p == std::string::npos ? s.size() : p;
}

// RFC 3986 5.2.4: removes "." and ".." segments of a path.
std::string removeDotSegments(std::string in)
{
    // Each round takes something off the front of in, so the loop ends. "/a/b/../c" first moves
    // "/a" and "/b" to out; "/../" then cuts out back to "/a", and "/c" makes it "/a/c".
    std::string out;
    while (!in.empty()) {
        if (in.compare(0, 3, "../") == 0) {
            in.erase(0, 3);
        } else if (in.compare(0, 2, "./") == 0) {
            in.erase(0, 2);
        } else if (in.compare(0, 3, "/./") == 0) {
            // Two characters go and the second slash stays, as it begins the next segment.
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
            in = in.size() == 3 ? std::string("/") : in.substr(3);
            // Removes the last segment with its slash. At the root out is empty already, so extra
            // ".." segments have no effect.
            size_t cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // A segment is moved together with its leading slash, so the search for the next one
            // starts behind that slash.
            size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            if (next == std::string::npos)
                next = in.size();
            out.append(in, 0, next);
            in.erase(0, next);
        }
    }
    return out;
}

// The parts of a URI reference (RFC 3986 appendix B); the fragment is dropped.
struct Reference {
    bool hasScheme = false, hasAuthority = false, hasQuery = false;
    std::string scheme, authority, path, query;
};

Reference splitReference(const std::string& r)
{
    Reference ref;
    size_t pos = 0;
    // The colon marks a scheme only when it comes before any '/', '?' or '#': "a/b:c" is a plain
    // path.
    size_t colon = findAny(r, 0, ":/?#");
    if (colon < r.size() && r[colon] == ':' && colon > 0 && isAlpha(r[0])) {
        bool ok = true;
        for (size_t i = 1; i < colon; ++i)
            ok = ok && (isAlpha(r[i]) || isDigit(r[i]) || r[i] == '+' || r[i] == '-' || r[i] == '.');
        // With a character not allowed in a scheme, as in "a_b:c", pos stays 0 and the text is
        // read as a path.
        if (ok) {
            ref.hasScheme = true;
            ref.scheme = r.substr(0, colon);
            pos = colon + 1;
        }
    }
    if (r.compare(pos, 2, "//") == 0) {
        size_t end = findAny(r, pos + 2, "/?#");
        ref.hasAuthority = true;
        ref.authority = r.substr(pos + 2, end - pos - 2);
        pos = end;
    }
    size_t end = findAny(r, pos, "?#");
    ref.path = r.substr(pos, end - pos);
    pos = end;
    if (pos < r.size() && r[pos] == '?') {
        end = findAny(r, pos + 1, "#");
        ref.hasQuery = true;
        ref.query = r.substr(pos + 1, end - pos - 1);
    }
    return ref;
}

}  // namespace

std::string HttpUrl::authority() const
{
    // host is stored without brackets, so they are put back for an IPv6 literal; otherwise its
    // colons would run into the port.
    std::string a = ipv6Literal ? "[" + host + "]" : host;
    if (!portText.empty())
        a += ":" + portText;
    return a;
}

std::string HttpUrl::text() const
{
    std::string t = "http://" + authority() + path;
    if (!query.empty())
        t += "?" + query;
    return t;
}

const char* httpUrlError(int code)
{
    switch (code) {
    case 0: return "ok";
    case kUrlBadChar: return "control character or blank in the URL";
    case kUrlBadScheme: return "unsupported scheme";
    case kUrlLong: return "URL too long";
    case kUrlHostLong: return "host too long";
    case kUrlBadHost: return "invalid host";
    case kUrlPortLong: return "port too long";
    case kUrlBadPort: return "invalid port";
    case kUrlPathLong: return "path too long";
    case kUrlQueryLong: return "query too long";
    case kUrlNoHost: return "no host";
    }
    return "invalid URL";
}

int parseHttpUrl(const char* text, HttpUrl* out)
{
    *out = HttpUrl();
    if (!text)
        return kUrlNoHost;
    std::string url(text);
    if (url.size() > kUrlMax)
        return kUrlLong;
    // The bytes are read as unsigned, so that those above 0x7f do not count as negative and fall
    // under 0x20. A blank or line end has to be refused because it would split the request line.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f)
            return kUrlBadChar;

    size_t pos = 0;
    size_t colon = url.find(':');
    // "://" must follow the first colon. In "host:8080/x" it does not, so "host" stays the host
    // and no scheme is set.
    if (colon != std::string::npos && colon < kUrlSchemeMax && url.compare(colon, 3, "://") == 0) {
        out->scheme = url.substr(0, colon);
        pos = colon + 3;
    }
    if (!out->scheme.empty() && strcasecmp(out->scheme.c_str(), "http") != 0)
        return kUrlBadScheme;

    size_t end;
    if (pos < url.size() && url[pos] == '[') {
        size_t close = url.find(']', pos);
        if (close == std::string::npos)
            return kUrlBadHost;
        out->host = url.substr(pos + 1, close - pos - 1);
        out->ipv6Literal = true;
        end = close + 1;
        // Only a port, path, query, fragment or the end may follow the bracket; "[::1]80" is
        // refused.
        if (end < url.size() && !strchr(":/?#", url[end]))
            return kUrlBadHost;
    } else {
        end = findAny(url, pos, ":/?#");
        out->host = url.substr(pos, end - pos);
    }
    if (out->host.size() > kUrlHostMax)
        return kUrlHostLong;
    pos = end;

    if (pos < url.size() && url[pos] == ':') {
        end = findAny(url, pos + 1, "/?#");
        out->portText = url.substr(pos + 1, end - pos - 1);
        if (out->portText.size() > kUrlPortMax)
            return kUrlPortLong;
        pos = end;
    }
    end = findAny(url, pos, "?#");
    out->path = url.substr(pos, end - pos);
    if (out->path.size() > kUrlPathMax)
        return kUrlPathLong;
    pos = end;
    if (pos < url.size() && url[pos] == '?') {
        // Stops at '#': a fragment is not kept and so never sent.
        end = findAny(url, pos + 1, "#");
        out->query = url.substr(pos + 1, end - pos - 1);
        if (out->query.size() > kUrlQueryMax)
            return kUrlQueryLong;
    }

    if (out->scheme.empty())
        out->scheme = "http";
    if (out->path.empty())
        out->path = "/";
    if (out->host.empty())
        return kUrlNoHost;
    if (out->ipv6Literal) {
        struct in6_addr a6;
        if (inet_pton(AF_INET6, out->host.c_str(), &a6) != 1)
            return kUrlBadHost;
    } else {
        for (char c : out->host)
            if (!isNameChar(c))
                return kUrlBadHost;
    }
    if (!out->portText.empty()) {
        unsigned v = 0;
        // At most five digits keep v at 99999 or below, so the sum cannot overflow before the
        // range check.
        if (out->portText.size() > 5)
            return kUrlBadPort;
        for (char c : out->portText) {
            if (!isDigit(c))
                return kUrlBadPort;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        if (v < 1 || v > 65535)
            return kUrlBadPort;
        // Without a port text, port keeps the value HttpUrl starts with.
        out->port = static_cast<uint16_t>(v);
    }
    return 0;
}

std::string httpGetRequest(const HttpUrl& url)
{
    std::string req = "GET " + url.path;
    if (!url.query.empty())
        req += "?" + url.query;
    // authority() names the port only when the URL did.
    req += " HTTP/1.1\r\nHost: " + url.authority() + "\r\n";
    // "Connection: close" asks the server to close after the answer, which marks the end of a body
    // that has neither a length nor chunks.
    req += "User-Agent: Wget\r\nConnection: close\r\n\r\n";
    return req;
}

bool resolveHttpLocation(const HttpUrl& base, const std::string& location, std::string* out)
{
    if (location.size() > kUrlMax)
        return false;
    Reference r = splitReference(location);
    std::string scheme, authority, path, query;
    // Becomes false only for a reference with a scheme but no "//" part; the result then gets no
    // "//" either.
    bool hasAuthority = true;
    if (r.hasScheme) {
        scheme = r.scheme;
        hasAuthority = r.hasAuthority;
        authority = r.authority;
        path = removeDotSegments(r.path);
        query = r.query;
    } else {
        scheme = base.scheme;
        if (r.hasAuthority) {
            authority = r.authority;
            // A reference starting with "//" takes just the scheme from the base.
            path = removeDotSegments(r.path);
            query = r.query;
        } else {
            authority = base.authority();
            if (r.path.empty()) {
                path = base.path;
                // "?p=2" against "/a?p=1" gives "/a?p=2"; a reference without a query keeps "p=1".
                query = r.hasQuery ? r.query : base.query;
            } else {
                if (r.path[0] == '/') {
                    path = removeDotSegments(r.path);
                } else {
                    size_t slash = base.path.rfind('/');
                    // Keeps the base path up to its last slash, so "c" against "/a/b" becomes
                    // "/a/c".
                    std::string dir = slash == std::string::npos ? "/" : base.path.substr(0, slash + 1);
                    path = removeDotSegments(dir + r.path);
                }
                query = r.query;
            }
        }
    }
    std::string t = scheme + ":";
    if (hasAuthority)
        t += "//" + authority;
    t += path;
    if (!query.empty())
        t += "?" + query;
    // Checked again because a short relative reference can grow past the limit once joined to the
    // base. *out is not touched on failure.
    if (t.size() > kUrlMax)
        return false;
    *out = t;
    return true;
}

}  // namespace nettest
