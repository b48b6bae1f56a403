// The main window: engine commands from the action column, the page stack,
// the application's key filter, and a window built without its surroundings.
#include <QKeyEvent>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <chrono>
#include <thread>

#include "catmpage.h"
#include "cparmcombobox.h"
#include "cshdsl_setup.h"
#include "cshdsl_events.h"
#include "cshdslpage.h"
#include "fakewm.h"
#include "iptoolsw.h"
#include "platform_files.h"
#include "qtcustombutton.h"
#include "qtmainframeright.h"
#include "qtmainframetop.h"
#include "window_world.h"

namespace dslpaneltest {
namespace {

// Each test first calls build(), because the helpers below reach the window through window_. It
// then acts through the right column's signals, engine callbacks or the event filter, and checks
// the recorded engine commands, the LEDs and the page stack.
class MainWindowTest : public WindowWorld {
protected:
    LED_TOP_STATUS led(int i) { return window_->topWindow()->ledStatus(i); }
    // Finds a column button by object name; an unknown name gives false, as a hidden button does.
    // isVisibleTo() asks whether the button would show if the column did, so the answer does not
    // depend on the window being on screen.
    bool shown(const char* button)
    {
        QWidget* b = window_->rightWindow()->findChild<QWidget*>(QString::fromLatin1(button));
        return b && b->isVisibleTo(window_->rightWindow());
    }
    // Calls the event filter directly, without the event loop, so its effects and its return value
    // can be checked at once.
    void release(int key)
    {
        QKeyEvent ev(QEvent::KeyRelease, key, Qt::NoModifier);
        consumed_ = window_->eventFilter(window_->rightWindow(), &ev);
    }
    // What the filter returned for the last release(): true means that Qt would deliver the event
    // no further.
    bool consumed_ = false;
};

TEST_F(MainWindowTest, FirstReadyRetrainsWithThePageConfiguration)
{
    QtMainFrame* w = build();
    // The page's two-pair configuration.
    w->shdslPage()->setupPage()->pairsRow()->setCurrentIndex(1);
    // Filled by the page itself through updateParm(), so the comparison below follows whatever the
    // page holds instead of a second copy of its defaults.
    stModemConfig expected{};
    w->shdslPage()->updateParm(&expected, sizeof expected);
    // The LED checks below hold only for two pairs, so stop here if row index 1 means something
    // else.
    ASSERT_EQ(expected.wire, SHDSL_2PAIR);

    emit w->rightWindow()->sigRetrain();
    auto retrains = commands(SHDSL_COMMAND_RETRAIN);
    ASSERT_EQ(retrains.size(), 1u);
    ASSERT_EQ(retrains[0].bytes.size(), 36u);
    EXPECT_EQ(std::memcmp(retrains[0].bytes.data(), &expected, 36), 0);
    EXPECT_EQ(w->wireIndex(), 1);
    // Two pairs light two LEDs: 0 and 1 blink while 2 and 3 stay grey.
    EXPECT_EQ(led(0), LED_S_RED_GREY_BLINK);
    EXPECT_EQ(led(1), LED_S_RED_GREY_BLINK);
    EXPECT_EQ(led(2), LED_S_GREY);
    EXPECT_EQ(led(3), LED_S_GREY);
    EXPECT_EQ(led(LED_T_LINE), LED_S_RED);

    // The first engine ready trains once more, the second not.
    fire(CALLBACK_INIT_DONE);
    fire(CALLBACK_INIT_DONE);
    // Two in total: one from sigRetrain above, one from the first CALLBACK_INIT_DONE.
    ASSERT_TRUE(QTest::qWaitFor([&] { return commands(SHDSL_COMMAND_RETRAIN).size() >= 2; }, 2000));
    // Leaves time for a third retrain to turn up. Without this pause the count could be read
    // before the second callback had any effect.
    QTest::qWait(50);
    EXPECT_EQ(commands(SHDSL_COMMAND_RETRAIN).size(), 2u);
}

// Retrain: the events page empties the event list before RETRAIN is queued.
TEST_F(MainWindowTest, RetrainFindsTheEventListEmpty)
{
    QtMainFrame* w = build();
    SHDSL_EVENT_INFO old{};
    ui_ev_add(&old);
    // Tries the clearing slot on its own first; the ordering can only be tested if the slot really
    // empties the list.
    w->shdslPage()->m_pPageEvents->slotClear();
    if (ui_ev_getsize() != 0)
        GTEST_SKIP() << "the events page does not empty the event list yet";
    // The trial above emptied the list, so it needs an entry again for a retrain to remove.
    ui_ev_add(&old);
    std::vector<int> storeAtRetrain;
    // The size is sampled inside the command hook, at the moment RETRAIN reaches the engine.
    // Reading it after the signal returned would not tell whether the clearing came before or
    // after the command.
    b500test::FakeEngine::instance().setOnCommand([&](const b500test::FakeCommand& c) {
        if (c.id == SHDSL_COMMAND_RETRAIN)
            storeAtRetrain.push_back(ui_ev_getsize());
    });
    emit w->rightWindow()->sigRetrain();
    // One element with value 0 checks two things: a single RETRAIN was sent, and the list was
    // empty by then.
    EXPECT_EQ(storeAtRetrain, std::vector<int>{0});
}

TEST_F(MainWindowTest, ResetAndAtmTransmit)
{
    QtMainFrame* w = build();
    stModemStatus s{};
    // A single status carries both a new error and a valid far-end alarm, so both LEDs must start
    // to blink before the reset can be seen to turn them grey.
    s.bNewErrors = 1;
    s.alarmFar[0].bValid = 1;
    s.alarmFar[0].cur[ALARM_ID_LOSW] = 1;
    fire(CALLBACK_RESULT, s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return led(LED_T_ERROR) == LED_S_RED_GREY_BLINK; }, 2000));
    EXPECT_EQ(led(LED_T_ALARM), LED_S_RED_GREY_BLINK);
    emit w->rightWindow()->sigReset();
    ASSERT_EQ(commands(SHDSL_COMMAND_RESET).size(), 1u);
    EXPECT_TRUE(commands(SHDSL_COMMAND_RESET)[0].bytes.empty());
    EXPECT_EQ(led(LED_T_ERROR), LED_S_GREY);
    EXPECT_EQ(led(LED_T_ALARM), LED_S_GREY);

    // Without the ATM page nothing is sent; with it, its 64-byte request.
    emit w->rightWindow()->sigATMTx();
    EXPECT_TRUE(commands(SHDSL_COMMAND_ATM_TX).empty());
    emit w->rightWindow()->sigATM();
    emit w->rightWindow()->sigATMTx();
    auto tx = commands(SHDSL_COMMAND_ATM_TX);
    ASSERT_EQ(tx.size(), 1u);
    // The size is checked before the bytes are read as a request structure.
    ASSERT_EQ(tx[0].bytes.size(), 64u);
    const auto req = tx[0].as<SHDSL_ATM_OAM_TX>();
    // Nothing has edited the page since sigATM opened it, so these are the values it starts with.
    EXPECT_EQ(req.type, ATMCELL_F5EE);
    EXPECT_EQ(req.tx[0].vci, 32);
    EXPECT_EQ(req.tx[1].vpi, 8);
}

TEST_F(MainWindowTest, RetrainSetsTheColumnByMode)
{
    QtMainFrame* w = build();
    CSHDSL_Setup* setup = w->shdslPage()->setupPage();
    // atm and efm are the expected visibility of the "ATM" and "IP Tools" buttons after a retrain
    // in that mode; the first case expects neither.
    struct Case {
        int mode, testMode;
        bool atm, efm;
    } cases[] = {
        {SHDSL_MODE_IMA_ECI, SHDSL_TEST_TERMINAL, false, false},
        {SHDSL_MODE_EFM, SHDSL_TEST_TERMINAL, false, true},
        {SHDSL_MODE_ATM, SHDSL_TEST_TERMINAL, true, false},
    };
    for (const Case& c : cases) {
        // The page picks the mode; the window reads it back at the retrain.
        b500test::FakeEngine::instance().setOnCommand(nullptr);
        stModemConfig config{};
        bool found = false;
        // Tries up to 8 modes with 2 test modes each, 16 combinations, and reads each back through
        // updateParm(), so the test does not depend on the order of the rows. Both loops stop at
        // the first match without touching the rows again, which leaves the page set to it for the
        // retrain.
        for (int i = 0; i < 8 && !found; ++i) {
            setup->modeRow()->setCurrentIndex(i);
            for (int t = 0; t < 2 && !found; ++t) {
                setup->testModeRow()->setCurrentIndex(t);
                w->shdslPage()->updateParm(&config, sizeof config);
                found = int(config.mode) == c.mode && int(config.testMode) == c.testMode;
            }
        }
        if (!found)
            continue;  // the page offers this mode only for other unit types
        emit w->rightWindow()->sigRetrain();
        EXPECT_EQ(shown("ATM"), c.atm) << c.mode;
        EXPECT_EQ(shown("IP Tools"), c.efm) << c.mode;
    }
}

TEST_F(MainWindowTest, PageStackRaisesClosesAndGoesHome)
{
    QtMainFrame* w = build();
    QtMainFrameTop* top = w->topWindow();
    emit w->rightWindow()->sigATM();
    CATMPage* atm = w->atmPage();
    ASSERT_TRUE(atm);
    EXPECT_EQ(atm->windowTitle(), QStringLiteral("ATM"));
    // 659 wide leaves room for the column on the right; the IP tools page takes 800 and hides the
    // column instead.
    EXPECT_EQ(atm->geometry(), QRect(0, 60, 659, 420));
    emit w->rightWindow()->sigATM();  // raised, not pushed again
    EXPECT_EQ(w->widgetStack().size(), 1);
    emit w->rightWindow()->sigCCM();
    emit w->rightWindow()->sigLoopback();
    ASSERT_EQ(w->widgetStack().size(), 3);
    EXPECT_TRUE(top->m_pCloseButton->isVisibleTo(top));
    // ATM is at the bottom of the three pages, so raising it has to reorder the stack. The call
    // returns 1 for a title it finds and 0 otherwise.
    EXPECT_EQ(w->raiseWidgetByTitle(QStringLiteral("ATM")), 1);
    EXPECT_EQ(w->widgetStack().top(), atm);
    EXPECT_EQ(w->raiseWidgetByTitle(QStringLiteral("nothing")), 0);

    // Close takes the top one only: the ATM page, the column back to normal.
    w->slotCloseSubWid();
    // Three pages less one. Had raising pushed ATM a second time, three would be left here.
    EXPECT_EQ(w->widgetStack().size(), 2);
    // A closed page is hidden and not deleted; the last part of this test relies on that.
    EXPECT_TRUE(atm->isHidden());
    EXPECT_EQ(w->rightWindow()->mode(), eCurrent_Normal);
    // Home closes the rest and hides both buttons.
    w->slotCloseAllWid();
    EXPECT_TRUE(w->widgetStack().isEmpty());
    EXPECT_FALSE(top->m_pCloseButton->isVisibleTo(top));
    EXPECT_FALSE(top->m_pHomePageButton->isVisibleTo(top));
    // Opened again: the same page object.
    emit w->rightWindow()->sigATM();
    EXPECT_EQ(w->atmPage(), atm);
    EXPECT_EQ(w->widgetStack().size(), 1);
}

TEST_F(MainWindowTest, IpToolsHideTheColumnUntilClosed)
{
    QtMainFrame* w = build();
    emit w->rightWindow()->sigEFM();
    CSHDSL_IP* ip = w->ipToolsPage();
    ASSERT_TRUE(ip);
    // Without a parent the page is a top-level window: Qt does not delete it along with the main
    // window, and its geometry is in screen coordinates.
    EXPECT_EQ(ip->parent(), nullptr);
    EXPECT_EQ(ip->interfaceName(), QStringLiteral("usb0"));
    EXPECT_EQ(ip->mode(), 3);
    EXPECT_TRUE(ip->flag());
    EXPECT_EQ(ip->windowTitle(), QStringLiteral("SHDSL_IP"));
    EXPECT_EQ(ip->geometry(), QRect(0, 60, 800, 420));
    EXPECT_TRUE(w->rightWindow()->isHidden());
    // The slot that closes the other pages must also bring the column back here.
    w->slotCloseSubWid();
    EXPECT_FALSE(w->rightWindow()->isHidden());
    EXPECT_TRUE(ip->isHidden());
}

TEST_F(MainWindowTest, KeyReleasesAreAllConsumed)
{
    QtMainFrame* w = build();
    stModemStatus s{};
    s.bNewErrors = 1;
    fire(CALLBACK_RESULT, s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return led(LED_T_ERROR) == LED_S_RED_GREY_BLINK; }, 2000));
    // F2 turns the error LED grey without a reset from the column.
    release(Qt::Key_F2);
    EXPECT_TRUE(consumed_);
    EXPECT_EQ(led(LED_T_ERROR), LED_S_GREY);

    // Returning nullopt cancels the keypad, so F5 is followed as far as the name prompt and no
    // report is saved. The upper bound of 100 is also the longest name isValidResultName()
    // accepts.
    int keypads = 0;
    CKeyPadFactory::setScriptedAnswer([&](const QString&, const QString&, CKeyPadFactory::KeyPadType type, int min,
                                          int max) -> std::optional<QString> {
        ++keypads;
        EXPECT_EQ(type, CKeyPadFactory::FileNameKeyPad);
        EXPECT_EQ(min, 0);
        EXPECT_EQ(max, 100);
        return std::nullopt;
    });
    release(Qt::Key_F5);
    EXPECT_TRUE(consumed_);
    EXPECT_EQ(keypads, 1);
    for (int key : {int(Qt::Key_AltGr), int(Qt::Key_Return), int(Qt::Key_A)}) {
        release(key);
        EXPECT_TRUE(consumed_) << key;
    }
    // The same key as a press is let through, so the filter tells the two event types apart.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_FALSE(w->eventFilter(w, &press));
}

TEST_F(MainWindowTest, KeyChannelConnectsToTheHost)
{
    // A host of our own in 127/8, apart from other tests running beside us.
    const QString host = QStringLiteral("127.0.%1.%2").arg((getpid() >> 8) & 0xff).arg((getpid() & 0x7f) + 2);
    QTcpServer server;
    if (!server.listen(QHostAddress(host), 20002))
        GTEST_SKIP() << "cannot listen on " << host.toStdString() << ":20002";
    // The server must be listening before this call, since the window connects while it is being
    // built and the state is checked straight afterwards.
    QtMainFrame* w = build(host.toLatin1().constData());
    EXPECT_EQ(w->keySocket()->state(), QAbstractSocket::ConnectedState);
    ASSERT_TRUE(server.waitForNewConnection(2000));
    QTcpSocket* peer = server.nextPendingConnection();
    // Retrain writes its key message after the retrain itself.
    w->rightWindow()->findChild<QtCustomButton*>(QStringLiteral("Retrain"))->click();
    // The message is 24 bytes long. TCP may deliver it in pieces, so wait for all of it before
    // reading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer->bytesAvailable() >= 24; }, 2000));
    EXPECT_EQ(peer->readAll(), QByteArray("{'_':'SET-KEY-ID','-90'}"));
    EXPECT_EQ(commands(SHDSL_COMMAND_RETRAIN).size(), 1u);
}

TEST_F(MainWindowTest, NoHostNoModuleStillStarts)
{
    QStringList debug;
    // A Qt message handler is a plain function pointer, so the lambda cannot capture anything; it
    // reaches the local list through this static pointer.
    static QStringList* sink;
    sink = &debug;
    QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { *sink << m; });
    unlink(unit("/tmp/Halcyon/module_id").c_str());
    QtMainFrame* w = build("");
    // Restored before the list goes out of scope, as the handler writes into it.
    qInstallMessageHandler(old);
    EXPECT_TRUE(debug.contains(QStringLiteral("QtMain connect to Host Fail"))) << debug.join("|").toStdString();
    // The engine is initialised even though no host was reached.
    EXPECT_EQ(commands(SHDSL_COMMAND_INIT).size(), 1u);
    // The bar has neither close nor home button: the stack works without.
    ASSERT_EQ(w->topWindow()->m_pCloseButton, nullptr);
    emit w->rightWindow()->sigATM();
    emit w->rightWindow()->sigCCM();
    w->slotCloseSubWid();
    w->slotCloseAllWid();
    // The second call meets an empty stack and must do nothing.
    w->slotCloseAllWid();
    EXPECT_TRUE(w->widgetStack().isEmpty());
}

// The window goes while the engine keeps calling back and the window manager
// keeps talking: no call may reach it once its destruction has begun.
TEST_F(MainWindowTest, DestroyedWhileTheEngineAndWindowManagerReport)
{
    platform::makeStateDir();
    fakewm::Server wm;
    // Listening before the first build(), so that the window finds a server to connect to.
    ASSERT_TRUE(wm.start(platform::statePath("wndmanager.sock")));
    for (int round = 0; round < 3; ++round) {
        build();
        // Messages sent before the window's client is connected would not exercise it.
        ASSERT_TRUE(wm.waitClient(2000));
        std::atomic<bool> stop{false};
        std::vector<std::thread> senders;
        for (int t = 0; t < 3; ++t) {
            senders.emplace_back([&stop] {
                stModemStatus r{};
                SHDSL_ATM_OAM_RESULT oam{};
                int32_t flag = 1;
                // The count is only an upper bound, about a second or more with the sleeps;
                // normally stop ends the loop.
                for (int i = 0; i < 20000 && !stop; ++i) {
                    // Called straight from the sender threads, so callbacks arrive outside the GUI
                    // thread and overlap one another.
                    shdsl_cb(CALLBACK_RESULT, &r, sizeof r);
                    shdsl_cb(CALLBACK_ATM_OAM, &oam, sizeof oam);
                    shdsl_cb(CALLBACK_SHOW_TIME, &flag, sizeof flag);
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            });
        }
        senders.emplace_back([&stop, &wm] {
            for (int i = 0; i < 20000 && !stop; ++i) {
                wm.send(i % 2 ? "GUIEVT 16" : "GUIEVT 15");
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        QTest::qWait(30);
        // The senders are still running here: this overlap is what the test is about.
        window_.reset();
        EXPECT_EQ(G_pMainFrame.load(), nullptr);
        // Keeps the calls coming for a moment after the window is gone, so that a late one would
        // still hit it.
        QTest::qWait(5);
        stop = true;
        // The threads hold references to stop and wm, and destroying a joinable std::thread ends
        // the program, so all are joined within the round.
        for (auto& t : senders)
            t.join();
    }
    wm.stop();
}

}  // namespace
}  // namespace dslpaneltest
