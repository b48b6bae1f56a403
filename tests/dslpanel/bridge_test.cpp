// The engine callback through the main window: what reaches the store, the
// LEDs and the action column, and what is refused.
#include <atomic>
#include <cstring>
#include <thread>

#include "qtmainframeright.h"
#include "qtmainframetop.h"
#include "window_world.h"

namespace dslpaneltest {
namespace {

// Builds a main window in each test, hands engine payloads to the callback and then checks printed
// text, LEDs, buttons or stored data. Callback output and stored data can be checked at once, but
// LED and button changes arrive as queued signals, so the tests run processEvents() before reading
// them. Table cases share one window and run in order, so a case also starts from what the
// previous one left. The last test calls shdsl_cb directly from its own threads to overlap the
// reports.
class BridgeTest : public WindowWorld {
protected:
    LED_TOP_STATUS led(int i) { return window_->topWindow()->ledStatus(i); }
    bool shown(const char* button)
    {
        // Looks the button up by object name. isVisibleTo() asks only about hiding up to the
        // right-hand window, so the answer does not depend on the main window being on screen. A
        // name that is not found counts as not shown.
        QWidget* b = window_->rightWindow()->findChild<QWidget*>(QString::fromLatin1(button));
        return b && b->isVisibleTo(window_->rightWindow());
    }
};

TEST_F(BridgeTest, LinkStatesReachThePairLeds)
{
    QtMainFrame* w = build();
    ASSERT_EQ(w->wireIndex(), 0);
    struct Case {
        const char* name;
        int pair, state;
        int ledIndex;
        LED_TOP_STATUS before, after;
        const char* printed;
    } cases[] = {
        {"data turns pair 1 green", 0, SHDSL_ST_DATA, 0, LED_S_GREY, LED_S_GREEN, "channel 0  is 4"},
        {"unknown leaves it", 0, SHDSL_ST_UNKNOWN, 0, LED_S_GREEN, LED_S_GREEN, "channel 0  is 5"},
        {"training blinks", 0, SHDSL_ST_TRAINING, 0, LED_S_GREEN, LED_S_RED_GREY_BLINK, "channel 0  is 3"},
        {"negative state changes nothing", 0, -1, 0, LED_S_RED_GREY_BLINK, LED_S_RED_GREY_BLINK, "channel 0  is -1"},
        {"pair 2 beyond one configured pair", 2, SHDSL_ST_DATA, 2, LED_S_GREY, LED_S_GREY, "channel 2  is 4"},
        {"pair 4 is no pair", 4, SHDSL_ST_DATA, 3, LED_S_GREY, LED_S_GREY, "Error: channel is 4"},
        {"state 6 is no state", 1, 6, 1, LED_S_GREY, LED_S_GREY, "Error: stat is 6"},
    };
    // Order matters: each "before" is what earlier cases left on that LED. LED 0 goes grey, green,
    // green, blinking, blinking, so the unknown and negative states are tested against a coloured
    // LED.
    for (const Case& c : cases) {
        EXPECT_EQ(led(c.ledIndex), c.before) << c.name;
        // A fresh capture per case, opened before the report is fired, keeps an earlier case's
        // line from satisfying this search.
        b500test::StdoutCapture out;
        const int32_t info[2] = {c.pair, c.state};
        fire(CALLBACK_LINK_STATS, info);
        QCoreApplication::processEvents();
        EXPECT_NE(out.text().find(c.printed), std::string::npos) << c.name;
        EXPECT_EQ(led(c.ledIndex), c.after) << c.name;
    }
}

TEST_F(BridgeTest, ShowTimeSetsTheLineLed)
{
    build();
    // Any nonzero flag counts as show time, hence the 7. The second 0 checks that a green LED goes
    // back to red.
    for (int flag : {0, 7, 0, 1}) {
        fire(CALLBACK_SHOW_TIME, int32_t(flag));
        QCoreApplication::processEvents();
        EXPECT_EQ(led(LED_T_LINE), flag ? LED_S_GREEN : LED_S_RED) << flag;
    }
}

TEST_F(BridgeTest, ShortAndMissingPayloadsAreDropped)
{
    build();
    stModemStatus good{};
    // A known rate stored first: if a refused result were copied anyway, its 0x11 bytes would
    // replace 5696.
    good.summary.totalLineRate = 5696;
    fire(CALLBACK_RESULT, good);
    struct Case {
        SHDSL_CALLBACK_ID id;
        int len;
        bool null;
    } cases[] = {
        {CALLBACK_RESULT, 939, false}, {CALLBACK_RESULT, 940, true},  {CALLBACK_EVENT, 163, false},
        {CALLBACK_ATM_OAM, 115, false}, {CALLBACK_LINK_STATS, 7, false}, {CALLBACK_SYS_ERROR, 3, false},
        {CALLBACK_SHOW_TIME, 0, true},
    };
    // Longer than the largest length in the table, so reading up to the stated length stays inside
    // the buffer.
    std::vector<char> junk(1024, 0x11);
    for (const Case& c : cases) {
        b500test::StdoutCapture out;
        ASSERT_TRUE(b500test::FakeEngine::instance().fireFromThread(c.id, c.null ? nullptr : junk.data(), c.len));
        EXPECT_NE(out.text().find("dropped"), std::string::npos) << c.id << "/" << c.len;
    }
    // Delivers whatever the refused reports might have queued, so the grey line LED below proves
    // that no signal was sent.
    QCoreApplication::processEvents();
    stModemStatus got{};
    get_last_result(&got);
    EXPECT_EQ(got.summary.totalLineRate, 5696u);
    EXPECT_EQ(ui_ev_getsize(), 0);
    EXPECT_EQ(led(LED_T_LINE), LED_S_GREY);
}

TEST_F(BridgeTest, UnknownIdsPrintFourBytesWithZerosBeyondTheData)
{
    build();
    // Only two bytes exist, so the printer must stop at len and fill the other two places with 00.
    // In the second case len is 8 but the pointer is null, and all four places are 00.
    const unsigned char two[2] = {0xAB, 0x01};
    struct Case {
        SHDSL_CALLBACK_ID id;
        const void* data;
        int len;
        const char* line;
    } cases[] = {
        {CALLBACK_OTHERS, two, 2, "shdsl_cb: Unknown msg 9, len: 2, data: AB 01 00 00"},
        {SHDSL_CALLBACK_ID(15), nullptr, 8, "shdsl_cb: Unknown msg 15, len: 8, data: 00 00 00 00"},
    };
    for (const Case& c : cases) {
        b500test::StdoutCapture out;
        ASSERT_TRUE(b500test::FakeEngine::instance().fireFromThread(c.id, c.data, c.len));
        EXPECT_NE(out.text().find(c.line), std::string::npos) << c.line;
    }
}

TEST_F(BridgeTest, ResultSetsLedsAndTheColumnButtons)
{
    build();
    struct Case {
        const char* name;
        int wire, mode, testMode;
        bool alarm, errors;
        bool atm, efm;
    } cases[] = {
        {"ATM, one pair, quiet", 0, SHDSL_MODE_ATM, SHDSL_TEST_TERMINAL, false, false, true, false},
        {"EFM terminal, two pairs, alarm", 1, SHDSL_MODE_EFM, SHDSL_TEST_TERMINAL, true, false, false, true},
        {"EFM pass-through, errors", 3, SHDSL_MODE_EFM, SHDSL_TEST_PASSTHROUGH, false, true, false, false},
        {"IMA ECI", 2, SHDSL_MODE_IMA_ECI, SHDSL_TEST_TERMINAL, false, false, false, false},
    };
    // wire counts from 0, so pair LED i is in use when wire >= i. The order 0, 1, 3, 2 makes LED 3
    // blink in the third case and requires it to be grey again in the fourth.
    for (const Case& c : cases) {
        window_->slotCntReset();
        stModemStatus s{};
        s.summary.wire = SHDSL_WIRE_MODE(c.wire);
        s.summary.bondingType = SHDSL_MODE(c.mode);
        s.summary.testmode = SHDSL_TEST_MODE(c.testMode);
        s.summary.lineStatus[0] = SHDSL_ST_DATA;
        s.summary.lineStatus[1] = SHDSL_ST_TRAINING;
        s.alarmNear[0].bValid = c.alarm;
        // Set in every case, so bValid alone decides whether the alarm LED blinks.
        s.alarmNear[0].cur[ALARM_ID_SNR] = 1;
        s.bNewErrors = c.errors;
        fire(CALLBACK_RESULT, s);
        QCoreApplication::processEvents();
        EXPECT_EQ(led(0), LED_S_GREEN) << c.name;
        EXPECT_EQ(led(1), c.wire >= 1 ? LED_S_RED_GREY_BLINK : LED_S_GREY) << c.name;
        EXPECT_EQ(led(3), c.wire >= 3 ? LED_S_RED_GREY_BLINK : LED_S_GREY) << c.name;
        EXPECT_EQ(led(LED_T_ALARM), c.alarm ? LED_S_RED_GREY_BLINK : LED_S_GREY) << c.name;
        EXPECT_EQ(led(LED_T_ERROR), c.errors ? LED_S_RED_GREY_BLINK : LED_S_GREY) << c.name;
        EXPECT_EQ(shown("ATM"), c.atm) << c.name;
        EXPECT_EQ(shown("IP Tools"), c.efm) << c.name;
        EXPECT_EQ(shown("EFM OAM"), c.efm) << c.name;
    }
}

// Four engine threads report at once while the GUI thread handles the
// signals and reads the store.
TEST_F(BridgeTest, FloodOfReportsFromFourThreads)
{
    build();
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &done] {
            for (int i = 0; i < 300; ++i) {
                // Gives each thread its own nonzero range that fits a byte: thread 0 uses 1 to 60,
                // thread 3 uses 181 to 240. With t = 2 and i = 61 the value is 120 + 1 + 1 = 122.
                const unsigned char v = static_cast<unsigned char>(t * 60 + i % 60 + 1);
                stModemStatus r;
                std::memset(&r, 0, sizeof r);
                r.summary.totalLineRate = v;
                shdsl_cb(CALLBACK_RESULT, &r, sizeof r);
                SHDSL_EVENT_INFO e;
                std::memset(&e, v, sizeof e);
                shdsl_cb(CALLBACK_EVENT, &e, sizeof e);
                SHDSL_ATM_OAM_RESULT o;
                std::memset(&o, v, sizeof o);
                shdsl_cb(CALLBACK_ATM_OAM, &o, sizeof o);
            }
            ++done;
        });
    }
    int reads = 0;
    // Ends when all threads are done, or after 100000 reads so that it cannot spin forever. The
    // joins below are still needed: the threads use the local counter, and destroying a joinable
    // std::thread ends the program.
    while (done < 4 && reads < 100000) {
        QCoreApplication::processEvents();
        stModemStatus r;
        get_last_result(&r);
        ++reads;
    }
    for (auto& t : threads)
        t.join();
    QCoreApplication::processEvents();
    // 4 threads x 300 rounds: no event may be lost or overwritten.
    EXPECT_EQ(ui_ev_getsize(), 1200);
    SHDSL_EVENT_INFO all[1200];
    ASSERT_EQ(ui_ev_getdata(all, 0, 1200), 1200);
    for (const SHDSL_EVENT_INFO& e : all) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(&e);
        // Comparing the record with itself shifted by one byte succeeds only if all its bytes are
        // equal. A record mixed from two threads, say 1s followed by 61s, fails where the values
        // meet.
        ASSERT_EQ(std::memcmp(b, b + 1, sizeof e - 1), 0);
    }
}

}  // namespace
}  // namespace dslpaneltest
