// An HTTP answer through everything the download does with it: the head
// finder (fed in two reads), the head parser, the chunk decoder over the
// body, and the resolution of a Location.
//
// Input: one byte cut point (scaled), then the answer.
#include "http_chunk.h"
#include "http_head.h"
#include "http_url.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t len = size - 1;
    size_t cut = len * data[0] / 255;

    // Exact-size copies so ASan sees any read past the end.
    std::string owned(text, len);
    char* buf = static_cast<char*>(malloc(len ? len : 1));
    memcpy(buf, owned.data(), len);

    size_t searched = 0;
    size_t end = nettest::findHeadEnd(buf, cut, &searched);
    if (end == 0)
        end = nettest::findHeadEnd(buf, len, &searched);
    if (end > len)
        abort();
    if (end) {
        nettest::HttpHead head;
        if (nettest::parseHttpHead(buf, end, &head) == nettest::HeadVerdict::Ok) {
            if (head.status != -1 && (head.status < 0 || head.status > 999))
                abort();
            if (head.reason.size() > 255)
                abort();
            if (head.hasLocation) {
                nettest::HttpUrl base;
                if (nettest::parseHttpUrl("http://h:8080/a/b?q", &base) != 0)
                    abort();
                std::string target;
                if (nettest::resolveHttpLocation(base, head.location, &target)) {
                    if (target.size() > nettest::kUrlMax)
                        abort();
                    nettest::HttpUrl next;
                    if (nettest::parseHttpUrl(target.c_str(), &next) == 0 &&
                        (next.host.size() > nettest::kUrlHostMax || next.path.size() > nettest::kUrlPathMax ||
                         next.query.size() > nettest::kUrlQueryMax))
                        abort();
                }
            }
        }
        // The body through the chunk decoder, in two reads.
        nettest::ChunkDecoder dec;
        uint64_t payload = 0;
        size_t used = 0, total = 0;
        size_t bodyLen = len - end;
        size_t first = bodyLen / 2;
        nettest::ChunkDecoder::Result r = dec.feed(buf + end, first, &payload, &used);
        total += used;
        if (r == nettest::ChunkDecoder::Result::More) {
            r = dec.feed(buf + end + first, bodyLen - first, &payload, &used);
            total += used;
        }
        if (payload > bodyLen || total > bodyLen)
            abort();
    }

    // The whole input as a URL, too.
    std::string url(owned.c_str());
    nettest::HttpUrl u;
    if (nettest::parseHttpUrl(url.c_str(), &u) == 0 &&
        (u.host.empty() || u.host.size() > nettest::kUrlHostMax || u.path.empty() || u.port == 0))
        abort();
    free(buf);
    return 0;
}
