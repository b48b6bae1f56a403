// The simulator's ATM counts, read apart from Qt code (the simulator's
// headers use a name Qt defines as a macro).
#include "sim_atm_read.h"

#include <memory>
#include <mutex>

#include "board_module.h"
#include "far_end.h"
#include "idc_engine.h"
#include "module_sim.h"

namespace oamtest {

bool simAtmRead(unsigned link, uint64_t& sent, uint64_t& received)
{
    std::shared_ptr<sim::ModuleSim> m = board_simulator();
    sim::IdcEngine* idc = m ? sim::IdcEngine::of(*m) : nullptr;
    if (!idc)
        return false;
    std::lock_guard<std::recursive_mutex> g(m->mutex());
    const sim::FarEnd::AtmTotals t = idc->far().atmRead(link);
    sent = t.sent;
    received = t.received;
    return true;
}

}  // namespace oamtest
