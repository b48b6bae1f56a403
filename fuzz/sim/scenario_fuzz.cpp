// Scenario documents on arbitrary text: an error or a configured simulator,
// never a crash.
#include "module_sim.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sim::ModuleSim module;
    std::string why;
    module.applyScenarioText(std::string(reinterpret_cast<const char*>(data), size), &why);
    return 0;
}
