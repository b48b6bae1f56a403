// Download failures on the simulated module: CRC answers that are wrong, late
// or missing, and register shell commands the chip refuses at every step.
#include "chip_sim_fixture.h"

using namespace chiptest;

namespace {


// Every combination of four sections and four kinds of CRC answer runs a whole initFirmware. Only
// the answer that lands just inside the window may succeed; the other three must all look like a
// time-out.
TEST_F(ChipSim, CrcReplyTiming)
{
    // n comparisons, 100 ms apart: a reply that lands before the last one
    // passes, one after it is a time-out.
    struct Case {
        int section;
        int n;
        const char* timeout;
    } sections[] = {
        {0, 19, "DSL code CRC waiting timeout \n"},
        {1, 9, "TRX4_DRV: ERROR - DSL data CRC waiting timeout\r\n"},
        {2, 99, "TRX4_DRV: ERROR - IDC code CRC waiting timeout\r"},
        {3, 99, "TRX4_DRV: ERROR - IDC data CRC waiting timeout\r"},
    };
    const char* variants[] = {"crc_mismatch", "crc_none", "crc_delay under", "crc_delay over"};
    for (const Case& c : sections) {
        for (int variant = 0; variant < 4; ++variant) {
            SCOPED_TRACE(std::to_string(c.section) + " " + variants[variant]);
            // The last comparison comes (n - 1) * 100 ms after the first. For section 1, n = 9
            // gives 800 ms, so the two delayed variants answer at 798 ms, which passes, and at 802
            // ms, which is too late.
            if (variant == 0)
                arm("crc_mismatch", {{"section", c.section}});
            else if (variant == 1)
                arm("crc_none", {{"section", c.section}});
            else
                arm("crc_delay", {{"section", c.section}, {"ms", (c.n - 1) * 100 + (variant == 2 ? -2 : 2)}});
            int rc = -1;
            int64_t end = 0;
            std::string text = captured([&] {
                rc = initFirmware(1);
                end = sim().now();
            });
            if (variant == 2) {
                EXPECT_EQ(0, rc) << tail(text);
                EXPECT_FALSE(contains(text, "timeout"));
                continue;
            }
            EXPECT_EQ(SHDSL_ERR_FIRM_DOWN, rc);
            EXPECT_TRUE(contains(text, c.timeout)) << tail(text);
            // A wrong CRC is not reported as such: the driver goes on comparing until the time
            // runs out, so crc_mismatch ends with the same text as crc_none.
            EXPECT_FALSE(contains(text, "CRC error"));
            // The wait ran its full length after the check was asked for.
            int64_t waited = end - lastTraceNs("crc");
            // For section 0 this allows 1900 to 1920 ms, counted from the last "crc" trace entry.
            EXPECT_GE(waited, c.n * 100 * kMs);
            EXPECT_LE(waited, c.n * 100 * kMs + 20 * kMs);
        }
    }
}

TEST_F(ChipSim, RefusedShellCommandStopsTheStepItBelongsTo)
{
    struct Case {
        // nth picks which frame with this command is refused. 2635 is the first LDSP data frame
        // after 2634 code frames; the long sum exceeds 2634 + 878 + 147 + 2048 = 5707, so it falls
        // within the IDC data section.
        int cmd, nth;
        // The last row expects 0: when that FWGP1 write is refused, initFirmware still returns
        // success and only the printed error tells.
        int rc;
        const char* text;
    } cases[] = {
        {CMD_WR_REG_RS_FWSTART, 1, 3, "CMD_WR_REG_RS_FWSTART failed.\n"},
        {CMD_WR_REG_RS_FWCTRL, 1, 3, "CMD_WR_REG_RS_FWCTRL failed.\n"},
        {CMD_WR_RAM_RS, 1, 3, "CMD_WR_RAM_RS failed, adr=0\n"},
        {CMD_WR_REG_RS_FWCTRL, 2, 3, "CMD_WR_REG_RS_FWCTRL failed (2) , adr=0\n"},
        {CMD_WR_REG_RS_FWCTRL, 3, 3, "CMD_WR_REG_RS_FWCTRL failed (3)\n"},
        {CMD_WR_RAM_RS, 2635, 3, "CMD_WR_RAM_RS failed (2) , adr=0\n"},
        {CMD_WR_REG_RS_FWCTRL, 4, 3, "CMD_WR_REG_RS_FWCTRL (6) failed\n"},
        {CMD_WR_REG_RS_FWDTPNT, 1, 3, "CMD_WR_REG_RS_FWDTPNT failed\n"},
        {CMD_WR_REG_RS_FWCTRL, 5, 3, "CMD_WR_REG_RS_FWCTRL (7) failed\n"},
        {CMD_WR_REG_IDC_RS_FWGP1, 2, 3, "TRX4_DRV: IDC FW download finished with error\r"},
        {CMD_WR_REG_IDC_RS_FWCTRL, 6, 3, "TRX4_DRV: IDC FW download finished with error\r"},
        {CMD_WR_RAM_RS, 2635 + 878 + 147 + 2048 + 1, 3, "TRX4_DRV: IDC FW download finished with error\r"},
        {CMD_WR_REG_IDC_RS_FWGP1, 3, 0, "TRX4_DRV: ERROR - IDC Firmware not started\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cmd) + "#" + std::to_string(c.nth));
        // With a count of 3 the resent commands are refused as well; a single refusal could be
        // made good by a resend.
        arm("rs_negative", {{"cmd", c.cmd}, {"nth", c.nth}, {"count", 3}});
        int rc = -1;
        std::string text = captured([&] { rc = initFirmware(1); });
        EXPECT_EQ(c.rc, rc);
        EXPECT_TRUE(contains(text, c.text)) << tail(text);
        EXPECT_TRUE(contains(text, "Try to resent."));
        // A fault left armed would carry over into the next row's download and its nth count.
        sim().faults().disarmAll();
    }
    arm("aux_negative", {{"count", 3}});
    int rc = -1;
    std::string text = captured([&] { rc = initFirmware(1); });
    EXPECT_EQ(SHDSL_ERR_FIRM_DOWN, rc);
    EXPECT_TRUE(contains(text, "TRX4_DRV: ERROR - unable to send AUX message (set SCI interface mode).\n\r"));
    EXPECT_TRUE(contains(text, "TRX4_DRV: ERROR - Failed to send AUX message\r"));
}

}  // namespace
