// The FPGA's MDIO core and the Ethernet PHY behind it.
#include "choices.h"
#include "sim_parts.h"

#include "fpga.h"

#include <cstdio>

namespace sim {

// The names defined here must match the strings that mdioCommand and mdioComplete pass to anomaly,
// strike and the trace.
void ModuleSim::Impl::declareMdio()
{
    sim.trace_.defineKind("mdio", "an MDIO transaction, as the PHY register it read or wrote");
    sim.defineAnomaly("mdio_busy", "MDIO command written while a transaction is still busy");
    sim.faults_.define({"mdio_busy", {"reads"}, {{"reads", 2}, {"count", -1}},
                        "transactions stay busy for reads status reads (ready on read reads+1)"});
    sim.faults_.define({"mdio_stuck", {}, {{"count", -1}}, "transactions started while armed never complete (until the MDIO core is reset)"});
    sim.faults_.define({"phy_id", {"value"}, {{"value", 0}, {"count", -1}}, "PHY register 2 reads value"});
}

void ModuleSim::Impl::resetPhy()
{
    phy.fill(0);
    phy[2] = choices::kPhyId2;
    phy[3] = choices::kPhyId3;
    phy[16] = choices::kPhyReg16Reset;
    phy[22] = choices::kPhyReg22Reset;
    phy[25] = choices::kPhyReg25Reset;
}

// Busy time is counted in status reads, not in nanoseconds. With busyLeft at 2, two reads return 0
// and the third carries out the transaction and reports ready.
uint16_t ModuleSim::Impl::mdioStatus()
{
    if (regs[FPGA_ADDR_MDC_CFG / 2] & CORE_RESET)
        return 0;  // the core is held in reset and never gets ready
    if (!mdio.pending)
        return CORE_READY;
    // A stuck transaction stays pending, so later commands are refused as busy too.
    if (mdio.stuck)
        return 0;
    if (mdio.busyLeft > 0) {
        --mdio.busyLeft;
        return 0;
    }
    mdioComplete();
    return CORE_READY;
}

void ModuleSim::Impl::mdioCommand(uint16_t word)
{
    unsigned cmd = word & (CORE_MDIO_RD | CORE_MDIO_WR);
    // Exactly one of the two command bits must be set; with none or both the write is ignored
    // without a trace.
    if (cmd != CORE_MDIO_RD && cmd != CORE_MDIO_WR)
        return;
    // The running transaction keeps its own address, data and count.
    if (mdio.pending) {
        sim.anomaly("mdio_busy", std::string(cmd == CORE_MDIO_RD ? "read" : "write") + " command while the last transaction is busy");
        return;
    }
    uint16_t adr = regs[FPGA_ADDR_MDC_ADR / 2];
    // Starts from a blank record so that a stuck flag from the last transaction does not carry
    // over. Address and data are copied now, so changing those registers later does not affect
    // this command.
    mdio = Mdio{};
    mdio.pending = true;
    mdio.write = cmd == CORE_MDIO_WR;
    // An address word of 0x0110 means PHY 1, register 16.
    mdio.phy = static_cast<uint8_t>(adr >> 8);
    mdio.reg = static_cast<uint8_t>(adr & 0x1F);
    mdio.data = regs[FPGA_ADDR_MDC_WRDATA / 2];
    mdio.busyLeft = mdioBusyReads;
    if (auto p = sim.strike("mdio_busy", "reg " + std::to_string(mdio.reg)))
        mdio.busyLeft = static_cast<unsigned>(p->at("reads"));
    if (sim.strike("mdio_stuck", "reg " + std::to_string(mdio.reg)))
        mdio.stuck = true;
}

void ModuleSim::Impl::mdioComplete()
{
    mdio.pending = false;
    std::string head = "PHY " + hexText(mdio.phy, 2) + " reg " + std::to_string(mdio.reg);
    // A wrong PHY address still completes: a read delivers the no-PHY value and a write is
    // dropped.
    if (mdio.phy != MDIO_PHY_ADDR) {
        if (!mdio.write)
            mdioReadData = choices::kMdioNoPhy;
        sim.trace_.add(sim.now(), "mdio", head + (mdio.write ? " write " + hexText(mdio.data, 4) : " read " + hexText(choices::kMdioNoPhy, 4)) + ": no PHY answers");
        return;
    }
    if (mdio.write) {
        bool readOnly = mdio.reg == 2 || mdio.reg == 3;
        if (!readOnly)
            phy[mdio.reg] = mdio.data;
        sim.trace_.add(sim.now(), "mdio", head + " write " + hexText(mdio.data, 4) + (readOnly ? " (read-only, ignored)" : ""));
        return;
    }
    uint16_t v = phy[mdio.reg];
    // The fault changes only the value delivered, not phy[2], so phyReg still shows the stored
    // identifier.
    if (mdio.reg == 2)
        if (auto p = sim.strike("phy_id", "PHY identifier replaced"))
            v = static_cast<uint16_t>(p->at("value"));
    mdioReadData = v;
    sim.trace_.add(sim.now(), "mdio", head + " read " + hexText(v, 4));
}

void ModuleSim::setMdioBusyReads(unsigned reads)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Applies from the next command on, since mdioCommand copies it into busyLeft.
    impl_->mdioBusyReads = reads;
}

void ModuleSim::setPhyId(uint16_t id2, uint16_t id3)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Written directly, because MDIO writes to these two registers are ignored. resetPhy puts the
    // defaults back.
    impl_->phy[2] = id2;
    impl_->phy[3] = id3;
}

uint16_t ModuleSim::phyReg(unsigned reg) const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The mask keeps the index within 0 to 31, so 33 reads register 1.
    return impl_->phy[reg & 31];
}

}  // namespace sim
