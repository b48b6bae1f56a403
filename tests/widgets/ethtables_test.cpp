// The result tables, the event table and the title table.
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "clabel.h"
#include "cpagebar.h"
#include "ethlabel.h"
#include "etheventtable.h"
#include "ethtablewidget.h"
#include "ethtitletable.h"
#include "gui_artifacts.h"
#include "juxtablewidget.h"

namespace {

// Collects what goes to the debug output while it lives.
class DebugCapture {
public:
    // Installs the handler and keeps the previous one for the destructor. Captures that overlap
    // must end in reverse order, or an outdated handler would be put back.
    DebugCapture() { previous_ = qInstallMessageHandler(&DebugCapture::handler); }
    ~DebugCapture() { qInstallMessageHandler(previous_); }
    // Qt's message handler is a plain function without an object, so the lines are shared by all
    // captures. They also outlive each capture, which is why tests clear them before the call they
    // check.
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }

private:
    // Messages are stored and not passed on to the previous handler.
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg) { lines() << msg; }
    QtMessageHandler previous_;
};

// A row is 28 pixels high, so ten rows give 280. Header labels occupy one more row, giving 308,
// but rowCount still reports only the ten data rows.
TEST(CEthTableWidgetTest, HeightFollowsTheRows)
{
    CEthTableWidget plain;
    plain.setColumnCount(3);
    plain.setRowCount(10);
    EXPECT_EQ(plain.height(), 280);
    EXPECT_EQ(plain.rowCount(), 10);

    CEthTableWidget headed;
    headed.setHorizontalHeaderLabels({"A", "B", "C"});
    headed.setRowCount(10);
    EXPECT_EQ(headed.height(), 308);
    EXPECT_EQ(headed.rowCount(), 10);
    EXPECT_EQ(headed.cellLabel(-1, 0), headed.cellLabel(1, 0));
    // cellWidget counts the header as row 0. The assertion protects the dereference on the next
    // line.
    ASSERT_NE(headed.cellWidget(0, 1), nullptr);
    EXPECT_EQ(qobject_cast<CLabel*>(headed.cellWidget(0, 1))->text(), "B");
}

TEST(CEthTableWidgetTest, ColumnsShareTheWidth)
{
    CEthTableWidget t;
    t.setFixedWidth(600);
    t.setColumnCount(3);
    t.setRowCount(2);
    // 601 does not divide by three; the spare pixel is dropped and the columns stay at 200.
    for (int w : {600, 601}) {
        SCOPED_TRACE(w);
        t.setFixedWidth(w);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(t.columnWidth(c), 200);
    }
}

TEST(CEthTableWidgetTest, RunningIndexAndHeaderRowMapping)
{
    CEthTableWidget t;
    t.setColumnCount(4);
    t.setRowCount(3);
    // The running index starts at 1 and goes row by row: (6 - 1) / 4 = 1 and (6 - 1) % 4 = 1, so 6
    // is row 1, column 1. With twelve cells, 0 and 13 are just outside and must change nothing.
    t.setItemText(6, "six");
    EXPECT_EQ(t.cellLabel(1, 1)->text(), "six");
    t.setItemText(0, "none");
    t.setItemText(13, "none");
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NE(t.cellLabel(r, c)->text(), "none");

    CEthTableWidget h;
    h.setHorizontalHeaderLabels({"A", "B", "C"});
    h.setRowCount(2);
    // In a table with a header, row 0 of setCellValue is the first data row, which is row 1 for
    // cellWidget. The header caption must survive the write.
    h.setCellValue(0, 2, "v");
    EXPECT_EQ(qobject_cast<CLabel*>(h.cellWidget(1, 2))->text(), "v");
    EXPECT_EQ(qobject_cast<CLabel*>(h.cellWidget(0, 2))->text(), "C");
    h.setHorizontalHeaderColor(QPalette::Window, Qt::green);
    h.setHorizontalHeaderColor(QPalette::WindowText, Qt::red);
    h.setHorizontalHeaderColor(QPalette::Base, Qt::yellow);  // not a header role
    auto* header = qobject_cast<CLabel*>(h.cellWidget(0, 0));
    EXPECT_EQ(header->getBackgroundColor(), QColor(Qt::green));
    EXPECT_EQ(header->textColor(), QColor(Qt::red));
}

TEST(CEthTableWidgetTest, ColumnCountBelowOneIsRefused)
{
    for (int n : {0, -3}) {
        SCOPED_TRACE(n);
        CEthTableWidget t;
        t.setColumnCount(2);
        // Created after the valid call, so that only output from the refused one is collected.
        DebugCapture capture;
        DebugCapture::lines().clear();
        t.setColumnCount(n);
        EXPECT_EQ(t.columnCount(), 2);
        EXPECT_EQ(DebugCapture::lines(),
                  QStringList{"CEthTableWidget: Column count should be greater than 0."});
    }
    // The derived table reports the refusal under its own class name.
    CJuxTableWidget jux;
    DebugCapture capture;
    DebugCapture::lines().clear();
    jux.setColumnCount(0);
    EXPECT_EQ(DebugCapture::lines(),
              QStringList{"CJuxTableWidget: Column count should be greater than 0."});
}

// Without columns a row count has no effect. With columns, each call builds new cells, even if the
// count stays the same, so text and colours set earlier are lost.
TEST(CEthTableWidgetTest, RowsNeedColumnsAndAreFilledAfresh)
{
    CEthTableWidget none;
    none.setRowCount(5);
    // The qualified call reads the base class's count, which bypasses any header correction.
    EXPECT_EQ(none.QTableWidget::rowCount(), 0);

    CEthTableWidget t;
    t.setColumnCount(2);
    t.setRowCount(2);
    t.setCellValue(1, 1, "old");
    t.setCellBkColor(1, 1, Qt::red);
    t.setRowCount(2);
    EXPECT_EQ(t.cellLabel(1, 1)->text(), "");
    EXPECT_NE(t.cellLabel(1, 1)->getBackgroundColor(), QColor(Qt::red));
    // An inserted row gets its labels at once and the height follows: 3 * 28 = 84.
    t.insertRow(1);
    EXPECT_EQ(t.rowCount(), 3);
    EXPECT_NE(t.cellLabel(1, 0), nullptr);
    EXPECT_EQ(t.height(), 84);
}

TEST(CEthTableWidgetTest, CellLooks)
{
    struct Case {
        const char* name;
        bool jux;
        int column;
        QColor bg;
        QColor text;
        Qt::Alignment align;
    };
    const Case cases[] = {
        {"ethFirst", false, 0, CWidgetStyle::getColor(6), Qt::black, Qt::AlignLeft | Qt::AlignVCenter},
        {"ethOther", false, 1, QColor(), Qt::blue, Qt::AlignLeft | Qt::AlignVCenter},
        {"juxFirst", true, 0, Qt::white, Qt::black, Qt::AlignLeft | Qt::AlignVCenter},
        {"juxOther", true, 1, Qt::white, Qt::black, Qt::AlignCenter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CJuxTableWidget jux;
        CEthTableWidget eth;
        // Both kinds are set up through the base class reference, so the derived look has to come
        // about through the same calls.
        CEthTableWidget& t = c.jux ? jux : eth;
        t.setColumnCount(2);
        t.setRowCount(1);
        CLabel* cell = t.cellLabel(0, c.column);
        EXPECT_EQ(cell->getBackgroundColor(), c.bg);
        EXPECT_EQ(cell->textColor(), c.text);
        EXPECT_EQ(cell->alignment(), c.align);
        EXPECT_EQ(cell->getBorderWidth(), 1);
        EXPECT_EQ(cell->getBorderColor(), QColor(Qt::black));
    }
}

// The event table numbers its cells from 1 with the captions included: 1 to 3 are captions, and 4
// to 33 are ten rows of three data cells.
TEST(CEthEventTableTest, CaptionsCellsAndPaging)
{
    CEthEventTable table;
    EXPECT_EQ(table.m_pTab->itemLabel(1)->text(), "ID");
    EXPECT_EQ(table.m_pTab->itemLabel(2)->text(), "Date / Time");
    EXPECT_EQ(table.m_pTab->itemLabel(3)->text(), "Events");
    for (int i = 4; i <= 33; ++i)
        EXPECT_EQ(table.m_pTab->itemLabel(i)->text(), "") << i;
    EXPECT_EQ(table.m_pTab->itemLabel(1)->getBackgroundColor(), CWidgetStyle::getColor(6));
    EXPECT_EQ(table.m_pTab->itemLabel(1)->alignment(), Qt::AlignCenter);
    EXPECT_EQ(table.m_pTab->itemLabel(4)->getBackgroundColor(), QColor(Qt::white));
    EXPECT_EQ(table.m_pTab->itemLabel(5)->textColor(), QColor(Qt::black));

    table.setItemText(34, "lost");  // row 11 does not exist
    table.setItemTextColor(34, Qt::red);
    EXPECT_EQ(table.m_pTab->itemLabel(34), nullptr);

    // 658 / 3 = 219, so the columns cover 657 pixels. The page bar takes that width, while the
    // table itself keeps 658.
    table.setWidth(658);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(table.m_pTab->columnWidth(c), 219);
    EXPECT_EQ(table.m_pTab->width(), 658);
    EXPECT_EQ(table.m_pBar->size(), QSize(657, 30));
    table.setperColWidth(0, 50);
    EXPECT_EQ(table.m_pTab->columnWidth(0), 50);

    for (int i = 0; i < 3; ++i)
        table.m_pBar->addPage();
    // The middle one of three pages leaves room for a step forward. The spy is created afterwards,
    // so that this call is not counted.
    table.m_pBar->setCurrentIndex(1);
    QSignalSpy spy(&table, &CEthEventTable::currentIndexChanged);
    // A click near the right end of the 657 pixel wide bar moves on to the next page.
    QTest::mouseClick(table.m_pBar, Qt::LeftButton, {}, QPoint(650, 15));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 2);
}

TEST(CEthEventTableTest, GrabWithPageBar)
{
    CEthEventTable table;
    table.setWidth(658);
    table.setperColWidth(0, 50);
    table.setperColWidth(1, 200);
    table.setperColWidth(2, 408);
    // Index 4 is the first data cell, as the captions take 1 to 3; each event then uses three
    // indexes.
    table.setItemText(4, "1");
    table.setItemText(5, "2024-03-01 10:00:00");
    table.setItemText(6, "Config: STU-C, 4-Wire ATM, Fixed 2304, Annex B/G");
    table.setItemTextColor(6, Qt::blue);
    table.setItemText(7, "2");
    table.setItemText(8, "2024-03-01 10:00:05");
    table.setItemText(9, "Error: Pair 1, No TC was detected");
    table.setItemTextColor(9, Qt::red);
    table.m_pBar->addPage();
    table.m_pBar->addPage();
    table.show();
    ASSERT_FALSE(b500test::saveGrab(&table, "widgets", "event-table").isEmpty());
    const QImage img = table.grab().toImage();
    EXPECT_EQ(img.pixelColor(0, 14), QColor(Qt::black));  // caption cell frame
    EXPECT_EQ(img.pixelColor(25, 3), CWidgetStyle::getColor(6));
    // Eleven rows of 28 pixels, captions included, plus the page bar of 30.
    EXPECT_EQ(table.height(), 308 + 30);
}

TEST(CEthTitleTableTest, BlockOfCells)
{
    // Two columns and three rows. Rows are 22 pixels high, yet the table keeps the height of 3 *
    // 28 = 84.
    CEthTitleTable block(nullptr, "Near End", 2, 3);
    EXPECT_EQ(block.m_pTitle->text(), "Near End");
    EXPECT_EQ(block.m_pTitle->maximumHeight(), 20);
    EXPECT_EQ(block.m_pTitle->alignment(), Qt::AlignCenter);
    EXPECT_EQ(block.m_pTab->height(), 84);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(block.m_pTab->rowHeight(r), 22);
    // Index 4 is row 1, column 1, because (4 - 1) / 2 = 1 and (4 - 1) % 2 = 1.
    block.setItemText(4, "SNR");
    EXPECT_EQ(block.m_pTab->cellLabel(1, 1)->text(), "SNR");
    block.setItemTextColor(4, Qt::red);
    block.setItemAlignment(4, Qt::AlignRight);
    block.setItemTextSize(4, 12);
    EXPECT_EQ(block.m_pTab->cellLabel(1, 1)->textColor(), QColor(Qt::red));
    EXPECT_EQ(block.m_pTab->cellLabel(1, 1)->alignment(), Qt::AlignRight);
    EXPECT_EQ(block.m_pTab->cellLabel(1, 1)->textSize(), 12);
    block.setWidth(300);
    EXPECT_EQ(block.m_pTab->columnWidth(0), 150);
    EXPECT_EQ(block.m_pTitle->width(), 300);
}

TEST(CEthTitleTableTest, NoColumnsLogsAndIgnores)
{
    // The capture must exist before the block, since the message comes from its constructor.
    DebugCapture capture;
    DebugCapture::lines().clear();
    CEthTitleTable block(nullptr, "Empty", 0, 3);
    EXPECT_TRUE(DebugCapture::lines().contains("CEthTableWidget: Column count should be greater than 0."));
    // Without columns a running index cannot be turned into a row and a column, so these calls
    // must return without touching a cell.
    block.setItemText(1, "x");
    block.setItemTextColor(1, Qt::red);
    EXPECT_EQ(block.m_pTab->columnCount(), 0);
}

TEST(CEthTitleTableTest, Grab)
{
    CEthTitleTable block(nullptr, "Line Status", 3, 3);
    block.setWidth(330);
    // The empty first text is the corner above the row names. Array positions start at 0 and cell
    // indexes at 1, hence the i + 1 below.
    const char* texts[] = {"", "Near", "Far", "SNR Margin", "12 dB", "11 dB", "Attenuation", "3 dB", "4 dB"};
    for (int i = 0; i < 9; ++i)
        block.setItemText(i + 1, texts[i]);
    block.resize(330, 110);
    block.show();
    ASSERT_FALSE(b500test::saveGrab(&block, "widgets", "title-table").isEmpty());
    const QImage img = block.grab().toImage();
    EXPECT_EQ(img.pixelColor(100, 10), CWidgetStyle::getColor(6));  // title fill
    EXPECT_EQ(img.pixelColor(0, 30), QColor(Qt::black));            // cell frame
}

}  // namespace
