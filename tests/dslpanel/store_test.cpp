// The result store behind the engine callback: ring, copies, the alarm test
// and the button rule. Also built with ThreadSanitizer (dslpanel_store_tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "engine_cb.h"

namespace {

// Puts recognisable records into the result store and reads them back through its getters. event()
// writes a number into the text of a record and numberOf() recovers it, which shows which events
// the ring kept and in what order; the flood test instead fills whole records with one byte value
// to detect torn copies. The store is shared by the whole process, so StoreTest empties it before
// each test. The remaining tests check functions that depend on their arguments alone: the alarm
// test, the button rule and the payload sizes.
SHDSL_EVENT_INFO event(int n)
{
    SHDSL_EVENT_INFO e;
    std::memset(&e, 0, sizeof e);
    // The id wraps to stay within the enumeration when n is large, so it is not unique; the text
    // carries the full number.
    e.evId = SHDSL_EVENT_ID(n % SHDSL_EVENT_MAX);
    snprintf(e.info, sizeof e.info, "%d", n);
    return e;
}

int numberOf(const SHDSL_EVENT_INFO& e) { return atoi(e.info); }

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Events, modem status and OAM result are cleared separately, since each has its own
        // setter and would otherwise keep the values of the test before.
        ui_ev_clear();
        stModemStatus zero{};
        set_last_result(&zero);
        SHDSL_ATM_OAM_RESULT oam{};
        set_last_OamResult(&oam);
    }
};

TEST_F(StoreTest, EventRangesAsThePagesAskForThem)
{
    for (int i = 0; i < 8; ++i) {
        SHDSL_EVENT_INFO e = event(i);
        ui_ev_add(&e);
    }
    ASSERT_EQ(ui_ev_getsize(), 8);
    SHDSL_EVENT_INFO out[10];
    // The count is cut to what is left: from index 5 of 8 events, ten asked for give three. A
    // start equal to the size, or a negative start or count, copies nothing.
    struct Case {
        const char* name;
        int first, count, copied, firstNumber;
    } cases[] = {
        {"tail", 5, 10, 3, 5}, {"past end", 8, 10, 0, -1}, {"negative count", 0, -1, 0, -1},
        {"negative first", -1, 3, 0, -1}, {"zero count", 2, 0, 0, -1}, {"whole", 0, 8, 8, 0},
    };
    for (const Case& c : cases) {
        // Overwrites the records of the previous case, so an old number cannot pass for a fresh
        // copy.
        std::memset(out, 0xAB, sizeof out);
        EXPECT_EQ(ui_ev_getdata(out, c.first, c.count), c.copied) << c.name;
        if (c.copied > 0)
            EXPECT_EQ(numberOf(out[0]), c.firstNumber) << c.name;
    }
    ui_ev_clear();
    EXPECT_EQ(ui_ev_getsize(), 0);
}

TEST_F(StoreTest, FullRingKeepsTheNewestOldestFirst)
{
    // Ten more than fit, so index i afterwards holds number i + 10. The last read starts two
    // before the end and asks for three, and must stop after two.
    for (int i = 0; i < UI_EV_CAPACITY + 10; ++i) {
        SHDSL_EVENT_INFO e = event(i);
        ui_ev_add(&e);
    }
    ASSERT_EQ(ui_ev_getsize(), UI_EV_CAPACITY);
    SHDSL_EVENT_INFO out[3];
    ASSERT_EQ(ui_ev_getdata(out, 0, 1), 1);
    EXPECT_EQ(numberOf(out[0]), 10);  // the ten oldest went
    ASSERT_EQ(ui_ev_getdata(out, UI_EV_CAPACITY - 2, 3), 2);
    EXPECT_EQ(numberOf(out[0]), UI_EV_CAPACITY + 8);
    EXPECT_EQ(numberOf(out[1]), UI_EV_CAPACITY + 9);
}

TEST_F(StoreTest, ResultsAreCopiesAndStartZero)
{
    stModemStatus got;
    // The filler makes sure the getter really writes the zeros the comparison expects.
    std::memset(&got, 0x55, sizeof got);
    get_last_result(&got);
    stModemStatus zero{};
    EXPECT_EQ(std::memcmp(&got, &zero, sizeof got), 0);

    stModemStatus in{};
    in.summary.totalLineRate = 2048;
    set_last_result(&in);
    in.summary.totalLineRate = 1;  // the store kept its own copy
    get_last_result(&got);
    EXPECT_EQ(got.summary.totalLineRate, 2048u);

    SHDSL_ATM_OAM_RESULT oam{};
    oam.hec_error = 7;
    set_last_OamResult(&oam);
    SHDSL_ATM_OAM_RESULT back{};
    get_last_OamResult(&back);
    EXPECT_EQ(back.hec_error, 7);
}

TEST_F(StoreTest, AlarmOnlyOnConfiguredPairsWithValidCurrentAlarm)
{
    // The wire value is one less than the number of pairs: 1 means pairs 0 and 1, so index 2 is
    // ignored. A value out of range, such as 9, still has all four pairs looked at. In the "not
    // valid" case wire 3 puts pair 3 in use, so the valid flag alone decides.
    struct Case {
        const char* name;
        int wire;
        int pair;
        bool far;
        int alarm;
        bool valid;
        bool expect;
    } cases[] = {
        {"near snr on pair 1", 0, 0, false, ALARM_ID_SNR, true, true},
        {"far losw on pair 2 of 2", 1, 1, true, ALARM_ID_LOSW, true, true},
        {"pair 3 of 2 ignored", 1, 2, false, ALARM_ID_ATTN, true, false},
        {"not valid", 3, 3, false, ALARM_ID_SNR, false, false},
        {"wire out of range reads 4 pairs", 9, 3, true, ALARM_ID_ATTN, true, true},
    };
    for (const Case& c : cases) {
        stModemStatus s{};
        const int32_t wire = c.wire;  // as the engine's bytes may hold it
        // Copied as raw bytes, since the field may then hold a number such as 9 without a
        // conversion to its type.
        std::memcpy(&s.summary.wire, &wire, sizeof wire);
        stAlarmsStatus& a = c.far ? s.alarmFar[c.pair] : s.alarmNear[c.pair];
        a.bValid = c.valid;
        a.cur[c.alarm] = 1;
        EXPECT_EQ(check_alarm(&s), c.expect) << c.name;
    }
    stModemStatus history{};
    // Pair 0 is in use and marked valid here, so the result depends only on his not being taken
    // for cur.
    history.alarmNear[0].bValid = 1;
    history.alarmNear[0].his[0] = 5;  // history alone is no current alarm
    EXPECT_FALSE(check_alarm(&history));
}

TEST_F(StoreTest, ButtonRuleByModeAndTestMode)
{
    // The ATM button is shown in both test modes, the EFM button in terminal mode only. The IMA
    // modes and an unknown mode such as 77 get neither.
    struct Case {
        int mode, testMode;
        bool atm, efm;
    } cases[] = {
        {SHDSL_MODE_ATM, SHDSL_TEST_TERMINAL, true, false},
        {SHDSL_MODE_ATM_NOSTD, SHDSL_TEST_PASSTHROUGH, true, false},
        {SHDSL_MODE_ATM_ECI, SHDSL_TEST_TERMINAL, true, false},
        {SHDSL_MODE_EFM, SHDSL_TEST_TERMINAL, false, true},
        {SHDSL_MODE_EFM, SHDSL_TEST_PASSTHROUGH, false, false},
        {SHDSL_MODE_IMA, SHDSL_TEST_TERMINAL, false, false},
        {SHDSL_MODE_IMA_ECI, SHDSL_TEST_TERMINAL, false, false},
        {77, SHDSL_TEST_TERMINAL, false, false},
    };
    for (const Case& c : cases) {
        ActionButtons b = actionButtonsFor(c.mode, c.testMode);
        EXPECT_EQ(b.atm, c.atm) << c.mode << "/" << c.testMode;
        EXPECT_EQ(b.efm, c.efm) << c.mode << "/" << c.testMode;
    }
}

// Engine threads store while the GUI thread reads: every copy the reader
// takes is one whole record (each record is one byte value throughout).
TEST_F(StoreTest, FloodFromFourThreadsGivesUniformCopies)
{
    std::atomic<int> finished{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t, &finished] {
            for (int i = 0; i < 3000; ++i) {
                // Each writer has its own range, 1 to 50 for the first and 151 to 200 for the
                // fourth, so a record mixed from two writers holds two different values. All fit
                // into a byte.
                const unsigned char v = static_cast<unsigned char>(t * 50 + i % 50 + 1);
                stModemStatus r;
                std::memset(&r, v, sizeof r);
                set_last_result(&r);
                SHDSL_EVENT_INFO e;
                std::memset(&e, v, sizeof e);
                ui_ev_add(&e);
                SHDSL_ATM_OAM_RESULT o;
                std::memset(&o, v, sizeof o);
                set_last_OamResult(&o);
            }
            // Counted after the writer's last store; the reader goes on while any writer is still
            // busy.
            ++finished;
        });
    }
    auto uniform = [](const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 1; i < n; ++i)
            if (b[i] != b[0])
                return false;
        return true;
    };
    int bad = 0;
    SHDSL_EVENT_INFO page[10];
    // The round limit ends the loop even if a writer never finishes. Failures are only counted
    // here and checked once after the join.
    for (int i = 0; i < 1000000 && finished < 4; ++i) {
        stModemStatus r;
        get_last_result(&r);
        bad += !uniform(&r, sizeof r);
        SHDSL_ATM_OAM_RESULT o;
        get_last_OamResult(&o);
        bad += !uniform(&o, sizeof o);
        const int size = ui_ev_getsize();
        // Writers may add events between these two calls, so the page need not be the newest ten.
        // Only the n records really copied are examined.
        const int n = ui_ev_getdata(page, size > 10 ? size - 10 : 0, 10);
        for (int k = 0; k < n; ++k)
            bad += !uniform(&page[k], sizeof page[k]);
    }
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(bad, 0);
    // The writers add 4 x 3000 = 12000 events, which must leave the ring exactly full and not
    // beyond its capacity.
    EXPECT_EQ(ui_ev_getsize(), UI_EV_CAPACITY);
}

TEST_F(StoreTest, PayloadSizesOfTheCallbacks)
{
    // The sizes are plain numbers and not sizeof, so the test does not silently follow a record
    // whose layout changes. The last two callbacks carry no record, hence 0.
    EXPECT_EQ(callbackPayloadSize(CALLBACK_RESULT), 940);
    EXPECT_EQ(callbackPayloadSize(CALLBACK_ATM_OAM), 116);
    EXPECT_EQ(callbackPayloadSize(CALLBACK_EVENT), 164);
    EXPECT_EQ(callbackPayloadSize(CALLBACK_LINK_STATS), 8);
    EXPECT_EQ(callbackPayloadSize(CALLBACK_SYS_ERROR), 4);
    EXPECT_EQ(callbackPayloadSize(CALLBACK_SHOW_TIME), 4);
    EXPECT_EQ(callbackPayloadSize(CALLBACK_INIT), 0);
    EXPECT_EQ(callbackPayloadSize(CALLBACK_RETRY_DONE), 0);
}

}  // namespace
