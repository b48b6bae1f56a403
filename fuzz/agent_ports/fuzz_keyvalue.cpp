// The key='value' reader over arbitrary file contents, and the writer->reader
// round trip: whatever the writer accepts reads back as the same entry.
#include "cnetbase.h"
#include "netlog.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    netlog_level = -1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0) {
        FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
        if (f) {
            char key[128], value[128];
            for (int i = 0; i < 64 && CNetBase::readFileLine(f, key, value) == 0; ++i) {
                size_t k = strlen(key), v = strlen(value);
                if (k == 0 || k > 127 || v == 0 || v > 127)
                    abort();
            }
            fclose(f);
        }
    }

    // Split the input into a key and a value at its first NUL.
    const char* p = reinterpret_cast<const char*>(data);
    size_t cut = strnlen(p, size);
    std::string key(p, cut);
    std::string value = cut < size ? std::string(p + cut + 1, size - cut - 1) : std::string();
    value = value.substr(0, strnlen(value.c_str(), value.size()));
    char* buf = nullptr;
    size_t len = 0;
    FILE* w = open_memstream(&buf, &len);
    if (!w)
        return 0;
    int wrote = CNetBase::writeFileLine(w, key.c_str(), value.c_str());
    fclose(w);
    if (wrote == 0) {
        FILE* r = fmemopen(buf, len, "r");
        char k[128], v[128];
        if (!r || CNetBase::readFileLine(r, k, v) != 0 || key != k || value != v)
            abort();
        fclose(r);
    } else if (len != 0) {
        abort();  // a refused entry writes nothing
    }
    free(buf);
    return 0;
}
