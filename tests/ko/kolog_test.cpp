/*
 * Checks the log macros and the level, clock and fake-root settings by capturing stderr and
 * comparing the text. Levels run from 0 (err) to 7 (dbg4), and a line appears when its level does
 * not exceed the global one. That level and the clock flag are process-wide, so tests use a
 * fixture that resets both afterwards. Settings taken from the environment take effect only when
 * the matching open or read call runs, so the variables are set first.
 */
#include "ko.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Restores the process-wide log state after each test.
class KoLog : public ::testing::Test {
protected:
    void TearDown() override
    {
        __kova_log_level = 0;
        kovalog_with_clock = 0;
    }
};

// The final newline yields no extra entry: "a\nb\n" gives two lines and empty text gives none.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

TEST_F(KoLog, LevelNames)
{
    // Names must match exactly: upper case, a trailing space or a number past dbg4 gives -1, and
    // so do null and the empty string.
    struct Row {
        const char* name;
        int level;
    } rows[] = {{"err", 0}, {"wrn", 1}, {"inf", 2}, {"dbg0", 3}, {"dbg4", 7},
                {"DBG4", -1}, {"dbg5", -1}, {nullptr, -1}, {"", -1}, {"inf ", -1}};
    for (const Row& r : rows)
        EXPECT_EQ(kovalog_str2level(r.name), r.level) << (r.name ? r.name : "(null)");
}

TEST_F(KoLog, GlobalLevelGatesFixedLines)
{
    struct Row {
        const char* option;
        // Level numbers start at 0, so the count of lines is this plus one: 3 for "inf", 0 for an
        // unknown name.
        int highestShown;  // -1: nothing at all
    } rows[] = {{"inf", 2}, {"err", 0}, {"dbg4", 7}, {"bogus", -1}};
    for (const Row& r : rows) {
        kovalog_set_level(r.option);
        b500test::StderrCapture cap;
        for (int level = 0; level <= 7; ++level)
            KOLOG(level, "line %d", level);
        auto got = lines(cap.text());
        ASSERT_EQ(static_cast<int>(got.size()), r.highestShown + 1) << r.option;
        // rfind with position 0 tests whether the line starts with the prefix.
        for (int level = 0; level <= r.highestShown; ++level)
            EXPECT_EQ(got[level].rfind(__kova_log_prefix[level], 0), 0u) << r.option << " " << got[level];
    }
}

TEST_F(KoLog, ModuleLinesNeedModuleLevelPlusOffset)
{
    struct Row {
        // A line with offset k needs module + k to be at most the global level. With dbg0 (3) on
        // both sides, 3 + 0 passes and 3 + 1 = 4 does not. A module at -1 stays silent even for k
        // = 1, although the sum would be 0, the level of err.
        int module;
        const char* global;
        bool base;    // k = 0 shown
        bool often;   // k = 1 shown
    } rows[] = {
        {3, "dbg0", true, false},   // dbg0 module, dbg0 global: no per-receive lines
        {3, "dbg1", true, true},
        {-1, "dbg4", false, false}, // module off
        {3, "inf", false, false},
    };
    for (const Row& r : rows) {
        kovalog_set_level(r.global);
        int module = r.module;
        b500test::StderrCapture cap;
        KOLOG_M(module, 0, "base");
        KOLOG_M(module, 1, "often");
        std::string text = cap.text();
        EXPECT_EQ(text.find(") base\n") != std::string::npos, r.base) << r.global << text;
        EXPECT_EQ(text.find(") often\n") != std::string::npos, r.often) << r.global << text;
        if (r.often) {
            EXPECT_NE(text.find("dbg1("), std::string::npos) << "written at module level + 1";
        }
    }
}

TEST_F(KoLog, ModuleReadTakesTheEnvironment)
{
    setenv("PINGTEST_DBGLEVEL", "dbg2", 1);
    KO_MODULE_READ(PINGTEST_DBGLEVEL);
    EXPECT_EQ(PINGTEST_DBGLEVEL, 5);
    // The second read must replace the 5 with -1 and not keep the earlier value.
    unsetenv("PINGTEST_DBGLEVEL");
    KO_MODULE_READ(PINGTEST_DBGLEVEL);
    EXPECT_EQ(PINGTEST_DBGLEVEL, -1);
}

TEST_F(KoLog, GoldenLineWithAndWithoutClock)
{
    kovalog_set_level("inf");
    unsetenv("kovalog_with_clock");
    kocfg_open(0, nullptr);
    {
        b500test::StderrCapture cap;
        KOLOG(KO_INF, "hello %d", 42);
        // The line number is padded to four digits, and TestBody is the function gtest generates
        // for a test.
        EXPECT_TRUE(std::regex_match(cap.text(), std::regex(R"(inf\(kolog_test\.cpp:\d{4} TestBody\) hello 42\n)")))
            << cap.text();
    }
    // The variable is consulted in kocfg_open; removing it afterwards leaves the flag at 1.
    setenv("kovalog_with_clock", "1", 1);
    kocfg_open(0, nullptr);
    unsetenv("kovalog_with_clock");
    ASSERT_EQ(kovalog_with_clock, 1);
    {
        b500test::StderrCapture cap;
        KOLOG(KO_WRN, "hello");
        // With the clock on, six hex digits follow the closing parenthesis directly.
        EXPECT_TRUE(std::regex_match(cap.text(), std::regex(R"(wrn\(kolog_test\.cpp:\d{4} TestBody\)[0-9a-f]{6} hello\n)")))
            << cap.text();
    }
}

TEST_F(KoLog, LongMessageIsCutAt255)
{
    std::string text(300, 'x');
    b500test::StderrCapture cap;
    KOLOG(KO_ERR, "%s", text.c_str());
    std::string out = cap.text();
    auto pos = out.find(") ");
    ASSERT_NE(pos, std::string::npos);
    // Skipping the two characters of ") " leaves the message: 255 of the 300 characters, with the
    // newline still added.
    EXPECT_EQ(out.substr(pos + 2), std::string(255, 'x') + "\n");
}

TEST_F(KoLog, LevelOutOfRangeIsClamped)
{
    // At the highest level nothing is filtered, so 12 shows up as dbg4 and -3 as err.
    kovalog_set_level("dbg4");
    b500test::StderrCapture cap;
    __kovalog_at(12, "f.cpp", 7, "fn", "high");
    __kovalog_at(-3, "f.cpp", 7, "fn", "low");
    EXPECT_EQ(cap.text(), "dbg4(f.cpp:0007 fn) high\nerr(f.cpp:0007 fn) low\n");
}

TEST_F(KoLog, ThreadsNeverMixLines)
{
    kovalog_set_level("inf");
    b500test::StderrCapture cap;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 1000; ++i)
                KOLOG(KO_INF, "thread %d line %d %s", t, i, "----------------------------------------");
        });
    for (auto& th : threads)
        th.join();
    auto got = lines(cap.text());
    ASSERT_EQ(got.size(), 8000u);
    // Inside a lambda the function name is operator(). A line torn or joined by another thread
    // fails the full match, and a lost one fails the count of 8 * 1000.
    std::regex whole(R"(inf\(kolog_test\.cpp:\d{4} operator\(\)\) thread [0-7] line \d+ -{40})");
    for (const auto& l : got)
        ASSERT_TRUE(std::regex_match(l, whole)) << l;
}

TEST_F(KoLog, FakeRootComesFromTheUnitRoot)
{
    const char* home = getenv("HOME");
    // Copied because a later setenv can invalidate the pointer getenv returned.
    std::string savedHome = home ? home : "";
    setenv("B500_FAKEROOT", "/tmp/unit-root/", 1);
    setenv("HOME", "/home/tech", 1);
    setenv("HOME_PREFIX", "/media", 1);
    b500cfg_open(0, "b500-netd");
    // The trailing slash of the variable is dropped.
    EXPECT_STREQ(b500_fakeroot, "/tmp/unit-root");
    EXPECT_STREQ(b500_fakehome, "/home/tech");
    EXPECT_STREQ(b500_fakeusbd, "/media/usbd");
    unsetenv("B500_FAKEROOT");
    unsetenv("HOME_PREFIX");
    // A second open without the variables must clear the paths left by the first.
    b500cfg_open(0, "b500-netd");
    EXPECT_STREQ(b500_fakeroot, "");
    EXPECT_STREQ(b500_fakeusbd, "");
    if (home)
        setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
