// MPI reception with arbitrary MPI_EFSTAT values and message bytes, taken out
// with buffers of every size.
#include "fuzz_chip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto bus = std::make_shared<fuzzchip::StreamBus>(data, size);
    fuzzchip::startDevice(bus, false);
    unsigned char msg[TRX4_MSG_SIZE];
    for (int i = 0; i < 256 && !bus->exhausted(); ++i) {
        Trx4_Mpi_RxInt(&g_trxDev);
        int want = bus->next() % (TRX4_MSG_SIZE + 1);
        if (want & 1)
            Trx4_Get_IDC_Msg(&g_trxDev, msg, want);
    }
    while (Trx4_Get_IDC_Msg(&g_trxDev, msg, sizeof msg) > 0) {
    }
    fuzzchip::endDevice();
    return 0;
}
