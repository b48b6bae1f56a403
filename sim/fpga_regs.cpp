// The FPGA's registers as an image configures them, and the loader's view.
#include "choices.h"
#include "sim_parts.h"

#include "fpga.h"

#include <cstdio>

namespace sim {

namespace {

// Addresses count bytes and each word takes two, hence the factor 2; the end address is outside
// the block.
bool inBlock(uint32_t addr) { return addr >= DEV_ADDR_SELFTEST && addr < DEV_ADDR_SELFTEST + 2 * FPGA_SELFTEST_WORDS; }

}  // namespace

// Exact addresses are matched first and the set-up ranges only in the default branch, so a
// register with its own name keeps it. An address without a name gives an empty string, not null,
// which lets callers append the result to their trace text.
const char* fpgaRegName(uint32_t addr)
{
    switch (addr) {
    case FPGA_ADDR_V1: return "FPGA_ADDR_V1";
    case FPGA_ADDR_V2: return "FPGA_ADDR_V2";
    case FPGA_ADDR_V3: return "FPGA_ADDR_V3";
    case FPGA_ADDR_V4: return "FPGA_ADDR_V4";
    case HW_RESET_REG: return "HW_RESET_REG";
    case FPGA_ADDR_SOC_INT: return "FPGA_ADDR_SOC_INT";
    case CNFG_REG: return "CNFG_REG";
    case FPGA_ADDR_IMA_TYPE: return "FPGA_ADDR_IMA_TYPE";
    case FPGA_ADDR_IMA_RESET: return "FPGA_ADDR_IMA_RESET";
    case FPGA_ADDR_MDC_CFG: return "FPGA_ADDR_MDC_CFG";
    case FPGA_ADDR_MDC_ADR: return "FPGA_ADDR_MDC_ADR";
    case FPGA_ADDR_MDC_CTRL: return "FPGA_ADDR_MDC_CTRL";
    case FPGA_ADDR_MDC_WRDATA: return "FPGA_ADDR_MDC_WRDATA";
    case FPGA_ADDR_MDC_RDDAT_H: return "FPGA_ADDR_MDC_RDDAT_H";
    case FPGA_ADDR_MDC_RDDAT_L: return "FPGA_ADDR_MDC_RDDAT_L";
    case FPGA_ADDR_IMAGRP_FE: return "FPGA_ADDR_IMAGRP_FE";
    case FPGA_ADDR_IMALINK01_FE: return "FPGA_ADDR_IMALINK01_FE";
    case FPGA_ADDR_IMALINK23_FE: return "FPGA_ADDR_IMALINK23_FE";
    case FPGA_ADDR_IMA_STATUS: return "IMA_STATUS";
    case FPGA_ADDR_IMA_FORCEOK: return "FPGA_ADDR_IMA_FORCEOK";
    case FPGA_ADDR_IMAGRP_NE: return "FPGA_ADDR_IMAGRP_NE";
    case FPGA_ADDR_IMALINK01_NE: return "FPGA_ADDR_IMALINK01_NE";
    case FPGA_ADDR_IMALINK23_NE: return "FPGA_ADDR_IMALINK23_NE";
    default:
        if (addr >= FPGA_ADDR_IMA_FE_SETUP0 && addr < FPGA_ADDR_IMAGRP_FE) return "IMA_FE_SETUP";
        if (addr == FPGA_ADDR_IMA_FE_SETUP2) return "IMA_FE_SETUP";
        if (addr >= FPGA_ADDR_IMA_NE_SETUP0 && addr < FPGA_ADDR_IMAGRP_NE) return "IMA_NE_SETUP";
        if (inBlock(addr)) return "DEV_ADDR_SELFTEST";
        return "";
    }
}

void ModuleSim::Impl::declareFpga()
{
    sim.trace_.defineKind("fpga", "a write to an FPGA register");
    sim.trace_.defineKind("loader", "a step of the platform's FPGA loader");
    sim.trace_.defineKind("chip", "chip reset asserted or released with its strap");
    sim.defineAnomaly("fpga_unloaded", "FPGA register access while no image is configured");
    sim.defineAnomaly("chip_in_reset", "chip host register access while the chip is held in reset");
    sim.defineAnomaly("bad_strap", "chip released with a mode strap other than 1 (EFM) or 4 (ATM)");
    // The two load faults strike once by default. The scratch and self-test faults below default
    // to a count of -1, so they stay until disarmed, like a lasting hardware defect.
    sim.faults_.define({"fpga_pump_fail", {}, {{"count", 1}}, "the next count loads fail (PumpFpga gives RC_FAIL)"});
    sim.faults_.define({"fpga_not_done", {}, {{"count", 1}}, "the next count loads do not complete (done stays false)"});
    sim.faults_.define({"scratch_stuck0", {"mask"}, {{"mask", choices::kScratchStuckFail2}, {"count", -1}},
                        "bits of mask stick at 0 in the scratch register 0x8E"});
    sim.faults_.define({"selftest_block", {"index"}, {{"index", 0}, {"count", -1}},
                        "word index of the self-test memory reads back wrong"});
}

// Without an image a read gives the unconfigured pattern and records an anomaly. With one, the
// version, MDIO and IMA registers are answered from their own state, and what is left comes from
// the plain register array.
uint16_t ModuleSim::Impl::fpgaRead(uint32_t addr)
{
    if (!loaded) {
        sim.anomaly("fpga_unloaded", "read of " + hexText(addr, 4) + " " + fpgaRegName(addr));
        return choices::kUnconfigured;
    }
    switch (addr) {
    case FPGA_ADDR_V1:
    case FPGA_ADDR_V2:
    case FPGA_ADDR_V3:
    case FPGA_ADDR_V4:
        return image.version[addr / 2];
    case FPGA_ADDR_MDC_CTRL:
        return mdioStatus();
    // The 16-bit MDIO result is split over two registers: 0x1234 reads as 0x12 here and 0x34 from
    // the low one.
    case FPGA_ADDR_MDC_RDDAT_H:
        return mdioReadData >> 8;
    case FPGA_ADDR_MDC_RDDAT_L:
        return mdioReadData & 0xFF;
    default:
        break;
    }
    if (imaAddress(addr))
        return atmImage() ? imaRead(addr) : 0;
    if (inBlock(addr)) {
        int index = static_cast<int>((addr - DEV_ADDR_SELFTEST) / 2);
        // A defect built into the image comes first, so such a word reads back wrong without using
        // a strike of the armed fault.
        if (index == image.blockFaultIndex)
            return choices::kBlockFaultValue;
        // Peeks to compare the index before striking, so reading another word of the block does
        // not use up a counted fault.
        auto p = sim.faults_.peek("selftest_block", sim.now());
        if (p && p->at("index") == index && sim.strike("selftest_block", "word " + std::to_string(index)))
            return choices::kBlockFaultValue;
    }
    return regs[addr / 2];
}

// Handles 8-bit and 16-bit writes: the address is rounded down to its word, the byte is merged
// into the old value, and registers with side effects then act on the merged word. Without an
// image the write is recorded as an anomaly and dropped.
void ModuleSim::Impl::fpgaWrite(uint32_t at, uint16_t value, int width)
{
    uint32_t addr = at & ~1u;
    const char* name = fpgaRegName(addr);
    std::string what = (width == 8 ? "W8  " + hexText(at, 4) + " " + name + " <- " + hexText(value, 2)
                                    : "W16 " + hexText(addr, 4) + " " + name + " <- " + hexText(value, 4));
    if (!loaded) {
        sim.anomaly("fpga_unloaded", what);
        return;
    }
    // A byte write replaces its lane only.
    uint16_t old = regs[addr / 2];
    // An odd address is the high byte. With 0x1234 stored, writing 0xAB to the odd address gives
    // 0xAB34, to the even one 0x12AB.
    uint16_t word = width == 16 ? value : (at & 1) ? static_cast<uint16_t>((old & 0x00FF) | (value & 0xFF) << 8)
                                                   : static_cast<uint16_t>((old & 0xFF00) | (value & 0xFF));
    // Traced before the register is looked at, so writes to read-only registers show up too
    // although they change nothing.
    sim.trace_.add(sim.now(), "fpga", what);
    switch (addr) {
    case FPGA_ADDR_V1:
    case FPGA_ADDR_V2:
    case FPGA_ADDR_V3:
    case FPGA_ADDR_V4:
    case FPGA_ADDR_MDC_RDDAT_H:
    case FPGA_ADDR_MDC_RDDAT_L:
        return;  // read-only
    case HW_RESET_REG:
        regs[addr / 2] = word;
        // Only the low byte counts: 0 asserts the chip reset and 1 releases it. Other values are
        // stored without touching the chip.
        if ((word & 0xFF) == 0)
            assertChipReset("HW_RESET_REG");
        else if ((word & 0xFF) == 1)
            releaseChip();
        return;
    case FPGA_ADDR_MDC_CTRL:
        regs[addr / 2] = word;
        mdioCommand(word);
        return;
    case FPGA_ADDR_MDC_CFG:
        regs[addr / 2] = word;
        if (word & CORE_RESET)
            mdio = Mdio{};  // resetting the core abandons a transaction
        return;
    // Bits stuck through the image and bits stuck through the armed fault add up. With a combined
    // mask of 0x00F0, writing 0x12FF stores 0x120F, which is what a read-back test then sees.
    case FPGA_ADDR_MDC_WRDATA: {
        uint16_t stuck = image.scratchStuck0;
        if (auto armed = sim.faults_.peek("scratch_stuck0", sim.now())) {
            uint16_t mask = static_cast<uint16_t>(armed->at("mask"));
            if (sim.strike("scratch_stuck0", "mask " + hexText(mask, 4)))
                stuck |= mask;
        }
        regs[addr / 2] = word & static_cast<uint16_t>(~stuck);
        return;
    }
    default:
        break;
    }
    // IMA registers exist only in an ATM image; with another image the write is dropped here and
    // the matching read gives 0.
    if (imaAddress(addr)) {
        if (atmImage())
            imaWrite(addr, word);
        return;
    }
    regs[addr / 2] = word;
}

void ModuleSim::Impl::configure(const RbfImage& img)
{
    image = img;
    loaded = true;
    std::fill(regs.begin(), regs.end(), 0);
    // Has to follow the fill, which would otherwise wipe this register's reset value.
    regs[FPGA_ADDR_MDC_CFG / 2] = choices::kMdcCfgReset;
    chipReset = false;  // the load pulls the chip into reset below, whatever it was
    assertChipReset("FPGA load");
    mdio = Mdio{};
    mdioReadData = 0;
    imaReset();
}

// The opposite of configure: the image is forgotten, the chip goes into reset, and open MDIO and
// IMA state is dropped so that nothing carries over into the next load.
void ModuleSim::Impl::unconfigure()
{
    loaded = false;
    image = RbfImage{};
    std::fill(regs.begin(), regs.end(), choices::kUnconfigured);
    assertChipReset("FPGA unconfigured");
    mdio = Mdio{};
    imaReset();
}

// --- the loader's side -------------------------------------------------------

void ModuleSim::loaderNote(const std::string& step) { note("loader", step); }

void ModuleSim::loaderReset()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    runDueLocked();
    impl_->unconfigure();
    note("loader", "reset: FPGA unconfigured, chip in reset");
}

// False comes only from the fpga_pump_fail fault, and that path leaves the present configuration
// as it was. A rejected bitstream or an unfinished load returns true but leaves the FPGA
// unconfigured, so the caller must ask loaderDone to learn whether the image runs.
bool ModuleSim::loaderPump(const std::string& path, const std::vector<uint8_t>& image)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    runDueLocked();
    std::string head = "pump " + path + " (" + std::to_string(image.size()) + " bytes)";
    if (strike("fpga_pump_fail", path)) {
        note("loader", head + ": load failed");
        return false;
    }
    RbfImage img;
    std::string why;
    if (!parseRbf(image.data(), image.size(), &img, &why)) {
        impl_->unconfigure();
        note("loader", head + ": bitstream rejected, " + why);
        return true;
    }
    // Asked only after the bitstream has parsed, so a rejected image does not use up a strike of
    // this fault.
    if (strike("fpga_not_done", path)) {
        impl_->unconfigure();
        note("loader", head + ": configuration did not complete");
        return true;
    }
    impl_->configure(img);
    char v[48];
    snprintf(v, sizeof v, "%04X,%04X,%04X,%04X", img.version[0], img.version[1], img.version[2], img.version[3]);
    note("loader", head + ": configured type=" + img.type + " version=" + v + (img.selftest.empty() ? "" : " selftest=" + img.selftest));
    return true;
}

bool ModuleSim::loaderDone()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    runDueLocked();
    note("loader", std::string("done=") + (impl_->loaded ? "1" : "0"));
    return impl_->loaded;
}

}  // namespace sim
