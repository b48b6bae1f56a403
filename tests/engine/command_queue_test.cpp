/*
 * Drives the engine's command queue from the posting side and checks what comes out on the command
 * thread. Tests post with shdsl_queue_command; the thread takes each message, checks it and calls
 * an entry of a handler table, which here holds recorders in place of the real engine. The
 * recorders append to one list shared with the test thread, and tests wait for a number of entries
 * before comparing them and the printed text. The handler table has to be installed before
 * shdsl_queue_init, and a held RESET has to be released before shdsl_queue_close.
 */
#include "callback_recorder.h"
#include "engine_hooks.h"
#include "shdsl_ui_interface.h"
#include "test_env.h"
#include "trx4_interface.h"
#include "unitpath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mqueue.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Handlers that record what the command thread hands them.
struct Seen {
    std::string what;
    std::vector<int> values;
    // Set for INIT only; the other handlers are given no callback, so it stays null for them.
    UI_CALLBACK cb = nullptr;
};

// Guards g_seen, which the command thread fills while the test thread reads it. g_changed is
// signalled after each new entry.
std::mutex g_lock;
std::condition_variable g_changed;
std::vector<Seen> g_seen;
// When set, the RESET handler waits here until released.
std::atomic<bool> g_holdReset{false};
// Set when the RESET handler is entered, which tells a test that the message has left the queue
// and the thread is busy.
std::atomic<bool> g_inReset{false};

void record(Seen s)
{
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_seen.push_back(std::move(s));
    }
    g_changed.notify_all();
}

// Counts entries already present, so a handler that ran before the call is not missed. It returns
// at n or more; tests that need an exact number check the size afterwards.
bool waitSeen(size_t n, std::chrono::milliseconds limit = 5s)
{
    std::unique_lock<std::mutex> g(g_lock);
    return g_changed.wait_for(g, limit, [&] { return g_seen.size() >= n; });
}

int rInit(UI_CALLBACK cb, int efm, int pt)
{
    Seen s{"init", {efm, pt}, cb};
    record(s);
    return 0;
}
// Flattens the nine fields into one list in a fixed order, so a field lost or shifted on its way
// through the queue shows up as a wrong position.
int rRetrain(stModemConfig* c)
{
    record({"retrain", {c->type, c->wire, c->mode, c->rateMode, (int)c->bitRate, c->annex, c->testMode,
                        (int)c->loopEn, (int)c->ScramblingpEn}});
    return 0;
}
// Samples the first cell, the flag of the fifth and the type, which shows whether the payload
// arrived beyond its first entry.
int rAtm(SHDSL_ATM_OAM_TX* t)
{
    record({"atm", {t->tx[0].vpi, t->tx[0].vci, t->tx[4].bValid, t->type}});
    return 0;
}
// Flags its entry first, then sleeps in 1 ms steps while g_holdReset is set. The entry in g_seen
// comes only after the release, so a held RESET is not counted by waitSeen.
int rReset()
{
    g_inReset = true;
    while (g_holdReset.load())
        std::this_thread::sleep_for(1ms);
    record({"reset", {}});
    return 0;
}
int rRetry()
{
    record({"retry", {}});
    return 0;
}
int rCcm(EFM_OAM_CCM* c)
{
    record({"ccm", {c->bCCM_Tx, c->iInverval, c->iMDLevel, c->vlanID, c->vlanPrio}});
    return 0;
}
int rClose()
{
    record({"close", {}});
    return 0;
}
// Filled by position, so the order must follow the members of EngCommandHandlers. It has static
// lifetime because the engine is handed its address.
const EngCommandHandlers kRecording = {rInit, rRetrain, rAtm, rReset, rRetry, rCcm, rClose};

// Differs from the recorder's callback by address, which is all the second init test needs; it is
// not expected in any recorded entry.
int otherCallback(SHDSL_CALLBACK_ID, void*, int) { return 0; }

class CommandQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_seen.clear();
        g_holdReset = false;
        g_inReset = false;
        eng_set_command_handlers(&kRecording);
    }
    // The hold is lifted first, since a thread still waiting in rReset could not finish and the
    // close would wait for it. The recording handlers stay in place until after the close, because
    // closing calls the close handler.
    void TearDown() override
    {
        g_holdReset = false;
        shdsl_queue_close();
        eng_set_command_handlers(nullptr);
    }
    // Returns a copy, so the caller can look through it without the lock while the thread may
    // still be adding entries.
    std::vector<Seen> seen()
    {
        std::lock_guard<std::mutex> g(g_lock);
        return g_seen;
    }
};

TEST_F(CommandQueue, CommandsRunInOrderAndUnknownOnesAreDropped)
{
    // Capturing starts before the init so that the command thread's first line is caught too.
    b500test::StdoutCapture out;
    ASSERT_EQ(shdsl_queue_init(b500test::CallbackRecorder::callback), 0);

    SHDSL_INIT_PARAM init = {1, 0};
    stModemConfig cfg = {SHDSL_TYPE_STU_C, SHDSL_4PAIR, SHDSL_MODE_IMA, SHDSL_RATE_FIXED, 2312000,
                         SHDSL_ANNEX_B_G,  SHDSL_TEST_PASSTHROUGH, 1, 1};
    SHDSL_ATM_OAM_TX atm = {};
    atm.tx[0] = {8, 35, 1};
    atm.tx[4].bValid = 1;
    atm.type = ATMCELL_F5SG;
    EFM_OAM_CCM ccm = {1, 1000, 5, 100, 3};

    EXPECT_EQ(shdsl_queue_command(SHDSL_COMMAND_INIT, &init, sizeof init), 0);
    EXPECT_EQ(shdsl_queue_command(SHDSL_COMMAND_DSL_CONFIG, nullptr, 0), 0);
    EXPECT_EQ(shdsl_queue_command(SHDSL_COMMAND_RETRAIN, &cfg, sizeof cfg), 0);
    EXPECT_EQ(shdsl_queue_command(static_cast<SHDSL_COMMAND_ID>(7), nullptr, 0), 0);
    EXPECT_EQ(shdsl_queue_command(SHDSL_COMMAND_ATM_TX, &atm, sizeof atm), 0);
    EXPECT_EQ(shdsl_queue_command(SHDSL_COMMAND_RESET, nullptr, 0), 0);
    EXPECT_EQ(shdsl_queue_command(SHDSL_COMMAND_RETRY, nullptr, 0), 0);
    EXPECT_EQ(shdsl_queue_command(SHDSL_COMMAND_CCM, &ccm, sizeof ccm), 0);
    // Eight commands are posted but two have no handler, so six entries are expected. CCM was
    // posted last, so once it is recorded the two unknown ones have been passed over as well.
    ASSERT_TRUE(waitSeen(6));

    auto s = seen();
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[0].what, "init");
    EXPECT_EQ(s[0].values, (std::vector<int>{1, 0}));
    EXPECT_EQ(s[0].cb, &b500test::CallbackRecorder::callback);
    EXPECT_EQ(s[1].what, "retrain");
    EXPECT_EQ(s[1].values, (std::vector<int>{2, 3, 2, 1, 2312000, 1, 1, 1, 1}));
    EXPECT_EQ(s[2].what, "atm");
    EXPECT_EQ(s[2].values, (std::vector<int>{8, 35, 1, ATMCELL_F5SG}));
    EXPECT_EQ(s[3].what, "reset");
    EXPECT_EQ(s[4].what, "retry");
    EXPECT_EQ(s[5].what, "ccm");
    EXPECT_EQ(s[5].values, (std::vector<int>{1, 1000, 5, 100, 3}));

    std::string text = out.text();
    EXPECT_NE(text.find("eng_cmd_thread: start running.\n"), std::string::npos);
    EXPECT_NE(text.find("eng_cmd_process: start engine, efm=1, pt=0\n"), std::string::npos);
    EXPECT_NE(text.find("eng_cmd_process: unknown command 1\n"), std::string::npos);
    EXPECT_NE(text.find("eng_cmd_process: unknown command 7\n"), std::string::npos);
    // The length covers the 4-byte id and the payload: 4 + 8 for INIT here, and 4 + 36 for RETRAIN
    // below.
    EXPECT_NE(text.find("eng_cmd_thread: received message, length 12\n"), std::string::npos);
    EXPECT_NE(text.find("eng_cmd_thread: received message, length 40\n"), std::string::npos);
    // RESET, RETRY, DSL_CONFIG and 7 travel as the bare 4-byte id.
    size_t fours = 0;
    // Moving on by one character after a hit keeps the search from finding the same place again.
    // The line break in the pattern keeps "length 40" from counting as "length 4".
    for (size_t at = 0; (at = text.find("received message, length 4\n", at)) != std::string::npos; ++at)
        ++fours;
    EXPECT_EQ(fours, 4u);
}

TEST_F(CommandQueue, PayloadLimitsAndShortPayloads)
{
    b500test::StdoutCapture out;
    ASSERT_EQ(shdsl_queue_init(b500test::CallbackRecorder::callback), 0);

    // The largest message is 1024 bytes, of which the id takes 4, so 1020 bytes of payload pass
    // and 1021 are refused. The buffer has the larger size so that both calls point at real
    // memory.
    std::vector<char> big(1021, 0);
    SHDSL_ATM_OAM_TX atm = {};
    atm.type = ATMCELL_F4EE;
    // A valid cell request sits at the front, so the handler can read its type although the
    // payload is longer than the structure.
    memcpy(big.data(), &atm, sizeof atm);
    EXPECT_EQ(shdsl_queue_command(SHDSL_COMMAND_ATM_TX, big.data(), 1021), -1);
    EXPECT_EQ(shdsl_queue_command(SHDSL_COMMAND_ATM_TX, big.data(), -1), -1);
    EXPECT_EQ(shdsl_queue_command(SHDSL_COMMAND_ATM_TX, nullptr, 64), -1);
    EXPECT_EQ(shdsl_queue_command(SHDSL_COMMAND_ATM_TX, big.data(), 1020), 0);

    // A RETRAIN whose payload is shorter than stModemConfig never reaches the handler.
    stModemConfig cfg = {};
    // Posting succeeds because the size is compared with the command only on the command thread,
    // which prints the short payload line and drops it.
    EXPECT_EQ(shdsl_queue_command(SHDSL_COMMAND_RETRAIN, &cfg, 8), 0);
    EXPECT_EQ(shdsl_queue_command(SHDSL_COMMAND_RETRY, nullptr, 0), 0);
    // RETRY serves as a marker: commands run in order, so when it is recorded the short RETRAIN
    // has already been dealt with.
    ASSERT_TRUE(waitSeen(2));
    auto s = seen();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].what, "atm");
    EXPECT_EQ(s[0].values[3], ATMCELL_F4EE);
    EXPECT_EQ(s[1].what, "retry");

    std::string text = out.text();
    EXPECT_NE(text.find("eng_cmd_thread: received message, length 1024\n"), std::string::npos);
    EXPECT_NE(text.find("eng_cmd_process: short payload 8 for command 2\n"), std::string::npos);
}

TEST_F(CommandQueue, EleventhPostBlocksWhileTheThreadIsBusy)
{
    b500test::StdoutCapture out;
    ASSERT_EQ(shdsl_queue_init(b500test::CallbackRecorder::callback), 0);
    g_holdReset = true;
    ASSERT_EQ(shdsl_queue_command(SHDSL_COMMAND_RESET, nullptr, 0), 0);
    // Waits up to a second for the thread to take RESET. Only then are all ten places free; a
    // RESET still queued would make the tenth RETRY block the test itself.
    for (int i = 0; i < 500 && !g_inReset; ++i)
        std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(g_inReset.load());

    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(shdsl_queue_command(SHDSL_COMMAND_RETRY, nullptr, 0), 0) << i;

    std::atomic<bool> posted{false};
    // This post is expected to block, so it needs its own thread to leave the test free to release
    // the handler.
    std::thread poster([&] {
        shdsl_queue_command(SHDSL_COMMAND_RETRY, nullptr, 0);
        posted = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(posted.load()) << "the 11th post should wait for room in the queue";
    g_holdReset = false;
    poster.join();
    EXPECT_TRUE(posted.load());
    // One RESET, the ten queued RETRY commands and the one that had to wait make twelve; none may
    // be lost or run twice.
    ASSERT_TRUE(waitSeen(12));
    EXPECT_EQ(seen().size(), 12u);
}

TEST_F(CommandQueue, SecondInitIsRefusedAndKeepsTheFirstCallback)
{
    b500test::StdoutCapture out;
    ASSERT_EQ(shdsl_queue_init(b500test::CallbackRecorder::callback), 0);
    EXPECT_EQ(shdsl_queue_init(otherCallback), -1);
    SHDSL_INIT_PARAM init = {0, 1};
    ASSERT_EQ(shdsl_queue_command(SHDSL_COMMAND_INIT, &init, sizeof init), 0);
    ASSERT_TRUE(waitSeen(1));
    // The INIT handler is given the callback kept by the queue, so this shows that the refused
    // init did not replace it.
    EXPECT_EQ(seen()[0].cb, &b500test::CallbackRecorder::callback);
    EXPECT_NE(out.text().find("Error: shdsl_queue_init: already inited.\n"), std::string::npos);
}

TEST_F(CommandQueue, CloseEndsTheThreadClosesTheEngineAndRemovesTheQueue)
{
    b500test::StdoutCapture out;
    EXPECT_EQ(shdsl_queue_command(SHDSL_COMMAND_RETRY, nullptr, 0), -1) << "no queue before init";
    ASSERT_EQ(shdsl_queue_init(b500test::CallbackRecorder::callback), 0);
    // The name is fetched and opened while the queue exists, so that ENOENT after the close proves
    // a removal and not a wrong name.
    std::string name = eng_ui_queue_name();
    mqd_t probe = mq_open(name.c_str(), O_RDONLY);
    ASSERT_NE(probe, (mqd_t)-1);
    mq_close(probe);

    EXPECT_EQ(shdsl_queue_close(), 0);
    ASSERT_TRUE(waitSeen(1));
    EXPECT_EQ(seen().back().what, "close");
    EXPECT_EQ(mq_open(name.c_str(), O_RDONLY), (mqd_t)-1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(shdsl_queue_command(SHDSL_COMMAND_RETRY, nullptr, 0), -1);

    // The engine can be started again after an orderly close.
    EXPECT_EQ(shdsl_queue_init(b500test::CallbackRecorder::callback), 0);
    std::string text = out.text();
    EXPECT_NE(text.find("shdsl_queue_close: quiting.."), std::string::npos);
    EXPECT_NE(text.find(">>>>!!!! f_bQuit=1, begin call eng_close..\n"), std::string::npos);
    EXPECT_NE(text.find("eng_cmd_thread: quited.\n"), std::string::npos);
    EXPECT_NE(text.find("shdsl_queue_close: eng_interface closed.\n"), std::string::npos);
}

TEST_F(CommandQueue, NoQueueMeansNoThreadAndAFailedInit)
{
    b500test::StdoutCapture out;
    std::string old = getenv("B500_TEST_PREFIX") ? getenv("B500_TEST_PREFIX") : "";
    setenv("B500_TEST_PREFIX", std::string(300, 'x').c_str(), 1);  // no valid queue name
    EXPECT_EQ(shdsl_queue_init(b500test::CallbackRecorder::callback), -1);
    setenv("B500_TEST_PREFIX", old.c_str(), 1);
    // The thread's first line must be absent: a failed init may not leave a thread running without
    // a queue.
    EXPECT_EQ(out.text().find("eng_cmd_thread: start running."), std::string::npos);
    // Nothing was kept: a proper start works afterwards.
    EXPECT_EQ(shdsl_queue_init(b500test::CallbackRecorder::callback), 0);
}

TEST_F(CommandQueue, ATestRunWaitsForTheQueueQuotaOthersHold)
{
    // Use up this user's queue quota with queues of our own (bounded), as many
    // test programs side by side can; free them a moment later from another
    // thread. The engine's queue must then be made, not refused.
    const std::string base = "/qfill-" + std::to_string(getpid()) + "-";
    std::vector<std::string> names;
    struct mq_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.mq_maxmsg = 10;
    attr.mq_msgsize = 1024;
    // Stops at the first refusal, normally the quota, and after 400 queues at the latest. Only
    // names really created are kept for removal.
    for (int i = 0; i < 400; ++i) {
        const std::string n = base + std::to_string(i);
        mqd_t q = mq_open(n.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600, &attr);
        if (q == static_cast<mqd_t>(-1))
            break;
        // Closing gives back the descriptor, but the queue goes on counting against the quota
        // until it is unlinked.
        mq_close(q);
        names.push_back(n);
    }
    std::thread release([&names]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const std::string& n : names)
            mq_unlink(n.c_str());
    });
    const char* prefix = getenv("B500_TEST_PREFIX");
    const std::string old = prefix ? prefix : "";
    if (old.empty())
        setenv("B500_TEST_PREFIX", "quota-", 1);  // a test run's queue names
    const std::string name = b500::testName("/quota_q");
    mqd_t q = eng_create_queue(name.c_str());
    // Saved at once, since the join and setenv that follow may change errno.
    const int err = errno;
    // Joined before the assertion: a failed ASSERT leaves the test at once, and destroying a
    // thread that is still joinable ends the whole program.
    release.join();
    setenv("B500_TEST_PREFIX", old.c_str(), 1);
    ASSERT_NE(q, static_cast<mqd_t>(-1)) << strerror(err);
    mq_close(q);
    mq_unlink(name.c_str());
}

}  // namespace
