// The world of the simulated module for a test: the manual clock as the engine
// clock, a strict simulator behind the register window (FPGA loader
// connected), and a private copy of the build's sim-root as the unit root.
//
// Any anomaly the test did not declare with expectAnomaly() fails the test at
// the moment it happens; a declared one that never happens fails it at the end.
#pragma once

#include "clock.h"
#include "module_sim.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace b500test {

class SimFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    sim::ModuleSim& sim() { return *sim_; }
    std::shared_ptr<sim::ModuleSim> simPtr() { return sim_; }
    b500::ManualClock& clock() { return *clock_; }
    // The unit root of this test (B500_FAKEROOT points here).
    const std::string& root() const { return root_->path(); }
    std::string unitFile(const std::string& unitPath) const { return root_->path() + unitPath; }

    // Allows anomalies of kind from now on, and requires at least one.
    void expectAnomaly(const std::string& kind);
    // Loads shdsl_<type>.rbf (top, pt, atm) through fpga_dwn; fails the test
    // unless it reports success.
    void loadImage(const std::string& type);
    static std::string imagePath(const std::string& type) { return "/usr/local/module/shdsl/bin/shdsl_" + type + ".rbf"; }

private:
    std::unique_ptr<TempDir> root_;
    std::shared_ptr<b500::ManualClock> clock_;
    std::shared_ptr<sim::ModuleSim> sim_;
    std::mutex lock_;
    std::set<std::string> expected_;
    std::set<std::string> seen_;
    std::string savedRoot_;
    bool hadRoot_ = false;
};

}  // namespace b500test
