// The input context as the platform drives it: our plug-in loaded by the xcb
// platform through QT_IM_MODULE, and clicks into editors.
#include "qtinputcontext.h"
#include "qtsoftkeybroad.h"

#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <functional>

namespace {

// Before the QApplication exists, as main does it.
const bool kModuleSelected = [] {
    QtInputContext::selectModule();
    return true;
}();

class ShowCounter : public QObject {
public:
    int shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

// Runs a step once, the moment the X server's FocusIn for a window reaches the
// application, before the toolkit has handled it.
class OnFocusIn : public QAbstractNativeEventFilter {
public:
    OnFocusIn(WId window, std::function<void()> step) : window_(window), step_(std::move(step))
    {
        qApp->installNativeEventFilter(this);
    }
    ~OnFocusIn() override { qApp->removeNativeEventFilter(this); }
    bool ran = false;

    bool nativeEventFilter(const QByteArray& type, void* message, long*) override
    {
        if (ran || type != "xcb_generic_event_t")
            return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        if ((ev->response_type & 0x7f) != XCB_FOCUS_IN ||
            reinterpret_cast<xcb_focus_in_event_t*>(ev)->event != window_)
            return false;
        ran = true;
        step_();
        return false;
    }

private:
    xcb_window_t window_;
    std::function<void()> step_;
};

class InputContextXcb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kModuleSelected);
        context = QtInputContext::attachKeyboard();
        ASSERT_NE(context, nullptr) << "the platform did not load the dslpanel input context";
        static bool styled = false;
        if (!styled) {
            QApplication::setStyle(new SKBProxyStyle);
            styled = true;
        }
        kb = context->keyboard();
        kb->installEventFilter(&counter);
        QVBoxLayout* lay = new QVBoxLayout(&window);
        edit = new QLineEdit("hello", &window);
        edit->setObjectName("Target");
        readOnly = new QLineEdit("fixed", &window);
        readOnly->setReadOnly(true);
        rich = new QTextEdit(&window);
        rich->setObjectName("Notes");
        rich->setHtml("<b>bold</b> text");
        lay->addWidget(edit);
        lay->addWidget(readOnly);
        lay->addWidget(rich);
        window.setGeometry(0, 0, 300, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // No window manager runs on the private display: ask for the focus.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override
    {
        if (kb)
            kb->removeEventFilter(&counter);
    }

    // Clicks w; while the keyboard is open, inside runs once (then closes it
    // with Apply unless it closed it itself). Returns whether it ran.
    bool clickAndRun(QWidget* w, const std::function<void()>& inside)
    {
        bool ran = false;
        QTimer::singleShot(0, kb, [&] {
            if (!kb->isVisible())
                return;
            ran = true;
            inside();
            if (kb->isVisible())
                QTest::mouseClick(kb->findChild<QPushButton*>("m_pApplyButton"), Qt::LeftButton);
        });
        // A keyboard left open must not hang the run. The guard ends with this
        // call: a later test must not meet it (nor this fixture, gone by then).
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, kb, [k = kb] { k->hide(); });
        guard.start(5000);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QCoreApplication::processEvents();
        return ran;
    }

    QLineEdit* input() { return kb->findChild<QLineEdit*>("m_pInputLineEdit"); }

    QtInputContext* context = nullptr;
    QtSoftKeybroad* kb = nullptr;
    ShowCounter counter;
    QWidget window;
    QLineEdit* edit = nullptr;
    QLineEdit* readOnly = nullptr;
    QTextEdit* rich = nullptr;
};

TEST_F(InputContextXcb, ClickOpensTheKeyboardAndApplyWritesBack)
{
    EXPECT_TRUE(context->isValid());
    bool opened = clickAndRun(edit, [&] {
        EXPECT_EQ(QApplication::activeModalWidget(), kb);
        EXPECT_EQ(kb->findChild<QLineEdit*>("m_pTitleLineEdit")->text(), QString("Target"));
        EXPECT_EQ(input()->selectedText(), QString("hello"));
        // A click into the keyboard's own input line opens nothing more.
        const int shows = counter.shows;
        QTest::mouseClick(input(), Qt::LeftButton);
        EXPECT_EQ(counter.shows, shows);
        EXPECT_TRUE(kb->isVisible());
        // A key's preview reaches the screen.
        QPushButton* h = kb->findChild<QPushButton*>("h");
        const QPoint centre(h->x() + 28, h->y() - 42);
        auto onScreen = [&] { return QColor(kb->screen()->grabWindow(kb->winId()).toImage().pixel(centre)); };
        const QColor before = onScreen();
        QTest::mouseClick(h, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return onScreen() != before; }, 250));
        input()->setText("hi");
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(edit->text(), QString("hi"));
    EXPECT_FALSE(kb->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }, 3000));

    // The field has the focus now; a second click opens the keyboard again.
    opened = clickAndRun(edit, [&] { input()->setText("again"); });
    EXPECT_TRUE(opened);
    EXPECT_EQ(edit->text(), QString("again"));
}

// The keyboard closes the moment the X server has given it the focus, before
// the toolkit has heard of it (a quick tap, or a busy unit): the focus must
// still come back to the field, and the field must open the keyboard again.
TEST_F(InputContextXcb, FocusComesBackWhenTheKeyboardClosesAsItGetsTheFocus)
{
    kb->winId();  // the native window exists before the keyboard first shows
    OnFocusIn closeAtOnce(kb->winId(), [&] {
        kb->findChild<QLineEdit*>("m_pInputLineEdit")->setText("quick");
        kb->findChild<QPushButton*>("m_pApplyButton")->click();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, kb, [k = kb] { k->hide(); });
    guard.start(5000);
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    guard.stop();
    ASSERT_TRUE(closeAtOnce.ran) << "the keyboard never got the X focus";
    EXPECT_EQ(edit->text(), QString("quick"));
    EXPECT_FALSE(kb->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }, 3000));
    EXPECT_TRUE(clickAndRun(edit, [&] { input()->setText("again"); }));
    EXPECT_EQ(edit->text(), QString("again"));
}

TEST_F(InputContextXcb, ReadOnlyFieldOpensNothing)
{
    const int shows = counter.shows;
    EXPECT_FALSE(clickAndRun(readOnly, [] {}));
    EXPECT_EQ(counter.shows, shows);
    EXPECT_EQ(readOnly->text(), QString("fixed"));
}

TEST_F(InputContextXcb, RichTextIsOfferedAsPlainText)
{
    QString offered;
    EXPECT_TRUE(clickAndRun(rich->viewport(), [&] {
        offered = input()->text();
        EXPECT_EQ(kb->findChild<QLineEdit*>("m_pTitleLineEdit")->text(), QString("Notes"));
    }));
    EXPECT_EQ(offered, QString("bold text"));
    EXPECT_EQ(rich->toPlainText(), QString("bold text"));
}

}  // namespace
