// The setup page's rows and rules: defaults, the mode table, the dependent
// lists, the rate row, the INIT flags, the record it fills, and its section
// of the result report.
#include "page_world.h"

#include "cparmcombobox.h"
#include "cshdsl_setup.h"
#include "gui_artifacts.h"
#include "parmla5.h"
#include "setup_rules.h"
#include "engine_cb.h"

#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <random>

namespace {

using b500test::FakeEngine;
using b500test::PageWorld;
using b500test::describe;
using b500test::rows;

// The four lists the mode row can show. A position is not a mode by itself: "ATM ECI" sits at
// index 2 in StuR1 and at index 3 in StuR2, so the tests compare the list, the index and the
// resulting SHDSL_MODE separately.
const QStringList General{"ATM", "EFM"};
const QStringList StuR1{"ATM", "EFM", "ATM ECI"};
const QStringList StuR2{"ATM", "EFM", "ATM Lucent", "ATM ECI"};
const QStringList Ima{"ATM", "EFM", "ATM-IMA", "ATM-IMA ECI"};
// The short lists stand for restrictions: AdaptiveOnly goes with ATM-IMA ECI, and TerminateOnly
// goes with every mode except EFM.
const QStringList RateModes{"Adaptive", "Fixed"};
const QStringList AdaptiveOnly{"Adaptive"};
const QStringList TestModes{"Terminate", "Pass Through"};
const QStringList TerminateOnly{"Terminate"};

// Builds a record from plain numbers; the casts let a test pass row indexes directly. Type and
// wire count from zero, so config(2, 1, ...) is an STU-C with two pairs. The empty braces zero the
// fields that have no parameter, which is why the report tests find loop and scrambling disabled.
stModemConfig config(int type, int wire, int mode, int rateMode, uint32_t rate, int annex, int testMode)
{
    stModemConfig c{};
    c.type = SHDSL_TYPE(type);
    c.wire = SHDSL_WIRE_MODE(wire);
    c.mode = SHDSL_MODE(mode);
    c.rateMode = SHDSL_RATE_MODE(rateMode);
    c.bitRate = rate;
    c.annex = SHDSL_ANNEX(annex);
    c.testMode = SHDSL_TEST_MODE(testMode);
    return c;
}

// Gives each test a freshly built page over an empty profile directory, with what the constructor
// printed kept for later checks.
class SetupPage : public PageWorld {
protected:
    void SetUp() override
    {
        PageWorld::SetUp();
        // Must come before the constructor. With the directory missing, the page creates it and
        // runs the "Default" action, which already writes the last selection; with it present, no
        // profile action has run when a test begins.
        makeProfDir();
        b500test::StdoutCapture out;
        page = std::make_unique<CSHDSL_Setup>();
        page->resize(660, 390);
        startOutput = out.text();
    }
    void TearDown() override
    {
        // The page goes before the base class cleans up, because destroying it can still save the
        // configuration into the profile directory.
        page.reset();
        PageWorld::TearDown();
    }
    // indexOf gives -1 for a widget outside the layout, so this one comparison checks both that
    // the row is present and that it sits between the rate mode row (4) and the annex row.
    bool rateRowInLayout() const { return page->rowLayout()->indexOf(page->lineRateRow()) == 5; }

    std::unique_ptr<CSHDSL_Setup> page;
    std::string startOutput;
};

TEST(SetupRules, ModeTable)
{
    // Row index (0-4) by pairs (1-4).
    const SHDSL_MODE table[5][4] = {
        {SHDSL_MODE_ATM, SHDSL_MODE_ATM, SHDSL_MODE_ATM, SHDSL_MODE_ATM},
        {SHDSL_MODE_EFM, SHDSL_MODE_EFM, SHDSL_MODE_EFM, SHDSL_MODE_EFM},
        {SHDSL_MODE_ATM_ECI, SHDSL_MODE_ATM_NOSTD, SHDSL_MODE_ATM, SHDSL_MODE_IMA},
        {SHDSL_MODE_ATM_ECI, SHDSL_MODE_ATM_ECI, SHDSL_MODE_ATM_ECI, SHDSL_MODE_IMA_ECI},
        {SHDSL_MODE_ATM, SHDSL_MODE_ATM, SHDSL_MODE_ATM, SHDSL_MODE_ATM},
    };
    // Both loops count from zero, so wire 1 is the two-pair column: index 2 there is ATM_NOSTD,
    // while the same index with four pairs is IMA. Index 4 lies past the longest mode list and has
    // to fall back to ATM.
    for (int index = 0; index < 5; ++index)
        for (int wire = 0; wire < 4; ++wire)
            EXPECT_EQ(setuprules::modeFor(index, wire), table[index][wire]) << "index " << index << " wire " << wire;
}

TEST(SetupRules, SanitizeAndInitFlags)
{
    // Every field but scrambling gets a value just outside or far from its range, and each falls
    // back by itself: the annex to 1, the rate to 5696000, the others to 0. Scrambling is valid
    // and survives as the last 1 of the expected text.
    setuprules::RawConfig raw;
    raw.type = 3;
    raw.wire = -1;
    raw.mode = 6;
    raw.rateMode = 2;
    raw.bitRate = 128000;
    raw.annex = 2;
    raw.testMode = 7;
    raw.loopEn = 2;
    raw.scrambling = 1;
    stModemConfig c = setuprules::sanitize(raw);
    EXPECT_EQ(describe(c), "{0,0,0,0,5696000,1,0,0,1}");
    raw = {};
    // 5696000 less 86 steps of 64000 is 192000, the lowest rate of the list, and it must pass
    // unchanged. One bit per second more is off the grid, and the result is the top rate, not the
    // nearest step.
    raw.bitRate = 5696000 - 64000 * 86;
    EXPECT_EQ(setuprules::sanitize(raw).bitRate, 192000u);
    raw.bitRate = 192001;
    EXPECT_EQ(setuprules::sanitize(raw).bitRate, 5696000u);

    struct Case {
        const char* name;
        stModemConfig cfg;
        int efm, pt;
    };
    // bEFM is 1 for STU-R Auto whatever the mode, and otherwise follows the mode: an STU-C gets 0
    // with ATM and 1 with EFM. bPT is 1 only in the case that has EFM together with test mode 1.
    const Case cases[] = {
        {"stuRAutoAtm", config(0, 0, SHDSL_MODE_ATM, 0, 5696000, 1, 0), 1, 0},
        {"stuRAutoIma", config(0, 3, SHDSL_MODE_IMA, 0, 5696000, 1, 0), 1, 0},
        {"stuCEfmPassThrough", config(2, 1, SHDSL_MODE_EFM, 0, 5696000, 1, 1), 1, 1},
        {"stuCAtm", config(2, 1, SHDSL_MODE_ATM, 0, 5696000, 1, 0), 0, 0},
        {"stuREfm", config(1, 0, SHDSL_MODE_EFM, 0, 5696000, 1, 0), 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SHDSL_INIT_PARAM p = setuprules::initParams(k.cfg);
        EXPECT_EQ(p.bEFM, k.efm);
        EXPECT_EQ(p.bPT, k.pt);
    }
}

TEST_F(SetupPage, DefaultsRowsAndEngineStart)
{
    // The text lists type, wire, mode, rate mode, bit rate, annex, test mode, loop and scrambling,
    // in that order. The annex default is 1, not 0.
    EXPECT_EQ(describe(rows(*page)), "{0,0,0,0,5696000,1,0,0,0}");
    // From 5696 down to 192 kbps in steps of 64 makes 5504 / 64 = 86 steps, hence 87 entries.
    EXPECT_NE(startOutput.find("87 lines add to rate list, last=192\n"), std::string::npos) << startOutput;
    EXPECT_NE(startOutput.find("**** UI Setup: bEFM=1, bPT=0\n"), std::string::npos) << startOutput;
    EXPECT_NE(startOutput.find("No Profile found, use default value."), std::string::npos) << startOutput;

    // The engine: started once with the page's callback, INIT {1, 0} its first command.
    EXPECT_EQ(FakeEngine::instance().initCalls(), 1);
    EXPECT_EQ(FakeEngine::instance().callback(), &shdsl_cb);
    auto cmds = FakeEngine::instance().commands();
    // A fatal check, since the lines below index the first command; the size is checked the same
    // way before the bytes are read as a SHDSL_INIT_PARAM.
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].id, SHDSL_COMMAND_INIT);
    ASSERT_EQ(cmds[0].bytes.size(), 8u);
    EXPECT_EQ(cmds[0].as<SHDSL_INIT_PARAM>().bEFM, 1);
    EXPECT_EQ(cmds[0].as<SHDSL_INIT_PARAM>().bPT, 0);

    // Rows in order, the rate row out of the layout, the pins row filled.
    QVBoxLayout* l = page->rowLayout();
    // With the rate row taken out, the annex row moves up to position 5, the place the rate row
    // takes when it is shown.
    const QWidget* expected[] = {page->profileRow(), page->modemTypeRow(), page->pairsRow(), page->modeRow(),
                                 page->rateModeRow(), page->annexRow(), page->testModeRow(), page->pinsRow()};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(l->itemAt(i)->widget(), expected[i]) << i;
    EXPECT_EQ(l->count(), 9);  // and the stretch
    EXPECT_TRUE(page->isRateHidden());
    // isVisibleTo answers relative to the page, so this check does not depend on the page being on
    // screen.
    EXPECT_FALSE(page->lineRateRow()->isVisibleTo(page.get()));
    EXPECT_EQ(page->profileRow()->items(), (QStringList{"Delete", "Save", "Save as...", "Default"}));
    EXPECT_EQ(page->profileRow()->currentText(), "Default");
    EXPECT_EQ(page->modemTypeRow()->items(), (QStringList{"STU-R Auto", "STU-R", "STU-C"}));
    EXPECT_EQ(page->modeRow()->items(), General);
    EXPECT_EQ(page->testModeRow()->items(), TerminateOnly);
    EXPECT_EQ(page->lineRateRow()->count(), 87);
    // The text is line rate / data rate, the line rate being 8 kbps higher. Entry i has the data
    // rate 5696 - 64 * i, so entry 53 would be 2312/2304 kbps.
    EXPECT_EQ(page->lineRateRow()->itemText(0), "5704/5696 kbps");
    EXPECT_EQ(page->lineRateRow()->itemText(86), "200/192 kbps");
    EXPECT_EQ(page->pinsRow()->valueCount(), 4);
    EXPECT_EQ(page->pinsRow()->valueCell(1)->text(), "Pair2: 3 & 6");
    EXPECT_EQ(page->modemTypeRow()->width(), 659);
    EXPECT_EQ(page->modemTypeRow()->nameCell()->width(), 164);
    EXPECT_EQ(page->windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    b500test::saveGrab(page.get(), "shdsl", "setup_defaults");
}

TEST_F(SetupPage, ModeListTransitions)
{
    // The member function pointer lets one table drive different rows; the remaining fields are
    // what the page must show after the pick.
    struct Step {
        const char* name;
        CParmComboBox* (CSHDSL_Setup::*row)() const;
        int pick;
        QStringList modes;
        int modeIndex;
        SHDSL_MODE mode;
        QStringList rateModes;
        QStringList testModes;
    };
    using S = CSHDSL_Setup;
    // The steps build on each other, so inserting or moving one changes what the later ones start
    // from. A pairs change keeps the index if the new list has it: index 2 turns from ATM_ECI into
    // ATM_NOSTD at "twoPairsCarries". A shorter list cuts it to its last entry: 3 becomes 2 at
    // "onePairLimits", and 2 becomes 1 (EFM) at "stuCLimitsToEfm".
    const Step steps[] = {
        {"stuR", &S::modemTypeRow, 1, StuR1, 0, SHDSL_MODE_ATM, RateModes, TerminateOnly},
        {"atmEci1", &S::modeRow, 2, StuR1, 2, SHDSL_MODE_ATM_ECI, RateModes, TerminateOnly},
        {"twoPairsCarries", &S::pairsRow, 1, StuR2, 2, SHDSL_MODE_ATM_NOSTD, RateModes, TerminateOnly},
        {"atmEci2", &S::modeRow, 3, StuR2, 3, SHDSL_MODE_ATM_ECI, RateModes, TerminateOnly},
        {"onePairLimits", &S::pairsRow, 0, StuR1, 2, SHDSL_MODE_ATM_ECI, RateModes, TerminateOnly},
        {"stuCLimitsToEfm", &S::modemTypeRow, 2, General, 1, SHDSL_MODE_EFM, RateModes, TestModes},
        {"passThrough", &S::testModeRow, 1, General, 1, SHDSL_MODE_EFM, RateModes, TestModes},
        {"atmDropsPassThrough", &S::modeRow, 0, General, 0, SHDSL_MODE_ATM, RateModes, TerminateOnly},
        {"fourPairs", &S::pairsRow, 3, Ima, 0, SHDSL_MODE_ATM, RateModes, TerminateOnly},
        {"imaEciAdaptiveOnly", &S::modeRow, 3, Ima, 3, SHDSL_MODE_IMA_ECI, AdaptiveOnly, TerminateOnly},
        {"imaAgainOffersFixed", &S::modeRow, 2, Ima, 2, SHDSL_MODE_IMA, RateModes, TerminateOnly},
        {"imaEciAgain", &S::modeRow, 3, Ima, 3, SHDSL_MODE_IMA_ECI, AdaptiveOnly, TerminateOnly},
        {"stuRFourPairs", &S::modemTypeRow, 1, Ima, 2, SHDSL_MODE_IMA, RateModes, TerminateOnly},
        {"imaEciOnStuR", &S::modeRow, 3, Ima, 3, SHDSL_MODE_IMA_ECI, AdaptiveOnly, TerminateOnly},
        // The index 3 stays ("ATM ECI"), the mode row does not signal, and
        // "Fixed" is offered again all the same.
        {"stuRTwoPairsFromImaEci", &S::pairsRow, 1, StuR2, 3, SHDSL_MODE_ATM_ECI, RateModes, TerminateOnly},
        {"efm", &S::modeRow, 1, StuR2, 1, SHDSL_MODE_EFM, RateModes, TestModes},
        {"threePairs", &S::pairsRow, 2, General, 1, SHDSL_MODE_EFM, RateModes, TestModes},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        (page.get()->*s.row)()->setCurrentIndex(s.pick);
        EXPECT_EQ(page->modeRow()->items(), s.modes);
        EXPECT_EQ(page->modeRow()->currentIndex(), s.modeIndex);
        // Read from the record and not from the row, because the same index means different modes
        // as the pairs change.
        EXPECT_EQ(rows(*page).mode, s.mode);
        EXPECT_EQ(page->rateModeRow()->items(), s.rateModes);
        EXPECT_EQ(page->testModeRow()->items(), s.testModes);
    }
}

TEST_F(SetupPage, RateRow)
{
    // Index 1 is "Fixed". The hidden flag, the layout position and the visibility are three
    // separate states that must change together, so each is checked in both directions.
    page->rateModeRow()->setCurrentIndex(1);
    EXPECT_FALSE(page->isRateHidden());
    EXPECT_TRUE(rateRowInLayout());
    EXPECT_TRUE(page->lineRateRow()->isVisibleTo(page.get()));
    page->lineRateRow()->setCurrentIndex(86);
    stModemConfig c = rows(*page);
    EXPECT_EQ(c.rateMode, SHDSL_RATE_FIXED);
    EXPECT_EQ(c.bitRate, 192000u);
    page->rateModeRow()->setCurrentIndex(0);
    EXPECT_TRUE(page->isRateHidden());
    EXPECT_FALSE(rateRowInLayout());
    c = rows(*page);
    EXPECT_EQ(c.rateMode, SHDSL_RATE_ADAPTIVE);
    EXPECT_EQ(c.bitRate, 192000u);  // the hidden row still counts

    // Hiding twice: the second time changes nothing and says so.
    const int count = page->rowLayout()->count();
    // Started after the first hiding, so the exact comparison below sees the output of the second
    // call alone.
    b500test::StdoutCapture out;
    page->HideRate(1);
    EXPECT_EQ(out.text(), "CSHDSL_Setup::HideRate: No Need Change.\n");
    EXPECT_EQ(page->rowLayout()->count(), count);
}

TEST_F(SetupPage, UpdateParmWritesOnlyAWholeRecord)
{
    page->updateParm(nullptr, 1024);  // the tab widget's refresh: harmless
    unsigned char buf[64];
    // The pattern makes untouched bytes recognizable: any byte the page writes by mistake stops
    // being 0xaa.
    std::memset(buf, 0xaa, sizeof buf);
    {
        b500test::StdoutCapture out;
        // 35 bytes cannot hold a record. The call must then write nothing at all, not the part
        // that fits, and print exactly one line.
        page->updateParm(buf, 35);
        std::string line = out.text();
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    }
    for (unsigned char b : buf)
        ASSERT_EQ(b, 0xaa);
    // A larger buffer is accepted, but only the record's own bytes may change; the loop below
    // checks the rest up to byte 64.
    page->updateParm(buf, sizeof buf);
    stModemConfig c;
    // Copied out instead of cast, since a byte array need not be aligned for the record.
    std::memcpy(&c, buf, sizeof c);
    EXPECT_EQ(describe(c), "{0,0,0,0,5696000,1,0,0,0}");
    for (size_t i = sizeof c; i < sizeof buf; ++i)
        ASSERT_EQ(buf[i], 0xaa) << i;
}

TEST_F(SetupPage, RandomPicksKeepTheRowsConsistent)
{
    // The fixed seed repeats the same picks on every run, so the pick number in a failure message
    // can be reached again.
    std::mt19937 rng(20260305);
    using S = CSHDSL_Setup;
    // The profile row is left out because its entries run actions, such as asking for a name or
    // deleting a file.
    CParmComboBox* (S::*const pickable[])() const = {&S::modemTypeRow, &S::pairsRow, &S::modeRow,
                                                      &S::rateModeRow, &S::lineRateRow, &S::testModeRow};
    for (int n = 0; n < 400; ++n) {
        CParmComboBox* row = (page.get()->*pickable[rng() % 6])();
        // The range follows the row's present length, as earlier picks shorten or lengthen the
        // lists. The lower bound of 1 avoids a division by zero on an empty row.
        const int pick = int(rng() % std::max(1, row->count()));
        row->setCurrentIndex(pick);
        SCOPED_TRACE("pick " + std::to_string(n) + ": " + row->name().toStdString() + " " + std::to_string(pick));
        const stModemConfig c = rows(*page);
        ASSERT_GE(c.type, 0);
        ASSERT_LE(c.type, 2);
        ASSERT_GE(c.wire, 0);
        ASSERT_LE(c.wire, 3);
        // The order must match the numbers modeListFor returns, as its result is used as the index
        // here. The range checks above stop the test before a bad type or wire gets this far.
        const QStringList* lists[] = {&General, &StuR1, &StuR2, &Ima};
        ASSERT_EQ(page->modeRow()->items(), *lists[int(setuprules::modeListFor(c.type, c.wire))]);
        ASSERT_EQ(c.mode, setuprules::modeFor(page->modeRow()->currentIndex(), c.wire));
        if (c.mode == SHDSL_MODE_IMA_ECI) {
            ASSERT_EQ(c.rateMode, SHDSL_RATE_ADAPTIVE);
            ASSERT_EQ(page->rateModeRow()->items(), AdaptiveOnly);
        }
        if (c.testMode == SHDSL_TEST_PASSTHROUGH)
            ASSERT_EQ(c.mode, SHDSL_MODE_EFM);
        ASSERT_TRUE(setuprules::onRateGrid(c.bitRate)) << c.bitRate;
        // Switching to ATM-IMA ECI also forces Adaptive, so the rate row has to disappear on a
        // mode pick too, not just on a rate mode pick.
        ASSERT_EQ(!page->isRateHidden(), c.rateMode == SHDSL_RATE_FIXED);
        ASSERT_EQ(rateRowInLayout(), c.rateMode == SHDSL_RATE_FIXED);
    }
}

// ---- report ------------------------------------------------------------

std::string section(CSHDSL_Setup& page, stModemConfig cfg)
{
    // open_memstream sets the pointer and the length reliably only once the stream is flushed or
    // closed, so the string is made after fclose. The buffer belongs to the caller and is freed
    // here.
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    page.saveResult(f, 4, cfg);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

// One complete table line of the report. Searching for the whole line ties a value to its label,
// and an empty value matches nothing but an empty cell.
std::string row(const char* label, const char* value)
{
    return std::string("\t<tr><font size=\"4\"> <td>") + label + "</td><td>" + value + "</td></font></tr>\n";
}

TEST_F(SetupPage, ReportSectionGolden)
{
    stModemConfig cfg = config(2, 1, SHDSL_MODE_EFM, 1, 2304000, 0, 1);
    // Compared byte for byte, so the order of the lines and even the double blank in the heading
    // count. The page still shows its defaults, so these texts can come only from cfg.
    EXPECT_EQ(section(*page, cfg), "\n<br><font size=4> <a  style=\"color:blue;\">SHDSL Test Setup </a> </font> </br>\n"
                                   "<table border=\"1\">\n" +
                                       row("ModemType", "STU-C") + row("Number of Pairs", "2 Pairs/4 Wires") +
                                       row("ATM or EFM", "EFM") + row("Rate Mode", "Fixed") +
                                       row("Line/Data Rate", "2312/2304 kbps") + row("Annex Type", "Annex A/F") +
                                       row("Test Mode", "Pass Through") + row("Egress Loop", "Disable") +
                                       row("Scrambling", "Disable") + "</table>\n");
    // With an adaptive rate the whole rate line is left out, although bitRate still holds 2304000.
    cfg.rateMode = SHDSL_RATE_ADAPTIVE;
    EXPECT_EQ(section(*page, cfg).find("Line/Data Rate"), std::string::npos);
}

TEST_F(SetupPage, ReportModesComeFromTheConfiguration)
{
    struct Case {
        const char* name;
        stModemConfig cfg;
        const char* mode;
    };
    // The text is looked up in the list that belongs to the type and pairs of the record. An STU-C
    // with one pair has just ATM and EFM, so ATM ECI gives an empty cell there.
    const Case cases[] = {
        {"stuR2AtmEci", config(1, 1, SHDSL_MODE_ATM_ECI, 0, 5696000, 1, 0), "ATM ECI"},
        {"stuR2Lucent", config(1, 1, SHDSL_MODE_ATM_NOSTD, 0, 5696000, 1, 0), "ATM Lucent"},
        {"fourPairsImaEci", config(2, 3, SHDSL_MODE_IMA_ECI, 0, 5696000, 1, 0), "ATM-IMA ECI"},
        {"stuR1AtmEci", config(1, 0, SHDSL_MODE_ATM_ECI, 0, 5696000, 1, 0), "ATM ECI"},
        {"stuCOnePairEciOutOfList", config(2, 0, SHDSL_MODE_ATM_ECI, 0, 5696000, 1, 0), ""},
    };
    // The rows show something else than every configuration reported: the
    // texts must not depend on them.
    page->pairsRow()->setCurrentIndex(3);
    // Four pairs with EFM, a mode none of the cases uses.
    page->modeRow()->setCurrentIndex(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(section(*page, c.cfg).find(row("ATM or EFM", c.mode)), std::string::npos) << section(*page, c.cfg);
    }
    // The same texts while the page shows the test.
    stModemConfig shown = config(1, 1, SHDSL_MODE_ATM_ECI, 0, 5696000, 1, 0);
    page->applyProfile(shown);
    EXPECT_NE(section(*page, shown).find(row("ATM or EFM", "ATM ECI")), std::string::npos);
    // A rate off the list gives an empty cell.
    stModemConfig offList = config(0, 0, 0, 1, 128000, 1, 0);
    // The record asks for a fixed rate, as otherwise there would be no rate line at all; 128000 is
    // below the lowest entry, 192000.
    EXPECT_NE(section(*page, offList).find(row("Line/Data Rate", "")), std::string::npos);
}

}  // namespace
