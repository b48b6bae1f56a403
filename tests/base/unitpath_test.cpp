/*
 * Checks how unit paths are moved under B500_FAKEROOT and how names get the prefix from
 * B500_TEST_PREFIX. Each test sets its variable through an EnvGuard, which puts the old value back
 * when its scope ends.
 */
#include "unitpath.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Sets or, for nullptr, removes a variable for the length of a scope. The old value is copied
// first, and had keeps an unset variable apart from an empty one.
struct EnvGuard {
    std::string name;
    std::string old;
    bool had;
    EnvGuard(const char* n, const char* value) : name(n)
    {
        const char* o = std::getenv(n);
        had = o != nullptr;
        if (o)
            old = o;
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~EnvGuard()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST(UnitPath, RootPrefixesAbsolutePathsOnly)
{
    // An unset and an empty root both leave the path alone. A slash at the end of the root is not
    // doubled, so "/" changes nothing either.
    struct Case {
        const char* root;
        const char* path;
        const char* want;
    } cases[] = {
        {nullptr, "/dev/mem", "/dev/mem"},
        {"", "/dev/mem", "/dev/mem"},
        {"/srv/root", "/dev/mem", "/srv/root/dev/mem"},
        {"/srv/root/", "/tmp/x", "/srv/root/tmp/x"},
        {"/", "/tmp/x", "/tmp/x"},
        {"/srv/root", "relative/file", "relative/file"},
    };
    for (const Case& c : cases) {
        EnvGuard env("B500_FAKEROOT", c.root);
        EXPECT_EQ(b500::unitPath(c.path), c.want) << (c.root ? c.root : "(unset)") << " " << c.path;
    }
}

TEST(UnitPath, CFormReportsTooSmallBuffers)
{
    EnvGuard env("B500_FAKEROOT", "/r");
    char out[16];
    // The result is the length without the terminator: 2 for the root plus 8 for the path.
    EXPECT_EQ(b500_unit_path(out, sizeof out, "/dev/mem"), 10);
    EXPECT_STREQ(out, "/r/dev/mem");
    char tiny[6];
    // The 11 bytes needed do not fit into 6. The buffer then holds an empty string, not a cut-off
    // path that could name something else.
    EXPECT_EQ(b500_unit_path(tiny, sizeof tiny, "/dev/mem"), -1);
    EXPECT_STREQ(tiny, "");
}

TEST(TestName, PrefixGoesBeforeTheLastComponent)
{
    {
        EnvGuard env("B500_TEST_PREFIX", nullptr);
        EXPECT_EQ(b500::testName("/shdsl_ui_q"), "/shdsl_ui_q");
        EXPECT_EQ(b500::testName("/tmp/kova-shdsl-log"), "/tmp/kova-shdsl-log");
    }
    // The slash in the prefix becomes an underscore, so the name gains no extra directory level.
    EnvGuard env("B500_TEST_PREFIX", "t7/");
    EXPECT_EQ(b500::testName("/shdsl_ui_q"), "/t7_shdsl_ui_q");
    EXPECT_EQ(b500::testName("/tmp/kova-shdsl-log"), "/tmp/t7_kova-shdsl-log");
}

}  // namespace
