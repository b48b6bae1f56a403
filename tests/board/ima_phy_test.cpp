// The IMA block and the PHY's management interface on the simulated module.
#include "fpga.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

namespace {

using b500test::SimFixture;
using b500test::StdoutCapture;

// Checks the IMA block and the PHY's management interface through the driver's own functions,
// while the simulator plays the links, the partner and the MDIO core. Both fixtures load the atm
// image before each test. The IMA tests set the inputs, reset the block and then move the clock by
// hand, so that group states can be checked at exact times. The PHY tests set busy reads or arm
// faults and compare results, printed lines and register contents. Cases in a table share one
// simulator, so each sets its own inputs before it acts.
class ImaTest : public SimFixture {
public:
    void SetUp() override
    {
        SimFixture::SetUp();
        loadImage("atm");
    }
    int neGroup()
    {
        // Preset, so that the result is defined even if the read stored nothing.
        IMA_GRP_STAT g = IMA_GRP_BLOCKED;
        fpga_ima_read_grp_ne(&g);
        return g;
    }
    int feGroup()
    {
        IMA_GRP_STAT g = IMA_GRP_BLOCKED;
        fpga_ima_read_grp_fe(&g);
        return g;
    }
    int activeNeLinks()
    {
        IMA_LINK_STAT links[4];
        fpga_ima_read_link_ne(links);
        int n = 0;
        // A link counts only when both ts and rs are at 7, the highest value of their three bits;
        // one that is up in a single direction does not.
        for (auto& l : links)
            n += l.ts == 7 && l.rs == 7;
        return n;
    }
    void advanceMs(int64_t ms) { clock().advanceNs(ms * 1000000); }
};

TEST_F(ImaTest, GroupStartUpFollowsThePartner)
{
    struct Case {
        const char* name;
        // The first input is a bit mask of the links in data: 0xF is four links, 0x7 three. The
        // others say whether the partner speaks IMA and with how many links.
        sim::ImaInputs in;
        // Group states expected right after the reset, at 500 ms and at 2000 ms. 1 is START_UP_ACK
        // and 10 is OPERATIONAL; a partner with only 2 links leaves the group at 8 with no active
        // link.
        int at0, at500, at2000;
        int active;
    } cases[] = {
        {"4 links, IMA partner with 4", {0xF, true, 4}, 0, 1, 10, 4},
        {"non-IMA partner", {0xF, false, 4}, 0, 0, 0, 0},
        {"IMA partner with 2", {0xF, true, 2}, 0, 1, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim().setImaInputs(c.in);
        // The reset starts the sequence again from time zero, which lets each case follow the last
        // one on the same board.
        fpga_ima_set_type(1);
        fpga_ima_reset_txrx();
        EXPECT_EQ(neGroup(), c.at0);
        // The steps stop 1 ms short of each change and then cross it: 499 + 1 = 500, and 500 +
        // 1499 + 1 = 2000. A change that came a millisecond early or late would be caught.
        advanceMs(499);
        EXPECT_EQ(neGroup(), c.at0);
        advanceMs(1);
        EXPECT_EQ(neGroup(), c.at500);
        advanceMs(1499);
        EXPECT_EQ(neGroup(), c.at500);
        advanceMs(1);
        EXPECT_EQ(neGroup(), c.at2000);
        EXPECT_EQ(activeNeLinks(), c.active);
        // The far end mirrors the partner.
        EXPECT_EQ(feGroup(), c.in.partnerIma ? c.at2000 : 0);
    }
    // The trace has the state changes at their own times.
    auto ima = sim().trace().entries("ima");
    bool sawAck = false;
    for (auto& e : ima)
        sawAck = sawAck || e.text == "NE group START_UP_ACK (1)";
    EXPECT_TRUE(sawAck) << sim().trace().dump("ima");
}

// Going from 0xF to 0x7 takes one link away. The group falls back at once, with no clock step or
// new reset, and needs the full 2000 ms again; it then runs on 3 links although the partner still
// has 4.
TEST_F(ImaTest, ALinkLeavingDataRestartsTheGroup)
{
    sim().setImaInputs({0xF, true, 4});
    fpga_ima_reset_txrx();
    advanceMs(2000);
    ASSERT_EQ(neGroup(), IMA_GRP_OPERATIONAL);
    sim().setImaInputs({0x7, true, 4});
    EXPECT_EQ(neGroup(), IMA_GRP_START_UP);
    advanceMs(2000);
    EXPECT_EQ(neGroup(), IMA_GRP_OPERATIONAL);
    EXPECT_EQ(activeNeLinks(), 3);
}

TEST_F(ImaTest, SetUpOutOfOrderStartsNothing)
{
    expectAnomaly("ima_order");
    sim().setImaInputs({0xF, true, 4});
    // Entry i of addr takes entry i of val, 14 writes in all. They go straight to the window, past
    // fpga_ima_reset_txrx, which keeps the order that the block needs.
    const uint32_t addr[] = {0x14, 0x14, 0x14, 0x14, 0x1002, 0x1000, 0x2000, 0x2002, 0x2004, 0x2006, 0x2008, 0x1010, 0x1010, 0x14};
    const uint16_t val[] = {1, 0, 0x10, 0, 0xC1C0, 0xC1C0, 0xC1C0, 0xC3C2, 0x1000, 0x3020, 0x0803, 0, 0x80, 0x0404};
    for (int i = 0; i < 14; ++i)
        win_write16(map_base_reg + addr[i], val[i]);
    // Well past the 2000 ms that an ordered set-up takes, so a group still in START_UP has not
    // started at all.
    advanceMs(3000);
    EXPECT_EQ(neGroup(), IMA_GRP_START_UP);
    EXPECT_EQ(sim().anomalies().size(), 1u);
    // Written again in order, the group comes up.
    fpga_ima_reset_txrx();
    advanceMs(2000);
    EXPECT_EQ(neGroup(), IMA_GRP_OPERATIONAL);
}

// Forcing needs neither inputs nor clock time: the group is at 10 with four active links straight
// away. The off case has to come second, because it shows the force being taken back.
TEST_F(ImaTest, ForceOk)
{
    struct Case {
        int on;
        int result;
        const char* lines;
        int group;
    } cases[] = {
        {1, 1, "FPGA: IMA Force_OK set to 0001\nFPGA: IMA Force_OK set (0001)\nFPGA: 1040=0003, 1000=0000, 1042=0001\n", 10},
        {0, 0, "FPGA: IMA Force_OK set to 0000\nFPGA: IMA Force_OK unset (0000)\nFPGA: 1040=0000, 1000=0000, 1042=0000\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on);
        StdoutCapture out;
        EXPECT_EQ(fpga_ima_force_ok(c.on), c.result);
        EXPECT_EQ(out.text(), c.lines);
        EXPECT_EQ(neGroup(), c.group);
        EXPECT_EQ(activeNeLinks(), c.on ? 4 : 0);
    }
}

// Each byte holds one link: ts in bits 7 to 5, rs in bits 4 to 2, rdi in bits 1 and 0. The low
// byte is the lower link. For 0x2500 the upper byte 0x25 is 001 001 01, which gives ts 1, rs 1,
// rdi 1.
TEST_F(ImaTest, LinkRegisterDecoding)
{
    struct Case {
        uint16_t reg;
        IMA_LINK_STAT lower, upper;  // {ts, rs, rdi}
    } cases[] = {
        {0x0000, {0, 0, 0}, {0, 0, 0}},
        {0xFFFF, {7, 7, 3}, {7, 7, 3}},
        {0x00E0, {7, 0, 0}, {0, 0, 0}},
        {0x001C, {0, 7, 0}, {0, 0, 0}},
        {0x0003, {0, 0, 3}, {0, 0, 0}},
        {0x2500, {0, 0, 0}, {1, 1, 1}},
        {0xFC00, {0, 0, 0}, {7, 7, 0}},
    };
    for (const Case& c : cases) {
        IMA_LINK_STAT lo, up;
        fpga_ima_decode_links(c.reg, &lo, &up);
        EXPECT_EQ(lo.ts, c.lower.ts) << std::hex << c.reg;
        EXPECT_EQ(lo.rs, c.lower.rs) << std::hex << c.reg;
        EXPECT_EQ(lo.rdi, c.lower.rdi) << std::hex << c.reg;
        EXPECT_EQ(up.ts, c.upper.ts) << std::hex << c.reg;
        EXPECT_EQ(up.rs, c.upper.rs) << std::hex << c.reg;
        EXPECT_EQ(up.rdi, c.upper.rdi) << std::hex << c.reg;
    }
}

// A null pointer skips the store but not the register access. The trace must show one read for
// each call, near end at 0x200A and far end at 0x100A.
TEST_F(ImaTest, GroupReadWithoutPlaceStillReadsTheRegister)
{
    sim().setRegisterTrace(true);
    fpga_ima_read_grp_ne(nullptr);
    fpga_ima_read_grp_fe(nullptr);
    auto access = sim().trace().entries("access");
    ASSERT_EQ(access.size(), 2u);
    EXPECT_EQ(access[0].text, "R16 0x00200A -> 0x0000");
    EXPECT_EQ(access[1].text, "R16 0x00100A -> 0x0000");
}

// The same inputs and a longer wait than on the atm image, where the group comes up. Here the
// reset register reads 0 and forcing returns 0 instead of 1.
TEST_F(ImaTest, OtherImagesHaveNoImaBlock)
{
    loadImage("top");
    sim().setImaInputs({0xF, true, 4});
    fpga_ima_reset_txrx();
    advanceMs(3000);
    EXPECT_EQ(fpga_read16(FPGA_ADDR_IMA_RESET), 0);
    EXPECT_EQ(fpga_ima_force_ok(1), 0);
}

// MDIO goes through FPGA registers, which read 0xFFFF until an image is loaded, so each PHY test
// needs one first.
class PhyTest : public SimFixture {
public:
    void SetUp() override
    {
        SimFixture::SetUp();
        loadImage("atm");
    }
};

TEST_F(PhyTest, BusyCore)
{
    // The driver looks at the busy flag up to three times: with 2 busy reads the third look
    // succeeds, with 3 it gives up with -1. "stop - 2" is the wait after the command, "stop - 1"
    // the one before it.
    struct Case {
        unsigned busyReads;
        int result;
        const char* line;
    } cases[] = {
        {0, 0, ""},
        {1, 0, ""},
        {2, 0, ""},
        {3, -1, "ReadPhyRegByMDIO() : MDIO busy and stop - 2!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busyReads);
        sim().setMdioBusyReads(c.busyReads);
        uint16_t v = 0;
        {
            StdoutCapture out;
            EXPECT_EQ(ReadPhyRegByMDIO(2, v, 0), c.result);
            EXPECT_EQ(out.text(), c.line);
        }
        if (c.result == 0)
            EXPECT_EQ(v, 0x0141);
        // The next transaction works.
        sim().setMdioBusyReads(1);
        // Cleared, so that the value below can only come from this read.
        v = 0;
        EXPECT_EQ(ReadPhyRegByMDIO(3, v, 0), 0);
        EXPECT_EQ(v, 0x0CC2);
    }
}

TEST_F(PhyTest, CoreHeldInReset)
{
    // With CORE_RESET left set the core never becomes ready, so the write stops at the wait before
    // its command. miim_reset is what makes the core usable again.
    win_write16(map_base_reg + FPGA_ADDR_MDC_CFG, CORE_RESET | 0x08);
    uint16_t v = 0;
    {
        StdoutCapture out;
        EXPECT_EQ(WritePhyRegByMDIO(22, 0x1234, 0), -1);
        EXPECT_EQ(out.text(), "ReadPhyRegByMDIO() : MDIO busy and stop - 1!\n");
    }
    StdoutCapture out;
    miim_reset();
    EXPECT_EQ(WritePhyRegByMDIO(22, 0x1234, 0), 0);
    EXPECT_EQ(ReadPhyRegByMDIO(22, v, 0), 0);
    EXPECT_EQ(v, 0x1234);
}

TEST_F(PhyTest, BusyAndStuckFaults)
{
    uint16_t v = 0;
    ASSERT_TRUE(sim().armFault("mdio_busy", {{"reads", 2}, {"count", 1}}));
    EXPECT_EQ(ReadPhyRegByMDIO(2, v, 0), 0);  // ready on the third read
    // The stuck transaction outlives the call that started it. The first read gives up waiting for
    // its own result (stop - 2), and the second finds the core still busy before it can begin
    // (stop - 1).
    ASSERT_TRUE(sim().armFault("mdio_stuck", {{"count", 1}}));
    StdoutCapture out;
    EXPECT_EQ(ReadPhyRegByMDIO(2, v, 0), -1);
    EXPECT_EQ(ReadPhyRegByMDIO(2, v, 0), -1);
    EXPECT_EQ(out.text(), "ReadPhyRegByMDIO() : MDIO busy and stop - 2!\nReadPhyRegByMDIO() : MDIO busy and stop - 1!\n");
    miim_reset();  // abandons the stuck transaction
    EXPECT_EQ(ReadPhyRegByMDIO(2, v, 0), 0);
}

// The commands go straight to the control register because ReadPhyRegByMDIO waits for the core
// first. The second one arrives while the first is still running.
TEST_F(PhyTest, CommandWhileBusyIsAnAnomaly)
{
    expectAnomaly("mdio_busy");
    win_write16(map_base_reg + FPGA_ADDR_MDC_CTRL, CORE_MDIO_RD);
    win_write16(map_base_reg + FPGA_ADDR_MDC_CTRL, CORE_MDIO_RD);
}

TEST_F(PhyTest, BringUp)
{
    StdoutCapture out;
    phy_init();
    EXPECT_EQ(out.text(),
              "Reset mii_m..*** PHY ID 0141 - 0CC2 ***\n\n"
              "*** PhyLed init, reg:25, before=0004, after=7004\n"
              "*** PhyLed init, 22=0FB5, 16=0078\n");
    // Asks the simulated PHY itself, so the write is proven and not just the printed text.
    EXPECT_EQ(sim().phyReg(22), 0x0FB5);
    // Every transaction is in the trace as the PHY register it touched.
    auto mdio = sim().trace().entries("mdio");
    ASSERT_FALSE(mdio.empty());
    EXPECT_EQ(mdio[0].text, "PHY 0x0C reg 2 read 0x0141");
}

// The fault replaces only the first ID word. Both words are still printed before the error line.
TEST_F(PhyTest, WrongPhyId)
{
    ASSERT_TRUE(sim().armFault("phy_id", {{"value", 0}}));
    StdoutCapture out;
    phy_read_id();
    EXPECT_EQ(out.text(), "*** PHY ID 0000 - 0CC2 ***\n\nError: PHY ID read failed.\n");
}

}  // namespace
