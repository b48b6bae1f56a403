// The event dispatch on its own: chip events handed to it as the polling
// thread would, each row checked for the callbacks, GUI events and deferred
// steps it causes and whether the continuity checks run. Buffers are exactly
// as long as the message, so a read past a short event fails under the
// address sanitizer.
#include "callback_recorder.h"
#include "engine_hooks.h"
#include "test_env.h"
#include "cellatm.h"
#include "trx4_eoc.h"
#include "trx4_interface.h"
#include "trx4_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace eng;
using b500test::CallbackCall;
using b500test::CallbackRecorder;

namespace {

// Builds a chip message: a 4-byte header, the words in little-endian order and then extraBytes of
// zeros. The header counts words without itself, so one word and 56 extra bytes give 64 bytes and
// a count of 15.
std::vector<unsigned char> msg(uint16_t id, std::initializer_list<uint32_t> words, size_t extraBytes = 0)
{
    std::vector<unsigned char> m(4 + 4 * words.size() + extraBytes, 0);
    trx4wire::IdcHeader h;
    h.id = id;
    h.words = static_cast<uint8_t>((m.size() - 4) / 4);
    h.tcid = 0x7FF;
    trx4wire::encodeHeader(h, m.data());
    size_t i = 4;
    for (uint32_t w : words) {
        trx4wire::putLe32(&m[i], w);
        i += 4;
    }
    return m;
}

// Starts each test from cleared globals with the recording callback in place, and turns what the
// engine did into short strings that a table row can hold.
class Events : public ::testing::Test {
public:
    // The resets come first because they would undo the values stored after them. Those values
    // describe a configured test in EFM mode that reports its status; rows switch single ones off.
    // LinkStateChanges also calls this for each run, so it must work on used state.
    void SetUp() override
    {
        clear_global();
        eng_reset_for_test();
        CallbackRecorder::instance().clear();
        f_pCallback.store(CallbackRecorder::callback);
        g_retrain.store(1);
        g_reportStatus.store(1);
        g_brcnt.store(1);
        g_curWire.store(1);
        g_curMode.store(SHDSL_MODE_EFM);
        f_bOldstyle.store(0);
    }
    // Stops the continuity checks and takes the callback away, so nothing from this test reaches
    // the recorder during the next one.
    void TearDown() override
    {
        ccm_run(0);
        f_pCallback.store(nullptr);
        clear_global();
        eng_reset_for_test();
    }
    // Dispatches and returns what was printed.
    std::string dispatch(std::vector<unsigned char> m, int length = -1)
    {
        b500test::StdoutCapture out;
        // A length cuts the message; -1 keeps it whole. The copy has exactly the size passed on,
        // and the header is decoded from the full message, so a cut event still goes out under its
        // own id.
        std::vector<unsigned char> exact(m.begin(), m.begin() + (length < 0 ? m.size() : static_cast<size_t>(length)));
        trx4wire::IdcHeader h;
        trx4wire::decodeHeader(m.data(), m.size(), &h);
        per_processOtherMessage(h.id, exact.data(),
                                static_cast<unsigned short>(exact.size()));
        return out.text();
    }
    // Sends a link state event, mostly to bring a link into a starting state. The state is the
    // chip's raw code, such as 3 for data. Its callbacks stay in the recorder until calls() clears
    // them.
    void link(int n, int st, int cond = 0, int reason = 0)
    {
        dispatch(msg(0x690, {uint32_t(n), uint32_t(st), uint32_t(cond), uint32_t(reason)}));
    }
    // The calls as short text: "EV<id>:<pair>", "LS<pair>=<stat>", "ST<on>".
    std::string calls()
    {
        // Clears the recorder at the end, so each use returns only what came since the last one.
        // The link status is the converted value: raw state 3 shows as LS1=4 for link 1.
        std::string s;
        for (const CallbackCall& c : CallbackRecorder::instance().calls()) {
            if (c.id == CALLBACK_EVENT) {
                SHDSL_EVENT_INFO ev = c.as<SHDSL_EVENT_INFO>();
                // The payload is a byte array, so its first two words are copied out rather than
                // read through a cast pointer.
                int32_t w[2];
                memcpy(w, ev.info, sizeof w);
                s += "EV" + std::to_string(ev.evId) + ":" + std::to_string(w[0]);
                // Only this event has its second word shown, as in "EV6:1/3" for link 1 and value
                // 3.
                if (ev.evId == SHDSL_EVENT_TC_DISMATCH)
                    s += "/" + std::to_string(w[1]);
                s += " ";
            } else if (c.id == CALLBACK_LINK_STATS) {
                SHDSL_LINK_INFO li = c.as<SHDSL_LINK_INFO>();
                s += "LS" + std::to_string(li.iChannel) + "=" + std::to_string(static_cast<int>(li.stat)) + " ";
            } else if (c.id == CALLBACK_SHOW_TIME) {
                s += "ST" + std::to_string(c.as<int32_t>()) + " ";
            } else {
                // Other callbacks appear by name, so an unexpected one makes the comparison fail
                // instead of going unnoticed.
                s += std::string(b500test::callbackName(c.id)) + " ";
            }
        }
        CallbackRecorder::instance().clear();
        return s;
    }
    // Lists the deferred steps that are due as "<step>@<link>", ordered by step and then by link:
    // "2@0 " is step 2 on link 0.
    static std::string steps()
    {
        std::string s;
        for (int m = 0; m < SHDSL_AE_MAX; ++m)
            for (int l = 0; l < ENG_LINKS; ++l)
                if (isAutoEnableNow(l, static_cast<SHDSL_AUTO_ENABLE>(m)))
                    s += std::to_string(m) + "@" + std::to_string(l) + " ";
        return s;
    }
};

TEST_F(Events, LinkStateChanges)
{
    struct Case {
        const char* what;
        // Runs after the reset and before the event. The lambdas capture nothing, so they convert
        // to plain function pointers and are given the fixture as an argument.
        void (*setup)(Events&);
        std::vector<unsigned char> event;
        std::string callbacks, steps;
        const char* ccm = ""; // "on", "off", or "" when left as it was
    } cases[] = {
        {"second of two pairs reaches data: show time",
         [](Events& t) { t.link(0, 3); }, msg(0x690, {1, 3, 0, 0}), "EV5:1 LS1=4 ST1 ", "2@0 ", "on"},
        {"a pair above the configured ones: no event, link stats still",
         [](Events&) {}, msg(0x690, {2, 3, 0, 0}), "LS2=4 ST0 ", "", "off"},
        {"drop from data with no probe as STU-C",
         [](Events& t) {
             // Both pairs reach data first, so the event is a drop out of show time. That gives
             // the extra EV7 and step 0 on link 0, which a link that was never up would not.
             t.link(0, 3);
             t.link(1, 3);
             NeedAutoEnable(1);
         },
         msg(0x690, {0, 0, 16, 144}), "EV2:0 EV7:0 LS0=1 ST0 ", "0@0 ", "off"},
        {"no TC", [](Events&) {}, msg(0x690, {1, 0, 4, 182}), "EV2:1 EV8:1 LS1=1 ST0 ", "", "off"},
        {"data rates differ", [](Events&) {}, msg(0x690, {1, 0, 3, 6}), "EV2:1 EV9:1 LS1=1 ST0 ", "", "off"},
        {"m-pair: link changes give no show time",
         [](Events&) { f_bMpair.store(1); }, msg(0x690, {0, 4, 0, 0}), "EV3:0 LS0=2 ", ""},
        {"before training starts: link stats only",
         [](Events&) { g_reportStatus.store(0); }, msg(0x690, {0, 1, 0, 0}), "LS0=3 ST0 ", "", "off"},
        {"no test configured: nothing",
         [](Events&) { g_retrain.store(0); }, msg(0x690, {0, 4, 0, 0}), "EV3:0 ", ""},
        {"link 7: dropped", [](Events&) {}, msg(0x690, {7, 3, 0, 0}), "", ""},
        {"m-pair up: show time on the master",
         [](Events&) {
             // Entry 0 is mapped to link 2, so the status event for 0 schedules its step on link
             // 2, as "2@2 ". The row below leaves the mapping at 0 and gets "2@0 ".
             f_bMpair.store(1);
             f_bMpairMapping[0].store(2);
         },
         msg(0x692, {0, 1}), "ST1 ", "2@2 ", "on"},
        {"m-pair state other than 0 counts as up", [](Events&) { f_bMpair.store(1); }, msg(0x692, {0, 5}), "ST1 ",
         "2@0 ", "on"},
        {"EOC ready: alarm set-up scheduled", [](Events&) {}, msg(0x688, {3, 2}), "", "1@3 "},
        {"TC mismatch", [](Events&) {}, msg(0x604, {1, 3, 0, 0, 0}), "EV6:1/3 ", ""},
        {"EOC message sent", [](Events&) {}, msg(0x590, {}), "", ""},
        {"EOC message with an id", [](Events&) {}, msg(0x689, {1, 0, 7}), "", ""},
        {"ATM cell", [](Events&) {}, msg(0x6FB, {0}, 56), "", ""},
        {"delay compensation only logs", [](Events&) {}, msg(0x693, {0, 5, 5, 5, 5}), "", ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The continuity checks start from the other state, or from both
        // when the event must leave them alone.
        const std::string ccm = c.ccm;
        // A row expecting "on" starts with the checks off, and the reverse, so a pass needs a real
        // change. Rows without an expectation run twice, once from each state, as one run could
        // not tell "left alone" from "set to the same".
        const std::vector<int> befores = ccm == "on" ? std::vector<int>{0}
                                         : ccm == "off" ? std::vector<int>{1}
                                                        : std::vector<int>{0, 1};
        for (int before : befores) {
            SCOPED_TRACE("continuity checks running before: " + std::to_string(before));
            // The framework calls this once per test, but each run here needs a fresh engine, or
            // links raised by one row would change the next.
            SetUp();
            c.setup(*this);
            // Set after the row's own setup, whose link events can start or stop the checks
            // themselves.
            ccm_run(before);
            // Throws away the callbacks and steps caused by the setup, so the comparison sees the
            // effect of the event alone.
            calls();
            steps();
            dispatch(c.event);
            EXPECT_EQ(c.callbacks, calls());
            EXPECT_EQ(c.steps, steps());
            const int running = ccm == "on" ? 1 : ccm == "off" ? 0 : before;
            EXPECT_EQ(running, !ccm_is_stopped());
        }
    }
}

// Follows the flags behind a drop from show time: show time ends at once, the error flag stays up,
// and only the link that dropped has its retrain counted.
TEST_F(Events, DropFromDataCountsARetrainAndClearsShowTime)
{
    link(0, 3);
    link(1, 3);
    EXPECT_EQ(1, f_bShowTime.load());
    link(0, 0, 16, 144);
    EXPECT_EQ(0, f_bShowTime.load());
    EXPECT_EQ(1, f_bShowError.load()) << "kept until the next retrain";
    // The counters are read under the engine's own lock. The checks inside are EXPECT, which
    // carries on after a failure, so the unlock is reached.
    pthread_mutex_lock(&d_lock);
    EXPECT_EQ(1, g_retrainCnt[0]);
    EXPECT_EQ(0, g_retrainCnt[1]);
    pthread_mutex_unlock(&d_lock);
    EXPECT_EQ(DOWN_NOT_READY, f_linkstat[0].load());
}

// A message with id 0 is printed the first time only, while the counter of its link goes up each
// time. The length of 16 is the 4-byte header plus three words.
TEST_F(Events, ReservedEocMessageIsDumpedOnceAndCounted)
{
    std::string first = dispatch(msg(0x689, {1, 0, 0}));
    std::string second = dispatch(msg(0x689, {1, 0, 0}));
    EXPECT_NE(std::string::npos, first.find("EVT: EOC_MESSAGE, length: 16, linkNo:1"));
    EXPECT_NE(std::string::npos, first.find("*** EOC Message from 0, to 0, id=0, length 0, fail=0")) << first;
    EXPECT_EQ(std::string::npos, second.find("EVT: EOC_MESSAGE"));
    EXPECT_EQ(std::string::npos, second.find("*** EOC Message")) << second;
    EXPECT_EQ(2, f_eocReservedMsg[1].load());
}

// What the EOC and ATM OAM events reach: the confirmation count, the EOC
// message handling and the cell classification.
TEST_F(Events, EocAndCellEventsReachTheirHandlers)
{
    // Resets the confirmation state, so the value of 1 below comes from the 0x590 event just sent.
    eoc_clear();
    dispatch(msg(0x590, {}));
    EXPECT_EQ(1, eoc_isOK());
    const std::string other = dispatch(msg(0x689, {1, 0, 7}));
    EXPECT_NE(std::string::npos, other.find("*** EOC Message from 0, to 0, id=7, length 0, fail=0")) << other;
    // A loopback reply (indication 0) on F5 end-to-end 1/32 that nobody sent.
    std::vector<unsigned char> cell = msg(0x6FB, {0}, 56);
    // The cell begins at byte 8, behind the header and the link word. Its 53 bytes fit into the 56
    // that follow, which keep the message a whole number of words.
    atm_cell_lp(&cell[8], 53, ATMCELL_F5EE, 1, 32, 1);
    const std::string reply = dispatch(cell);
    EXPECT_NE(std::string::npos, reply.find("Unknown OAM loop back reply msg, vpi=1, vci=32, type=3")) << reply;
    pthread_mutex_lock(&d_lock);
    // The reply counts under F5 although no request matches it; the F4 count must stay at 0.
    EXPECT_EQ(1, f_oamRst.f5_cnt);
    EXPECT_EQ(0, f_oamRst.f4_cnt);
    pthread_mutex_unlock(&d_lock);
}

// Covers sizes that are wrong in either direction and links outside 0 to 3. A rejected event may
// print its line but must cause no callback and no deferred step.
TEST_F(Events, MalformedEventsAreDroppedWholeWithALine)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> event;
        int length;  // bytes handed over (-1: the whole message)
        // The length in this text includes the 4-byte header: a link state event is 20 bytes, so
        // 19 is one short and 24 one word too long. A message with no link word is shown with link
        // -1.
        std::string line;
    } cases[] = {
        {"link state short", msg(0x690, {0, 3, 0, 0}), 19, "bad EVT_PMD_LINKSTATE: length 19, link 0"},
        {"link state long", msg(0x690, {0, 3, 0, 0, 0}), -1, "bad EVT_PMD_LINKSTATE: length 24, link 0"},
        {"link state link 4", msg(0x690, {4, 3, 0, 0}), -1, "bad EVT_PMD_LINKSTATE: length 20, link 4"},
        {"EOC link state short", msg(0x688, {0}), -1, "bad EVT_EOC_LINKSTATE: length 8, link 0"},
        {"EOC link state link 9", msg(0x688, {9, 2}), -1, "bad EVT_EOC_LINKSTATE: length 12, link 9"},
        {"mapping entry 4", msg(0x691, {0, 0, 0, 1, 4, 3, 0, 0, 0, 0}), -1, "bad EVT_PMD_MULTIWIREMAPPING: length 44, link 4"},
        {"m-pair status link 9", msg(0x692, {9, 1}), -1, "bad EVT_PMD_MPAIRSTATUS: length 12, link 9"},
        {"delay compensation short", msg(0x693, {0, 1, 2, 3}), -1, "bad EVT_PMD_DELAYCOMPSTATE: length 20, link 0"},
        {"status changed short", msg(0x603, {0, 1, 2}), -1, "bad ALM_PMD_STATUSCHANGED: length 16, link 0"},
        {"TC mismatch link 5", msg(0x604, {5, 3, 0, 0, 0}), -1, "bad ALM_PMD_TC_LAYERMISMATCH: length 24, link 5"},
        {"initialisation complete empty", msg(0x680, {}), -1, "bad EVT_INITIALIZATIONCOMPLETE: length 4, link -1"},
        {"EOC message without its id", msg(0x689, {1, 0}), 12, "bad EVT_EOC_MESSAGE: length 12, link 1"},
        {"EOC message link 4", msg(0x689, {4, 0, 7}), -1, "bad EVT_EOC_MESSAGE: length 16, link 4"},
        {"ATM cell short", msg(0x6FB, {0}, 52), -1, "bad EVT_ATM_CELLEXTRACTED: length 60, link 0"},
        {"unknown id", msg(0x6FF, {1}), -1, "CHIP[00]: UNKNOWN_MSG msgID=0x6FF"},
    };
    // The engine is not reset between rows, since a rejected event must change nothing. Anything
    // one row did store would be carried into the later ones.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dispatch(c.event, c.length);
        EXPECT_NE(std::string::npos, out.find(c.line)) << out;
        EXPECT_EQ("", calls());
        EXPECT_EQ("", steps());
    }
    for (int i = 0; i < ENG_LINKS; ++i)
        EXPECT_EQ(0, f_bMpairMapping[i].load()) << "a mapping with a bad entry changes nothing";
}

// The info field holds 128 bytes: a length of 200 is cut to that, and -3 copies nothing. The rest
// of the field must be zero.
TEST_F(Events, ReportEventCopiesOnlyThePayload)
{
    // The fill value is not zero, so copied bytes can be told from the cleared remainder.
    char big[200];
    memset(big, 0x5A, sizeof big);
    struct Case {
        int len;
        int copied;
    } cases[] = {{4, 4}, {200, 128}, {-3, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        report_event(SHDSL_EVENT_PROBE, big, c.len);
        auto all = CallbackRecorder::instance().calls();
        ASSERT_EQ(1u, all.size());
        // The callback gets the same 164 bytes in every row; the payload length does not change
        // the size reported.
        EXPECT_EQ(164, all[0].len);
        SHDSL_EVENT_INFO ev = all[0].as<SHDSL_EVENT_INFO>();
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(i < c.copied ? 0x5A : 0, static_cast<unsigned char>(ev.info[i])) << i;
        // The search is bounded by the field, so a time without its terminator fails the check
        // instead of reading on.
        EXPECT_EQ(19u, strnlen(ev.time, sizeof ev.time)) << "YYYY-MM-DD HH:MM:SS";
        CallbackRecorder::instance().clear();
    }
}

// Checks both views of a raw link state, the status handed to the user interface and the name in
// the log. Raw 0 and 20 share the idle status but keep separate names, and raw 2, which has no
// name, is logged with its number.
TEST(LinkNames, ConversionAndLogNames)
{
    struct Case {
        int raw;
        SHDSL_LINK_STAT st;
        const char* name;
    } cases[] = {{0, SHDSL_ST_IDLE, "DOWN_NOT_READY"},   {1, SHDSL_ST_TRAINING, "INITIALIZING"},
                 {2, SHDSL_ST_UNKNOWN, "UNKNOWN stat 0002"}, {3, SHDSL_ST_DATA, "UP_DATA_MODE"},
                 {4, SHDSL_ST_HANDSHAKE, "DOWN_READY"},  {20, SHDSL_ST_IDLE, "STOP_DOWN_READY"}};
    for (const Case& c : cases) {
        char name[32];
        Trance_getLinkStatus(c.raw, name);
        EXPECT_EQ(c.st, status_conv(c.raw)) << c.raw;
        EXPECT_STREQ(c.name, name);
    }
}

}  // namespace
