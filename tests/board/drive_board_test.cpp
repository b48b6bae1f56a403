// shdsl-drive as a developer runs it: board access on the build's sim-root,
// and the engine's start-up as its help shows it.
#include "process.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

struct ToolRun {
    int exitCode;
    std::string out;
};

// shdsl-drive with the given arguments, unit root and module choice ("" for
// none: the unit's /dev/mem under the root).
ToolRun drive(const std::vector<std::string>& args, const std::string& root, const std::string& module)
{
    std::string bin = std::getenv("B500_BINARY_DIR");
    std::vector<std::string> argv = {bin + "/bin/shdsl-drive"};
    argv.insert(argv.end(), args.begin(), args.end());
    b500::ProcessOptions o;
    // A hang guard, not a speed bound: the start-up on the system clock takes
    // 8 s on an idle machine and a minute on a loaded one.
    o.timeoutMs = 240000;
    o.env = {"B500_FAKEROOT=" + root, "B500_TEST_PREFIX=" + std::string(std::getenv("B500_TEST_PREFIX") ?: "")};
    if (!module.empty())
        o.env.push_back("SHDSL_MODULE=" + module);
    o.cwd = std::getenv("B500_SOURCE_DIR");
    auto r = b500::runProcess(argv, o);
    EXPECT_TRUE(r.started) << r.error;
    EXPECT_FALSE(r.timedOut);
    return {r.exitCode, r.out + r.err};
}

ToolRun board(const std::vector<std::string>& args, const std::string& module = "sim")
{
    std::vector<std::string> argv = {"board", "--clock", "manual"};
    argv.insert(argv.end(), args.begin(), args.end());
    return drive(argv, std::string(std::getenv("B500_BINARY_DIR")) + "/sim-root", module);
}

bool has(const ToolRun& r, const std::string& line) { return r.out.find(line) != std::string::npos; }

TEST(DriveBoard, LoadVersionSelfTestPhy)
{
    ToolRun r = board({"fpga-load", "atm", "version", "selftest", "phy"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    for (const char* line : {"FPGA down: done=1", "FPGA dwn success", "5348-0003- 7E8-0001", "FPGA: Selft test 1 OK.",
                             "FPGA: Selft test 2 OK.", "FPGA: Block write/read OK", "*** PHY ID 0141 - 0CC2 ***",
                             "*** PhyLed init, reg:25, before=0004, after=7004", "*** PhyLed init, 22=0FB5, 16=0078"})
        EXPECT_TRUE(has(r, line)) << line << " in\n" << r.out;

    ToolRun fail = board({"fpga-load", "atm", "selftest"}, "sim:tests/scenarios/selftest-fail2.json");
    EXPECT_EQ(fail.exitCode, 1);
    EXPECT_TRUE(has(fail, "FPGA: Selft test 2 Failed,wr=5AA5, rd=1AA5")) << fail.out;
    EXPECT_TRUE(has(fail, "board: fpga_selftest returned 2")) << fail.out;
}

TEST(DriveBoard, ImaGroupComesUp)
{
    ToolRun r = board({"fpga-load", "atm", "ima-type", "stur", "ima-reset", "sleep", "3s", "ima-read"}, "sim:tests/scenarios/ima-4links.json");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(has(r, "IMA NE group 10 (OPERATIONAL)")) << r.out;
    EXPECT_TRUE(has(r, "IMA active links: NE 4")) << r.out;
}

TEST(DriveBoard, MessageNamesAndUnmappedWindow)
{
    ToolRun r = board({"msgname", "0x690", "0x490", "0x800", "0x311", "0x145"}, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "0x0690 EVT_PMD_LINKSTATE\n0x0490 UNKNOWN id 0490\n0x0800 UNKNOWN id 0800\n0x0311 UNKNOWN id 0311\n0x0145 UNKNOWN id 0145\n");
    ToolRun m = board({"map"}, "");
    EXPECT_NE(m.exitCode, 0);
    EXPECT_TRUE(has(m, "Error opening /dev/mem")) << m.out;
}

TEST(DriveBoard, TracesOfTwoRunsAreEqual)
{
    b500test::TempDir dir;
    std::string traces[2];
    for (int i = 0; i < 2; ++i) {
        std::string file = dir.file("trace" + std::to_string(i));
        ToolRun r = board({"--trace", file, "fpga-load", "atm", "reset", "efm", "ima-reset", "sleep", "2s", "phy"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        traces[i] = b500test::readFile(file);
    }
    EXPECT_FALSE(traces[0].empty());
    EXPECT_EQ(traces[0], traces[1]);
    EXPECT_NE(traces[0].find("chip     released, strap 1 (EFM)"), std::string::npos) << traces[0];
}

}  // namespace

// The engine started as the help shows it: --until waits for a healthy
// start-up however long its clock time (a loaded machine, a slow chip); a
// module that cannot be reached ends in a system error that says so (code 2),
// and a bad scenario file is named with the reason.
TEST(DriveEngine, StartUpAsTheHelpShowsIt)
{
    const std::string simRoot = std::string(std::getenv("B500_BINARY_DIR")) + "/sim-root";
    b500test::TempDir bare;  // a unit root with no dev/mem
    mkdir(bare.file("tmp").c_str(), 0755);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string root;
        std::string module;
        int exitCode;
        std::vector<std::string> lines;
    } cases[] = {
        // On the system clock, exactly as the help shows it.
        {"healthy, default run", {"--init", "0,0", "--until", "INIT_DONE"}, simRoot, "sim", 0, {"CALLBACK_INIT_DONE"}},
        // Every chip command answered after 2.5 s: the start-up takes well over
        // 30 s of clock time on any machine.
        {"healthy, slow answers", {"--time-scale", "10", "--init", "0,0", "--until", "INIT_DONE"}, simRoot,
         "sim:tests/scenarios/slow-acks.json", 0, {"CALLBACK_INIT_DONE"}},
        {"no /dev/mem", {"--time-scale", "10", "--init", "1,0", "--until", "SYS_ERROR"}, bare.path(), "", 0,
         {"Error opening /dev/mem", "CALLBACK_INIT len=0", "CALLBACK_SYS_ERROR len=4 code=2"}},
        {"missing scenario", {"--time-scale", "10", "--init", "1,0", "--until", "SYS_ERROR"}, simRoot,
         "sim:/nonexistent.json", 0, {"/nonexistent.json", "CALLBACK_SYS_ERROR len=4 code=2"}},
    };
    for (const Case& c : cases) {
        ToolRun r = drive(c.args, c.root, c.module);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(has(r, line)) << c.name << ": " << line << "\n" << r.out;
        EXPECT_EQ(has(r, "CALLBACK_INIT_DONE"), c.lines[0] == "CALLBACK_INIT_DONE") << c.name;
    }
}
