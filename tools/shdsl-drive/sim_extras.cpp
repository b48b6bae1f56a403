/*
 * Turns what the simulated module knows about its line into files and text: the trace, an ERF
 * capture of the cells, and the far end's ATM and EFM counts. These functions get the module from
 * board_simulator and its engine from IdcEngine::of, and give false or an empty text when either
 * is absent. Far-end data is read under the module's mutex, and the capture is written to disk
 * after its release. efmCountersPoll works differently: it reads through efm_mac_getcnt and keeps
 * its last readings in statics between calls.
 */
#include "sim_extras.h"

#include "board_module.h"
#include "cellatm.h"
#include "choices.h"
#include "clock.h"
#include "drive.h"
#include "far_end.h"
#include "idc_engine.h"
#include "module_sim.h"
#include "trx4_interface.h"
#include "trx4_status.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace drive {

namespace {

// A non-null result means that both the module and its IdcEngine exist, so callers use of(*m)
// without another check. The shared pointer keeps the module alive while they work.
std::shared_ptr<sim::ModuleSim> simulator(const char* what)
{
    std::shared_ptr<sim::ModuleSim> m = board_simulator();
    if (!m || !sim::IdcEngine::of(*m))
        fprintf(stderr, "shdsl-drive: %s needs the simulated module (SHDSL_MODULE=sim)\n", what);
    return m && sim::IdcEngine::of(*m) ? m : nullptr;
}

// The 16-bit ERF header fields are big-endian, unlike the timestamp: 72 becomes the bytes 0x00
// 0x48.
void put16be(std::string& s, unsigned v)
{
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}

}  // namespace

bool writeSimTrace(const std::string& path, const std::set<std::string>& kinds)
{
    auto m = simulator("--trace");
    if (!m)
        return false;
    std::string text;
    for (const sim::TraceEntry& e : m->trace().entries())
        if (kinds.empty() || kinds.count(e.kind))
            text += sim::Trace::format(e) + "\n";
    if (!writeFile(path, text)) {
        fprintf(stderr, "shdsl-drive: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool writeCellCapture(const std::string& path)
{
    auto m = simulator("--cell-capture");
    if (!m)
        return false;
    std::string out;
    {
        // Held for the whole walk over the cells and released at the end of this block, before the
        // file is written.
        std::lock_guard<std::recursive_mutex> g(m->mutex());
        for (const sim::FarEnd::LineCell& c : sim::IdcEngine::of(*m)->far().lineCells()) {
            // ERF: 64-bit little-endian fixed-point time (seconds in the high
            // half), type 3 (ATM cell), flags (interface, varying length),
            // record length, loss counter, wire length, then the cell
            // without its HEC, padded to a multiple of 8.
            const uint64_t sec = static_cast<uint64_t>(c.atNs / 1000000000);
            // Scales the nanosecond rest to units of 2^-32 s: 500000000 ns becomes 0x80000000. The
            // rest is below 2^30, so shifting it by 32 fits in 64 bits.
            const uint64_t frac = (static_cast<uint64_t>(c.atNs % 1000000000) << 32) / 1000000000;
            const uint64_t ts = sec << 32 | frac;
            for (int i = 0; i < 8; ++i)
                out += static_cast<char>((ts >> (8 * i)) & 0xFF);
            out += static_cast<char>(3);
            out += static_cast<char>((c.back ? 1 : 0) | 0x04);
            // The record is 72 bytes: 16 of header (8 + 1 + 1 + 2 + 2 + 2) and 56 of body (4 + 48
            // + 4 of padding). The wire length below leaves the padding out, hence 52.
            put16be(out, 16 + 56);
            put16be(out, 0);
            put16be(out, 52);
            out.append(reinterpret_cast<const char*>(c.bytes.data()), 4);
            // Byte 4 is the HEC, so the payload starts at byte 5 and the cell must hold 53 bytes.
            out.append(reinterpret_cast<const char*>(c.bytes.data()) + 5, 48);
            out.append(4, '\0');
        }
    }
    if (!writeFile(path, out)) {
        fprintf(stderr, "shdsl-drive: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Compares two successive readings and dumps a counter set when its check reports a difference.
// The first reading of a show time only becomes the baseline. The statics have no lock, so calls
// must not overlap.
void efmCountersPoll()
{
    static int64_t next = 0;
    static bool have = false;
    static ACK_DbgCounterRead tc, mac;
    const int64_t now = b500::clock().monotonicNs();
    if (now < next)
        return;
    // Set before the checks below, so a failed read also waits a full second. Counting from now
    // instead of the old deadline avoids a burst of readings after a long pause.
    next = now + b500::kNsPerSec;
    if (!eng::f_bShowTime.load() || eng::g_curMode.load() != SHDSL_MODE_EFM) {
        // Dropping the baseline keeps the next show time from being compared with counts of the
        // previous one.
        have = false;
        return;
    }
    ACK_DbgCounterRead t, m;
    // If either read fails, the old pair stays as baseline and the next comparison spans the
    // longer gap.
    if (efm_mac_getcnt(0, EFM_TC_COUNTER_MEM, &t) != 0 || efm_mac_getcnt(0, sim::choices::kEfmMacMemory, &m) != 0)
        return;
    if (have) {
        if (efm_tc_checkcnt(&tc, &t))
            efm_tc_dumpcnt(&tc, &t);
        if (efm_mac_checkcnt(&mac, &m))
            efm_mac_dumpcnt(&mac, &m);
    }
    tc = t;
    mac = m;
    have = true;
}

std::string atmTruth()
{
    std::shared_ptr<sim::ModuleSim> m = board_simulator();
    sim::IdcEngine* idc = m ? sim::IdcEngine::of(*m) : nullptr;
    if (!idc)
        return "";
    std::lock_guard<std::recursive_mutex> g(m->mutex());
    // The mask keeps the link within 0 to 3 whatever the mapping holds; 5 would select link 1.
    const unsigned link = static_cast<unsigned>(eng::f_bMpairMapping[0].load()) & 3;
    const sim::FarEnd::AtmTotals t = idc->far().atmTotals(link);
    const sim::FarEnd::AtmTotals r = idc->far().atmRead(link);
    const sim::FarEnd::RequestStats q = idc->far().requestStats();
    char buf[512];
    snprintf(buf, sizeof buf,
             "sim-truth: atm link %u: sent=%llu toline=%llu hec=%llu fromline=%llu received=%llu dropped=%llu; "
             "read sent=%llu received=%llu hec=%llu dropped=%llu; far requests sent=%u answered=%u bad=%u, "
             "answers given=%u",
             link, static_cast<unsigned long long>(t.sent), static_cast<unsigned long long>(t.toLine),
             static_cast<unsigned long long>(t.hec), static_cast<unsigned long long>(t.fromLine),
             static_cast<unsigned long long>(t.received), static_cast<unsigned long long>(t.dropped),
             static_cast<unsigned long long>(r.sent), static_cast<unsigned long long>(r.received),
             static_cast<unsigned long long>(r.hec), static_cast<unsigned long long>(r.dropped), q.sent, q.answered,
             q.bad, idc->far().answeredRequests());
    return buf;
}

std::string efmTruth(int pairs)
{
    std::shared_ptr<sim::ModuleSim> m = board_simulator();
    sim::IdcEngine* idc = m ? sim::IdcEngine::of(*m) : nullptr;
    if (!idc)
        return "";
    std::lock_guard<std::recursive_mutex> g(m->mutex());
    std::string out;
    for (int p = 0; p < pairs && p < 4; ++p) {
        const auto tc = idc->far().efmCounters(static_cast<unsigned>(p), false);
        const auto mac = idc->far().efmCounters(static_cast<unsigned>(p), true);
        // Errors alone do not make a link appear: rx-err and rx-crc are printed but not tested
        // here.
        if (!(tc[4] || tc[5] || mac[0] || mac[19]))
            continue;
        char buf[256];
        snprintf(buf, sizeof buf,
                 "\nsim-truth: efm link %d: tx-to-line=%u rx-from-line=%u rx-err=%u rx-crc=%u mac-rx-unicast=%u "
                 "mac-tx-unicast=%u",
                 p, tc[4], tc[5], tc[6], tc[8], mac[0], mac[19]);
        out += buf;
    }
    return out;
}

}  // namespace drive
