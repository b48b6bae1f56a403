// settings-drive as a user runs it: operations by name on a unit root, their
// printed results and out-values, exit codes and usage errors.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "process.h"
#include "settings_root.h"

using settingstest::UnitRoot;

namespace {

// Runs each operation as a process of its own, so nothing survives between two calls except the
// files under the unit root. A value read back by a second call has therefore been through the
// disk.
class Drive : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* bin = getenv("B500_BINARY_DIR");
        drive_ = std::string(bin ? bin : ".") + "/bin/settings-drive";
        // Without an executable at this path the tests are skipped, not failed; a skip in SetUp
        // also keeps the test body from running.
        if (access(drive_.c_str(), X_OK) != 0)
            GTEST_SKIP() << "no " << drive_;
    }
    b500::ProcessResult run(std::vector<std::string> args)
    {
        args.insert(args.begin(), drive_);
        b500::ProcessOptions o;
        o.timeoutMs = 60000;
        // The first variable points the program at this test's unit root in place of the real file
        // system. The second lets Qt start on a machine without a display.
        o.env = {"B500_FAKEROOT=" + root.path(""), "QT_QPA_PLATFORM=offscreen"};
        return b500::runProcess(args, o);
    }
    UnitRoot root;
    std::string drive_;
};

TEST_F(Drive, SettingsFileOperations)
{
    // The comment and the <other> element belong to no operation used here. They are in the file
    // to show that a save changes its own entry and keeps the rest.
    root.put(UnitRoot::kSettings,
             "<?xml version=\"1.0\"?>\n<s>\n<language type=\"en\"/>\n<!-- keep -->\n<other a=\"1\"/>\n"
             "<BOARD><test_info>"
             "<test_mode app_index=\"1\" module_type=\"17\" mode_name=\"OTHER17\" foreground=\"false\"/>"
             "<test_mode app_index=\"1\" module_type=\"55\" mode_name=\"WIFI\" foreground=\"false\"/>"
             "</test_info></BOARD>\n</s>\n");
    b500::ProcessResult r = run({"saveLanguage", "LANGUAGE_GERMAN"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "result=true\n");
    EXPECT_EQ(run({"getLanguageCode"}).out, "result=65003\n");
    const std::string file = root.get(UnitRoot::kSettings);
    EXPECT_NE(file.find("<!-- keep -->"), std::string::npos);
    EXPECT_NE(file.find("<other a=\"1\"/>"), std::string::npos);

    EXPECT_EQ(run({"saveAppState", "54", "1", "ANYDSL", "true"}).out, "result=true\n");
    r = run({"loadLastRunAppState", "APP_INDEX_2"});
    EXPECT_EQ(r.out, "result=true\nmoduleType=54\nappIndex=255\nmodeName=ANYDSL\nbIsForeground=true\n");
    const std::string before = root.get(UnitRoot::kSettings);
    // The character 0x01 is not allowed in XML 1.0. The save has to fail before the file is
    // touched, which the comparison with the earlier contents proves.
    r = run({"saveAppState", "54", "1", "AB\x01", "true"});
    EXPECT_EQ(r.out, "result=false\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(root.get(UnitRoot::kSettings), before);

    root.mkdirs("/usr/local/module");
    EXPECT_EQ(run({"saveStorageSetting", "fnamePrefix=AB", "profileDel=1", "msgPref=0a0b"}).out, "result=true\n");
    // The storage setting also goes into a binary record of 100 bytes that begins with msgPref.
    // The expected prefix is built with an explicit length of 3, since its last byte is zero.
    const std::string binary = root.get("/home/root/.lm700s/lm700s-settings");
    ASSERT_EQ(binary.size(), 100u);
    EXPECT_EQ(binary.substr(0, 3), std::string("\x0a\x0b\x00", 3));
    EXPECT_EQ(root.get("/usr/local/module/lm700s-settings.xml"), root.get(UnitRoot::kSettings));
    r = run({"getStorageSetting"});
    // The prefix and the flag come back as saved, while msgPref is printed as 32 zeros although
    // the binary record begins with 0a0b.
    EXPECT_NE(r.out.find("msgPref=00000000000000000000000000000000\nfnamePrefix=AB\nprofileDel=1\n"),
              std::string::npos)
        << r.out;

    // The first entry now names a mode in the foreground.
    r = run({"isNeedLaunchLastRunApp"});
    EXPECT_EQ(r.out, "result=true\n");
    // For an operation with a true or false result, the exit code follows it: 0 for true and 1 for
    // false, so a script need not read the output.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(run({"clearAppState", "1"}).out, "result=true\n");
    r = run({"isNeedLaunchLastRunApp"});
    EXPECT_EQ(r.out, "result=false\n");
    EXPECT_EQ(r.exitCode, 1);
}

TEST_F(Drive, SystemOperationsAndProfiles)
{
    EXPECT_EQ(run({"setOTDRStartupMode", "3"}).out, "result=true\n");
    // The mark file holds the mode plus one: 3 is written as 4, and the getter takes the one off
    // again.
    EXPECT_EQ(root.get("/tmp/launch_otdr_ind.mark"), "Mode: 4");
    EXPECT_EQ(run({"getOTDRStartupMode"}).out, "result=3\n");
    root.mkdirs("/tmp/Halcyon");
    // The getter strips the "valid:" prefix and the line end, leaving only the identifier. This
    // file stays in place and also decides the last check of this test.
    root.put("/tmp/Halcyon/module_id", "valid:wemshdsl\n");
    EXPECT_EQ(run({"getModuleID"}).out, "result=wemshdsl\nok=true\n");
    EXPECT_EQ(run({"appType2ClientName", "APP_INDEX_1", "APP_TYPE_SDH10G"}).out, "result=sdh10g_2\n");
    // The second argument is optional, and leaving it out is not the same as false: type 4 gives
    // the DUAL name with false and the plain one without it.
    EXPECT_EQ(run({"appType2ModeName", "4", "false"}).out, "result=1GE_ETHER_DUAL\n");
    EXPECT_EQ(run({"appType2ModeName", "4"}).out, "result=1GE_ETHER\n");
    EXPECT_EQ(run({"modeName2AppType", "WEM-K03"}).out, "result=16\n");

    b500::ProcessResult r = run({"getAllTestMode"});
    EXPECT_EQ(r.out, "ok=false\nmsg=File: :/conf/test_mode_profile.xml can not open.\n");
    // A profile that cannot be opened is reported in the output as ok=false, but the exit code
    // stays 0.
    EXPECT_EQ(r.exitCode, 0);

    // A profile as a binary resource.
    b500test::TempDir dir;
    const std::string xml = settingstest::slurp(settingstest::fixture("test_mode_profile.xml"));
    FILE* f = fopen(dir.file("test_mode_profile.xml").c_str(), "w");
    fwrite(xml.data(), 1, xml.size(), f);
    fclose(f);
    f = fopen(dir.file("p.qrc").c_str(), "w");
    // The resource path is the prefix and the file name together, :/conf/test_mode_profile.xml.
    // The file is named relative to the .qrc, so both have to be in the same directory.
    fprintf(f, "<RCC><qresource prefix=\"/conf\"><file>test_mode_profile.xml</file></qresource></RCC>\n");
    fclose(f);
    ASSERT_TRUE(b500::runProcess({"rcc", "-binary", dir.file("p.qrc"), "-o", dir.file("p.rcc")}).ok());
    r = run({"--profile-rcc", dir.file("p.rcc"), "getAllTestMode"});
    EXPECT_EQ(r.exitCode, 0);
    int lines = 0;
    // Counts lines, not hits: after a match the search goes on from the next line end, so a second
    // "name=" in one line is not counted.
    for (size_t at = 0; (at = r.out.find("name=", at)) != std::string::npos; at = r.out.find('\n', at))
        ++lines;
    EXPECT_EQ(lines, 6) << r.out;
    EXPECT_EQ(r.out.rfind("name=ANYDSL\tid=1\ttitle=Any DSL\t", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("appList=AppEngine:2:/bin/e1:-a;AppEngine:0:/bin/e2:;AppEngine:3:/bin/e3:;AppUI:1:/bin/ui1:-ui"),
              std::string::npos)
        << r.out;
    r = run({"--profile-rcc", dir.file("p.rcc"), "getValidModeName"});
    EXPECT_EQ(r.out, "result=SHDSL\n");
}

TEST_F(Drive, UsageErrors)
{
    b500::ProcessResult r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("usage: settings-drive"), std::string::npos);
    EXPECT_NE(r.out.find("saveLanguage"), std::string::npos);
    // Exit code 2 is kept for calls that cannot be carried out as given, apart from 1 for a false
    // result. Such a call prints nothing on standard output and explains itself on standard error.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"noSuchOperation"},
        {"saveLanguage"},
        {"saveLanguage", "LANGUAGE_KLINGON"},
        {"saveWifiAutoConnect", "yes"},
        {"getVolume", "extra"},
        {"saveStorageSetting", "bogus=1"},
        {"saveStorageSetting", "msgPref=zz"},
        {"--profile-rcc", "/nonexistent.rcc", "getAllTestMode"},
    };
    for (const auto& args : bad) {
        r = run(args);
        EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "" : args[0]);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_FALSE(r.err.empty());
    }
}

}  // namespace
