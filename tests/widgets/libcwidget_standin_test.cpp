// The chassis library's keypad, line edit, page bar, item picker, platform
// rows, message box and pages.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "ciptoolswidget.h"
#include "cgraphicsview.h"
#include "ckeypaddialog.h"
#include "ckeypadfactory.h"
#include "clineedit.h"
#include "cmessagebox.h"
#include "cpagebar.h"
#include "cpagelistwidget.h"
#include "cparmcombobox.h"
#include "cparmlabel.h"
#include "cparmlineedit.h"
#include "gui_artifacts.h"
#include "gui_util.h"

namespace {

using KP = CKeyPadFactory;

// One keypad request as the script received it. The bounds are those that arrived, so a call
// without a range shows up as INT_MIN to INT_MAX.
struct KeypadRequest {
    QString title;
    QString text;
    KP::KeyPadType type;
    int min;
    int max;
};

// Answers every keypad request from a script and records the requests.
class ScriptedKeypad : public testing::Test {
protected:
    void SetUp() override
    {
        // Clears a value inherited from the shell, so that the environment cannot take part in
        // answering the requests.
        unsetenv("CKEYPAD_AUTO");
        // The handler captures the fixture and reads the answer at the time of the request, so a
        // test can change it between two calls. An empty optional means that the user cancelled.
        KP::setScriptedAnswer([this](const QString& title, const QString& text, KP::KeyPadType type,
                                     int min, int max) -> std::optional<QString> {
            requests.push_back({title, text, type, min, max});
            return answer;
        });
    }
    void TearDown() override
    {
        // The handler is shared by later tests and holds a pointer to this fixture, so it has to
        // be removed before the fixture is destroyed.
        KP::setScriptedAnswer(nullptr);
        unsetenv("CKEYPAD_AUTO");
    }

    std::vector<KeypadRequest> requests;
    // Empty at the start, so a test that sets nothing gets a cancelled keypad.
    std::optional<QString> answer;
};

// Follows one accepted and two cancelled calls. A cancel hands back the original text, so a caller
// that needs to tell it from an unchanged entry has to look at the flag, which may also be left
// out.
TEST_F(ScriptedKeypad, AnswerAndCancelReachTheCaller)
{
    bool accepted = false;
    answer = QString("new");
    EXPECT_EQ(KP::accessKeyPad("T", "old", KP::NumKeyPad, 1, 9, nullptr, &accepted), "new");
    EXPECT_TRUE(accepted);
    answer = std::nullopt;
    EXPECT_EQ(KP::accessKeyPad("T", "old", KP::GenKeyPad, nullptr, &accepted), "old");
    EXPECT_FALSE(accepted);
    EXPECT_EQ(KP::accessKeyPad("T", "old", KP::GenKeyPad), "old");
    // Stops the test if a request is missing, because the next lines index into the vector.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].min, 1);
    EXPECT_EQ(requests[0].max, 9);
    EXPECT_EQ(requests[1].min, INT_MIN);
    EXPECT_EQ(requests[1].max, INT_MAX);
}

TEST(KeypadAuto, EnvironmentAcceptsOrCancelsAtOnce)
{
    // Removes the scripted handler so that the environment variable decides the answer.
    KP::setScriptedAnswer(nullptr);
    for (const char* mode : {"accept", "cancel"}) {
        SCOPED_TRACE(mode);
        setenv("CKEYPAD_AUTO", mode, 1);
        // Starts with the wrong value for each mode, false for accept and true for cancel, so the
        // call must really write the flag. The text cannot show the difference because it is
        // "kept" both times.
        bool accepted = !std::strcmp(mode, "cancel");
        EXPECT_EQ(KP::accessKeyPad("T", "kept", KP::FileNameKeyPad, 0, 100, nullptr, &accepted), "kept");
        EXPECT_EQ(accepted, !std::strcmp(mode, "accept"));
    }
    unsetenv("CKEYPAD_AUTO");
}

// The meaning of min and max depends on the type. For numbers they bound the value, so 256 fails
// against 255. For file names max bounds the length, so 101 letters fail against 100. The address,
// hex, binary and general cases pass 0 and 0, and valid text is still accepted. An empty text is
// refused as a number but accepted as a file name.
TEST(KeypadRules, WhatOkAccepts)
{
    struct Case {
        const char* name;
        QString text;
        KP::KeyPadType type;
        int min, max;
        bool ok;
    };
    const Case cases[] = {
        {"numInside", "42", KP::NumKeyPad, 0, 255, true},
        {"numAbove", "256", KP::NumKeyPad, 0, 255, false},
        {"numBelow", "-1", KP::NumKeyPad, 0, 255, false},
        {"numNegativeAllowed", "-5", KP::NumKeyPad, -10, 10, true},
        {"numEmpty", "", KP::NumKeyPad, 0, 255, false},
        {"numLetters", "4a", KP::NumKeyPad, 0, 255, false},
        {"numHuge", "99999999999", KP::NumKeyPad, INT_MIN, INT_MAX, false},
        {"ipv4", "192.168.1.10", KP::IPv4KeyPad, 0, 0, true},
        {"ipv4Octet", "1.2.3.256", KP::IPv4KeyPad, 0, 0, false},
        {"ipv4Short", "1.2.3", KP::IPv4KeyPad, 0, 0, false},
        {"fileName", "line 7 result", KP::FileNameKeyPad, 0, 100, true},
        {"fileNameNonAscii", QString::fromUtf8("Prüfung_ö"), KP::FileNameKeyPad, 0, 100, true},
        {"fileNameSlash", "a/b", KP::FileNameKeyPad, 0, 100, false},
        {"fileNameBackslash", "a\\b", KP::FileNameKeyPad, 0, 100, false},
        {"fileNameStar", "a*", KP::FileNameKeyPad, 0, 100, false},
        {"fileNameQuote", "a\"b", KP::FileNameKeyPad, 0, 100, false},
        {"fileNameControl", QString("a") + QChar(0x07), KP::FileNameKeyPad, 0, 100, false},
        {"fileNameDot", ".hidden", KP::FileNameKeyPad, 0, 100, false},
        {"fileNameBlank", " lead", KP::FileNameKeyPad, 0, 100, false},
        {"fileNameTooLong", QString(101, 'x'), KP::FileNameKeyPad, 0, 100, false},
        {"fileNameEmpty", "", KP::FileNameKeyPad, 0, 100, true},
        {"hex", "0aF9", KP::HexKeyPad, 0, 0, true},
        {"hexBad", "0g", KP::HexKeyPad, 0, 0, false},
        {"bin", "0101", KP::BinKeyPad, 0, 0, true},
        {"binBad", "012", KP::BinKeyPad, 0, 0, false},
        {"general", "any text, 1/2", KP::GenKeyPad, 0, 0, true},
        {"generalControl", QString("a") + QChar('\n'), KP::GenKeyPad, 0, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KP::isAcceptable(c.text, c.type, c.min, c.max), c.ok) << c.name;
}

// Drives the dialog without running it modally. The OK button is re-evaluated on each text change,
// also when the text is set by code and not by a key.
TEST(KeypadDialog, OkFollowsTheRangeAndRefusedNames)
{
    CKeyPadDialog num("Rate", "42", KP::NumKeyPad, 0, 255);
    // The old text starts out selected, so the first key replaces it instead of adding to it.
    EXPECT_EQ(num.edit()->selectedText(), "42");
    EXPECT_TRUE(num.okButton()->isEnabled());
    num.edit()->setText("300");
    EXPECT_FALSE(num.okButton()->isEnabled());
    EXPECT_EQ(num.findChild<QPushButton*>("key_-"), nullptr);  // min >= 0: no minus key
    CKeyPadDialog signedNum("Offset", "", KP::NumKeyPad, -5, 5);
    EXPECT_NE(signedNum.findChild<QPushButton*>("key_-"), nullptr);

    CKeyPadDialog file("Save as", "result", KP::FileNameKeyPad, 0, 100);
    EXPECT_TRUE(file.okButton()->isEnabled());
    file.edit()->setText("re/sult");
    EXPECT_FALSE(file.okButton()->isEnabled());
    // Empties the field so that the text checked below comes from the keys alone.
    file.edit()->clear();
    QTest::mouseClick(file.findChild<QPushButton*>("key_a"), Qt::LeftButton);
    // Shift affects the letter after it, giving "aB". The key is still found as key_b afterwards,
    // so object names do not follow the case shown.
    QTest::mouseClick(file.findChild<QPushButton*>("keypadShift"), Qt::LeftButton);
    QTest::mouseClick(file.findChild<QPushButton*>("key_b"), Qt::LeftButton);
    EXPECT_EQ(file.text(), "aB");
    EXPECT_TRUE(file.okButton()->isEnabled());
    EXPECT_FALSE(b500test::saveGrab(&file, "widgets", "keypad-filename").isEmpty());
}

// The real modal path: the keypad is driven from inside its own event loop,
// and a second timer ends it should the first not find it.
TEST(KeypadDialog, ModalRunReturnsTheTypedTextOrTheOriginal)
{
    // With a handler or the environment variable set, the request could be answered without a
    // dialog and the modal path would not be tested.
    KP::setScriptedAnswer(nullptr);
    unsetenv("CKEYPAD_AUTO");
    for (bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "OK" : "Cancel");
        // Has to be queued before accessKeyPad(), which blocks until the dialog closes. The zero
        // timer fires once the dialog's event loop runs, and by then the keypad is the active
        // modal widget.
        QTimer::singleShot(0, [confirm] {
            auto* dlg = qobject_cast<CKeyPadDialog*>(QApplication::activeModalWidget());
            // A failed assertion leaves just this lambda and not the test. The dialog would then
            // stay open until the watchdog ends it.
            ASSERT_NE(dlg, nullptr);
            QTest::mouseClick(dlg->findChild<QPushButton*>("key_7"), Qt::LeftButton);
            QTest::mouseClick(confirm ? dlg->okButton() : dlg->cancelButton(), Qt::LeftButton);
        });
        b500test::ModalWatchdog watchdog(5000);
        // Starts as the opposite of the expected result, so a flag that is never written is
        // noticed.
        bool accepted = !confirm;
        const QString r = KP::accessKeyPad("N", "12", KP::NumKeyPad, 0, 100, nullptr, &accepted);
        EXPECT_EQ(accepted, confirm);
        // OK gives "7" and not "127", because the key replaced the selected "12". Cancel gives
        // "12" although the 7 had already been typed.
        EXPECT_EQ(r, confirm ? "7" : "12");
    }
}

// One click must make exactly one request. textEdited is sent once in each case, even after a
// cancel, whereas textChanged is sent only when the text really differs. Code listening to
// textEdited therefore must not take it as proof of a new value.
TEST_F(ScriptedKeypad, LineEditTouchOpensTheKeypadOnceAndNoInputPanel)
{
    struct Case {
        const char* name;
        bool range;
        std::optional<QString> answer;
        int textChanged;
    };
    const Case cases[] = {
        {"noRangeNewText", false, QString("b"), 1},
        {"rangeUnchanged", true, QString("a"), 0},
        {"cancel", false, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives through the whole loop, so requests of the previous case have to be
        // dropped before the count is checked.
        requests.clear();
        answer = c.answer;
        CLineEdit edit;
        edit.setText("a");
        edit.setTitle("Title");
        edit.setSKPType(KP::IPv4KeyPad);
        if (c.range)
            edit.setRange(0, 255);
        int panelRequests = 0;
        // Counts the events with which Qt asks for the platform's on-screen keyboard. That
        // keyboard would compete with the keypad, so the expected count is 0.
        struct PanelCounter : QObject {
            int* n;
            explicit PanelCounter(int* count) : n(count) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::RequestSoftwareInputPanel)
                    ++*n;
                // Returning false passes the event on. Returning true would swallow the mouse
                // click and the keypad would never open.
                return false;
            }
        } counter(&panelRequests);
        edit.installEventFilter(&counter);
        // The spies are attached after the text is set to "a", so that first change is not
        // counted.
        QSignalSpy changed(&edit, &QLineEdit::textChanged);
        QSignalSpy edited(&edit, &QLineEdit::textEdited);
        QTest::mouseClick(&edit, Qt::LeftButton);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].title, "Title");
        EXPECT_EQ(requests[0].text, "a");
        EXPECT_EQ(requests[0].type, KP::IPv4KeyPad);
        EXPECT_EQ(requests[0].min, c.range ? 0 : INT_MIN);
        EXPECT_EQ(requests[0].max, c.range ? 255 : INT_MAX);
        EXPECT_EQ(changed.count(), c.textChanged);
        ASSERT_EQ(edited.count(), 1);
        // The signal carries the text the field ends up with: "b" for the new text, and "a" for
        // both the unchanged and the cancelled case.
        EXPECT_EQ(edited.at(0).at(0).toString(), edit.text());
        EXPECT_EQ(panelRequests, 0);
    }
}

// With the keypad off, a click neither asks for input nor reports an edit, so the field acts like
// an ordinary line edit.
TEST_F(ScriptedKeypad, LineEditWithTheKeypadOffIsPlain)
{
    CLineEdit edit;
    edit.setSKPActive(false);
    QSignalSpy edited(&edit, &QLineEdit::textEdited);
    QTest::mouseClick(&edit, Qt::LeftButton);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(edited.count(), 0);
}

// The index is -1 exactly while the bar is empty, and the first page added becomes current. Later
// pages leave the index alone.
TEST(CPageBarTest, Rules)
{
    CPageBar bar;
    bar.setSize(300, 30);
    QSignalSpy changed(&bar, &CPageBar::pageChanged);
    EXPECT_EQ(bar.count(), 0);
    EXPECT_EQ(bar.currentIndex(), -1);
    bar.addPage();
    EXPECT_EQ(bar.currentIndex(), 0);
    bar.addPage();
    bar.addPage();
    EXPECT_EQ(bar.count(), 3);
    EXPECT_EQ(bar.currentIndex(), 0);
    // With three pages the valid indexes are 0 to 2. 3 and -1 are ignored, not moved to the
    // nearest valid page.
    bar.setCurrentIndex(3);
    bar.setCurrentIndex(-1);
    EXPECT_EQ(bar.currentIndex(), 0);
    bar.setCurrentIndex(2);
    EXPECT_EQ(bar.currentIndex(), 2);
    EXPECT_EQ(changed.count(), 0);  // programmatic changes never signal

    struct Pick {
        const char* name;
        int x;
        int expectCurrent;
        int expectSignal;  // -1: none
    };
    // The clicks form a chain that starts at index 2. On the 300 pixel bar, x 5 steps back, x 295
    // steps forward and x 150 does nothing. At either end the index stays and no signal is sent,
    // so the index runs 2, 1, 0, 0, 0, 1.
    const Pick picks[] = {
        {"nextAtLast", 295, 2, -1},
        {"previous", 5, 1, 1},
        {"previousAgain", 5, 0, 0},
        {"previousAtFirst", 5, 0, -1},
        {"middle", 150, 0, -1},
        {"next", 295, 1, 1},
    };
    for (const auto& p : picks) {
        SCOPED_TRACE(p.name);
        changed.clear();
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(p.x, 15));
        EXPECT_EQ(bar.currentIndex(), p.expectCurrent);
        if (p.expectSignal < 0) {
            EXPECT_EQ(changed.count(), 0);
        } else {
            ASSERT_EQ(changed.count(), 1);
            EXPECT_EQ(changed.at(0).at(0).toInt(), p.expectSignal);
        }
    }
    changed.clear();
    bar.clear();
    EXPECT_EQ(bar.count(), 0);
    EXPECT_EQ(bar.currentIndex(), -1);
    // Neither clear() nor a click on the emptied bar may signal; the spy was reset before both.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(295, 15));
    EXPECT_EQ(changed.count(), 0);
}

// Covers the path of a pick: the click is turned into a row, the row into an item number, and then
// both signals go out before the picker hides.
TEST(CPageListWidgetTest, PickSignalsIndexThenTextThenHides)
{
    QWidget owner;
    CPageListWidget picker(&owner);
    // The picker is a window of its own although it has an owner, so it is not confined to the
    // owner's area.
    EXPECT_TRUE(picker.isWindow());
    picker.setTitle("Mode");
    picker.addItems({"A", "B", "C", "D"});
    // Item 9 does not exist and is dropped. The other two keep the order given, so item 3 is shown
    // above item 1.
    picker.setVisibleItems({3, 1, 9});
    EXPECT_EQ(picker.visibleItems(), (QList<int>{3, 1}));
    // Both overloads write to the same vector, which makes their order visible: the index first,
    // then the text.
    std::vector<QString> order;
    QObject::connect(&picker, qOverload<int>(&CPageListWidget::currentItemChanged),
                     [&](int i) { order.push_back(QString::number(i)); });
    QObject::connect(&picker, qOverload<const QString&>(&CPageListWidget::currentItemChanged),
                     [&](const QString& t) { order.push_back(t); });
    // The argument is the item number and not the row. Item 1 stands in the second row of the
    // visible list, and currentIndex() still says 1.
    picker.show(1);
    EXPECT_TRUE(picker.isVisible());
    EXPECT_EQ(picker.currentIndex(), 1);
    // Row 0 lies under the title; the second visible item is item 1 ("B").
    QTest::mouseClick(&picker, Qt::LeftButton, {},
                      QPoint(20, CPageListWidget::RowHeight * 2 + 5));
    EXPECT_EQ(order, (std::vector<QString>{"1", "B"}));
    EXPECT_FALSE(picker.isVisible());
}

// Twenty items give three pages, and opening at item 17 turns to the last one. The second item on
// that page is 17, so it begins at 16, which fits pages of eight: 0 to 7, 8 to 15 and 16 to 19.
TEST(CPageListWidgetTest, LongListsArePaged)
{
    CPageListWidget picker;
    QStringList items;
    for (int i = 0; i < 20; ++i)
        items << QString("item %1").arg(i);
    picker.addItems(items);
    picker.show(17);
    auto* bar = picker.findChild<CPageBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->count(), 3);
    EXPECT_EQ(bar->currentIndex(), 2);
    EXPECT_FALSE(b500test::saveGrab(&picker, "widgets", "item-picker").isEmpty());
    // Attached after show(), so only the click is counted.
    QSignalSpy picked(&picker, qOverload<int>(&CPageListWidget::currentItemChanged));
    QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(20, CPageListWidget::RowHeight * 2 + 5));
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).toInt(), 17);
}

// The signal follows the index and not the text. Replacing A, B, C by X, Y while at index 1
// changes the text from B to Y without a signal. At index 2 the new list is too short, so the
// index drops to 0 and is signalled. An empty list gives -1, while setting -1 by hand is ignored.
TEST(CParmComboBoxTest, SignalTable)
{
    struct Case {
        const char* name;
        int startIndex;
        std::function<void(CParmComboBox&)> act;
        int expectIndex;
        // Empty means that no signal may be sent. It is needed because -1 is itself a value that
        // can be signalled.
        std::optional<int> expectSignal;
    };
    const QStringList abc{"A", "B", "C"};
    const Case cases[] = {
        {"sameList", 2, [&](CParmComboBox& c) { c.addItems(abc); }, 2, std::nullopt},
        {"newListKeepsIndex", 1, [](CParmComboBox& c) { c.addItems({"X", "Y"}); }, 1, std::nullopt},
        {"newListIndexOutOfRange", 2, [](CParmComboBox& c) { c.addItems({"X", "Y"}); }, 0, 0},
        {"emptyList", 1, [](CParmComboBox& c) { c.addItems({}); }, -1, -1},
        {"outOfRange", 1, [](CParmComboBox& c) { c.setCurrentIndex(3); }, 1, std::nullopt},
        {"negative", 1, [](CParmComboBox& c) { c.setCurrentIndex(-1); }, 1, std::nullopt},
        {"same", 1, [](CParmComboBox& c) { c.setCurrentIndex(1); }, 1, std::nullopt},
        {"other", 1, [](CParmComboBox& c) { c.setCurrentIndex(2); }, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor selects by text, so the start index is turned into its entry first. The
        // spy comes later and does not see the construction.
        CParmComboBox box("Mode", abc, abc.value(c.startIndex));
        ASSERT_EQ(box.currentIndex(), c.startIndex);
        QSignalSpy spy(&box, &CParmComboBox::currentIndexChanged);
        c.act(box);
        EXPECT_EQ(box.currentIndex(), c.expectIndex);
        if (!c.expectSignal) {
            EXPECT_EQ(spy.count(), 0);
        } else {
            ASSERT_EQ(spy.count(), 1);
            EXPECT_EQ(spy.at(0).at(0).toInt(), *c.expectSignal);
        }
        // Checked with and without a signal, because the shown value must follow the list even
        // when the index stays the same.
        EXPECT_EQ(box.valueCell()->text(), box.currentText());
    }
}

TEST(CParmComboBoxTest, ConstructionTextsAndUserPick)
{
    // A start text that is not in the list falls back to the first entry. With an empty list there
    // is nothing to select and the index is -1.
    CParmComboBox none("Mode", {"A", "B"}, "Z");
    EXPECT_EQ(none.currentIndex(), 0);
    CParmComboBox empty("Mode", {}, "");
    EXPECT_EQ(empty.currentIndex(), -1);
    EXPECT_EQ(empty.currentText(), "");

    CParmComboBox box("Mode", {"A", "B", "C"}, "B");
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_EQ(box.itemText(2), "C");
    EXPECT_EQ(box.itemText(3), "");
    EXPECT_EQ(box.itemText(-1), "");
    // At 1 to 3 the name cell takes 100 of the 400 pixels, so the click at x 200 below lands on
    // the value cell.
    box.setWidth(400, Proportion1v3);
    QSignalSpy spy(&box, &CParmComboBox::currentIndexChanged);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(200, 14));  // on the value
    ASSERT_TRUE(box.picker()->isVisible());
    EXPECT_EQ(box.picker()->title(), "Mode");
    EXPECT_EQ(box.picker()->currentIndex(), 1);
    // Row 0 is the title, so row 3 holds the third entry, "C", with index 2.
    QTest::mouseClick(box.picker(), Qt::LeftButton, {}, QPoint(20, CPageListWidget::RowHeight * 3 + 5));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 2);
    EXPECT_EQ(box.currentText(), "C");
    EXPECT_FALSE(box.picker()->isVisible());
}

// The row passes its name to the keypad as the title, along with its own type and range. Unlike
// the textEdited signal of the bare line edit, the row's textChanged stays silent after a cancel.
TEST_F(ScriptedKeypad, ParmLineEditOkAndCancel)
{
    CParmLineEdit row("VLAN ID", "10");
    row.setSKPType(KP::NumKeyPad);
    row.setRange(0, 4095);
    QSignalSpy changed(&row, &CParmLineEdit::textChanged);
    answer = QString("20");
    QTest::mouseClick(row.lineEdit(), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "VLAN ID");
    EXPECT_EQ(requests[0].text, "10");
    EXPECT_EQ(requests[0].type, KP::NumKeyPad);
    EXPECT_EQ(requests[0].min, 0);
    EXPECT_EQ(requests[0].max, 4095);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "20");
    answer = std::nullopt;
    QTest::mouseClick(row.lineEdit(), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1);
    // The cancelled second request must keep the "20" accepted before, not go back to the "10"
    // from construction.
    EXPECT_EQ(row.text(), "20");

    // Without a range the keypad is given no bounds.
    CParmLineEdit plain("Name", "");
    requests.clear();
    QTest::mouseClick(plain.lineEdit(), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].min, INT_MIN);
    EXPECT_EQ(requests[0].max, INT_MAX);
}

// Places three kinds of row below each other. Each is 28 high and starts 32 below the last, at y
// 2, 34 and 66, so they do not touch and fit the page height of 100.
TEST(PlatformRows, LookSplitAndGrab)
{
    CWidget page;
    page.setSize(659, 100);
    page.setBackgroundColor(Qt::white);
    CParmComboBox combo("Mode", {"ATM", "EFM"}, "EFM", &page);
    CParmLineEdit edit("Bit rate", "2304", &page);
    CParmLabel label("Status", "Data", &page);
    int y = 2;
    // The list type is spelled out because the three pointers have different types, from which the
    // loop could not deduce a common one.
    for (CParmRow* row : std::initializer_list<CParmRow*>{&combo, &edit, &label}) {
        row->move(0, y);
        row->setWidth(659, Proportion1v3);
        y += 32;
        SCOPED_TRACE(row->name().toStdString());
        // A quarter of 659 is 164.75, rounded down to 164. The value cell gets the remaining 495,
        // so the two add up to the full width with no gap.
        EXPECT_EQ(row->nameCell()->maximumWidth(), 164);
        EXPECT_EQ(row->height(), 28);
        EXPECT_EQ(row->nameCell()->getBackgroundColor(), CWidgetStyle::getColor(6));
        EXPECT_EQ(row->nameCell()->getBorderColor(), QColor(Qt::black));
        EXPECT_EQ(row->nameCell()->getBorderWidth(), 1);
    }
    EXPECT_EQ(combo.valueCell()->maximumWidth(), 495);
    EXPECT_EQ(edit.lineEdit()->maximumWidth(), 495);
    EXPECT_EQ(label.valueCell()->maximumWidth(), 495);

    label.setBackgroundColor(Qt::green, FieldValue);
    EXPECT_EQ(label.valueCell()->getBackgroundColor(), QColor(Qt::green));
    EXPECT_EQ(label.nameCell()->getBackgroundColor(), CWidgetStyle::getColor(6));
    // FieldAll reaches the name cell too, whereas FieldValue just before left it alone.
    label.setBackgroundColor(Qt::yellow, FieldAll);
    EXPECT_EQ(label.nameCell()->getBackgroundColor(), QColor(Qt::yellow));
    // FieldAll turned both cells yellow, so both are set again before the page is grabbed.
    label.setBackgroundColor(Qt::white, FieldValue);
    label.setBackgroundColor(CWidgetStyle::getColor(6), FieldName);

    page.show();
    ASSERT_FALSE(b500test::saveGrab(&page, "widgets", "platform-rows").isEmpty());
    // The samples at y 5 and 15 fall in the first row, the combo box, which covers y 2 to 29. x
    // 164 is the first column of its value cell and thus that cell's own frame.
    const QImage img = page.grab().toImage();
    EXPECT_EQ(img.pixelColor(0, 15), QColor(Qt::black));            // name frame
    EXPECT_EQ(img.pixelColor(2, 5), QColor(200, 200, 230));         // name fill
    EXPECT_EQ(img.pixelColor(164, 15), QColor(Qt::black));          // value frame
}

// A scripted answer replaces the modal run, yet the box still takes over the title and keeps its
// fixed size, so it can be grabbed afterwards.
TEST(CMessageBoxTest, SettingsAndScriptedAnswer)
{
    CMessageBox box;
    box.setTextAlignment(Qt::AlignCenter);
    box.setFixedSize(350, 260);
    box.setTitleBackgroundColor(Qt::red);
    box.setThinMode(true);
    EXPECT_EQ(box.textAlignment(), Qt::AlignCenter);
    EXPECT_EQ(box.titleBackgroundColor(), QColor(Qt::red));
    EXPECT_TRUE(box.isThinMode());
    QMessageBox::StandardButtons seen;
    // The handler refers to a local variable and is set for the class as a whole, so it has to be
    // removed again before this test returns.
    CMessageBox::setScriptedAnswer([&](const QString&, const QString&, QMessageBox::StandardButtons b) {
        seen = b;
        return QMessageBox::Ok;
    });
    QWidget page;
    EXPECT_EQ(box.information(&page, "Error", "Please select a file in the available list !",
                              QMessageBox::Ok),
              QMessageBox::Ok);
    CMessageBox::setScriptedAnswer(nullptr);
    EXPECT_EQ(seen, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(box.title(), "Error");
    EXPECT_EQ(box.size(), QSize(350, 260));
    ASSERT_FALSE(b500test::saveGrab(&box, "widgets", "message-box").isEmpty());
    // (5, 5) lies in the title area, so this shows that the title colour is really painted and not
    // just stored.
    EXPECT_EQ(box.grab().toImage().pixelColor(5, 5), QColor(Qt::red));
}

TEST(CMessageBoxTest, ModalRunReturnsTheButtonPressed)
{
    CMessageBox box;
    // information() blocks while the box is open, so the click is queued first and runs inside the
    // box's own event loop.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        for (auto* b : dlg->findChildren<QPushButton*>()) {
            // Searches for "No" within the text, because a button's text can also hold a shortcut
            // mark.
            if (b->text().contains("No"))
                QTest::mouseClick(b, Qt::LeftButton);
        }
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Ends the modal loop after five seconds if the button was not found or the click had no
    // effect, so the test fails instead of hanging.
    QObject::connect(&watchdog, &QTimer::timeout, &box, &QDialog::reject);
    watchdog.start(5000);
    EXPECT_EQ(box.information(nullptr, "Q", "Sure?", QMessageBox::Yes | QMessageBox::No),
              QMessageBox::No);
}

TEST(Pages, IpToolsAndGraphicsView)
{
    CIPToolsWidget tools("usb0", 3, true);
    // Without a parent the page is a window of its own. With one, as for the second page below, it
    // is embedded.
    EXPECT_TRUE(tools.isWindow());
    EXPECT_TRUE(tools.initialize());
    EXPECT_EQ(tools.interfaceName(), "usb0");
    EXPECT_EQ(tools.mode(), 3);
    EXPECT_TRUE(tools.flag());
    EXPECT_EQ(tools.title(), QString::fromUtf8("IP Tools \u2013 usb0"));
    QWidget parent;
    CIPToolsWidget child("eth0", 0, false, &parent);
    EXPECT_FALSE(child.isWindow());

    CGraphicsView view;
    int block = 0;
    view.updateParm(&block, 1024);
    // The view keeps the address it was given and not a copy, so the block stays the caller's and
    // must outlive any use of the stored pointer.
    EXPECT_EQ(view.lastParmData(), &block);
    EXPECT_EQ(view.lastParmLength(), 1024u);
}

}  // namespace
