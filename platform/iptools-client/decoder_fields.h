// What the report decoders share: the "key=value" text and JSON of the
// fields, and the bounded copy of a record out of a payload.
#pragma once

#include "iptools_client.h"

#include <arpa/inet.h>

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
    // Lower-case xx:xx:xx:xx:xx:xx.
    void mac(const char* key, const uint8_t* m)
    {
        char buf[18];
        snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
        text(key, buf);
        d_->json[key] = buf;
    }

private:
    void text(const char* key, const std::string& v)
    {
        if (!d_->text.empty())
            d_->text += ' ';
        d_->text += std::string(key) + "=" + v;
    }
    Decoded* d_;
};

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
