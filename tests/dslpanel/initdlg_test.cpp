// The initialisation dialog: its error table, and the engine start-up as the
// main window carries it (the dialog's modal loop runs inside the test's).
#include <QTimer>

#include <functional>

#include "shdsl_initdlg.h"
#include "window_world.h"

namespace dslpaneltest {
namespace {

class InitDialogTest : public WindowWorld {
protected:
    // Once the dialog runs modally, calls fn with it from inside its loop.
    void whileOpen(std::function<void(CShdslInitDlg*)> fn)
    {
        auto* timer = new QTimer(window_.get());
        QObject::connect(timer, &QTimer::timeout, window_.get(), [this, timer, fn] {
            CShdslInitDlg* d = window_->initDialog();
            if (d && d->isVisible()) {
                timer->stop();
                fn(d);
            }
        });
        timer->start(5);
    }
    // Runs the event loop until the start-up is over: no dialog open and the
    // given number of retrains queued.
    void settle(size_t retrains)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !window_->initDialog() && commands(SHDSL_COMMAND_RETRAIN).size() == retrains; }, 5000));
    }
    static int dialogsBuilt(const std::string& out)
    {
        int n = 0;
        for (size_t p = out.find("CShdslInitDlg: on constructor"); p != std::string::npos;
             p = out.find("CShdslInitDlg: on constructor", p + 1))
            ++n;
        return n;
    }
};

TEST_F(InitDialogTest, ErrorTextsAndRetries)
{
    struct Case {
        int code;
        const char* text;
        bool retry;
    } cases[] = {
        {1, "System Error: FPGA download failed.", true},   {2, "System Error: FPGA read failed.", false},
        {3, "System Error: Firmware download failed.", true}, {4, "System Error: Unknown error.", false},
        {5, "System Error: Internal error.", false},         {6, "System Error: Unknown error.", false},
        {-1, "System Error: Unknown error.", false},
    };
    for (const Case& c : cases) {
        b500test::FakeEngine::instance().reset();
        CShdslInitDlg dlg;
        EXPECT_EQ(dlg.infoText(), QStringLiteral("Please wait ...")) << c.code;
        dlg.onErr(c.code);
        EXPECT_EQ(dlg.infoText(), QString::fromLatin1(c.text)) << c.code;
        auto retries = commands(SHDSL_COMMAND_RETRY);
        ASSERT_EQ(retries.size(), c.retry ? 1u : 0u) << c.code;
        if (c.retry)
            EXPECT_TRUE(retries[0].bytes.empty());
    }
    // Two errors in a row leave the second message.
    CShdslInitDlg dlg;
    dlg.onErr(3);
    dlg.onErr(5);
    EXPECT_EQ(dlg.infoText(), QStringLiteral("System Error: Internal error."));
}

TEST_F(InitDialogTest, InitAnsweredAtOnceClosesAndTrainsOnce)
{
    // The engine answers INIT while the SHDSL page is still being built.
    b500test::FakeEngine::instance().setOnCommand([](const b500test::FakeCommand& c) {
        if (c.id == SHDSL_COMMAND_INIT) {
            b500test::FakeEngine::instance().fireFromThread(CALLBACK_INIT, nullptr, 0);
            b500test::FakeEngine::instance().fireFromThread(CALLBACK_INIT_DONE, nullptr, 0);
        }
    });
    b500test::StdoutCapture out;
    build();
    ASSERT_EQ(commands(SHDSL_COMMAND_INIT).size(), 1u);
    settle(1);
    // A later start-up (a mode change) does not retrain by itself.
    fire(CALLBACK_INIT);
    fire(CALLBACK_INIT_DONE);
    settle(1);
    QTest::qWait(50);
    EXPECT_EQ(commands(SHDSL_COMMAND_RETRAIN).size(), 1u);
    EXPECT_EQ(dialogsBuilt(out.text()), 2);
}

TEST_F(InitDialogTest, ErrorQueuedBeforeTheDialogStillGetsItsRetry)
{
    build();
    // Both are queued before the GUI thread has opened the dialog.
    fire(CALLBACK_INIT);
    fire(CALLBACK_SYS_ERROR, int32_t(SHDSL_ERR_FIRM_DOWN));
    QString seen;
    size_t retries = 0;
    whileOpen([&](CShdslInitDlg* d) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return commands(SHDSL_COMMAND_RETRY).size() == size_t(1); }, 2000));
        seen = d->infoText();
        retries = commands(SHDSL_COMMAND_RETRY).size();
        fire(CALLBACK_INIT_DONE);
    });
    settle(1);
    EXPECT_EQ(seen, QStringLiteral("System Error: Firmware download failed."));
    EXPECT_EQ(retries, 1u);
}

TEST_F(InitDialogTest, ErrorWithoutDialogIsPrinted)
{
    build();
    b500test::StdoutCapture out;
    fire(CALLBACK_SYS_ERROR, int32_t(SHDSL_ERR_FIRM_DOWN));
    QCoreApplication::processEvents();
    EXPECT_NE(out.text().find("system error 3"), std::string::npos);
    EXPECT_TRUE(commands(SHDSL_COMMAND_RETRY).empty());
}

TEST_F(InitDialogTest, SecondBusyRestartsTheOpenDialog)
{
    build();
    b500test::StdoutCapture out;
    fire(CALLBACK_INIT);
    fire(CALLBACK_SYS_ERROR, int32_t(SHDSL_ERR_INTERNAL));
    QString afterError, afterSecondBusy;
    whileOpen([&](CShdslInitDlg* d) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return d->infoText() == QStringLiteral("System Error: Internal error."); }, 2000));
        afterError = d->infoText();
        fire(CALLBACK_INIT);
        EXPECT_TRUE(QTest::qWaitFor([&] { return d->infoText() == QStringLiteral("Please wait ..."); }, 2000));
        afterSecondBusy = d->infoText();
        fire(CALLBACK_INIT_DONE);
    });
    settle(1);
    EXPECT_EQ(afterError, QStringLiteral("System Error: Internal error."));
    EXPECT_EQ(afterSecondBusy, QStringLiteral("Please wait ..."));
    EXPECT_EQ(dialogsBuilt(out.text()), 1);
}

TEST_F(InitDialogTest, RetryDoneClosesThenRetrains)
{
    build();
    fire(CALLBACK_INIT);
    fire(CALLBACK_SYS_ERROR, int32_t(SHDSL_ERR_FPGA_DOWN));
    whileOpen([&](CShdslInitDlg*) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return commands(SHDSL_COMMAND_RETRY).size() == size_t(1); }, 2000));
        fire(CALLBACK_RETRY_DONE, int32_t(SHDSL_ERR_RETRY));
    });
    settle(1);
    // The engine's next start-up opens a new dialog; its INIT_DONE is still
    // the first one, so it trains once more.
    fire(CALLBACK_INIT);
    fire(CALLBACK_INIT_DONE);
    settle(2);
}

}  // namespace
}  // namespace dslpaneltest
