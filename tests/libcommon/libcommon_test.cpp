// The platform library stand-in: its answers from the state files, with the
// files present, missing and malformed.
#include "commutils.h"
#include "e2prom.h"
#include "fpgapumper.h"
#include "netupdate.h"
#include "powermonitor.h"
#include "test_env.h"
#include "testappswitch.h"
#include "wndmanager.h"
#include "xmlprofile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using b500test::TempDir;

// Gives each test its own root directory and points B500_FAKEROOT at it, so the library reads its
// state files below run/platform there. Tests set the state with put and drop, call the library
// and check its answer. gtest builds a new fixture per test, so no state file carries over from
// one test to the next.
class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("B500_FAKEROOT", root_.path().c_str(), 1);
        // mkdir creates one level at a time, so the parent comes first.
        mkdir(root_.file("run").c_str(), 0755);
        mkdir(root_.file("run/platform").c_str(), 0755);
    }
    void TearDown() override { unsetenv("B500_FAKEROOT"); }
    // Replaces the whole file; binary mode and trunc ensure that exactly these bytes remain.
    void put(const std::string& name, const std::string& text)
    {
        std::ofstream f(root_.file("run/platform/" + name), std::ios::binary | std::ios::trunc);
        f << text;
    }
    // A file that is already missing makes unlink fail, which is ignored because the wanted state
    // is reached.
    void drop(const std::string& name) { unlink(root_.file("run/platform/" + name).c_str()); }

    TempDir root_;
};

TEST_F(PlatformTest, PowerStatus)
{
    struct Case {
        const char* name;
        // Lines of key=value. A key left out reads as 0, as in "numeric source", where only source
        // and full are given. One unknown key, a line without an equals sign or a bad value fails
        // the whole query, while a missing file counts as AC power with zeros.
        const char* file;  // null: no file
        eRetCode rc;
        stSysPowerInfo want;
    } cases[] = {
        {"missing", nullptr, RC_SUCCESS, {POWER_SOURCE_AC, 0, 0, 0, 0, 0}},
        {"battery", "source=battery\nfull=100\nremain=42\nrun2empty=3600\navg2full=0\nbatstatus=2\n", RC_SUCCESS,
         {POWER_SOURCE_BATTERY, 100, 42, 3600, 0, 2}},
        {"numeric source", "source=0\nfull=80\n", RC_SUCCESS, {POWER_SOURCE_AC, 80, 0, 0, 0, 0}},
        {"failing", "source=ac\nfail=1\n", RC_FAIL, {}},
        {"not a number", "full=lots\n", RC_FAIL, {}},
        {"unknown key", "voltage=12\n", RC_FAIL, {}},
        {"no equals sign", "source ac\n", RC_FAIL, {}},
        {"bad source", "source=solar\n", RC_FAIL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file)
            put("power", c.file);
        else
            drop("power");
        stSysPowerInfo info;
        // Fills every int with 0x7F7F7F7F, a value no row expects, so a field the library forgot
        // to set, or one it changed on failure, shows up.
        memset(&info, 0x7F, sizeof info);
        serv::CPowerMonitorClient client;
        EXPECT_EQ(client.GetCurrentPowerStatus(info), c.rc);
        if (c.rc == RC_SUCCESS) {
            EXPECT_EQ(info.source, c.want.source);
            EXPECT_EQ(info.full_cap, c.want.full_cap);
            EXPECT_EQ(info.remain_cap, c.want.remain_cap);
            EXPECT_EQ(info.tm_run2empty, c.want.tm_run2empty);
            EXPECT_EQ(info.tm_avg2full, c.want.tm_avg2full);
            EXPECT_EQ(info.batstatus, c.want.batstatus);
        } else {
            EXPECT_EQ(info.full_cap, 0x7F7F7F7F);  // untouched
        }
    }
}

TEST_F(PlatformTest, Eeprom)
{
    struct Case {
        const char* name;
        const char* file;
        // The two reads are judged separately: a MAC of five bytes fails only ReadMacAddr, while a
        // line without an equals sign fails both. The row with dashes has no sn line, so its
        // serial number fails too.
        eRetCode macRc, snRc;
    } cases[] = {
        {"missing", nullptr, RC_FAIL, RC_FAIL},
        {"both", "mac=00:1a:2B:3c:4d:5e\nsn=B500-12345\n", RC_SUCCESS, RC_SUCCESS},
        {"no mac", "sn=B500-12345\n", RC_FAIL, RC_SUCCESS},
        {"bad mac", "mac=00:1a:2B:3c:4d\nsn=X\n", RC_FAIL, RC_SUCCESS},
        {"mac with junk", "mac=00-1a-2B-3c-4d-5e\n", RC_FAIL, RC_FAIL},
        {"malformed file", "mac\n", RC_FAIL, RC_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file)
            put("eeprom", c.file);
        else
            drop("eeprom");
        halmanager::PlatE2PromServ e2p;
        // The 9s mark an untouched buffer; a failed read must not leave part of an address behind.
        unsigned char mac[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(e2p.ReadMacAddr(mac), c.macRc);
        // The file mixes upper and lower case digits, and both must parse.
        const unsigned char want[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
        const unsigned char untouched[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(memcmp(mac, c.macRc == RC_SUCCESS ? want : untouched, 6), 0);
        char sn[32];
        memset(sn, 'q', sizeof sn);
        EXPECT_EQ(e2p.ReadSN(sn), c.snRc);
        // The row with "sn=X" is left out here; for it only the return code is checked. File is
        // not null in any row whose serial read succeeds.
        if (c.snRc == RC_SUCCESS && std::string(c.file).find("B500") != std::string::npos)
            EXPECT_STREQ(sn, "B500-12345");
        if (c.snRc == RC_FAIL)
            EXPECT_EQ(sn[0], 'q');
    }
    put("eeprom", "sn=ABCDEFGHIJ\n");
    // Five bytes hold four characters and the terminator, so "ABCDEFGHIJ" is cut to "ABCD" and the
    // call still succeeds.
    char small[5];
    halmanager::PlatE2PromServ e2p;
    EXPECT_EQ(e2p.ReadSN(small, sizeof small), RC_SUCCESS);
    EXPECT_STREQ(small, "ABCD");
}

TEST_F(PlatformTest, VersionFiles)
{
    struct Case {
        const char* name;
        const char* file;
        eRetCode rc;
        // The first version line wins, with either separator, in any case and with blanks trimmed:
        // "Version = 2.4.1 " gives "2.4.1", not the later 9. Without such a line the trimmed first
        // line is the answer. An empty file succeeds with empty text, unlike a missing one.
        const char* text;
    } cases[] = {
        {"missing", nullptr, RC_FAIL, ""},
        {"version=", "vendor=x\nVersion = 2.4.1 \nversion=9\n", RC_SUCCESS, "2.4.1"},
        {"version:", "VERSION: r17\n", RC_SUCCESS, "r17"},
        {"first line", "  B500 SHDSL 1.0.3  \nbuild 77\n", RC_SUCCESS, "B500 SHDSL 1.0.3"},
        {"empty", "", RC_SUCCESS, ""},
    };
    mkdir(root_.file("usr").c_str(), 0755);
    mkdir(root_.file("usr/local").c_str(), 0755);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = root_.file("usr/local/vendor-info.txt");
        unlink(path.c_str());
        if (c.file)
            std::ofstream(path) << c.file;
        // On failure the buffer must still hold "old".
        char out[128] = "old";
        swupdate::CNetUpdateHelper helper;
        EXPECT_EQ(helper.GetVersion2("/usr/local/vendor-info.txt", out, sizeof out), c.rc);
        EXPECT_STREQ(out, c.rc == RC_SUCCESS ? c.text : "old");
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the library reads it.
    std::ofstream(root_.file("usr/local/vendor-info.txt")) << "version=1234567890\n";
    // Room for three characters and the terminator: "1234567890" becomes "123".
    char four[4];
    swupdate::CNetUpdateHelper helper;
    EXPECT_EQ(helper.GetVersion2("/usr/local/vendor-info.txt", four, sizeof four), RC_SUCCESS);
    EXPECT_STREQ(four, "123");
}

TEST_F(PlatformTest, ModuleTypeAndAutoScript)
{
    struct Case {
        const char* file;
        // 255 is the answer for a missing, empty or non-numeric file and for numbers outside the
        // range, such as 300 and -1. 0 is a valid type and must not be mistaken for a failure.
        int type;
    } cases[] = {{nullptr, 255}, {"54\n", 54}, {"0", 0}, {"shdsl", 255}, {"300", 255}, {"-1", 255}, {"", 255}};
    for (const Case& c : cases) {
        if (c.file)
            put("module_type", c.file);
        else
            drop("module_type");
        EXPECT_EQ(miscutils::CCommUtils::GetWEMModuleType(), c.type) << (c.file ? c.file : "missing");
    }
    EXPECT_FALSE(GetAutoScriptFlag());
    // Only the presence of the file counts, so an empty one already sets the flag.
    put("autoscript", "");
    EXPECT_TRUE(GetAutoScriptFlag());
}

TEST_F(PlatformTest, ApplicationRecord)
{
    serv::CTestAppSwitchClient client(APP_INDEX_2);
    stAppSharedInfo rec;
    // Starting from 0x55 proves that the query for an application without a record clears every
    // byte.
    memset(&rec, 0x55, sizeof rec);
    ASSERT_EQ(client.QueryAppInfo(APP_INDEX_2, rec), RC_SUCCESS);
    stAppSharedInfo zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(&rec, &zero, sizeof rec), 0);

    // rec was zeroed by the query above, so unused bytes are defined and the whole structure can
    // be compared with memcmp.
    rec.appIdx = APP_INDEX_2;
    rec.sumLed = LED_GREEN;
    strcpy(rec.appMsg, "SHDSL");
    ASSERT_EQ(client.SetAppInfo(APP_INDEX_2, rec), RC_SUCCESS);
    stAppSharedInfo back;
    // A different class reads the record back, so the data must travel through the file and not
    // through the client object.
    ASSERT_EQ(serv::CTestAppSwitchNode().QueryAppInfo(APP_INDEX_2, back), RC_SUCCESS);
    EXPECT_EQ(memcmp(&rec, &back, sizeof rec), 0);
    struct stat st;
    // File numbers start at 0: APP_INDEX_2 uses appinfo-1.bin and APP_INDEX_1 uses appinfo-0.bin.
    ASSERT_EQ(stat(root_.file("run/platform/appinfo-1.bin").c_str(), &st), 0);
    // Pins the record's size on disk; a change to the structure's layout would show here.
    EXPECT_EQ(st.st_size, 52);

    // Malformed record, the failure marker, a bad index.
    put("appinfo-0.bin", "short");
    EXPECT_EQ(client.QueryAppInfo(APP_INDEX_1, back), RC_FAIL);
    EXPECT_EQ(client.QueryAppInfo(APP_INDEX_INVALID, back), RC_FAIL);
    // The marker fails reads and writes alike, even though a good record for APP_INDEX_2 still
    // exists.
    put("appinfo-fail", "");
    EXPECT_EQ(client.QueryAppInfo(APP_INDEX_2, back), RC_FAIL);
    EXPECT_EQ(client.SetAppInfo(APP_INDEX_2, rec), RC_FAIL);
}

// Supplies the callbacks a node needs and answers each with success. It keeps no record itself;
// the calls checked below come from the node's postedCalls. NotifyPopUpDialogRequestOnClient is
// not overridden, so the interface's own body answers it.
class RecordingService : public wndmanager::IClientNodeServImpl {
public:
    eRetCode NotifyStatChangeOnClient(eClientWndLayerStat) override { return RC_SUCCESS; }
    eRetCode NotifyKeyEventOnClient(eKeyDistribEvent) override { return RC_SUCCESS; }
    eRetCode NotifyGuiEventOnClient(eGuiDistribEvent, const std::string&) override { return RC_SUCCESS; }
    eRetCode NotifyGuiBinaryDataOnClient(const std::vector<unsigned char>&) override { return RC_SUCCESS; }
};

TEST_F(PlatformTest, WindowManagerNode)
{
    wndmanager::CClientWndNode node("wemjux", "ROOT", new RecordingService(), MANAGENODE_TYPE_STACKED,
                                    CLIENT_WND_INIT_FOREGROUND, "127.0.0.1");
    EXPECT_EQ(node.StartNodeService(), RC_FAIL);  // no window manager here
    EXPECT_EQ(node.service()->NotifyPopUpDialogRequestOnClient(MAINFRAME_POPUP_DIALOG_ID_APP_SWITCH), RC_SUCCESS);
    node.PostKeyEvent2Root(KEY_DISTRIB_EVENT_HOME);
    node.PostGuiEvent2Client(GUI_DISTRIB_EVENT_CLICK_POWER, "", "MainFrameClient");
    node.NotifyMyStatChangeFinished(CLIENT_WND_IS_IN_BACKGROUND);
    // The posts are kept in call order although starting the service failed.
    auto calls = node.postedCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].call, "PostKeyEvent2Root");
    EXPECT_EQ(calls[1].call, "PostGuiEvent2Client");
    EXPECT_EQ(calls[1].value, 34);
    EXPECT_EQ(calls[1].target, "MainFrameClient");
    EXPECT_EQ(calls[2].call, "NotifyMyStatChangeFinished");
    EXPECT_EQ(calls[2].value, 0);
}

TEST_F(PlatformTest, FpgaFileTypeAndLoaderWithoutBoard)
{
    halmanager::CLm700sFpgaPumperServ loader;
    struct Case {
        const char* name;
        // The type follows from the file name alone: "_atm" in a directory name, as in the last
        // row, gives -1.
        int type;
    } cases[] = {{"/usr/local/module/shdsl/bin/shdsl_top.rbf", 0}, {"shdsl_pt.rbf", 1}, {"shdsl_atm.rbf", 2},
                 {"shdsl_dsl.rbf", -1}, {"", -1}, {"/opt/script_atm/x.bin", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(loader.GetFpgaFileType(c.name), c.type) << c.name;
    halmanager::SetFpgaBoardPort(nullptr);
    // Starts as true so that the false expected below must have been written by ReadFpgaDone,
    // which succeeds even without a board.
    bool done = true;
    EXPECT_EQ(loader.InitFpgPumpServ(halmanager::FPGA_TARGET_FPGA_1), RC_FAIL);
    EXPECT_EQ(loader.PumpFpga(halmanager::FPGA_TARGET_FPGA_1, "/x.rbf"), RC_FAIL);
    EXPECT_EQ(loader.ReadFpgaDone(halmanager::FPGA_TARGET_FPGA_1, done), RC_SUCCESS);
    EXPECT_FALSE(done);
}

TEST_F(PlatformTest, ProfileRoundTrip)
{
    mkdir(root_.file("prof").c_str(), 0755);
    QMap<QString, QString> items;
    items["Mode"] = "2";
    // Markup characters, quotes and a two-byte UTF-8 letter must all survive escaping and parsing.
    items["Name"] = QString::fromUtf8("Last <configuration> & \"more\" \xc3\xa9");
    items["Empty"] = "";
    storage::CXmlProfileSave save;
    ASSERT_TRUE(save.SaveConfigData("/prof/p.xml", "<shdsl_retrain_config></shdsl_retrain_config>", items, true));
    storage::CXmlProfileLoad load;
    ASSERT_TRUE(load.LoadPath("/prof/p.xml"));
    for (auto it = items.begin(); it != items.end(); ++it)
        EXPECT_EQ(load.GetValueByKey(it.key()), it.value()) << it.key().toStdString();
    // An absent key also gives an empty string, so the result alone does not tell it from the
    // stored "Empty" item.
    EXPECT_EQ(load.GetValueByKey("absent"), "");
    std::string text = b500test::readFile(root_.file("prof/p.xml"));
    EXPECT_NE(text.find("<shdsl_retrain_config>"), std::string::npos) << text;
    // Checks the format on disk too, since a matching save and load could agree on a wrong one.
    EXPECT_NE(text.find("<item key=\"Mode\">2</item>"), std::string::npos) << text;

    // A bad save leaves the old file; a bad file loads nothing.
    EXPECT_FALSE(save.SaveConfigData("/prof/p.xml", "<>", items, true));
    EXPECT_FALSE(save.SaveConfigData("/missing-dir/p.xml", "root", items, true));
    // Loading again shows that the two failed saves did not damage the file.
    ASSERT_TRUE(load.LoadPath("/prof/p.xml"));
    // The second item is never closed. The first one is complete, yet nothing from the file may be
    // kept.
    std::ofstream(root_.file("prof/bad.xml")) << "<root><item key=\"a\">1</item><item>";
    EXPECT_FALSE(load.LoadPath("/prof/bad.xml"));
    // load still held "2" from the good file, so a failed load must also drop the earlier items.
    EXPECT_EQ(load.GetValueByKey("Mode"), "");
    EXPECT_FALSE(storage::CXmlProfileLoad().LoadPath("/prof/none.xml"));
}

}  // namespace
