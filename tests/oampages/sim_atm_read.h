#pragma once

#include <cstdint>

namespace oamtest {

// The ATM cells of a link of the process's simulator as the engine has read
// them: sent (user and inserted) and received (user and extracted). False
// without a simulator.
bool simAtmRead(unsigned link, uint64_t& sent, uint64_t& received);

}  // namespace oamtest
