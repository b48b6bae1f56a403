// The world of the utility pages' widget tests: the unit root of
// utility_world.h and the real main window on the fake engine.
#pragma once

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <ostream>

#include "engine_cb.h"
#include "fake_engine.h"
#include "msgbox.h"
#include "qtmainframe.h"
#include "utility_world.h"

// QStrings in test messages as text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace utilitytest {

class PagesWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        b500test::FakeEngine::instance().reset();
        MsgBox::setScriptedAnswer(nullptr);
    }

    void TearDown() override
    {
        window_.reset();
        QCoreApplication::processEvents();
        MsgBox::setScriptedAnswer(nullptr);
        b500test::FakeEngine::instance().reset();
    }

    // The main window (module identifier 90 once built).
    QtMainFrame* build(bool upgradeMode = false)
    {
        window_.reset(new QtMainFrame("wemjux", "", upgradeMode));
        return window_.get();
    }

    QWidget* top() const
    {
        return window_->widgetStack().isEmpty() ? nullptr : window_->widgetStack().top();
    }

    UnitRoot root_;
    std::unique_ptr<QtMainFrame> window_;
};

}  // namespace utilitytest
