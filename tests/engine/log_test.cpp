/*
 * Checks the engine log through real files in a temporary directory and through captured standard
 * output. The log calls take no handle, so its state is shared by the whole process and the
 * fixture resets it around each test. Apart from the default path check, the tests call log_init
 * on a base name, write with my_printf or log_infomation, and read back the numbered files.
 */
#include "log.h"
#include "shdsl_ui_interface.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Uses lstat, so a symbolic link counts as present even if its target is missing.
bool exists(const std::string& p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

class EngineLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_reset_for_test();
        base = dir.file("kova-shdsl-log");
    }
    void TearDown() override
    {
        // Undoes the threshold of 3 from the rotation test, which would otherwise carry over into
        // later tests.
        log_set_rotate_threshold(0);
        log_reset_for_test();
    }
    std::string name(int n) { return base + "-" + std::to_string(n); }

    b500test::TempDir dir;
    std::string base;
};

TEST_F(EngineLog, OpenWritesDateLineAndTruncatesOnRequest)
{
    {
        b500test::StdoutCapture out;
        ASSERT_EQ(log_init(base.c_str(), 1), 0);
        my_printf("first\n");
        EXPECT_NE(out.text().find("[** Log **] File Opened as w+\n"), std::string::npos);
    }
    {
        b500test::StdoutCapture out;
        // Mode 0 appends: this second open goes back to file 1 and must leave "first" in place.
        ASSERT_EQ(log_init(base.c_str(), 0), 0);
        my_printf("second\n");
        EXPECT_NE(out.text().find("[** Log **] File Opened as a+\n"), std::string::npos);
    }
    std::string text = b500test::readFile(name(1));
    EXPECT_NE(text.find("first\n"), std::string::npos);
    EXPECT_NE(text.find("second\n"), std::string::npos);
    // "\n%4d %2d %2d %2d:%2d:%2d\n"
    EXPECT_EQ(text[0], '\n');
    // The newline is at index 0 and the four-digit year at 1 to 4, so the first space is at 5.
    EXPECT_EQ(text.find(' '), 5u);
    EXPECT_EQ(text[text.find("first") - 1], '\n');

    b500test::StdoutCapture out;
    ASSERT_EQ(log_init(base.c_str(), 1), 0);
    EXPECT_EQ(b500test::readFile(name(1)).find("first"), std::string::npos);
}

TEST_F(EngineLog, RotationKeepsFileOneThePreviousAndTheCurrent)
{
    b500test::StdoutCapture out;
    log_set_rotate_threshold(3);
    ASSERT_EQ(log_init(base.c_str(), 1), 0);
    // With a threshold of 3, w1 to w3 leave file 1 current. The fourth write still lands in file 1
    // and only then is file 2 opened, so each file takes four writes.
    for (int i = 1; i <= 3; ++i)
        log_infomation(("w" + std::to_string(i) + "\n").c_str(), nullptr, 0);
    EXPECT_FALSE(exists(name(2))) << "the threshold-th write stays in the file";
    log_infomation("w4\n", nullptr, 0);
    EXPECT_NE(b500test::readFile(name(1)).find("w4\n"), std::string::npos) << "the write past it too";
    EXPECT_TRUE(exists(name(2)));
    EXPECT_EQ(log_current_number(), 2);

    // Four writes fill file 2 and four fill file 3, leaving 4 current. File 2 is removed once it
    // is neither the first, the previous nor the current one.
    for (int i = 0; i < 8; ++i)  // two more rotations
        log_infomation("x\n", nullptr, 0);
    EXPECT_EQ(log_current_number(), 4);
    EXPECT_TRUE(exists(name(1)));
    EXPECT_FALSE(exists(name(2)));
    EXPECT_TRUE(exists(name(3)));
    EXPECT_TRUE(exists(name(4)));

    for (int i = 0; i < 4; ++i)
        log_infomation("y\n", nullptr, 0);
    EXPECT_TRUE(exists(name(1)));
    EXPECT_FALSE(exists(name(3)));
    EXPECT_TRUE(exists(name(4)));
    EXPECT_TRUE(exists(name(5)));
}

TEST_F(EngineLog, TextIsDataAndLongTextIsCut)
{
    ASSERT_EQ(log_init(base.c_str(), 1), 0);
    b500test::StdoutCapture out;
    // The argument's percent signs must come out literally. "50% done " is 9 characters, "%s%n%x"
    // is 6 and the newline makes 16.
    EXPECT_EQ(my_printf("%d%% done %s\n", 50, "%s%n%x"), 16);
    std::string big(5000, 'a');
    // The return value is the full formatted length, as with snprintf, although only 4095
    // characters reach the console and the file.
    EXPECT_EQ(my_printf("%s", big.c_str()), 5000);
    std::string printed = out.text();
    std::string logged = b500test::readFile(name(1));
    EXPECT_NE(printed.find("50% done %s%n%x\n"), std::string::npos);
    EXPECT_NE(logged.find("50% done %s%n%x\n"), std::string::npos);
    EXPECT_NE(printed.find(std::string(4095, 'a')), std::string::npos);
    EXPECT_EQ(printed.find(std::string(4096, 'a')), std::string::npos);
    EXPECT_NE(logged.find(std::string(4095, 'a')), std::string::npos);
    EXPECT_EQ(logged.find(std::string(4096, 'a')), std::string::npos);
}

TEST_F(EngineLog, SourceFormAndCloseOnNull)
{
    ASSERT_EQ(log_init(base.c_str(), 1), 0);
    b500test::StdoutCapture out;
    log_infomation("chip said hi", "drv.c", 42);
    // A null text closes the log; later my_printf output still reaches the console but not the
    // file.
    log_infomation(nullptr, nullptr, 0);
    my_printf("after close\n");
    EXPECT_NE(out.text().find("after close\n"), std::string::npos);
    std::string logged = b500test::readFile(name(1));
    EXPECT_NE(logged.find("\n\n[drv.c:42]:chip said hi\n"), std::string::npos);
    EXPECT_EQ(logged.find("after close"), std::string::npos);
}

TEST_F(EngineLog, ConcurrentWritersLeaveWholeLines)
{
    ASSERT_EQ(log_init(base.c_str(), 1), 0);
    {
        // 80,000 lines on the console would drown the test output.
        b500test::StdoutCapture quiet;
        std::vector<std::thread> ts;
        // t is captured by value because the loop changes it while earlier threads are running.
        for (int t = 0; t < 8; ++t)
            ts.emplace_back([t] {
                for (int i = 0; i < 10000; ++i)
                    my_printf("thread %d line %05d end\n", t, i);
            });
        for (auto& th : ts)
            th.join();
    }
    std::istringstream in(b500test::readFile(name(1)));
    std::string line;
    int whole = 0, other = 0;
    // Holds the number expected next from each thread. Threads may interleave freely, but each
    // one's own lines must count up from 0.
    std::vector<int> next(8, 0);
    bool ordered = true;
    while (std::getline(in, line)) {
        int t, i;
        char tail[8];
        // A merged line such as "endthread" yields the tail "endthre" and fails the comparison;
        // %7s leaves room for the terminator in tail.
        if (sscanf(line.c_str(), "thread %d line %d %7s", &t, &i, tail) == 3 && std::string(tail) == "end" &&
            t >= 0 && t < 8) {
            ++whole;
            ordered = ordered && next[t] == i;
            next[t] = i + 1;
        } else if (!line.empty()) {
            ++other;
        }
    }
    EXPECT_EQ(whole, 80000);
    EXPECT_EQ(other, 1);  // the date line
    EXPECT_TRUE(ordered);
}

TEST_F(EngineLog, LinksAndNonRegularFilesAreRefused)
{
    std::string target = dir.file("victim");
    {
        FILE* f = fopen(target.c_str(), "w");
        fputs("keep me", f);
        fclose(f);
    }
    // The link sits at the very name log_init opens, so following it in truncating mode would wipe
    // the target.
    ASSERT_EQ(symlink(target.c_str(), name(1).c_str()), 0);
    b500test::StdoutCapture out;
    EXPECT_EQ(log_init(base.c_str(), 1), -1);
    my_printf("nothing logged\n");
    EXPECT_EQ(b500test::readFile(target), "keep me");
    EXPECT_NE(out.text().find("Failed to open the log file."), std::string::npos);

    // Removes the link, not its target; mkfifo fails if the name is still taken.
    unlink(name(1).c_str());
    ASSERT_EQ(mkfifo(name(1).c_str(), 0600), 0);
    EXPECT_EQ(log_init(base.c_str(), 1), -1);
}

TEST_F(EngineLog, DefaultBaseFollowsRootAndTestPrefix)
{
    std::string oldPrefix = getenv("B500_TEST_PREFIX") ? getenv("B500_TEST_PREFIX") : "";
    setenv("B500_FAKEROOT", "/srv/unit", 1);
    setenv("B500_TEST_PREFIX", "p1-", 1);
    EXPECT_STREQ(log_default_base(), "/srv/unit/tmp/p1-kova-shdsl-log");
    // The path must change with the environment, so a result kept from the first call would fail
    // here.
    unsetenv("B500_FAKEROOT");
    unsetenv("B500_TEST_PREFIX");
    EXPECT_STREQ(log_default_base(), "/tmp/kova-shdsl-log");
    setenv("B500_TEST_PREFIX", oldPrefix.c_str(), 1);
}

}  // namespace
