// Start-up: the lock, the agent restart, the arguments, the UI language, and
// the parser of the kernel's device events.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTranslator>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "clock.h"
#include "mainframe/common/source/commutils.h"
#include "process.h"
#include "startup.h"
#include "test_env.h"
#include "uevent.h"

namespace {

// Runs the start-up code against a private directory: SetUp points B500_FAKEROOT at it, so the
// lock, the settings and the agent binary are all found below root_. A test first puts files
// there, then calls the start-up function and checks its return value, its printed text or the
// processes it left. AgentRestartTest adds an executable fake agent to this fixture and kills what
// is still running afterwards. The device-event tests use no fixture; the last of them works in a
// forked child that reports one letter through a pipe.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("B500_FAKEROOT", root_.path().c_str(), 1); }
    void TearDown() override { unsetenv("B500_FAKEROOT"); }
    std::string unit(const std::string& p) const { return root_.path() + p; }
    void mkdirs(const std::string& p)
    {
        // Cuts the path at one slash after another; the last find gives npos, so substr yields the
        // whole path and the loop ends. "/a/b" makes "/a", then "/a/b". Results of mkdir are
        // ignored because most parents exist already.
        for (size_t pos = 1; pos != std::string::npos;) {
            pos = p.find('/', pos + 1);
            mkdir(p.substr(0, pos).c_str(), 0755);
        }
    }
    // Each call replaces the file, so the cases of a table do not see one another. The unnamed
    // stream closes at the end of its statement, and the text is on disk before the code under
    // test reads it.
    void settings(const std::string& text)
    {
        mkdirs(unit("/home/root/.lm700s"));
        std::ofstream(unit("/home/root/.lm700s/lm700s-settings.xml")) << text;
    }
    b500test::TempDir root_;
};

TEST_F(StartupTest, LanguageTable)
{
    // Font and translation file are chosen separately: Korean uses the English texts but has its
    // own font. The code 12345, which is no named language, must give the same row as English.
    struct Case {
        LanguageCode code;
        const char* file;
        const char* family;
        int pixels;
        bool bold;
    } cases[] = {
        {LANGUAGE_ENGLISH, "shdsl_en.qm", "Arial", 15, true},
        {LANGUAGE_CHINESE, "shdsl_zh_CN.qm", "WenQuanYi Micro Hei", 16, false},
        {LANGUAGE_GERMAN, "shdsl_ge.qm", "Arial", 15, false},
        {LANGUAGE_FRENCH, "shdsl_fr.qm", "Arial", 15, true},
        {LANGUAGE_JAPANESE, "shdsl_ja.qm", "Arial Unicode MS", 15, false},
        {LANGUAGE_HUNGARIAN, "shdsl_hu.qm", "Arial", 15, false},
        {LANGUAGE_RUSSIAN, "shdsl_ru.qm", "Segoe UI", 16, false},
        {LANGUAGE_ITALIAN, "shdsl_it.qm", "Arial", 15, false},
        {LANGUAGE_KOREAN, "shdsl_en.qm", "NanumGothic", 15, false},
        {LANGUAGE_PORTUGUESE, "shdsl_en.qm", "Arial", 15, true},
        {LanguageCode(12345), "shdsl_en.qm", "Arial", 15, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CUICommUtils::langFileName(c.code), QString::fromLatin1(c.file)) << c.code;
        QFont f = CUICommUtils::getLangFont(c.code);
        EXPECT_EQ(f.family(), QString::fromLatin1(c.family)) << c.code;
        EXPECT_EQ(f.pixelSize(), c.pixels) << c.code;
        EXPECT_EQ(f.bold(), c.bold) << c.code;
        EXPECT_EQ(f.styleHint(), QFont::SansSerif) << c.code;
    }
    // The path comes back without the fake root although B500_FAKEROOT is set, while settings()
    // writes below that root.
    EXPECT_EQ(CUICommUtils::getConfPath(), QStringLiteral("/home/root/.lm700s"));
}

TEST_F(StartupTest, SettingsFileChoosesTheLanguage)
{
    EXPECT_EQ(CUICommUtils::getLanguageCode(), LANGUAGE_ENGLISH);  // missing
    // The type is compared without regard to case ("FR"), and German is "ge", so "de" falls back
    // to English. Of two language elements the first wins, and one nested in <sub> does not count.
    // The unclosed document gives English even though its "fr" comes before the error.
    struct Case {
        const char* xml;
        LanguageCode code;
    } cases[] = {
        {"<settings><language type=\"FR\"/></settings>", LANGUAGE_FRENCH},
        {"<settings><language type=\"de\"/></settings>", LANGUAGE_ENGLISH},
        {"<settings><language type=\"kr\"/></settings>", LANGUAGE_KOREAN},
        {"<settings><language type=\"zh_cn\"/></settings>", LANGUAGE_CHINESE},
        {"<settings><other/><language type=\"ge\"/><language type=\"fr\"/></settings>", LANGUAGE_GERMAN},
        {"<settings><language/></settings>", LANGUAGE_ENGLISH},
        {"<settings><sub><language type=\"fr\"/></sub></settings>", LANGUAGE_ENGLISH},
        {"<settings><language type=\"fr\">", LANGUAGE_ENGLISH},
        {"not xml at all", LANGUAGE_ENGLISH},
    };
    for (const Case& c : cases) {
        settings(c.xml);
        EXPECT_EQ(CUICommUtils::getLanguageCode(), c.code) << c.xml;
    }
}

TEST_F(StartupTest, FrenchTranslationIsInstalled)
{
    settings("<settings><language type=\"fr\"/></settings>");
    const QString lang = QString::fromStdString(root_.file("lang"));
    QDir().mkpath(lang);
    // Only the French file is copied into the temporary directory, so the Italian half below
    // really finds no file there.
    ASSERT_TRUE(QFile::copy(QStringLiteral(B500_TEST_QM_DIR "/shdsl_fr.qm"), lang + QStringLiteral("/shdsl_fr.qm")));
    QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    // The font belongs to the whole application and installLanguage changes it; it is kept here
    // and put back so that other tests in this process are not affected.
    const QFont before = app->font();
    QTranslator translator;
    EXPECT_EQ(installLanguage(*app, translator, lang), LANGUAGE_FRENCH);
    EXPECT_EQ(QCoreApplication::translate("QtMainFrameRight", "Retrain"), QStringLiteral("Réentraîner"));
    EXPECT_EQ(app->font().pixelSize(), 15);
    // The translator lives until the end of the test, so without this line "Retrain" would still
    // come out in French in the second half.
    QCoreApplication::removeTranslator(&translator);
    app->setFont(before);

    // Without the file the texts stay as they are.
    settings("<settings><language type=\"it\"/></settings>");
    QTranslator none;
    // The configured language is returned even when its translation could not be loaded, so the
    // return value does not tell whether texts were installed.
    EXPECT_EQ(installLanguage(*app, none, lang), LANGUAGE_ITALIAN);
    EXPECT_EQ(QCoreApplication::translate("QtMainFrameRight", "Retrain"), QStringLiteral("Retrain"));
    app->setFont(before);
}

TEST_F(StartupTest, Arguments)
{
    // The first argument is the host whatever it looks like: "--no-cursor" becomes the host and is
    // not treated as an option.
    struct Case {
        std::vector<const char*> argv;
        const char* host;
        bool upgrade;
    } cases[] = {
        {{"dslpanel"}, "", false},
        {{"dslpanel", "10.0.0.1"}, "10.0.0.1", false},
        {{"dslpanel", "10.0.0.1", "--upgrade-mode"}, "10.0.0.1", true},
        {{"dslpanel", "--no-cursor", "x"}, "--no-cursor", false},
    };
    for (const Case& c : cases) {
        // A second array is needed because the parser takes char** and not const char**. It has no
        // closing null pointer, so the parser must go by the count.
        std::vector<char*> argv;
        for (const char* a : c.argv)
            argv.push_back(const_cast<char*>(a));
        StartArgs a = parseStartArgs(int(argv.size()), argv.data());
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.upgradeMode, c.upgrade);
    }
}

TEST_F(StartupTest, LockHeldByAnotherProcessWaitsThreeTries)
{
    mkdirs(unit("/tmp"));
    // Two pipes set the order: "ready" tells the parent that the child has the lock, and "done"
    // keeps the child alive, and so the lock held, until the parent has measured its tries.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    if (child == 0) {
        // Without closing its own copy of the write end of "done", the child would never see end
        // of file if the parent died, and would block in read for good.
        close(ready[0]);
        close(done[1]);
        // The child inherited B500_FAKEROOT, so both processes compete for the same file. It
        // leaves through _exit so that it does not run the rest of the test program or its exit
        // handlers.
        if (already_running(kLockPath) != 0)
            _exit(1);
        (void)!write(ready[1], "r", 1);
        char c;
        (void)!read(done[0], &c, 1);
        _exit(0);
    }
    // With the parent's write end closed, a child that exits without the lock makes the read below
    // return 0, and the test fails instead of hanging.
    close(ready[1]);
    close(done[0]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);

    b500test::StdoutCapture out;
    const auto start = std::chrono::steady_clock::now();
    takeStartupLock();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string said = out.text();
    EXPECT_EQ(gLockedFd, -1);
    // Three failed tries have to take about three seconds; the bound is slightly lower to allow
    // for timing. The upper bound shows that the function gives up and returns, with gLockedFd
    // still -1, instead of waiting for the holder.
    EXPECT_GE(seconds, 2.9);
    EXPECT_LT(seconds, 10.0);
    int failed = 0;
    for (size_t p = said.find("lock file failed!!!"); p != std::string::npos; p = said.find("lock file failed!!!", p + 1))
        ++failed;
    EXPECT_EQ(failed, 3) << said;
    EXPECT_NE(said.find("already locked"), std::string::npos);

    (void)!write(done[1], "d", 1);
    // The lock goes with the child's exit, so the parent must wait for that before it tries again.
    waitpid(child, nullptr, 0);
    // Free again: taken at the first try.
    EXPECT_EQ(already_running(kLockPath), 0);
    EXPECT_GE(gLockedFd, 0);
    // The open descriptor is what holds the lock. It is closed and the global set back to -1,
    // which the next lock test expects to find.
    close(gLockedFd);
    gLockedFd = -1;
}

TEST_F(StartupTest, LockRefusesLinks)
{
    mkdirs(unit("/tmp"));
    std::ofstream(unit("/tmp/victim")) << "keep";
    ASSERT_EQ(symlink(unit("/tmp/victim").c_str(), unit(kLockPath).c_str()), 0);
    // The lock path is a link to an existing file. The call must return -2, keep no descriptor and
    // leave the target's text as it was, which would be lost if the link were followed and the
    // target truncated.
    EXPECT_EQ(already_running(kLockPath), -2);
    EXPECT_EQ(gLockedFd, -1);
    EXPECT_EQ(b500test::readFile(unit("/tmp/victim")), "keep");
}

class AgentRestartTest : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        mkdirs(unit("/usr/local/module/shdsl/bin"));
        agent_ = unit(kAgentPath);
        ASSERT_TRUE(QFile::copy(QStringLiteral(B500_FAKE_AGENT), QString::fromStdString(agent_)));
        // QFile::copy carries over the source's permissions, whatever they are; restartAgent needs
        // a file that can be executed and that group and others cannot write.
        chmod(agent_.c_str(), 0755);
        log_ = root_.file("agents.log");
        // Set before any restart, because the agent finds its log through the environment it
        // inherits.
        setenv("FAKE_AGENT_LOG", log_.c_str(), 1);
        // If SIGCHLD were ignored, the kernel would reap dead children by itself, and the ECHILD
        // check below could pass for an agent that had been our child.
        signal(SIGCHLD, SIG_DFL);
    }
    void TearDown() override
    {
        // The agents run in sessions of their own and would outlive the test, so they are killed
        // by path while the directory still exists.
        for (pid_t p : findAgents(canonical()))
            kill(p, SIGKILL);
        unsetenv("FAKE_AGENT_LOG");
        StartupTest::TearDown();
    }
    std::string canonical()
    {
        char buf[PATH_MAX];
        // realpath resolves links in the temporary path. Once the binary has been deleted it
        // fails, and the plain path is used instead.
        return realpath(agent_.c_str(), buf) ? buf : agent_;
    }
    // The "<pid> <sid>" lines the agents wrote, waiting for count of them.
    std::vector<std::pair<int, int>> started(size_t count)
    {
        std::vector<std::pair<int, int>> out;
        // The log is read again from its start on each pass, for at most five seconds. On a
        // timeout the shorter list is returned, so callers must check the size before they index
        // it.
        const int64_t end = b500::clock().monotonicMs() + 5000;
        do {
            out.clear();
            std::istringstream in(b500test::readFile(log_));
            int pid, sid;
            while (in >> pid >> sid)
                out.emplace_back(pid, sid);
            if (out.size() >= count)
                break;
            b500::clock().sleepMs(10);
        } while (b500::clock().monotonicMs() < end);
        return out;
    }
    std::string agent_, log_;
};

TEST_F(AgentRestartTest, OldAgentsGoOneNewRunsInItsOwnSession)
{
    pid_t first = restartAgent();
    ASSERT_GT(first, 0);
    // The first agent must have logged before the second restart; otherwise its line might be
    // missing and lines[1] would not be the second agent's.
    ASSERT_EQ(started(1).size(), 1u);
    pid_t second = restartAgent();
    ASSERT_GT(second, 0);
    auto lines = started(2);
    ASSERT_EQ(lines.size(), 2u);
    // The returned pid is that of the agent itself and not of a process in between, and a session
    // id equal to the pid makes it a session leader.
    EXPECT_EQ(lines[1].first, second);
    EXPECT_EQ(lines[1].second, second);  // its own session
    std::vector<pid_t> running = findAgents(canonical());
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0], second);
    EXPECT_NE(first, second);
    // Neither is our child: a killed agent leaves no zombie in dslpanel.
    for (pid_t p : {first, second}) {
        errno = 0;
        // For a living child waitpid would return 0 here, and for a zombie its pid; only a process
        // that is not our child gives -1 with ECHILD.
        EXPECT_EQ(waitpid(p, nullptr, WNOHANG), -1) << p;
        EXPECT_EQ(errno, ECHILD) << p;
    }
}

TEST_F(AgentRestartTest, UnsafeOrMissingBinaryIsNotStarted)
{
    // The execute bits stay set, so the refusal can only come from the write bits.
    chmod(agent_.c_str(), 0777);
    b500test::StdoutCapture out;
    EXPECT_EQ(restartAgent(), -1);
    EXPECT_NE(out.text().find("writable by group or others"), std::string::npos);
    EXPECT_TRUE(findAgents(canonical()).empty());
    unlink(agent_.c_str());
    b500test::StdoutCapture out2;
    EXPECT_EQ(restartAgent(), -1);
    EXPECT_NE(out2.text().find("not found"), std::string::npos);
}

TEST(UeventTest, ParserTable)
{
    // The length is given because a C string would end at the NUL and leave an empty array, and
    // the separators would vanish from the messages.
    const QByteArray nul("\0", 1);
    // The device path may stand in a later NUL-separated field, but the action must be add or
    // remove: "change@" gives None even for the disk. The long messages are exactly 1024 bytes,
    // for example 7 + 1008 + 9 for "remove@", the filler and "/sda/sda1", so the match ends on the
    // last byte.
    struct Case {
        const char* name;
        QByteArray message;
        UeventKind kind;
    } cases[] = {
        {"disk added", "add@/devices/usb1/1-1/host0/block/sda/sda1" + nul + "ACTION=add" + nul, UeventKind::UsbDiskAdded},
        {"disk removed", "remove@/block/sda/sda1" + nul, UeventKind::UsbDiskRemoved},
        {"mouse added", "add@/devices/input/mouse0", UeventKind::MouseAdded},
        {"mouse removed", "remove@/class/input/mouse0" + nul + "SUBSYSTEM=input", UeventKind::MouseRemoved},
        {"after a NUL", "add@/x" + nul + "DEVPATH=/block/sda/sda1", UeventKind::UsbDiskAdded},
        {"other device", "add@/devices/virtual/net/d0" + nul, UeventKind::None},
        {"change", "change@/block/sda/sda1", UeventKind::None},
        {"empty", QByteArray(), UeventKind::None},
        {"1024 bytes", "add@" + QByteArray(1020, 'x'), UeventKind::None},
        {"1024 bytes ending in the disk", "remove@" + QByteArray(1008, 'y') + "/sda/sda1", UeventKind::UsbDiskRemoved},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseUevent(c.message), c.kind) << c.name;
    EXPECT_STREQ(ueventText(UeventKind::UsbDiskRemoved), "remove USB disk");
    EXPECT_STREQ(ueventText(UeventKind::MouseAdded), "add mouse");
}

// In a network namespace of its own, a new dummy link is reported by the
// kernel on the socket the window watches.
TEST(UeventTest, KernelReportsALinkInAPrivateNamespace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a network namespace";
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    // unshare moves the calling process into the new namespace, so a child does it and the test
    // program keeps its own network.
    pid_t child = fork();
    if (child == 0) {
        close(result[0]);
        // The letter sent back is 's' for no namespace, 'y' for an event seen and 'x' for anything
        // else, including a socket or link that could not be made.
        char verdict = 'x';
        if (unshare(CLONE_NEWNET) != 0) {
            verdict = 's';
        } else {
            // Opened after unshare so that the socket belongs to the new namespace, and before the
            // link is added so that its event is not missed.
            const int fd = openUeventSocket();
            b500::ProcessOptions o;
            o.timeoutMs = 5000;
            // A dummy link, or a veth pair where the kernel has no dummy links.
            if (fd >= 0 && (b500::runProcess({"ip", "link", "add", "d0", "type", "dummy"}, o).ok() ||
                            b500::runProcess({"ip", "link", "add", "d0", "type", "veth", "peer", "name", "d1"}, o).ok())) {
                // With no traffic this ends after 200 polls of 10 ms, about two seconds. Events of
                // other devices are read and dropped.
                for (int i = 0; i < 200 && verdict == 'x'; ++i) {
                    pollfd p{fd, POLLIN, 0};
                    if (poll(&p, 1, 10) != 1)
                        continue;
                    const QByteArray m = readUevent(fd);
                    // The burst of a new link's events may overflow the 1024-byte
                    // buffer; the link's own event or its queues' will come.
                    if (m.startsWith("add@/devices/virtual/net/d0") || m.startsWith("add@/devices/virtual/net/d1"))
                        verdict = 'y';
                }
            }
        }
        (void)!write(result[1], &verdict, 1);
        _exit(0);
    }
    close(result[1]);
    char verdict = 0;
    ASSERT_EQ(read(result[0], &verdict, 1), 1);
    close(result[0]);
    waitpid(child, nullptr, 0);
    if (verdict == 's')
        GTEST_SKIP() << "no network namespaces here";
    EXPECT_EQ(verdict, 'y');
}

}  // namespace
