// The send thread's requests and the posts to it, which never block: a far
// end flooding requests costs dropped requests, never a stalled poller.
#include "status_fixture.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <unistd.h>

using namespace b500test;

namespace {

class SendLoop : public StatusSim {
protected:
    bool waitLog(const std::string& what)
    {
        return waitFor([&]() { return contains(log(), what); }, kWaitMs);
    }
    int post(SHDSL_AUTO_ENABLE type, int32_t link, int len = 4)
    {
        unsigned char data[64] = {};
        memcpy(data, &link, 4);
        return eng_sendto_loop(type, data, len);
    }
};

// The EOC messages the simulated controller took, as "<link>:<id>".
std::string eocSent(SendLoop&);

TEST_F(SendLoop, StatusRequestIsAnsweredWith139Then141OnItsLink)
{
    ASSERT_EQ(0, initDirect(1, 0));
    pthread_mutex_lock(&eng::d_lock);
    eng::f_stat_C[2].bValid = 1;
    eng::f_stat_C[2].loop_id = 3;
    pthread_mutex_unlock(&eng::d_lock);
    ASSERT_EQ(0, post(SHDSL_AE_RET139, 2));
    // The line's EOC is not up: the chip refuses both with RC_PMD_CH_DOWN.
    ASSERT_TRUE(waitLog("eocRet141 failed with code 8")) << log();
    EXPECT_TRUE(contains(log(), "eocRet139 failed with code 8")) << log();
    EXPECT_EQ("2:139 2:141 ", eocSent(*this));
}

TEST_F(SendLoop, BadLinksUnknownTypesAndShortMessagesAreLoggedAndNothingIsSent)
{
    ASSERT_EQ(0, initDirect(1, 0));
    ASSERT_EQ(0, post(SHDSL_AE_RET139, 7));
    // A type no poster of ours sends, straight onto the queue.
    const int32_t unknown = 9;
    ASSERT_EQ(0, mq_send(eng::q_send.load(), reinterpret_cast<const char*>(&unknown), 4, 0));
    ASSERT_EQ(0, post(SHDSL_AE_RET141, 1, 2));
    ASSERT_EQ(0, post(SHDSL_AE_LOOPBACK, 0, 10));
    ASSERT_EQ(0, post(SHDSL_AE_LOOPBACK, 0, 64));
    ASSERT_TRUE(waitLog("ATM_OAM_Insert: insert data to channel 0")) << log();
    ASSERT_TRUE(waitLog("ATM_oam insert failed, code=2")) << "EFM firmware: ATM commands are denied";
    const std::string l = log();
    EXPECT_TRUE(contains(l, "*** Error: SHDSL_AE_RET139, chan=7")) << l;
    EXPECT_TRUE(contains(l, "*** Error: SHDSL_AE_RET141, chan=7")) << l;
    EXPECT_FALSE(contains(l, "eocRet139")) << l;
    EXPECT_FALSE(contains(l, "eocRet141")) << l;
    EXPECT_EQ("", eocSent(*this));
    EXPECT_TRUE(contains(l, "eng_sendloop: unknown id 9")) << l;
    EXPECT_TRUE(contains(l, "eng_sendloop: type 5 with 2 bytes of data, 4 needed, dropped")) << l;
    EXPECT_TRUE(contains(l, "eng_sendloop: type 3 with 10 bytes of data, 64 needed, dropped")) << l;
    EXPECT_EQ(1u, countOf(l, "ATM_OAM_Insert: insert data"));
}

std::string eocSent(SendLoop& t)
{
    std::string s;
    for (auto& e : t.idcTrace()) {
        const size_t at = e.text.find("cmd CMD_EOC_MESSAGE tcid");
        if (at == std::string::npos)
            continue;
        // payload LLLLLLLL xxLLSSII: link in the first byte, id in the eighth.
        const size_t p = e.text.find("payload ");
        s += std::to_string(std::stoi(e.text.substr(p + 8, 2), nullptr, 16)) + ":" +
             std::to_string(std::stoi(e.text.substr(p + 23, 2), nullptr, 16)) + " ";
    }
    return s;
}

// The automatic search's retry: run while it is wanted, dropped when stale.
uint32_t searchAt(int state, stModemConfig cfg)
{
    pthread_mutex_lock(&eng::d_lock);
    eng::f_AutoCfg = cfg;
    eng::f_bStuR_Auto.store(state);
    const uint32_t gen = eng::f_autoGen;
    pthread_mutex_unlock(&eng::d_lock);
    return gen;
}

bool configReported(CallbackRecorder& rec)
{
    for (auto& c : rec.calls())
        if (c.id == CALLBACK_EVENT && c.as<SHDSL_EVENT_INFO>().evId == SHDSL_EVENT_CONFIG)
            return true;
    return false;
}

TEST_F(SendLoop, AutoRetryRetrainsOnTheAppliedConfiguration)
{
    ASSERT_EQ(0, initDirect(1, 0));
    stModemConfig cfg = {SHDSL_TYPE_STU_C, SHDSL_2PAIR, SHDSL_MODE_EFM, SHDSL_RATE_ADAPTIVE, 0, SHDSL_ANNEX_B_G,
                         SHDSL_TEST_TERMINAL, 0, 0};
    uint32_t gen = searchAt(5, cfg);
    ASSERT_EQ(0, eng_sendto_loop(SHDSL_AE_AUTO_RETRY, reinterpret_cast<unsigned char*>(&gen), sizeof gen));
    ASSERT_TRUE(rec().waitUntil([](const std::vector<CallbackCall>& calls) {
        for (auto& c : calls)
            if (c.id == CALLBACK_EVENT && c.as<SHDSL_EVENT_INFO>().evId == SHDSL_EVENT_CONFIG)
                return true;
        return false;
    }, kWaitMs)) << log();
    for (auto& c : rec().calls()) {
        if (c.id != CALLBACK_EVENT || c.as<SHDSL_EVENT_INFO>().evId != SHDSL_EVENT_CONFIG)
            continue;
        stModemConfig reported;
        memcpy(&reported, c.as<SHDSL_EVENT_INFO>().info, sizeof reported);
        EXPECT_EQ(SHDSL_MODE_EFM, reported.mode);
        EXPECT_EQ(SHDSL_2PAIR, reported.wire);
        EXPECT_EQ(SHDSL_TYPE_STU_C, reported.type);
    }
    // The retrain runs to its end before the engine closes under it.
    ASSERT_TRUE(waitLog("Retrain Done.")) << log();
}

TEST_F(SendLoop, AStaleAutoRetryIsDroppedAndALockedOneRefused)
{
    ASSERT_EQ(0, initDirect(1, 0));
    stModemConfig cfg = {SHDSL_TYPE_STU_R, SHDSL_2PAIR, SHDSL_MODE_EFM, SHDSL_RATE_ADAPTIVE, 0, SHDSL_ANNEX_B_G,
                         SHDSL_TEST_TERMINAL, 0, 0};
    struct Case {
        const char* what;
        int state;
        int done, showTime;
        int genOffset;  // added to the search's generation
        bool locked;    // a user retrain holds the lock
        const char* line;
    } cases[] = {
        {"no search runs", 0, 0, 0, 0, false, "eng_sendloop: stale automatic retry dropped"},
        {"the search is done", 5, 1, 0, 0, false, "eng_sendloop: stale automatic retry dropped"},
        {"show time came between post and retry", 5, 0, 1, 0, false, "eng_sendloop: stale automatic retry dropped"},
        {"a RETRAIN came after the post", 5, 0, 0, -1, false, "eng_sendloop: stale automatic retry dropped"},
        {"a user retrain holds the lock", 5, 0, 0, 0, true, "eng_retrain_raw: already locked."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = countOf(log(), c.line);
        uint32_t gen = searchAt(c.state, cfg) + static_cast<uint32_t>(c.genOffset);
        eng::f_bAutoDone.store(c.done);
        eng::f_bShowTime.store(c.showTime);
        if (c.locked)
            ASSERT_EQ(0, retrain_lock());
        ASSERT_EQ(0, eng_sendto_loop(SHDSL_AE_AUTO_RETRY, reinterpret_cast<unsigned char*>(&gen), sizeof gen));
        ASSERT_TRUE(waitFor([&]() { return countOf(log(), c.line) > before; }, kWaitMs)) << log();
        if (c.locked)
            retrain_unlock();
        EXPECT_FALSE(configReported(rec()));
        EXPECT_FALSE(contains(log(), "eng_retrain: begin")) << log();
    }
    eng::f_bAutoDone.store(0);
    eng::f_bShowTime.store(0);
}

// --- flood -------------------------------------------------------------------------------

std::mutex g_lock;
std::condition_variable g_cv;
bool g_held = false;
bool g_release = false;
std::atomic<int> g_postsRefused{0};

void holdSendThread(int)
{
    std::unique_lock<std::mutex> l(g_lock);
    if (g_release)
        return;
    g_held = true;
    g_cv.notify_all();
    g_cv.wait_for(l, std::chrono::seconds(60), [] { return g_release; });
}

// On the polling thread: a far end's burst of 50 status requests.
void floodFromPoller(unsigned short, unsigned char*, unsigned short)
{
    for (int i = 0; i < 50; ++i) {
        int32_t link = 0;
        if (eng_sendto_loop(SHDSL_AE_RET141, reinterpret_cast<unsigned char*>(&link), 4) != 0)
            ++g_postsRefused;
    }
}

TEST_F(SendLoop, AFloodFromThePollerDropsRequestsAndNeverStallsIt)
{
    g_held = g_release = false;
    g_postsRefused.store(0);
    eng_set_send_hook(holdSendThread);
    ASSERT_EQ(0, initDirect(1, 0));
    ASSERT_EQ(0, post(SHDSL_AE_RET141, 0));
    {
        std::unique_lock<std::mutex> l(g_lock);
        ASSERT_TRUE(g_cv.wait_for(l, std::chrono::seconds(60), [] { return g_held; }));
    }
    setEventHook(0x6F0, floodFromPoller);
    idc().inject(0x6F0, {});
    idc().forceState(3, 4);
    // The poller goes on: the link-state event after the flood arrives.
    ASSERT_TRUE(waitFor([]() { return eng::f_linkstat[3].load() == 4; }, kWaitMs))
        << log();
    EXPECT_EQ(40, g_postsRefused.load()) << "the queue holds 10";
    EXPECT_EQ(40u, eng::f_sendQueueDrops.load());
    EXPECT_EQ(1u, countOf(log(), "eng_sendto_loop: queue full, dropped type 5")) << "logged once a second";
    {
        std::lock_guard<std::mutex> l(g_lock);
        g_release = true;
        g_cv.notify_all();
    }
    // A switch right after joins the worker threads: no deadlock.
    EXPECT_EQ(0, eng_switch(0, 0)) << log();
}

// The reporter moved the automatic search on just as the engine closes: the
// retry the send thread has taken is dropped, the close ends, and no thread
// of the engine runs after it (a retrain under the close started the chip and
// the threads again, and the close waited for the send thread for ever).
TEST_F(SendLoop, ACloseDropsTheAutomaticRetryItMeetsAndEnds)
{
    g_held = g_release = false;
    eng_set_send_hook(holdSendThread);
    ASSERT_EQ(0, initDirect(1, 0));
    stModemConfig cfg = {SHDSL_TYPE_STU_C, SHDSL_2PAIR, SHDSL_MODE_EFM, SHDSL_RATE_ADAPTIVE, 0, SHDSL_ANNEX_B_G,
                         SHDSL_TEST_TERMINAL, 0, 0};
    uint32_t gen = searchAt(5, cfg);
    ASSERT_EQ(0, eng_sendto_loop(SHDSL_AE_AUTO_RETRY, reinterpret_cast<unsigned char*>(&gen), sizeof gen));
    {
        std::unique_lock<std::mutex> l(g_lock);
        ASSERT_TRUE(g_cv.wait_for(l, std::chrono::seconds(60), [] { return g_held; }));
    }
    std::atomic<bool> closed{false};
    std::thread closer([&closed] {
        eng_close();
        closed.store(true);
    });
    // The send thread goes on once the close has told it to quit.
    const bool told = waitFor([] { return eng::f_bQuitT3.load() != 0; });
    {
        std::lock_guard<std::mutex> l(g_lock);
        g_release = true;
        g_cv.notify_all();
    }
    if (!waitFor([&closed] { return closed.load(); })) {
        // The engine's threads run on under a close that never returns:
        // nothing after this can use the engine.
        ADD_FAILURE() << "the close did not end\n" << log();
        fflush(stdout);
        _exit(1);
    }
    closer.join();
    EXPECT_TRUE(told);
    EXPECT_EQ(0, eng::f_t1OK.load());
    EXPECT_EQ(0, eng::f_t2OK.load());
    EXPECT_EQ(0, eng::f_t3OK.load());
    const std::string l = log();
    EXPECT_TRUE(contains(l, "eng_sendloop: closing, type 6 dropped")) << l;
    EXPECT_FALSE(contains(l, "eng_retrain: begin")) << l;
}

}  // namespace
