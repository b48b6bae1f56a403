// What the report decoders share: fields collected as "key=value" text and
// as JSON, the step names, and the bounded copy of a record.
#pragma once

#include "iptools_client.h"

#include <arpa/inet.h>
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace iptools {

// Collects "key=value" text and the same fields as JSON.
class Fields {
public:
    explicit Fields(Decoded* d) : d_(d) {}
    template <class T>
    void add(const char* key, T value)
    {
        text(key, std::to_string(value));
        d_->json[key] = value;
    }
    void addr4(const char* key, const in_addr& a)
    {
        char buf[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &a, buf, sizeof buf);
        text(key, buf);
        d_->json[key] = buf;
    }
    void addr6(const char* key, const in6_addr& a)
    {
        char buf[INET6_ADDRSTRLEN] = "";
        inet_ntop(AF_INET6, &a, buf, sizeof buf);
        text(key, buf);
        d_->json[key] = buf;
    }
    // A text field of the record (NUL-terminated within size bytes): printable
    // ASCII as it is, every other byte and the backslash as \xNN, so both
    // forms stay one line and valid UTF-8.
    void str(const char* key, const char* field, size_t size)
    {
        std::string v;
        for (size_t i = 0; i < size && field[i]; ++i) {
            unsigned char c = static_cast<unsigned char>(field[i]);
            if (c < 0x20 || c > 0x7e || c == '\\') {
                char hex[8];
                snprintf(hex, sizeof hex, "\\x%02x", c);
                v += hex;
            } else {
                v += static_cast<char>(c);
            }
        }
        text(key, v.find(' ') == std::string::npos && !v.empty() ? v : "\"" + v + "\"");
        d_->json[key] = v;
    }
    // Six bytes as aa:bb:cc:dd:ee:ff.
    void mac(const char* key, const uint8_t* m)
    {
        char buf[18];
        snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
        text(key, buf);
        d_->json[key] = buf;
    }
    void text(const char* key, const std::string& v)
    {
        if (!d_->text.empty())
            d_->text += ' ';
        d_->text += std::string(key) + "=" + v;
    }

private:
    Decoded* d_;
};

inline const char* stepName(int32_t s)
{
    static const char* names[] = {"unknown", "invalid", "n/a", "init", "inprogress", "fail", "pass"};
    return s >= 0 && s <= 6 ? names[s] : "?";
}

// The record at the start of a payload, when the payload holds it.
template <class T>
bool take(const uint8_t* p, size_t n, T* out)
{
    if (n < sizeof *out)
        return false;
    memcpy(out, p, sizeof *out);
    return true;
}

inline Decoded shortRecord(size_t n)
{
    Decoded d;
    d.text = "short record len=" + std::to_string(n);
    d.json["short"] = n;
    return d;
}

}  // namespace iptools
