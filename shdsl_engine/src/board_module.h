// What sits behind the register window: the unit's /dev/mem, a mapped file, or
// the simulated module. initShdslMem (fpga.h) chooses; tests and tools attach a
// backend of their own through these.
#ifndef BOARD_MODULE_H
#define BOARD_MODULE_H

#include <memory>
#include <string>

class RegBus;
namespace sim {
class ModuleSim;
}

// Installs bus as the window's backend and sets map_base_reg / map_base.
void board_attach_bus(std::shared_ptr<RegBus> bus);

// Puts the simulated module behind the window and connects the platform's FPGA
// loader to it. The first call makes the process-wide simulator, configured
// from the scenario file when one is given; a bad scenario prints its reason
// and gives -1 with nothing attached. 0 on success.
int board_use_simulator(const std::string& scenario);
// Attaches a simulator the caller made (tests).
void board_attach_simulator(std::shared_ptr<sim::ModuleSim> module);
// The simulator behind the window, or null.
std::shared_ptr<sim::ModuleSim> board_simulator();
void board_forget_simulator();

// For tests: back to the unmapped state (null bus, no simulator, no loader
// port), so the next initShdslMem maps anew.
void board_unmap_for_test();

#endif
