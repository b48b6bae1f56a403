// The world of a main-window test: a private unit root with a plugged module,
// the fake engine, and the window built in-process.
#pragma once

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "ckeypadfactory.h"
#include "engine_cb.h"
#include "fake_engine.h"
#include "qtmainframe.h"
#include "test_env.h"

namespace dslpaneltest {

// Makes every directory of path under root.
inline void makeDirs(const std::string& path)
{
    for (size_t pos = 1; pos != std::string::npos;) {
        pos = path.find('/', pos + 1);
        mkdir(path.substr(0, pos).c_str(), 0755);
    }
}

inline void writeText(const std::string& path, const std::string& text)
{
    makeDirs(path.substr(0, path.rfind('/')));
    std::ofstream(path) << text;
}

// Each test on its own unit root; the key-event channel's host is empty (its
// connect fails at once) unless a test gives one.
class WindowWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("B500_FAKEROOT", root_.path().c_str(), 1);
        writeText(unit("/tmp/Halcyon/module_id"), "valid:wemshdsl\n");
        makeDirs(unit("/home/root"));
        b500test::FakeEngine::instance().reset();
        CKeyPadFactory::setScriptedAnswer(nullptr);
        ui_ev_clear();
        stModemStatus zero{};
        set_last_result(&zero);
    }

    void TearDown() override
    {
        window_.reset();
        // Queued calls of the destroyed window die with it; flush the rest.
        QCoreApplication::processEvents();
        CKeyPadFactory::setScriptedAnswer(nullptr);
        b500test::FakeEngine::instance().reset();
        unsetenv("B500_FAKEROOT");
    }

    std::string unit(const std::string& path) const { return root_.path() + path; }

    QtMainFrame* build(const char* host = "")
    {
        window_.reset(new QtMainFrame("wemjux", host, false));
        return window_.get();
    }

    // Fires a callback from an engine thread of the fake engine.
    template <typename T>
    void fire(SHDSL_CALLBACK_ID id, const T& record)
    {
        ASSERT_TRUE(b500test::FakeEngine::instance().fireFromThread(id, record));
    }
    void fire(SHDSL_CALLBACK_ID id) { ASSERT_TRUE(b500test::FakeEngine::instance().fireFromThread(id, nullptr, 0)); }

    std::vector<b500test::FakeCommand> commands(SHDSL_COMMAND_ID id)
    {
        return b500test::FakeEngine::instance().commands(id);
    }

    b500test::TempDir root_;
    std::unique_ptr<QtMainFrame> window_;
};

}  // namespace dslpaneltest
