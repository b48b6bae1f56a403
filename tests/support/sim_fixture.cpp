/*
 * Gives each test its own simulated module. SetUp copies sim-root to a temporary directory, points
 * B500_FAKEROOT at it, installs a manual clock and attaches a strict simulator; TearDown undoes
 * this. The simulator's handler fails the test on an undeclared anomaly and notes a declared one
 * in seen_, which TearDown compares with expected_.
 */
#include "sim_fixture.h"

#include "board_module.h"
#include "fpga.h"
#include "process.h"

#include <cstdlib>
#include <sys/stat.h>

namespace b500test {

void SimFixture::SetUp()
{
    const char* bin = std::getenv("B500_BINARY_DIR");
    ASSERT_TRUE(bin && *bin) << "B500_BINARY_DIR is not set (run through ctest)";
    std::string source = std::string(bin) + "/sim-root";
    struct stat st;
    ASSERT_EQ(stat(source.c_str(), &st), 0) << source << " is missing: build the sim_root target";

    root_.reset(new TempDir());
    auto copy = b500::runProcess({"cp", "-a", source + "/.", root_->path()}, {});
    ASSERT_TRUE(copy.ok()) << copy.err << copy.error;
    const char* old = std::getenv("B500_FAKEROOT");
    // Kept apart from the value, so that TearDown can tell a variable that was empty from one that
    // was not set.
    hadRoot_ = old != nullptr;
    savedRoot_ = old ? old : "";
    setenv("B500_FAKEROOT", root_->path().c_str(), 1);

    clock_ = std::make_shared<b500::ManualClock>();
    b500::setClock(clock_);

    board_unmap_for_test();
    sim_ = std::make_shared<sim::ModuleSim>();
    sim_->setStrict(true);
    sim_->setStrictHandler([this](const sim::Anomaly& a) {
        std::lock_guard<std::mutex> g(lock_);
        if (expected_.count(a.kind)) {
            seen_.insert(a.kind);
            return;
        }
        ADD_FAILURE() << "undeclared anomaly of the simulated module: " << a.kind << ": " << a.text;
    });
    board_attach_simulator(sim_);
}

void SimFixture::TearDown()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& k : expected_)
            if (!seen_.count(k))
                ADD_FAILURE() << "expected anomaly '" << k << "' did not happen";
    }
    board_unmap_for_test();
    // The handler captures this, and a pointer from simPtr() can keep the simulator alive longer
    // than the fixture. sim_ is null when SetUp stopped at an early assertion.
    if (sim_)
        sim_->setStrictHandler(nullptr);
    sim_.reset();
    b500::setClock(std::make_shared<b500::SystemClock>());
    if (hadRoot_)
        setenv("B500_FAKEROOT", savedRoot_.c_str(), 1);
    else
        unsetenv("B500_FAKEROOT");
    root_.reset();
}

void SimFixture::expectAnomaly(const std::string& kind)
{
    // A misspelt kind fails here rather than as an anomaly that did not happen.
    ASSERT_TRUE(sim_->anomalyKinds().count(kind)) << "no anomaly kind '" << kind << "'";
    std::lock_guard<std::mutex> g(lock_);
    expected_.insert(kind);
}

void SimFixture::loadImage(const std::string& type)
{
    StdoutCapture out;
    int rc = fpga_dwn(1, imagePath(type).c_str());
    std::string text = out.text();
    ASSERT_EQ(rc, 0) << text;
}

}  // namespace b500test
