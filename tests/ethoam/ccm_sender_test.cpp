// The continuity-check sender without a socket: the frames the transmit
// thread's poll puts out on a manual engine clock, their bytes and their
// schedule, and the parameter store.
#include "ccm_test_util.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>

using namespace ethoamtest;

namespace {

// Checks the continuity-check sender by polling it directly instead of running its thread.
// Parameters go in through ccm_para, ccm_run starts or stops sending, runFor moves the manual
// clock and polls, and the frames that come out wait in Capture until take() drains them. The
// order matters: a fresh start or changed parameters make a frame due at the next poll, while
// repeating either call keeps the running schedule. Parameters and the sequence count live in the
// module, not in the fixture, so the tests set their own parameters and compare sequence numbers
// relatively.
class CcmSender : public ModuleWithoutSocket {
protected:
    // Stores the parameters (quietly) and reports what ccm_para returned.
    static int para(int tx, int interval, int level, int vlan, int prio)
    {
        EFM_OAM_CCM p = {tx, interval, level, vlan, prio};
        // ccm_para prints a line when it changes or refuses parameters; the capture keeps that out
        // of the test output.
        b500test::StdoutCapture quiet;
        return ccm_para(&p);
    }
    // Polls as the transmit thread does, every 10 ms of engine time.
    void runFor(int64_t ms)
    {
        // The clock moves before the poll, so the first poll already sees 10 ms gone. runFor(3000)
        // makes 300 polls, runFor(0) makes none, and a value between two steps is rounded up, so
        // 25 gives three polls.
        for (int64_t t = 0; t < ms; t += 10) {
            clock_->sleepMs(10);
            ccm_tx_poll();
        }
    }
    // The one frame sent for these parameters right after a start.
    Bytes oneFrame(int interval, int level, int vlan, int prio)
    {
        para(1, interval, level, vlan, prio);
        ccm_run(1);
        runFor(10);
        // Stopping here makes the next call's ccm_run(1) a real start. Were sending left on,
        // ccm_run(1) would keep the old due time, and the same parameters given again would yield
        // no frame.
        ccm_run(0);
        auto s = Capture::instance().take();
        EXPECT_EQ(1u, s.size());
        // An empty result stands for a missing frame; the callers assert the size before they
        // index into it.
        return s.empty() ? Bytes() : s[0].frame;
    }
};

TEST_F(CcmSender, DefaultFrameByteByByte)
{
    Bytes f = oneFrame(10000, 2, 2900, 5);
    ASSERT_EQ(105u, f.size());
    Bytes want = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x32};
    want.insert(want.end(), kOurMac, kOurMac + 6);
    // The tag holds the priority in its top three bits and the VLAN below: 5 << 13 is 0xA000, 2900
    // is 0x0B54, together 0xAB54.
    want.insert(want.end(), {0x81, 0x00, 0xAB, 0x54, 0x89, 0x02});
    // The level sits in the top three bits, so 2 << 5 gives 0x40. The offset 70 counts from behind
    // this four-byte header: 4 sequence, 2 MEP, 48 MAID and 16 Y.1731 bytes.
    want.insert(want.end(), {0x40, 0x01, 0x05, 70});     // level 2, CCM, interval code 5, first TLV 70
    // The count runs on from earlier starts, so no fixed number can be expected and the frame's
    // own is used.
    const uint32_t seq = seqOf(f);
    want.insert(want.end(), {uint8_t(seq >> 24), uint8_t(seq >> 16), uint8_t(seq >> 8), uint8_t(seq)});
    want.insert(want.end(), {0x00, 0x0F});                // MEP 15
    want.insert(want.end(), {4, 3, 'M', 'D', '2', 2, 3, 'M', 'A', '1'});
    // The names fill 10 of the 48 MAID bytes. The 38 left and the 16 after them are zero, which
    // brings the frame from 38 to 92 bytes.
    want.resize(want.size() + 48 - 10 + 16, 0);           // MAID padding, Y.1731 field
    // Three TLVs of type, two-byte length and one value byte, then the End TLV, a lone 0: 13
    // bytes, which complete the 105.
    want.insert(want.end(), {1, 0, 1, 0, 2, 0, 1, 2, 4, 0, 1, 1, 0});
    EXPECT_EQ(want, f);
}

TEST_F(CcmSender, FramesByParameters)
{
    // The expected bytes follow from the parameters: a tag adds 4 to the 101 bytes, the last
    // address byte is 0x30 plus the level, and octet1 is the level shifted left by five, so level
    // 7 gives 0x37 and 0xE0. The tag field includes the CFM type 0x8902, hence two bytes even when
    // untagged.
    struct Case {
        const char* what;
        int interval, level, vlan, prio;
        size_t len;
        uint8_t dstLast;
        Bytes tag;        // bytes 12.. up to the CFM header
        uint8_t octet1, flags;
        const char* line; // on standard error
    } cases[] = {
        {"VLAN 0 priority 0: untagged", 1000, 0, 0, 0, 101, 0x30, {0x89, 0x02}, 0x00, 4, ""},
        {"VLAN 0 priority 3: priority-tagged", 1000, 0, 0, 3, 105, 0x30, {0x81, 0x00, 0x60, 0x00, 0x89, 0x02}, 0x00, 4, ""},
        {"VLAN 4095 priority 7", 1000, 7, 4095, 7, 105, 0x37, {0x81, 0x00, 0xEF, 0xFF, 0x89, 0x02}, 0xE0, 4, ""},
        {"10 ms", 10, 2, 0, 0, 101, 0x32, {0x89, 0x02}, 0x40, 2, ""},
        {"100 ms", 100, 2, 0, 0, 101, 0x32, {0x89, 0x02}, 0x40, 3, ""},
        {"1 s", 1000, 2, 0, 0, 101, 0x32, {0x89, 0x02}, 0x40, 4, ""},
        {"10 s", 10000, 2, 0, 0, 101, 0x32, {0x89, 0x02}, 0x40, 5, ""},
        {"1 min", 60000, 2, 0, 0, 101, 0x32, {0x89, 0x02}, 0x40, 6, ""},
        {"10 min", 600000, 2, 0, 0, 101, 0x32, {0x89, 0x02}, 0x40, 7, ""},
        {"250 ms: no code of its own", 250, 2, 0, 0, 101, 0x32, {0x89, 0x02}, 0x40, 4, ""},
        {"level 9 goes out as 0", 1000, 9, 0, 0, 101, 0x30, {0x89, 0x02}, 0x00, 4,
         "cfm_addhdr: allowed MD level range is 0-7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        b500test::StderrCapture err;
        Bytes f = oneFrame(c.interval, c.level, c.vlan, c.prio);
        fflush(stderr);
        EXPECT_EQ(c.line, err.text());
        ASSERT_EQ(c.len, f.size());
        EXPECT_EQ(c.dstLast, f[5]);
        EXPECT_EQ(c.tag, Bytes(f.begin() + 12, f.begin() + 12 + c.tag.size()));
        // The CFM header starts at 14 in an untagged frame and at 18 in a tagged one.
        const size_t h = 12 + c.tag.size();
        EXPECT_EQ(Bytes({c.octet1, 0x01, c.flags, 70}), Bytes(f.begin() + h, f.begin() + h + 4));
        EXPECT_EQ(0, f.back()) << "End TLV";
    }
}

TEST_F(CcmSender, LongMdNameLeavesRoomForTheMaName)
{
    // The MAID has 48 bytes. Two name headers of 2 bytes and one byte of MA name leave 43 for the
    // MD name, so 50 is cut to 43 and "MA1" to "M".
    const std::string md(50, 'x');
    uint8_t buf[CCM_FRAME_MAX];
    const int len = ccm_build_frame(buf, kOurMac, 0, 2, md.c_str(), "MA1", 15, 1000, 0);
    ASSERT_EQ(101, len);
    // Skips the Ethernet header (14), the CFM header (4) and the sequence number with the MEP (6).
    const uint8_t* maid = buf + 14 + 4 + 6;
    EXPECT_EQ(4, maid[0]);
    EXPECT_EQ(43, maid[1]);
    EXPECT_EQ(std::string(43, 'x'), std::string(reinterpret_cast<const char*>(maid + 2), 43));
    EXPECT_EQ(2, maid[45]);
    EXPECT_EQ(1, maid[46]);
    EXPECT_EQ('M', maid[47]);
    EXPECT_EQ(1, buf[14 + 74]) << "the Sender ID TLV right after the MAID and Y.1731 field";
}

// The schedule, ten rounds over, since it runs on shared module state.
TEST_F(CcmSender, Schedule)
{
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // GoogleTest has run SetUp once already; calling it again gives the round a new clock,
        // stops sending and empties Capture, so what the last round left running cannot shift this
        // one.
        SetUp();

        // 100 ms for 3 s: one frame every 100 ms, numbered without a gap.
        para(1, 100, 2, 2900, 5);
        ccm_run(1);
        runFor(3000);
        auto s = Capture::instance().take();
        // Sent at 10 ms, 110 ms and so on up to 2910 ms, that makes 30 frames; the bounds allow
        // one either way.
        ASSERT_GE(s.size(), 29u);
        ASSERT_LE(s.size(), 31u);
        for (size_t i = 1; i < s.size(); ++i) {
            EXPECT_EQ(seqOf(s[i - 1].frame) + 1, seqOf(s[i].frame));
            EXPECT_EQ(100, (s[i].ns - s[i - 1].ns) / b500::kNsPerMs);
        }
        const uint32_t last = seqOf(s.back().frame);

        // Stop and restart: nothing while stopped, the numbers go on.
        ccm_run(0);
        runFor(1000);
        EXPECT_TRUE(Capture::instance().take().empty());
        ccm_run(1);
        runFor(10);
        s = Capture::instance().take();
        ASSERT_EQ(1u, s.size()) << "the first goes out at the next poll";
        EXPECT_EQ(last + 1, seqOf(s[0].frame));

        // Started again while running: the due time stays.
        para(1, 1000, 2, 2900, 5);
        runFor(10);
        s = Capture::instance().take();
        ASSERT_EQ(1u, s.size()) << "new parameters: due now";
        const int64_t sentAt = s[0].ns;
        // The restart falls 500 ms after the frame and the check for silence at 900 ms. The next
        // 200 ms cross the 1000 ms mark, where the frame has to appear.
        runFor(500);
        ccm_run(1);
        runFor(400);
        EXPECT_TRUE(Capture::instance().take().empty()) << "ccm_run(1) while running must not send at once";
        runFor(200);
        s = Capture::instance().take();
        ASSERT_EQ(1u, s.size());
        EXPECT_EQ(1000, (s[0].ns - sentAt) / b500::kNsPerMs);

        // The same parameters again: nothing logged, due time kept.
        {
            EFM_OAM_CCM same = {1, 1000, 2, 2900, 5};
            b500test::StdoutCapture out;
            EXPECT_EQ(0, ccm_para(&same));
            EXPECT_EQ("", out.text());
        }
        // The last frame went out 100 ms before this, so 500 ms more stay inside its second; a
        // frame here would mean the due time was reset.
        runFor(500);
        EXPECT_TRUE(Capture::instance().take().empty());
        // Changed: logged, due now.
        {
            EFM_OAM_CCM changed = {1, 1000, 3, 2900, 5};
            b500test::StdoutCapture out;
            EXPECT_EQ(0, ccm_para(&changed));
            EXPECT_EQ("ccm_para: enable=1, time=1000\n", out.text());
        }
        runFor(10);
        EXPECT_EQ(1u, Capture::instance().take().size());
        ccm_run(0);
    }
}

TEST_F(CcmSender, IntervalZeroSendsEveryTenSeconds)
{
    para(1, 0, 2, 0, 0);
    ccm_run(1);
    // With polls every 10 ms the frames fall at 10, 10010 and 20010 ms, three within 25 s.
    runFor(25000);
    auto s = Capture::instance().take();
    ASSERT_EQ(3u, s.size());
    EXPECT_EQ(10000, (s[1].ns - s[0].ns) / b500::kNsPerMs);
    EXPECT_EQ(10000, (s[2].ns - s[1].ns) / b500::kNsPerMs);
    EXPECT_EQ(4, s[0].frame[14 + 2]) << "interval code of an unknown interval";
}

TEST_F(CcmSender, TransmitOffOrStoppedSendsNothing)
{
    para(0, 100, 2, 0, 0);
    ccm_run(1);
    runFor(500);
    EXPECT_TRUE(Capture::instance().take().empty()) << "bCCM_Tx off";
    para(1, 100, 2, 0, 0);
    // The new parameters make a frame due, but the stop comes before any poll, so it must not go
    // out.
    ccm_run(0);
    runFor(500);
    EXPECT_TRUE(Capture::instance().take().empty()) << "stopped";
    EXPECT_EQ(1, ccm_is_stopped());
}

TEST_F(CcmSender, RefusedParametersAreKept)
{
    para(1, 1000, 2, 2900, 5);
    // Each row spoils one field of the valid set stored above, so the log line names that field
    // and the stored values must still read 2900, 5 and 1000.
    struct Case {
        EFM_OAM_CCM p;
        const char* line;
    } cases[] = {
        {{1, 1000, 2, 5000, 5}, "ccm_para: invalid vlanID=5000, kept\n"},
        {{1, 1000, 2, -1, 5}, "ccm_para: invalid vlanID=-1, kept\n"},
        {{1, 1000, 2, 2900, 8}, "ccm_para: invalid vlanPrio=8, kept\n"},
        {{1, 1000, 2, 2900, -3}, "ccm_para: invalid vlanPrio=-3, kept\n"},
        {{1, -100, 2, 2900, 5}, "ccm_para: invalid iInverval=-100, kept\n"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.line);
        b500test::StdoutCapture out;
        EXPECT_EQ(-1, ccm_para(&c.p));
        EXPECT_EQ(c.line, out.text());
        EFM_OAM_CCM kept;
        ccm_get_para(&kept);
        EXPECT_EQ(2900, kept.vlanID);
        EXPECT_EQ(5, kept.vlanPrio);
        EXPECT_EQ(1000, kept.iInverval);
    }
}

TEST_F(CcmSender, FailedSendIsReportedAndTheScheduleGoesOn)
{
    para(1, 100, 2, 0, 0);
    ccm_run(1);
    runFor(10);
    Capture::instance().take();
    CcmCounters before;
    ccm_get_counters(&before);
    Capture::instance().setFailing(true);
    b500test::StderrCapture err;
    // Ten polls, of which one finds a frame due. A single error line shows that the failed frame
    // is not tried again at each poll but waits for the next 100 ms.
    runFor(100);
    fflush(stderr);
    EXPECT_EQ("send_packet failed\n", err.text());
    Capture::instance().setFailing(false);
    runFor(100);
    auto s = Capture::instance().take();
    ASSERT_EQ(1u, s.size());
    CcmCounters after;
    ccm_get_counters(&after);
    EXPECT_EQ(before.sent + 1, after.sent) << "only sent frames count";
}

}  // namespace
