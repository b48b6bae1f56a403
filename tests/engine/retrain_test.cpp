// RETRAIN on the simulated module (scaled clock): the mode mapping, the chip
// commands of each kind of test as the simulated controller took them, the
// span fields, the lock and the refusals. The far end is absent unless a
// test says otherwise, so nothing trains while the commands are checked.
#include "engine_sim.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

using namespace b500test;

namespace {

// Builds a request from plain ints. The fields are copied as bytes, so a value outside a field's
// declared range can be stored without a conversion. With the defaults the rate is adaptive and
// annex is 1; config(2, 0, mode, 0, 0, 0) asks for annex 0.
stModemConfig config(int type, int wire, int mode, int rateMode = 0, uint32_t bitRate = 0, int annex = 1)
{
    // Fields that no parameter covers, such as testMode, stay 0. The refusal test relies on this:
    // it starts from an accepted request and spoils a single field.
    stModemConfig c;
    memset(&c, 0, sizeof c);
    int32_t f[] = {type, wire, mode, rateMode};
    memcpy(&c.type, &f[0], 4);
    memcpy(&c.wire, &f[1], 4);
    memcpy(&c.mode, &f[2], 4);
    memcpy(&c.rateMode, &f[3], 4);
    c.bitRate = bitRate;
    memcpy(&c.annex, &annex, 4);
    return c;
}

// Payload words of an "idc" trace line "cmd NAME tcid T payload AABBCCDD ...".
std::vector<uint32_t> wordsOf(const std::string& text)
{
    std::vector<uint32_t> w;
    size_t at = text.find(" payload ");
    // A command without a payload gives an empty list, which ends up as the bare name and a space
    // in the expected sequences.
    if (at == std::string::npos)
        return w;
    // 9 is the length of the marker " payload " with both its spaces.
    std::istringstream in(text.substr(at + 9));
    std::string hex;
    while (in >> hex) {
        // The first token that is not eight digits long ends the payload; the words read before it
        // are kept.
        if (hex.size() != 8)
            break;
        uint32_t v = 0;
        // The trace shows bytes in memory order and the word is little-endian, so the last digit
        // pair is taken first: "00010203" becomes 0x03020100, which is 50462976 in the sequences
        // below.
        for (int b = 3; b >= 0; --b)
            v = v << 8 | static_cast<uint32_t>(std::stoul(hex.substr(static_cast<size_t>(2 * b), 2), nullptr, 16));
        w.push_back(v);
    }
    return w;
}

// The key fields of each command, by name (all words when not listed).
std::string keyFields(const std::string& name, const std::vector<uint32_t>& w)
{
    // The numbers are indexes into the payload words. An empty list means that the command is
    // compared by name alone. Adding or reordering indexes changes the text of every expected line
    // of that command.
    static const std::map<std::string, std::vector<int>> kKeys = {
        {"CMD_PMD_SPANPROFILEGROUPCONFIG", {0, 2, 3, 7, 18}},
        {"CMD_ATM_TC_LINKMODIFY", {0, 1, 9, 10, 11, 13}},
        {"CMD_IOP_MODE", {0, 5}},
        {"CMD_VENDORINFORMATIONCONFIG", {}},
    };
    std::string s;
    auto it = kKeys.find(name);
    if (it == kKeys.end()) {
        for (size_t i = 0; i < w.size(); ++i)
            s += (i ? "," : "") + std::to_string(w[i]);
    } else {
        // A listed word beyond the end of the payload prints as "?", so a payload that is too
        // short shows up as a mismatch instead of a read past the vector.
        for (size_t k = 0; k < it->second.size(); ++k)
            s += (k ? "," : "") + (static_cast<size_t>(it->second[k]) < w.size() ? std::to_string(w[static_cast<size_t>(it->second[k])]) : "?");
    }
    return s;
}

class Retrain : public EngineSim {
protected:
    void scenario(const std::string& file)
    {
        const char* src = std::getenv("B500_SOURCE_DIR");
        std::string why;
        ASSERT_TRUE(sim().loadScenarioFile(std::string(src ? src : ".") + "/sim/scenarios/" + file, &why)) << why;
    }
    void start(int efm)
    {
        StdoutCapture quiet;
        ASSERT_EQ(0, initDirect(efm, 0));
    }
    // The request is taken by value, so the engine works on a copy and a table row can be sent
    // twice unchanged, as the sequence test does when it changes family.
    int retrain(stModemConfig c)
    {
        StdoutCapture quiet;
        return eng_retrain(&c);
    }
    // The commands the controller took since mark, one line each.
    std::vector<std::string> commandsSince(size_t mark)
    {
        // Turns the trace from index mark onwards into "NAME fields" lines. Only entries starting
        // with "cmd " count, and their order is kept because the callers compare whole sequences.
        std::vector<std::string> out;
        auto all = idcTrace();
        for (size_t i = mark; i < all.size(); ++i) {
            const std::string& t = all[i].text;
            if (t.rfind("cmd ", 0) != 0)
                continue;
            // The name lies between the 4 characters of "cmd " and " tcid ". For CMD_PMD_RESET the
            // second marker is found at 17, and 17 - 4 gives the 13 characters of the name.
            std::string name = t.substr(4, t.find(" tcid ") - 4);
            // Two commands the message catalogue has no name for.
            if (name == "UNKNOWN id 0066")
                name = "CMD_PMD_REFERENCECLOCKCONFIG";
            else if (name == "UNKNOWN id 011F")
                name = "CMD_IDC_FEATURESTRGET";
            // The reporter's readouts of a configured test run beside the retrain.
            if (name == "CMD_PMD_STATUSGET" || name == "CMD_PMD_PM_PARAMGET" || name == "CMD_PMD_LINKSTATEGET")
                continue;
            out.push_back(name + " " + keyFields(name, wordsOf(t)));
        }
        return out;
    }
    // The present length of the trace. Take it right before a retrain and hand it to
    // commandsSince, which then skips everything older.
    size_t mark() { return idcTrace().size(); }
    // Walks all recorded callbacks and lets the last matching one win, so clear the recorder first
    // if only one retrain is meant. With no match a zeroed structure comes back.
    SHDSL_EVENT_INFO lastConfigEvent()
    {
        SHDSL_EVENT_INFO found{};
        for (auto& c : rec().calls())
            if (c.id == CALLBACK_EVENT && c.as<SHDSL_EVENT_INFO>().evId == SHDSL_EVENT_CONFIG)
                found = c.as<SHDSL_EVENT_INFO>();
        return found;
    }
};

// All rows run on one started engine, so each also checks that the flags of the row before are
// taken back: the third row expects nonstd 0 after two rows that set it. The order of the rows is
// part of the test.
TEST_F(Retrain, ModeMapping)
{
    // applied, nonstd, old and loop are the engine's state after the retrain; shownMode is the
    // mode in the configuration event. They can differ: IMA_ECI on type 1, wire 1 runs as IMA with
    // the loop on but is shown as ATM_ECI, while wire 3 is shown as IMA_ECI.
    struct Case {
        int type, wire, mode;
        int applied, nonstd, old, loop;
        int shownMode;
    } cases[] = {
        {2, 0, SHDSL_MODE_ATM_NOSTD, SHDSL_MODE_ATM, 1, 0, 0, SHDSL_MODE_ATM_NOSTD},
        {1, 0, SHDSL_MODE_ATM_NOSTD, SHDSL_MODE_ATM, 1, 0, 0, SHDSL_MODE_ATM_NOSTD},
        {2, 0, SHDSL_MODE_ATM_ECI, SHDSL_MODE_ATM, 0, 1, 0, SHDSL_MODE_ATM_ECI},
        {1, 0, SHDSL_MODE_ATM_ECI, SHDSL_MODE_ATM, 0, 1, 0, SHDSL_MODE_ATM_ECI},
        {1, 3, SHDSL_MODE_IMA_ECI, SHDSL_MODE_IMA, 0, 1, 1, SHDSL_MODE_IMA_ECI},
        {2, 3, SHDSL_MODE_IMA_ECI, SHDSL_MODE_IMA, 0, 1, 0, SHDSL_MODE_IMA_ECI},
        {1, 1, SHDSL_MODE_IMA_ECI, SHDSL_MODE_IMA, 0, 1, 1, SHDSL_MODE_ATM_ECI},
        {2, 0, SHDSL_MODE_ATM, SHDSL_MODE_ATM, 0, 0, 0, SHDSL_MODE_ATM},
        {1, 1, SHDSL_MODE_IMA, SHDSL_MODE_IMA, 0, 0, 0, SHDSL_MODE_IMA},
        {2, 1, SHDSL_MODE_EFM, SHDSL_MODE_EFM, 0, 0, 0, SHDSL_MODE_EFM},
    };
    start(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " wire " << c.wire << " mode " << c.mode);
        // Without this an event left by the previous row could pass for the one of this retrain.
        rec().clear();
        ASSERT_EQ(0, retrain(config(c.type, c.wire, c.mode)));
        EXPECT_EQ(c.applied, eng::g_curMode.load());
        EXPECT_EQ(c.type, eng::g_curType.load());
        EXPECT_EQ(c.nonstd, eng::f_bATM_NonSTD.load());
        EXPECT_EQ(c.old, eng::f_bOldstyle.load());
        EXPECT_EQ(c.loop, eng::f_bLoopEn.load());
        SHDSL_EVENT_INFO ev = lastConfigEvent();
        ASSERT_EQ(SHDSL_EVENT_CONFIG, ev.evId);
        // The event carries the request as raw bytes in info, so it is copied into a real
        // structure before its fields are read.
        stModemConfig shown;
        memcpy(&shown, ev.info, sizeof shown);
        EXPECT_EQ(c.shownMode, static_cast<int>(shown.mode));
        EXPECT_EQ(c.wire, static_cast<int>(shown.wire));
    }
}

// The commands of each kind of test, checked once by hand against the
// retrain sequence and pinned here.
TEST_F(Retrain, GoldenCommandSequences)
{
    // The common start of each sequence: link control for all four links, then reset, link control
    // and PMD control link by link. All four appear even when the test uses one pair.
    const std::vector<std::string> reset = {
        "CMD_INVENTORYREQUEST ",      "CMD_IDC_FEATURESTRGET ",  "CMD_LINKCONTROL 0,0,0",  "CMD_LINKCONTROL 1,0,0",
        "CMD_LINKCONTROL 2,0,0",      "CMD_LINKCONTROL 3,0,0",   "CMD_PMD_RESET 0",        "CMD_LINKCONTROL 0,0,0",
        "CMD_PMD_CONTROL 0,0,2",      "CMD_PMD_RESET 1",         "CMD_LINKCONTROL 1,0,0",  "CMD_PMD_CONTROL 1,0,2",
        "CMD_PMD_RESET 2",            "CMD_LINKCONTROL 2,0,0",   "CMD_PMD_CONTROL 2,0,2",  "CMD_PMD_RESET 3",
        "CMD_LINKCONTROL 3,0,0",      "CMD_PMD_CONTROL 3,0,2",
    };
    // The four commands that configure one pair, in the order the controller must see them.
    // pair(1, "2", "0") expects the span line "1,192000,5696000,1,2": link, lowest rate, highest
    // rate, transmission mode, capability list.
    auto pair = [](int n, const std::string& cap, const std::string& loop, const std::string& rates = "192000,5696000") {
        const std::string l = std::to_string(n);
        return std::vector<std::string>{"CMD_PMD_ALARMCONTROL " + l + ",255",
                                        "CMD_PMD_SPANPROFILEGROUPCONFIG " + l + "," + rates + ",1," + cap,
                                        "CMD_PMD_REFERENCECLOCKCONFIG " + l + ",3,19,0", "CMD_TC_LAYERLOOPCONTROL " + l + "," + loop};
    };
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // The last word is 0x03020100, the bytes 0, 1, 2, 3 in memory order.
    const std::vector<std::string> utopia = {"CMD_UTOPIA_L2_MODIFY 0,0,0,50462976"};
    // The rows depend on their order: the last one expects IOP to be switched off because the row
    // before switched it on. The earlier ATM rows expect no IOP command at all.
    struct Case {
        const char* what;
        int efm;
        stModemConfig cfg;
        // EFM and IMA rows configure each pair in use, while the four-pair ATM row configures pair
        // 0 alone and still starts all four with CMD_PMD_CONTROL.
        std::vector<std::string> expect;
    } cases[] = {
        {"EFM 2 pairs STU-R", 1, config(1, 1, SHDSL_MODE_EFM),
         join({reset, pair(0, "2", "0"), pair(1, "2", "0"), {"CMD_PMD_CONTROL 0,0,3", "CMD_PMD_CONTROL 1,0,3"}})},
        {"EFM 3 pairs STU-C", 1, config(2, 2, SHDSL_MODE_EFM),
         join({reset, {"CMD_PMD_CO_PORTSUBTYPESELECT 0", "CMD_PMD_CO_PORTSUBTYPESELECT 1", "CMD_PMD_CO_PORTSUBTYPESELECT 2"},
               pair(0, "0", "0"), pair(1, "0", "0"), pair(2, "0", "0"),
               {"CMD_PMD_CONTROL 0,1,3", "CMD_PMD_CONTROL 1,1,3", "CMD_PMD_CONTROL 2,1,3"}})},
        {"ATM 1 pair STU-R", 0, config(1, 0, SHDSL_MODE_ATM),
         join({reset, {"CMD_ATM_TC_LINKMODIFY 0,0,1,1,0,0"}, utopia, pair(0, "2", "0"), {"CMD_PMD_CONTROL 0,0,3"}})},
        {"ATM 4 pairs STU-C", 0, config(2, 3, SHDSL_MODE_ATM),
         join({reset, {"CMD_ATM_TC_LINKMODIFY 0,0,1,1,0,0", "CMD_ATM_TC_LINKMODIFY 0,0,1,1,50462976,0"},
               {"CMD_PMD_CO_PORTSUBTYPESELECT 0"}, utopia, pair(0, "0", "0"),
               {"CMD_PMD_CONTROL 0,1,3", "CMD_PMD_CONTROL 1,1,3", "CMD_PMD_CONTROL 2,1,3", "CMD_PMD_CONTROL 3,1,3"}})},
        {"IMA 4 pairs STU-R", 0, config(1, 3, SHDSL_MODE_IMA),
         join({reset, {"CMD_ATM_TC_LINKMODIFY 0,1,1,1,0,1"}, utopia, pair(0, "2", "0"), pair(1, "2", "0"),
               pair(2, "2", "0"), pair(3, "2", "0"),
               {"CMD_PMD_CONTROL 0,0,3", "CMD_PMD_CONTROL 1,0,3", "CMD_PMD_CONTROL 2,0,3", "CMD_PMD_CONTROL 3,0,3"}})},
        {"IMA ECI STU-R 2 pairs: old caplist, egress loop", 0, config(1, 1, SHDSL_MODE_IMA_ECI),
         join({reset, {"CMD_ATM_TC_LINKMODIFY 0,1,1,1,0,1"}, utopia, pair(0, "1", "2"), pair(1, "1", "2"),
               {"CMD_PMD_CONTROL 0,0,3", "CMD_PMD_CONTROL 1,0,3"}})},
        {"ATM non-standard STU-C: IOP on", 0, config(2, 0, SHDSL_MODE_ATM_NOSTD),
         join({reset, {"CMD_ATM_TC_LINKMODIFY 0,0,1,1,0,0", "CMD_PMD_CO_PORTSUBTYPESELECT 0"}, utopia,
               {"CMD_IOP_MODE 0,1"}, pair(0, "0", "0"), {"CMD_PMD_CONTROL 0,1,3"}})},
        {"the next plain ATM retrain: IOP off again", 0, config(2, 0, SHDSL_MODE_ATM),
         join({reset, {"CMD_ATM_TC_LINKMODIFY 0,0,1,1,0,0", "CMD_PMD_CO_PORTSUBTYPESELECT 0"}, utopia,
               {"CMD_IOP_MODE 0,0"}, pair(0, "0", "0"), {"CMD_PMD_CONTROL 0,1,3"}})},
    };
    start(cases[0].efm);
    int efm = cases[0].efm;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The extra retrain takes the family change on itself. The mark is set after it, so the
        // compared commands are those of a retrain within the same family.
        if (c.efm != efm) {
            // The first retrain of the other family also restarts the chip.
            ASSERT_EQ(0, retrain(c.cfg));
            efm = c.efm;
        }
        const size_t from = mark();
        ASSERT_EQ(0, retrain(c.cfg));
        EXPECT_EQ(c.expect, commandsSince(from));
    }
}

// A fixed rate puts the same value in both rate words, here 2,304,000 for a request of 2,312,000.
// In adaptive mode the requested rate has no effect and the full range is sent. Annex 0 changes
// the transmission mode to 0; the capability list follows the type, 2 for type 1 and 0 for type 2.
TEST_F(Retrain, SpanFields)
{
    struct Case {
        const char* what;
        stModemConfig cfg;
        std::string span;  // LinkNo, MinLineRate, MaxLineRate, TransMode, CapListStyle
    } cases[] = {
        {"fixed 2,312,000 rounds down", config(1, 0, SHDSL_MODE_EFM, 1, 2312000), "0,2304000,2304000,1,2"},
        {"adaptive", config(1, 0, SHDSL_MODE_EFM, 0, 2312000), "0,192000,5696000,1,2"},
        {"annex A", config(2, 0, SHDSL_MODE_EFM, 0, 0, 0), "0,192000,5696000,0,0"},
    };
    start(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t from = mark();
        ASSERT_EQ(0, retrain(c.cfg));
        // Stays empty if no span command arrives, which then fails the comparison. Wire 0
        // configures one pair, so there is one line to find; 31 is the length of the command name
        // with its space.
        std::string got;
        for (const std::string& line : commandsSince(from))
            if (line.rfind("CMD_PMD_SPANPROFILEGROUPCONFIG ", 0) == 0)
                got = line.substr(31);
        EXPECT_EQ(c.span, got);
    }
}

// A refused request must leave no trace: the result is -1, no command reaches the controller and
// g_retrain keeps its value. Each row has its own log line, so a line of an earlier row cannot
// satisfy a later one.
TEST_F(Retrain, InvalidFieldsAreRefusedBeforeAnythingChanges)
{
    start(1);
    struct Case {
        const char* what;
        int field;  // index of the 32-bit field in stModemConfig
        int32_t value;
        const char* line;
    } cases[] = {
        {"type 3", 0, 3, "eng_retrain: invalid type=3, dropped"},
        {"wire 4", 1, 4, "eng_retrain: invalid wire=4, dropped"},
        {"wire -1", 1, -1, "eng_retrain: invalid wire=-1, dropped"},
        {"mode 6", 2, 6, "eng_retrain: invalid mode=6, dropped"},
        {"rateMode 2", 3, 2, "eng_retrain: invalid rateMode=2, dropped"},
        {"annex 2", 5, 2, "eng_retrain: invalid annex=2, dropped"},
        {"testMode -1", 6, -1, "eng_retrain: invalid testMode=-1, dropped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stModemConfig cfg = config(1, 0, SHDSL_MODE_EFM);
        // Fields are 4 bytes wide and addressed by position: field 5 is at byte 20, which is
        // annex. Position 4 is bitRate and has no row. A change to the layout of stModemConfig
        // needs new indexes here.
        memcpy(reinterpret_cast<char*>(&cfg) + 4 * c.field, &c.value, 4);
        const size_t from = mark();
        const int configured = eng::g_retrain.load();
        EXPECT_EQ(-1, retrain(cfg));
        EXPECT_TRUE(contains(log(), c.line));
        EXPECT_TRUE(commandsSince(from).empty());
        EXPECT_EQ(configured, eng::g_retrain.load());
    }
}

TEST_F(Retrain, HeldLockGivesThirtyTriesThenTimesOut)
{
    start(1);
    // The test holds the lock itself. retrain_lock gives 0 when it takes the lock and 1 when
    // somebody else has it.
    ASSERT_EQ(0, retrain_lock());
    const int64_t t0 = nowNs();
    const size_t from = mark();
    EXPECT_EQ(1, retrain(config(1, 0, SHDSL_MODE_EFM)));
    // Thirty tries have 29 pauses of 100 ms between them, so at least 2.9 s must pass. The result
    // is 1 for this time-out, unlike the -1 of a refused request.
    EXPECT_GE(nowNs() - t0, 29 * 100 * b500::kNsPerMs);
    EXPECT_EQ(30u, countOf(log(), "eng_retrain_raw: already locked."));
    EXPECT_TRUE(contains(log(), "eng_do_retrain: timeout."));
    EXPECT_TRUE(commandsSince(from).empty());
    // A retrain that never got the lock must not release it on its way out.
    EXPECT_EQ(1, retrain_lock()) << "still the holder's";
    retrain_unlock();
}

TEST_F(Retrain, FailedSwitchEndsTheRetrainAfterOneTry)
{
    start(1);
    // Armed after the EFM start, so that start loads normally. The ATM request then needs another
    // image, and the count covers every load try of that switch.
    arm("fpga_pump_fail", {{"count", FPGA_LOAD_TRIES}});
    EXPECT_EQ(-1, retrain(config(2, 0, SHDSL_MODE_ATM)));
    // A failed switch is final: unlike a held lock it is not tried again, so "begin" is logged
    // once.
    EXPECT_EQ(1u, countOf(log(), "eng_retrain: begin"));
    EXPECT_TRUE(contains(log(), "eng_retrain_raw: switch failed, code 1"));
    // Both flags must be back at 0 and the lock free, or the engine would look busy with a test
    // that never started.
    EXPECT_EQ(0, eng::g_retrain.load());
    EXPECT_EQ(0, eng::g_reportStatus.load());
    EXPECT_EQ(0, retrain_lock()) << "the lock is released";
    retrain_unlock();
}

}  // namespace
