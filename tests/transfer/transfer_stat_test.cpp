/*
 * Checks the transfer statistics against hand-made timestamps, so the expected rates can be worked
 * out on paper. The TransferRate tests call begin, measure and commit in that order: measure
 * computes the figures for a byte total and a time, and commit makes that pair the base of the
 * next interval. TransferTimes pins down the rounding, clamping and overflow behaviour of the
 * helpers. The TcpThrptStat tests run passes over a session struct and convert it to a record
 * whose narrower fields saturate.
 */
#include "tcpthroughput_records.h"
#include "tcpthroughput_stat.h"
#include "transfer_stat.h"

#include <gtest/gtest.h>

using nettest::TransferRate;

namespace {

struct timeval tv(long s, long us) { return {s, us}; }

constexpr uint64_t kGiB = 1ull << 30;

}  // namespace

TEST(TransferRate, PassesKeepExtremesAndAverage)
{
    TransferRate r;
    r.begin(tv(100, 0));
    EXPECT_EQ(r.measure(0, tv(100, 0)), -1) << "no time passed: no pass";
    // 1000 bytes in half a second make 2000 bytes per second. The first pass returns 1 and sets
    // minimum and maximum too; later passes return 0.
    ASSERT_EQ(r.measure(1000, tv(100, 500000)), 1);
    EXPECT_EQ(r.cur, 2000u);
    EXPECT_EQ(r.avg, 2000u);
    EXPECT_EQ(r.min, 2000u);
    EXPECT_EQ(r.max, 2000u);
    r.commit(1000, tv(100, 500000));
    // The interval since the commit is 3000 bytes in 1 s, but the average spans 4000 bytes in 1.5
    // s, which truncates to 2666.
    ASSERT_EQ(r.measure(4000, tv(101, 500000)), 0);
    EXPECT_EQ(r.cur, 3000u);
    EXPECT_EQ(r.avg, 2666u);
    EXPECT_EQ(r.min, 2000u);
    EXPECT_EQ(r.max, 3000u);
    r.commit(4000, tv(101, 500000));
    // A second without new bytes still counts as a pass, so the minimum drops to 0.
    ASSERT_EQ(r.measure(4000, tv(102, 500000)), 0);
    EXPECT_EQ(r.cur, 0u);
    EXPECT_EQ(r.min, 0u);
}

TEST(TransferRate, NoStartNoPass)
{
    TransferRate r;
    EXPECT_EQ(r.measure(100, tv(5, 0)), -1);
}

TEST(TransferRate, FiveGiBInOneSecondSaturatesOnlyInTheField)
{
    TransferRate r;
    r.begin(tv(10, 0));
    ASSERT_EQ(r.measure(5 * kGiB, tv(11, 0)), 1);
    EXPECT_EQ(r.cur, 5 * kGiB);
    // 5 GiB is 5368709120, above the 32-bit limit of 4294967295, so it is capped; 4000000000 still
    // fits and passes unchanged.
    EXPECT_EQ(nettest::sat32(r.cur), 0xFFFFFFFFu);
    EXPECT_EQ(nettest::sat32(4000000000u), 4000000000u);
}

TEST(TransferTimes, Table)
{
    EXPECT_EQ(nettest::msBetween(tv(1, 999999), tv(2, 0)), 0);
    // Part milliseconds are dropped: 1 us gives 0 above, and 2000 us gives 2 here.
    EXPECT_EQ(nettest::msBetween(tv(1, 999000), tv(2, 1000)), 2);
    EXPECT_EQ(nettest::msBetween(tv(5, 0), tv(4, 0)), 0);
    // An all-zero start counts as not set here, so the result is 0 and not 4000.
    EXPECT_EQ(nettest::msBetweenSet(tv(0, 0), tv(4, 0)), 0);
    EXPECT_EQ(nettest::msBetween(tv(0, 0), tv(30 * 86400, 0)), 30LL * 86400 * 1000);
    // Seconds are counted from the first argument: going from 0.9 s to 1.0 s after it completes
    // one, while 0.1 s to 0.9 s does not, although the clock second changes from 10 to 11.
    EXPECT_TRUE(nettest::secondTicked(tv(10, 500000), tv(11, 400000), tv(11, 500000)));
    EXPECT_FALSE(nettest::secondTicked(tv(10, 500000), tv(10, 600000), tv(11, 400000)));
    // Multiplying this count by 1000 would overflow 64 bits, yet the exact rate is expected.
    EXPECT_EQ(nettest::bytesPerSecond(UINT64_MAX / 10, 1000), UINT64_MAX / 10);
    EXPECT_EQ(nettest::bytesPerSecond(UINT64_MAX, 1), UINT64_MAX);
    EXPECT_EQ(nettest::bytesPerSecond(100, 0), 0u);
}

TEST(TcpThrptStat, PassesAndRecord)
{
    KONET_TCPTHRPT_SESSTAT s = {};
    s.timeTestBegin = s.timeTranBegin = s.timeStat = tv(50, 0);

    st_TCPTHRPT_sesstat rec;
    nettest::tcpSesStatToRecord(s, &rec);
    EXPECT_EQ(rec.flag_totvalid, 1) << "a new session: totals valid";
    EXPECT_EQ(rec.flag_tcpivalid, 1);
    EXPECT_EQ(rec.flag_curvalid, 0);
    EXPECT_EQ(rec.time_tot_endms, 0u);
    EXPECT_EQ(rec.size_tran, 0u);

    s.sizeTran = 1000;
    struct timeval t1 = tv(51, 0);
    nettest::tcpThrptStatPass(-1, &s, &t1);
    EXPECT_EQ(s.numbStat, 1u);
    EXPECT_EQ(s.iReportSizeCur, 1000u);
    EXPECT_EQ(s.iReportSizeMin, 1000u);
    EXPECT_EQ(s.iReportSizeMax, 1000u);
    EXPECT_EQ(s.iReportSpeedCur, 1000u);
    EXPECT_EQ(s.iReportSpeedMin, 1000u);
    nettest::tcpThrptStatPass(-1, &s, &t1);
    EXPECT_EQ(s.numbStat, 1u) << "same time: no pass";

    s.sizeTran += 5 * kGiB;  // a 5 GiB interval on loopback
    struct timeval t2 = tv(52, 0);
    nettest::tcpThrptStatPass(-1, &s, &t2);
    EXPECT_EQ(s.iReportSizeCur, 5 * kGiB);
    EXPECT_EQ(s.iReportSizeMin, 1000u);
    // The average size is the byte total divided by the number of passes, here two.
    EXPECT_EQ(s.iReportSizeAvg, (5 * kGiB + 1000) / 2);
    nettest::tcpSesStatToRecord(s, &rec);
    EXPECT_EQ(rec.flag_curvalid, 1);
    EXPECT_EQ(rec.size_tran, 5 * kGiB + 1000);
    EXPECT_EQ(rec.size_cur, 0xFFFFFFFFu);
    EXPECT_EQ(rec.speed_cur, 0xFFFFFFFFu);
    EXPECT_EQ(rec.size_min, 1000u);
    // The current interval runs from t1 to t2, given in milliseconds since the start at 50 s.
    EXPECT_EQ(rec.time_cur_startms, 1000u);
    EXPECT_EQ(rec.time_cur_endms, 2000u);
    EXPECT_EQ(rec.time_tot_endms, 2000u);

    s.timeTranEnd = tv(52, 250000);
    nettest::tcpSesStatToRecord(s, &rec);
    EXPECT_EQ(rec.time_tot_endms, 2250u) << "the end time wins once known";
}

TEST(TcpThrptStat, SessionUnderOneMillisecondHasZeroSpeeds)
{
    KONET_TCPTHRPT_SESSTAT s = {};
    s.timeTestBegin = s.timeTranBegin = s.timeStat = tv(50, 0);
    s.sizeTran = 4096;
    // 400 us round down to 0 ms, so no speed can be computed, but the size is still recorded.
    struct timeval end = tv(50, 400);
    nettest::tcpThrptStatPass(-1, &s, &end);
    EXPECT_EQ(s.iReportSpeedCur, 0u);
    EXPECT_EQ(s.iReportSpeedAvg, 0u);
    EXPECT_EQ(s.iReportSizeCur, 4096u);
}

TEST(TcpThrptStat, NullArgumentsDoNothing)
{
    KONET_TCPTHRPT_SESSTAT s = {};
    nettest::tcpThrptStatPass(-1, &s, nullptr);
    nettest::tcpThrptStatPass(-1, nullptr, nullptr);
    EXPECT_EQ(s.numbStat, 0u);
}
