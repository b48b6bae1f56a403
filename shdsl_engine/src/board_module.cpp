// The simulated module behind the window: its bus backend and the FPGA
// loader's connection to it.
#include "board_module.h"

#include "fpgapumper.h"
#include "module_sim.h"
#include "regbus.h"
#include "shdsl_ui_interface.h"

#include <cstdio>
#include <mutex>

namespace {

// Forwards every access to the simulator, which runs it under its own lock.
class SimBus : public RegBus {
public:
    explicit SimBus(std::shared_ptr<sim::ModuleSim> s) : sim_(std::move(s)) {}
    uint8_t read8(uint32_t off) override { return sim_->read8(off); }
    void write8(uint32_t off, uint8_t v) override { sim_->write8(off, v); }
    uint16_t read16(uint32_t off) override { return sim_->read16(off); }
    void write16(uint32_t off, uint16_t v) override { sim_->write16(off, v); }
    std::string describe() const override { return "sim"; }

private:
    // Shared ownership: the simulator lives as long as this bus does, even after g_sim is cleared.
    std::shared_ptr<sim::ModuleSim> sim_;
};

class SimBoardPort : public halmanager::FpgaBoardPort {
public:
    explicit SimBoardPort(std::shared_ptr<sim::ModuleSim> s) : sim_(std::move(s)) {}
    void note(const std::string& step) override { sim_->loaderNote(step); }
    void reset() override { sim_->loaderReset(); }
    bool pump(const std::string& path, const std::vector<unsigned char>& image) override { return sim_->loaderPump(path, image); }
    bool done() override { return sim_->loaderDone(); }

private:
    std::shared_ptr<sim::ModuleSim> sim_;
};

// Guards the g_sim pointer only, not the simulator it points to.
std::mutex g_simLock;
std::shared_ptr<sim::ModuleSim> g_sim;

}  // namespace

void board_attach_simulator(std::shared_ptr<sim::ModuleSim> module)
{
    {
        // The inner scope releases the lock before the bus and the loader port are installed, so
        // neither call runs with it held.
        std::lock_guard<std::mutex> g(g_simLock);
        g_sim = module;
    }
    board_attach_bus(std::make_shared<SimBus>(module));
    halmanager::SetFpgaBoardPort(std::make_shared<SimBoardPort>(module));
}

std::shared_ptr<sim::ModuleSim> board_simulator()
{
    // The copy is made under the lock; it keeps the simulator alive for the caller even if another
    // thread forgets it meanwhile.
    std::lock_guard<std::mutex> g(g_simLock);
    return g_sim;
}

void board_forget_simulator()
{
    // Drops the loader port and g_sim but leaves the register bus alone: an installed SimBus holds
    // its own reference.
    halmanager::SetFpgaBoardPort(nullptr);
    std::lock_guard<std::mutex> g(g_simLock);
    g_sim.reset();
}

int board_use_simulator(const std::string& scenario)
{
    // Every call builds a new simulator, which on success takes the place of the one in g_sim.
    auto module = std::make_shared<sim::ModuleSim>();
    // In a program an anomaly cannot fail a test; it is shown where a
    // developer looks.
    module->setStrictHandler([](const sim::Anomaly& a) {
        fprintf(stderr, "simulated module: anomaly %s: %s\n", a.kind.c_str(), a.text.c_str());
    });
    if (!scenario.empty()) {
        std::string why;
        // Loading comes before attaching, so a failure discards the new module and leaves whatever
        // was attached before in place.
        if (!module->loadScenarioFile(scenario, &why)) {
            my_printf("Error: simulated module scenario: %s\n", why.c_str());
            return -1;
        }
    }
    board_attach_simulator(module);
    return 0;
}
