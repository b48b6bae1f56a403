// The FPGA: image loading through the platform's loader, version, self-test,
// the chip's reset and mode strap, and the IMA block.
#include "fpga.h"

#include "clock.h"
#include "fpgapumper.h"

#include <cstdio>
#include <memory>
#include <new>

namespace {

// The two patterns differ, so a register stuck at one value cannot pass both scratch tests.
constexpr uint16_t kScratch1 = 0x0A5F;
constexpr uint16_t kScratch2 = 0x5AA5;
// Bytes 0x00 to 0x0D: the four version words, the reset byte at 0x08 and the mode strap at 0x0C
// all fall inside.
constexpr int kWindowDumpBytes = 14;
const char kHashLine[] = "############################################################";

// Plain writes: the driver's own read-back is fpga_write16, used where the
// value read back matters.
void put16(uint32_t addr, uint16_t v) { win_write16(map_base_reg + addr, v); }
void put8(uint32_t addr, uint8_t v) { win_write8(map_base_reg + addr, v); }

void dumpWindowStart()
{
    for (int i = 0; i < kWindowDumpBytes; ++i)
        my_printf("0x%02X ", fpga_read8(static_cast<uint32_t>(i)));
}

}  // namespace

// Reads all four version words even when there is no buffer to fill. The full text takes 20 bytes
// with its terminator; a smaller len cuts it short but still terminates it. The third word is
// padded with spaces, not zeros, so 0x12 prints as two spaces and "12".
extern "C" void fpga_getVersion(char* buf, int len)
{
    uint16_t v1 = fpga_read16(FPGA_ADDR_V1), v2 = fpga_read16(FPGA_ADDR_V2);
    uint16_t v3 = fpga_read16(FPGA_ADDR_V3), v4 = fpga_read16(FPGA_ADDR_V4);
    if (buf && len > 0)
        snprintf(buf, static_cast<size_t>(len), "%04X-%04X-%4X-%04X", v1, v2, v3, v4);
}

// Returns 0 when both scratch patterns read back, 1 when only the first fails, and 2 when the
// second fails, whether or not the first did. It overwrites the MDIO write-data register and all
// 512 words of test memory.
extern "C" int fpga_selftest(void)
{
    int ret = 0;
    // fpga_write16 returns what the register reads back, so each pattern is fetched before the
    // next one replaces it.
    uint16_t rd1 = fpga_write16(FPGA_ADDR_MDC_WRDATA, kScratch1);
    uint16_t rd2 = fpga_write16(FPGA_ADDR_MDC_WRDATA, kScratch2);
    if (rd1 == kScratch1) {
        my_printf("FPGA: Selft test 1 OK.\n");
    } else {
        my_printf("FPGA: Selft test 1 Failed,wr=%04X, rd=%04X\n", kScratch1, rd1);
        ret = 1;
    }
    if (rd2 == kScratch2) {
        my_printf("FPGA: Selft test 2 OK.\n");
    } else {
        my_printf("FPGA: Selft test 2 Failed,wr=%04X, rd=%04X\n", kScratch2, rd2);
        ret = 2;
    }

    // The block check is reported but does not decide the result.
    for (int i = 0; i < FPGA_SELFTEST_WORDS; ++i)
        put16(DEV_ADDR_SELFTEST + 2u * static_cast<uint32_t>(i), static_cast<uint16_t>(0x5A00 + i));
    bool blockOk = true;
    // Reading starts only after all 512 words are written. Each word has its own value, from
    // 0x5A00 at 0x3000 to 0x5BFF at 0x33FE, so two addresses that reach the same cell show up as a
    // mismatch, which a write-then-read of one word at a time would miss.
    for (int i = 0; i < FPGA_SELFTEST_WORDS; ++i) {
        uint16_t should = static_cast<uint16_t>(0x5A00 + i);
        uint16_t rd = fpga_read16(DEV_ADDR_SELFTEST + 2u * static_cast<uint32_t>(i));
        if (rd != should) {
            my_printf("FPGA: block read failed, index=%d, read=%04X, should=%04x\n", i, rd, should);
            blockOk = false;
            break;
        }
    }
    if (blockOk)
        my_printf("FPGA: Block write/read OK\n");
    return ret;
}

// Restarts the chip in the chosen mode; any non-zero bEFM selects EFM. The window must be mapped
// first, because the writes go to map_base_reg plus the offset. The dumps before and after show
// the reset and strap bytes in the log.
extern "C" void chip_switchToEFM(int bEFM)
{
    my_printf("%s\n", kHashLine);
    my_printf("map_base reset1: ");
    dumpWindowStart();
    // The strap changes only while the chip is held in reset, and the 10 ms pause lets it settle
    // before the release.
    put8(HW_RESET_REG, 0);
    put8(CNFG_REG, bEFM ? CNFG_EFM : CNFG_ATM);
    b500::clock().sleepMs(10);
    put8(HW_RESET_REG, 1);
    my_printf("\r\nmap_base reset3: ");
    dumpWindowStart();
    my_printf("\n%s\n", kHashLine);
}

// --- IMA -----------------------------------------------------------------------

extern "C" void fpga_ima_reset_txrx(void)
{
    // The order of the entries matters: the reset register and the last far-end set-up word are
    // each written several times with different values, so entries must not be merged or sorted.
    // The transmit enable bit comes in the final write (0x0404), after every set-up word.
    static const struct {
        uint32_t addr;
        uint16_t value;
    } kSetup[] = {
        {FPGA_ADDR_IMA_RESET, 0x0001}, {FPGA_ADDR_IMA_RESET, 0x0000}, {FPGA_ADDR_IMA_RESET, 0x0010},
        {FPGA_ADDR_IMA_RESET, 0x0000}, {FPGA_ADDR_IMA_FE_SETUP0, 0xC1C0}, {FPGA_ADDR_IMA_FE_SETUP1, 0xC1C0},
        {0x2000, 0xC1C0},              {0x2002, 0xC3C2},              {0x2004, 0x1000},
        {0x2006, 0x3020},              {0x2008, 0x0803},              {FPGA_ADDR_IMA_FE_SETUP2, 0x0000},
        {FPGA_ADDR_IMA_FE_SETUP2, 0x0080}, {FPGA_ADDR_IMA_RESET, FPGA_IMA_TXEN | 0x0004},
    };
    for (auto& w : kSetup)
        put16(w.addr, w.value);
}

extern "C" void fpga_ima_set_type(int bSTUC)
{
    put16(FPGA_ADDR_IMA_TYPE, bSTUC ? 0 : 4);
    my_printf("IMA: STUC=%d\n", bSTUC);
}

// Returns the whole register as read back after the write, not the requested value, so a caller
// tests bit 0 to learn whether the setting took hold.
extern "C" int fpga_ima_force_ok(int on)
{
    my_printf("FPGA: IMA Force_OK set to %04X\n", on ? 1 : 0);
    put16(FPGA_ADDR_IMA_FORCEOK, on ? 1 : 0);
    uint16_t result = fpga_read16(FPGA_ADDR_IMA_FORCEOK);
    uint16_t status = fpga_read16(FPGA_ADDR_IMA_STATUS);
    uint16_t fe0 = fpga_read16(FPGA_ADDR_IMA_FE_SETUP0);
    uint16_t again = fpga_read16(FPGA_ADDR_IMA_FORCEOK);
    if (result & 1)
        my_printf("FPGA: IMA Force_OK set (%04X)\n", result);
    else
        my_printf("FPGA: IMA Force_OK unset (%04X)\n", result);
    my_printf("FPGA: 1040=%04X, 1000=%04X, 1042=%04X\n", status, fe0, again);
    return result;
}

// The group state is bits 4-7: a register value of 0x00A3 gives 10. The register is read even when
// grp is null.
static void read_grp(uint32_t addr, IMA_GRP_STAT* grp)
{
    uint16_t v = fpga_read16(addr);
    if (grp)
        *grp = static_cast<IMA_GRP_STAT>((v >> 4) & 0xF);
}

extern "C" void fpga_ima_read_grp_ne(IMA_GRP_STAT* grp) { read_grp(FPGA_ADDR_IMAGRP_NE, grp); }
extern "C" void fpga_ima_read_grp_fe(IMA_GRP_STAT* grp) { read_grp(FPGA_ADDR_IMAGRP_FE, grp); }

// Each link takes one byte: rdi from bits 0-1, rs from bits 2-4, ts from bits 5-7. For reg 0x4D00
// the upper link gets rdi 1, rs 3, ts 2 and the lower link gets zeros. A null output is skipped
// without affecting the other.
extern "C" void fpga_ima_decode_links(uint16_t reg, IMA_LINK_STAT* lower, IMA_LINK_STAT* upper)
{
    IMA_LINK_STAT* out[2] = {lower, upper};
    for (int k = 0; k < 2; ++k) {
        unsigned b = (reg >> (8 * k)) & 0xFF;
        if (out[k]) {
            out[k]->rdi = static_cast<int32_t>(b & 0x3);
            out[k]->rs = static_cast<int32_t>((b >> 2) & 0x7);
            out[k]->ts = static_cast<int32_t>((b >> 5) & 0x7);
        }
    }
}

// links must have room for four entries, filled in link order. The two registers are read one
// after the other, so the pairs are not a snapshot of one instant.
static void read_links(uint32_t reg01, uint32_t reg23, IMA_LINK_STAT* links)
{
    uint16_t w01 = fpga_read16(reg01);
    uint16_t w23 = fpga_read16(reg23);
    if (!links)
        return;
    fpga_ima_decode_links(w01, &links[0], &links[1]);
    fpga_ima_decode_links(w23, &links[2], &links[3]);
}

extern "C" void fpga_ima_read_link_ne(IMA_LINK_STAT* links) { read_links(FPGA_ADDR_IMALINK01_NE, FPGA_ADDR_IMALINK23_NE, links); }
extern "C" void fpga_ima_read_link_fe(IMA_LINK_STAT* links) { read_links(FPGA_ADDR_IMALINK01_FE, FPGA_ADDR_IMALINK23_FE, links); }

// --- image load ------------------------------------------------------------------

extern "C" int fpga_dwn(int type, const char* path)
{
    // Unknown types leave before a loader is created, so they never disturb an FPGA.
    halmanager::eFpgaTarget target;
    if (type == 1)
        target = halmanager::FPGA_TARGET_FPGA_1;
    else if (type == 2)
        target = halmanager::FPGA_TARGET_FPGA_2;
    else
        return 5;

    // When the allocation fails, loader is null and done stays false, so the call ends in the
    // ordinary failure return instead of an exception crossing the C interface.
    std::unique_ptr<halmanager::IFpgaPumperServ> loader(new (std::nothrow) halmanager::CLm700sFpgaPumperServ());
    bool done = false;
    if (loader) {
        my_printf("\nFPGA down: Begin..\n");
        // A failed step is only logged: the done flag alone decides.
        if (loader->InitFpgPumpServ(target) != RC_SUCCESS)
            my_printf("FPGA down: InitFpgPumpServ failed\n");
        if (loader->ResetFpga(target) != RC_SUCCESS)
            my_printf("FPGA down: InitFpgPumpServ failed\n");
        if (loader->PumpFpga(target, path ? path : "") != RC_SUCCESS)
            my_printf("FPGA down: PumpFpga failed\n");
        if (loader->ReadFpgaDone(target, done) != RC_SUCCESS)
            my_printf("FPGA down: ReadFpgaDone failed\n");
        else
            my_printf("FPGA down: done=%d\n", done ? 1 : 0);
        // No earlier failure returns early, so the service is also shut down after a failed load.
        if (loader->ExitFpgPumpServ(target) != RC_SUCCESS)
            my_printf("FPGA down: ExitFpgaPumpServ failed\n");
    }
    if (done) {
        my_printf("FPGA dwn success\n");
        return 0;
    }
    my_printf("FPGA dwn failed\n");
    return 1;
}
