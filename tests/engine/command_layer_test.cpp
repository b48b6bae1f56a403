// The chip command layer on a started engine: commands sent from the test
// thread while the engine's polling thread delivers the acknowledgements
// (simulated module, scaled clock).
#include "drv_trx4_interface.h"
#include "engine_sim.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mqueue.h>
#include <thread>

using namespace b500test;

namespace {

constexpr int64_t kSec = b500::kNsPerSec;
constexpr int64_t kMs = b500::kNsPerMs;

class CommandLayer : public EngineSim {
protected:
    void SetUp() override
    {
        EngineSim::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(0, initDirect(0, 0)) << log();
    }

    // One command with a {link, unit} or {link} payload; result and retlen.
    struct Sent {
        int rc;
        unsigned retlen;
        int64_t tookNs;
        std::vector<uint8_t> out;
    };
    Sent send(int id, std::vector<uint32_t> payload, int outMax = 128)
    {
        Sent s;
        s.out.assign(static_cast<size_t>(outMax) + 8, 0xEE);
        s.retlen = 0xFFFFFFFF;
        const int64_t t0 = nowNs();
        s.rc = eng_sendMessage(id, reinterpret_cast<unsigned char*>(payload.data()), static_cast<int>(payload.size() * 4),
                               s.out.data(), outMax, &s.retlen);
        s.tookNs = nowNs() - t0;
        return s;
    }
    static uint32_t word(const Sent& s, int i)
    {
        uint32_t v;
        memcpy(&v, &s.out[4 * static_cast<size_t>(i)], 4);
        return v;
    }
    // Waits, bounded in real time, until an ACK waits in "/trx4_ack_q".
    bool waitAckQueued()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < end) {
            struct mq_attr attr;
            if (mq_getattr(eng::q_ack.load(), &attr) == 0 && attr.mq_curmsgs > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Waits, bounded in real time, until the engine log holds what.
    bool waitLog(const std::string& what, int realMs = kWaitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
        while (std::chrono::steady_clock::now() < end) {
            if (contains(log(), what))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(CommandLayer, AcknowledgementAnswersItsCommand)
{
    Sent s = send(0x164, {2, 2});
    EXPECT_EQ(0, s.rc);
    EXPECT_EQ(88u, s.retlen);
    EXPECT_EQ(2u, word(s, 0)) << "LinkNo";
    EXPECT_EQ(2u, word(s, 1)) << "Unit_ID";
}

TEST_F(CommandLayer, StrayAcknowledgementIsDroppedWhileWaiting)
{
    arm("inject", {{"on", 0x164}, {"id", 0x362}, {"len", 48}});
    Sent s = send(0x164, {0, 2});
    EXPECT_EQ(0, s.rc);
    EXPECT_EQ(88u, s.retlen);
    EXPECT_TRUE(contains(log(), "eng_sendMessage: Received unwanted ack ACK_PMD_STATUSGET\n"));
}

TEST_F(CommandLayer, LostAcknowledgementTimesOutAfterFifteenSeconds)
{
    arm("ack_drop", {{"id", 0x164}});
    Sent s = send(0x164, {0, 2});
    EXPECT_EQ(-1, s.rc);
    EXPECT_GE(s.tookNs, 15 * kSec);
    EXPECT_LT(s.tookNs, 30 * kSec);
    EXPECT_TRUE(contains(log(), "eng_sendMessage: wait ack timeout, msg: CMD_PMD_PM_PARAMGET\n"));
}

TEST_F(CommandLayer, NegativeAcknowledgementKeepsItsPayload)
{
    arm("ack_rc", {{"id", 0x164}, {"rc", 3}});
    Sent s = send(0x164, {1, 2});
    EXPECT_EQ(3, s.rc);
    EXPECT_EQ(88u, s.retlen);
    EXPECT_EQ(1u, word(s, 0));
}

TEST_F(CommandLayer, LongAcknowledgementIsCutToTheBuffer)
{
    Sent s = send(0x164, {3, 2}, 48);
    EXPECT_EQ(0, s.rc);
    EXPECT_EQ(88u, s.retlen);
    EXPECT_EQ(3u, word(s, 0));
    for (size_t i = 48; i < s.out.size(); ++i)
        ASSERT_EQ(0xEE, s.out[i]) << "byte " << i << " written past the buffer";
}

TEST_F(CommandLayer, LateAcknowledgementNeverAnswersTheNextCommand)
{
    // Late past the 15 s and past the half of it again that a command waits
    // at most for the poller to look once more.
    arm("ack_delay", {{"id", 0x162}, {"ms", 25000}});
    Sent first = send(0x162, {0});
    EXPECT_EQ(-1, first.rc);
    // The late ACK reaches the queue later; the next command of the same id
    // goes out once it waits there.
    ASSERT_TRUE(waitAckQueued()) << log();
    Sent second = send(0x162, {1});
    EXPECT_EQ(0, second.rc);
    EXPECT_EQ(48u, second.retlen);
    EXPECT_EQ(1u, word(second, 0)) << "link 1's status, not link 0's";
    EXPECT_EQ(1u, countOf(log(), "eng_sendMessage: Received unwanted ack ACK_PMD_STATUSGET\n"));
}

TEST_F(CommandLayer, DuplicateAcknowledgementIsDroppedByTheNextCommand)
{
    arm("ack_dup", {{"id", 0x164}});
    EXPECT_EQ(0, send(0x164, {0, 2}).rc);
    Sent next = send(0x165, {0, 2});
    EXPECT_EQ(0, next.rc);
    EXPECT_EQ(16u, next.retlen);
    EXPECT_TRUE(contains(log(), "eng_sendMessage: Received unwanted ack ACK_PMD_PM_PARAMGET\n"));
}

TEST_F(CommandLayer, AcknowledgementWithAnotherTransactionIdIsTakenAndCounted)
{
    arm("ack_tcid", {{"id", 0x164}, {"value", 0x123}});
    EXPECT_EQ(0, send(0x164, {0, 2}).rc);
    EXPECT_TRUE(g_trxDev.uStatistics.load() & TRX4_STAT_ACK_OTHER_TCID);
}

// A controller that stops taking messages: the command handed over waits its
// 15 s; the next one cannot even be handed over and fails at once.
TEST_F(CommandLayer, TransportFailureEndsTheCommandAtOnce)
{
    arm("ingress_stuck", {{"count", -1}});
    EXPECT_EQ(-1, send(0x165, {0, 2}).rc);
    Sent s;
    std::string out;
    {
        StdoutCapture capture;
        s = send(0x164, {0, 2});
        out = capture.text();
    }
    EXPECT_EQ(-1, s.rc);
    EXPECT_FALSE(contains(log(), "wait ack timeout, msg: CMD_PMD_PM_PARAMGET")) << "never the 15 s wait";
    EXPECT_LT(s.tookNs, 15 * kSec);
    EXPECT_TRUE(contains(out, "CHIP_PRINT_ERR:shdsl_engine/src/trx4_interface:")) << out;
    EXPECT_TRUE(contains(out, "--eng_sendMessage(chip_send_idc_msg() failed)\r\n")) << out;
    EXPECT_TRUE(contains(log(), "msgId=0x164 (CMD_PMD_PM_PARAMGET)\n"));
}

// Twenty acknowledgements nobody waits for: ten fill the queue, ten are
// dropped and counted, and the polling thread goes on to the event behind them.
TEST_F(CommandLayer, FullAcknowledgementQueueNeverStopsThePollingThread)
{
    const std::vector<uint8_t> status(48, 0);
    for (int i = 0; i < 20; ++i)
        idc().inject(0x362, status);
    std::vector<uint8_t> evt(16, 0);
    evt[0] = 1;  // link 1 ...
    evt[4] = 4;  // ... DOWN_READY
    idc().inject(0x690, evt);
    ASSERT_TRUE(waitLog("LinkStat Change: channel 1 =DOWN_READY"));
    EXPECT_EQ(4, eng::f_linkstat[1].load());
    EXPECT_EQ(10u, eng::f_ackQueueDrops.load());
    EXPECT_TRUE(contains(log(), "perf_pool_thread: ack queue full, dropped ACK_PMD_STATUSGET (10)\n"));

    // The next command first clears out the ten stale ones.
    EXPECT_EQ(0, send(0x165, {0, 2}).rc);
    EXPECT_EQ(10u, countOf(log(), "Received unwanted ack ACK_PMD_STATUSGET\n"));
}

TEST_F(CommandLayer, CommandFromTheChipIsDropped)
{
    idc().inject(0x064, {});
    EXPECT_TRUE(waitLog("Message Type: Command (Ingress)\n"));
}

std::atomic<int> g_hookRc{99};
std::atomic<int64_t> g_hookTookNs{-1};

void sendFromDispatch(unsigned short, unsigned char*, unsigned short)
{
    const int64_t t0 = b500::clock().monotonicNs();
    unsigned char payload[8] = {0, 0, 0, 0, 2, 0, 0, 0};
    g_hookRc = eng_sendMessage(0x164, payload, sizeof payload, nullptr, 0, nullptr);
    g_hookTookNs = b500::clock().monotonicNs() - t0;
}

TEST_F(CommandLayer, CommandOnThePollingThreadIsRefused)
{
    setEventHook(0x6FF, sendFromDispatch);
    const unsigned taken = idc().commandsTaken();
    idc().inject(0x6FF, {});
    ASSERT_TRUE(waitLog("sent on the chip polling thread, refused"));
    EXPECT_EQ(-1, g_hookRc.load());
    EXPECT_EQ(taken, idc().commandsTaken()) << "nothing reached the chip";
    EXPECT_GE(g_hookTookNs.load(), 0);
    EXPECT_FALSE(contains(log(), "wait ack timeout")) << "refused at once, not after a wait";
    EXPECT_LT(g_hookTookNs.load(), 15 * kSec);
}

// Holds the polling thread in an event's dispatch until the clock reaches
// g_holdUntilNs (a busy host that does not run it), bounded in real time.
std::atomic<bool> g_held{false};
std::atomic<int64_t> g_holdUntilNs{0};

void holdPoller(unsigned short, unsigned char*, unsigned short)
{
    g_held = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(EngineSim::kWaitMs);
    while (b500::clock().monotonicNs() < g_holdUntilNs.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Holds the polling thread in holdPoller until the test sets g_holdUntilNs;
// true once it is held.
bool holdPollerFromNow(EngineSim& e)
{
    e.setEventHook(0x6FF, holdPoller);
    g_held = false;
    g_holdUntilNs = INT64_MAX;
    e.idc().inject(0x6FF, {});
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(EngineSim::kWaitMs);
    while (!g_held.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return g_held.load();
}

// The chip answers at once, but the poller is held past the command's 15 s:
// the answer still counts and the controller is not taken for lost.
TEST_F(CommandLayer, AnswerReadLateByAHeldPollerStillAnswersTheCommand)
{
    ASSERT_TRUE(holdPollerFromNow(*this));
    g_holdUntilNs = nowNs() + 17 * kSec;
    Sent s = send(0x164, {2, 2});
    EXPECT_EQ(0, s.rc);
    EXPECT_EQ(88u, s.retlen);
    EXPECT_GE(s.tookNs, 15 * kSec) << "answered only once the poller ran again";
    EXPECT_FALSE(contains(log(), "wait ack timeout"));
    EXPECT_FALSE(eng_chip_lost());
}

// The waiter is held too: it first sees its 15 s run out 25 s after the
// send, past the half wait again that a hung poller is given. The poller,
// held as long with the answer unread, runs again once the waiter waits for
// it: the answer still counts.
TEST_F(CommandLayer, WaiterHeldPastItsDeadlineStillGetsItsPoll)
{
    ASSERT_TRUE(holdPollerFromNow(*this));
    auto stall = std::make_shared<StallClock>(StallClock::Receive, 10 * kSec, [] { g_holdUntilNs = 0; });
    stall->armThisThread();
    b500::setClock(stall);
    Sent s = send(0x164, {2, 2});
    g_holdUntilNs = 0;
    EXPECT_TRUE(stall->stalled()) << "the wait ran out while its thread was held";
    EXPECT_EQ(0, s.rc) << log();
    EXPECT_EQ(88u, s.retlen);
    EXPECT_GE(s.tookNs, 25 * kSec);
    EXPECT_FALSE(contains(log(), "wait ack timeout"));
    EXPECT_FALSE(eng_chip_lost());
}

TEST(ChipHelpers, WaitToPacesOneSecondFromItsBase)
{
    auto manual = std::make_shared<b500::ManualClock>();
    b500::setClock(manual);
    struct Case {
        int64_t sinceBaseNs;
        int64_t returnsAtNs;  // after base
    } cases[] = {{2500 * kMs, 2500 * kMs}, {300 * kMs, 1000 * kMs}, {1000 * kMs, 1000 * kMs}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sinceBaseNs);
        struct timespec base = b500::fromNs(manual->monotonicNs() - c.sinceBaseNs);
        wait_to(&base);
        EXPECT_EQ(c.returnsAtNs, manual->monotonicNs() - b500::toNs(base));
    }
    b500::setClock(std::make_shared<b500::SystemClock>());
}

TEST(ChipHelpers, DumpBinBreaksLinesAfterSixteenBytes)
{
    unsigned char data[17];
    for (int i = 0; i < 17; ++i)
        data[i] = static_cast<unsigned char>(i + 0xF0 - 16);
    struct Case {
        int len;
        const char* text;
    } cases[] = {
        {0, ""},
        {16, "E0 E1 E2 E3 E4 E5 E6 E7 E8 E9 EA EB EC ED EE EF \n"},
        {17, "E0 E1 E2 E3 E4 E5 E6 E7 E8 E9 EA EB EC ED EE EF \nF0 \n"},
    };
    for (const Case& c : cases) {
        std::string out;
        {
            StdoutCapture capture;
            dump_bin(data, c.len);
            out = capture.text();
        }
        EXPECT_EQ(c.text, out) << c.len;
    }
}

}  // namespace
