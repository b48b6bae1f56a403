// The multi-field setup and result rows of the test pages.
#include <QApplication>
#include <QResizeEvent>

#include <gtest/gtest.h>

#include "gui_artifacts.h"
#include "parmla5.h"
#include "parmle5.h"

namespace {

// Exercises two multi-field rows through their setters and cell getters: CParmLE5 with five
// editable fields, and CParmLa5 with one to five label cells. Both pair a name cell with value
// cells, so the tests mostly ask which cells a call reaches and how a width is shared out. Resize
// events go straight to the row with sendEvent, so a split can be checked without showing a
// window. Table cases build a fresh row each time, fontStyle feeds both style tests, and the last
// test shows a page and reads its pixels.
TEST(CParmLE5Test, Construction)
{
    CParmLE5 row("VPI/VCI", "0/35");
    EXPECT_EQ(row.type(), 0x10005u);
    EXPECT_EQ(row.text(0), "0/35");
    // The constructor's value goes to field 0 alone; the other four start empty.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(row.text(i), "");
    EXPECT_EQ(row.maximumHeight(), 28);
    EXPECT_EQ(row.nameCell()->text(), "VPI/VCI");
    EXPECT_EQ(row.nameCell()->getBackgroundColor(), CWidgetStyle::getColor(6));
    EXPECT_EQ(row.nameCell()->getBorderWidth(), 1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(row.field(i)->isBorderVisible());
        EXPECT_EQ(row.field(i)->title(), "VPI/VCI");
    }
    EXPECT_EQ(row.widgetStyle().name, "CParmLineEdit");
}

TEST(CParmLE5Test, SplitAndResplit)
{
    CParmLE5 row("Name", "");
    // 1v3 gives the name a quarter, 659 / 4 = 164 rounded down. The remaining 495 is shared by
    // five fields, 99 each.
    row.setWidth(659, Proportion1v3);
    EXPECT_EQ(row.nameCell()->maximumWidth(), 164);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(row.field(i)->maximumWidth(), 99);

    // QResizeEvent takes the new size first and the old one second. The edit row splits again from
    // the new width: 400 / 4 = 100 for the name, then 300 / 5 = 60 for each field.
    QResizeEvent resize(QSize(400, 28), QSize(659, 28));
    QApplication::sendEvent(&row, &resize);
    EXPECT_EQ(row.nameCell()->maximumWidth(), 100);
    EXPECT_EQ(row.field(4)->maximumWidth(), 60);

    row.setWidth(500, Proportion1v1);  // stores the split, leaves the cells
    EXPECT_EQ(row.maximumWidth(), 500);
    EXPECT_EQ(row.nameCell()->maximumWidth(), 100);
    QResizeEvent again(QSize(300, 28), QSize(500, 28));
    QApplication::sendEvent(&row, &again);
    EXPECT_EQ(row.nameCell()->maximumWidth(), 100);
}

TEST(CParmLE5Test, FieldsOnlyAndBadIndexes)
{
    CParmLE5 row("Name", "a");
    // Enabling and read-only are passed on to the five fields, not to the row as a whole, so the
    // name cell stays enabled.
    row.setEnable(false);
    row.setReadOnly(true);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(row.field(i)->isEnabled());
        EXPECT_TRUE(row.field(i)->isReadOnly());
    }
    EXPECT_TRUE(row.nameCell()->isEnabled());

    // Renaming changes the name cell only. The fields keep the title they got at construction.
    row.setName("Other");
    EXPECT_EQ(row.nameCell()->text(), "Other");
    EXPECT_EQ(row.field(2)->title(), "Name");

    // Without an index, isSKPActive answers for field 0, which is why it turns false here while
    // field 1 stays active.
    row.setSKPActive(0, false);
    EXPECT_FALSE(row.isSKPActive());
    EXPECT_TRUE(row.isSKPActive(1));
    row.setSKPType(CKeyPadFactory::NumKeyPad);
    // The indexed call comes after the one without an index, so field 3 ends with its own keypad
    // while field 0 keeps the numeric one.
    row.setSKPType(3, CKeyPadFactory::IPv4KeyPad);
    row.setRange(0, 255);
    EXPECT_EQ(row.field(0)->skpType(), CKeyPadFactory::NumKeyPad);
    EXPECT_EQ(row.field(3)->skpType(), CKeyPadFactory::IPv4KeyPad);
    EXPECT_EQ(row.field(4)->rangeMax(), 255);
    row.setEchoMode(1, QLineEdit::Password);
    EXPECT_EQ(row.field(1)->echoMode(), QLineEdit::Password);

    // Outside 0..4 nothing happens.
    row.setText(5, "x");
    row.setText(-1, "x");
    row.setSKPType(7, CKeyPadFactory::HexKeyPad);
    row.setSKPActive(9, false);
    row.setEchoMode(5, QLineEdit::Password);
    row.setTextColor(6, Qt::red, FieldValue);
    // Getters answer a bad index with an empty string, false or nullptr. A caller cannot tell that
    // false from a field whose keypad was switched off, and must check field() for null before
    // using it.
    EXPECT_EQ(row.text(5), "");
    EXPECT_FALSE(row.isSKPActive(5));
    EXPECT_EQ(row.field(5), nullptr);
}

TEST(CParmLE5Test, FlagsChooseTheCells)
{
    struct Case {
        const char* name;
        FieldFlag flag;
        bool nameColoured;
        bool fieldColoured;
        int nameBorder;
        bool fieldBorder;
    };
    // The table expects FieldFlag(3) to act exactly like FieldName, so a flag that is neither
    // FieldValue nor FieldAll lands on the name cell.
    const Case cases[] = {
        {"name", FieldName, true, false, 0, true},
        {"value", FieldValue, false, true, 1, false},
        {"all", FieldAll, true, true, 0, false},
        {"other", FieldFlag(3), true, false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CParmLE5 row("N", "");
        // Text colour takes an index and touches one field, so field 1 must not turn red even with
        // FieldAll. Background and border have no index.
        row.setTextColor(2, Qt::red, c.flag);
        row.setBackgroundColor(Qt::green, c.flag);
        row.setBorderVisible(false, c.flag);
        EXPECT_EQ(row.nameCell()->textColor() == QColor(Qt::red), c.nameColoured);
        EXPECT_EQ(row.field(2)->textColor() == QColor(Qt::red), c.fieldColoured);
        EXPECT_NE(row.field(1)->textColor(), QColor(Qt::red));
        EXPECT_EQ(row.nameCell()->getBackgroundColor() == QColor(Qt::green), c.flag != FieldValue);
        // A hidden border reads as width 0 on the name label but as isBorderVisible() false on an
        // edit field, hence the two kinds of expected value.
        EXPECT_EQ(row.nameCell()->getBorderWidth(), c.nameBorder);
        EXPECT_EQ(row.field(0)->isBorderVisible(), c.fieldBorder);
    }
}

// Makes one style entry per pair and keeps their order, which CParmLa5 depends on because a later
// entry can replace an earlier one. The differing point sizes show which entry reached a cell.
WidgetStyle fontStyle(std::initializer_list<std::pair<Style::Field, int>> entries)
{
    WidgetStyle ws;
    ws.name = "Test";
    for (const auto& e : entries) {
        Style s;
        s.field = e.first;
        s.font = QFont("DejaVu Sans", e.second);
        ws.styles << s;
    }
    return ws;
}

TEST(CParmLE5Test, WidgetStyle)
{
    CParmLE5 row("N", "");
    // FieldAll stands last with size 20, so it would replace both other sizes if the edit row
    // applied it.
    row.setWidgetStyle(fontStyle({{Style::FieldName, 11}, {Style::FieldValue, 12}, {Style::FieldAll, 20}}));
    EXPECT_EQ(row.nameCell()->font().pointSize(), 11);  // the FieldAll entry is not used
    EXPECT_EQ(row.field(3)->font().pointSize(), 12);
    // With automatic styling off, a new style is neither applied nor stored: the font stays at 11
    // and widgetStyle() still holds the three earlier entries.
    row.setAutoStyleEnabled(false);
    row.setWidgetStyle(fontStyle({{Style::FieldName, 15}}));
    EXPECT_EQ(row.nameCell()->font().pointSize(), 11);
    EXPECT_EQ(row.widgetStyle().styles.size(), 3);
}

TEST(CParmLa5Test, ConstructionAndClamping)
{
    struct Case {
        int asked;
        int cells;
    };
    // The requested count is clamped to 1..5: 7 becomes 5, while 0 and -3 become 1, so value cell
    // 0 exists in every case.
    for (const Case c : {Case{2, 2}, Case{5, 5}, Case{7, 5}, Case{0, 1}, Case{-3, 1}}) {
        SCOPED_TRACE(c.asked);
        CParmLa5 row("SNR", "12", nullptr, c.asked);
        EXPECT_EQ(row.valueCount(), c.cells);
        EXPECT_EQ(row.type(), 0x10004u);
        EXPECT_EQ(row.text(), "12");
        EXPECT_NE(row.valueCell(c.cells - 1), nullptr);
        EXPECT_EQ(row.valueCell(c.cells), nullptr);
        EXPECT_EQ(row.valueCell(0)->textColor(), QColor(Qt::blue));
        EXPECT_EQ(row.valueCell(0)->getBackgroundColor(), QColor(Qt::white));
        // Writing one past the last cell must be ignored; these two calls pass simply by
        // returning.
        row.setText(c.cells, "past the end");
        row.setTextColor(c.cells, Qt::red);
    }
}

TEST(CParmLa5Test, Split)
{
    struct Case {
        int cells;
        int each;
    };
    // The cells share the 495 left beside the name, rounded down: 495 / 2 = 247, 495 / 4 = 123,
    // 495 / 5 = 99.
    for (const Case c : {Case{2, 247}, Case{4, 123}, Case{5, 99}}) {
        SCOPED_TRACE(c.cells);
        CParmLa5 row("N", "", nullptr, c.cells);
        row.setWidth(659, Proportion1v3);
        EXPECT_EQ(row.nameCell()->maximumWidth(), 164);
        for (int i = 0; i < c.cells; ++i)
            EXPECT_EQ(row.valueCell(i)->maximumWidth(), c.each);
        // Resizing keeps the cells: the result row does not re-split.
        QResizeEvent resize(QSize(400, 28), QSize(659, 28));
        QApplication::sendEvent(&row, &resize);
        EXPECT_EQ(row.nameCell()->maximumWidth(), 164);
    }
}

TEST(CParmLa5Test, Height)
{
    CParmLa5 row("N", "", nullptr, 3);
    // A negative height yields the standard 28, whereas 0 is taken literally and collapses the row
    // and its cells.
    row.setHeight(-1);
    EXPECT_EQ(row.maximumHeight(), 28);
    EXPECT_EQ(row.valueCell(2)->maximumHeight(), 28);
    row.setHeight(0);
    EXPECT_EQ(row.maximumHeight(), 0);
    EXPECT_EQ(row.nameCell()->maximumHeight(), 0);
    EXPECT_EQ(row.valueCell(2)->maximumHeight(), 0);
}

TEST(CParmLa5Test, FlagsChooseTheCells)
{
    struct Case {
        const char* name;
        FieldFlag flag;
        bool nameHit;
        bool valuesHit;
    };
    const Case cases[] = {
        {"name", FieldName, true, false},
        {"value", FieldValue, false, true},
        {"all", FieldAll, true, true},
        {"other", FieldFlag(3), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CParmLa5 row("N", "", nullptr, 2);
        row.setTextColor(Qt::red, c.flag);
        row.setBackgroundColor(Qt::green, c.flag);
        row.setBorderColor(Qt::yellow, c.flag);
        row.setBorderVisible(false, c.flag);
        row.setAlignment(Qt::AlignRight, c.flag);
        // Sorting the cells by expected outcome lets one set of checks serve all four flags.
        std::vector<CLabel*> hit, missed;
        (c.nameHit ? hit : missed).push_back(row.nameCell());
        for (int i = 0; i < 2; ++i)
            (c.valuesHit ? hit : missed).push_back(row.valueCell(i));
        for (CLabel* cell : hit) {
            EXPECT_EQ(cell->textColor(), QColor(Qt::red));
            EXPECT_EQ(cell->getBackgroundColor(), QColor(Qt::green));
            EXPECT_EQ(cell->getBorderColor(), QColor(Qt::yellow));
            EXPECT_EQ(cell->getBorderWidth(), 0);
            EXPECT_EQ(cell->alignment(), Qt::AlignRight);
        }
        for (CLabel* cell : missed) {
            EXPECT_NE(cell->textColor(), QColor(Qt::red));
            EXPECT_EQ(cell->getBorderWidth(), 1);
        }
    }
    CParmLa5 row("N", "", nullptr, 2);
    row.setBorderWidth(3);
    row.setWrapMode(CLabel::WordWrap);
    EXPECT_EQ(row.nameCell()->getBorderWidth(), 3);
    EXPECT_EQ(row.valueCell(1)->getBorderWidth(), 3);
    // The width goes to the name and value cells; the row's own frame stays at 0, so its getter
    // does not return what was set.
    EXPECT_EQ(row.getBorderWidth(), 0);
    EXPECT_EQ(row.valueCell(1)->wrapMode(), CLabel::WordWrap);
    EXPECT_EQ(row.nameCell()->wrapMode(), CLabel::NoWrap);
    // setFont reaches the name cell only, the reverse of setWrapMode, which reaches only the
    // values.
    row.setFont(QFont("DejaVu Sans", 16));
    EXPECT_EQ(row.nameCell()->font().pointSize(), 16);
    EXPECT_NE(row.valueCell(0)->font().pointSize(), 16);
}

TEST(CParmLa5Test, WidgetStyle)
{
    CParmLa5 row("N", "", nullptr, 2);
    // Entries apply in order: the values get 12 and then 14 from FieldAll, and the name gets 14
    // and then 11. With FieldName first, FieldAll would replace it.
    row.setWidgetStyle(fontStyle({{Style::FieldValue, 12}, {Style::FieldAll, 14}, {Style::FieldName, 11}}));
    EXPECT_EQ(row.nameCell()->font().pointSize(), 11);
    EXPECT_EQ(row.valueCell(1)->font().pointSize(), 14);
    row.setAutoStyleEnabled(false);
    row.setWidgetStyle(fontStyle({{Style::FieldAll, 20}}));
    EXPECT_EQ(row.valueCell(1)->font().pointSize(), 14);
    EXPECT_EQ(row.widgetStyle().styles.size(), 3);
}

TEST(MultiFieldRows, Grab)
{
    CWidget page;
    page.setSize(659, 100);
    page.setBackgroundColor(Qt::white);
    // The page is the parent of the rows and deletes them when it goes out of scope.
    auto* le5 = new CParmLE5("VPI/VCI 1", "0", &page);
    le5->setText(1, "35");
    le5->setWidth(659, Proportion1v3);
    auto* la2 = new CParmLa5("SNR Margin", "12.5", &page, 2);
    la2->setText(1, "11.0");
    la2->setWidth(659, Proportion1v3);
    la2->move(0, 32);
    auto* la5 = new CParmLa5("Errors", "0", &page, 5);
    for (int i = 1; i < 5; ++i)
        la5->setText(i, QString::number(i));
    la5->setWidth(659, Proportion1v3);
    la5->move(0, 64);
    page.show();
    ASSERT_FALSE(b500test::saveGrab(&page, "widgets", "parm-rows-1v3").isEmpty());
    const QImage img = page.grab().toImage();
    // Reads the left frame of the first name cell, then a point inside it near the top edge.
    EXPECT_EQ(img.pixelColor(0, 10), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(80, 3), CWidgetStyle::getColor(6));
    // The second row starts at y = 32, so y = 42 lies inside it, and x = 164 is the first column
    // after the 164 pixel name cell.
    EXPECT_EQ(img.pixelColor(164, 42), QColor(Qt::black));  // first value cell frame
}

}  // namespace
