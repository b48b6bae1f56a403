// Shared set-up of the chip driver fuzz targets: a device record on a register
// block whose chip-side registers (status, lengths, received bytes) read the
// next byte of the fuzz input, on the manual clock so pauses cost nothing.
#pragma once

#include "board_module.h"
#include "clock.h"
#include "drv_trx4_interface.h"
#include "fpga.h"
#include "regbus.h"

#include <cstdio>
#include <memory>
#include <string>

namespace fuzzchip {

class StreamBus : public RegBus {
public:
    StreamBus(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    uint8_t read8(uint32_t off) override
    {
        unsigned r = (off - DEV_ADDR_OFFSET) / 2;
        switch (r) {
        case MPI_CON:
        case MPI_EGRESS:
        case MPI_EFSTAT:
        case MPI_EINT:
        case MPI_IINT:
        case SCI_EGRESS:
        case SCI_REPORT_L:
        case SCI_REPORT_H:
        case SCI_INT:
            return next();
        default:
            return r < 32 ? regs_[r] : 0;
        }
    }
    void write8(uint32_t off, uint8_t v) override
    {
        unsigned r = (off - DEV_ADDR_OFFSET) / 2;
        if (r < 32)
            regs_[r] = v;
    }
    uint16_t read16(uint32_t off) override { return read8(off); }
    void write16(uint32_t off, uint16_t v) override { write8(off, static_cast<uint8_t>(v)); }
    std::string describe() const override { return "fuzz stream"; }

    uint8_t next() { return at_ < n_ ? p_[at_++] : 0; }
    bool exhausted() const { return at_ >= n_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
    uint8_t regs_[32] = {};
};

inline void quiet()
{
    static bool done = false;
    if (!done) {
        done = true;
        b500::setClock(std::make_shared<b500::ManualClock>());
        if (!freopen("/dev/null", "w", stdout))
            return;
    }
}

// A freshly initialised device on bus; bridge: still loading firmware (SCI
// bridge mode), else the interface controller runs (MPI mode).
inline void startDevice(std::shared_ptr<RegBus> bus, bool bridge)
{
    quiet();
    Trx4_Dev_Clear(&g_trxDev);
    g_trxDev.ActiveIf = TRX4_IF_MPI;
    board_attach_bus(std::move(bus));
    TRX4_DEV_INIT_t init = {map_base, 0, 0, 0};
    Trx4_Init(&g_trxDev, &init);
    g_trxDev.bSendIdcViaSciBridge = bridge ? TRX_TRUE : TRX_FALSE;
    g_trxDev.bFwDownloaded = bridge ? TRX_FALSE : TRX_TRUE;
}

inline void endDevice()
{
    Trx4_Dev_Clear(&g_trxDev);
    board_unmap_for_test();
}

}  // namespace fuzzchip
