// The snapshot's conversions and its small accumulators: transmit power,
// raw SNR, line rates, alarm histories, retrain counts and the time texts.
#include "clock.h"
#include "trx4_status.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct PowerCase {
    uint32_t region, rate;
    int32_t pbo;
    int expect;
};

TEST(StatusConversions, TransmitPowerFromBackOff)
{
    const PowerCase cases[] = {
        {0, 2304, 2, 115},  // annex A: 13.5 dBm less the back-off
        {1, 2304, 0, 145},  // annex B at 2,048 kbit/s and above
        {1, 1024, 1, 125},  // annex B below 2,048
        {1, 2048, 1, 135},  // the boundary belongs to the higher power
        {0, 5696, 0, 135},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expect, eng_txPower(c.region, c.rate, c.pbo)) << c.region << " " << c.rate << " " << c.pbo;
}

TEST(StatusConversions, RawSnrAndLineRate)
{
    EXPECT_EQ(31, eng_rawSnr(2, 8));  // 16-TCPAM
    EXPECT_EQ(37, eng_rawSnr(1, 8));  // 32-TCPAM
    EXPECT_EQ(23, eng_rawSnr(0, 0));  // not in data: no constellation
    EXPECT_EQ(2312u, eng_lineRate(2304));
    EXPECT_EQ(0u, eng_lineRate(0));
    EXPECT_EQ(4624u, eng_lineRate(2304) * 2);
}

TEST(StatusAlarms, HistoryCountsReportsWithTheAlarmOn)
{
    clear_global();
    alarm_set(1, ALARM_ID_LOSW, 1, 1);
    alarm_set(1, ALARM_ID_LOSW, 1, 1);
    alarm_set(1, ALARM_ID_LOSW, 1, 0);
    alarm_set(1, ALARM_ID_ATTN, 0, 1);
    alarm_set(7, ALARM_ID_ATTN, 0, 1);           // no such pair: ignored
    stAlarmsStatus nearA, farA;
    alarm_get(1, &nearA, 1);
    alarm_get(1, &farA, 0);
    EXPECT_EQ(0u, nearA.cur[ALARM_ID_LOSW]);
    EXPECT_EQ(2u, nearA.his[ALARM_ID_LOSW]);
    EXPECT_EQ(0u, nearA.his[ALARM_ID_ATTN]);
    EXPECT_EQ(1u, farA.cur[ALARM_ID_ATTN]);
    EXPECT_EQ(1u, farA.his[ALARM_ID_ATTN]);
    clear_global();
    alarm_get(1, &nearA, 1);
    EXPECT_EQ(0u, nearA.his[ALARM_ID_LOSW]);
}

TEST(StatusCounts, RetrainCountPerPair)
{
    clear_global();
    inc_retrain_cnt(2, 1);
    inc_retrain_cnt(2, 2);
    inc_retrain_cnt(9, 1);
    EXPECT_EQ(3, get_retrain_cnt(2));
    EXPECT_EQ(0, get_retrain_cnt(0));
    EXPECT_EQ(0, get_retrain_cnt(9));
    clear_global();
    EXPECT_EQ(0, get_retrain_cnt(2));
}

TEST(StatusTime, ElapsedAndCurrentTimeTexts)
{
    auto clk = std::make_shared<b500::ManualClock>();
    b500::setClock(clk);
    char now[32] = {};
    const long t = getCurTime(now);
    EXPECT_EQ(static_cast<long>(clk->realtime().tv_sec), t);
    ASSERT_EQ(9u, strlen(now)) << now;  // " hh:mm:ss"
    EXPECT_EQ(' ', now[0]);
    EXPECT_EQ(':', now[3]);

    pthread_mutex_lock(&eng::d_lock);
    eng::g_lStartTime = t;
    pthread_mutex_unlock(&eng::d_lock);
    clk->advanceNs((3600 + 2 * 60 + 5) * b500::kNsPerSec);
    char elapsed[16] = {};
    EXPECT_EQ(3725, getElapsedTime(elapsed));
    EXPECT_STREQ("01:02:05", elapsed);
    EXPECT_EQ(3725, getElapsedTime(nullptr));
    b500::setClock(std::make_shared<b500::SystemClock>());
}

}  // namespace
