// The adapters' conversions: time values, step mapping, interface counters
// from the kernel's statistics file, byte rates.
#include "cb500nettest_base.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "test_env.h"

namespace {

TEST(MeasureHelpers, TimeConversions)
{
    // Results that do not fit an int are held at its limits instead of wrapping. 3000 s is
    // 3,000,000,000 us and becomes INT_MAX, yet its 3,000,000 ms still fit. 2147 s and 483647 us
    // make exactly INT_MAX, the last value that needs no clamping. Milliseconds are cut and not
    // rounded: 3999999 us gives 3999.
    struct Case {
        long sec, usec;
        int usecs, msecs;
    } cases[] = {
        {0, 0, 0, 0},
        {3, 999999, 3999999, 3999},
        {3000, 0, INT_MAX, 3000000},
        {2147, 483647, INT_MAX, 2147483},
        {30L * 86400, 0, INT_MAX, INT_MAX},   // 30 days
        {-5, 0, -5000000, -5000},
        {-30L * 86400, 0, INT_MIN, INT_MIN},
    };
    for (const Case& c : cases) {
        struct timeval tv = {c.sec, c.usec};
        EXPECT_EQ(CB500NetTest_Base::timeval2usecs(&tv), c.usecs) << c.sec << "." << c.usec;
        EXPECT_EQ(CB500NetTest_Base::timeval2msecs(&tv), c.msecs) << c.sec << "." << c.usec;
    }
    // A null time counts as zero, so callers get a number and no crash.
    EXPECT_EQ(CB500NetTest_Base::timeval2usecs(nullptr), 0);
    EXPECT_EQ(CB500NetTest_Base::timeval2msecs(nullptr), 0);
}

TEST(MeasureHelpers, UsecsToTimevalUsesItsOwnSlotWithoutOutput)
{
    CB500NetTest_Base h;
    // The nines show that both fields are written, also when the result is zero.
    struct timeval tv = {9, 9};
    EXPECT_EQ(h.usecs2timeval(2500000, &tv), &tv);
    EXPECT_EQ(tv.tv_sec, 2);
    EXPECT_EQ(tv.tv_usec, 500000);
    // A negative duration becomes zero, so no negative tv_sec or tv_usec reaches the caller.
    h.usecs2timeval(-1, &tv);
    EXPECT_EQ(tv.tv_sec, 0);
    EXPECT_EQ(tv.tv_usec, 0);

    // Without an output the result lives in storage that later calls reuse, so a caller has to
    // copy it before converting again.
    struct timeval* own = h.usecs2timeval(1500000, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->tv_sec, 1);
    EXPECT_EQ(own->tv_usec, 500000);
    EXPECT_EQ(h.usecs2timeval(7, nullptr), own);   // the next call overwrites it
    EXPECT_EQ(own->tv_sec, 0);
    EXPECT_EQ(own->tv_usec, 7);
}

TEST(MeasureHelpers, StepMapping)
{
    // Values outside 1 to 4, negative ones included, map to unknown. The two classes offer the
    // same conversion and have to agree on it.
    struct Case {
        int net;
        emeas_step_type meas;
    } cases[] = {{0, em_step_unknown}, {1, em_step_init},   {2, em_step_inprogress},
                 {3, em_step_fail},    {4, em_step_pass},   {5, em_step_unknown},
                 {7, em_step_unknown}, {-1, em_step_unknown}};
    for (const Case& c : cases) {
        EXPECT_EQ(CB500NetTest_Base::eNetStep2eMeasStep(c.net), c.meas) << c.net;
        EXPECT_EQ(CB500NetBase_Helper::eNetStep2eMeasStep(c.net), c.meas) << c.net;
    }
}

TEST(MeasureHelpers, Speed)
{
    // Rates are bytes per second. In the borrow row the microseconds run backwards, 900000 to
    // 400000, over half a second, so 500 bytes give 1000. Spans below 1 ms or not positive give 0
    // rather than a division by a tiny or zero time. Counters are subtracted modulo 2^64: from 100
    // below the wrap to 100 above it is 200. Results beyond 32 bits stay at 0xFFFFFFFF, even where
    // scaling the byte count first would overflow 64 bits.
    struct Case {
        const char* name;
        struct timeval a, b;
        unsigned long long from, to;
        unsigned int want;
    } cases[] = {
        {"one second", {10, 0}, {11, 0}, 0, 1250000, 1250000},
        {"borrow", {10, 900000}, {11, 400000}, 0, 500, 1000},
        {"below 1 ms", {10, 0}, {10, 500}, 0, 1000000, 0},
        {"equal", {10, 0}, {10, 0}, 0, 5, 0},
        {"backwards", {11, 0}, {10, 0}, 0, 5, 0},
        {"5 GB in 1 s", {0, 0}, {1, 0}, 0, 5000000000ULL, 0xFFFFFFFFu},
        {"counter wrap", {0, 0}, {1, 0}, ~0ULL - 99, 100, 200},
        {"huge difference", {0, 0}, {0, 1000}, 0, ~0ULL, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CB500NetTest_Base::evalB500Speed(&c.a, &c.b, c.from, c.to), c.want) << c.name;
    struct timeval t = {1, 0};
    EXPECT_EQ(CB500NetTest_Base::evalB500Speed(nullptr, &t, 0, 1), 0u);
    EXPECT_EQ(CB500NetTest_Base::evalB500Speed(&t, nullptr, 0, 1), 0u);
}

class PortIfaceStats : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value has to be copied before setenv, which may invalidate the pointer that getenv
        // returned. hadRoot_ keeps a variable that was unset apart from one that was set but
        // empty, so TearDown restores the right state.
        const char* old = getenv("B500_FAKEROOT");
        hadRoot_ = old != nullptr;
        if (old)
            oldRoot_ = old;
        setenv("B500_FAKEROOT", dir_.path().c_str(), 1);
        // mkdir makes one level at a time, so the parent comes first.
        mkdir((dir_.path() + "/proc").c_str(), 0755);
        mkdir((dir_.path() + "/proc/net").c_str(), 0755);
    }
    void TearDown() override
    {
        if (hadRoot_)
            setenv("B500_FAKEROOT", oldRoot_.c_str(), 1);
        else
            unsetenv("B500_FAKEROOT");
    }
    void write(const std::string& text)
    {
        // The stream is a temporary: it truncates the old text, and it is flushed and closed at
        // the end of the statement, so a read right afterwards sees the whole file.
        std::ofstream(dir_.path() + "/proc/net/dev") << text;
    }

    b500test::TempDir dir_;
    bool hadRoot_ = false;
    std::string oldRoot_;
};

// The byte count of eth0 needs more than 32 bits. eth10 has no blank after the colon, and its name
// begins with that of eth1, whose own line is one number short of 16.
const char kDev[] =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
    "    lo:  1000      10    0    0    0     0          0         0     1000      10    0    0    0     0       0          0\n"
    "  eth0: 6000000000 4000 1 2 0 0 0 7 123456 321 3 4 0 0 0 0\n"
    "  eth1: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"
    "eth10:5 6 7 8 0 0 0 0 9 10 11 12 0 0 0 0\n";

TEST_F(PortIfaceStats, ReadsTheInterfaceLine)
{
    write(kDev);
    // An alias such as "eth0:1" reads the counters of its device. The name has to match in full,
    // so "eth" finds nothing although several lines begin with it.
    struct Case {
        const char* name;
        int ret;
        unsigned long long rxb, rxp, txb, txp;
        unsigned long rxe, rxd, txe, txd;
    } cases[] = {
        {"eth0", 0, 6000000000ULL, 4000, 123456, 321, 1, 2, 3, 4},
        {"eth0:1", 0, 6000000000ULL, 4000, 123456, 321, 1, 2, 3, 4},
        {"eth10", 0, 5, 6, 9, 10, 7, 8, 11, 12},
        {"lo", 0, 1000, 10, 1000, 10, 0, 0, 0, 0},
        {"eth1", -1, 0, 0, 0, 0, 0, 0, 0, 0},   // 15 numbers only
        {"eth", -1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"eth2", -1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"", -1, 0, 0, 0, 0, 0, 0, 0, 0},
        {":1", -1, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from 9 proves that the outputs are cleared when the lookup fails.
        unsigned long long rxb = 9, rxp = 9, txb = 9, txp = 9;
        unsigned long rxe = 9, rxd = 9, txe = 9, txd = 9;
        EXPECT_EQ(CB500NetTest_Base::statB500PortIface(c.name, &rxb, &rxp, &txb, &txp, &rxe, &rxd,
                                                       &txe, &txd),
                  c.ret)
            << c.name;
        EXPECT_EQ(rxb, c.rxb) << c.name;
        EXPECT_EQ(rxp, c.rxp) << c.name;
        EXPECT_EQ(txb, c.txb) << c.name;
        EXPECT_EQ(txp, c.txp) << c.name;
        EXPECT_EQ(rxe, c.rxe) << c.name;
        EXPECT_EQ(rxd, c.rxd) << c.name;
        EXPECT_EQ(txe, c.txe) << c.name;
        EXPECT_EQ(txd, c.txd) << c.name;
    }
    EXPECT_EQ(CB500NetTest_Base::statB500PortIface(nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr),
              -1);
    // Null outputs are allowed.
    unsigned long long txb = 0;
    EXPECT_EQ(CB500NetTest_Base::statB500PortIface("eth0", nullptr, nullptr, &txb, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(txb, 123456u);
}

TEST_F(PortIfaceStats, MissingFileAndHostileLines)
{
    // SetUp makes the directories but no dev file, so this first call meets a missing file.
    unsigned long long rxb = 9;
    EXPECT_EQ(CB500NetTest_Base::statB500PortIface("eth0", &rxb, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr),
              -1);
    EXPECT_EQ(rxb, 0u);

    // The tail "eth0: 1 2" belongs to the overlong line and must not be taken for a line of its
    // own. The negative count and the 23-digit one do not parse, so the scan has to go on to the
    // last line, where the received bytes are 1.
    std::string longLine(3000, 'x');
    write("eth0: -1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n" + longLine + "eth0: 1 2\n" +
          "eth0: 99999999999999999999999 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n" +
          "  eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n");
    EXPECT_EQ(CB500NetTest_Base::statB500PortIface("eth0", &rxb, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(rxb, 1u);
}

}  // namespace
