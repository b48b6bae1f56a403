// The platform settings file: every reader and writer on a private unit
// root, the bounded load, the atomic writer and the refused values.
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include <QHash>

#include "mainframe/common/source/commutils.h"
#include "mainframe/common/source/commutils_io.h"
#include "settings_root.h"

using settingstest::LogCapture;
using settingstest::UnitRoot;

namespace {

// Attribute order in a written document follows Qt's hash order: a fixed
// seed makes the golden file comparable byte for byte.
const bool kSeeded = [] {
    // This initialiser runs before main, so the seed is in place before a test writes a document.
    qSetGlobalQHashSeed(0);
    return true;
}();

const char* kSettings = UnitRoot::kSettings;

// With an empty body this still gives a well-formed document, which the tests use for a file that
// loads but holds no settings.
std::string settingsWith(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n" + body + "</settings>\n";
}

std::string board(const std::string& entries)
{
    return "<BOARD><test_info>" + entries + "</test_info></BOARD>\n";
}

// Slots count from 0 here, so slot 1 is what the tests read as APP_INDEX_2. The mode is inserted
// without escaping and must already be valid attribute text.
std::string entry(int slot, int type, const std::string& mode, bool fg, const char* tag = "test_mode")
{
    return std::string("<") + tag + " app_index=\"" + std::to_string(slot) + "\" module_type=\"" +
           std::to_string(type) + "\" mode_name=\"" + mode + "\" foreground=\"" + (fg ? "true" : "false") + "\"/>";
}

// Each test gets a new instance and so a unit root of its own, and no settings file exists until
// the test puts one there.
class SettingsFile : public ::testing::Test {
protected:
    UnitRoot root;
    void put(const std::string& text) { root.put(kSettings, text); }
    std::string file() { return root.get(kSettings); }
    // Messages name the path as the unit sees it, without the unit root's prefix, so expected
    // texts use this and not root.path().
    QString fullPath() { return QStringLiteral("/home/root/.lm700s/lm700s-settings.xml"); }
};

TEST_F(SettingsFile, OwnLanguageRewritesToTheGoldenLayoutAndEachWriterChangesOnlyItsElement)
{
    put(settingstest::slurp(settingstest::fixture("settings.xml")));
    ASSERT_EQ(CUICommUtils::getLanguageCode(), LANGUAGE_FRENCH);
    // Saving the language the file already has still rewrites it, which turns the fixture into the
    // writer's own layout. The later comparisons start from that layout, so a difference can only
    // come from the changed value.
    ASSERT_TRUE(CUICommUtils::saveLanguage(LANGUAGE_FRENCH));
    const std::string golden = settingstest::slurp(settingstest::fixture("settings.golden.xml"));
    ASSERT_EQ(file(), golden);

    // Builds the expected file by replacing the first match only. A pattern missing from the
    // golden file is reported by name, since the unchanged text would otherwise be compared
    // without a hint of the cause.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = golden;
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            s.replace(at, from.size(), to);
        return s;
    };
    // Each case pairs a writer with the one attribute it should change. The whole file is
    // compared, so a change to another element or to the layout fails as well.
    struct Case {
        const char* name;
        std::function<bool()> write;
        std::string from, to;
    } cases[] = {
        {"language", [] { return CUICommUtils::saveLanguage(LANGUAGE_GERMAN); }, "type=\"fr\"", "type=\"ge\""},
        {"wifi", [] { return CUICommUtils::saveWifiAutoConnect(false); }, "enable=\"true\"", "enable=\"false\""},
        {"screen",
         [] {
             // Only the compression level may differ from the golden file. The other two fields
             // have to repeat the values stored there, or the comparison would show a second
             // change.
             ScreenSaveSetting s;
             s.lockSaveScreen = 1;
             s.compressLevel = 7;
             s.maxNumScreenShots = 20;
             return CUICommUtils::saveScreenSaveSetting(s);
         },
         "compress_level=\"5\"", "compress_level=\"7\""},
        {"app state", [] { return CUICommUtils::saveAppState(55, 1, QStringLiteral("LAYER4"), false); },
         "mode_name=\"WIFI\"", "mode_name=\"LAYER4\""},
    };
    for (const Case& c : cases) {
        put(golden);
        ASSERT_TRUE(c.write()) << c.name;
        EXPECT_EQ(file(), replaced(c.from, c.to)) << c.name;
    }
}

TEST_F(SettingsFile, FailedLoadsGiveTheFallbacksAndCreateNothing)
{
    // No file at all.
    {
        LogCapture log;
        EXPECT_FALSE(CUICommUtils::saveLanguage(LANGUAGE_GERMAN));
        EXPECT_FALSE(CUICommUtils::saveWifiAutoConnect(true));
        EXPECT_FALSE(CUICommUtils::saveScreenSaveSetting(ScreenSaveSetting()));
        mainframe2app_message m{};
        EXPECT_FALSE(CUICommUtils::saveStorageSetting(m));
        EXPECT_TRUE(CUICommUtils::isWifiAutoConnectEnable());
        ScreenSaveSetting s;
        // The 9 is a marker: a failed read must leave the caller's record as it was, not reset it.
        s.compressLevel = 9;
        EXPECT_FALSE(CUICommUtils::getScreenSaveSetting(s));
        EXPECT_EQ(s.compressLevel, 9);
        const mainframe2app_message z = CUICommUtils::getStorageSetting();
        // Compares every byte of the returned record with zero. The explicit length is needed
        // because a string built from the pointer alone would end at the first NUL.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&z), sizeof z), std::string(sizeof z, '\0'));
        EXPECT_FALSE(root.exists(kSettings));
        EXPECT_TRUE(log.all().contains(QStringLiteral("saveLanguage: File: %1 can not open.").arg(fullPath())));
        EXPECT_TRUE(log.all().contains(QStringLiteral("save screen setting: File: %1 can not open.").arg(fullPath())));
        EXPECT_TRUE(log.all().contains(QStringLiteral("getStorageSetting: File: %1 can not open.").arg(fullPath())));
    }
    QString msg;
    LastRunAppState st;
    // The caller's message carries the plain text, while the log lines above put the name of the
    // operation in front of it.
    EXPECT_FALSE(CUICommUtils::loadLastRunAppState(APP_INDEX_1, st, &msg));
    EXPECT_EQ(msg, QStringLiteral("File: %1 can not open.").arg(fullPath()));

    // Contents that must not parse: not XML, 2 MiB, a billion laughs.
    const std::string laughs = settingstest::slurp(settingstest::fixture("billion-laughs.xml"));
    // The 2 MiB case is well-formed XML, a comment of 2 << 20 = 2097152 characters inside the root
    // element, so it is its size that must get it refused. All three must end in the same "can not
    // parse" message.
    const struct {
        const char* name;
        std::string text;
    } bad[] = {
        {"not xml", "language=ge\n"},
        {"2 MiB", settingsWith("<!--" + std::string(2 << 20, 'x') + "-->")},
        {"billion laughs", laughs},
    };
    for (const auto& b : bad) {
        put(b.text);
        LogCapture log;
        EXPECT_FALSE(CUICommUtils::saveLanguage(LANGUAGE_GERMAN)) << b.name;
        EXPECT_TRUE(CUICommUtils::isWifiAutoConnectEnable()) << b.name;
        EXPECT_FALSE(CUICommUtils::isNeedLaunchLastRunApp(&msg)) << b.name;
        EXPECT_EQ(msg, QStringLiteral("File: %1 can not parse.").arg(fullPath())) << b.name;
        // A failed save logs its line exactly once; the capture is made anew for each case, so
        // earlier cases do not count.
        EXPECT_EQ(log.all().count(QStringLiteral("saveLanguage: File: %1 can not parse.").arg(fullPath())), 1)
            << b.name;
        // A writer that cannot load the document must not replace it, even when the content is
        // useless.
        EXPECT_EQ(file(), b.text) << b.name;
    }
}

TEST_F(SettingsFile, AFifoIsNoSettingsFileAndNeverBlocks)
{
    // Opening a FIFO for reading normally waits for a writer. None exists here, so a loader that
    // opened it that way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(root.path(kSettings).c_str(), 0644), 0);
    LogCapture log;
    EXPECT_FALSE(CUICommUtils::saveWifiAutoConnect(true));
    EXPECT_EQ(CUICommUtils::getLanguageCode(), LANGUAGE_ENGLISH);
    QString msg;
    EXPECT_FALSE(CUICommUtils::clearAppState(1, &msg));
    EXPECT_EQ(msg, QStringLiteral("File: %1 can not open.").arg(fullPath()));
    struct stat st;
    // lstat shows that the FIFO itself is still there and that no writer put a regular file in its
    // place.
    ASSERT_EQ(lstat(root.path(kSettings).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(SettingsFile, ASymlinkedFileHasItsTargetWrittenAndKeepsTheLink)
{
    root.mkdirs("/data");
    root.put("/data/real.xml", settingsWith("<language type=\"en\"/>\n"));
    // The unusual mode makes a loss visible: a replacement file created with default permissions
    // would not end up as 0640.
    chmod(root.path("/data/real.xml").c_str(), 0640);
    // The target is relative to the link's directory, /home/root/.lm700s, so three steps up reach
    // the unit root. An absolute /data/real.xml would point outside it.
    ASSERT_EQ(symlink("../../../data/real.xml", root.path(kSettings).c_str()), 0);
    ASSERT_TRUE(CUICommUtils::saveLanguage(LANGUAGE_RUSSIAN));
    struct stat st;
    // lstat looks at the link and the later stat at its target, so the two checks cover both ends:
    // the link survives and the target keeps its mode.
    ASSERT_EQ(lstat(root.path(kSettings).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(root.path("/data/real.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(CUICommUtils::getLanguageCode(), LANGUAGE_RUSSIAN);
}

TEST_F(SettingsFile, AFullFileSystemFailsTheWriterAndKeepsTheOldFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    const std::string dir = root.path("/home/root/.lm700s");
    const std::string old = settingsWith("<language type=\"it\"/>\n" + std::string("<!--pad-->\n"));
    // The mount is made in a child because unshare changes the calling process, and the test
    // program has to keep its own mounts for later tests.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A mount namespace of our own: the tmpfs goes with the child.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k") != 0)
            _exit(3);
        // Written after the mount, so that the old file lies on the small tmpfs and not in the
        // directory hidden beneath it.
        root.put(kSettings, old);
        int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        // Up to 64 blocks of 1 KiB are offered to a file system of 16 KiB, so a write fails before
        // the count runs out, and the save that follows finds no room.
        char block[1024] = {};
        for (int i = 0; i < 64 && write(fd, block, sizeof block) > 0; ++i) {
        }
        close(fd);
        const bool saved = CUICommUtils::saveLanguage(LANGUAGE_GERMAN);
        const bool intact = root.get(kSettings) == old;
        // A save that reports success on the full disk gives 1, whatever the file holds. After a
        // refused save, 0 means the old file is intact and 2 that it changed.
        _exit(saved ? 1 : intact ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written on a full disk, 2: old file damaged, 3: no tmpfs";
}

TEST_F(SettingsFile, AWriterKilledBeforeTheRenameLeavesTheOldFileWhole)
{
    const std::string old = settingsWith("<language type=\"pt\"/>\n");
    put(old);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGKILL cannot be caught, so the writer gets no chance to clean up, as with a power cut
        // at that point. The hook is set in the child's memory only, and the parent's own save
        // below runs without it.
        commutils::setBeforeCommitHook([] { raise(SIGKILL); });
        CUICommUtils::saveLanguage(LANGUAGE_KOREAN);
        // Reached only if the hook did not fire. The parent then sees a normal exit, and its
        // WIFSIGNALED check fails.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(file(), old);
    // Whatever the killed writer left behind must not stand in the way of the next save.
    ASSERT_TRUE(CUICommUtils::saveLanguage(LANGUAGE_KOREAN));
    EXPECT_EQ(CUICommUtils::getLanguageCode(), LANGUAGE_KOREAN);
}

TEST_F(SettingsFile, LanguageAndWifiSwitch)
{
    put(settingsWith("<language type=\"en\"/>\n"));
    ASSERT_TRUE(CUICommUtils::saveLanguage(LANGUAGE_GERMAN));
    EXPECT_NE(file().find("type=\"ge\""), std::string::npos);
    EXPECT_EQ(CUICommUtils::getLanguageCode(), LANGUAGE_GERMAN);
    // LANGUAGE_END is no language of its own; saving it must succeed and store English instead of
    // an empty or invalid code.
    ASSERT_TRUE(CUICommUtils::saveLanguage(LANGUAGE_END));
    EXPECT_NE(file().find("type=\"en\""), std::string::npos);

    EXPECT_TRUE(CUICommUtils::isWifiAutoConnectEnable());  // no element
    ASSERT_TRUE(CUICommUtils::saveWifiAutoConnect(false));
    EXPECT_FALSE(CUICommUtils::isWifiAutoConnectEnable());
    // The new element is the document element's last child, indented by 4.
    const std::string f = file();
    EXPECT_NE(f.find("    <wifi_auto_connect enable=\"false\"/>\n</settings>"), std::string::npos) << f;

    // Only the word "true", in any case, switches it on. An element with another value or without
    // the attribute means off, whereas a missing element, as checked above, means on.
    const struct {
        const char* element;
        bool on;
    } cases[] = {
        {"<wifi_auto_connect enable=\"TRUE\"/>", true}, {"<wifi_auto_connect enable=\"yes\"/>", false},
        {"<wifi_auto_connect enable=\"1\"/>", false},   {"<wifi_auto_connect enable=\"\"/>", false},
        {"<wifi_auto_connect/>", false},
    };
    for (const auto& c : cases) {
        put(settingsWith(std::string(c.element) + "\n"));
        EXPECT_EQ(CUICommUtils::isWifiAutoConnectEnable(), c.on) << c.element;
    }
}

TEST_F(SettingsFile, ScreenSaveSettings)
{
    // One attribute is not a number and the third is missing; both must read as 0. The 9 set
    // beforehand shows that a missing attribute overwrites the field and does not leave it alone.
    put(settingsWith("<screen_save_setting locksave_screen=\"2\" compress_level=\"abc\"/>\n"));
    ScreenSaveSetting s;
    s.maxNumScreenShots = 9;
    ASSERT_TRUE(CUICommUtils::getScreenSaveSetting(s));
    EXPECT_EQ(s.lockSaveScreen, 2);
    EXPECT_EQ(s.compressLevel, 0);
    EXPECT_EQ(s.maxNumScreenShots, 0);
    // The values go to lockSaveScreen, compressLevel and maxNumScreenShots in that order. The -1
    // checks that a negative number survives the round trip.
    s = {-1, 3, 100};
    ASSERT_TRUE(CUICommUtils::saveScreenSaveSetting(s));
    ScreenSaveSetting back;
    ASSERT_TRUE(CUICommUtils::getScreenSaveSetting(back));
    EXPECT_EQ(back.lockSaveScreen, -1);
    EXPECT_EQ(back.compressLevel, 3);
    EXPECT_EQ(back.maxNumScreenShots, 100);
    put(settingsWith(""));
    // Without the element the read reports failure, unlike an element with missing attributes,
    // which succeeds with zeros.
    EXPECT_FALSE(CUICommUtils::getScreenSaveSetting(back));
}

// Builds a record whose bytes are all known: memset clears it first, including the unused end of
// the prefix, because a test compares the binary copy byte for byte.
mainframe2app_message storage(const char* prefix)
{
    mainframe2app_message m;
    memset(&m, 0, sizeof m);
    for (int i = 0; i < 16; ++i)
        m.msgPref[i] = static_cast<unsigned char>(0xA0 + i);
    strncpy(m.fnamePrefix, prefix, sizeof m.fnamePrefix - 1);
    m.profileDel = 1;
    m.profileSaving = -2;
    m.rsultSaving = 3;
    // Four different bytes, so that a wrong byte order would show in the binary copy.
    m.advanceSaving = 0x01020304;
    m.timedsavePeriod = 60;
    return m;
}

TEST_F(SettingsFile, StorageSettingsWithTheirBinaryAndModuleCopies)
{
    put(settingsWith("<language type=\"en\"/>\n"));
    root.mkdirs("/usr/local/module");
    const mainframe2app_message m = storage("AB");
    ASSERT_TRUE(CUICommUtils::saveStorageSetting(m));

    // The binary copy: the record as the platform lays it out.
    std::string golden(100, '\0');
    // The layout is 16 bytes of msgPref, 64 of prefix and five 4-byte integers, 16 + 64 + 20 = 100
    // in all. What is not set here stays zero.
    for (int i = 0; i < 16; ++i)
        golden[i] = char(0xA0 + i);
    golden[16] = 'A';
    golden[17] = 'B';
    const int ints[] = {1, -2, 3, 0x01020304, 60};
    // Integers are stored lowest byte first, starting at offset 80. For i = 3 the value 0x01020304
    // begins at 80 + 12 = 92 as 04 03 02 01.
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b)
            golden[80 + 4 * i + b] = char((uint32_t(ints[i]) >> (8 * b)) & 0xFF);
    EXPECT_EQ(root.get("/home/root/.lm700s/lm700s-settings"), golden);
    EXPECT_EQ(root.get("/usr/local/module/lm700s-settings.xml"), file());
    // msgPref goes into the binary copy but not into the XML, which is why reading the settings
    // back gives 16 zero bytes for it.
    EXPECT_EQ(file().find("\xa0"), std::string::npos);

    const mainframe2app_message back = CUICommUtils::getStorageSetting();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.msgPref), 16), std::string(16, '\0'));
    EXPECT_STREQ(back.fnamePrefix, "AB");
    EXPECT_EQ(back.profileSaving, -2);
    EXPECT_EQ(back.advanceSaving, 0x01020304);
    EXPECT_EQ(back.timedsavePeriod, 60);

    // Without the module directory: no copy, and nothing named "module".
    UnitRoot other;
    other.put(kSettings, settingsWith(""));
    other.mkdirs("/usr/local");
    LogCapture log;
    // The module copy is an extra: if it cannot be made, the save still succeeds and the failure
    // only reaches the log.
    ASSERT_TRUE(CUICommUtils::saveStorageSetting(m));
    EXPECT_FALSE(other.exists("/usr/local/module"));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("/usr/local/module/lm700s-settings.xml"))) << log.joined();
}

TEST_F(SettingsFile, FilePrefixIsCutTo63BytesOnACharacterBoundary)
{
    // The field holds 64 bytes, the last one for the NUL. In the second case the two-byte
    // character would take bytes 62 and 63, so it is dropped whole and 62 bytes remain. In the
    // third, 61 + 2 = 63 just fits.
    const struct {
        const char* name;
        std::string attribute;
        std::string expect;
    } cases[] = {
        {"70 ASCII bytes", std::string(70, 'p'), std::string(63, 'p')},
        {"cut inside a character", std::string(62, 'p') + "\xc3\xa9" + "tail", std::string(62, 'p')},
        {"fits exactly", std::string(61, 'p') + "\xc3\xa9", std::string(61, 'p') + "\xc3\xa9"},
    };
    for (const auto& c : cases) {
        put(settingsWith("<storage_setting fname_prefix=\"" + c.attribute + "\"/>\n"));
        const mainframe2app_message m = CUICommUtils::getStorageSetting();
        EXPECT_EQ(std::string(m.fnamePrefix), c.expect) << c.name;
        EXPECT_EQ(m.fnamePrefix[63], '\0') << c.name;
    }
    // A prefix without its NUL: the writer takes 63 bytes.
    put(settingsWith(""));
    mainframe2app_message m = storage("");
    // Fills all 64 bytes, so a writer that looked for a NUL without a limit would run on into the
    // fields behind the prefix.
    memset(m.fnamePrefix, 'q', sizeof m.fnamePrefix);
    ASSERT_TRUE(CUICommUtils::saveStorageSetting(m));
    EXPECT_NE(file().find("fname_prefix=\"" + std::string(63, 'q') + "\""), std::string::npos);
}

TEST_F(SettingsFile, LastRunEntries)
{
    // Slot 1 has two entries on purpose. The load below must return the later one, type 55 with
    // WIFI, and not type 17 with OTHER17.
    const std::string twoInSlot1 =
        settingsWith(board(entry(0, 54, "", false) + entry(1, 17, "OTHER17", true) + entry(1, 55, "WIFI", false)));
    put(twoInSlot1);
    LastRunAppState st;
    ASSERT_TRUE(CUICommUtils::loadLastRunAppState(APP_INDEX_2, st));
    EXPECT_EQ(st.moduleType, 55);
    EXPECT_EQ(st.modeName, QStringLiteral("WIFI"));
    EXPECT_FALSE(st.bIsForeground);
    // The first entry is a cleared slot: no launch, though the second is in front.
    EXPECT_FALSE(CUICommUtils::isNeedLaunchLastRunApp());

    // A save updates every entry of the slot, not just the one a load returns; the search for a
    // second ANYDSL below checks this.
    ASSERT_TRUE(CUICommUtils::saveAppState(54, 1, QStringLiteral("ANYDSL"), true));
    EXPECT_EQ(CUICommUtils::loadLastRunAppState(APP_INDEX_2, st), true);
    std::string f = file();
    size_t first = f.find("mode_name=\"ANYDSL\"");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(f.find("mode_name=\"ANYDSL\"", first + 1), std::string::npos) << f;
    EXPECT_EQ(st.moduleType, 54);
    EXPECT_TRUE(st.bIsForeground);

    // Clearing keeps the entries and resets them to type -1, an empty mode and not in front, so a
    // later load still succeeds. The other slot must keep its type.
    ASSERT_TRUE(CUICommUtils::clearAppState(1));
    LastRunAppState slot0, slot1;
    ASSERT_TRUE(CUICommUtils::loadLastRunAppState(APP_INDEX_1, slot0));
    ASSERT_TRUE(CUICommUtils::loadLastRunAppState(APP_INDEX_2, slot1));
    EXPECT_EQ(slot1.moduleType, -1);
    EXPECT_EQ(slot1.modeName, QString());
    EXPECT_FALSE(slot1.bIsForeground);
    EXPECT_EQ(slot0.moduleType, 54);

    // No entry has slot 5, yet the call reports success, and afterwards no entry is in front.
    ASSERT_TRUE(CUICommUtils::setAppForeground(5));
    EXPECT_EQ(file().find("foreground=\"true\""), std::string::npos);

    // The entry's element name is matched without regard to case, unlike BOARD, which must be
    // written exactly so (see the last case).
    put(settingsWith(board(entry(0, 54, "ANYDSL", true, "TEST_MODE"))));
    EXPECT_TRUE(CUICommUtils::isNeedLaunchLastRunApp());

    // No slot entry: reads leave the record, writers report success and write nothing.
    const std::string empty = settingsWith(board("<!-- none -->"));
    put(empty);
    // Both values are needed: a new inode would show a file replaced by rename, a new modification
    // time one written in place.
    struct stat before;
    ASSERT_EQ(stat(root.path(kSettings).c_str(), &before), 0);
    LastRunAppState untouched;
    // The 77 is a marker that shows whether the load touched the record, since its return value is
    // true either way.
    untouched.moduleType = 77;
    EXPECT_TRUE(CUICommUtils::loadLastRunAppState(APP_INDEX_1, untouched));
    EXPECT_EQ(untouched.moduleType, 77);
    EXPECT_TRUE(CUICommUtils::setAppForeground(0));
    EXPECT_TRUE(CUICommUtils::saveAppState(1, 0, QStringLiteral("X"), true));
    struct stat after;
    ASSERT_EQ(stat(root.path(kSettings).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // "board" is not BOARD: false without a message.
    put(settingsWith("<board><test_info>" + entry(0, 54, "ANYDSL", true) + "</test_info></board>"));
    // The preset text tells "no message given" from "message cleared", which an empty string could
    // not.
    QString msg = QStringLiteral("unchanged");
    EXPECT_FALSE(CUICommUtils::isNeedLaunchLastRunApp(&msg));
    EXPECT_FALSE(CUICommUtils::saveAppState(1, 0, QStringLiteral("X"), true, &msg));
    EXPECT_EQ(msg, QStringLiteral("unchanged"));
}

TEST_F(SettingsFile, ValuesTheFileCannotCarryAreRefused)
{
    // Both documents hold a valid entry for slot 1, so a save there is refused for its value and
    // not for a missing slot. The byte f6 is a whole character in Latin-1 but not valid UTF-8 at
    // that place, which ties the second document to its declared encoding.
    const std::string utf8 = settingsWith(board(entry(1, 55, "WIFI", false)));
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<settings>\n" +
                               board(entry(1, 55, "WIFI", false)) + "<owner name=\"J\xf6rg\"/>\n</settings>\n";
    // XML 1.0 does not allow the control character U+0001, half of a surrogate pair has no UTF-8
    // form, and the Chinese character U+4E2D lies outside Latin-1.
    const struct {
        const char* name;
        std::string doc;
        QString mode;
    } cases[] = {
        {"control character", utf8, QStringLiteral("AB\x01")},
        {"lone surrogate", utf8, QString(QChar(0xD800))},
        {"not Latin-1", latin1, QString::fromUtf8("\xe4\xb8\xad")},
    };
    for (const auto& c : cases) {
        put(c.doc);
        LogCapture log;
        EXPECT_FALSE(CUICommUtils::saveAppState(55, 1, c.mode, true)) << c.name;
        EXPECT_EQ(file(), c.doc) << c.name;
        // One refusal gives one log entry, and the file keeps its old bytes.
        EXPECT_EQ(log.all().size(), 1) << c.name << ": " << log.joined().toStdString();
    }
    // A first instruction that only looks like a declaration: the reader would
    // take the file for Latin-1 while the writer writes UTF-8.
    const std::string pseudo = settingstest::slurp(settingstest::fixture("pseudo-declaration.xml"));
    put(pseudo);
    // Even plain ASCII values are refused here, because it is the document's encoding that is in
    // doubt and not the value.
    EXPECT_FALSE(CUICommUtils::saveAppState(54, 0, QStringLiteral("X"), true));
    EXPECT_FALSE(CUICommUtils::saveLanguage(LANGUAGE_GERMAN));
    EXPECT_EQ(file(), pseudo);

    // The same rule through another writer: the control character now sits in the file prefix of a
    // storage record.
    mainframe2app_message m = storage("A\x02");
    put(utf8);
    EXPECT_FALSE(CUICommUtils::saveStorageSetting(m));
    EXPECT_EQ(file(), utf8);

    // What the encoding carries is stored in it: the Latin-1 document stays Latin-1.
    put(latin1);
    // The character is c3 bc in UTF-8 but must be stored as the single byte fc. The name already
    // in the file keeps its f6, and the load afterwards returns the original text.
    ASSERT_TRUE(CUICommUtils::saveAppState(55, 1, QString::fromUtf8("M\xc3\xbcller"), true));
    EXPECT_NE(file().find("M\xfcller"), std::string::npos);
    EXPECT_NE(file().find("J\xf6rg"), std::string::npos);
    LastRunAppState st;
    ASSERT_TRUE(CUICommUtils::loadLastRunAppState(APP_INDEX_2, st));
    EXPECT_EQ(st.modeName, QString::fromUtf8("M\xc3\xbcller"));
}

}  // namespace
