// System and module helpers: the mixer, marks and identity lines, the module
// predicates, pidof and lsusb (real and faked on PATH) and the version check.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

#include "clock.h"
#include "mainframe/common/source/commutils.h"
#include "mainframe/common/source/commutils_io.h"
#include "mainframe/common/source/commutils_testing.h"
#include "process.h"
#include "settings_root.h"

using settingstest::LogCapture;
using settingstest::UnitRoot;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

// Programs first on PATH for one test: fake scripts in a directory of ours.
class FakePath {
public:
    // Both members are built before the body runs. Our directory goes in front of the old PATH, so
    // a fake hides the real program of that name while the others, such as cat, are still found.
    FakePath() : saved_(getenv("PATH") ? getenv("PATH") : "") { setenv("PATH", (dir_.path() + ":" + saved_).c_str(), 1); }
    ~FakePath() { setenv("PATH", saved_.c_str(), 1); }
    // Writing the same name again replaces the earlier fake. The interpreter is given as an
    // absolute path and the mode is 0755, so a script starts even when PATH holds nothing but our
    // directory.
    void script(const std::string& name, const std::string& body)
    {
        const std::string p = dir_.file(name);
        FILE* f = fopen(p.c_str(), "w");
        fprintf(f, "#!/bin/sh\n%s\n", body.c_str());
        fclose(f);
        chmod(p.c_str(), 0755);
    }
    // PATH holds our directory alone: every other program is missing.
    void only() { setenv("PATH", dir_.path().c_str(), 1); }
    // Only builds the path. Scripts use it for the files where they record their arguments, and
    // tests use it to remove a fake again.
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    std::string saved_;
    b500test::TempDir dir_;
};

TEST(Mixer, LevelWordAndMissingOrPlainDevice)
{
    // The low byte of the level is placed in both halves of the word, with no clamping to 100: 300
    // is 0x12C, so its low byte 0x2C gives 0x2C2C; -1 gives 0xFF twice; 100 is 0x64 and gives
    // 0x6464.
    const struct {
        int vol, word;
    } words[] = {{300, 0x2C2C}, {-1, 0xFFFF}, {0, 0}, {100, 0x6464}};
    for (const auto& w : words)
        EXPECT_EQ(commutils::volumeLevelWord(w.vol), w.word) << w.vol;

    // The new root has no /dev, so the device cannot be opened: setting reports -1 and reading
    // falls back to 100.
    UnitRoot root;
    EXPECT_EQ(CUICommUtils::setVolume(50), -1);
    EXPECT_EQ(CUICommUtils::getVolume(), 100);
    root.mkdirs("/dev");
    // A plain file can be opened but does not answer mixer requests. This separates a failed open,
    // -1, from a failed request, 0.
    root.put("/dev/mixer", "");
    EXPECT_EQ(CUICommUtils::setVolume(50), 0);  // the request fails: 0 all the same
    EXPECT_EQ(CUICommUtils::getVolume(), 100);
    // mkfifo refuses a path that exists, so the plain file has to go first. With a FIFO, a
    // blocking open for writing would wait for a reader and hang the test here.
    unlink(root.path("/dev/mixer").c_str());
    ASSERT_EQ(mkfifo(root.path("/dev/mixer").c_str(), 0644), 0);
    EXPECT_EQ(CUICommUtils::setVolume(50), -1);  // no reader: never blocks
}

TEST(Marks, OtdrStartupMode)
{
    UnitRoot root;
    const char* mark = "/tmp/launch_otdr_ind.mark";
    // The mark must be on the first line and is matched with its case: "mode: 1" and "\nMode: 1"
    // both read as none. What follows the digit does not spoil it, be it nothing, "\r\n" or the
    // second digit of "Mode: 10". The digit 3 belongs to no mode.
    const struct {
        const char* text;
        CUICommUtils::OTDRStartupMode mode;
    } reads[] = {
        {"Mode: 10\n", CUICommUtils::STARTUP_EXTER_USB}, {"mode: 1\n", CUICommUtils::STARTUP_NONE},
        {"Mode: 0", CUICommUtils::STARTUP_INTER},         {"Mode: 2\r\n", CUICommUtils::STARTUP_EXTER_BT},
        {"Mode: 4", CUICommUtils::STARTUP_VIEW_ONLY},     {"Mode: 3", CUICommUtils::STARTUP_NONE},
        {"\nMode: 1", CUICommUtils::STARTUP_NONE},        {"", CUICommUtils::STARTUP_NONE},
    };
    for (const auto& r : reads) {
        root.put(mark, r.text);
        EXPECT_EQ(CUICommUtils::getOTDRStartupMode(), r.mode) << r.text;
    }
    ASSERT_TRUE(CUICommUtils::setOTDRStartupMode(CUICommUtils::STARTUP_VIEW_ONLY));
    // The text is compared whole, so the writer adds no newline; the reader accepts the mark with
    // or without one.
    EXPECT_EQ(root.get(mark), "Mode: 4");
    EXPECT_EQ(CUICommUtils::getOTDRStartupMode(), CUICommUtils::STARTUP_VIEW_ONLY);
    struct stat st;
    ASSERT_EQ(stat(root.path(mark).c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // STARTUP_NONE acts on what it finds. With a mark present it removes it and returns false;
    // with none present, as in the second call below, it creates an empty mark and returns true.
    // The two calls therefore depend on their order, and false does not by itself mean an error.
    EXPECT_FALSE(CUICommUtils::setOTDRStartupMode(CUICommUtils::STARTUP_NONE));  // removes the mark
    EXPECT_FALSE(root.exists(mark));
    EXPECT_EQ(CUICommUtils::getOTDRStartupMode(), CUICommUtils::STARTUP_NONE);
    EXPECT_TRUE(CUICommUtils::setOTDRStartupMode(CUICommUtils::STARTUP_NONE));  // an empty mark
    EXPECT_EQ(root.get(mark), "");
    EXPECT_EQ(CUICommUtils::getOTDRStartupMode(), CUICommUtils::STARTUP_NONE);

    // A link planted at the mark is replaced; its target keeps its content.
    unlink(root.path(mark).c_str());
    root.put("/tmp/victim", "precious");
    // The link needs the full host path of the target, since the unit path "/tmp/victim" would
    // point outside the private root.
    ASSERT_EQ(symlink(root.path("/tmp/victim").c_str(), root.path(mark).c_str()), 0);
    ASSERT_TRUE(CUICommUtils::setOTDRStartupMode(CUICommUtils::STARTUP_EXTER_BT));
    EXPECT_EQ(root.get("/tmp/victim"), "precious");
    // lstat looks at the mark itself. stat would follow a link and report the regular file behind
    // it, so the check would pass even if the link were still there.
    ASSERT_EQ(lstat(root.path(mark).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(root.get(mark), "Mode: 2");

    // No /tmp: the mark cannot be made.
    UnitRoot bare;
    // The constructor of the second root has just pointed B500_FAKEROOT at it, so the call below
    // looks there. rmdir succeeds because a new root's /tmp is empty.
    rmdir(bare.path("/tmp").c_str());
    EXPECT_FALSE(CUICommUtils::setOTDRStartupMode(CUICommUtils::STARTUP_INTER));
}

TEST(Lines, DialogVersionsAndModuleIdentity)
{
    UnitRoot root;
    root.mkdirs("/tmp/var/lib/komg");
    root.mkdirs("/tmp/Halcyon");
    // The value counts as set only when it is 1. Blanks around it and later lines are ignored, and
    // a bare "1" without the key is accepted too, while "yes" is not.
    const struct {
        const char* text;
        bool popup;
    } dlg[] = {{"with_dialog: 1\n", true}, {"with_dialog: 0\n", false}, {"with_dialog: yes\n", false},
               {"with_dialog:  1 \nx", true}, {"1", true}, {"", false}};
    // No dlg-info has been written yet, so this covers the missing file.
    EXPECT_FALSE(CUICommUtils::isTestAppDlgPopup());
    for (const auto& d : dlg) {
        root.put("/tmp/var/lib/komg/dlg-info", d.text);
        EXPECT_EQ(CUICommUtils::isTestAppDlgPopup(), d.popup) << d.text;
    }

    // The version is the piece after the first "-Release-" and before the next one:
    // "A-Release-B-Release-C" falls into A, B and C and gives B. With nothing in front of the
    // separator, as in "-Release-B", the result is empty. The carriage return and the second line
    // are dropped.
    const struct {
        const char* text;
        const char* version;
    } versions[] = {
        {"A-Release-B-Release-C\n", "B"},  {"-Release-B\n", ""},  {"vendor-Release-2.1.7\r\nnext\n", "2.1.7"},
        {"no release here\n", ""},        {"", ""},
    };
    // Qt compares a null string equal to an empty one, so checks against QString() here do not
    // tell the two apart.
    EXPECT_EQ(CUICommUtils::getVersionNum(q("/usr/local/none.txt")), QString());
    for (const auto& v : versions) {
        root.put("/tmp/v.txt", v.text);
        EXPECT_EQ(CUICommUtils::getVersionNum(q("/tmp/v.txt")), q(v.version)) << v.text;
    }

    // A good line has the prefix "valid:" followed by an id that starts with wem; the prefix is
    // cut off and outer blanks are trimmed. "valid:abc" fails on the id and a bare "wemshdsl" on
    // the missing prefix.
    const struct {
        const char* text;
        const char* id;
        bool ok;
    } ids[] = {
        {"valid:wemshdsl\n", "wemshdsl", true}, {"  valid:wemx  \n", "wemx", true}, {"valid:abc\n", "", false},
        {"", "", false},                        {"   \n", "", false},               {"wemshdsl", "", false},
    };
    // Starts as true, so the false expected below can only come from the call.
    bool ok = true;
    EXPECT_EQ(CUICommUtils::getModuleID(ok), QString());
    EXPECT_FALSE(ok);
    for (const auto& i : ids) {
        root.put("/tmp/Halcyon/module_id", i.text);
        EXPECT_EQ(CUICommUtils::getModuleID(ok), q(i.id)) << i.text;
        EXPECT_EQ(ok, i.ok) << i.text;
    }
    // The serial carries no prefix: any text left after trimming is taken, and a blank line is a
    // failure.
    root.put("/tmp/Halcyon/module_serial", " SN-0042 \n");
    EXPECT_EQ(CUICommUtils::getModuleSerial(ok), q("SN-0042"));
    EXPECT_TRUE(ok);
    root.put("/tmp/Halcyon/module_serial", "\n");
    EXPECT_EQ(CUICommUtils::getModuleSerial(ok), QString());
    EXPECT_FALSE(ok);

    // Configuration files: verinfo, none, unparsable, missing.
    root.put("/tmp/conf.xml", "<c><verinfo vernum=\"1.2.3\"/></c>");
    // Well-formed XML without a verinfo element: getVerNum returns an empty string and logs
    // nothing, unlike the unclosed element in the next file.
    root.put("/tmp/plain.xml", "<c><other/></c>");
    root.put("/tmp/bad.xml", "<c>");
    LogCapture log;
    EXPECT_EQ(CUICommUtils::getVerNum(q("/tmp/conf.xml")), q("1.2.3"));
    EXPECT_EQ(CUICommUtils::getVerNum(q("/tmp/plain.xml")), QString());
    EXPECT_TRUE(log.all().isEmpty());
    EXPECT_EQ(CUICommUtils::getVerNum(q("/tmp/bad.xml")), QString());
    EXPECT_EQ(CUICommUtils::getVerNum(q("/tmp/none.xml")), QString());
    // The whole log is compared, so the order of the two calls counts and no further line may
    // appear. The messages carry the path as the caller gave it, without the private root.
    EXPECT_EQ(log.all(),
              (QStringList{q("[/tmp/bad.xml]: Configuration file can not parse in CCommonUtils::getVerNum."),
                           q("[/tmp/none.xml]: Configuration file can not open in CCommonUtils::getVerNum.")}));
    // The check asks only whether the file parses: plain.xml passes although it has no version.
    EXPECT_TRUE(CUICommUtils::checkConfFile(q("/tmp/plain.xml")));
    EXPECT_FALSE(CUICommUtils::checkConfFile(q("/tmp/bad.xml")));
    EXPECT_FALSE(CUICommUtils::checkConfFile(q("/tmp/none.xml")));
}

TEST(Module, PredicatesAndBoardType)
{
    UnitRoot root;
    root.mkdirs("/run/platform");
    // type, predicate that holds (index into the list below, -1 none), board
    // type without and with the OTDR mark.
    const char* names[] = {"JUX", "Carrier", "WEM4700", "LM720SM", "SHDSL", "ANYDSL",
                           "WIFI", "OSA", "Combo", "SLM", "CFP2"};
    // In {53, 3, "LM720SM", "OTDR"}, type 53 satisfies only the predicate at index 3, and its
    // board name gives way to OTDR once a mark exists. Types 103 and 123 keep their own names even
    // then. An empty board name means that the type has none of its own.
    const struct {
        int type;
        int predicate;
        const char *board, *boardWithOtdr;
    } cases[] = {
        {1, 0, "WEM", "OTDR"},     {14, 0, "WEM", "OTDR"},       {16, 1, "", "OTDR"},     {17, 2, "", "OTDR"},
        {53, 3, "LM720SM", "OTDR"}, {54, 4, "", "OTDR"},          {55, 5, "", "OTDR"},     {56, 6, "", "OTDR"},
        {103, 7, "OSA", "OSA"},    {123, 8, "Combo", "Combo"},   {124, 9, "SLM", "OTDR"}, {125, 10, "CFP2", "OTDR"},
        {255, -1, "", "OTDR"},     {0, -1, "", "OTDR"},          {15, -1, "", "OTDR"},
    };
    for (const auto& c : cases) {
        root.put("/run/platform/module_type", std::to_string(c.type) + "\n");
        // The order must match names[] and the indexes in cases[]. A new predicate needs an entry
        // in both lists and a higher loop bound below.
        const bool got[] = {CUICommUtils::isJUXModule(),        CUICommUtils::isWEMCarrierModule(),
                            CUICommUtils::isWEM4700Module(),    CUICommUtils::isJUXLM720SMModule(),
                            CUICommUtils::isJUXSHDSLModule(),   CUICommUtils::isJUXANYDSLModule(),
                            CUICommUtils::isJUXWIFIModule(),    CUICommUtils::isOSAModule(),
                            CUICommUtils::isComboModule(),      CUICommUtils::isSLMModule(),
                            CUICommUtils::isCFP2Module()};
        // Exactly the predicate at the row's index may hold. For a row with -1 no index matches,
        // so all eleven must be false.
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(got[i], i == c.predicate) << c.type << " " << names[i];
        // Only 255 stands for an empty slot: 0 and 15 count as a module although no predicate
        // knows them.
        EXPECT_EQ(CUICommUtils::isModuleExists(), c.type != 255) << c.type;
        EXPECT_EQ(CUICommUtils::getCurrentBoardType(), q(c.board)) << c.type;
        // Either mark alone is enough. Each is removed before the next pass, otherwise the second
        // mark would prove nothing and the next row would start as OTDR.
        for (const char* mark : {"/tmp/int_otdr_ind.mark", "/tmp/ext_otdr_ind.mark"}) {
            root.put(mark, "");
            EXPECT_TRUE(CUICommUtils::isOTDRModule());
            EXPECT_EQ(CUICommUtils::getCurrentBoardType(), q(c.boardWithOtdr)) << c.type << mark;
            unlink(root.path(mark).c_str());
        }
        EXPECT_FALSE(CUICommUtils::isOTDRModule());
    }
    // A missing type file gives the same answer as type 255.
    unlink(root.path("/run/platform/module_type").c_str());
    EXPECT_FALSE(CUICommUtils::isModuleExists());
}

// A copy of sleep under a name no other process on the machine has.
struct Sleeper {
    // The 30 seconds limit how long a process can stay behind if the destructor does not run.
    explicit Sleeper(const std::string& exe) : pid(b500::spawnProcess({exe, "30"}, b500::SpawnOptions{})) {}
    ~Sleeper()
    {
        // The guard matters: kill with 0 or -1 would signal the test's own process group or every
        // process it may reach. waitpid then reaps the child so that no zombie keeps the pid.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid;
};

TEST(Programs, PidofOfRealAndFakedProcesses)
{
    b500test::TempDir dir;
    // The test's own pid in the name keeps parallel runs from counting each other's sleepers.
    const std::string name = "cu-sleep-" + std::to_string(getpid());
    const std::string exe = dir.file(name);
    ASSERT_TRUE(b500::runProcess({"cp", "/bin/sleep", exe}).ok());
    // pidof sees a program once it has executed: wait for its name.
    auto running = [&](int count) {
        // Up to 500 tries with 10 ms between them, so about five seconds of waiting. Each try
        // counts the pids that the real pidof prints and wants exactly the given number.
        for (int i = 0; i < 500; ++i) {
            std::istringstream out(b500::runProcess({"pidof", name}).out);
            int n = 0;
            for (std::string pid; out >> pid;)
                ++n;
            if (n == count)
                return true;
            usleep(10000);
        }
        return false;
    };
    EXPECT_EQ(CUICommUtils::pidof(QString::fromStdString(name)), -1);
    {
        Sleeper one(exe);
        ASSERT_GT(one.pid, 0);
        ASSERT_TRUE(running(1));
        LogCapture log;
        EXPECT_EQ(CUICommUtils::pidof(QString::fromStdString(name)), one.pid);
        // A single match is also logged, as one line with the name, " -- " and the pid.
        EXPECT_EQ(log.all(), QStringList{QString::fromStdString(name + " -- " + std::to_string(one.pid))});
        Sleeper two(exe);
        // Both must be visible first; with only one of them executed, the call would still return
        // a single pid.
        ASSERT_TRUE(running(2));
        // Several matches give 0 instead of one of the pids, so a caller has to tell 0 from a real
        // process.
        EXPECT_EQ(CUICommUtils::pidof(QString::fromStdString(name)), 0);
    }
    // Empty names and names with a line break give -1, the same value as a program that is not
    // running. So do the overlong name and the one with a leading dash below.
    const char* refused[] = {"", "a\nb", "a\rb"};
    for (const char* r : refused)
        EXPECT_EQ(CUICommUtils::pidof(q(r)), -1) << r;
    EXPECT_EQ(CUICommUtils::pidof(QString(256, QLatin1Char('x'))), -1);
    EXPECT_EQ(CUICommUtils::pidof(q("-x")), -1);

    FakePath path;
    // The fake writes down its first two arguments and prints thirteen pids. The record shows "--"
    // ahead of the name, which keeps a name with a leading dash from being read as an option.
    path.script("pidof", "echo \"$1 $2\" > " + path.file("args") + "; echo '12 34 56 78 90 11 12 13 14 15 16 17 18'");
    EXPECT_EQ(CUICommUtils::pidof(q("anything")), 0);
    EXPECT_EQ(settingstest::slurp(path.file("args")), "-- anything\n");
    path.script("pidof", "echo '  4242  '");
    EXPECT_EQ(CUICommUtils::pidof(q("x")), 4242);
    // PATH is cut down to our directory, but the fake still lies there, so it must be removed as
    // well. A pidof that cannot be run gives -2, apart from the -1 for no match.
    path.only();
    unlink(path.file("pidof").c_str());
    EXPECT_EQ(CUICommUtils::pidof(q("x")), -2);
}

TEST(Programs, WifiAnalyzerFromLsusb)
{
    FakePath path;
    // Two lines of 300 characters ahead of the adapter check that long output does not hide a
    // later line.
    const std::string longLine = std::string(300, 'x');
    // The answer is inverse to the listing: finding 2019:ab32, in either case of letters, makes
    // the analyzer unsupported; any other listing, even an empty one, leaves it supported.
    const struct {
        const char* name;
        std::string output;
        bool supported;
    } cases[] = {
        {"adapter", "Bus 001 Device 002: ID 2019:AB32 Planex\n", false},
        {"after long lines", longLine + "\n" + longLine + "\nBus 001 Device 003: ID 2019:ab32 x\n", false},
        {"other devices", "Bus 001 Device 001: ID 1d6b:0002 Linux Foundation 2.0 root hub\n", true},
        {"no bus", "", true},
    };
    for (const auto& c : cases) {
        // The quoted 'EOF' stops the shell from expanding the text. Each output must be empty or
        // end in a newline, because the closing EOF has to stand on a line of its own.
        path.script("lsusb", "cat <<'EOF'\n" + c.output + "EOF");
        EXPECT_EQ(CUICommUtils::isWifiAnalyzerSupported(), c.supported) << c.name;
    }
    // Without any lsusb to run, the answer is the same as for a bus without the adapter.
    path.only();
    unlink(path.file("lsusb").c_str());
    EXPECT_TRUE(CUICommUtils::isWifiAnalyzerSupported());
}

class VersionCheck : public ::testing::Test {
protected:
    // root and path are already built when this runs, so the directories land in the private root.
    // The clock is replaced for the whole process.
    void SetUp() override
    {
        b500::setClock(std::make_shared<b500::ManualClock>());
        root.mkdirs("/usr/local");
        root.mkdirs("/root/.ssh");
    }
    // The host and the clock are not members of the fixture and would carry over into later tests,
    // so both are put back here.
    void TearDown() override
    {
        commutils::testing::setChassisHost(QString());
        b500::setClock(std::make_shared<b500::SystemClock>());
    }
    // A fake scp: records its arguments and, when told, puts a vendor file
    // with that version into its destination directory.
    void fakeScp(const char* version, int status = 0)
    {
        // printf repeats its format for each argument, so the record holds one argument per line
        // and a test can search for a run of them.
        std::string body = "printf '%s\\n' \"$@\" > " + path.file("scp-args") + "\n";
        // The empty loop over the arguments leaves the last one in $last, which is the destination
        // directory. With a null version no file is written, which together with a non-zero status
        // plays a failed copy.
        if (version)
            body += "for last; do :; done; echo 'x-Release-" + std::string(version) +
                    "' > \"$last/reduzir-vendor-info.txt\"\n";
        body += "exit " + std::to_string(status);
        path.script("scp", body);
        // Drops the record of an earlier run, so scpRan() speaks only of runs since this call.
        unlink(path.file("scp-args").c_str());
    }
    bool scpRan() { return access(path.file("scp-args").c_str(), F_OK) == 0; }
    UnitRoot root;
    FakePath path;
};

TEST_F(VersionCheck, CopyComparesAndReplacesThroughAPrivateDirectory)
{
    root.put("/usr/local/reduzir-vendor-info.txt", "vendor-Release-2.0\n");
    fakeScp("2.0");
    // The local file and the fetched one both say 2.0, so there is nothing to upgrade.
    EXPECT_FALSE(CUICommUtils::isNeedUpgrade());
    const std::string args = settingstest::slurp(path.file("scp-args"));
    // The search covers neighbouring arguments in their order, so an option added between them
    // breaks it. It ends in "/reduzir-" because the rest of the private directory's name is left
    // open. No host has been set here, which gives 127.0.0.1.
    EXPECT_NE(args.find("-q\n-i\n" + root.path("/root/.ssh/id_rsa.db") + "\n-o\nBatchMode=yes\n-o\nConnectTimeout=5\n"
                        "-o\nUserKnownHostsFile=" + root.path("/root/.ssh/known_hosts") +
                        "\nroot@127.0.0.1:/usr/local/reduzir-vendor-info.txt\n" + root.path("/tmp") + "/reduzir-"),
              std::string::npos)
        << args;
    // With no such option on the command line, the check of the host key stays with the ssh
    // configuration.
    EXPECT_EQ(args.find("StrictHostKeyChecking"), std::string::npos);
    // The fetched file ends up under its fixed name in /tmp, where the failed copy further down
    // finds it again.
    EXPECT_EQ(root.get("/tmp/reduzir-vendor-info.txt"), "x-Release-2.0\n");

    fakeScp("2.1");
    EXPECT_TRUE(CUICommUtils::isNeedUpgrade());

    // A link planted at the copy is replaced, its target untouched.
    unlink(root.path("/tmp/reduzir-vendor-info.txt").c_str());
    root.put("/tmp/victim", "precious");
    ASSERT_EQ(symlink(root.path("/tmp/victim").c_str(), root.path("/tmp/reduzir-vendor-info.txt").c_str()), 0);
    fakeScp("2.0");
    EXPECT_FALSE(CUICommUtils::isNeedUpgrade());
    EXPECT_EQ(root.get("/tmp/victim"), "precious");
    struct stat st;
    // As with the startup mark, lstat is needed to see whether the link itself is gone.
    ASSERT_EQ(lstat(root.path("/tmp/reduzir-vendor-info.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // scp fails: the old copy is compared; without one, any local version differs.
    fakeScp(nullptr, 1);
    // The copy left by the run before still says 2.0 and equals the local version. Once it is
    // removed there is nothing to equal 2.0, and the answer turns to true.
    EXPECT_FALSE(CUICommUtils::isNeedUpgrade());
    unlink(root.path("/tmp/reduzir-vendor-info.txt").c_str());
    EXPECT_TRUE(CUICommUtils::isNeedUpgrade());
    // No private directory is left behind.
    EXPECT_EQ(b500::runProcess({"sh", "-c", "ls -a " + root.path("/tmp") + " | grep -c reduzir-"}).out, "0\n");
}

TEST_F(VersionCheck, HostsThatAreNoHostNamesRunNothing)
{
    root.put("/usr/local/reduzir-vendor-info.txt", "vendor-Release-2.0\n");
    // Both files say 2.0, so the answer is false as long as nothing is fetched. A run of the fake
    // would bring 9.9 and also leave its record, so either check would notice it.
    root.put("/tmp/reduzir-vendor-info.txt", "vendor-Release-2.0\n");
    fakeScp("9.9");
    const char* bad[] = {"-oProxyCommand=x", "a b", "host;rm", "", "[not-v6]", "h\xc3\xa9st"};
    for (const char* host : bad) {
        // The empty entry is handed over as a single space, so the hook is never given an empty
        // host in this loop.
        commutils::testing::setChassisHost(q(host).isEmpty() ? q(" ") : q(host));
        EXPECT_FALSE(CUICommUtils::isNeedUpgrade()) << host;
        EXPECT_FALSE(scpRan()) << host;
    }
    // An IPv6 address must be in brackets, which keep its colons apart from the one that starts
    // the remote path: "root@[::1]:".
    const char* good[] = {"chassis.local", "10.0.0.1", "[::1]"};
    for (const char* host : good) {
        commutils::testing::setChassisHost(q(host));
        // Called anew for each host, so the arguments read below belong to this host and not to
        // the one before.
        fakeScp("2.0");
        EXPECT_FALSE(CUICommUtils::isNeedUpgrade()) << host;
        EXPECT_NE(settingstest::slurp(path.file("scp-args")).find(std::string("root@") + host + ":"),
                  std::string::npos)
            << host;
    }
}

}  // namespace

namespace {

// dslpanel carries the whole class though it calls only the language
// functions: one member of each area must be in the program.
TEST(Program, DslpanelCarriesEveryArea)
{
    const char* bin = getenv("B500_BINARY_DIR");
    const std::string dslpanel = std::string(bin ? bin : ".") + "/bin/dslpanel";
    // The program may not have been built in this tree; the test is then skipped, not failed.
    if (access(dslpanel.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no " << dslpanel << " in this tree";
    b500::ProcessOptions o;
    // 256 << 20 is 268,435,456 bytes, to leave room for the symbol list of a large program.
    o.maxOutput = 256 << 20;
    // -C turns the symbols into C++ signatures. The texts below must match that spelling exactly,
    // with const after the type, so a changed parameter list has to be changed here too.
    const b500::ProcessResult nm = b500::runProcess({"nm", "-C", dslpanel}, o);
    ASSERT_TRUE(nm.ok()) << nm.err;
    for (const char* member : {"CUICommUtils::getLanguageCode()", "CUICommUtils::saveLanguage(LanguageCode)",
                               "CUICommUtils::appType2StatMsg(eTestAppType)", "CUICommUtils::isNeedUpgrade()",
                               "CUICommUtils::getAllTestMode(bool*, QString*)",
                               "CUICommUtils::getUtilityByID(QList<UtilityInfo> const&, UtilityID, bool*)"})
        EXPECT_NE(nm.out.find(member), std::string::npos) << member;
}

}  // namespace
