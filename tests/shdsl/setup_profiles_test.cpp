// The retrain profiles: the start-up with and without "Last configuration",
// the four actions, the names a profile may take, what a profile file may
// hold, and failing saves.
#include "page_world.h"

#include "cparmcombobox.h"
#include "cshdsl_setup.h"
#include "test_translator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <fstream>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using b500test::FakeEngine;
using b500test::PageWorld;
using b500test::describe;
using b500test::rows;

// The profile row starts with these entries and the stored profiles follow. Under the German
// translator the first one reads differently, so this list fits the untranslated page only.
const QStringList Actions{"Delete", "Save", "Save as...", "Default"};

// Counts matches that do not overlap. The searched text must not be empty, or the position would
// never move on and the loop would not end.
size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The items of a profile file, holding the record's values and not row positions. The rate is
// passed as text; loop and scrambling have no item.
QMap<QString, QString> profile(int type, int wire, int mode, int rateMode, const char* rate, int annex, int testMode)
{
    return {{"ModemType", QString::number(type)}, {"NumberOfPairs", QString::number(wire)},
            {"ATMorEFM", QString::number(mode)}, {"RateMode", QString::number(rateMode)}, {"DataRate", rate},
            {"Annex", QString::number(annex)}, {"TestMode", QString::number(testMode)}};
}

// Unlike a fixture that builds the page in SetUp, this one leaves it to start(), so that a test
// can first lay out the files the constructor will find.
class Profiles : public PageWorld {
protected:
    void TearDown() override
    {
        // The page is destroyed while its translator is still installed and the profile directory
        // still stands, as it may save on the way out. The translator applies to the whole
        // application and would otherwise carry over into the next test.
        page.reset();
        if (translator) {
            QCoreApplication::removeTranslator(translator.get());
            translator.reset();
        }
        PageWorld::TearDown();
    }
    void start()
    {
        b500test::StdoutCapture out;
        b500test::StderrCapture err;
        // The new page is built before the assignment destroys an old one. Tests that start again
        // therefore reset the page first, so that a save by the old page cannot land after the new
        // one has loaded.
        page = std::make_unique<CSHDSL_Setup>();
        startOutput = out.text();
        startDebug = err.text();
    }
    // Call it before start(), since the constructor already fills the rows with translated texts.
    void german()
    {
        translator = std::make_unique<b500test::GermanTestTranslator>();
        QCoreApplication::installTranslator(translator.get());
    }
    std::string lastSel() const { return b500test::readFile(profFile("lastsel.txt")); }
    // The text must be spelled as the row shows it, because indexOf gives -1 for anything else.
    // Picking an action runs it inside this call.
    void pick(const QString& item) { page->profileRow()->setCurrentIndex(int(page->profileRow()->items().indexOf(item))); }

    std::unique_ptr<CSHDSL_Setup> page;
    std::unique_ptr<b500test::GermanTestTranslator> translator;
    std::string startOutput;
    std::string startDebug;
};

TEST_F(Profiles, EmptyDirectoryKeepsDefaultsAndTheFirstSaveWritesThem)
{
    makeProfDir();
    start();
    EXPECT_EQ(page->profiles(), Actions);
    EXPECT_EQ(page->profileRow()->currentText(), "Default");
    EXPECT_NE(startDebug.find("Profile Last configuration Not found, use default"), std::string::npos) << startDebug;
    EXPECT_EQ(describe(rows(*page)), "{0,0,0,0,5696000,1,0,0,0}");
    // No profile is current yet, and the save then goes to "Last configuration".
    EXPECT_TRUE(page->saveProfile(false));
    EXPECT_EQ(readProfile("Last configuration"), profile(0, 0, 0, 0, "5696000", 1, 0));
    page.reset();
    // The second page reads the directory anew, which shows that the file is found under its name
    // and listed after the actions.
    start();
    EXPECT_EQ(page->profiles(), Actions + QStringList{"Last configuration"});
}

TEST_F(Profiles, MissingDirectoryIsCreated)
{
    start();
    struct stat st;
    ASSERT_EQ(stat(profDir().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits, leaving the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(page->profiles(), Actions);
    EXPECT_EQ(page->profileRow()->currentText(), "Default");
    EXPECT_EQ(describe(rows(*page)), "{0,0,0,0,5696000,1,0,0,0}");
    // Selecting "Default" ran its action.
    EXPECT_EQ(lastSel(), "Last configuration\n");
}

TEST_F(Profiles, LastConfigurationIsAppliedBeforeTheEngineStarts)
{
    // An STU-C with EFM and pass-through differs from the defaults in the INIT flags: the defaults
    // would give bPT=0. An engine started before the profile was applied would show up below.
    writeProfile("Last configuration", profile(2, 1, 1, 0, "5696000", 1, 1));
    writeProfile("site B", profile(1, 0, 0, 1, "2304000", 0, 0));
    start();
    EXPECT_EQ(page->profiles(), Actions + QStringList({"Last configuration", "site B"}));
    EXPECT_EQ(page->profileRow()->currentText(), "Last configuration");
    EXPECT_EQ(page->currentFile(), "Last configuration");
    EXPECT_EQ(describe(rows(*page)), "{2,1,1,0,5696000,1,1,0,0}");
    EXPECT_EQ(page->modemTypeRow()->currentText(), "STU-C");
    EXPECT_EQ(page->pairsRow()->currentText(), "2 Pairs/4 Wires");
    EXPECT_EQ(page->modeRow()->currentText(), "EFM");
    EXPECT_NE(startDebug.find("Use profile Last configuration"), std::string::npos) << startDebug;
    EXPECT_NE(startOutput.find("**** UI Setup: bEFM=1, bPT=1\n"), std::string::npos) << startOutput;
    auto init = FakeEngine::instance().commands(SHDSL_COMMAND_INIT);
    // Exactly one INIT: the page must not start the engine with the defaults and then correct it.
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].as<SHDSL_INIT_PARAM>().bEFM, 1);
    EXPECT_EQ(init[0].as<SHDSL_INIT_PARAM>().bPT, 1);
    EXPECT_EQ(lastSel(), "Last configuration\n");

    pick("site B");
    EXPECT_EQ(describe(rows(*page)), "{1,0,0,1,2304000,0,0,0,0}");
    // This profile has a fixed rate, so loading it must also bring back the rate row, just as a
    // pick by hand does.
    EXPECT_FALSE(page->isRateHidden());
    EXPECT_EQ(lastSel(), "site B\n");
}

TEST_F(Profiles, InitFlagsOfStoredConfigurations)
{
    struct Case {
        const char* name;
        QMap<QString, QString> items;
        const char* line;
    };
    // The first case has an STU-R Auto with a mode other than EFM and still expects bEFM=1,
    // because that type ignores the mode. With an STU-C the flag follows the mode.
    const Case cases[] = {
        {"stuRAutoAnyMode", profile(0, 3, 2, 0, "5696000", 1, 0), "bEFM=1, bPT=0"},
        {"stuCEfmPassThrough", profile(2, 0, 1, 0, "5696000", 1, 1), "bEFM=1, bPT=1"},
        {"stuCAtm", profile(2, 1, 0, 0, "5696000", 1, 0), "bEFM=0, bPT=0"},
        // Pass-through is for EFM only: an ATM profile asking for it runs terminal.
        {"stuCAtmPassThrough", profile(2, 1, 0, 0, "5696000", 1, 1), "bEFM=0, bPT=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine::instance().reset();
        writeProfile("Last configuration", c.items);
        start();
        EXPECT_NE(startOutput.find(std::string("**** UI Setup: ") + c.line + "\n"), std::string::npos) << startOutput;
        // Destroyed before the next round writes its file, so that nothing this page saves can
        // replace the next case's items.
        page.reset();
    }
}

TEST_F(Profiles, SaveAsLoadAndDelete)
{
    makeProfDir();
    start();
    page->modemTypeRow()->setCurrentIndex(2);
    page->pairsRow()->setCurrentIndex(1);
    page->modeRow()->setCurrentIndex(1);
    // Queued before the pick, because the keypad question is asked and answered while the pick is
    // still running.
    answers = {QString("site A")};
    pick("Save as...");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Save as...");
    // With no current profile the suggested name is "Last configuration".
    EXPECT_EQ(requests[0].text, "Last configuration");
    EXPECT_EQ(requests[0].type, CKeyPadFactory::FileNameKeyPad);
    EXPECT_EQ(requests[0].min, 0);
    EXPECT_EQ(requests[0].max, 100);
    EXPECT_EQ(readProfile("site A"), profile(2, 1, 1, 0, "5696000", 1, 0));
    EXPECT_EQ(page->profiles(), Actions + QStringList{"site A"});
    EXPECT_EQ(page->profileRow()->currentText(), "site A");
    EXPECT_EQ(lastSel(), "site A\n");
    struct stat st;
    ASSERT_EQ(stat(profFile("lastsel.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // Elsewhere, then back to the profile.
    pick("Default");
    // "Default" puts the rows back but leaves the stored profile alone, so picking it again below
    // restores the saved values.
    EXPECT_EQ(describe(rows(*page)), "{0,0,0,0,5696000,1,0,0,0}");
    EXPECT_EQ(lastSel(), "Last configuration\n");
    pick("site A");
    EXPECT_EQ(describe(rows(*page)), "{2,1,1,0,5696000,1,0,0,0}");

    // "Save" under the current name, no question asked.
    page->annexRow()->setCurrentIndex(1);
    pick("Save");
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(readProfile("site A")["Annex"], "0");
    EXPECT_EQ(page->profileRow()->currentText(), "site A");

    pick("Delete");
    // Deleting falls back to "Default" in every respect: the list, the rows and the last selection
    // all return to the state without a profile.
    EXPECT_FALSE(exists(profFile("site A.xml")));
    EXPECT_EQ(page->profiles(), Actions);
    EXPECT_EQ(page->profileRow()->currentText(), "Default");
    EXPECT_EQ(describe(rows(*page)), "{0,0,0,0,5696000,1,0,0,0}");
    EXPECT_EQ(lastSel(), "Last configuration\n");
}

TEST_F(Profiles, DeleteRemovesOnlyARegularFile)
{
    makeProfDir();
    start();
    // No profile action yet: nothing is current, Delete removes nothing.
    std::ofstream(profFile("Last configuration.xml")) << "<r/>";
    // The file was put there after the start, so the page has not loaded it. If Delete took the
    // default name when nothing is current, it would remove this file.
    ASSERT_TRUE(page->currentFile().isEmpty());
    pick("Delete");
    EXPECT_TRUE(exists(profFile("Last configuration.xml")));

    // "Last configuration" current, its file a directory: left alone.
    pick("Save");
    // "Save" without a current profile has made the default name current, so the Delete below has
    // a target this time.
    ASSERT_EQ(page->currentFile(), "Last configuration");
    ASSERT_EQ(unlink(profFile("Last configuration.xml").c_str()), 0);
    ASSERT_EQ(mkdir(profFile("Last configuration.xml").c_str(), 0755), 0);
    pick("Delete");
    struct stat st;
    // lstat looks at the entry itself, so this proves the directory is still in place.
    ASSERT_EQ(lstat(profFile("Last configuration.xml").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(page->profiles(), Actions);
}

TEST_F(Profiles, ListingSkipsTheCcmProfileAndOtherFiles)
{
    // Written in the order b, a to show that the list is sorted by name and does not follow the
    // order of creation.
    writeProfile("b", profile(0, 0, 0, 0, "5696000", 1, 0));
    writeProfile("a", profile(0, 0, 0, 0, "5696000", 1, 0));
    std::ofstream(profFile("ccm.xml")) << "<ccm><item key=\"CCM_Interval\">1000</item></ccm>";
    std::ofstream(profFile("lastsel.txt")) << "a\n";
    std::ofstream(profFile("notes.txt")) << "x";
    // Ends in .xml like a profile but is not a regular file, so the name alone must not get it
    // listed.
    mkdir(profFile("dir.xml").c_str(), 0755);
    start();
    EXPECT_EQ(page->profiles(), Actions + QStringList({"a", "b"}));
    // The file sets just the interval; the items it lacks are reported as 0.
    EXPECT_NE(startOutput.find("CCM profile: Transmit=0, Interval=1000, MDLevel=0, VlanID=0, VlanPrio=0\n"),
              std::string::npos)
        << startOutput;
    EXPECT_EQ(startOutput.find("No Profile found"), std::string::npos);
}

TEST_F(Profiles, TranslatedLastConfiguration)
{
    german();
    // Two files compete for one shown name: this one, whose name the page translates, and one
    // really called by the translation. Their types differ (2 and 1), so the loaded rows tell
    // which was read.
    writeProfile("Last configuration", profile(2, 1, 1, 0, "5696000", 1, 0));
    writeProfile(QString::fromUtf8("Letzte Konfiguration"), profile(1, 0, 0, 0, "5696000", 1, 0));
    start();
    const QString shown = QString::fromUtf8("Letzte Konfiguration");
    EXPECT_EQ(page->profiles(), (QStringList{QString::fromUtf8("L\xc3\xb6schen"), "Save", "Save as...", "Default", shown}));
    EXPECT_EQ(page->profileRow()->currentText(), shown);
    // The page shows the translated name but keeps the file name internally, and writes that to
    // the last selection as well.
    EXPECT_EQ(page->currentFile(), "Last configuration");
    EXPECT_EQ(describe(rows(*page)), "{2,1,1,0,5696000,1,0,0,0}");
    EXPECT_EQ(lastSel(), "Last configuration\n");

    // Saved under the file name, whatever the language.
    const std::string before = b500test::readFile(profFile("Letzte Konfiguration.xml"));
    page->annexRow()->setCurrentIndex(1);
    EXPECT_TRUE(page->saveProfile(false));
    EXPECT_EQ(readProfile("Last configuration")["Annex"], "0");
    EXPECT_EQ(b500test::readFile(profFile("Letzte Konfiguration.xml")), before);

    // The translated name typed on the keypad is that profile too.
    answers = {shown};
    // The typed translation is mapped back to "Last configuration", so the list must not gain a
    // second entry with the same text.
    pick("Save as...");
    EXPECT_EQ(page->currentFile(), "Last configuration");
    EXPECT_EQ(page->profiles().count(shown), 1);
}

TEST_F(Profiles, RefusedNamesAskAgainAndCancelChangesNothing)
{
    german();
    makeProfDir();
    start();
    const std::string sel = lastSel();
    const QString file = page->currentFile();
    // One character over the limit of 100, next to a name that just meets it.
    const QString tooLong(101, 'x');
    const QString longest(100, 'x');
    struct Case {
        const char* name;
        QString typed;
    };
    // Refused are path separators, a leading dot or blank, control characters, names that are too
    // long, and reserved names in upper or lower case. An action's name is refused both in English
    // and as translated, so "Delete" stays reserved even while the row shows the German word.
    const Case refused[] = {
        {"parent", "../x"},       {"slash", "a/b"},          {"backslash", "a\\b"},
        {"dot", ".x"},            {"dotdot", ".."},           {"blank", " x"},
        {"control", "a\tb"},      {"action", "Delete"},      {"actionCase", "save AS..."},
        {"translated", QString::fromUtf8("L\xc3\xb6schen")}, {"ccm", "ccm"},
        {"ccmCase", "CCM"},       {"tooLong", tooLong},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        requests.clear();
        // There is one answer for two questions: the refused name makes the page ask again, and
        // that second question finds no answer, which counts as Cancel.
        answers = {c.typed};  // then Cancel
        const QStringList before = page->profiles();
        const QString current = page->profileRow()->currentText();
        pick("Save as...");
        ASSERT_EQ(requests.size(), 2u);
        // The second question carries a hint after the usual title and offers the typed text again
        // for correction.
        EXPECT_NE(requests[1].title, "Save as...");  // the hint
        EXPECT_TRUE(requests[1].title.startsWith("Save as..."));
        EXPECT_EQ(requests[1].text, c.typed);
        EXPECT_EQ(page->profiles(), before);
        // Picking "Save as..." moves the row to that entry; after a Cancel it must return to what
        // was selected before.
        EXPECT_EQ(page->profileRow()->currentText(), current);
        EXPECT_EQ(page->currentFile(), file);
        EXPECT_EQ(lastSel(), sel);
    }
    // No profile was written.
    EXPECT_EQ(QDir(QString::fromStdString(profDir())).entryList({"*.xml"}, QDir::AllEntries), QStringList());

    // An empty answer asks again; 100 characters are a name.
    requests.clear();
    // An empty answer is not a Cancel. It repeats the question without a hint, and the second
    // answer is then accepted.
    answers = {QString(), longest};
    pick("Save as...");
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].title, "Save as...");
    EXPECT_TRUE(exists(profFile(longest.toStdString() + ".xml")));
    EXPECT_EQ(page->profileRow()->currentText(), longest);
}

TEST_F(Profiles, LoadedValuesAreCheckedBeforeUse)
{
    struct Case {
        const char* name;
        QMap<QString, QString> items;
        const char* cfg;
    };
    // Starts from a valid fixed-rate profile and changes a single item, so any other difference in
    // the result is a consequence of that item.
    auto with = [](const char* key, const char* value) {
        QMap<QString, QString> m = profile(2, 1, 1, 1, "2304000", 0, 1);
        m[key] = value;
        return m;
    };
    // Bad items fall back one by one and the good ones stay: "12abc" is not read as 12 but gives
    // 0. A bad mode becomes ATM, which also drops pass-through, so "badMode" changes two fields.
    // In the empty file a missing annex counts as 0, which is a valid value and stays, while the
    // missing rate is off the grid and becomes 5696000.
    const Case cases[] = {
        {"good", profile(2, 1, 1, 1, "2304000", 0, 1), "{2,1,1,1,2304000,0,1,0,0}"},
        {"negativeType", with("ModemType", "-1"), "{0,1,1,1,2304000,0,1,0,0}"},
        {"trailingLetters", with("NumberOfPairs", "12abc"), "{2,0,1,1,2304000,0,1,0,0}"},
        {"huge", with("ModemType", "99999999999"), "{0,1,1,1,2304000,0,1,0,0}"},
        {"rateOffTheGrid", with("DataRate", "128000"), "{2,1,1,1,5696000,0,1,0,0}"},
        {"rateBetweenSteps", with("DataRate", "2304001"), "{2,1,1,1,5696000,0,1,0,0}"},
        {"negativeRate", with("DataRate", "-64000"), "{2,1,1,1,5696000,0,1,0,0}"},
        {"badMode", with("ATMorEFM", "6"), "{2,1,0,1,2304000,0,0,0,0}"},
        {"badRateMode", with("RateMode", "2"), "{2,1,1,0,2304000,0,1,0,0}"},
        {"badAnnex", with("Annex", "5"), "{2,1,1,1,2304000,1,1,0,0}"},
        {"badTestMode", with("TestMode", "3"), "{2,1,1,1,2304000,0,0,0,0}"},
        {"atmNeverPassThrough", profile(2, 1, 0, 0, "5696000", 1, 1), "{2,1,0,0,5696000,1,0,0,0}"},
        {"imaEciIsAdaptive", profile(2, 3, 5, 1, "2304000", 1, 0), "{2,3,5,0,2304000,1,0,0,0}"},
        {"emptyFile", {}, "{0,0,0,0,5696000,0,0,0,0}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeProfile("Last configuration", c.items);
        start();
        EXPECT_EQ(describe(rows(*page)), c.cfg);
        page.reset();
    }
}

// A "Last configuration" that does not load leaves the page on its defaults,
// as without the file: said once, "Default" in the profile row, the defaults
// given to the engine, and the defaults (never zeros) saved at exit.
TEST_F(Profiles, UnreadableLastConfigurationKeepsTheDefaults)
{
    const std::string defaults = "{0,0,0,0,5696000,1,0,0,0}";
    const std::string file = "Last configuration.xml";
    std::string nested;
    // Ten thousand opened elements that are never closed, to try the reader's depth and its
    // handling of the missing ends at once.
    for (int i = 0; i < 10000; ++i)
        nested += "<a>";
    std::string random(4096, '\0');
    // A computed pattern instead of a random generator, so each run tests the same bytes.
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = char((i * 2654435761u) >> 13);
    struct Case {
        const char* name;
        // A function and not a text, because two of the cases create a link or a FIFO instead of
        // writing content. A fatal check inside one leaves only that function, not the test.
        std::function<void(const std::string&)> make;  // makes the file at that path
        bool listed;                                     // a regular file: listed, saved over at exit
    };
    // The returned function keeps its own copy of the text, as it runs long after this call has
    // ended.
    auto content = [](std::string text) {
        return [text](const std::string& path) { std::ofstream(path, std::ios::trunc | std::ios::binary) << text; };
    };
    // If the entity in "DTD" were expanded, the type would be 2 and the rows would show it. A FIFO
    // has no writer here, so a page that simply opened it for reading would hang.
    const Case cases[] = {
        {"empty", content(""), true},
        {"cut short", content("<r><item key=\"ModemType\">2"), true},
        {"ten MB of garbage", content(std::string(10u << 20, 'g')), true},
        {"random bytes", content(random), true},
        {"deep nesting", content(nested), true},
        {"DTD", content("<!DOCTYPE r [<!ENTITY x \"2\">]><r><item key=\"ModemType\">&x;</item></r>"), true},
        {"symlink", [](const std::string& path) { ASSERT_EQ(symlink("/etc/passwd", path.c_str()), 0); }, false},
        {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeProfDir();
        // Clears what the previous case left, since symlink and mkfifo fail on an existing name.
        // On the first round there is nothing to remove, and the result is ignored.
        unlink(profFile(file).c_str());
        c.make(profFile(file));
        start();
        EXPECT_EQ(describe(rows(*page)), defaults);
        EXPECT_EQ(page->annexRow()->currentText(), "Annex B/G");
        EXPECT_EQ(page->profileRow()->currentText(), "Default");
        EXPECT_EQ(page->profiles().contains("Last configuration"), c.listed);
        // A link or FIFO is passed over like a missing file, so no load is tried and no message
        // appears.
        EXPECT_EQ(countOf(startOutput, "cannot load profile"), c.listed ? 1u : 0u) << startOutput;
        auto init = FakeEngine::instance().commands(SHDSL_COMMAND_INIT);
        ASSERT_FALSE(init.empty());
        // The engine is not reset between the cases, so the commands pile up and the last INIT is
        // the one from this start.
        EXPECT_EQ(init.back().as<SHDSL_INIT_PARAM>().bEFM, 1) << "the defaults: STU-R Auto starts in EFM";
        // Destroying the page triggers the save at exit, which the checks below look for on disk.
        page.reset();
        if (c.listed)
            EXPECT_EQ(readProfile("Last configuration"), profile(0, 0, 0, 0, "5696000", 1, 0));
        else {
            // Never written through: the link or the FIFO stays as it was.
            struct stat st;
            // lstat does not follow the link; stat would describe its target and miss a link that
            // had been replaced.
            ASSERT_EQ(lstat(profFile(file).c_str(), &st), 0);
            EXPECT_FALSE(S_ISREG(st.st_mode));
        }
    }
}

// A listed profile that no longer loads when picked is not applied: the
// defaults, "Default" in the profile row. A symlink is never listed.
TEST_F(Profiles, PickedProfileThatDoesNotLoadGivesTheDefaults)
{
    writeProfile("site B", profile(1, 0, 0, 1, "2304000", 0, 0));
    writeProfile("site C", profile(2, 1, 1, 0, "5696000", 0, 1));
    ASSERT_EQ(symlink("/etc/passwd", profFile("evil.xml").c_str()), 0);
    // This link leads to a good profile in the same directory and is still not listed, so being a
    // link is enough to be left out.
    ASSERT_EQ(symlink(profFile("site C.xml").c_str(), profFile("alias.xml").c_str()), 0);
    start();
    EXPECT_EQ(page->profiles(), Actions + QStringList({"site B", "site C"}));
    pick("site C");
    // Rows that differ from the defaults are needed first, or the failed pick below could not be
    // told from one that changes nothing.
    ASSERT_EQ(describe(rows(*page)), "{2,1,1,0,5696000,0,1,0,0}");
    // Spoiled after the start, when the page has already listed it, so the failure comes at the
    // pick.
    std::ofstream(profFile("site B.xml"), std::ios::trunc) << "garbage";
    b500test::StdoutCapture out;
    pick("site B");
    EXPECT_EQ(describe(rows(*page)), "{0,0,0,0,5696000,1,0,0,0}");
    EXPECT_EQ(page->profileRow()->currentText(), "Default");
    EXPECT_EQ(countOf(out.text(), "cannot load profile"), 1u);
}

TEST_F(Profiles, FailingSavesAreReportedAndNothingBreaks)
{
    makeProfDir();
    start();
    // Runs a profile action so that the last-selection file exists; the test later replaces it
    // with a directory.
    pick("Default");
    const std::string sel = lastSel();
    // The store refuses the commit: one line, the page goes on.
    storage::CXmlProfileSave::failNextCommitForTest();
    {
        b500test::StderrCapture err;
        // The result is true although the commit was refused, so it does not prove that a file was
        // written. The failure shows in the message and in the absence of the file.
        EXPECT_TRUE(page->saveProfile(false));
        EXPECT_NE(err.text().find("CXmlProfileSave: /home/root/b500-prof/shdsl/retrain-setup/Last configuration.xml: "),
                  std::string::npos);
    }
    EXPECT_FALSE(exists(profFile("Last configuration.xml")));

    // A directory where the last-selection file goes.
    unlink(profFile("lastsel.txt").c_str());
    // A directory of that name makes opening the file for writing fail even for root, whom
    // permission bits would not stop.
    ASSERT_EQ(mkdir(profFile("lastsel.txt").c_str(), 0755), 0);
    b500test::StdoutCapture out;
    pick("Save");
    EXPECT_NE(out.text().find("\n**** Error! Save last selection failed"), std::string::npos);
    // The refusal above was for one commit, so this save goes through: a last selection that
    // cannot be stored does not cost the profile itself.
    EXPECT_TRUE(exists(profFile("Last configuration.xml")));
}

}  // namespace
