// The unit identity: the about record (loaded whole or rebuilt), the text
// inputs, the EEPROM read with its retries and the hex cache, the trace.
#include "cb500unitoptions.h"
#include "unit_choices.h"
#include "unit_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>

using b500test::UnitRoot;

namespace {

// An EEPROM image of a unit: prefix, serial number with the family and model
// codes, barcode.
std::string image(bool prefix = true, char family = unit_choices::kFamilyGK600, char model = unit_choices::kModelGK650)
{
    // All 256 bytes start as zero, so without the prefix bytes 0 to 2 stay zero, and the serial
    // number and barcode are followed by a zero byte that ends them as strings.
    std::string img(256, '\0');
    if (prefix)
        memcpy(&img[0], unit_choices::kMacPrefix, 3);
    img[3] = 0x12, img[4] = 0x34, img[5] = 0x56;
    const std::string serial = "G0000000001234";
    memcpy(&img[16], serial.data(), 14);
    // The codes overwrite characters 1 and 2 of the serial number just copied to offset 16, so
    // this must come after that copy. With the default codes "G0000000001234" becomes
    // "GGA00000001234".
    img[17] = family;
    img[18] = model;
    memcpy(&img[32], "CPU-BARCODE-001", 15);
    return img;
}

// Each test gets its own UnitRoot, so device images, text inputs and caches written by one test
// are not seen by the next. Paths given to put() are relative to that root.
class UnitOptions : public ::testing::Test {
protected:
    void SetUp() override { root = std::make_unique<UnitRoot>(); }
    void put(const std::string& rel, const std::string& text)
    {
        std::string path = root->file(rel);
        std::string dir = path.substr(0, path.rfind('/'));
        // A failed assertion here leaves only put(), not the test that called it.
        ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the code under test reads it. An existing file is truncated.
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string about() { return b500test::readFile(root->file("/tmp/var/lib/about.bin")); }
    std::unique_ptr<UnitRoot> root;
};

TEST_F(UnitOptions, BuildsTheAboutRecordFromItsInputs)
{
    put("/dev/i2c-0", image());
    // The lines mix upper-case keys, blanks around key and value, a CRLF ending and a line with no
    // colon. The URL has colons of its own, so only the first colon may split a line.
    put("/usr/local/lib/vendor-info.txt", "SUPPORT-URL: http://s.example/\n VENDOR : x \nSOFTWARE-VERSION:1.2\r\nno colon\n");
    put("/usr/local/lib/build-info.txt", "build-date: 2013-5-7:14-3-9\n");
    // Blank lines are skipped, the first line with text is trimmed and the rest is ignored, which
    // gives "rootfs 3.1".
    put("/etc/version", "\n   \n  rootfs 3.1\r\nsecond\n");
    CB500UnitOptions u;
    u.selfInit();
    const stIPC_about_setting* a = u.getB500About();
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->vendor, "x");
    EXPECT_STREQ(a->version, "1.2");
    EXPECT_STREQ(a->support_url, "http://s.example/");
    EXPECT_STREQ(a->ver_rootfs, "rootfs 3.1");
    struct tm tm = {};
    // tm counts years from 1900 and months from 0, so 2013-5-7 becomes 113, 4, 7. mktime takes the
    // fields as local time.
    tm.tm_year = 113, tm.tm_mon = 4, tm.tm_mday = 7, tm.tm_hour = 14, tm.tm_min = 3, tm.tm_sec = 9;
    EXPECT_EQ(a->build_date, static_cast<int32_t>(mktime(&tm)));
    EXPECT_STREQ(a->serial_number, "GGA00000001234");
    EXPECT_STREQ(a->cpupca_barcode, "CPU-BARCODE-001");
    EXPECT_EQ(a->eprom_size, 256);
    EXPECT_TRUE(u.isGK650Board());
    EXPECT_TRUE(u.isGK600Series());
    EXPECT_FALSE(u.isKQ500Series());
    EXPECT_STREQ(u.getUnitTypeStr(nullptr), "GK650");
    ASSERT_EQ(about().size(), 1024u);
    struct stat st;
    ASSERT_EQ(stat(root->file("/tmp/var/lib/about.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
    // The hex cache: 16 lines, blanks before bytes 4, 8 (two) and 12.
    std::string hex = b500test::readFile(root->file("/tmp/b500eprom-hexdata"));
    // One line is 32 hex digits, 4 blanks and a newline, 37 characters in all. The serial number
    // starts at byte 16, so it is not in this line.
    EXPECT_EQ(hex.substr(0, 37), "02B50012 34560000  00000000 00000000\n");
    EXPECT_EQ(std::count(hex.begin(), hex.end(), '\n'), 16);
}

TEST_F(UnitOptions, AboutFileLoadedOnlyWhenWhole)
{
    struct Row {
        size_t size;
        bool loaded;
    } rows[] = {{1023, false}, {1024, true}, {1100, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.size);
        std::string stale(r.size, '\0');
        // The marker shows up as the first character of support_url only if the file was taken
        // over; a rebuild has no vendor text here that could supply a 'Z'.
        stale[0] = 'Z';
        put("/tmp/var/lib/about.bin", stale);
        put("/dev/i2c-0", image());
        CB500UnitOptions u;
        u.selfInit();
        ASSERT_NE(u.getB500About(), nullptr);
        EXPECT_EQ(u.getB500About()->support_url[0] == 'Z', r.loaded);
        // A file that was not loaded is replaced whole.
        EXPECT_EQ(about().size(), 1024u);
    }
}

TEST_F(UnitOptions, EepromRetries)
{
    struct Row {
        const char* name;
        std::string img;
        const char* hooks;
        bool ok;
    } rows[] = {
        {"prefix", image(), "", true},
        {"five equal reads without prefix", image(false), "", true},
        {"five different reads", image(false), "vary", false},
        {"read error after byte 20", image(), "fail-at 20", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        unlink(root->file("/tmp/b500eprom-hexdata").c_str());
        // Both files are removed so that no row starts with what an earlier one left behind.
        unlink(root->file("/dev/i2c-0.opens").c_str());
        put("/dev/i2c-0", r.img);
        // Written even when empty, so that the hooks of the previous row are cleared.
        put("/dev/i2c-0.hooks", r.hooks);
        uint8_t def[256];
        EXPECT_EQ(b500_eprom_tryread(def, 5) == 0, r.ok);
        // Contents are compared only for reads without hooks, and the last of the 256 bytes is
        // left out.
        if (r.ok && std::string(r.hooks).empty())
            EXPECT_EQ(memcmp(def, r.img.data(), 255), 0);
    }
}

TEST_F(UnitOptions, TraceGoesToTheFirstFreeFileAndNoDeviceTriesOnce)
{
    put("/usr/local/dbgenv", "");
    // Number 1 is taken, so the trace must go to number 2 and leave the older text as it was.
    put("/tmp/dbg_eprom_1", "older\n");
    uint8_t def[256];
    EXPECT_EQ(b500_eprom_tryread(def, 5), -1) << "no device";
    EXPECT_EQ(b500test::readFile(root->file("/tmp/dbg_eprom_1")), "older\n");
    std::string trace = b500test::readFile(root->file("/tmp/dbg_eprom_2"));
    EXPECT_NE(trace.find("eprom read(pid="), std::string::npos) << trace;
    EXPECT_NE(trace.find("eprom(try=1) open failed"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("try=2"), std::string::npos) << "a missing device is tried once";
    // The record is still built, with a zero definition.
    CB500UnitOptions u;
    u.selfInit();
    ASSERT_NE(u.getB500About(), nullptr);
    EXPECT_FALSE(u.isB500Series());
    // A zero definition belongs to no series, yet the type string still falls back to "B500".
    EXPECT_STREQ(u.getUnitTypeStr(nullptr), "B500");
}

TEST_F(UnitOptions, RegionalContactsAndBluetoothName)
{
    stIPC_about_setting a = {};
    strcpy(a.support_url, "http://maker/");
    a.eprom_data[17] = unit_choices::kFamilyKQ500;
    a.eprom_data[18] = unit_choices::kModelKQ520;
    // Offset 26 is character 10 of the serial number at 16, so these are its last four digits, the
    // ones that end the Bluetooth name.
    memcpy(a.eprom_data + 26, "9876", 4);
    a.eprom_data[unit_choices::kRegionalByte] = 1;
    CB500UnitOptions u;
    ASSERT_EQ(u.init(&a), 0);
    EXPECT_STREQ(u.getB500About()->support_url, unit_choices::kRegionalSupportUrl);
    EXPECT_TRUE(u.isRussianVersion());
    char name[64], pass[16];
    u.getBthDevDefs(name, pass);
    EXPECT_STREQ(name, "KQ520 S/N9876");
    // A null record is refused and also drops the one set before, so the getter returns null
    // afterwards.
    EXPECT_EQ(u.init(nullptr), -1);
    EXPECT_EQ(u.getB500About(), nullptr);
}

}  // namespace
