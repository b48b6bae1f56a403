// What tests of the GUI side can rely on from the fake engine.
#include "fake_engine.h"
#include "engine_cb.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using b500test::FakeEngine;

// Globals, because the callback's parameters are just an id, data and a length, with no place for
// a pointer of the test's own.
std::thread::id g_caller;
std::vector<char> g_bytes;

int recordingCallback(SHDSL_CALLBACK_ID, void* data, int len)
{
    g_caller = std::this_thread::get_id();
    g_bytes.assign(static_cast<char*>(data), static_cast<char*>(data) + len);
    return 0;
}

TEST(FakeEngine, RecordsCommandsAndAnswersAsTold)
{
    FakeEngine& e = FakeEngine::instance();
    e.reset();
    EXPECT_EQ(shdsl_queue_init(recordingCallback), 0);
    EXPECT_EQ(shdsl_queue_init(recordingCallback), -1);  // once only, as the engine
    EXPECT_EQ(e.initCalls(), 2);

    std::vector<SHDSL_COMMAND_ID> seen;
    e.setOnCommand([&seen](const b500test::FakeCommand& c) { seen.push_back(c.id); });
    SHDSL_INIT_PARAM init{1, 0};
    EXPECT_EQ(shdsl_queue_command(SHDSL_COMMAND_INIT, &init, sizeof init), 0);
    init.bEFM = 7;  // the fake keeps its own copy
    // Holds for the commands queued after it: RESET gets -1 yet is still recorded, so the count
    // below is 2.
    e.setCommandResult(-1);
    EXPECT_EQ(shdsl_queue_command(SHDSL_COMMAND_RESET, nullptr, 0), -1);
    ASSERT_EQ(e.commands().size(), 2u);
    EXPECT_EQ(e.commands(SHDSL_COMMAND_INIT)[0].as<SHDSL_INIT_PARAM>().bEFM, 1);
    EXPECT_TRUE(e.commands(SHDSL_COMMAND_RESET)[0].bytes.empty());
    EXPECT_EQ(seen, (std::vector<SHDSL_COMMAND_ID>{SHDSL_COMMAND_INIT, SHDSL_COMMAND_RESET}));

    my_printf("eng_retrain: begin, mode=%d\n", 1);
    // The first line comes from the second shdsl_queue_init above; my_printf's text follows it in
    // the same record.
    EXPECT_EQ(e.printed(), "Error: shdsl_queue_init: already inited.\neng_retrain: begin, mode=1\n");

    unsigned char mac[6] = {};
    // The answer is 0 until setCcmMac has supplied an address, and 1 after that.
    EXPECT_EQ(shdsl_get_ccm_mac(mac), 0);
    const unsigned char m[6] = {0, 1, 2, 3, 4, 5};
    e.setCcmMac(m);
    EXPECT_EQ(shdsl_get_ccm_mac(mac), 1);
    EXPECT_EQ(mac[5], 5);

    // The callback runs on a thread of its own, with a copy of the bytes.
    int32_t pair = 2;
    ASSERT_TRUE(e.fireFromThread(CALLBACK_SHOW_TIME, pair));
    EXPECT_NE(g_caller, std::this_thread::get_id());
    ASSERT_EQ(g_bytes.size(), 4u);
    // On a little-endian machine the int32_t 2 arrives as the bytes 2, 0, 0, 0.
    EXPECT_EQ(g_bytes[0], 2);

    // A reset also forgets the registered callback, so the same call now has nothing to fire and
    // returns false.
    e.reset();
    EXPECT_FALSE(e.fireFromThread(CALLBACK_SHOW_TIME, pair));
    EXPECT_TRUE(e.commands().empty());
}

TEST(FakeEngine, StubCallbackRecords)
{
    // The stub's record is not tied to one test, so it is emptied before the size of 1 is checked.
    b500test::clearStubShdslCbCalls();
    int32_t v = 9;
    EXPECT_EQ(shdsl_cb(CALLBACK_INIT_DONE, &v, sizeof v), 0);
    auto calls = b500test::stubShdslCbCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, CALLBACK_INIT_DONE);
    EXPECT_EQ(calls[0].bytes.size(), 4u);
}

}  // namespace
