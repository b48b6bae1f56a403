// The ATM OAM page: the loopback request it fills, the result cells, the
// receive counts and statistics it shows from the store, and the container
// with its three tabs on the main window's signal.
#include "oam_world.h"

#include <QFontMetrics>
#include <QVBoxLayout>

#include <climits>
#include <cstring>
#include <functional>
#include <thread>

#include "catm_rx.h"
#include "catm_scan.h"
#include "catm_setup.h"
#include "catm_stat.h"
#include "catmpage.h"
#include "cparmcombobox.h"
#include "cparmlabel.h"
#include "cwidgetstyle.h"
#include "ethtabwidget.h"
#include "gui_artifacts.h"
#include "parmla5.h"
#include "parmle5.h"

namespace {

using oamtest::OamWorld;

// What one path's slot in the request should hold.
struct Entry {
    int vpi, vci, valid;
};

// The fixture drives the page from both ends. Requests go out through updateParm into a buffer,
// and results come in through the store followed by the main window's signal. The page is built by
// each test rather than in a set-up step, so that a test can capture what construction prints or
// start again with a fresh page.
class AtmPages : public OamWorld {
public:
    void TearDown() override
    {
        container.reset();  // before the main window that parents it
        OamWorld::TearDown();
    }
    CATM_Setup* build()
    {
        // The new page is constructed before reset deletes the old one. A caller that wants only
        // one page alive at a time has to reset container first.
        container.reset(new CATMPage(mainFrame.get()));
        return container->m_pPageSetup;
    }
    // The request the page fills into a buffer that held other bytes.
    SHDSL_ATM_OAM_TX request()
    {
        SHDSL_ATM_OAM_TX tx;
        // A field that updateParm skips would read back as 0x5a bytes, so an expected 0 in an
        // unused slot proves that it was written. The call also blanks the result cells.
        std::memset(&tx, 0x5a, sizeof tx);
        container->updateParm(&tx, sizeof tx);
        return tx;
    }
    // Stores a result and signals it from another thread, as the bridge does,
    // then lets the queued refresh run.
    void deliver(const SHDSL_ATM_OAM_RESULT& r)
    {
        // The result goes into the store before the signal, because the refresh reads it from
        // there. The join makes sure the emit is over before processEvents looks for queued work.
        set_last_OamResult(&r);
        std::thread([this] { emit mainFrame->sigOamResult(); }).join();
        QCoreApplication::processEvents();
    }
    QStringList resultTexts() const
    {
        QStringList out;
        for (int i = 0; i < SHDSL_MAX_VP; ++i)
            out << container->m_pPageSetup->resultRow()->valueCell(i)->text();
        return out;
    }
    QList<QColor> resultColors() const
    {
        QList<QColor> out;
        for (int i = 0; i < SHDSL_MAX_VP; ++i)
            out << container->m_pPageSetup->resultRow()->valueCell(i)->textColor();
        return out;
    }

    // The main window is the page's Qt parent and would delete it too. Resetting this pointer
    // first takes the page off the parent's list of children, so it is deleted once.
    std::unique_ptr<CATMPage> container;
};

TEST_F(AtmPages, ContainerHasThreeTabsOnTheMainWindowsSignal)
{
    // The capture has to exist before build, since the connect line is printed during
    // construction.
    b500test::StdoutCapture out;
    build();
    EXPECT_NE(out.text().find("\n***** UI: connect 3\n"), std::string::npos);
    EXPECT_EQ(container->geometry(), QRect(0, 60, 659, 420));
    EXPECT_EQ(container->m_pParent, mainFrame.get());
    CEthTabWidget* tabs = container->m_pConfTab;
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabBar()->tabAt(0)->text(), "OAM Tx");
    EXPECT_EQ(tabs->tabBar()->tabAt(1)->text(), "OAM Rx");
    EXPECT_EQ(tabs->tabBar()->tabAt(2)->text(), "Statistics");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->size(), QSize(660, 420));
    EXPECT_EQ(mainFrame->receiverCount(SIGNAL(sigOamResult())), 3);
    // Both the pointer and the child search are checked: the container holds no scan page, which
    // is why that page gets its own test with no parent.
    EXPECT_EQ(container->m_pPageScan, nullptr);
    EXPECT_EQ(container->findChild<CATM_Scan*>(), nullptr);
    EXPECT_TRUE(allCommands().empty());

    // The rows as the user first sees them.
    CATM_Setup* setup = container->m_pPageSetup;
    EXPECT_EQ(setup->typeRow()->items(), QStringList({"F5EE", "F5SG", "F4EE", "F4SG"}));
    EXPECT_EQ(setup->typeRow()->currentText(), "F5EE");
    // Two paths start filled and three empty, which gives the two valid entries of the "initial"
    // request further down.
    const QStringList vpi{"0", "8", "", "", ""}, vci{"32", "35", "", "", ""};
    for (int i = 0; i < SHDSL_MAX_VP; ++i) {
        EXPECT_EQ(setup->vpiRow()->text(i), vpi[i]) << i;
        EXPECT_EQ(setup->vciRow()->text(i), vci[i]) << i;
        EXPECT_EQ(setup->resultRow()->valueCell(i)->textColor(), QColor(255, 0, 0)) << i;
    }
    EXPECT_EQ(setup->resultRow()->valueCount(), 5);
    for (CWidget* row : std::initializer_list<CWidget*>{setup->typeRow(), setup->vpiRow(), setup->resultRow()})
        EXPECT_EQ(row->width(), 659);
    EXPECT_EQ(container->m_pPageRx->f4Row()->text(), "0");
    EXPECT_EQ(container->m_pPageRx->f5Row()->text(), "0");
    CATM_Stat* stat = container->m_pPageStat;
    EXPECT_EQ(stat->headerRow()->valueCell(0)->text(), "Tx");
    EXPECT_EQ(stat->headerRow()->valueCell(1)->text(), "Rx");
    EXPECT_EQ(stat->headerRow()->nameCell()->getBackgroundColor(), CWidgetStyle::getColor(NameCellColor));
    EXPECT_EQ(stat->headerRow()->valueCell(1)->getBackgroundColor(), CWidgetStyle::getColor(NameCellColor));
    EXPECT_EQ(stat->rateRow()->nameCell()->text(), "Rate(bps) ");

    // The keypads of the two rows, with the fields' ranges.
    answers = {"12", "70000", "65535"};
    // The clicks use up the answers in order: 12 for the VPI, then 70000, which is above the VCI
    // maximum of 65535, then 65535, the maximum itself. The texts are read after the last click.
    QTest::mouseClick(setup->vpiRow()->field(2), Qt::LeftButton);
    QTest::mouseClick(setup->vciRow()->field(2), Qt::LeftButton);
    QTest::mouseClick(setup->vciRow()->field(2), Qt::LeftButton);
    // An assertion that stops the test, because the lines below index into requests.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].type, CKeyPadFactory::NumKeyPad);
    EXPECT_EQ(std::make_pair(requests[0].min, requests[0].max), std::make_pair(0, 255));
    EXPECT_EQ(std::make_pair(requests[1].min, requests[1].max), std::make_pair(0, 65535));
    EXPECT_EQ(setup->vpiRow()->text(2), "12");
    EXPECT_EQ(setup->vciRow()->text(2), "65535");
}

// Keys from an attached keyboard reach no VPI or VCI field: each number in
// the request has passed its keypad's range.
TEST_F(AtmPages, KeyboardDoesNotReachTheFields)
{
    CATM_Setup* setup = build();
    // Each field is tried in both rows, the filled ones and the empty ones, and the trace names
    // the index that failed.
    for (int i = 0; i < CParmLE5::FieldCount; ++i) {
        SCOPED_TRACE(i);
        typeOnAKeyboard(setup->vpiRow()->field(i));
        typeOnAKeyboard(setup->vciRow()->field(i));
    }
}

TEST_F(AtmPages, ScanPageBuildsItsRows)
{
    CATM_Scan scan(nullptr);
    EXPECT_EQ(scan.headerRow()->nameCell()->text(), "Number");
    EXPECT_EQ(scan.headerRow()->valueCell(0)->text(), "VPI");
    EXPECT_EQ(scan.headerRow()->valueCell(1)->text(), "VCI");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(scan.row(i)->nameCell()->text(), QString::number(i + 1));
    // An index past the last row gives null, so a caller must check before using the result.
    EXPECT_EQ(scan.row(5), nullptr);
}

TEST_F(AtmPages, RequestFromTheRows)
{
    using Edit = std::function<void(CATM_Setup*)>;
    // Each edit runs on a fresh page. A path is valid when both its fields hold text: VPI 3 with
    // an empty VCI gives {3, 0, 0}, the number kept but the path not valid. Text that is no number
    // counts as 0 without making the path invalid, so "x" with VCI 32 gives {0, 32, 1}.
    struct Case {
        const char* what;
        Edit edit;
        int type;
        Entry entries[5];
    } cases[] = {
        {"initial", [](CATM_Setup*) {}, ATMCELL_F5EE, {{0, 32, 1}, {8, 35, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"F5SG", [](CATM_Setup* p) { p->typeRow()->setCurrentIndex(1); }, ATMCELL_F5SG,
         {{0, 32, 1}, {8, 35, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"F4EE", [](CATM_Setup* p) { p->typeRow()->setCurrentIndex(2); }, ATMCELL_F4EE,
         {{0, 32, 1}, {8, 35, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"F4SG", [](CATM_Setup* p) { p->typeRow()->setCurrentIndex(3); }, ATMCELL_F4SG,
         {{0, 32, 1}, {8, 35, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"VCI of path 2 cleared", [](CATM_Setup* p) { p->vciRow()->setText(1, ""); }, ATMCELL_F5EE,
         {{0, 32, 1}, {8, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"VPI alone in path 3", [](CATM_Setup* p) { p->vpiRow()->setText(2, "3"); }, ATMCELL_F5EE,
         {{0, 32, 1}, {8, 35, 1}, {3, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"all five",
         [](CATM_Setup* p) {
             for (int i = 2; i < 5; ++i) {
                 // For i from 2 to 4 this gives VPI 252 to 254 and VCI 65532 to 65534, just under
                 // the top of both ranges, so a field cut to fewer bits would show.
                 p->vpiRow()->setText(i, QString::number(250 + i));
                 p->vciRow()->setText(i, QString::number(65530 + i));
             }
         },
         ATMCELL_F5EE, {{0, 32, 1}, {8, 35, 1}, {252, 65532, 1}, {253, 65533, 1}, {254, 65534, 1}}},
        {"no number", [](CATM_Setup* p) { p->vpiRow()->setText(0, "x"); }, ATMCELL_F5EE,
         {{0, 32, 1}, {8, 35, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old page goes first, so that build does not leave two of them on the main window for
        // a moment.
        container.reset();
        CATM_Setup* page = build();
        c.edit(page);
        b500test::StdoutCapture out;
        const SHDSL_ATM_OAM_TX tx = request();
        EXPECT_EQ(tx.type, c.type);
        for (int i = 0; i < SHDSL_MAX_VP; ++i) {
            EXPECT_EQ(tx.tx[i].vpi, c.entries[i].vpi) << i;
            EXPECT_EQ(tx.tx[i].vci, c.entries[i].vci) << i;
            EXPECT_EQ(tx.tx[i].bValid, c.entries[i].valid) << i;
        }
    }
    // Checked once after the loop, so it covers each case: filling a request writes to the buffer
    // and sends no command.
    EXPECT_TRUE(allCommands().empty());
}

TEST_F(AtmPages, ResultCellsByState)
{
    const QColor blue(Qt::blue), red(Qt::red), gray(Qt::gray);
    // State 0 shows a single space, not an empty text, in gray. 1 and 3 are blue, 2 and 4 are red.
    // Numbers outside 0 to 4 read "Unknown" in gray, tried here on both sides with -1, 5 and 7.
    struct Case {
        int stat[5];
        QStringList texts;
        QList<QColor> colors;
    } cases[] = {
        {{3, 4, 0, 0, 0}, {"Success", "Failed, Timeout", " ", " ", " "}, {blue, red, gray, gray, gray}},
        {{1, 2, 7, -1, 5}, {"Sent", "Sent Failed", "Unknown", "Unknown", "Unknown"}, {blue, red, gray, gray, gray}},
    };
    build();
    // The page is shown before the loop so that the layout has given the cells their real widths
    // when the texts are measured against them.
    container->show();
    for (const Case& c : cases) {
        SHDSL_ATM_OAM_RESULT r{};
        for (int i = 0; i < 5; ++i)
            r.vp[i].stat = c.stat[i];
        // Both cases go to the same page, so the second also proves that texts and colours of an
        // earlier result are replaced.
        deliver(r);
        EXPECT_EQ(resultTexts(), c.texts);
        EXPECT_EQ(resultColors(), c.colors);
        // Each outcome reads whole in its cell.
        for (int i = 0; i < 5; ++i) {
            CLabel* cell = container->m_pPageSetup->resultRow()->valueCell(i);
            // The text is measured in the cell's own font and has to leave 6 pixels of the width
            // free.
            EXPECT_LE(QFontMetrics(cell->font()).horizontalAdvance(cell->text()), cell->width() - 6) << i;
        }
    }
    b500test::saveGrab(container.get(), "oam-pages", "atm_oam_tx");
}

TEST_F(AtmPages, CountersAsSignedNumbers)
{
    build();
    SHDSL_ATM_OAM_RESULT r{};
    // The extremes tell signed from unsigned display: -1 must not appear as 4294967295, and
    // INT32_MIN must keep its sign.
    r.f4_cnt = -1;
    r.f5_cnt = INT32_MAX;
    r.tx_rate = 424;
    r.rx_rate = INT32_MAX;
    r.tx_cnt = -1;
    r.rx_cnt = 12;
    r.tx_dropped = INT32_MIN;
    r.rx_dropped = 0;
    // 99 occurs in no other field, so a label with that text could only come from this one.
    r.hec_error = 99;
    deliver(r);
    // The page has not been shown yet at this point, so the refresh must not depend on the page
    // being visible.
    EXPECT_EQ(container->m_pPageRx->f4Row()->text(), "-1");
    EXPECT_EQ(container->m_pPageRx->f5Row()->text(), "2147483647");
    CATM_Stat* s = container->m_pPageStat;
    // Rate, count and dropped follow each other, with Tx before Rx in each pair, in the same order
    // as the cells gathered below.
    const QStringList want{"424", "2147483647", "-1", "12", "-2147483648", "0"};
    const QStringList got{s->rateRow()->valueCell(0)->text(),    s->rateRow()->valueCell(1)->text(),
                          s->countRow()->valueCell(0)->text(),   s->countRow()->valueCell(1)->text(),
                          s->droppedRow()->valueCell(0)->text(), s->droppedRow()->valueCell(1)->text()};
    EXPECT_EQ(got, want);
    // hec_error is shown nowhere.
    for (CLabel* l : container->findChildren<CLabel*>())
        EXPECT_NE(l->text(), "99");
    container->show();
    // A grab of the container draws only the current tab, so each tab is selected before its
    // picture is saved.
    container->m_pConfTab->setCurrentIndex(1);
    b500test::saveGrab(container.get(), "oam-pages", "atm_oam_rx");
    container->m_pConfTab->setCurrentIndex(2);
    b500test::saveGrab(container.get(), "oam-pages", "atm_statistics");
}

// Start Tx blanks the five cells until the next result; a call without a
// whole request buffer neither blanks nor writes.
TEST_F(AtmPages, StartBlanksTheResultCells)
{
    build();
    SHDSL_ATM_OAM_RESULT r{};
    r.vp[0].stat = VPSTAT_OK;
    r.vp[1].stat = VPSTAT_TIMEOUT;
    deliver(r);
    // These texts are the reference for the rest of the test: refused calls must leave them, and a
    // new result must bring them back.
    const QStringList shown = resultTexts();

    unsigned char buf[64];
    std::memset(buf, 0x5a, sizeof buf);
    // The two refused calls differ in their reason: here the size is enough but the pointer is
    // null, below the pointer is good but the size is one byte short.
    container->updateParm(nullptr, 64);
    EXPECT_EQ(resultTexts(), shown);
    b500test::StdoutCapture out;
    container->updateParm(buf, 63);
    EXPECT_NE(out.text().find("nothing written"), std::string::npos);
    EXPECT_EQ(resultTexts(), shown);
    // Stops at the first changed byte instead of reporting up to 64 of them.
    for (unsigned char b : buf)
        ASSERT_EQ(b, 0x5a);

    // Called only for its effect on the cells; the returned request is not looked at.
    request();
    EXPECT_EQ(resultTexts(), QStringList({" ", " ", " ", " ", " "}));
    EXPECT_EQ(resultColors()[1], QColor(Qt::red));  // colours stay
    // The store still holds the old result, so this shows that no refresh is left waiting that
    // would put it back into the blanked cells.
    QCoreApplication::processEvents();
    EXPECT_EQ(resultTexts(), QStringList({" ", " ", " ", " ", " "}));
    // The same result comes a second time. A refresh that skipped results equal to the last one
    // would leave the cells blank here.
    deliver(r);
    EXPECT_EQ(resultTexts(), shown);
}

}  // namespace
