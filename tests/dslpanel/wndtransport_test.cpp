// The libcommon stand-in's window-manager transport against fakewm: the
// lines each way, values handed on unchanged, and a node without a server.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

#include "fakewm.h"
#include "platform_files.h"
#include "test_env.h"
#include "wndlines.h"
#include "wndmanager.h"

namespace {

// Turns each notification into one line of text, so a test can compare a whole exchange as a list
// of strings. Notifications come on the node's service thread while the test reads on its own, so
// calls must be touched under lock.
class Recorder : public wndmanager::IClientNodeServImpl {
public:
    eRetCode NotifyStatChangeOnClient(eClientWndLayerStat s) override { return note("STATE " + std::to_string(s)); }
    eRetCode NotifyKeyEventOnClient(eKeyDistribEvent k) override { return note("KEYEVT " + std::to_string(k)); }
    eRetCode NotifyPopUpDialogRequestOnClient(eWndPopUpDialogID id) override
    {
        return note("POPUP " + std::to_string(id));
    }
    eRetCode NotifyGuiEventOnClient(eGuiDistribEvent e, const std::string& text) override
    {
        // The bar stays even when the text is empty: "GUIEVT 16" on the wire is recorded as
        // "GUIEVT 16|".
        return note("GUIEVT " + std::to_string(e) + "|" + text);
    }
    eRetCode NotifyGuiBinaryDataOnClient(const std::vector<unsigned char>& data) override
    {
        // Bytes are written in decimal with a comma after each, so 00ff10 becomes "0,255,16,".
        std::string hex;
        for (unsigned char c : data)
            hex += std::to_string(c) + ",";
        return note("BIN " + hex);
    }
    // Returns true once n calls are recorded, counting those made before the wait, and false after
    // three seconds. It promises at least n, so a caller that needs an exact number must compare
    // calls as well.
    bool waitFor(size_t n)
    {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::seconds(3), [&] { return calls.size() >= n; });
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> calls;

private:
    eRetCode note(const std::string& s)
    {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(s);
        changed.notify_all();
        return RC_SUCCESS;
    }
};

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("B500_FAKEROOT", root_.path().c_str(), 1); }
    void TearDown() override { unsetenv("B500_FAKEROOT"); }
    b500test::TempDir root_;
};

// With no server started the node must report the failure on stderr, yet still take posts. The
// single recorded post is still there after both stops.
TEST_F(TransportTest, NoServerMeansRunningAlone)
{
    auto* rec = new Recorder;
    wndmanager::CClientWndNode node("wemjux", "ROOT", rec, MANAGENODE_TYPE_STACKED, CLIENT_WND_INIT_FOREGROUND,
                                    "127.0.0.1");
    b500test::StderrCapture err;
    EXPECT_EQ(node.StartNodeService(), RC_FAIL);
    EXPECT_NE(err.text().find("running alone"), std::string::npos);
    // Posting still works (recorded), and stopping a node never started is fine.
    EXPECT_EQ(node.PostKeyEvent2Root(KEY_DISTRIB_EVENT_HOME), RC_SUCCESS);
    node.StopNodeService();
    node.StopNodeService();
    EXPECT_EQ(node.postedCalls().size(), 1u);
}

TEST_F(TransportTest, LinesBothWays)
{
    fakewm::Server wm;
    ASSERT_TRUE(wm.start(platform::statePath("wndmanager.sock")));
    struct stat st;
    ASSERT_EQ(stat(platform::statePath("wndmanager.sock").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the socket and its directory
    // must be open to their owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(platform::statePath("").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto* rec = new Recorder;
    wndmanager::CClientWndNode node("wemjux", "ROOT", rec, MANAGENODE_TYPE_STACKED, CLIENT_WND_INIT_FOREGROUND,
                                    "ignored.host");
    ASSERT_EQ(node.StartNodeService(), RC_SUCCESS);
    // Waiting for the greeting first makes sure the node is connected before the server sends
    // anything.
    ASSERT_GE(wm.waitLine("HELLO wemjux ROOT 0 0", 2000), 0);

    // The first eight lines are well formed and the last five are not: an unknown word, a value
    // that is no number, a field too many, a bad hex digit and a missing number.
    const char* in[] = {"STATE 0", "STATE -1", "STATE 7", "GUIEVT 16", "GUIEVT 12 some text", "KEYEVT 5",
                        "POPUP 1", "BIN 00ff10", "NONSENSE 1", "STATE x", "STATE 1 2", "BIN 0g", "GUIEVT"};
    for (const char* line : in)
        ASSERT_TRUE(wm.send(line));
    // Eight calls may be in before the malformed lines are read. A late ninth call would still
    // show up in the waitFor(9) at the end of the test.
    ASSERT_TRUE(rec->waitFor(8));
    {
        std::lock_guard<std::mutex> g(rec->lock);
        const std::vector<std::string> expected = {"STATE 0",       "STATE -1", "STATE 7",     "GUIEVT 16|",
                                                   "GUIEVT 12|some text", "KEYEVT 5", "POPUP 1", "BIN 0,255,16,"};
        EXPECT_EQ(rec->calls, expected);
    }

    node.NotifyMyStatChangeFinished(CLIENT_WND_IS_IN_BACKGROUND);
    node.PostGuiEvent2Client(GUI_DISTRIB_EVENT_CLICK_POWER, "", "MainFrameClient");
    // A line break inside the text would end the line early, so it has to arrive as a space: "a
    // b".
    node.PostGuiEvent2Client(GUI_DISTRIB_EVENT_4, "a\nb", "MainFrameClient");
    node.PostKeyEvent2Root(KEY_DISTRIB_EVENT_HOME);
    EXPECT_GE(wm.waitLine("ACK 0", 2000), 0);
    EXPECT_GE(wm.waitLine("GUI 34 MainFrameClient", 2000), 0);
    EXPECT_GE(wm.waitLine("GUI 38 MainFrameClient a b", 2000), 0);
    EXPECT_GE(wm.waitLine("KEY 0", 2000), 0);

    // Stopping joins the service thread; later lines reach no one.
    node.StopNodeService();
    node.StopNodeService();
    wm.send("STATE 1");
    // Takes the full three seconds when it passes, since only a ninth call ends the wait sooner.
    EXPECT_FALSE(rec->waitFor(9));
    wm.stop();
}

// Bytes as they arrive in pieces, and the lines each end takes from them.
TEST(LineReaderTest, FramesLinesAcrossReads)
{
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::vector<std::string> lines;
    } cases[] = {
        {"whole", {"STATE 0\nKEY 0\n"}, {"STATE 0", "KEY 0"}},
        {"split", {"STA", "TE 1", "\nGU", "I 16\n"}, {"STATE 1", "GUI 16"}},
        {"crlf", {"ACK 1\r\n", "\r\n"}, {"ACK 1", ""}},
        {"unended", {"STATE 0"}, {}},
        {"too long", {std::string(40, 'x'), "\nKEY 0\n"}, {"KEY 0"}},
        {"tail of a long line", {std::string(40, 'x'), "STATE 0\nKEY 0\n"}, {"KEY 0"}},
        {"long then short", {std::string(20, 'x') + "\n" + "KEY 0\n"}, {std::string(20, 'x'), "KEY 0"}},
    };
    for (const Case& c : cases) {
        // The limit of 32 bytes lets the line of 20 through and drops the one of 40 up to its line
        // break, including a tail that looks like a command. A new reader for each case keeps an
        // unfinished line from running into the next case.
        wndmanager::LineReader reader(32);
        std::vector<std::string> got;
        for (const std::string& r : c.reads)
            reader.feed(r.data(), r.size(), [&](const std::string& line) { got.push_back(line); });
        EXPECT_EQ(got, c.lines) << c.name;
    }
}

}  // namespace
