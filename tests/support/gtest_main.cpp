// The main of every test program: GoogleTest's own run, with one exit status
// added. A program in which no case passed (every case that ran skipped, or
// the filter chose none) exits with kNonePassed, which ctest reports as
// "Skipped" (SKIP_RETURN_CODE in cmake/B500.cmake) instead of "Passed".
#include <gtest/gtest.h>

namespace {

constexpr int kNonePassed = 77;

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    if (rc == 0 && !GTEST_FLAG_GET(list_tests) && testing::UnitTest::GetInstance()->successful_test_count() == 0)
        return kNonePassed;
    return rc;
}
