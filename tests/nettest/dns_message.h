// Builds DNS responses byte by byte for the codec's tables, the fuzz seeds and
// the fake servers of the namespace tests.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace dnstest {

using Bytes = std::vector<uint8_t>;

// A name as length-prefixed labels, closed by a zero byte (no checks: tests
// build hostile names with it too).
inline Bytes name(const std::string& dotted)
{
    Bytes out;
    size_t start = 0;
    while (start < dotted.size()) {
        size_t dot = dotted.find('.', start);
        if (dot == std::string::npos)
            dot = dotted.size();
        out.push_back(static_cast<uint8_t>(dot - start));
        out.insert(out.end(), dotted.begin() + start, dotted.begin() + dot);
        start = dot + 1;
    }
    out.push_back(0);
    return out;
}

inline Bytes pointer(int offset)
{
    return {static_cast<uint8_t>(0xC0 | (offset >> 8)), static_cast<uint8_t>(offset & 0xFF)};
}

inline void put16(Bytes& b, int v)
{
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    b.push_back(static_cast<uint8_t>(v & 0xFF));
}

class Message {
public:
    // A response header: QR set, RD and RA set, the given rcode.
    Message(int id, int rcode = 0, int flags = 0x8180)
    {
        put16(b_, id);
        put16(b_, (flags & ~0xF) | rcode);
        put16(b_, 0);
        put16(b_, 0);
        put16(b_, 0);
        put16(b_, 0);
    }
    Message& question(const Bytes& qname, int qtype, int qclass = 1)
    {
        bump(4);
        append(qname);
        put16(b_, qtype);
        put16(b_, qclass);
        return *this;
    }
    Message& record(const Bytes& owner, int type, const Bytes& rdata, int cls = 1, int rdlen = -1)
    {
        bump(6);
        append(owner);
        put16(b_, type);
        put16(b_, cls);
        put16(b_, 0);
        put16(b_, 300);
        put16(b_, rdlen >= 0 ? rdlen : static_cast<int>(rdata.size()));
        append(rdata);
        return *this;
    }
    Message& a(const Bytes& owner, uint8_t a, uint8_t b, uint8_t c, uint8_t d)
    {
        return record(owner, 1, {a, b, c, d});
    }
    Message& raw(const Bytes& bytes)
    {
        append(bytes);
        return *this;
    }
    Message& setCount(int which, int v)
    {
        b_[4 + 2 * which] = static_cast<uint8_t>(v >> 8);
        b_[5 + 2 * which] = static_cast<uint8_t>(v & 0xFF);
        return *this;
    }
    size_t size() const { return b_.size(); }
    const Bytes& bytes() const { return b_; }

private:
    void bump(int at)
    {
        int v = ((b_[at] << 8) | b_[at + 1]) + 1;
        b_[at] = static_cast<uint8_t>(v >> 8);
        b_[at + 1] = static_cast<uint8_t>(v & 0xFF);
    }
    void append(const Bytes& x) { b_.insert(b_.end(), x.begin(), x.end()); }

    Bytes b_;
};

}  // namespace dnstest
