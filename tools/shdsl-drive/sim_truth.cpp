/*
 * Copies the simulator's line values into plain structs for the caller. One hold of the module's
 * mutex covers all requested pairs, and the caller then works on the copy without the lock.
 */
#include "sim_truth.h"

#include "board_module.h"
#include "idc_engine.h"
#include "module_sim.h"

#include <mutex>

namespace drive {

bool readSimTruth(int pairs, std::vector<SimPairTruth>& out)
{
    // Cleared before the simulator check, so a false return leaves no pairs from an earlier call.
    out.clear();
    std::shared_ptr<sim::ModuleSim> m = board_simulator();
    sim::IdcEngine* idc = m ? sim::IdcEngine::of(*m) : nullptr;
    if (!idc)
        return false;
    std::lock_guard<std::recursive_mutex> g(m->mutex());
    sim::LineCounters& lc = idc->counters();
    for (int p = 0; p < pairs && p < 4; ++p) {
        const sim::LineReadout r = lc.readout(p);
        SimPairTruth t;
        t.state = idc->link(p).state;
        t.up = lc.up(p);
        t.rateKbps = r.rateKbps;
        t.coding = r.coding;
        t.region = r.region;
        for (int e = 0; e < 2; ++e) {
            SimReceiverTruth& rx = t.rx[e];
            rx.margin = lc.reportedMargin(p, e);
            rx.attn = r.attn[e];
            rx.pbo = r.pbo[e];
            rx.bits = lc.statusBits(p, e);
            rx.totals = lc.totals(p, e);
        }
        out.push_back(t);
    }
    return true;
}

}  // namespace drive
