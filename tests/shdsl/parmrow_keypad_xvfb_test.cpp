// The keypad and the platform rows as the pages meet them on a real X
// display: the modal keypad is shown, typed into and confirmed or cancelled
// from inside its own event loop, as the setup page's "Save as..." and the
// CCM page's number rows use it.
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "ckeypadfactory.h"
#include "cparmcombobox.h"
#include "cparmlineedit.h"
#include "cpagelistwidget.h"
#include "gui_util.h"

namespace {

using KP = CKeyPadFactory;

// What the user does on the keypad once it is up: the keypad's state as shown
// is recorded before anything is pressed.
struct Shown {
    bool found = false;
    bool exposed = false;
    QStringList labels;
    QString selected;
    bool okEnabledAfterTyping = false;
};

// Runs `call` (which opens the keypad modally) while the keypad, once shown,
// gets `typed` in place of its selected text and then OK (if it is enabled and
// `confirm`) or Cancel. A watchdog rejects any modal dialog left after 5 s, so
// a keypad that never appears cannot hang the test.
Shown driveKeypad(const QString& typed, bool confirm, const std::function<void()>& call)
{
    Shown shown;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        shown.found = true;
        shown.exposed = QTest::qWaitForWindowExposed(dlg);
        for (QLabel* l : dlg->findChildren<QLabel*>())
            shown.labels << l->text();
        QLineEdit* edit = dlg->findChild<QLineEdit*>("keypadEdit");
        shown.selected = edit ? edit->selectedText() : QString();
        if (edit && !typed.isNull()) {
            // Digits and the minus sign on the keypad's own keys, the rest
            // from the keyboard; either replaces the selected prefill.
            edit->setFocus();
            QTest::mouseClick(dlg->findChild<QPushButton*>("keypadClear"), Qt::LeftButton);
            for (QChar c : typed) {
                if (auto* key = dlg->findChild<QPushButton*>(QStringLiteral("key_") + c))
                    QTest::mouseClick(key, Qt::LeftButton);
                else
                    QTest::sendKeyEvent(QTest::Click, edit,
                                        c.unicode() < 0x80 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown,
                                        QString(c), Qt::NoModifier);
            }
        }
        QPushButton* ok = dlg->findChild<QPushButton*>("keypadOk");
        QPushButton* cancel = dlg->findChild<QPushButton*>("keypadCancel");
        shown.okEnabledAfterTyping = ok && ok->isEnabled();
        if (confirm && shown.okEnabledAfterTyping)
            QTest::mouseClick(ok, Qt::LeftButton);
        else if (cancel)
            QTest::mouseClick(cancel, Qt::LeftButton);
    });
    b500test::ModalWatchdog watchdog(5000);
    call();
    return shown;
}

class OnXvfb : public testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs the xcb platform (run through tests/support/with-xvfb)";
        KP::setScriptedAnswer(nullptr);
        unsetenv("CKEYPAD_AUTO");
    }
};

TEST_F(OnXvfb, KeypadConfirmsOnlyWhatItsTypeAccepts)
{
    struct Case {
        const char* name;
        KP::KeyPadType type;
        int min, max;
        QString prefilled;
        QString typed;  // null: nothing typed
        bool okEnabled;
        bool accepted;
        QString result;
    };
    const QString german = QString::fromUtf8("Letzte Konfiguration");
    const Case cases[] = {
        {"numInRange", KP::NumKeyPad, 0, 255, "12", "42", true, true, "42"},
        {"numAboveRange", KP::NumKeyPad, 0, 255, "12", "300", false, false, "12"},
        {"numNegativeInRange", KP::NumKeyPad, -5, 5, "0", "-5", true, true, "-5"},
        {"fileNameTranslatedPrefill", KP::FileNameKeyPad, 0, 100, german, QString(), true, true, german},
        {"fileNameUmlaut", KP::FileNameKeyPad, 0, 100, german, QString::fromUtf8("Prüfung 2"), true, true,
         QString::fromUtf8("Prüfung 2")},
        {"fileNameSlash", KP::FileNameKeyPad, 0, 100, german, "a/b", false, false, german},
        {"fileNameLeadingDot", KP::FileNameKeyPad, 0, 100, german, ".x", false, false, german},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool accepted = !c.accepted;
        QString result;
        const Shown shown = driveKeypad(c.typed, true, [&] {
            result = KP::accessKeyPad("Save as...", c.prefilled, c.type, c.min, c.max, nullptr, &accepted);
        });
        ASSERT_TRUE(shown.found);
        EXPECT_TRUE(shown.exposed);
        EXPECT_TRUE(shown.labels.contains("Save as..."));
        EXPECT_EQ(shown.selected, c.prefilled);
        EXPECT_EQ(shown.okEnabledAfterTyping, c.okEnabled);
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(OnXvfb, CancelGivesThePrefilledTextAndNotAccepted)
{
    bool accepted = true;
    QString result;
    const Shown shown = driveKeypad("site B", false, [&] {
        result = KP::accessKeyPad("Save as...", "site A", KP::FileNameKeyPad, 0, 100, nullptr, &accepted);
    });
    ASSERT_TRUE(shown.found);
    EXPECT_TRUE(shown.okEnabledAfterTyping);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(result, "site A");
}

TEST_F(OnXvfb, LineEditRowTakesTheKeypadsTextOncePerConfirmedEdit)
{
    CParmLineEdit row("VLAN ID", "2900");
    row.setSKPType(KP::NumKeyPad);
    row.setRange(0, 4095);
    row.setWidth(659, Proportion1v3);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    QSignalSpy changed(&row, &CParmLineEdit::textChanged);

    struct Step {
        const char* name;
        QString typed;
        bool confirm;
        QString text;
        int textChanged;
    };
    const Step steps[] = {
        {"confirmNew", "100", true, "100", 1},
        {"confirmSame", "100", true, "100", 1},
        {"outOfRangeThenCancel", "5000", true, "100", 1},
        {"cancel", "7", false, "100", 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const Shown shown = driveKeypad(s.typed, s.confirm, [&] { QTest::mouseClick(row.lineEdit(), Qt::LeftButton); });
        ASSERT_TRUE(shown.found);
        EXPECT_EQ(row.text(), s.text);
        EXPECT_EQ(changed.count(), s.textChanged);
    }
}

TEST_F(OnXvfb, ComboRowPickSignalsOnce)
{
    CParmComboBox row("ATM or EFM", {"ATM", "EFM"}, "ATM");
    row.setWidth(659, Proportion1v3);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    QSignalSpy changed(&row, &CParmComboBox::currentIndexChanged);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(400, 14));  // on the value cell
    ASSERT_TRUE(row.picker()->isVisible());
    // Row 0 of the picker is its title; item 1 ("EFM") is the third row.
    QTest::mouseClick(row.picker(), Qt::LeftButton, {}, QPoint(20, CPageListWidget::RowHeight * 2 + 5));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 1);
    EXPECT_EQ(row.currentText(), "EFM");
    EXPECT_FALSE(row.picker()->isVisible());
}

}  // namespace
