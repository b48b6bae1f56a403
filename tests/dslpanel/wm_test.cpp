// The main window as the window manager's client (through fakewm on the
// platform socket) and the once-a-second platform poll.
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "appindicator.h"
#include "clock.h"
#include "qtmainframeright.h"
#include "catmpage.h"
#include "fakewm.h"
#include "platform_files.h"
#include "powermonitor.h"
#include "qtcustombutton.h"
#include "qtmainframetop.h"
#include "testappswitch.h"
#include "window_world.h"

namespace dslpaneltest {
namespace {

// Drives the real main window from outside and checks what it answers or shows. WindowManagerTest
// starts a fake window manager on the socket below the test root before the window is built;
// connected() waits for the greeting, after which tests send lines and look for replies among the
// lines the server recorded. PlatformPollTest has no server: it writes small state files below
// /run/platform, calls the window's update methods directly and reads the result from the window
// or from the shared application record.
class WindowManagerTest : public WindowWorld {
protected:
    void SetUp() override
    {
        // The base sets the fake root, so it must run before the state directory is made, and the
        // server needs that directory for its socket.
        WindowWorld::SetUp();
        platform::makeStateDir();
        ASSERT_TRUE(wm_.start(platform::statePath("wndmanager.sock")));
    }
    void TearDown() override
    {
        // The base destroys the window first, so the client is gone before its server stops.
        WindowWorld::TearDown();
        wm_.stop();
    }
    QtMainFrame* connected()
    {
        QtMainFrame* w = build();
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // method returns the window.
        EXPECT_TRUE(wm_.waitClient(2000));
        EXPECT_GE(wm_.waitLine("HELLO wemjux ROOT 0 0", 2000), 0);
        return w;
    }
    // Sends a line and runs the event loop until the client answers with
    // reply (or the bound); returns the milliseconds between the two.
    int64_t roundTrip(const std::string& line, const std::string& reply, size_t from)
    {
        const int64_t sent = wm_.nowMs();
        EXPECT_TRUE(wm_.send(line));
        // The server is asked with a zero timeout, because the window can only answer while this
        // thread runs the event loop, which qWaitFor does between the questions. The search starts
        // at line index from, and both times come from the server. Without a reply the result is
        // -1.
        fakewm::Line got{};
        int at = -1;
        (void)QTest::qWaitFor([&] { return (at = wm_.waitLine(reply, 0, from, &got)) >= 0; }, 3000);
        EXPECT_GE(at, 0) << line;
        return at >= 0 ? got.ms - sent : -1;
    }
    std::vector<std::string> texts()
    {
        std::vector<std::string> t;
        for (const fakewm::Line& l : wm_.lines())
            t.push_back(l.text);
        return t;
    }

    fakewm::Server wm_;
};

TEST_F(WindowManagerTest, LayerChangesHideShowAndAcknowledge)
{
    QtMainFrame* w = connected();
    w->show();
    // Opens the ATM page through the same signal the button panel uses, so the test can see that
    // the page hides and returns together with the main window.
    emit w->rightWindow()->sigATM();
    QWidget* atm = w->atmPage();
    ASSERT_TRUE(atm->isVisible());

    const int64_t back = roundTrip("STATE 0", "ACK 0", 0);
    // The acknowledgement must not come at once: at least 500 ms pass on the way to the
    // background, and at least 200 ms on the way back.
    EXPECT_GE(back, 500);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(atm->isVisible());
    EXPECT_EQ(w->clientWndState(), CLIENT_WND_IS_IN_BACKGROUND);

    const int64_t front = roundTrip("STATE 1", "ACK 1", 0);
    EXPECT_GE(front, 200);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(atm->isVisible());

    // Background with a pop-up and values outside the list: nothing at all.
    const size_t before = wm_.lines().size();
    for (const char* line : {"STATE 2", "STATE 3", "STATE -1"})
        ASSERT_TRUE(wm_.send(line));
    // Longer than the 500 ms minimum seen for STATE 0, so that a delayed answer to one of these
    // lines would still be counted.
    QTest::qWait(800);
    EXPECT_EQ(wm_.lines().size(), before);
    EXPECT_TRUE(w->isVisible());
}

TEST_F(WindowManagerTest, TogglesAreAcknowledgedInOrder)
{
    connected();
    // The scaled clock takes over only after the greeting, and the system clock is put back before
    // the checks because the clock is shared by the whole process.
    b500::setClock(b500::makeClock("scaled:20"));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(wm_.send(i % 2 ? "STATE 1" : "STATE 0"));
    // Eleven lines are the greeting and ten acknowledgements. The states are sent without waiting
    // for answers, so requests that pile up must each be answered and not merged into the last
    // one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wm_.lines().size() >= 11; }, 5000));
    b500::setClock(b500::makeClock("system"));
    std::vector<std::string> t = texts();
    ASSERT_EQ(t.size(), 11u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(t[size_t(i) + 1], i % 2 ? "ACK 1" : "ACK 0") << i;
}

TEST_F(WindowManagerTest, GuiEventsLockAndAlt)
{
    QtMainFrame* w = connected();
    QtMainFrameTop* top = w->topWindow();
    // The lock picture: the button at the storage place drawn from the lock sheet.
    auto lockShown = [&] {
        for (QtCustomButton* b : top->findChildren<QtCustomButton*>()) {
            // isVisibleTo asks whether the button would be seen if the top bar were, so the check
            // does not depend on the window being on screen. The icon's file name tells the lock
            // from the other pictures used at that place.
            const BtnIconList icons = b->getButtonStyle()->getBtnIcon(QtCustomButton::normal);
            if (b->isVisibleTo(top) && !icons.isEmpty() && icons[0].filePath.contains(QLatin1String("LOCK")))
                return true;
        }
        return false;
    };
    // Event 16 brings the lock picture up and 15 takes it away. Each step is waited for, because
    // the window handles the line only when the event loop runs.
    ASSERT_TRUE(wm_.send("GUIEVT 16 locked"));
    ASSERT_TRUE(QTest::qWaitFor(lockShown, 2000));
    ASSERT_TRUE(wm_.send("GUIEVT 15"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lockShown(); }, 2000));
    // After 17 alt mode must be off; after 20 and 18 it must be on, with the lock picture still
    // hidden.
    ASSERT_TRUE(wm_.send("GUIEVT 17"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->altMode(); }, 2000));
    ASSERT_TRUE(wm_.send("GUIEVT 20"));
    ASSERT_TRUE(wm_.send("GUIEVT 18"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->altMode(); }, 2000));
    EXPECT_FALSE(lockShown());
}

TEST_F(WindowManagerTest, ButtonsPostKeyAndGuiEvents)
{
    QtMainFrame* w = connected();
    // The signals are emitted directly, without clicks. Going back becomes a key event, while
    // power and storage become GUI events 34 and 33 that carry the client's name.
    emit w->topWindow()->sigBackToCommon();
    emit w->topWindow()->sigShowPowerInfo();
    emit w->topWindow()->sigShowStorageInfo();
    EXPECT_GE(wm_.waitLine("KEY 0", 2000), 0);
    EXPECT_GE(wm_.waitLine("GUI 34 MainFrameClient", 2000), 0);
    EXPECT_GE(wm_.waitLine("GUI 33 MainFrameClient", 2000), 0);
}

TEST_F(WindowManagerTest, ServerOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a server as another user";
    // Frees the socket path for the server the child is about to run.
    wm_.stop();
    const std::string path = platform::statePath("wndmanager.sock");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        // The socket is made here as root (the test root need not let the
        // other user in); the listener's credentials, which the client
        // checks, are taken at listen(), as nobody.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        // bind fails if a file already exists at the path.
        unlink(path.c_str());
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            _exit(3);
        // The group is given up first: once the user id is no longer root, setgid would be
        // refused.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        if (listen(fd, 1) != 0)
            _exit(3);
        (void)!write(ready[1], "r", 1);
        int c = accept(fd, nullptr, nullptr);
        char buf[64];
        // The child accepts and reads like a willing server until the client closes, so a failed
        // start is the client's own refusal and not a missing peer.
        while (c >= 0 && read(c, buf, sizeof buf) > 0) {
        }
        _exit(0);
    }
    // With this copy closed, a child that exits early makes the read return 0, and its exit code
    // is reported instead of the test hanging.
    close(ready[1]);
    char r;
    if (read(ready[0], &r, 1) != 1) {
        int st = 0;
        waitpid(child, &st, 0);
        FAIL() << "the other user could not serve (exit " << WEXITSTATUS(st) << ")";
    }
    close(ready[0]);
    wndmanager::CClientWndNode* node = build();
    EXPECT_NE(node->StartNodeService(), RC_SUCCESS);
    window_.reset();
    // The child may still be blocked in accept or read, so it is not left to end by itself. Its
    // pid cannot be reused before the waitpid below.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

class PlatformPollTest : public WindowWorld {
protected:
    void put(const std::string& name, const std::string& text)
    {
        writeText(unit("/run/platform/" + name), text);
    }
    // Reads the shared record through a client of its own, so the test sees what was stored and
    // not what the window remembers. The record starts zeroed, and the query's result is not
    // checked.
    stAppSharedInfo record()
    {
        stAppSharedInfo info{};
        serv::CTestAppSwitchClient(APP_INDEX_2).QueryAppInfo(APP_INDEX_2, info);
        return info;
    }
};

TEST_F(PlatformPollTest, ApplicationMessageAndLed)
{
    QtMainFrame* w = build();
    stAppSharedInfo info = record();
    EXPECT_STREQ(info.appMsg, "SHDSL");
    EXPECT_EQ(info.sumLed, LED_GREEN);

    // Ten letters are stored as seven.
    w->setMyAppMsg(QStringLiteral("ABCDEFGHIJ"));
    EXPECT_STREQ(record().appMsg, "ABCDEFG");

    CAppIndicator* indicator = w->topWindow()->findChild<CAppIndicator*>();
    ASSERT_TRUE(indicator);
    // The prefix "JUX-" is removed only in capitals, and alone it leaves an empty text.
    struct Case {
        const char* stored;
        const char* shown;
    } cases[] = {{"JUX-WEM", "WEM"}, {"jux-SHDS", "jux-SHDS"}, {"JUX-", ""}, {"ABCDEFGH", "ABCDEFGH"}};
    for (const Case& c : cases) {
        // Starts from the current record, so only the message changes and fields such as the LED
        // keep their values.
        stAppSharedInfo rec = record();
        std::memset(rec.appMsg, 0, sizeof rec.appMsg);
        // Copies no closing null; one follows only where the cleared field has room left, so the
        // window must not rely on it.
        std::memcpy(rec.appMsg, c.stored, std::min(sizeof rec.appMsg, std::strlen(c.stored)));
        serv::CTestAppSwitchClient(APP_INDEX_2).SetAppInfo(APP_INDEX_2, rec);
        w->updateAppState();
        EXPECT_EQ(indicator->text(), QString::fromLatin1(c.shown)) << c.stored;
    }

    // While the switcher fails, nothing is written and the text stays.
    put("appinfo-fail", "");
    w->setMyAppMsg(QStringLiteral("OTHER"));
    w->updateAppState();
    EXPECT_EQ(indicator->text(), QStringLiteral("ABCDEFGH"));
    unlink(unit("/run/platform/appinfo-fail").c_str());
    // Compared by length, since eight letters may have no null after them.
    EXPECT_EQ(std::string(record().appMsg, 8), std::string("ABCDEFGH", 8));
}

TEST_F(PlatformPollTest, PowerFigures)
{
    // The input lists full before remain, the expected figures the other way round: 100, 40
    // becomes 40, 100. A full value of 0 or -5 becomes 1, so it can serve as a divisor, and a
    // negative remain becomes 0.
    struct Case {
        const char* name;
        stSysPowerInfo info;
        PowerFigures expect;
    } cases[] = {
        {"AC without battery", {POWER_SOURCE_AC, 0, 0, 0, 0, 0}, {1, 1, false}},
        {"AC charging", {POWER_SOURCE_AC, 100, 40, 0, 30, 0}, {40, 100, false}},
        {"battery", {POWER_SOURCE_BATTERY, 100, 60, 90, 0, 0}, {60, 100, true}},
        {"battery, nonsense", {POWER_SOURCE_BATTERY, -5, -3, 0, 0, 0}, {0, 1, true}},
    };
    for (const Case& c : cases) {
        PowerFigures f = powerFigures(c.info);
        EXPECT_EQ(f.remain, c.expect.remain) << c.name;
        EXPECT_EQ(f.full, c.expect.full) << c.name;
        EXPECT_EQ(f.onBattery, c.expect.onBattery) << c.name;
    }
    QtMainFrame* w = build();
    put("power", "source=battery\nfull=100\nremain=50\n");
    w->updatePowerState();
    EXPECT_FALSE(w->getACStatus());
    put("power", "source=ac\n");
    w->updatePowerState();
    EXPECT_TRUE(w->getACStatus());
    put("power", "fail=1\n");  // a failed query changes nothing
    // The file names the battery as well as the failure, so an AC status that stays true shows
    // that the source of a failed query is ignored.
    put("power", "source=battery\nfail=1\n");
    w->updatePowerState();
    EXPECT_TRUE(w->getACStatus());
}

TEST_F(PlatformPollTest, StorageSourceAndScale)
{
    StorageSource s = storageSource();
    EXPECT_EQ(s.path, unit("/home"));
    EXPECT_FALSE(s.usb);
    // The mere existence of this file switches the source from /home to the USB directory; it has
    // no content.
    writeText(unit("/tmp/.usbdmount"), "");
    s = storageSource();
    EXPECT_EQ(s.path, unit("/home/root/usbd"));
    EXPECT_TRUE(s.usb);

    // The arguments are total and free, so used is 1000 - 250 = 750.
    StorageFigures f = scaleStorage(1000, 250);
    EXPECT_EQ(f.used, 750);
    EXPECT_EQ(f.total, 1000);
    f = scaleStorage(1ULL << 40, 1ULL << 38);  // 4 TiB of blocks: both shifted
    EXPECT_LE(f.total, INT_MAX);
    // Used is 2^40 - 2^38, three quarters of the total, and shifting both by the same amount keeps
    // that ratio. The products are formed in 64 bits because they may not fit into an int.
    EXPECT_EQ(int64_t(f.used) * 4, int64_t(f.total) * 3);
    f = scaleStorage(10, 20);  // more free than total: nothing used
    EXPECT_EQ(f.used, 0);
}

}  // namespace
}  // namespace dslpaneltest
