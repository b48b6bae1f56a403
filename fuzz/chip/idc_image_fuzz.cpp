// IDC downloads of small arbitrary images against a chip that answers every
// frame: the trailer's offsets must never lead the driver outside the image.
#include "chip_script_bus.h"
#include "fuzz_chip.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    auto bus = std::make_shared<b500test::ChipScriptBus>();
    bus->autoReply = true;
    fuzzchip::startDevice(bus, true);
    // An exact-size copy, so any read past the end is caught.
    std::vector<uint8_t> image(data, data + size);
    Trx4_IDC_Download(&g_trxDev, image.empty() ? nullptr : image.data(), static_cast<unsigned>(image.size()));
    fuzzchip::endDevice();
    return 0;
}
