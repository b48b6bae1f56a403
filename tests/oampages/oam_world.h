// The world of a CCM, ATM OAM or loop window test: a private unit root with
// the profile directory, the fake engine reset, the result store cleared, the
// keypad answered from a script, and a fake main window (or the real one) to
// hold the pages.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QMap>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../shdsl/page_world.h"
#include "ckeypadfactory.h"
#include "clineedit.h"
#include "engine_cb.h"
#include "fake_engine.h"
#include "fake_mainframe.h"
#include "qtmainframe.h"
#include "retrain_profiles.h"
#include "test_env.h"
#include "xmlprofile.h"

#include <QDir>

namespace oamtest {

using b500test::KeypadRequest;

class OamWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("B500_FAKEROOT", root.path().c_str(), 1);
        QDir().mkpath(QString::fromStdString(unit(retrainprofiles::ProfileDir)));
        QDir().mkpath(QString::fromStdString(unit("/tmp/Halcyon")));
        std::ofstream(unit("/tmp/Halcyon/module_id")) << "valid:wemshdsl\n";
        b500test::FakeEngine::instance().reset();
        SHDSL_ATM_OAM_RESULT zero{};
        set_last_OamResult(&zero);
        // Answers the keypad as a user who confirms only what the keypad of
        // that type and range lets through; no answer left is Cancel.
        CKeyPadFactory::setScriptedAnswer([this](const QString& title, const QString& text,
                                                 CKeyPadFactory::KeyPadType type, int min,
                                                 int max) -> std::optional<QString> {
            requests.push_back({title, text, type, min, max});
            if (answers.empty())
                return std::nullopt;
            const QString a = answers.front();
            answers.pop_front();
            if (!CKeyPadFactory::isAcceptable(a, type, min, max))
                return std::nullopt;
            return a;
        });
        mainFrame.reset(new b500test::FakeMainFrame());
    }
    void TearDown() override
    {
        window.reset();
        mainFrame.reset();
        QCoreApplication::processEvents();
        CKeyPadFactory::setScriptedAnswer(nullptr);
        b500test::FakeEngine::instance().reset();
        unsetenv("B500_FAKEROOT");
    }

    std::string unit(const std::string& path) const { return root.path() + path; }

    QtMainFrame* buildWindow()
    {
        window.reset(new QtMainFrame("wemjux", "", false));
        return window.get();
    }

    std::vector<b500test::FakeCommand> commands(SHDSL_COMMAND_ID id) const
    {
        return b500test::FakeEngine::instance().commands(id);
    }
    std::vector<b500test::FakeCommand> allCommands() const { return b500test::FakeEngine::instance().commands(); }

    // The CCM profile as the store reads it back; empty when it cannot.
    QMap<QString, QString> ccmProfile() const
    {
        storage::CXmlProfileLoad load;
        QMap<QString, QString> out;
        if (!load.LoadPath(QLatin1String(retrainprofiles::ProfileDir) + "/ccm.xml"))
            return out;
        for (const char* k : {"CCM_Transmit", "CCM_Interval", "CCM_MDLevel", "CCM_VlanID", "CCM_VlanPrio"})
            if (!load.GetValueByKey(k).isEmpty())
                out[k] = load.GetValueByKey(k);
        return out;
    }
    std::string ccmFile() const { return unit(retrainprofiles::ProfileDir) + "/ccm.xml"; }

    // A user with a keyboard attached: touches the field (and cancels the
    // keypad), then goes through the window with Tab, typing a digit
    // wherever the focus is. The field never holds the focus and keeps its
    // text.
    void typeOnAKeyboard(CLineEdit* field)
    {
        QWidget* w = field->window();
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        const QString before = field->text();
        answers.clear();
        QTest::mouseClick(field, Qt::LeftButton);
        bool focused = false;
        for (int i = 0; i < 12; ++i) {
            QWidget* focus = QApplication::focusWidget();
            focused = focused || focus == field;
            QTest::keyClicks(focus ? focus : w, "7");
            QTest::keyClick(focus ? focus : w, Qt::Key_Tab);
        }
        EXPECT_FALSE(focused) << "the field took the keyboard's focus";
        EXPECT_EQ(field->text().toStdString(), before.toStdString());
    }

    b500test::TempDir root;
    std::deque<QString> answers;
    std::vector<KeypadRequest> requests;
    std::unique_ptr<b500test::FakeMainFrame> mainFrame;
    std::unique_ptr<QtMainFrame> window;
};

}  // namespace oamtest
