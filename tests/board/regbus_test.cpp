// The register window's backends and initShdslMem on the unit's /dev/mem.
#include "board_module.h"
#include "module_sim.h"
#include "fpga.h"
#include "regbus.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using b500test::StdoutCapture;
using b500test::TempDir;

// Counts this process's descriptors that lead to path.
int descriptorsOn(const std::string& path)
{
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    // -1 and not 0, so that a failed listing cannot pass for "nothing left open".
    if (!d)
        return -1;
    while (dirent* e = readdir(d)) {
        char target[4096];
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        // readlink adds no terminator, so its length bounds the string. Entries that are not
        // links, such as "." and "..", give -1 and are skipped.
        ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
        if (len > 0 && std::string(target, static_cast<size_t>(len)) == path)
            ++n;
    }
    closedir(d);
    return n;
}

// Gives each test an unmapped window and a unit root of its own. Mapping and environment belong to
// the whole process, so both are cleared before and after: initShdslMem keeps a window that is
// already mapped, and a leftover one would hide what the next test sets up.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        board_unmap_for_test();
        unsetenv("SHDSL_MODULE");
        setenv("B500_FAKEROOT", root_.path().c_str(), 1);
        // Only the directory is made; each test decides whether dev/mem is missing, a file or a
        // fifo.
        mkdir(root_.file("dev").c_str(), 0755);
    }
    void TearDown() override
    {
        board_unmap_for_test();
        unsetenv("B500_FAKEROOT");
        unsetenv("SHDSL_MODULE");
    }
    std::string devMem() const { return root_.file("dev/mem"); }

    TempDir root_;
};

TEST_F(WindowTest, MmapBackendWritesThroughToTheFile)
{
    std::string file = root_.file("window");
    int fd = open(file.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The file must be as long as the window, since touching a mapped page beyond the end of a
    // file raises SIGBUS.
    ASSERT_EQ(ftruncate(fd, MAP_SIZE), 0);
    int result = 1;
    auto bus = regbus_map_file(file, 0, MAP_SIZE, &result);
    ASSERT_TRUE(bus);
    EXPECT_EQ(result, 0);
    board_attach_bus(bus);

    regbus_write16(0x8E, 0x1234);
    REG_SET(5, 0xAB);
    EXPECT_EQ(REG_GET(5), 0xAB);
    // The mask 0x0F selects the low four bits: 0xAB with those replaced by 1 becomes 0xA1.
    BFLD(5, 0x0F, 0x01);
    EXPECT_EQ(REG_GET(5), 0xA1);
    EXPECT_EQ(fpga_write16(FPGA_ADDR_MDC_WRDATA, 0x5AA5), 0x5AA5);
    EXPECT_EQ(fpga_read8(FPGA_ADDR_MDC_WRDATA + 1), 0x5A);

    // Reading through the descriptor shows that the writes reached the file. 0x5AA5 is stored low
    // byte first, A5 at 0x8E and 5A at 0x8F, and host register 5 lies at 0x100000 + 2 * 5 =
    // 0x10000A.
    unsigned char b[2];
    ASSERT_EQ(pread(fd, b, 2, 0x8E), 2);
    EXPECT_EQ(b[0], 0xA5);
    EXPECT_EQ(b[1], 0x5A);
    ASSERT_EQ(pread(fd, b, 1, 0x10000A), 1);
    EXPECT_EQ(b[0], 0xA1);
    close(fd);
    // Past the window nothing is read or written.
    regbus_write16(MAP_SIZE - 1, 0xFFFF);
    // A 16-bit access at MAP_SIZE - 1 has only its first byte inside the window and is refused as
    // a whole.
    EXPECT_EQ(regbus_read16(MAP_SIZE - 1), 0);
    EXPECT_EQ(regbus_read8(MAP_SIZE), 0);
}

TEST_F(WindowTest, DevMemIsMappedAtTheWindowsPhysicalAddress)
{
    int fd = open(devMem().c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The window begins at physical address 0xF6000000, so the file has to reach beyond that for
    // the mapping to have bytes behind it. ftruncate sets the length without writing them.
    ASSERT_EQ(ftruncate(fd, 0xF6200000LL), 0);  // sparse

    StdoutCapture out;
    EXPECT_EQ(initShdslMem(), 0);
    EXPECT_EQ(map_base_reg, LCD_TEST_ADDR);
    EXPECT_EQ(map_base, LCD_TEST_ADDR + DEV_ADDR_OFFSET);
    fpga_write16(FPGA_ADDR_MDC_WRDATA, 0x1234);
    REG_SET(5, 0xAB);
    EXPECT_EQ(out.text(), "");

    unsigned char b[2];
    ASSERT_EQ(pread(fd, b, 2, 0xF600008ELL), 2);
    EXPECT_EQ(b[0], 0x34);
    EXPECT_EQ(b[1], 0x12);
    ASSERT_EQ(pread(fd, b, 1, 0xF610000ALL), 1);
    EXPECT_EQ(b[0], 0xAB);
    close(fd);
    // The mapping outlives its descriptor: nothing is left open.
    EXPECT_EQ(descriptorsOn(devMem()), 0);
    // A second start-up keeps the window.
    EXPECT_EQ(initShdslMem(), 0);
    EXPECT_EQ(fpga_read16(FPGA_ADDR_MDC_WRDATA), 0x1234);
}

// -1 means the open failed, -2 the mapping. On Linux a fifo opens for reading and writing without
// a peer but cannot be mapped, so it gets past the first step and fails at the second.
TEST_F(WindowTest, OpenAndMapFailures)
{
    struct Case {
        const char* name;
        bool fifo;
        int result;
        const char* line;
    } cases[] = {
        {"no file", false, -1, "Error opening /dev/mem\n"},
        {"a fifo", true, -2, "Error mapping memory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board_unmap_for_test();
        unlink(devMem().c_str());
        if (c.fifo)
            ASSERT_EQ(mkfifo(devMem().c_str(), 0600), 0);
        StdoutCapture out;
        EXPECT_EQ(initShdslMem(), c.result);
        EXPECT_EQ(out.text(), c.line);
        // A failed start leaves nothing half done: no base address, no bus, and the descriptor
        // closed even when the open had succeeded.
        EXPECT_EQ(map_base_reg, 0u);
        EXPECT_FALSE(regbus_mapped());
        EXPECT_EQ(descriptorsOn(devMem()), 0);
    }
}

// An unknown name gives the same code and first line as a missing device; the text after it
// carries the value that was set.
TEST_F(WindowTest, UnknownModuleSelection)
{
    setenv("SHDSL_MODULE", "bogus", 1);
    StdoutCapture out;
    EXPECT_EQ(initShdslMem(), -1);
    std::string text = out.text();
    EXPECT_EQ(text.rfind("Error opening /dev/mem\n", 0), 0u) << text;
    EXPECT_NE(text.find("bogus"), std::string::npos) << text;
    EXPECT_FALSE(regbus_mapped());
}

TEST_F(WindowTest, SimulatedModuleSelection)
{
    // The two files differ in one key. An unknown key makes the whole scenario fail, and the
    // message names both the file and the key.
    std::string good = root_.file("good.json"), bad = root_.file("bad.json");
    FILE* f = fopen(good.c_str(), "w");
    fputs("{\"seed\": 5, \"ima\": {\"links_in_data\": 2}}", f);
    fclose(f);
    f = fopen(bad.c_str(), "w");
    fputs("{\"seed\": 5, \"bogus\": true}", f);
    fclose(f);
    struct Case {
        std::string module;
        int result;
        std::string line;
    } cases[] = {
        {"sim", 0, ""},
        {"sim:" + good, 0, ""},
        {"sim:" + bad, -1, "Error: simulated module scenario: " + bad + ": unknown scenario key 'bogus'\n"},
        {"sim:" + root_.file("none.json"), -1, "Error: simulated module scenario: " + root_.file("none.json") + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        // Needed in each pass, because a window mapped by the case before would be kept and the
        // new selection ignored.
        board_unmap_for_test();
        setenv("SHDSL_MODULE", c.module.c_str(), 1);
        StdoutCapture out;
        EXPECT_EQ(initShdslMem(), c.result);
        EXPECT_EQ(out.text(), c.line);
        EXPECT_EQ(regbus_mapped(), c.result == 0);
        // A simulator exists exactly when the start succeeded; a rejected scenario leaves none
        // behind.
        EXPECT_EQ(board_simulator() != nullptr, c.result == 0);
        if (c.result == 0)
            EXPECT_EQ(regbus().describe(), "sim");
    }
}

// Five accesses through different layers print a single line. Reads give 0, and fpga_write16
// returns 0 as well, not the value it was given.
TEST_F(WindowTest, AccessBeforeMappingReadsZeroAndLogsOnce)
{
    StdoutCapture out;
    EXPECT_EQ(fpga_read16(FPGA_ADDR_V1), 0);
    EXPECT_EQ(fpga_write16(FPGA_ADDR_MDC_WRDATA, 0x1234), 0);
    EXPECT_EQ(REG_GET(8), 0);
    REG_SET(8, 1);
    EXPECT_EQ(regbus_read8(0x10), 0);
    EXPECT_EQ(out.text(), "board access before the register window is mapped\n");
}

}  // namespace
