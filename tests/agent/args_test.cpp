// The process entry without a manager: options and the no-manager path.

#include "cb500netman.h"
#include "ko.h"
#include "netagent.h"
#include "test_env.h"

#include <gtest/gtest.h>

// This test program's agent has no manager to build.
CB500NetManager* AfxAllocNetManager(int argc, const char** argv)
{
    // The options are parsed before nullptr is returned, and NoManagerEndsWithStep11AndStatusZero
    // drives this path through netagentMain.
    b500_args_parse(argc, argv);
    return nullptr;
}

namespace {

TEST(AgentArgs, LogLevelOption)
{
    // level is what __kova_log_level holds after parsing from 0. An unknown level name gives -1
    // without failing the parse, while the unknown option -x fails it and the later "-l dbg0"
    // still sets 3.
    struct Row {
        std::vector<const char*> argv;
        int result;
        int level;
    } rows[] = {
        {{"netagent", "-l", "dbg4"}, 0, 7},
        {{"netagent", "--log", "inf"}, 0, 2},
        {{"netagent", "--log=wrn"}, 0, 1},
        {{"netagent", "-l", "bogus"}, 0, -1},
        {{"netagent", "-x", "-l", "dbg0"}, -1, 3},
        {{"netagent"}, 0, 0},
    };
    for (const Row& r : rows) {
        // The level is global, so without this the last row, which has no option, would find the 3
        // left by the row before it.
        __kova_log_level = 0;
        b500test::StderrCapture quiet;  // the option parser's own complaint
        EXPECT_EQ(b500_args_parse(static_cast<int>(r.argv.size()), const_cast<const char**>(r.argv.data())),
                  r.result)
            << r.argv.back();
        EXPECT_EQ(__kova_log_level, r.level) << r.argv.back();
    }
    __kova_log_level = 0;
}

TEST(AgentArgs, NoManagerEndsWithStep11AndStatusZero)
{
    // The count passed below is 3, which leaves out the closing nullptr.
    const char* argv[] = {"netagent", "-l", "inf", nullptr};
    b500test::StderrCapture cap;
    EXPECT_EQ(netagentMain(3, const_cast<char**>(argv)), 0);
    std::string log = cap.text();
    EXPECT_NE(log.find("done! (ret=11)"), std::string::npos) << log;
    __kova_log_level = 0;
}

}  // namespace
