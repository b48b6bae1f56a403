// The automatic mode search's rules on a manual clock: each row of the
// table, the three time rules as one else-if chain, and no move at show time.
// The retries it queues are read back from a send queue of the test's own.
#include "engine_hooks.h"
#include "send_queue.h"
#include "test_env.h"
#include "trx4_auto.h"
#include "trx4_interface.h"

#include "clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace eng;

namespace {

// The fixture puts a hand-driven clock behind b500::clock() and a capture behind the engine's send
// queue. A test sets the search's globals with searchAt, advances the clock, calls one engine
// function, then reads the new state and the queued retries. The globals outlive a single test, so
// they are cleared on the way in and on the way out.
class SearchRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock_ = std::make_shared<b500::ManualClock>();
        b500::setClock(clock_);
        clear_global();
    }
    void TearDown() override
    {
        f_bStuR_Auto.store(0);
        f_bShowTime.store(0);
        clear_global();
    }
    // A search in state with n pairs that entered training, started now.
    void searchAt(int state, int training)
    {
        pthread_mutex_lock(&d_lock);
        memset(&f_AutoCfg, 0, sizeof f_AutoCfg);
        // Four-pair EFM is the starting point for each case, so a wire or mode that changed can be
        // told from one left alone. The row for state 2 asks for these same values, so only its
        // printed line, next state, start time and retry show that it ran.
        f_AutoCfg.type = SHDSL_TYPE_STU_R;
        f_AutoCfg.wire = SHDSL_4PAIR;
        f_AutoCfg.mode = SHDSL_MODE_EFM;
        f_bStuR_Auto.store(state);
        f_bAutoDone.store(0);
        // The loops below never set the clock back, so the start is taken from its present reading
        // and each case's elapsed time counts from here.
        f_autoStart = b500::fromNs(b500::clock().monotonicNs());
        pthread_mutex_unlock(&d_lock);
        // Links from n upwards are stored as 0, which wipes the flags of the case before.
        for (int i = 0; i < ENG_LINKS; ++i)
            f_isTrainning[i].store(i < training ? 1 : 0);
    }
    // Retries waiting in the send queue (taken out), and whether each carries
    // the search's current generation.
    int retries(bool* current = nullptr)
    {
        int n = 0;
        // Reading empties the queue, so a second call counts only what was queued in between. With
        // no message, *current keeps the caller's value; with several, the last one decides it.
        for (const auto& m : queue_.take()) {
            uint32_t gen = 0;
            EXPECT_EQ(SHDSL_AE_AUTO_RETRY, m.type);
            EXPECT_EQ(4u, m.data.size());
            // The copy is bounded by the message's own size, so a short message fails the size
            // check above without a read past its data.
            memcpy(&gen, m.data.data(), std::min<size_t>(4, m.data.size()));
            pthread_mutex_lock(&d_lock);
            if (current)
                *current = gen == f_autoGen;
            pthread_mutex_unlock(&d_lock);
            ++n;
        }
        return n;
    }
    std::shared_ptr<b500::ManualClock> clock_;
    b500test::SendQueueCapture queue_;
};

TEST_F(SearchRules, EachRowMovesToItsConfiguration)
{
    // The training count picks the row only in state 3: one pair gives EFM-1P, two give EFM-2P,
    // and none or three give EFM-3P. With no pair training the states form one ring: 1, 2, 7, 3,
    // 4, 5, 6, 8, 9 and back to 1.
    struct Case {
        int state, training;
        const char* line;
        int wire, mode, next;
    } cases[] = {
        {1, 0, "**** STU-R Auto, Type ATM-1P.", SHDSL_1PAIR, SHDSL_MODE_ATM, 2},
        {2, 0, "**** STU-R Auto, Type EFM-4P.", SHDSL_4PAIR, SHDSL_MODE_EFM, 7},
        {3, 1, "**** STU-R Auto, Type EFM-1P.", SHDSL_1PAIR, SHDSL_MODE_EFM, 6},
        {3, 2, "**** STU-R Auto, Type EFM-2P.", SHDSL_2PAIR, SHDSL_MODE_EFM, 5},
        {3, 0, "**** STU-R Auto, Type EFM-3P.", SHDSL_3PAIR, SHDSL_MODE_EFM, 4},
        {3, 3, "**** STU-R Auto, Type EFM-3P.", SHDSL_3PAIR, SHDSL_MODE_EFM, 4},
        {4, 0, "**** STU-R Auto, Type EFM-2P.", SHDSL_2PAIR, SHDSL_MODE_EFM, 5},
        {5, 0, "**** STU-R Auto, Type EFM-1P.", SHDSL_1PAIR, SHDSL_MODE_EFM, 6},
        {6, 0, "**** STU-R Auto, Type ATM-4P.", SHDSL_4PAIR, SHDSL_MODE_ATM, 8},
        {7, 0, "**** STU-R Auto, Type ATM-IMA.", SHDSL_4PAIR, SHDSL_MODE_IMA, 3},
        {8, 0, "**** STU-R Auto, Type ATM-3P.", SHDSL_3PAIR, SHDSL_MODE_ATM, 9},
        {9, 0, "**** STU-R Auto, Type ATM-2P.", SHDSL_2PAIR, SHDSL_MODE_ATM, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + "/" + std::to_string(c.training));
        searchAt(c.state, c.training);
        // Five seconds separate the old start from now; without them the start time check below
        // would pass even if the move left it alone.
        clock_->advanceNs(5 * b500::kNsPerSec);
        b500test::StdoutCapture out;
        eng_auto_next();
        const std::string text = out.text();
        EXPECT_NE(std::string::npos, text.find(c.line)) << text;
        EXPECT_EQ(c.wire, f_AutoCfg.wire);
        EXPECT_EQ(c.mode, f_AutoCfg.mode);
        EXPECT_EQ(SHDSL_TYPE_STU_R, f_AutoCfg.type);
        EXPECT_EQ(c.next, f_bStuR_Auto.load());
        EXPECT_EQ(b500::clock().monotonicNs(), b500::toNs(f_autoStart)) << "the try starts now";
        bool current = false;
        EXPECT_EQ(1, retries(&current));
        EXPECT_TRUE(current);
    }
}

TEST_F(SearchRules, AnUnknownStateOnlyPrintsItsLine)
{
    // State 12 has no row in the table, so the state and the wire must stay as searchAt set them.
    searchAt(12, 0);
    b500test::StdoutCapture out;
    eng_auto_next();
    EXPECT_NE(std::string::npos, out.text().find("**** STU-R Auto, Unknown mode."));
    EXPECT_EQ(12, f_bStuR_Auto.load());
    EXPECT_EQ(SHDSL_4PAIR, f_AutoCfg.wire);
    EXPECT_EQ(0, retries());
}

TEST_F(SearchRules, ACheckMovesOnceByTheFirstRuleThatHolds)
{
    const int64_t ms = b500::kNsPerMs;
    // Limits are strict: 60000 ms is no move, 60001 ms is one. At 200 s without training, state 3
    // is past both the 60 s and the 150 s limit, and the 60 s rule's text shows which is tested
    // first.
    struct Case {
        const char* what;
        int state, training;
        int64_t atMs;
        bool showTime;
        const char* rule;  // null: no move
        int next;
    } cases[] = {
        {"60 s without training: not yet", 3, 0, 60000, false, nullptr, 3},
        {"60.001 s without training", 3, 0, 60001, false, "STU-R Auto, Non-Trainning, try next mode.", 4},
        {"150.001 s, one pair training", 3, 1, 150001, false, "STU-R Auto (EFM 4P), timeout, try next mode.", 6},
        {"150.001 s, two pairs training", 3, 2, 150001, false, "STU-R Auto (EFM 4P), timeout, try next mode.", 5},
        {"150.001 s, three pairs training", 3, 3, 150001, false, "STU-R Auto (EFM 4P), timeout, try next mode.", 4},
        {"state 7 trained, 120.001 s", 7, 4, 120001, false, "STU-R Auto, timeout, try next mode.", 3},
        {"state 3 trained, 120.001 s: only the 150-s rule ends it", 3, 2, 120001, false, nullptr, 3},
        {"first check at 200 s: one move", 3, 0, 200000, false, "STU-R Auto, Non-Trainning, try next mode.", 4},
        {"state 5 at 200 s, trained: one move", 5, 1, 200000, false, "STU-R Auto, timeout, try next mode.", 6},
        {"show time: no move", 3, 0, 200000, true, nullptr, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        searchAt(c.state, c.training);
        f_bShowTime.store(c.showTime ? 1 : 0);
        clock_->advanceNs(c.atMs * ms);
        b500test::StdoutCapture out;
        eng_checkAuto();
        const std::string text = out.text();
        EXPECT_EQ(c.rule ? 1 : 0, retries()) << text;
        EXPECT_EQ(c.next, f_bStuR_Auto.load());
        if (c.rule) {
            EXPECT_NE(std::string::npos, text.find(c.rule)) << text;
            // A second check at once: the new try has just started.
            b500test::StdoutCapture again;
            eng_checkAuto();
            // A move that kept the old start would leave the 200 s rows past their limit, and this
            // check would queue another retry.
            EXPECT_EQ(0, retries()) << again.text();
        } else {
            EXPECT_EQ("", text);
        }
        f_bShowTime.store(0);
    }
}

TEST_F(SearchRules, NoCheckWithoutASearchOrOnceItIsDone)
{
    for (int done = 0; done < 2; ++done) {
        searchAt(done ? 4 : 0, 0);
        // This has to follow searchAt, which clears the flag. The first pass has state 0 and no
        // flag, the second has state 4 with the flag set.
        f_bAutoDone.store(done);
        // 500 s with no pair training is beyond each limit in the table above, so only the missing
        // or finished search can hold the move back.
        clock_->advanceNs(500LL * b500::kNsPerSec);
        eng_checkAuto();
        EXPECT_EQ(0, retries());
    }
}

}  // namespace
