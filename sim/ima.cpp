// The ATM image's IMA block: the set-up write order, the near-end group's
// start-up against the line inputs, the far end mirroring the partner, and
// force-OK.
#include "choices.h"
#include "sim_parts.h"

#include "fpga.h"

#include <cstdio>

namespace sim {

namespace {

// One register write of the set-up; imaWrite accepts a step when both address and value match.
struct SetupWrite {
    uint32_t addr;
    uint16_t value;
};

// The set-up the engine writes before every IMA start, in this order; the
// last write sets TXEN.
constexpr SetupWrite kSetup[] = {
    {FPGA_ADDR_IMA_RESET, 0x0001}, {FPGA_ADDR_IMA_RESET, 0x0000}, {FPGA_ADDR_IMA_RESET, 0x0010},
    {FPGA_ADDR_IMA_RESET, 0x0000}, {0x1000, 0xC1C0},              {0x1002, 0xC1C0},
    {0x2000, 0xC1C0},              {0x2002, 0xC3C2},              {0x2004, 0x1000},
    {0x2006, 0x3020},              {0x2008, 0x0803},              {0x1010, 0x0000},
    {0x1010, 0x0080},              {FPGA_ADDR_IMA_RESET, FPGA_IMA_TXEN | 0x0004},
};
constexpr int kSetupSteps = sizeof kSetup / sizeof kSetup[0];

// Registers whose writes are held to the set-up order. A write elsewhere is stored and leaves
// imaStep alone, so it may fall between two steps.
bool setupAddress(uint32_t a)
{
    return a == FPGA_ADDR_IMA_RESET || a == 0x1000 || a == 0x1002 || a == 0x1010 || (a >= 0x2000 && a <= 0x2008);
}

}  // namespace

const char* imaGroupName(int g)
{
    // Indexed by the group state number, so the order of the names is fixed: 8 gives
    // INSUFFI_LINKS, 10 OPERATIONAL.
    static const char* names[] = {"START_UP",     "START_UP_ACK",  "ABT_MODE", "ABT_IMCOMPATIBLE", "ABT_VERSION", "ABT_IMA",
                                  "ABT_IMA2",     "ABT_OTHER",     "INSUFFI_LINKS", "BLOCKED",   "OPERATIONAL"};
    return g >= 0 && g <= 10 ? names[g] : "?";
}

namespace {

int popcount4(unsigned mask) { return __builtin_popcount(mask & 0xF); }

}  // namespace

void ModuleSim::Impl::declareIma()
{
    sim.trace_.defineKind("ima", "IMA group state changes and force-OK");
    sim.defineAnomaly("ima_order", "IMA set-up words written out of their order");
}

bool ModuleSim::Impl::imaAddress(uint32_t addr) const
{
    return addr == FPGA_ADDR_IMA_TYPE || addr == FPGA_ADDR_IMA_RESET || (addr >= 0x1000 && addr < DEV_ADDR_SELFTEST);
}

// Stops the group and rewinds the set-up to its first step. The stored registers stay, so a
// force-OK set earlier survives the reset.
void ModuleSim::Impl::imaReset()
{
    // A start-up timer left pending would move the group on after the reset.
    for (uint64_t id : imaEvents)
        sim.cancel(id);
    imaEvents.clear();
    imaStep = 0;
    imaRunning = false;
    neGroup = IMA_GRP_START_UP;
    neLink.fill(choices::kImaLinkNotInGroup);
}

void ModuleSim::Impl::imaSetGroup(int group, int linkState)
{
    neGroup = group;
    // Links without data stay out of the group whatever state it takes: with linksInData 0x5,
    // links 0 and 2 get linkState, links 1 and 3 do not.
    for (int i = 0; i < 4; ++i)
        neLink[i] = (imaIn.linksInData >> i) & 1 ? linkState : choices::kImaLinkNotInGroup;
    sim.trace_.add(sim.now(), "ima", std::string("NE group ") + imaGroupName(group) + " (" + std::to_string(group) + ")");
}

// (Re)starts the group with the current inputs: START_UP, then START_UP_ACK and
// OPERATIONAL (or INSUFFI_LINKS when the partner has fewer links).
void ModuleSim::Impl::imaStart()
{
    // A restart may come while the previous start-up is still pending; its timers must not act on
    // the new one.
    for (uint64_t id : imaEvents)
        sim.cancel(id);
    imaEvents.clear();
    // Set before the early return below, so that a group stuck in START_UP is started again by
    // setImaInputs when a link or an IMA partner appears.
    imaRunning = true;
    imaSetGroup(IMA_GRP_START_UP, choices::kImaLinkUnusable);
    int links = popcount4(imaIn.linksInData);
    if (links == 0 || !imaIn.partnerIma) {
        sim.trace_.add(sim.now(), "ima", links == 0 ? "no link in data: group stays in START_UP" : "partner runs no IMA: group stays in START_UP");
        return;
    }
    imaEvents.push_back(sim.schedule(choices::kImaStartUpAckNs, "IMA start-up ack",
                                     [this] { imaSetGroup(IMA_GRP_START_UP_ACK, choices::kImaLinkUsable); }));
    // Both timers count from now, hence the sum of the two delays. The captured link count cannot
    // go stale, because new inputs restart a running group and cancel this timer. With links 0 and
    // 2 in data, a partner with 2 links gives OPERATIONAL, one with 1 link INSUFFI_LINKS.
    imaEvents.push_back(sim.schedule(choices::kImaStartUpAckNs + choices::kImaOperationalNs, "IMA group up", [this, links] {
        imaEvents.clear();
        if (static_cast<int>(imaIn.partnerLinks) >= links)
            imaSetGroup(IMA_GRP_OPERATIONAL, choices::kImaLinkActive);
        else
            imaSetGroup(IMA_GRP_INSUFFI_LINKS, choices::kImaLinkUsable);
    }));
}

void ModuleSim::Impl::imaWrite(uint32_t addr, uint16_t value)
{
    if (addr == FPGA_ADDR_IMAGRP_NE || addr == FPGA_ADDR_IMAGRP_FE || addr == FPGA_ADDR_IMA_STATUS ||
        (addr >= FPGA_ADDR_IMALINK01_FE && addr <= FPGA_ADDR_IMALINK23_FE) ||
        (addr >= FPGA_ADDR_IMALINK01_NE && addr <= FPGA_ADDR_IMALINK23_NE))
        return;  // status, computed from the state
    // Stored before the order check, so even a write that breaks the set-up reads back. Registers
    // are 16 bits wide at even addresses, hence addr / 2.
    regs[addr / 2] = value;
    if (addr == FPGA_ADDR_IMA_FORCEOK) {
        sim.trace_.add(sim.now(), "ima", std::string("force-OK ") + (value & 1 ? "on" : "off"));
        return;
    }
    if (!setupAddress(addr))
        return;
    // imaStep is the index of the next expected write, or -1 after an order error, which must be
    // ruled out before it indexes kSetup.
    if (imaStep >= 0 && kSetup[imaStep].addr == addr && kSetup[imaStep].value == value) {
        if (imaStep == 0) {
            // Leaves imaStep at 0, so the increment below moves on to step 1.
            imaReset();  // IMA reset: the group stops until TXEN
        }
        if (++imaStep == kSetupSteps) {
            imaStep = 0;
            sim.trace_.add(sim.now(), "ima", "TXEN after a complete set-up: group start-up");
            imaStart();
        }
        return;
    }
    // The first write restarts the set-up from any point, also after an error, and raises no
    // anomaly.
    if (kSetup[0].addr == addr && kSetup[0].value == value) {
        imaReset();
        imaStep = 1;
        return;
    }
    // Reported once per broken set-up: with imaStep at -1, further wrong writes pass silently
    // until the first step is seen again.
    if (imaStep >= 0) {
        const SetupWrite& want = kSetup[imaStep];
        sim.anomaly("ima_order", "set-up step " + std::to_string(imaStep + 1) + " is " + hexText(want.addr, 4) + " <- " +
                                     hexText(want.value, 4) + ", got " + hexText(addr, 4) + " <- " + hexText(value, 4));
    }
    // Nothing starts until the set-up is written again from its first step.
    imaStep = -1;
}

// Force-OK changes what is read, not neGroup itself; clearing the bit shows the real state again.
int ModuleSim::Impl::imaNeGroupSeen() const
{
    return (regs[FPGA_ADDR_IMA_FORCEOK / 2] & 1) ? IMA_GRP_OPERATIONAL : neGroup;
}

// The far end has no state machine of its own: it follows neGroup while an IMA partner is there,
// and force-OK does not touch it.
int ModuleSim::Impl::imaFeGroup() const { return imaRunning && imaIn.partnerIma ? neGroup : IMA_GRP_START_UP; }

int ModuleSim::Impl::imaLinkSeen(bool ne, int link) const
{
    if (ne)
        return (regs[FPGA_ADDR_IMA_FORCEOK / 2] & 1) ? choices::kImaLinkActive : neLink[link];
    // The partner's links count from link 0: with partnerLinks 2, links 2 and 3 read as not in the
    // group.
    if (!imaRunning || !imaIn.partnerIma || link >= static_cast<int>(imaIn.partnerLinks))
        return choices::kImaLinkNotInGroup;
    return neLink[link];
}

// Two links per register: RDI bits 0-1, receive state 2-4, transmit state 5-7
// for the lower link, the same 8 bits higher for the upper one.
uint16_t ModuleSim::Impl::imaLinkWord(bool ne, int first) const
{
    uint16_t w = 0;
    for (int k = 0; k < 2; ++k) {
        int s = imaLinkSeen(ne, first + k) & 7;
        // The same state goes into the receive and transmit fields, and RDI stays 0. State 3 gives
        // 0x0C | 0x60 = 0x6C, or 0x6C00 for the upper link.
        w |= static_cast<uint16_t>((s << 2 | s << 5) << (8 * k));
    }
    return w;
}

uint16_t ModuleSim::Impl::imaRead(uint32_t addr)
{
    switch (addr) {
    // The group state sits from bit 4 up: state 10 reads as 0x00A0.
    case FPGA_ADDR_IMAGRP_NE: return static_cast<uint16_t>(imaNeGroupSeen() << 4);
    case FPGA_ADDR_IMAGRP_FE: return static_cast<uint16_t>(imaFeGroup() << 4);
    case FPGA_ADDR_IMALINK01_NE: return imaLinkWord(true, 0);
    case FPGA_ADDR_IMALINK23_NE: return imaLinkWord(true, 2);
    case FPGA_ADDR_IMALINK01_FE: return imaLinkWord(false, 0);
    case FPGA_ADDR_IMALINK23_FE: return imaLinkWord(false, 2);
    case FPGA_ADDR_IMA_STATUS: {
        uint16_t w = 0;
        if (regs[FPGA_ADDR_IMA_FORCEOK / 2] & 1)
            w |= choices::kImaStatusForceOk;
        if (imaNeGroupSeen() == IMA_GRP_OPERATIONAL)
            w |= choices::kImaStatusNeOperational;
        if (imaFeGroup() == IMA_GRP_OPERATIONAL)
            w |= choices::kImaStatusFeOperational;
        return w;
    }
    default:
        return regs[addr / 2];
    }
}

void ModuleSim::setImaInputs(const ImaInputs& in)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Timers already due run first, so they still see the old inputs.
    runDueLocked();
    impl_->imaIn = in;
    impl_->imaIn.linksInData &= 0xF;
    char line[96];
    snprintf(line, sizeof line, "inputs: links in data 0x%X, partner %s with %u links", impl_->imaIn.linksInData,
             in.partnerIma ? "IMA" : "non-IMA", in.partnerLinks);
    note("ima", line);
    // A change on the lines renegotiates the group from START_UP.
    if (impl_->imaRunning)
        impl_->imaStart();
}

ImaInputs ModuleSim::imaInputs() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return impl_->imaIn;
}

}  // namespace sim
