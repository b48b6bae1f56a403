// The HTML result file: the whole report against a golden file, the name
// rules, and writes that fail without harming an older report.
#include <QLocale>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "clock.h"
#include "result_file.h"
#include "window_world.h"

namespace dslpaneltest {
namespace {

// Wall time stands still at 2026-03-05 14:07:09 (UTC).
class FixedClock : public b500::SystemClock {
public:
    // Read as UTC this gives the proposed file name 20260305-140709, which the golden report test
    // expects.
    struct timespec realtime() override { return {1772719629, 0}; }
    std::string describe() const override { return "fixed"; }
};

class ResultFileTest : public WindowWorld {
protected:
    void SetUp() override
    {
        // The base goes first. Time zone, locale and clock are then pinned, since any of them
        // could change the text of the report.
        WindowWorld::SetUp();
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the new TZ value for local time.
        tzset();
        QLocale::setDefault(QLocale::c());
        b500::setClock(std::make_shared<FixedClock>());
        writeText(unit("/usr/local/reduzir-vendor-info.txt"), "version=2.4.1\n");
        // The markup here and the & and quotes in the serial number below are deliberate: the
        // report must escape them.
        writeText(unit("/usr/local/module/shdsl/vendor-info.txt"), "version=1.0.3 <b>beta</b>\n");
        writeText(unit("/run/platform/eeprom"), "mac=00:1a:2b:3c:4d:5e\nsn=SN&\"0042\"\n");
    }
    void TearDown() override
    {
        // The clock is set for the whole process, so a later test would otherwise still see the
        // fixed time.
        b500::setClock(b500::makeClock("system"));
        WindowWorld::TearDown();
    }
    void answer(std::optional<QString> name)
    {
        // The name is captured by value because the keypad asks for it after this function has
        // returned.
        CKeyPadFactory::setScriptedAnswer(
            [name](const QString&, const QString&, CKeyPadFactory::KeyPadType, int, int) { return name; });
    }
    std::string dir() const { return unit(kResultDir); }
    // Hidden files are listed too, so a temporary file left behind under a dot name would fail the
    // exact comparisons. A directory that does not exist gives an empty list.
    std::vector<std::string> files()
    {
        std::vector<std::string> out;
        QDir d(QString::fromStdString(dir()));
        for (const QString& f : d.entryList(QDir::Files | QDir::Hidden))
            out.push_back(f.toStdString());
        return out;
    }
};

TEST_F(ResultFileTest, AcceptedStampWritesTheGoldenReport)
{
    QtMainFrame* w = build();
    CKeyPadFactory::setScriptedAnswer(
        [](const QString& title, const QString& text, CKeyPadFactory::KeyPadType, int, int) -> std::optional<QString> {
            EXPECT_EQ(title, QStringLiteral("Save Test Result"));
            return text;  // the proposed stamp
        });
    b500test::StdoutCapture out;
    w->saveTestResult();
    EXPECT_NE(out.text().find("SaveResult: Done."), std::string::npos);
    // The stamp comes from the fixed clock, and the exact list also rules out leftovers.
    ASSERT_EQ(files(), std::vector<std::string>{"20260305-140709.html"});
    const std::string text = b500test::readFile(dir() + "/20260305-140709.html");
    const std::string golden =
        b500test::readFile(std::string(getenv("B500_SOURCE_DIR")) + "/tests/dslpanel/golden/20260305-140709.html");
    EXPECT_EQ(text, golden);
    EXPECT_NE(text.find("<td>1.0.3 &lt;b&gt;beta&lt;/b&gt;</td>"), std::string::npos);
    EXPECT_NE(text.find("<td>SN&amp;&quot;0042&quot;</td>"), std::string::npos);
    // With fewer than 15 characters the subtraction below would wrap around and substr() would
    // throw. The closing text is 7 + 1 + 7 = 15 characters, with no newline after it.
    ASSERT_GE(text.size(), 15u);
    EXPECT_EQ(text.substr(text.size() - 15), "</body>\n</html>");
}

TEST_F(ResultFileTest, NoMacGivesFourRowsAndMissingVendorFilesShowNothing)
{
    // Replaces the eeprom text from SetUp() with one that has no mac line, before the window is
    // built.
    writeText(unit("/run/platform/eeprom"), "sn=X1\n");
    unlink(unit("/usr/local/module/shdsl/vendor-info.txt").c_str());
    QtMainFrame* w = build();
    answer(QStringLiteral("nomac"));
    w->saveTestResult();
    const std::string text = b500test::readFile(dir() + "/nomac.html");
    const size_t start = text.find("<table border=\"1\">");
    const size_t end = text.find("</table>", start);
    // Covers a missing opening tag as well: a search starting at npos also returns npos.
    ASSERT_NE(end, std::string::npos);
    const std::string table = text.substr(start, end - start);
    int rows = 0;
    for (size_t p = table.find("<tr>"); p != std::string::npos; p = table.find("<tr>", p + 1))
        ++rows;
    // The MAC row is left out altogether, not shown with an empty value.
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(table.find("MAC Address"), std::string::npos);
    // The SHDSL row is empty, not the platform's version once more.
    EXPECT_NE(table.find("SHDSL Software Version:</td><td></td>"), std::string::npos) << table;
}

TEST_F(ResultFileTest, RefusedNamesAndCancelWriteNothing)
{
    QtMainFrame* w = build();
    // nullopt stands for a cancelled keypad, while an empty QString is a confirmed empty name;
    // neither may write a file. The last case is one character over the limit.
    struct Case {
        const char* name;
        std::optional<QString> answer;
    } cases[] = {
        {"cancel", std::nullopt}, {"empty", QString()}, {"up", QStringLiteral("../x")},
        {"slash", QStringLiteral("a/b")}, {"dot", QStringLiteral(".")}, {"dotdot", QStringLiteral("..")},
        {"hidden", QStringLiteral(".x")}, {"blank", QStringLiteral(" x")}, {"backslash", QStringLiteral("a\\b")},
        {"control", QStringLiteral("a\tb")}, {"101", QString(101, QLatin1Char('a'))},
    };
    for (const Case& c : cases) {
        answer(c.answer);
        b500test::StdoutCapture out;
        w->saveTestResult();
        const std::string said = out.text();
        EXPECT_EQ(said.find("SaveResult: Done."), std::string::npos) << c.name;
        // Checked after every name, so a file written by one case is reported under that case.
        EXPECT_TRUE(files().empty()) << c.name;
    }
    EXPECT_TRUE(isValidResultName(QString(100, QLatin1Char('a'))));
    // 90 + 60 = 150 characters, which is 240 bytes in UTF-8 because each of the first 90 takes
    // two.
    EXPECT_FALSE(isValidResultName(QString(90, QChar(0x00e9)) + QString(60, QLatin1Char('a'))));
}

TEST_F(ResultFileTest, SecondF5DuringTheKeypadIsIgnored)
{
    QtMainFrame* w = build();
    int keypads = 0;
    CKeyPadFactory::setScriptedAnswer([&](const QString&, const QString& text, CKeyPadFactory::KeyPadType, int,
                                          int) -> std::optional<QString> {
        // F5 pressed again while this keypad is open.
        if (++keypads == 1)
            w->saveTestResult();
        return text;
    });
    w->saveTestResult();
    EXPECT_EQ(keypads, 1);
    // The outer save still completes after the ignored one.
    EXPECT_EQ(files().size(), 1u);
}

TEST_F(ResultFileTest, FailedWritesKeepTheOldReport)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a private mount namespace";
    const std::string d = dir();
    // A mount point has to exist before the tmpfs can be mounted on it.
    makeDirs(d);
    // The child keeps the mount away from the test process and reports by exit code: 77 no private
    // mount, 3 first write failed, 4 second write claimed success or gave no error text, 5 old
    // report changed, 6 wrong number of files.
    pid_t child = fork();
    if (child == 0) {
        // A full 16 kB tmpfs of our own, in a mount namespace of our own.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", d.c_str(), "tmpfs", 0, "size=16k") != 0)
            _exit(77);
        std::string error;
        if (!writeFileAtomically(d, "r.html", [](FILE* f) { fputs("old report", f); }, &error))
            _exit(3);
        // Fill what is left.
        int fill = open((d + "/fill").c_str(), O_WRONLY | O_CREAT, 0644);
        char block[1024] = {};
        // Runs until write() returns 0 or an error, which is when the tmpfs is full.
        while (write(fill, block, sizeof block) > 0) {
        }
        close(fill);
        // 4096 lines of 16 bytes make 64 kB, four times the size of the whole tmpfs, so this write
        // cannot fit.
        const bool ok = writeFileAtomically(
            d, "r.html", [](FILE* f) { for (int i = 0; i < 4096; ++i) fputs("new report line\n", f); }, &error);
        if (ok || error.empty())
            _exit(4);
        if (b500test::readFile(d + "/r.html") != "old report")
            _exit(5);
        // No temporary file is left behind.
        QDir dd(QString::fromStdString(d));
        // The two expected files are r.html and fill.
        if (dd.entryList(QDir::Files | QDir::Hidden).size() != 2)
            _exit(6);
        // _exit() skips the exit handlers and stdio buffers inherited from the test process, which
        // would otherwise run or be flushed twice.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private tmpfs here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ResultFileTest, MissingDirectoryIsMade)
{
    QtMainFrame* w = build();
    answer(QStringLiteral("first"));
    // Checked after build(), so it must be the save itself that makes the directory.
    ASSERT_FALSE(QDir(QString::fromStdString(dir())).exists());
    w->saveTestResult();
    EXPECT_EQ(files(), std::vector<std::string>{"first.html"});
}

}  // namespace
}  // namespace dslpaneltest
