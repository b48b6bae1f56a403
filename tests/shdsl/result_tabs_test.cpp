// The SHDSL result tabs on the offscreen platform: each page built alone,
// fed through the result store and the main window's signals (once from a
// std::thread, as the bridge sends them), read back from its cells, its
// grabs and its report section.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "clabel.h"
#include "cpagebar.h"
#include "cshdsl_alarms.h"
#include "cshdsl_errors.h"
#include "cshdsl_events.h"
#include "cshdsl_linestatus.h"
#include "cshdsl_summary.h"
#include "cshdsl_tones.h"
#include "cwidgetstyle.h"
#include "engine_cb.h"
#include "etheventtable.h"
#include "ethtablewidget.h"
#include "ethtitletable.h"
#include "fake_engine.h"
#include "fake_mainframe.h"
#include "gui_artifacts.h"
#include "gui_util.h"
#include "qtcustombutton.h"
#include "result_cells.h"
#include "result_records.h"
#include "test_env.h"

namespace {

using b500test::cell;
using b500test::values;
using b500test::configEvent;
using b500test::countOf;
using b500test::dataSnapshot;
using b500test::event;
using b500test::FakeMainFrame;
using b500test::setRaw;
using b500test::written;


// The world of every test here: an empty store, a fake main window whose
// signals reach the page the way the container connects them.
class ResultTabs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The result and event stores are reached through free functions, so what one test leaves
        // there would show up in the next. Starting from an all-zero record and an empty event log
        // makes the tests independent of their order.
        b500test::FakeEngine::instance().reset();
        stModemStatus zero;
        std::memset(&zero, 0, sizeof zero);
        set_last_result(&zero);
        ui_ev_clear();
        frame = std::make_unique<FakeMainFrame>();
    }
    void TearDown() override
    {
        // The pages are created with the frame as their parent, so destroying it deletes them by
        // Qt's parent ownership. That is why the fixtures keep plain page pointers and never
        // delete them.
        frame.reset();
        ui_ev_clear();
    }
    // A snapshot into the store and one sigResult, delivered.
    void deliver(const stModemStatus& st)
    {
        // The signal carries no data and the page's slot reads the store, so the snapshot must be
        // stored before the emit. Swapped, the page would show the previous record.
        set_last_result(&st);
        emit frame->sigResult();
        QCoreApplication::processEvents();
    }
    // The same from an engine thread: the delivery arrives queued.
    void deliverFromThread(const stModemStatus& st)
    {
        // The page lives in the main thread, so an emit from here is posted to it instead of
        // running the slot at once. The join keeps the captured references valid and guarantees
        // that the signal is already queued when processEvents runs.
        std::thread([&] {
            set_last_result(&st);
            emit frame->sigResult();
        }).join();
        QCoreApplication::processEvents();
    }
    std::string report(CSHDSL_ResultPage* page)
    {
        // The page writes its section to a FILE*, which written() backs with memory and returns as
        // a string, so the tests can search it without a file on disk.
        return written([&](FILE* f) { page->saveResult(f, 4); });
    }

    std::unique_ptr<FakeMainFrame> frame;
};

// --- Summary ----------------------------------------------------------------

class Summary : public ResultTabs {
protected:
    void SetUp() override
    {
        ResultTabs::SetUp();
        page = new CSHDSL_Summary(frame.get());
        page->resize(659, 380);
        QObject::connect(frame.get(), SIGNAL(sigResult()), page, SLOT(slotResult()));
    }
    // Joins the six cells of one row with bars. Cells are numbered from 1, row by row, so row n
    // starts at 6 * n + 1: the header n = 0 is cells 1 to 6, and pair 4 is cells 25 to 30.
    std::string pairRow(int n)
    {
        std::string out;
        for (int c = 0; c < 6; ++c)
            out += (c ? "|" : "") + cell(page->m_pTabPairs, 6 * n + c + 1);
        return out;
    }
    CSHDSL_Summary* page = nullptr;
};

// Checks the page as its constructor leaves it, before any signal. The value cells then hold a
// single space, which tells them apart from the empty text or N/A that a delivered record may put
// there.
TEST_F(Summary, BuiltAsLaidOut)
{
    EXPECT_EQ(page->getBackgroundColor(), QColor(Qt::white));
    EXPECT_EQ(page->m_pTabSummary->geometry().topLeft(), QPoint(10, 30));
    EXPECT_EQ(page->m_pTabTotalRate->geometry().topLeft(), QPoint(340, 30));
    EXPECT_EQ(page->m_pTabIMAGrp->geometry().topLeft(), QPoint(340, 100));
    EXPECT_EQ(page->m_pTabPairs->geometry().topLeft(), QPoint(10, 190));
    EXPECT_EQ(page->m_pinfo->geometry(), QRect(10, 325, 639, 30));
    EXPECT_EQ(page->m_pTabSummary->width(), 300);
    EXPECT_EQ(page->m_pTabPairs->width(), 600);
    // isHidden() reports the widget's own hidden flag, not whether it is on screen, so it gives a
    // usable answer even though the page has not been shown yet.
    EXPECT_TRUE(page->m_pTabIMAGrp->isHidden());
    EXPECT_EQ(page->m_pTabPairs->rowHeight(0), 20);
    EXPECT_EQ(page->m_pTabPairs->rowHeight(1), 22);
    EXPECT_EQ(values(page->m_pTabSummary), " | | | | ");
    EXPECT_EQ(cell(page->m_pTabSummary, 1), "Configured Mode");
    EXPECT_EQ(cell(page->m_pTabSummary, 9), "Bonding Type");
    EXPECT_EQ(values(page->m_pTabTotalRate), " | ");
    EXPECT_EQ(pairRow(0), "|OP State|Rate|CUR SNRM|ATTN|Retrains");
    EXPECT_EQ(pairRow(4), "Pair 4| | | | | ");
    // The header row in the style's colour 6, 9-point text; rows below white.
    for (int c = 0; c < 6; ++c) {
        CLabel* head = page->m_pTabPairs->cellLabel(0, c);
        EXPECT_EQ(head->getBackgroundColor(), CWidgetStyle::getColor(6)) << c;
        EXPECT_EQ(head->textSize(), 9) << c;
        EXPECT_EQ(page->m_pTabPairs->cellLabel(2, c)->getBackgroundColor(), QColor(Qt::white)) << c;
    }
    EXPECT_EQ(page->m_pTabPairs->cellLabel(1, 0)->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(page->m_pTabPairs->cellLabel(1, 3)->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
}

// A zero record is still a valid one to display. The wire field holds the pair count minus one, so
// 0 means one pair: pair 1 gets a row with rate 0 and retrains 0, its margin and attenuation are
// N/A because near.bValid is 0, and pairs 2 to 4 are N/A throughout.
TEST_F(Summary, ZeroStoreFromAnEngineThread)
{
    stModemStatus zero;
    std::memset(&zero, 0, sizeof zero);
    deliverFromThread(zero);
    EXPECT_EQ(values(page->m_pTabSummary), "STU-R Auto|||1|ATM");
    EXPECT_EQ(values(page->m_pTabTotalRate), "0|0");
    EXPECT_EQ(pairRow(1), "Pair 1|N/A|0|N/A|N/A|0");
    for (int n = 2; n <= 4; ++n)
        EXPECT_EQ(pairRow(n), "Pair " + std::to_string(n) + "|N/A|N/A|N/A|N/A|N/A");
    // Automatic search without show time: the red banner.
    EXPECT_NE(page->m_pinfo->text().indexOf("#ff0000"), -1);
    EXPECT_TRUE(page->m_pTabIMAGrp->isHidden());
    const std::string r = report(page);
    // The report writes a row for all four pairs, whatever the number of pairs in the test.
    EXPECT_EQ(countOf(r, "<td>Pair "), 4);
    EXPECT_EQ(r.find("IMA"), std::string::npos);
}

TEST_F(Summary, PairsAndModes)
{
    // One pair in the test, pair 2 holding figures all the same.
    stModemStatus one = dataSnapshot(1);
    // The pair count in the summary decides which rows are filled, not the presence of figures.
    // Pair 2 gets a full line record and the data state here, and its row must still read N/A.
    one.line[1] = one.line[0];
    setRaw(one.summary.lineStatus[1], SHDSL_ST_DATA);
    deliver(one);
    EXPECT_EQ(values(page->m_pTabSummary), "STU-C| 10:20:30|00:01:05|1|EFM");
    // The rate is the line rate 2312, not the payload rate 2304, and the margin and attenuation
    // are the near end's 12 and 25, not the far end's 10 and 26.
    EXPECT_EQ(pairRow(1), "Pair 1|Data|2312|12|25|0");
    for (int n = 2; n <= 4; ++n)
        EXPECT_EQ(pairRow(n), "Pair " + std::to_string(n) + "|N/A|N/A|N/A|N/A|N/A");
    EXPECT_TRUE(page->m_pinfo->text().isEmpty());
    EXPECT_EQ(countOf(report(page), "<td>Pair "), 4);

    stModemStatus noNear = one;
    // An invalid near end blanks just the two measured columns. State, rate and retrains do not
    // depend on that flag and stay as they were.
    noNear.line[0].near.bValid = 0;
    deliver(noNear);
    EXPECT_EQ(pairRow(1), "Pair 1|Data|2312|N/A|N/A|0");

    // IMA ECI shows and writes the group states; ATM ECI hides the table,
    // which keeps what it showed.
    stModemStatus ima = dataSnapshot(4);
    setRaw(ima.summary.bondingType, SHDSL_MODE_IMA_ECI);
    setRaw(ima.ima.grp_ne, IMA_GRP_OPERATIONAL);
    setRaw(ima.ima.grp_fe, 6);
    deliver(ima);
    EXPECT_FALSE(page->m_pTabIMAGrp->isHidden());
    EXPECT_EQ(values(page->m_pTabIMAGrp), "Operational|Config aborted");
    EXPECT_EQ(cell(page->m_pTabSummary, 10), "ATM-IMA ECI");
    EXPECT_NE(report(page).find("<td>Far End</td><td>Config aborted</td>"), std::string::npos);
    stModemStatus eci = ima;
    setRaw(eci.summary.bondingType, SHDSL_MODE_ATM_ECI);
    // The near state is changed along with the mode so that the check below can tell an untouched
    // table from a refilled one: a refill would no longer read Operational.
    setRaw(eci.ima.grp_ne, IMA_GRP_BLOCKED);
    deliver(eci);
    EXPECT_TRUE(page->m_pTabIMAGrp->isHidden());
    EXPECT_EQ(values(page->m_pTabIMAGrp), "Operational|Config aborted");
    // The report goes by the bonding type of the stored record, so the group states left in the
    // hidden table's cells do not leak into it.
    EXPECT_EQ(report(page).find("IMA Group State"), std::string::npos);

    page->show();
    deliver(dataSnapshot(2));
    b500test::saveGrab(page, "shdsl-tabs", "summary");
}

TEST_F(Summary, BannerAndLargeCounts)
{
    struct Case {
        const char* name;
        int type;
        int showTime;
        bool red;
    };
    // The banner needs both conditions, automatic mode and no show time. The second case takes
    // away the missing show time, the third the automatic mode, and either is enough to leave the
    // banner out.
    const Case cases[] = {
        {"auto searching", SHDSL_TYPE_STU_R_AUTO, 0, true},
        {"auto in show time", SHDSL_TYPE_STU_R_AUTO, 1, false},
        {"stu-c", SHDSL_TYPE_STU_C, 0, false},
    };
    for (const Case& c : cases) {
        stModemStatus st = dataSnapshot(1);
        setRaw(st.summary.modem_type, c.type);
        st.bShowTime = c.showTime;
        deliver(st);
        EXPECT_EQ(page->m_pinfo->text().contains("AUTO MODE synchronization in progress."), c.red) << c.name;
    }
    stModemStatus big = dataSnapshot(1);
    // 2147483648 is one more than a signed 32-bit integer can hold, so the cell comes out right
    // only if the rate is kept and formatted as unsigned.
    big.summary.totalLineRate = 2147483648u;
    deliver(big);
    EXPECT_EQ(cell(page->m_pTabTotalRate, 2), "2147483648");
}

// --- the pair frame of Line Status, Errors and Alarms --------------------------

// Pixels of yellow text on a button's grab.
int yellowPixels(QtCustomButton* b)
{
    const QImage img = b->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Limits instead of one exact colour let the blended pixels at the edges of
            // antialiased letters count too. The comparison yields 0 or 1, which is added
            // directly.
            n += c.red() > 200 && c.green() > 200 && c.blue() < 80;
        }
    return n;
}

// A snapshot whose pairs tell themselves apart: pair p's near margin is
// 10 + p, its CRC count 100 + p, its near SNR alarm history set on pair 2.
stModemStatus pairsApart()
{
    stModemStatus st = dataSnapshot(4);
    for (int p = 0; p < 4; ++p) {
        st.line[p].near.snr = 10 + p;
        st.errNear[p].crcErr = 100u + unsigned(p);
    }
    // Any nonzero history count reads as Yes. Pair indexes start at 0, so index 2 is the pair
    // labelled "Pair 3" on its button.
    st.alarmNear[2].his[ALARM_ID_SNR] = 5;
    return st;
}

// What a page shows of its pair: the figure that tells the pairs apart.
struct FramePage {
    const char* name;
    // Builds the page under the given parent. The shown function beside it casts back to the
    // concrete class made here, so the two must always name the same class.
    std::function<CSHDSL_PairPage*(QWidget*)> make;
    std::function<std::string(CSHDSL_PairPage*)> shown;
};

TEST_F(ResultTabs, PairFrameSelectsOnePair)
{
    // The order matters, because the counter i picks the expected texts from pair3 and pair3Later
    // by position. In the alarms table cell 6 is the history of the SNR row: cells 1 to 3 are the
    // header, 4 the label, 5 the current state.
    const FramePage pages[] = {
        {"linestatus", [](QWidget* w) { return new CSHDSL_LineStatus(w); },
         [](CSHDSL_PairPage* p) { return cell(static_cast<CSHDSL_LineStatus*>(p)->m_pTabNearEnd, 2); }},
        {"errors", [](QWidget* w) { return new CSHDSL_Errors(w); },
         [](CSHDSL_PairPage* p) { return cell(static_cast<CSHDSL_Errors*>(p)->m_pTabNearEnd, 2); }},
        {"alarms", [](QWidget* w) { return new CSHDSL_Alarms(w); },
         [](CSHDSL_PairPage* p) { return cell(static_cast<CSHDSL_Alarms*>(p)->m_pTabNearEnd, 6); }},
    };
    // These follow from pairsApart() for index 2: margin 10 + 2, CRC count 100 + 2, and a history
    // of 5 shown as Yes. The later set matches the values written in the second round below.
    const std::string pair3[] = {"12", "102", "Yes"};
    const std::string pair3Later[] = {"42", "142", "No"};
    int i = 0;
    for (const FramePage& fp : pages) {
        SCOPED_TRACE(fp.name);
        CSHDSL_PairPage* page = fp.make(frame.get());
        page->resize(659, 380);
        frame->show();
        ASSERT_EQ(page->currentPair(), 0);
        for (int b = 0; b < 4; ++b) {
            QtCustomButton* btn = page->pairButton(b);
            // The buttons are 100 wide at a step of 113, which puts them at x = 10, 123, 236 and
            // 349.
            EXPECT_EQ(btn->geometry(), QRect(10 + 113 * b, 15, 100, 27)) << b;
            EXPECT_TRUE(btn->isFlat());
            EXPECT_EQ(btn->styleSheet(), "border:2px groove gray;border-radius:14px;padding:2px 4px;");
            const Btntext_t* t = btn->getButtonStyle()->getBtnText();
            EXPECT_EQ(t->text.toStdString(), "Pair " + std::to_string(b + 1));
            EXPECT_TRUE(t->font.bold());
            EXPECT_EQ(t->font.pointSize(), 12);
            EXPECT_EQ(QPoint(t->x, t->y), QPoint(35, 18));
            EXPECT_TRUE(btn->getButtonStyle()->m_bSetMask);
            EXPECT_EQ(btn->getButtonStyle()->getBtnIcon(QtCustomButton::normal).size(), 1);
        }
        stModemStatus st = pairsApart();
        set_last_result(&st);

        for (int round = 0; round < 2; ++round) {
            if (round == 1) {
                // Pressing the pair shown again refreshes it.
                st.line[2].near.snr = 42;
                st.errNear[2].crcErr = 142;
                st.alarmNear[2].his[ALARM_ID_SNR] = 0;
                // The store is changed without a signal, so the new figures can reach the cells
                // only through the click that follows. A page that ignored a press on the pair
                // already selected would keep 12, 102 or Yes.
                set_last_result(&st);
            }
            QTest::mouseClick(page->pairButton(2), Qt::LeftButton);
            EXPECT_EQ(page->currentPair(), 2);
            EXPECT_EQ(fp.shown(page), round == 0 ? pair3[i] : pair3Later[i]);
            int yellow = 0;
            for (int b = 0; b < 4; ++b) {
                // The selection is visible as yellow text, so it is read from the rendered button.
                // Exactly the pressed one may have yellow pixels.
                const int px = yellowPixels(page->pairButton(b));
                EXPECT_EQ(px > 0, b == 2) << "button " << b << " has " << px << " yellow pixels";
                yellow += px > 0;
            }
            EXPECT_EQ(yellow, 1);
        }
        // A new snapshot keeps the pair.
        deliver(st);
        EXPECT_EQ(page->currentPair(), 2);
        b500test::saveGrab(page, "shdsl-tabs", QString("%1-pair3").arg(fp.name));
        // The frame outlives the loop pass, so the page is deleted by hand here; otherwise it
        // would stay a child of the frame while the next page is built and tested.
        delete page;
        ++i;
    }
}

// --- Line Status --------------------------------------------------------------

class LineStatus : public ResultTabs {
protected:
    void SetUp() override
    {
        ResultTabs::SetUp();
        page = new CSHDSL_LineStatus(frame.get());
        page->resize(659, 380);
        QObject::connect(frame.get(), SIGNAL(sigResult()), page, SLOT(ShowResult()));
    }
    CSHDSL_LineStatus* page = nullptr;
};

TEST_F(LineStatus, ValuesOfThePairShown)
{
    EXPECT_EQ(page->m_pTabNearEnd->geometry().topLeft(), QPoint(10, 60));
    EXPECT_EQ(page->m_pTabFarEnd->geometry().topLeft(), QPoint(340, 60));
    EXPECT_EQ(page->m_pTabRatePerPair->geometry().topLeft(), QPoint(10, 240));
    EXPECT_TRUE(page->m_pTabIMALine->isHidden());
    EXPECT_EQ(values(page->m_pTabNearEnd), " | | | | | ");
    EXPECT_EQ(cell(page->m_pTabNearEnd, 11), "Tx Power (dBm)");

    // Before any result: the zero record.
    page->ShowResult();
    // The measured values depend on the validity flag and become N/A, while the rates have no such
    // check and show the zeros of the record.
    EXPECT_EQ(values(page->m_pTabNearEnd), "N/A|N/A|N/A|N/A|N/A|N/A");
    EXPECT_EQ(values(page->m_pTabRatePerPair), "0|0|N/A");

    stModemStatus st = dataSnapshot(2);
    // Power is held in tenths of a dBm: -35 reads -3.5, and the far end's 125 reads 12.5.
    st.line[0].near.txPower = -35;
    // This flag covers just the two extreme margins. With bValid still 1, the far end keeps its
    // current margin 10 and loses only the 11 and 9 behind it.
    st.line[0].far.bValidMax = 0;
    setRaw(st.summary.lineStatus[0], SHDSL_ST_TRAINING);
    deliverFromThread(st);
    EXPECT_EQ(values(page->m_pTabNearEnd), "12|13|11|25|41|-3.5");
    EXPECT_EQ(values(page->m_pTabFarEnd), "10|N/A|N/A|26|39|12.5");
    // The screen shows the rates whatever the state; the coding only in data.
    EXPECT_EQ(values(page->m_pTabRatePerPair), "2312|2304|N/A");
    setRaw(st.summary.lineStatus[0], SHDSL_ST_DATA);
    // 3000000000 lies above the signed 32-bit maximum of 2147483647 and would turn negative if the
    // rate were formatted as signed.
    st.line[0].lineRate = 3000000000u;
    deliver(st);
    EXPECT_EQ(values(page->m_pTabRatePerPair), "3000000000|2304|32-TCPAM");

    setRaw(st.summary.bondingType, SHDSL_MODE_IMA_ECI);
    // The near and far triples differ, so exchanged rows would be noticed, and the far end's 1, 2,
    // 3 also pins the column order TS, RS, RDI.
    st.ima.link_ne[0] = {7, 7, 0};
    st.ima.link_fe[0] = {1, 2, 3};
    deliver(st);
    EXPECT_FALSE(page->m_pTabIMALine->isHidden());
    std::string ima;
    for (int i = 1; i <= 12; ++i)
        ima += cell(page->m_pTabIMALine, i) + "|";
    EXPECT_EQ(ima, " |TS|RS|RDI|Near End|7|7|0|Far End|1|2|3|");
    page->show();
    b500test::saveGrab(page, "shdsl-tabs", "linestatus");
    setRaw(st.summary.bondingType, SHDSL_MODE_EFM);
    deliver(st);
    EXPECT_TRUE(page->m_pTabIMALine->isHidden());
    const std::string r = report(page);
    // Two pairs in the test give three tables apiece, for near end, far end and rates. The bonding
    // type is EFM again by now, so no IMA table is added.
    EXPECT_EQ(countOf(r, "<table"), 6);
    EXPECT_NE(r.find("<td>Tx Power (dBm)</td><td>-3.5</td>"), std::string::npos);
}

// --- Errors and Alarms --------------------------------------------------------

TEST_F(ResultTabs, ErrorsCountersOrNA)
{
    auto* page = new CSHDSL_Errors(frame.get());
    QObject::connect(frame.get(), SIGNAL(sigResult()), page, SLOT(ShowResult()));
    // Unlike Line Status, which starts with blank cells, this page shows zeros before the first
    // result.
    EXPECT_EQ(values(page->m_pTabNearEnd), "0|0|0|0|0");
    EXPECT_EQ(page->m_pTabNearEnd->geometry(), QRect(10, 60, 300, 160));
    EXPECT_EQ(page->m_pTabFarEnd->geometry(), QRect(340, 60, 300, 210));
    EXPECT_EQ(cell(page->m_pTabFarEnd, 9), "LOSW Seconds");
    stModemStatus st = dataSnapshot(2);
    // The last member is the validity flag; the five before it are the counters in the order of
    // the rows. The first one is again too large for a signed 32-bit integer.
    st.errNear[0] = {2147483648u, 2, 3, 4, 5, 1};
    st.errFar[0].bValid = 0;
    // A leftover count must not show through: with bValid at 0 the cell reads N/A, not 9.
    st.errFar[0].crcErr = 9;
    deliverFromThread(st);
    EXPECT_EQ(values(page->m_pTabNearEnd), "2147483648|2|3|4|5");
    EXPECT_EQ(values(page->m_pTabFarEnd), "N/A|N/A|N/A|N/A|N/A");
    const std::string r = report(page);
    EXPECT_EQ(countOf(r, "<table"), 4);
    EXPECT_NE(r.find("<td>CRC Errors</td><td>2147483648</td>"), std::string::npos);
    page->show();
    b500test::saveGrab(page, "shdsl-tabs", "errors");
}

TEST_F(ResultTabs, AlarmsHistoryWithoutValidity)
{
    auto* page = new CSHDSL_Alarms(frame.get());
    QObject::connect(frame.get(), SIGNAL(sigResult()), page, SLOT(ShowResult()));
    std::string near;
    for (int i = 1; i <= 12; ++i)
        near += cell(page->m_pTabNearEnd, i) + "|";
    EXPECT_EQ(near, "|Current|History|SNR|No|No|LOSW|No|No|ATTN|No|No|");
    stModemStatus st = dataSnapshot(1);
    st.alarmNear[0].bValid = 0;
    st.alarmNear[0].his[ALARM_ID_LOSW] = 2;
    st.alarmNear[0].cur[ALARM_ID_SNR] = 1;
    st.alarmFar[0].cur[ALARM_ID_ATTN] = 1;
    deliver(st);
    // Formats one alarm as current/history. The table has three columns and a header in cells 1 to
    // 3, so alarm 0 is read from cells 5 and 6 and alarm 2 from cells 11 and 12.
    auto row = [](CEthTitleTable* t, int r) { return cell(t, 3 * r + 5) + "/" + cell(t, 3 * r + 6); };
    // The validity flag governs the current state alone. SNR is active in the record but reads
    // N/A, while the LOSW history of 2 still reads Yes; the far end is valid, so its active ATTN
    // shows.
    EXPECT_EQ(row(page->m_pTabNearEnd, 0), "N/A/No");
    EXPECT_EQ(row(page->m_pTabNearEnd, 1), "N/A/Yes");
    EXPECT_EQ(row(page->m_pTabFarEnd, 2), "Yes/No");
    const std::string r = report(page);
    EXPECT_NE(r.find("<td>LOSW</td><td>N/A</td><td>Yes</td>"), std::string::npos) << r;
    page->show();
    b500test::saveGrab(page, "shdsl-tabs", "alarms");
}

// --- Events -------------------------------------------------------------------

class Events : public ResultTabs {
protected:
    void SetUp() override
    {
        ResultTabs::SetUp();
        page = new CSHDSL_Events(frame.get());
        page->resize(659, 380);
        QObject::connect(frame.get(), SIGNAL(sigEvent()), page, SLOT(onEvent()));
    }
    CPageBar* bar() { return page->m_pEventTable->m_pBar; }
    CEthTableWidget* table() { return page->m_pEventTable->m_pTab; }
    // Row r (0-9) of the table: number|time|text.
    std::string row(int r)
    {
        // The header fills cells 1 to 3, so row 0 starts at cell 4. Passing -1 therefore returns
        // the header itself, which the first test below relies on.
        return cell(table(), 3 * r + 4) + "|" + cell(table(), 3 * r + 5) + "|" + cell(table(), 3 * r + 6);
    }
    QColor textColor(int r) { return table()->itemLabel(3 * r + 6)->textColor(); }
    // Events of pair index i, one signal each.
    void add(int n, int id = SHDSL_EVENT_DATA)
    {
        for (int i = 0; i < n; ++i) {
            // The first info word is a pair index counted from 0, and the page prints it plus one.
            // It restarts with each call, so the first event added by a call belongs to Pair 1.
            const SHDSL_EVENT_INFO e = event(id, "2026-03-05 10:00:00", i % 4);
            // The signal says just that something arrived, and the page fetches the events from
            // the store, so the event has to be stored first.
            ui_ev_add(&e);
            emit frame->sigEvent();
        }
        QCoreApplication::processEvents();
    }
    // The user presses the page bar's arrow.
    void arrow(bool right)
    {
        // Clicks 10 pixels in from the left or right edge at half height, where the bar's arrows
        // are. This goes through the bar's own mouse handling, as setCurrentIndex would not.
        QTest::mouseClick(bar(), Qt::LeftButton, {}, QPoint(right ? bar()->width() - 10 : 10, bar()->height() / 2));
    }
    void expectEmptyRows(int firstNumber)
    {
        // Rows without an event keep their running number and hold a single space in the other two
        // columns.
        for (int r = 0; r < 10; ++r)
            EXPECT_EQ(row(r), std::to_string(firstNumber + r) + "| | ") << r;
    }
    CSHDSL_Events* page = nullptr;
};

TEST_F(Events, EmptyLogAndTheTable)
{
    EXPECT_EQ(row(-1), "ID|Date / Time|Events");
    expectEmptyRows(1);
    EXPECT_EQ(bar()->count(), 1);
    EXPECT_EQ(bar()->currentIndex(), 0);
    EXPECT_EQ(table()->width(), 658);
    EXPECT_EQ(table()->columnWidth(0), 50);
    EXPECT_EQ(table()->columnWidth(2), 408);
    // The capture has to exist before the report is made, since the page prints its progress to
    // stdout. With an empty log the entry message still appears, but the section itself is empty.
    b500test::StdoutCapture out;
    EXPECT_EQ(report(page), "");
    EXPECT_NE(out.text().find("Save Event: enter."), std::string::npos);
}

TEST_F(Events, FollowsTheLastPageAndStaysOnAnEarlierOne)
{
    const SHDSL_EVENT_INFO cfg = configEvent("2026-03-05 09:59:59", stModemConfig{SHDSL_TYPE_STU_C, SHDSL_2PAIR,
                                                                                 SHDSL_MODE_EFM, SHDSL_RATE_ADAPTIVE,
                                                                                 0, SHDSL_ANNEX_B_G,
                                                                                 SHDSL_TEST_TERMINAL, 0, 0});
    ui_ev_add(&cfg);
    std::thread([&] { emit frame->sigEvent(); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(row(0), "1|2026-03-05 09:59:59|Config: STU-C, 4-Wire EFM, Adaptive, Annex B/G");
    EXPECT_EQ(textColor(0), QColor(Qt::blue));
    // With the configuration event this makes ten, which exactly fills the first page, so the bar
    // must not offer a second one yet.
    add(9, SHDSL_EVENT_NO_PROBE);
    EXPECT_EQ(textColor(9), QColor(Qt::red));
    EXPECT_EQ(bar()->count(), 1);
    // The page was on the last page when this event came, so it moves on to the new last page.
    // Numbering continues there at 11, and the unused rows count on to 20.
    add(1);  // the 11th
    EXPECT_EQ(bar()->count(), 2);
    EXPECT_EQ(bar()->currentIndex(), 1);
    EXPECT_EQ(row(0), "11|2026-03-05 10:00:00|LinkStatus: Pair 1, Data");
    for (int r = 1; r < 10; ++r)
        EXPECT_EQ(row(r), std::to_string(11 + r) + "| | ") << r;
    page->show();
    b500test::saveGrab(page, "shdsl-tabs", "events");

    // Three pages, the user goes back to page 1: more events leave it there.
    add(10);
    EXPECT_EQ(bar()->currentIndex(), 2);
    {
        b500test::StdoutCapture out;
        arrow(false);
        arrow(false);
        EXPECT_NE(out.text().find("Pange changed to 1\nPange changed to 0\n"), std::string::npos) << out.text();
    }
    EXPECT_EQ(page->m_nCurrentPage, 0);
    // 36 events need four pages. The count grows, but the page index stays at 0 because the user
    // had left the last page.
    add(15);
    EXPECT_EQ(bar()->count(), 4);
    EXPECT_EQ(bar()->currentIndex(), 0);
    // The bar is part of the comparison: without it, number 11 at the top of page 2 would pass as
    // well.
    EXPECT_EQ(row(0).substr(0, 2), "1|");
}

TEST_F(Events, ReportListsTheStoreInOrder)
{
    add(25);
    // Leaves the last page, to show that the report lists the whole store and not the page on
    // screen: 25 rows plus the header.
    arrow(false);
    b500test::StdoutCapture out;
    const std::string r = report(page);
    EXPECT_EQ(countOf(r, "<tr>"), 26);
    size_t at = 0;
    for (int j = 1; j <= 25; ++j) {
        // Every search starts at the previous match, so a row that is present but out of order is
        // not found. The pair repeats in fours: event 6 gives (6 - 1) % 4 + 1 = 2.
        const size_t p = r.find("<td>" + std::to_string(j) + "</td><td>2026-03-05 10:00:00</td><td>LinkStatus: Pair " +
                                    std::to_string((j - 1) % 4 + 1) + ", Data</td>",
                                at);
        ASSERT_NE(p, std::string::npos) << j;
        at = p;
    }
    const std::string o = out.text();
    EXPECT_LT(o.find("Save Event: enter."), o.find("Save Event: OK."));
}

TEST_F(Events, ClearEmptiesTheRowsAndALateEventNumbersFromOne)
{
    add(23);
    page->slotClear();
    EXPECT_EQ(ui_ev_getsize(), 0);
    // A cleared log leaves the bar with no pages at all, whereas a newly built page with an empty
    // log has one.
    EXPECT_EQ(bar()->count(), 0);
    expectEmptyRows(1);

    // An event signalled before the clear and handled after it.
    add(3);
    // The signal is queued but not yet handled, since the main thread does not run its event loop
    // before the clear. The slot then finds an empty store and must bring back neither rows nor a
    // page.
    std::thread([&] { emit frame->sigEvent(); }).join();
    page->slotClear();
    QCoreApplication::processEvents();
    expectEmptyRows(1);
    EXPECT_EQ(bar()->count(), 0);

    add(1);
    EXPECT_EQ(bar()->count(), 1);
    EXPECT_EQ(row(0).substr(0, 2), "1|");

    page->initChild();
    EXPECT_EQ(page->m_nCurrentPage, 0);
}

TEST_F(Events, FullStoreAndUnterminatedTexts)
{
    // Sends five events more than the store can hold. It drops the oldest, numbers 0 to 4, and
    // keeps 5 to 10004, which fill 1000 pages of ten.
    for (int i = 0; i < UI_EV_CAPACITY + 5; ++i) {
        SHDSL_EVENT_INFO e = event(SHDSL_EVENT_TEST, "", i, 0);
        // Fills the time field to its last byte and leaves no terminator, so the page and the
        // report must stop at the field's size. Reading on to the next zero byte would show more
        // than the 32 letters expected below.
        std::memset(e.time, 'T', sizeof e.time);
        ui_ev_add(&e);
    }
    // One signal stands for all the stored events; the page works out its count from the store,
    // not from the number of signals.
    emit frame->sigEvent();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar()->count(), 1000);
    EXPECT_EQ(bar()->currentIndex(), 999);
    EXPECT_EQ(row(9), "10000|" + std::string(32, 'T') + "|TEST 10004.0");
    bar()->setCurrentIndex(0);
    page->showEvents();
    // Numbered from the oldest kept, the sixth event sent.
    EXPECT_EQ(row(0), "1|" + std::string(32, 'T') + "|TEST 5.0");
    const std::string r = report(page);
    // One table row for the header and one for each event kept.
    EXPECT_EQ(countOf(r, "<tr>"), UI_EV_CAPACITY + 1);
    EXPECT_NE(r.find("<td>10000</td><td>" + std::string(32, 'T') + "</td><td>TEST 10004.0</td>"), std::string::npos);
}

// --- Bits per tone --------------------------------------------------------------

TEST(Tones, GraphAndZoom)
{
    CSHDSL_Tones page(nullptr);
    page.resize(659, 380);
    ASSERT_EQ(page.m_BitsPerTone.size(), 512);
    const QImage img = page.grab().toImage();
    b500test::saveGrab(&page, "shdsl-tabs", "tones");
    auto at = [&](int x, int y) { return img.pixelColor(x, y); };
    const float pitch = 615.0f / 512;
    // Gives a pixel column inside a tone's bar. The plot starts at x = 20 and 512 tones share 615
    // pixels, about 1.2 apiece, so tone 0 is probed at 21, tone 97 at 137 and tone 300 at 381.
    auto toneX = [&](int tone) { return int(20 + float(tone) * pitch + 1); };
    struct Probe {
        const char* name;
        int x, y;
        QColor want;
    };
    // y grows downwards, so a small y is near the top of the plot. The 15-bit bar must already be
    // coloured at 51, while the 7-bit bar must still leave white at 120.
    const Probe probes[] = {
        {"tone 0 bar", toneX(0), 150, Qt::red},
        {"tone 97 bar", toneX(97), 150, Qt::red},
        {"tone 0 below its top", toneX(0), 66, Qt::red},
        {"gap tone 110", toneX(110), 150, Qt::white},
        {"15-bit bar at the top", toneX(300), 51, Qt::blue},
        {"7-bit bar above its top", toneX(480), 120, Qt::white},
        {"cursor", 327, 150, QColor(116, 0, 232)},
        {"cursor knob", 327, 40, QColor(116, 0, 232)},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(at(p.x, p.y).name(), p.want.name()) << p.name << " at " << p.x << "," << p.y;
    // The labels are the start, the three quarter points and the last tone. The last one is start
    // + count - 1, hence 511 and not 512.
    EXPECT_EQ(CSHDSL_Tones::xAxisLabels(0, 512), (std::array<int, 5>{0, 128, 256, 384, 511}));
    EXPECT_EQ(CSHDSL_Tones::xAxisLabels(0, 256), (std::array<int, 5>{0, 64, 128, 192, 255}));
    EXPECT_EQ(cell(page.m_pTab, 1) + "|" + cell(page.m_pTab, 2) + "|" + cell(page.m_pTab, 3) + "|" +
                  cell(page.m_pTab, 4),
              "Tone 225|970.3 kHz|Bits|15");

    // Zooming out of the full view rebuilds nothing.
    page.m_BitsPerTone[0].value = 3;
    page.onZoomOut();
    EXPECT_EQ(page.m_BitsPerTone[0].value, 3);
    page.onZoomIn();
    EXPECT_EQ(page.m_nZoom, 1);
    ASSERT_EQ(page.m_BitsPerTone.size(), 256);
    EXPECT_EQ(page.m_BitsPerTone[0].value, 14);
    page.m_BitsPerTone[0].value = 3;
    // The second zoom in finds the view already at its closest step and leaves the marker alone,
    // so a single zoom out is enough to return to 512 tones.
    page.onZoomIn();
    EXPECT_EQ(page.m_BitsPerTone[0].value, 3);
    page.onZoomOut();
    EXPECT_EQ(page.m_BitsPerTone.size(), 512);
}

}  // namespace
