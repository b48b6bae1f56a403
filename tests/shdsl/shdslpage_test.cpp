// The SHDSL page container and the report's section markup.
#include "page_world.h"

#include "cshdsl_setup.h"
#include "cshdsl_events.h"
#include "cshdslpage.h"
#include "engine_cb.h"
#include "ethtabwidget.h"
#include "fake_mainframe.h"
#include "gui_artifacts.h"
#include "result_records.h"
#include "result_section.h"

#include <QCoreApplication>

#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

namespace {

using b500test::FakeEngine;
using b500test::FakeMainFrame;
using b500test::PageWorld;
using b500test::written;

// The captured output is compared whole, so a lost blank or newline fails. The font size is bare
// in the title but quoted in the rows, and the overloads of writeRow differ only in how many cells
// they write.
TEST(ResultSection, TemplatesByteForByte)
{
    using namespace resultsection;
    EXPECT_EQ(written([](FILE* f) { writeTitle(f, 4, "SHDSL Test Setup"); }),
              "\n<br><font size=4> <a  style=\"color:blue;\">SHDSL Test Setup </a> </font> </br>\n");
    EXPECT_EQ(written([](FILE* f) { writeTableStart(f); }), "<table border=\"1\">\n");
    EXPECT_EQ(written([](FILE* f) { writeRow(f, 4, "a", "b"); }),
              "\t<tr><font size=\"4\"> <td>a</td><td>b</td></font></tr>\n");
    EXPECT_EQ(written([](FILE* f) { writeRow(f, 4, "a", "b", "c"); }),
              "\t<tr><font size=\"4\"> <td>a</td><td>b</td><td>c</td></font></tr>\n");
    EXPECT_EQ(written([](FILE* f) { writeRow(f, 4, "a", "b", "c", "d"); }),
              "\t<tr><font size=\"4\"> <td>a</td><td>b</td><td>c</td><td>d</td></font></tr>\n");
    EXPECT_EQ(written([](FILE* f) { writeTableEnd(f); }), "</table>\n");
    // 18 characters of tag and a newline make 19. The 9 bytes of the closing tag are what the
    // container's report test cuts from its tail.
    EXPECT_EQ(written([](FILE* f) { writeTableStart(f); }).size(), 19u);
    EXPECT_EQ(written([](FILE* f) { writeTableEnd(f); }).size(), 9u);
}

TEST(ResultSection, EscapedAndUtf8)
{
    using namespace resultsection;
    struct Case {
        const char* name;
        QString text;
        std::string bytes;
    };
    // Angle brackets, ampersand and double quote become entities, while the apostrophe stays as it
    // is. Text outside ASCII must come out as UTF-8: the o-umlaut goes in as c3 b6 and leaves as
    // the same two bytes, neither a single Latin-1 byte nor an entity.
    const Case cases[] = {
        {"plain", "2312/2304 kbps", "2312/2304 kbps"},
        {"markup", "<b>A & B</b> \"q\" 'x'", "&lt;b&gt;A &amp; B&lt;/b&gt; &quot;q&quot; 'x'"},
        {"cyrillic", QString::fromUtf8("\xd0\x9d\xd0\xb0\xd1\x81\xd1\x82\xd1\x80\xd0\xbe\xd0\xb9\xd0\xba\xd0\xb0"),
         "\xd0\x9d\xd0\xb0\xd1\x81\xd1\x82\xd1\x80\xd0\xbe\xd0\xb9\xd0\xba\xd0\xb0"},
        {"latin1", QString::fromUtf8("L\xc3\xb6schen"), "L\xc3\xb6schen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeText(c.text).toStdString(), c.bytes);
        // Title and rows get the raw text, so a writer that skips the encoding, or applies it
        // twice, fails on the markup case even though encodeText itself is right.
        EXPECT_EQ(written([&](FILE* f) { writeTitle(f, 3, c.text); }),
                  "\n<br><font size=3> <a  style=\"color:blue;\">" + c.bytes + " </a> </font> </br>\n");
        EXPECT_EQ(written([&](FILE* f) { writeRow(f, 3, c.text, c.text); }),
                  "\t<tr><font size=\"3\"> <td>" + c.bytes + "</td><td>" + c.bytes + "</td></font></tr>\n");
    }
}

// Each test gets a fresh page inside its own fake main frame. What the page prints while it is
// being built is kept for the tests, because that happens before a test body runs.
class Container : public PageWorld {
protected:
    void SetUp() override
    {
        PageWorld::SetUp();
        makeProfDir();
        frame = std::make_unique<FakeMainFrame>();
        // The capture has to exist before the constructor runs, or the connect line is lost. It
        // ends with SetUp, so output of the test body is not in startOutput.
        b500test::StdoutCapture out;
        page = new CSHDSLPage(frame.get());
        startOutput = out.text();
    }
    void TearDown() override
    {
        // The frame goes before the base class tears its world down, so the page's destructor
        // still finds that world in place. From here on the page pointer dangles.
        frame.reset();  // takes the page with it
        PageWorld::TearDown();
    }

    std::unique_ptr<FakeMainFrame> frame;
    // Not owned here: the page is a Qt child of the frame, which deletes it. Deleting it in a test
    // as well would need care with that parent link.
    CSHDSLPage* page = nullptr;
    std::string startOutput;
};

TEST_F(Container, SixTabsAndTheEngineSignals)
{
    CEthTabWidget* tabs = page->tabWidget();
    // An assertion that stops the test, since the loop below dereferences tabAt(i) for six tabs.
    ASSERT_EQ(tabs->count(), 6);
    const char* texts[] = {"Setup", "Summary", "Line Status", "Errors", "Alarms", "Events"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tabs->tabBar()->tabAt(i)->text(), texts[i]) << i;
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->size(), QSize(660, 420));
    // The page is 659 wide and the tab widget 660, so neither width can stand in for the other.
    EXPECT_EQ(page->geometry(), QRect(0, 60, 659, 420));
    EXPECT_EQ(page->windowFlags(), Qt::WindowFlags(Qt::FramelessWindowHint));
    EXPECT_EQ(page->getBackgroundColor(), QColor(99, 94, 128));
    EXPECT_EQ(page->getBorderColor(), QColor(Qt::white));
    EXPECT_EQ(page->getBorderWidth(), 1);
    EXPECT_EQ(page->parent(), frame.get());

    EXPECT_NE(startOutput.find("\n***** UI: connect 1\n"), std::string::npos);
    // The counts catch a page that is connected twice as well as one that is not connected at all.
    // A new tab that listens to one of these signals changes the number here.
    EXPECT_EQ(frame->receiverCount(SIGNAL(sigResult())), 4);
    EXPECT_EQ(frame->receiverCount(SIGNAL(sigEvent())), 1);
    EXPECT_EQ(frame->receiverCount(SIGNAL(sigOamResult())), 0);

    // The engine was started by the setup page, INIT its first command.
    auto cmds = FakeEngine::instance().commands();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].id, SHDSL_COMMAND_INIT);

    // Signals from another thread reach the pages queued, without harm.
    std::thread([this] {
        // Qt compares the emitting thread with the receiver's and, for automatic connections,
        // posts the call instead of making it. The join comes before processEvents, so both
        // emissions are already queued when the events are handled.
        emit frame->sigResult();
        emit frame->sigEvent();
    }).join();
    QCoreApplication::processEvents();

    frame->show();
    b500test::saveGrab(frame.get(), "shdsl", "shdslpage");
}

TEST_F(Container, TestBeginMovesOffSetupOnlyAndSavesEachTime)
{
    const std::string file = profFile("Last configuration.xml");
    // The page starts on tab 0, so beginning a test must bring up tab 1, Summary.
    page->slotTestBegin();
    EXPECT_EQ(page->tabWidget()->currentIndex(), 1);
    EXPECT_TRUE(exists(file));
    EXPECT_EQ(readProfile("Last configuration")["DataRate"], "5696000");

    // Without removing the first file, the last check would pass on the leftover and not prove a
    // second save.
    unlink(file.c_str());
    page->tabWidget()->setCurrentIndex(3);
    page->slotTestBegin();
    EXPECT_EQ(page->tabWidget()->currentIndex(), 3);
    EXPECT_TRUE(exists(file));
}

TEST_F(Container, RetrainClearEmptiesTheEventList)
{
    // The event list is global and not part of the page, so it is emptied before counting.
    ui_ev_clear();
    SHDSL_EVENT_INFO ev{};
    ev.evId = SHDSL_EVENT_CONFIG;
    ui_ev_add(&ev);
    ui_ev_add(&ev);
    ASSERT_EQ(ui_ev_getsize(), 2);
    page->m_pPageEvents->slotClear();
    EXPECT_EQ(ui_ev_getsize(), 0);
}

TEST_F(Container, UpdateParmFillsOnlyAGivenBuffer)
{
    page->updateParm();
    page->updateParm(nullptr, 1024);
    // The pattern 0xaa makes a stray write visible. The buffer is later copied into a
    // stModemConfig by that type's size, so the structure may not grow past these 36 bytes without
    // enlarging it.
    unsigned char buf[36];
    std::memset(buf, 0xaa, sizeof buf);
    // 20 bytes are too few for the configuration. It must then write nothing at all, not a
    // truncated copy.
    page->updateParm(buf, 20);
    for (unsigned char b : buf)
        ASSERT_EQ(b, 0xaa);
    page->updateParm(buf);
    stModemConfig cfg;
    std::memcpy(&cfg, buf, sizeof cfg);
    EXPECT_EQ(cfg.bitRate, 5696000u);
    EXPECT_EQ(cfg.annex, SHDSL_ANNEX_B_G);
}

TEST_F(Container, ReportSectionsThroughTheContainer)
{
    stModemConfig cfg{};
    page->updateParm(&cfg, sizeof cfg);
    std::string report = written([&](FILE* f) { page->saveResult(f, 4, &cfg); });
    // rfind with position 0 matches only at the very start, which makes this a test for a prefix.
    EXPECT_EQ(report.rfind("\n<br><font size=4> <a  style=\"color:blue;\">SHDSL Test Setup </a> </font> </br>\n"
                           "<table border=\"1\">\n"
                           "\t<tr><font size=\"4\"> <td>ModemType</td><td>STU-R Auto</td></font></tr>\n",
                           0),
              0u)
        << report;
    EXPECT_EQ(report.substr(report.size() - 9), "</table>\n");
    // The result tabs follow in tab order; Events only once an event is kept.
    EXPECT_EQ(report.find(">Events </a>"), std::string::npos);
    // A zeroed event is enough: the section depends on the list having an entry, not on what it
    // holds.
    SHDSL_EVENT_INFO ev{};
    ui_ev_add(&ev);
    report = written([&](FILE* f) { page->saveResult(f, 4, &cfg); });
    ui_ev_clear();
    // Each search starts where the previous title was found, so a title that appears only earlier
    // in the report is not accepted.
    size_t at = 0;
    for (const char* title : {">SHDSL Test Setup <", ">Summary <", ">Line Status - Near End - Pair 1 <",
                              ">Near End Error Status - Pair 1 <", ">Alarms - Near End - Pair 1 <", ">Events <"}) {
        const size_t p = report.find(title, at);
        ASSERT_NE(p, std::string::npos) << title << " in order\n" << report;
        at = p;
    }
    // A report without a configuration has no setup section, and no crash.
    const std::string noSetup = written([&](FILE* f) { page->saveResult(f, 4, nullptr); });
    EXPECT_EQ(noSetup.find("SHDSL Test Setup"), std::string::npos);
    // With the setup section left out, the report must open directly with Summary, without an
    // empty title or table before it.
    EXPECT_EQ(noSetup.rfind("\n<br><font size=4> <a  style=\"color:blue;\">Summary </a>", 0), 0u) << noSetup;
}

}  // namespace
