#include "gui_util.h"
#include "qtinputcontext.h"
#include "qtsoftkeybroad.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

struct Keyboard {
    QtSoftKeybroad kb{nullptr};

    QPushButton* at(int x, int y) { return qobject_cast<QPushButton*>(kb.childAt(x + 2, y + 2)); }
    // Letter keys by row and position; the first row starts at x 10, the
    // second at 39, the third at 97; pitch 58.
    QPushButton* letter(int row, int i)
    {
        static const int x0[] = {10, 39, 97};
        return at(x0[row] + 58 * i, 148 + 58 * row);
    }
    QPushButton* named(const char* name) { return kb.findChild<QPushButton*>(name); }
    QLineEdit* input() { return kb.findChild<QLineEdit*>("m_pInputLineEdit"); }
    QPushButton* flash() { return named("m_pFlashButton"); }
    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
};

TEST(Keyboard, Layout)
{
    Keyboard k;
    EXPECT_EQ(k.kb.geometry(), QRect(100, 15, 600, 450));
    EXPECT_TRUE(k.kb.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(k.kb.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(g_CharList.size(), 78);
    Keyboard again;  // a second keyboard does not fill the list twice
    EXPECT_EQ(g_CharList.size(), 78);
    struct Case {
        const char* name;
        QRect geometry;
    } cases[] = {
        {"0", {10, 90, 56, 56}},          {"p", {532, 148, 56, 56}},       {"a", {39, 206, 56, 56}},
        {"m", {445, 264, 56, 56}},        {"Shift", {29, 264, 66, 56}},    {"Enter", {503, 264, 76, 56}},
        {"Del All", {271, 322, 56, 56}},  {"SPACE", {97, 380, 230, 56}},   {"m_pCloseButton", {10, 380, 81, 56}},
        {"m_pApplyButton", {503, 380, 76, 56}},
    };
    for (const Case& c : cases) {
        QPushButton* b = k.named(c.name);
        ASSERT_NE(b, nullptr) << c.name;
        EXPECT_EQ(b->geometry(), c.geometry) << c.name;
    }
    EXPECT_TRUE(k.named("m_pApplyButton")->isDefault());
    EXPECT_TRUE(k.flash()->isHidden());
}

TEST(Keyboard, Modes)
{
    Keyboard k;
    QPushButton* q = k.letter(0, 0);
    QPushButton* shift = k.named("Shift");
    QPushButton* symbol = k.named("Symbol");
    struct Step {
        QPushButton* press;
        QtSoftKeybroad::_KeybroadMode mode;
        const char* q;
        bool shiftEnabled;
    } steps[] = {
        {shift, QtSoftKeybroad::SKBSuperMode_e, "Q", true},
        {symbol, QtSoftKeybroad::SKBSymbolMode_e, "!", false},
        {symbol, QtSoftKeybroad::SKBLowerMode_e, "q", true},  // back to lower, not upper
        {shift, QtSoftKeybroad::SKBSuperMode_e, "Q", true},
        {shift, QtSoftKeybroad::SKBLowerMode_e, "q", true},
        {symbol, QtSoftKeybroad::SKBSymbolMode_e, "!", false},
    };
    for (const Step& s : steps) {
        k.click(s.press);
        EXPECT_EQ(k.kb.mode(), s.mode);
        EXPECT_EQ(q->text(), QString(s.q));
        EXPECT_EQ(q->objectName(), QString(s.q));
        EXPECT_EQ(shift->isEnabled(), s.shiftEnabled);
    }
    EXPECT_EQ(k.at(10, 90)->text(), QString("0"));  // digits never change
    // The mode survives closing.
    k.kb.show();
    k.kb.close();
    k.kb.show();
    EXPECT_EQ(k.kb.mode(), QtSoftKeybroad::SKBSymbolMode_e);
    k.kb.hide();

    // The ampersand key shows "&" and types one.
    QPushButton* amp = k.letter(0, 5);
    EXPECT_EQ(amp->objectName(), QString("&&"));
    k.kb.setInputText(QString());
    k.click(amp);
    EXPECT_EQ(k.input()->text(), QString("&"));
}

TEST(Keyboard, PreviewAndItsTimers)
{
    Keyboard k;
    k.kb.show();
    QPushButton* h = k.letter(1, 5);
    ASSERT_EQ(h->objectName(), QString("h"));
    const QPoint centre(h->x() + 28, h->y() - 42);
    const QColor before = b500test::pixelAt(&k.kb, centre);
    k.click(h);
    EXPECT_NE(b500test::pixelAt(&k.kb, centre), before);  // the preview is drawn
    EXPECT_FALSE(k.flash()->isHidden());
    EXPECT_EQ(k.flash()->text(), QString("h"));
    EXPECT_EQ(k.flash()->geometry(), QRect(h->x() - 14, h->y() - 84, 84, 84));

    // A second key 200 ms later: the first key's timer hides its preview.
    ASSERT_TRUE(QTest::qWaitFor([&] { return k.flash()->isHidden(); }, 10000));
    QElapsedTimer clock;
    clock.start();
    k.click(k.letter(0, 0));
    QTest::qWait(200);
    const qint64 second = clock.elapsed();
    k.click(k.letter(0, 1));
    EXPECT_EQ(k.flash()->text(), QString("w"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return k.flash()->isHidden(); }, 10000));
    const qint64 hidden = clock.elapsed();
    EXPECT_GE(hidden, 295);
    // Only a responsive event loop can show whose timer it was: a starved
    // one may deliver both timers in one go.
    if (second < 250) {
        EXPECT_LT(hidden - second, 300) << "second key at " << second << " ms";
    }
    EXPECT_EQ(k.input()->text(), QString("hqw"));
    k.kb.hide();
}

TEST(Keyboard, EditingKeysAndApply)
{
    Keyboard k;
    QLineEdit target;
    target.setText("old");
    k.kb.saveFocusWidget(&target);
    k.kb.setInputText("abc");
    EXPECT_EQ(k.input()->selectedText(), QString("abc"));
    k.kb.show();

    k.input()->setCursorPosition(1);
    k.click(k.named("Up"));
    k.click(k.named("Down"));
    EXPECT_EQ(k.input()->text(), QString("abc"));
    EXPECT_EQ(k.input()->cursorPosition(), 1);
    k.click(k.named("Right"));
    k.click(k.named("Backspace"));
    k.click(k.named("SPACE"));
    k.click(k.named("Left"));
    k.click(k.named("Del"));
    EXPECT_EQ(k.input()->text(), QString("ac"));

    // The on-screen Enter applies, like Apply.
    k.click(k.named("Enter"));
    EXPECT_EQ(target.text(), QString("ac"));
    EXPECT_FALSE(k.kb.isVisible());

    k.kb.setInputText("xyz");
    k.kb.show();
    k.click(k.named("Del All"));
    k.click(k.named("m_pApplyButton"));
    EXPECT_EQ(target.text(), QString(""));
}

TEST(Keyboard, PasswordFieldLeavesNothingBehind)
{
    Keyboard k;
    QLineEdit password;
    password.setEchoMode(QLineEdit::Password);
    QLineEdit plain;

    struct Case {
        QLineEdit* target;
        const char* closeWith;
        const char* written;
        bool preview;
        const char* leftInInput;
    } cases[] = {
        {&password, "m_pApplyButton", "s", false, ""},
        {&password, "m_pCloseButton", "s", false, ""},
        {&plain, "m_pApplyButton", "s", true, "s"},
    };
    for (const Case& c : cases) {
        k.kb.saveFocusWidget(c.target);
        k.kb.setInputText(QString());
        EXPECT_EQ(k.input()->echoMode(), c.target->echoMode());
        k.kb.show();
        k.click(k.letter(1, 1));  // "s"
        EXPECT_EQ(!k.flash()->isHidden(), c.preview);
        k.click(k.named(c.closeWith));
        EXPECT_EQ(c.target->text(), QString(c.written));
        EXPECT_EQ(k.input()->text(), QString(c.leftInInput));
        (void)QTest::qWaitFor([&] { return k.flash()->isHidden(); }, 1000);
    }
}

TEST(Keyboard, FocusLeavingHidesWithoutWriteBack)
{
    Keyboard k;
    QLineEdit target;
    target.setText("keep");
    QWidget other;
    QLineEdit* elsewhere = new QLineEdit(&other);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    k.kb.saveFocusWidget(&target);
    k.kb.setInputText("changed");
    k.kb.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&k.kb));
    QApplication::setActiveWindow(&other);
    elsewhere->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !k.kb.isVisible(); }, 10000));
    EXPECT_EQ(target.text(), QString("keep"));
}

TEST(Keyboard, RequestingWidgetDestroyedMeanwhile)
{
    Keyboard k;
    auto target = std::make_unique<QLineEdit>();
    k.kb.saveFocusWidget(target.get());
    k.kb.setInputText("x");
    k.kb.show();
    target.reset();
    k.click(k.named("m_pApplyButton"));
    EXPECT_FALSE(k.kb.isVisible());
}

// The input context, called directly (the offscreen platform does not load
// it; the xcb test drives it through real clicks).
TEST(InputContext, FilterEvent)
{
    QtInputContext context;
    context.setKeyboard(new QtSoftKeybroad(&context));
    EXPECT_EQ(context.identifierName(), QString("QtInputContext"));
    EXPECT_EQ(context.language(), QString("en_US"));
    EXPECT_FALSE(context.isComposing());
    EXPECT_TRUE(context.isValid());

    QWidget window;
    QLineEdit* edit = new QLineEdit("hello", &window);
    edit->setObjectName("Target");
    QPushButton* button = new QPushButton("b", &window);
    button->move(0, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    // A focus widget of another class opens nothing.
    QEvent request(QEvent::RequestSoftwareInputPanel);
    button->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == button; }, 10000));
    EXPECT_FALSE(context.filterEvent(&request));

    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }, 10000));
    QEvent close(QEvent::CloseSoftwareInputPanel);
    EXPECT_FALSE(context.filterEvent(&close));

    bool checked = false;
    QTimer::singleShot(0, [&] {
        QtSoftKeybroad* kb = context.keyboard();
        EXPECT_EQ(QApplication::activeModalWidget(), kb);
        EXPECT_EQ(kb->findChild<QLineEdit*>("m_pTitleLineEdit")->text(), QString("Target"));
        EXPECT_EQ(kb->findChild<QLineEdit*>("m_pInputLineEdit")->selectedText(), QString("hello"));
        kb->findChild<QLineEdit*>("m_pInputLineEdit")->setText("bye");
        QTest::mouseClick(kb->findChild<QPushButton*>("m_pApplyButton"), Qt::LeftButton);
        checked = true;
    });
    EXPECT_TRUE(context.filterEvent(&request));
    EXPECT_TRUE(checked);
    EXPECT_EQ(edit->text(), QString("bye"));
}

}  // namespace
