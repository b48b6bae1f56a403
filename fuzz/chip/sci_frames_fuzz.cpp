// SCI reception with arbitrary frame lengths and any order of RPF, RME and RFO:
// every chip-side register the handler reads comes from the input.
#include "fuzz_chip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    auto bus = std::make_shared<fuzzchip::StreamBus>(data + 1, size - 1);
    fuzzchip::startDevice(bus, (data[0] & 1) != 0);
    unsigned char msg[TRX4_MSG_SIZE];
    for (int i = 0; i < 256 && !bus->exhausted(); ++i) {
        Trx4_IntHandler(&g_trxDev);
        if ((data[0] >> 1) & (1u << (i % 7)))
            Trx4_Get_IDC_Msg(&g_trxDev, msg, sizeof msg);
    }
    while (Trx4_Get_IDC_Msg(&g_trxDev, msg, sizeof msg) > 0) {
    }
    fuzzchip::endDevice();
    return 0;
}
