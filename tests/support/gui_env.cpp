// Linked into every GUI test: one QApplication for the whole test program,
// made before the first test. It is kept to the end of the process: taking
// the offscreen platform down leaves allocations of its own behind, which the
// leak checker would lay at the test's door.
#include <QApplication>

#include <gtest/gtest.h>

namespace {

class GuiEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "b500-gui-test";
        static char* argv[] = {name, nullptr};
        if (!app)
            app = new QApplication(argc, argv);
    }

private:
    static QApplication* app;
};

QApplication* GuiEnvironment::app = nullptr;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace

// fontconfig keeps its caches for the life of the process on purpose, and so
// does libdbus, which the xcb platform opens; they are not this program's leaks.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
