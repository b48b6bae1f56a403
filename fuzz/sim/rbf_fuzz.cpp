// The FPGA image header parser on arbitrary bytes.
#include "rbf.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sim::RbfImage img;
    std::string why;
    if (sim::parseRbf(data, size, &img, &why)) {
        if (img.headerBytes > size || sim::rbfImageNumber(img.type) == 0)
            __builtin_trap();
    }
    return 0;
}
