// The Ethernet PHY, managed through the FPGA's MDIO core.
#include "fpga.h"

#include "clock.h"

#include <pthread.h>

// One MDIO transaction at a time, whole.
pthread_mutex_t mdio_mutex_Lock = PTHREAD_MUTEX_INITIALIZER;

namespace {

constexpr uint16_t kPhyId2 = 0x0141;

// Reads the control register up to MDIO_READY_TRIES times, HARDWAREDELAY
// apart, until the core reports ready.
bool mdio_wait_ready()
{
    for (int i = 0; i < MDIO_READY_TRIES; ++i) {
        // Only the low byte of the control register is tested for the ready bit.
        if (fpga_read16(FPGA_ADDR_MDC_CTRL) & 0xFF & CORE_READY)
            return true;
        // No pause follows the last try, so a core that stays busy costs MDIO_READY_TRIES - 1
        // pauses.
        if (i + 1 < MDIO_READY_TRIES)
            b500::clock().sleepNs(HARDWAREDELAY * 1000LL);
    }
    return false;
}

void put16(uint32_t addr, uint16_t v) { win_write16(map_base_reg + addr, v); }

// Holds the MDIO lock from the first ready check to the last data read, so no other transaction
// can replace the address or data in between. Returns -1 when either wait runs out; a failed read
// leaves *value as it was.
int mdio_transaction(uint8_t reg, bool write, uint16_t* value)
{
    pthread_mutex_lock(&mdio_mutex_Lock);
    if (!mdio_wait_ready()) {
        my_printf("ReadPhyRegByMDIO() : MDIO busy and stop - 1!\n");
        pthread_mutex_unlock(&mdio_mutex_Lock);
        return -1;
    }
    // The PHY address goes above bit 7 and the register number into the low byte; address and data
    // are loaded before the command is written.
    put16(FPGA_ADDR_MDC_ADR, static_cast<uint16_t>(MDIO_PHY_ADDR << 8 | reg));
    if (write) {
        put16(FPGA_ADDR_MDC_WRDATA, *value);
        put16(FPGA_ADDR_MDC_CTRL, CORE_MDIO_WR);
    } else {
        put16(FPGA_ADDR_MDC_CTRL, CORE_MDIO_RD);
    }
    if (!mdio_wait_ready()) {
        my_printf("ReadPhyRegByMDIO() : MDIO busy and stop - 2!\n");
        pthread_mutex_unlock(&mdio_mutex_Lock);
        return -1;
    }
    if (!write)
        *value = static_cast<uint16_t>((fpga_read16(FPGA_ADDR_MDC_RDDAT_H) & 0xFF) << 8 | (fpga_read16(FPGA_ADDR_MDC_RDDAT_L) & 0xFF));
    pthread_mutex_unlock(&mdio_mutex_Lock);
    return 0;
}

}  // namespace

extern "C" int WritePhyRegByMDIO(uint8_t reg, uint16_t value, unsigned)
{
    return mdio_transaction(reg, true, &value);
}

int ReadPhyRegByMDIO(uint8_t reg, uint16_t& value, unsigned)
{
    return mdio_transaction(reg, false, &value);
}

extern "C" void miim_reset(void)
{
    my_printf("Reset mii_m..");
    put16(FPGA_ADDR_MDC_CFG, CORE_RESET | 0x08);
    // The reset bit stays set for 100 ms before the second write drops it; 0x08 is written both
    // times.
    b500::clock().sleepMs(100);
    put16(FPGA_ADDR_MDC_CFG, 0x0008);
}

extern "C" int phy_read_id(void)
{
    // Starting from zero makes a failed read show as 0000, which also fails the comparison below.
    // A mismatch is only logged, and the function still returns 0.
    uint16_t id2 = 0, id3 = 0;
    ReadPhyRegByMDIO(2, id2, 0);
    ReadPhyRegByMDIO(3, id3, 0);
    my_printf("*** PHY ID %04X - %04X ***\n\n", id2, id3);
    if (id2 != kPhyId2)
        my_printf("Error: PHY ID read failed.\n");
    return 0;
}

extern "C" int phy_led_init(void)
{
    uint16_t before = 0, after = 0;
    ReadPhyRegByMDIO(25, before, 0);
    // The OR sets bits 12 to 14 and keeps the others: 0x0003 becomes 0x7003.
    WritePhyRegByMDIO(25, static_cast<uint16_t>(before | 0x7000), 0);
    ReadPhyRegByMDIO(25, after, 0);
    my_printf("*** PhyLed init, reg:25, before=%04X, after=%04X\n", before, after);

    WritePhyRegByMDIO(22, 0x0FB5, 0);
    uint16_t r16 = 0;
    ReadPhyRegByMDIO(16, r16, 0);
    WritePhyRegByMDIO(16, static_cast<uint16_t>(r16 | 0x0030), 0);
    uint16_t r22 = 0;
    // Cleared so that a failed read-back logs 0000 instead of the earlier value.
    r16 = 0;
    ReadPhyRegByMDIO(22, r22, 0);
    ReadPhyRegByMDIO(16, r16, 0);
    my_printf("*** PhyLed init, 22=%04X, 16=%04X\n", r22, r16);
    return 0;
}

extern "C" void phy_init(void)
{
    miim_reset();
    phy_read_id();
    phy_led_init();
}
