// The touch line edit and combo box, and the labelled rows built on them.
#include <QSignalSpy>
#include <QTest>
#include <climits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "ckeypadfactory.h"
#include "cpagelistwidget.h"
#include "ethcombobox.h"
#include "ethlabel.h"
#include "ethlineedit.h"
#include "ethparmcombobox.h"
#include "ethparmline.h"
#include "ethparmlineedit.h"
#include "ethparmlineeditcombo.h"
#include "gui_artifacts.h"

namespace {

using KP = CKeyPadFactory;

// The arguments of one keypad call, kept so that a test can compare them after the click.
struct Request {
    QString title;
    QString text;
    KP::KeyPadType type;
    int min, max;
};

// Replaces the keypad's reply with a scripted one: a click on a line edit records the request here
// and gets back whatever answer holds. With answer left empty, the keypad returns no text.
class Keypad : public testing::Test {
protected:
    void SetUp() override
    {
        KP::setScriptedAnswer([this](const QString& title, const QString& text, KP::KeyPadType type,
                                     int min, int max) -> std::optional<QString> {
            requests.push_back({title, text, type, min, max});
            return answer;
        });
    }
    // The scripted callback captures this fixture, so it must be removed before the fixture is
    // destroyed; otherwise the factory would keep a callback with a dangling pointer into the next
    // test.
    void TearDown() override { KP::setScriptedAnswer(nullptr); }

    std::vector<Request> requests;
    std::optional<QString> answer;
};

TEST_F(Keypad, LineEditHandsTheKeypadItsSettings)
{
    struct Case {
        const char* name;
        std::function<void(CEthLineEdit&)> setup;
        QString title;
        KP::KeyPadType type;
        int min, max;
    };
    // Two rows are easy to misread. A range given as text leaves the integer bounds passed to the
    // keypad at INT_MIN and INT_MAX, and asking for the file name keypad yields the general one.
    const Case cases[] = {
        {"fresh", [](CEthLineEdit&) {}, "", KP::GenKeyPad, INT_MIN, INT_MAX},
        {"intRange", [](CEthLineEdit& e) { e.setRange(0, 255); e.setTitle("Octet"); }, "Octet",
         KP::GenKeyPad, 0, 255},
        {"textRangeKeepsIntBounds", [](CEthLineEdit& e) { e.setRange("1", "9"); }, "", KP::GenKeyPad,
         INT_MIN, INT_MAX},
        {"ipv4", [](CEthLineEdit& e) { e.setSKPType(KP::IPv4KeyPad); }, "", KP::IPv4KeyPad, INT_MIN,
         INT_MAX},
        {"fileNameBecomesGeneral", [](CEthLineEdit& e) { e.setSKPType(KP::FileNameKeyPad); }, "",
         KP::GenKeyPad, INT_MIN, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list belongs to the fixture and outlives each pass of the loop; without this the
        // second case would find two requests.
        requests.clear();
        CEthLineEdit edit;
        c.setup(edit);
        QTest::mouseClick(&edit, Qt::LeftButton);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].title, c.title);
        EXPECT_EQ(requests[0].type, c.type);
        EXPECT_EQ(requests[0].min, c.min);
        EXPECT_EQ(requests[0].max, c.max);
    }
    // The text range did not reach the keypad's integer bounds above, so check that the edit
    // itself keeps it and reports it as enabled.
    CEthLineEdit edit;
    edit.setRange("1", "9");
    EXPECT_TRUE(edit.isRangeEnabled());
    EXPECT_EQ(edit.minStr(), "1");
    EXPECT_EQ(edit.maxStr(), "9");
    EXPECT_EQ(edit.maximumHeight(), 28);
}

// Closing the keypad with an answer emits textEdited even if the text is the same, whereas
// textChanged needs a real difference. A listener that must know about every confirmed entry
// therefore has to use textEdited.
TEST_F(Keypad, LineEditSignalsOnClose)
{
    CEthLineEdit edit;
    edit.setText("7");
    QSignalSpy changed(&edit, &QLineEdit::textChanged);
    QSignalSpy edited(&edit, &QLineEdit::textEdited);
    answer = QString("7");  // closed without a change
    QTest::mouseClick(&edit, Qt::LeftButton);
    EXPECT_EQ(changed.count(), 0);
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).toString(), "7");
    // 8 differs from the current 7, so this time both signals fire and the counts become 1 and 2.
    answer = QString("8");
    QTest::mouseClick(&edit, Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(edited.count(), 2);

    // With the keypad switched off a click neither opens it nor reports an edit, so the count
    // stays at 2.
    edit.setSKPActive(false);
    requests.clear();
    QTest::mouseClick(&edit, Qt::LeftButton);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(edited.count(), 2);
}

// The rows the combo box itself holds, which a filter may have reduced.
QStringList entries(const QComboBox& box)
{
    QStringList e;
    for (int i = 0; i < box.count(); ++i)
        e << box.itemText(i);
    return e;
}

// The texts offered by the picker. Its visible items are indexes into the complete list from
// items(), not into the rows of the box, so they are looked up there.
QStringList pickerShows(CEthComboBox& box)
{
    QStringList shown;
    for (int i : box.itemListWidget()->visibleItems())
        shown << box.items().at(i);
    return shown;
}

TEST(CEthComboBoxTest, AddItemsReportsTheFirstEntryOnce)
{
    CEthComboBox box;
    // currentValueChanged has an int and a text overload, so the one to watch must be named.
    QSignalSpy text(&box, qOverload<const QString&>(&CEthComboBox::currentValueChanged));
    box.addItems({"A", "B"});
    EXPECT_EQ(entries(box), (QStringList{"A", "B"}));
    ASSERT_EQ(text.count(), 1);
    EXPECT_EQ(text.at(0).at(0).toString(), "A");
    // The current text is still A after the second call, so there is nothing new to report.
    box.addItems({"A", "B"});
    EXPECT_EQ(text.count(), 1);
}

// Each case starts from the same five items and applies one action. The expected index always
// counts in the complete list, even when the box holds fewer rows: with only B and D visible, D
// has index 3 and not 1.
TEST(CEthComboBoxTest, FiltersOverFiveItems)
{
    const QStringList abcde{"A", "B", "C", "D", "E"};
    struct Case {
        const char* name;
        std::function<void(CEthComboBox&)> act;
        QStringList entries;
        QString currentEntry;
        int currentIndex;
        QStringList picker;
    };
    // Hiding items by index thins out the picker but leaves the box's rows alone, while setting
    // the visible items reduces both. A single visible text that is not in the list is shown
    // anyway, with index 0 and an empty picker. Indexes outside 0 to 4 end at entry 0.
    const Case cases[] = {
        {"invisible1and3", [](CEthComboBox& b) { b.setInvisibleItems({1, 3}, 0); }, abcde, "A", 0,
         {"A", "C", "E"}},
        {"visibleBandD", [](CEthComboBox& b) { b.setVisibleItems(QStringList{"B", "D"}, 3); },
         {"B", "D"}, "D", 3, {"B", "D"}},
        {"visibleItemC", [](CEthComboBox& b) { b.setVisibleItem("C"); }, {"C"}, "C", 2, {"C"}},
        {"visibleItemZ", [](CEthComboBox& b) { b.setVisibleItem("Z"); }, {"Z"}, "Z", 0, {}},
        {"indexBelow", [](CEthComboBox& b) { b.setCurrentIndex(-1); }, abcde, "A", 0, abcde},
        {"indexAbove", [](CEthComboBox& b) { b.setCurrentIndex(5); }, abcde, "A", 0, abcde},
        {"hiddenItem",
         [](CEthComboBox& b) {
             b.setVisibleItems(QStringList{"B", "D"}, 0);
             // Item 4 is E, which the filter removed: the index is taken over, but the box goes on
             // showing B.
             b.setCurrentIndex(4);
         },
         {"B", "D"}, "B", 4, {"B", "D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CEthComboBox box;
        box.addItems(abcde);
        c.act(box);
        EXPECT_EQ(entries(box), c.entries);
        EXPECT_EQ(box.currentText(), c.currentEntry);
        EXPECT_EQ(box.currentIndex(), c.currentIndex);
        EXPECT_EQ(pickerShows(box), c.picker);
    }
}

// Two ways of counting meet here. getItemData takes a row of the filtered box, in the order the
// filter was given, while currentIndex counts in the complete list.
TEST(CEthComboBoxTest, DataFollowsItsTextThroughAFilter)
{
    CEthComboBox box;
    const stEthComboBoxParam params[] = {{"A", 10}, {"B", 20}, {"C", 30}};
    box.addItems(params, 3);
    EXPECT_EQ(box.getItemData(1), 20);
    box.setVisibleItems(QStringList{"C", "A"}, 0);
    // After the filter row 0 is C and row 1 is A, so their values are 30 and 10.
    EXPECT_EQ(box.getItemData(0), 30);
    EXPECT_EQ(box.getItemData(1), 10);
    // The value 10 belongs to A, which is row 1 of the filtered box but index 0 of the complete
    // list.
    box.setCurrentDataIndex(10);
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(box.currentText(), "A");
    box.setCurrentDataIndex(20);  // B is filtered out: nothing changes
    EXPECT_EQ(box.currentIndex(), 0);
    // No item has this value, so the selection stays as it is.
    box.setCurrentDataIndex(99);
    EXPECT_EQ(box.currentIndex(), 0);
}

TEST(CEthComboBoxTest, PickerOpensAtItsPlaceAndPicksSignalInOrder)
{
    CEthComboBox box;
    box.addItems({"A", "B", "C"});
    box.setCurrentIndex(1);
    box.showPopup();
    CPageListWidget* picker = box.itemListWidget();
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->pos(), QPoint(330, 240));
    EXPECT_EQ(picker->currentIndex(), 1);
    // All three handlers write to one list, because separate spies would give the counts but not
    // the order between the signals.
    std::vector<QString> order;
    QObject::connect(&box, qOverload<int>(&CEthComboBox::currentValueChanged),
                     [&](int i) { order.push_back("value " + QString::number(i)); });
    QObject::connect(&box, qOverload<int>(&QComboBox::activated),
                     [&](int i) { order.push_back("activated " + QString::number(i)); });
    QObject::connect(&box, &CEthComboBox::currentItemActivated,
                     [&](int i) { order.push_back("item " + QString::number(i)); });
    // The point lies 5 pixels into the fourth row and picks entry 2, since the first row of the
    // picker is not an entry.
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(20, CPageListWidget::RowHeight * 3 + 5));
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(box.currentIndex(), 2);
    EXPECT_EQ(box.currentText(), "C");
    EXPECT_EQ(order, (std::vector<QString>{"value 2", "activated 2", "item 2"}));
}

TEST(CEthComboBoxTest, OutOfRangePicksAndEmptyBoxesAreHarmless)
{
    CEthComboBox box;
    box.setCurrentIndex(3);  // no items: only the index is reset
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(box.count(), 0);
    box.addItems({"A", "B"});
    // Starting at 1 and not 0 makes a mistaken reset to the first entry visible in the last check.
    box.setCurrentIndex(1);
    QSignalSpy value(&box, qOverload<int>(&CEthComboBox::currentValueChanged));
    // The slot is called by name, and invokeMethod returns false if no such slot exists. Asserting
    // on it keeps the test from passing merely because nothing was called.
    ASSERT_TRUE(QMetaObject::invokeMethod(&box, "changeCurrentItem", Q_ARG(int, 9)));
    ASSERT_TRUE(QMetaObject::invokeMethod(&box, "changeCurrentItem", Q_ARG(int, -1)));
    EXPECT_EQ(value.count(), 0);
    EXPECT_EQ(box.currentIndex(), 1);
}

// Checks how each kind of row divides its width among its cells. Equal shares are integer
// divisions, so a remainder stays unused: 301 gives two cells of 150, and 201 gives 100.
TEST(LabelledRows, Widths)
{
    CEthParmLineEdit edit("Name", "x");
    edit.setWidth(301);
    EXPECT_EQ(edit.nameCell()->maximumWidth(), 150);
    EXPECT_EQ(edit.lineEdit()->maximumWidth(), 150);

    CParmLineEditCombo combo("Name", "1", {"a", "b"}, "");
    combo.setWidth(300);
    EXPECT_EQ(combo.nameCell()->maximumWidth(), 100);
    EXPECT_EQ(combo.lineEdit()->maximumWidth(), 100);
    EXPECT_EQ(combo.comboBox()->maximumWidth(), 100);
    // With one width per cell the row takes their sum, 50 + 60 + 70 = 180.
    combo.setWidth(50, 60, 70);
    EXPECT_EQ(combo.maximumWidth(), 180);
    EXPECT_EQ(combo.comboBox()->maximumWidth(), 70);

    // A row created inside a parent takes its width from it: the name gets half of 640, and the
    // edit and the combo box share the other half, 160 each.
    QWidget parent;
    parent.resize(640, 100);
    CParmLineEditCombo inParent("Name", "1", {"a", "b"}, "B", &parent);
    EXPECT_EQ(inParent.nameCell()->maximumWidth(), 320);
    EXPECT_EQ(inParent.lineEdit()->maximumWidth(), 160);
    EXPECT_EQ(inParent.comboBox()->maximumWidth(), 160);
    EXPECT_EQ(inParent.comboBox()->currentIndex(), 1);  // "B" matches "b"

    CEthParmLine line("Name", "v");
    line.setWidth(201);
    EXPECT_EQ(line.valueCell()->maximumWidth(), 100);
    CEthParmComboBox box("Name", {"a"}, "");
    box.setWidth(120, 80);
    EXPECT_EQ(box.maximumWidth(), 200);
    EXPECT_EQ(box.nameCell()->maximumWidth(), 120);
}

// The default text is matched without regard to case and the first match wins: efm selects EFM at
// 1, although the exact spelling stands at 3. An empty or unknown default selects entry 0.
TEST(LabelledRows, ComboRowDefaultIgnoresCase)
{
    struct Case {
        const char* name;
        QString def;
        int expect;
    };
    const Case cases[] = {{"case", "efm", 1}, {"empty", "", 0}, {"unknown", "VDSL", 0}, {"exact", "IMA", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CEthParmComboBox row("Mode", {"ATM", "EFM", "IMA", "efm"}, c.def);
        EXPECT_EQ(row.currentIndex(), c.expect);
    }
}

// The row passes on the picks of its inner combo box. Starting at ATM makes the pick of entry 2 a
// real change, so both signals are due, the change first.
TEST(LabelledRows, ComboRowPickSignalsChangeThenActivated)
{
    CEthParmComboBox row("Mode", {"ATM", "EFM", "IMA"}, "ATM");
    std::vector<QString> order;
    QObject::connect(&row, &CEthParmComboBox::currentIndexChanged,
                     [&](int i) { order.push_back("changed " + QString::number(i)); });
    QObject::connect(&row, &CEthParmComboBox::activated,
                     [&](int i) { order.push_back("activated " + QString::number(i)); });
    row.comboBox()->showPopup();
    QTest::mouseClick(row.comboBox()->itemListWidget(), Qt::LeftButton, {},
                      QPoint(20, CPageListWidget::RowHeight * 3 + 5));
    EXPECT_EQ(order, (std::vector<QString>{"changed 2", "activated 2"}));
    EXPECT_EQ(row.currentText(), "IMA");
}

// In a line edit row the name also serves as the keypad title, so renaming the row changes both.
// In a combo row setName changes the name cell, but the picker keeps the title it got at
// construction.
TEST_F(Keypad, RowNamesAndTitles)
{
    CEthParmLineEdit edit("Old", "1");
    edit.setName("New");
    EXPECT_EQ(edit.nameCell()->text(), "New");
    QTest::mouseClick(edit.lineEdit(), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "New");

    CEthParmComboBox combo("Old", {"a"}, "");
    combo.setName("New");
    EXPECT_EQ(combo.nameCell()->text(), "New");
    EXPECT_EQ(combo.comboBox()->itemListWidget()->title(), "Old");

    // The first click had no answer and left the text at 1. This one returns 2, which the row must
    // store and pass on through its own signal.
    QSignalSpy edited(&edit, &CEthParmLineEdit::textEdited);
    answer = QString("2");
    QTest::mouseClick(edit.lineEdit(), Qt::LeftButton);
    EXPECT_EQ(edited.count(), 1);
    EXPECT_EQ(edit.text(), "2");
}

// The field flag decides which cells of a row a setter touches. Each narrow call is followed by a
// look at the other cell, to show that it kept its earlier value.
TEST(LabelledRows, ColoursByFlag)
{
    CEthParmLine line("N", "v");
    line.setBackgroundColor(Qt::red, CEthParmLine::FieldAll);
    EXPECT_EQ(line.nameCell()->getBackgroundColor(), QColor(Qt::red));
    EXPECT_EQ(line.valueCell()->getBackgroundColor(), QColor(Qt::red));
    line.setTextColor(Qt::green, CEthParmLine::FieldValue);
    EXPECT_EQ(line.valueCell()->textColor(), QColor(Qt::green));
    EXPECT_EQ(line.nameCell()->textColor(), QColor(Qt::black));

    CEthParmLineEdit edit("N", "v");
    edit.setBackgroundColor(Qt::red, CEthParmLineEdit::FieldValue);
    // Colour 6 is the name cell's standard fill, which a call for the value cell must not replace.
    EXPECT_EQ(edit.nameCell()->getBackgroundColor(), CWidgetStyle::getColor(6));
    edit.setBackgroundColor(Qt::red, CEthParmLineEdit::FieldAll);
    EXPECT_EQ(edit.nameCell()->getBackgroundColor(), QColor(Qt::red));

    CEthParmComboBox combo("N", {"a"}, "");
    combo.setBorderVisible(false, FieldValue);
    EXPECT_EQ(combo.nameCell()->getBorderWidth(), 1);
    combo.setBorderVisible(false, FieldName);
    EXPECT_EQ(combo.nameCell()->getBorderWidth(), 0);
}

// With automatic styling off, a new widget style is ignored as a whole: neither its name nor its
// colours arrive.
TEST(LabelledRows, StyleOffKeepsEverything)
{
    WidgetStyle ws;
    Style name;
    name.field = Style::FieldName;
    name.font = QFont("DejaVu Sans", 17);
    name.backgroundColor = Qt::yellow;
    name.foregroundColor = Qt::red;
    ws.name = "Other";
    // The style has an entry for the name field alone, so the checks below look at name cells.
    ws.styles = {name};

    CEthParmComboBox combo("N", {"a"}, "");
    const WidgetStyle before = combo.widgetStyle();
    combo.setAutoStyleEnabled(false);
    combo.setWidgetStyle(ws);
    EXPECT_EQ(combo.widgetStyle().name, before.name);
    EXPECT_EQ(combo.nameCell()->getBackgroundColor(), CWidgetStyle::getColor(6));

    // The counterpart with automatic styling left on: the same style must take effect here, which
    // shows that the combo row ignored a style that works.
    CEthParmLineEdit edit("N", "v");
    edit.setWidgetStyle(ws);
    EXPECT_EQ(edit.widgetStyle().name, "Other");
    EXPECT_EQ(edit.nameCell()->getBackgroundColor(), QColor(Qt::yellow));
    EXPECT_EQ(edit.nameCell()->textColor(), QColor(Qt::red));
    EXPECT_EQ(edit.nameCell()->font().pointSize(), 17);
}

// Draws one row of each kind on a page and saves the picture. The test fails only if no picture
// could be saved; the look itself is not compared.
TEST(LabelledRows, Grab)
{
    QWidget page;
    page.resize(640, 140);
    page.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, Qt::white);
    page.setPalette(pal);
    // The rows are children of the page, which deletes them when it goes out of scope, so they are
    // not deleted here.
    auto* edit = new CEthParmLineEdit("IP address", "192.168.1.10", &page);
    edit->setWidth(400);
    auto* line = new CEthParmLine("Link", "Data", &page);
    line->setWidth(400);
    line->move(0, 32);
    // The default differs from the second entry only in case and should select it.
    auto* combo = new CEthParmComboBox("Annex", {"Annex A/F", "Annex B/G"}, "annex b/g", &page);
    combo->setWidth(400);
    combo->move(0, 64);
    // No width is set here, so this row takes it from the 640 pixel wide page.
    auto* both = new CParmLineEditCombo("Rate", "2304", {"kbit/s", "Mbit/s"}, "", &page);
    both->move(0, 96);
    page.show();
    ASSERT_FALSE(b500test::saveGrab(&page, "widgets", "labelled-rows").isEmpty());
}

}  // namespace
