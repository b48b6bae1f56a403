// FPGA access on the simulated module: version, self-test, chip reset with its
// strap, and image loading through the platform's loader.
#include "board_module.h"
#include "fpga.h"
#include "fpgapumper.h"
#include "sim_fixture.h"

#include "process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace {

using b500test::SimFixture;
using b500test::StdoutCapture;

// Drives the FPGA access functions against the simulated module and checks their return codes, the
// exact lines they print and the trace or state the simulator is left with. Tests that need
// working registers call loadImage first, while the loading tests call fpga_dwn themselves. Faults
// and broken files are put in place before the call under test, and stdout is captured around it.
// Tables of cases run in a loop over one simulator, so what one case leaves behind (faults, trace,
// hook log, image file) is cleared or renewed before the next.
class FpgaTest : public SimFixture {};

// Drops the times from trace entries, so that steps can be compared by index and text alone.
std::vector<std::string> texts(const std::vector<sim::TraceEntry>& entries)
{
    std::vector<std::string> out;
    for (auto& e : entries)
        out.push_back(e.text);
    return out;
}

TEST_F(FpgaTest, VersionOfTheAtmImage)
{
    loadImage("atm");
    char buf[64];
    fpga_getVersion(buf, sizeof buf);
    EXPECT_STREQ(buf, "5348-0003- 7E8-0001");
    // Four guard bytes follow the eight that are offered. With size 8 the text is cut to seven
    // characters and a terminator, and small[8] still holding 'x' shows that nothing was written
    // past the given size.
    char small[8 + 4];
    memset(small, 'x', sizeof small);
    fpga_getVersion(small, 8);
    EXPECT_STREQ(small, "5348-00");
    EXPECT_EQ(small[8], 'x');
}

TEST_F(FpgaTest, SelfTest)
{
    // The masks pick which pattern fails. 0x0A5F has bit 3 set and reads back as 0x0A57 when that
    // bit is stuck at 0, while 0x5AA5 has it clear and passes; bit 14 is the other way round and
    // turns 0x5AA5 into 0x1AA5. With both stuck the result is 2, the later failure. A bad block
    // word is only printed: the result stays 0.
    struct Case {
        const char* name;
        std::vector<int64_t> masks;  // scratch_stuck0 faults to arm
        int blockIndex;              // selftest_block fault, -1 none
        int result;
        std::vector<const char*> lines;
    } cases[] = {
        {"no fault", {}, -1, 0, {"FPGA: Selft test 1 OK.\n", "FPGA: Selft test 2 OK.\n", "FPGA: Block write/read OK\n"}},
        {"bit 3 stuck", {0x0008}, -1, 1, {"FPGA: Selft test 1 Failed,wr=0A5F, rd=0A57\n", "FPGA: Selft test 2 OK.\n"}},
        {"bit 14 stuck", {0x4000}, -1, 2, {"FPGA: Selft test 1 OK.\n", "FPGA: Selft test 2 Failed,wr=5AA5, rd=1AA5\n"}},
        {"both", {0x4008}, -1, 2, {"FPGA: Selft test 1 Failed,wr=0A5F, rd=0A57\n", "FPGA: Selft test 2 Failed,wr=5AA5, rd=1AA5\n"}},
        {"block word 17", {}, 17, 0,
         {"FPGA: Selft test 2 OK.\n", "FPGA: block read failed, index=17, read=0000, should=5a11\n"}},
    };
    loadImage("atm");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case armed, so that each result comes from its own masks alone.
        sim().faults().disarmAll();
        for (int64_t m : c.masks)
            ASSERT_TRUE(sim().armFault("scratch_stuck0", {{"mask", m}}));
        if (c.blockIndex >= 0)
            ASSERT_TRUE(sim().armFault("selftest_block", {{"index", c.blockIndex}}));
        StdoutCapture out;
        EXPECT_EQ(fpga_selftest(), c.result);
        std::string text = out.text();
        for (const char* line : c.lines)
            EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
        // Checked both ways: the block test still runs and reports OK after a failed scratch test,
        // and the OK line is missing only when a block fault is armed.
        EXPECT_EQ(text.find("Block write/read OK") != std::string::npos, c.blockIndex < 0) << text;
    }
}

TEST_F(FpgaTest, SelfTestFaultBuiltIntoTheImage)
{
    // An image whose scratch register is bad fails the same way.
    auto r = b500::runProcess({std::string(getenv("B500_BINARY_DIR")) + "/bin/mkrbf", "--type", "atm", "--selftest", "fail1",
                               unitFile(imagePath("atm"))});
    ASSERT_TRUE(r.ok()) << r.err;
    // Loading has to follow mkrbf, which rewrites the file in the unit root. The fault then
    // arrives with the image, and nothing is armed on the simulator.
    loadImage("atm");
    StdoutCapture out;
    EXPECT_EQ(fpga_selftest(), 1);
}

// Records what the chip sees of its reset and strap.
class RecordingChip : public sim::PlainChip {
public:
    explicit RecordingChip(std::vector<std::string>* log) : log_(log) {}
    void onResetAssert() override
    {
        if (log_)
            log_->push_back("reset");
        // Passes the reset on, so that the base class still does its own part of it.
        PlainChip::onResetAssert();
    }
    void onResetRelease(unsigned strap, bool valid) override
    {
        // The strap is logged in decimal, and " invalid" is added when the chip is told that it
        // does not count. The expected hooks have no suffix, so they also check that the strap was
        // valid.
        log_->push_back("release " + std::to_string(strap) + (valid ? "" : " invalid"));
    }

private:
    // Borrowed from the test, which clears and reads it between resets while the simulator holds
    // the chip.
    std::vector<std::string>* log_;
};

// The strap has to be in CNFG_REG before the reset is released, because the chip is handed it at
// that moment: 1 for EFM, 4 otherwise. The trace shows the three writes in order, and the hook
// shows what the chip received.
TEST_F(FpgaTest, ChipResetWithModeStrap)
{
    struct Case {
        int efm;
        const char* strapWrite;
        const char* hook;
    } cases[] = {
        {1, "W8  0x000C CNFG_REG <- 0x01", "release 1"},
        {0, "W8  0x000C CNFG_REG <- 0x04", "release 4"},
    };
    loadImage("atm");
    std::vector<std::string> hook;
    sim().setChipModel(std::unique_ptr<sim::ChipModel>(new RecordingChip(&hook)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.efm);
        hook.clear();
        // The image load and the previous case leave entries too; only with an empty trace can
        // exactly three writes be expected.
        sim().trace().clear();
        StdoutCapture out;
        chip_switchToEFM(c.efm);
        std::string text = out.text();
        auto fpga = sim().trace().entries("fpga");
        ASSERT_EQ(fpga.size(), 3u) << sim().trace().dump();
        EXPECT_EQ(fpga[0].text, "W8  0x0008 HW_RESET_REG <- 0x00");
        EXPECT_EQ(fpga[1].text, c.strapWrite);
        EXPECT_EQ(fpga[2].text, "W8  0x0008 HW_RESET_REG <- 0x01");
        // The strap is held for 10 ms before the release; trace times are in nanoseconds.
        EXPECT_EQ(fpga[2].timeNs - fpga[1].timeNs, 10 * 1000000LL);
        // Only the last entry is compared, since asserting the reset may log a line before it.
        EXPECT_EQ(hook.back(), c.hook);
        EXPECT_FALSE(sim().chipInReset());
        EXPECT_NE(text.find("map_base reset1: "), std::string::npos);
        EXPECT_NE(text.find("\r\nmap_base reset3: "), std::string::npos);
    }
    // Out of reset the host registers answer: MPI_CON as the chip left reset.
    EXPECT_EQ(REG_GET(8), 0x80);
}

// Type 3 is turned away with 5, a code apart from the 1 of a failed load. The empty output and
// loader trace show that this happens before the first step.
TEST_F(FpgaTest, LoadTypeOutsideOneAndTwoTouchesNoLoader)
{
    sim().trace().clear();
    StdoutCapture out;
    EXPECT_EQ(fpga_dwn(3, imagePath("atm").c_str()), 5);
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(sim().trace().entries("loader").empty());
}

TEST_F(FpgaTest, LoadRunsTheFiveLoaderStepsInOrder)
{
    sim().trace().clear();
    StdoutCapture out;
    EXPECT_EQ(fpga_dwn(1, imagePath("atm").c_str()), 0);
    std::string text = out.text();
    EXPECT_EQ(text, "\nFPGA down: Begin..\nFPGA down: done=1\nFPGA dwn success\n");
    auto steps = texts(sim().trace().entries("loader"));
    ASSERT_EQ(steps.size(), 5u) << sim().trace().dump();
    EXPECT_EQ(steps[0], "init FPGA_1");
    EXPECT_EQ(steps[1], "reset: FPGA unconfigured, chip in reset");
    // rfind from position 0 matches only at the start of the text, so what follows the bracket is
    // left open.
    EXPECT_EQ(steps[2].rfind("pump /usr/local/module/shdsl/bin/shdsl_atm.rbf (", 0), 0u) << steps[2];
    EXPECT_NE(steps[2].find("configured type=atm version=5348,0003,07E8,0001"), std::string::npos) << steps[2];
    EXPECT_EQ(steps[3], "done=1");
    EXPECT_EQ(steps[4], "exit FPGA_1");
    EXPECT_EQ(sim().imageType(), "atm");
    // A load ends with the chip still in reset and HW_RESET_REG at 0. Releasing it is a separate
    // step, which chip_switchToEFM performs.
    EXPECT_TRUE(sim().chipInReset());
    EXPECT_EQ(fpga_read16(HW_RESET_REG), 0);
}

// Each cause ends in result 1 and the same closing lines; the lines before them tell the causes
// apart. A missing or empty file fails the pump step, whereas a bad header shows up only as
// done=0.
TEST_F(FpgaTest, FailedLoads)
{
    const std::string failed = "FPGA down: done=0\nFPGA dwn failed\n";
    struct Case {
        const char* name;
        // Spoils one thing on the prepared board. It runs after the image copy and the attach,
        // which would otherwise undo it.
        std::function<void(FpgaTest&)> arrange;
        std::string lines;
    } cases[] = {
        {"missing image", [](FpgaTest& t) { unlink(t.unitFile(imagePath("pt")).c_str()); },
         "FPGA down: PumpFpga failed\n" + failed},
        {"empty image", [](FpgaTest& t) { close(open(t.unitFile(imagePath("pt")).c_str(), O_WRONLY | O_TRUNC)); },
         "FPGA down: PumpFpga failed\n" + failed},
        {"bad header",
         [](FpgaTest& t) {
             // O_TRUNC and a single 16-byte write leave a file that holds just this line.
             int fd = open(t.unitFile(imagePath("pt")).c_str(), O_WRONLY | O_TRUNC);
             ASSERT_EQ(write(fd, "not a bitstream\n", 16), 16);
             close(fd);
         },
         failed},
        {"pump fails once", [](FpgaTest& t) { ASSERT_TRUE(t.sim().armFault("fpga_pump_fail", {{"count", 1}})); },
         "FPGA down: PumpFpga failed\n" + failed},
        {"not done once", [](FpgaTest& t) { ASSERT_TRUE(t.sim().armFault("fpga_not_done", {{"count", 1}})); }, failed},
        {"no loader port", [](FpgaTest&) { halmanager::SetFpgaBoardPort(nullptr); },
         "FPGA down: InitFpgPumpServ failed\nFPGA down: PumpFpga failed\n" + failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from a fresh copy of the images and a connected loader.
        ASSERT_TRUE(b500::runProcess({"cp", std::string(getenv("B500_BINARY_DIR")) + "/sim-root" + imagePath("pt"), unitFile(imagePath("pt"))}).ok());
        board_attach_simulator(simPtr());
        c.arrange(*this);
        {
            // The inner block ends this capture before the second load starts one of its own.
            StdoutCapture out;
            EXPECT_EQ(fpga_dwn(1, imagePath("pt").c_str()), 1);
            EXPECT_EQ(out.text(), "\nFPGA down: Begin..\n" + c.lines);
        }
        // Without a port nothing reaches the board; otherwise it is left unconfigured.
        if (halmanager::GetFpgaBoardPort())
            EXPECT_FALSE(sim().fpgaLoaded());
        // The caller tries again, and with the cause gone the load works.
        ASSERT_TRUE(b500::runProcess({"cp", std::string(getenv("B500_BINARY_DIR")) + "/sim-root" + imagePath("pt"), unitFile(imagePath("pt"))}).ok());
        // Brings back the loader port that the last case set to null; without it the second load
        // would fail as well.
        board_attach_simulator(simPtr());
        StdoutCapture out;
        // Faults armed with count 1 were used up by the first load, so no disarming is needed
        // here.
        EXPECT_EQ(fpga_dwn(1, imagePath("pt").c_str()), 0) << out.text();
        EXPECT_EQ(sim().imageType(), "pt");
    }
}

// Type 2 passes the type check, so the result is 1 and not 5. A failed first step does not end the
// load: the later steps still run and report their own failures.
TEST_F(FpgaTest, SecondFpgaIsRefused)
{
    StdoutCapture out;
    EXPECT_EQ(fpga_dwn(2, imagePath("atm").c_str()), 1);
    EXPECT_EQ(out.text(), "\nFPGA down: Begin..\nFPGA down: InitFpgPumpServ failed\nFPGA down: InitFpgPumpServ failed\n"
                          "FPGA down: PumpFpga failed\nFPGA down: ReadFpgaDone failed\nFPGA down: ExitFpgaPumpServ failed\n"
                          "FPGA dwn failed\n");
}

// The window is mapped here but no image is behind it, so reads give 0xFFFF. The result of
// fpga_write16 is not simply its argument: it gives 0xFFFF as well, not 0x1234.
TEST_F(FpgaTest, AccessBeforeAnyImageIsAnAnomaly)
{
    expectAnomaly("fpga_unloaded");
    EXPECT_EQ(fpga_read16(FPGA_ADDR_V1), 0xFFFF);
    EXPECT_EQ(fpga_write16(FPGA_ADDR_MDC_WRDATA, 0x1234), 0xFFFF);
}

}  // namespace
