#include "sim_truth.h"

#include "board_module.h"
#include "idc_engine.h"
#include "module_sim.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace drive {

namespace {

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

}  // namespace

bool readSimTruth(int pairs, std::vector<SimPairTruth>& out)
{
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

std::string formatSimTruth(const std::vector<SimPairTruth>& truth)
{
    std::string out;
    const char* names[2] = {"stuc-rx", "stur-rx"};
    for (size_t p = 0; p < truth.size(); ++p) {
        const SimPairTruth& t = truth[p];
        out += fmt("%ssim-truth: pair %zu: state=%u up=%d rate=%u coding=%u region=%u", p ? "\n" : "", p, t.state,
                   t.up ? 1 : 0, t.rateKbps, t.coding, t.region);
        for (int e = 0; e < 2; ++e) {
            const SimReceiverTruth& rx = t.rx[e];
            const sim::EndTotals& tot = rx.totals;
            out += fmt(" %s margin=%d attn=%d pbo=%d bits=0x%X cv=%u es=%u ses=%u uas=%u losws=%u", names[e],
                       rx.margin, rx.attn, rx.pbo, rx.bits, tot.cv, tot.es, tot.ses, tot.uas, tot.losws);
        }
    }
    return out;
}

}  // namespace drive
