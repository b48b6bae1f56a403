/*
 * Keeps one record per pair and advances it with a one-second simulator event while the pair is
 * up. lineUp arms the event, second() turns each receiver's margin into code violations, errored
 * seconds and status bits and then arms the next one, and lineDown or a long run of LOSW ends the
 * chain. The readouts pack the same record into little-endian words, and the PM readout reports
 * the growth since its previous read by keeping a mark beside the running totals. Faults and
 * scenario keys registered at the end change the margins, injected errors and drop rule that
 * second() works with.
 */
#include "line_counters.h"

#include "choices.h"
#include "idc_engine.h"
#include "lib_dsl_chip_msg.h"
#include "line_physics.h"
#include "module_sim.h"
#include "trx4_wire.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace sim {

namespace c = choices;

namespace {

constexpr int64_t kSecNs = 1000LL * 1000 * 1000;
constexpr uint16_t kEvtAlarm = 0x603;

// Each word takes four bytes, low byte first, in list order, so a word's position in the list
// fixes its offset in the payload. An empty list gives an empty payload.
std::vector<uint8_t> words(const std::vector<uint32_t>& w)
{
    std::vector<uint8_t> p(w.size() * 4);
    for (size_t i = 0; i < w.size(); ++i)
        trx4wire::putLe32(&p[4 * i], w[i]);
    return p;
}

// The fields are unsigned, so a difference stays right even if a total wrapped once since the mark
// was taken. The order here must follow the declaration order of EndTotals, because the result is
// built by position.
EndTotals minus(const EndTotals& a, const EndTotals& b)
{
    return {a.cv - b.cv, a.es - b.es, a.ses - b.ses, a.losws - b.losws, a.uas - b.uas, a.linkLoss - b.linkLoss};
}

}  // namespace

LineCounters::LineCounters(ModuleSim& sim, Drop drop, SendEvent sendEvent)
    : sim_(sim), drop_(std::move(drop)), sendEvent_(std::move(sendEvent)), loswDropS_(c::kLoswDropS)
{
    reset();
}

LineCounters* LineCounters::of(ModuleSim& sim)
{
    IdcEngine* e = IdcEngine::of(sim);
    return e ? &e->counters() : nullptr;
}

// Pending events are cancelled before the records are overwritten, since the handle in tick would
// be lost with them and the old event would still run. The walk switch and the LOSW drop time are
// not touched, so scenario settings survive a reset.
void LineCounters::reset()
{
    for (size_t p = 0; p < lines_.size(); ++p) {
        if (lines_[p].tick)
            sim_.cancel(lines_[p].tick);
        lines_[p] = Line{};
        lines_[p].thrMargin = c::kAlarmMarginDb;
        lines_[p].thrAttn = c::kAlarmAttnDb;
        for (auto& v : lastParam_[p])
            v.clear();
        for (auto& v : lastState_[p])
            v.clear();
    }
}

// Starts a fresh record but carries over what was configured from outside: EOC flag, role,
// thresholds and alarm mask. Totals, marks, pinned margins and running injections start from zero.
// The old event is cancelled first, as two event chains on one pair would count every second
// twice.
void LineCounters::lineUp(int pair, const LineReadout& r)
{
    Line& l = lines_[idx(pair)];
    if (l.tick)
        sim_.cancel(l.tick);
    const bool eoc = l.eocReady, co = l.testerCo;
    const int thrM = l.thrMargin, thrA = l.thrAttn;
    const uint32_t mask = l.alarmMask;
    l = Line{};
    l.eocReady = eoc;
    l.testerCo = co;
    l.thrMargin = thrM;
    l.thrAttn = thrA;
    l.alarmMask = mask;
    l.up = true;
    l.r = r;
    l.margin[0] = r.margin[0];
    l.margin[1] = r.margin[1];
    sim_.note("line", "pair " + std::to_string(pair) + " up: " + std::to_string(r.rateKbps) + " kbit/s, margins " +
                          std::to_string(reportedMargin(pair, 0)) + "/" + std::to_string(reportedMargin(pair, 1)));
    schedule(pair);
}

// Returns at once for a pair that is already down, so one loss adds one to linkLoss however many
// callers report it. The status bits are cleared without an alarm event, and the totals stay until
// the next lineUp.
void LineCounters::lineDown(int pair)
{
    Line& l = lines_[idx(pair)];
    if (!l.up)
        return;
    if (l.tick)
        sim_.cancel(l.tick);
    l.tick = 0;
    l.up = false;
    l.eocReady = false;
    for (int e = 0; e < 2; ++e) {
        l.bits[e] = 0;
        ++l.tot[e].linkLoss;
    }
    sim_.note("line", "pair " + std::to_string(pair) + " down");
}

void LineCounters::setEocReady(int pair, bool ready) { lines_[idx(pair)].eocReady = ready; }
void LineCounters::setTesterCo(int pair, bool co) { lines_[idx(pair)].testerCo = co; }

void LineCounters::setThresholds(int pair, int marginDb, int attnDb)
{
    lines_[idx(pair)].thrMargin = marginDb;
    lines_[idx(pair)].thrAttn = attnDb;
}

void LineCounters::setAlarmMask(int pair, uint32_t mask) { lines_[idx(pair)].alarmMask = mask; }

// A pinned value wins over the walking margin, which goes on moving underneath it.
int LineCounters::reportedMargin(int pair, int end) const
{
    const Line& l = lines_[idx(pair)];
    end &= 1;
    return l.pinned[end] ? l.pinnedDb[end] : roundHalfAway(l.margin[end]);
}

void LineCounters::schedule(int pair)
{
    // The handle is zeroed before second() runs, so a lineDown or reset reached from there does
    // not try to cancel the event being executed.
    lines_[idx(pair)].tick = sim_.schedule(kSecNs, "line second", [this, pair] {
        lines_[idx(pair)].tick = 0;
        second(pair);
    });
}

uint32_t LineCounters::poisson(double mean)
{
    // Takes the top 53 bits of the random number and scales them by 2^53. The added half keeps the
    // result above 0, so the logarithm below stays finite.
    auto uniform = [this] { return (static_cast<double>(sim_.random() >> 11) + 0.5) / 9007199254740992.0; };
    if (mean <= 0)
        return 0;
    if (mean > 50) {  // normal approximation
        const double z = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform());
        const double v = mean + std::sqrt(mean) * z;
        return v < 0 ? 0 : static_cast<uint32_t>(v + 0.5);
    }
    // Multiplies uniform draws until the product falls to exp(-mean) and counts the factors before
    // that. With mean 1 the limit is about 0.368, and draws of 0.8, 0.6 and 0.5 give products 0.8,
    // 0.48 and 0.24, so the result is 2.
    const double limit = std::exp(-mean);
    uint32_t k = 0;
    for (double prod = uniform(); prod > limit && k < 1000; prod *= uniform())
        ++k;
    return k;
}

// Faults that strike on a model second of this pair.
void LineCounters::faults(int pair, Line& l)
{
    // Looks at the fault's parameters before striking it, so that a fault aimed at another pair is
    // left for that pair. A missing or negative pair matches whichever pair asks.
    auto forThis = [&](const char* name) -> std::optional<FaultParams> {
        auto p = sim_.faults().peek(name, sim_.now());
        if (!p)
            return std::nullopt;
        auto it = p->find("pair");
        if (it != p->end() && it->second >= 0 && it->second != pair)
            return std::nullopt;
        return sim_.strike(name, "pair " + std::to_string(pair));
    };
    // Turns the end parameter into an inclusive range: 0 gives 0 to 0, 1 gives 1 to 1, and -1 or
    // no value gives 0 to 1.
    auto ends = [](const FaultParams& p) {
        auto it = p.find("end");
        const int64_t e = it == p.end() ? -1 : it->second;
        return std::pair<int, int>(e == 1 ? 1 : 0, e == 0 ? 0 : 1);
    };
    if (auto p = forThis("errors")) {
        auto [from, to] = ends(*p);
        for (int e = from; e <= to; ++e) {
            l.injectPerS[e] = static_cast<uint32_t>((*p)["per_s"]);
            l.injectLeft[e] = static_cast<int>((*p)["seconds"]);
        }
    }
    if (auto p = forThis("losw")) {
        auto [from, to] = ends(*p);
        for (int e = from; e <= to; ++e)
            l.loswLeft[e] = static_cast<int>((*p)["seconds"]);
    }
    if (auto p = forThis("noise_step")) {
        auto [from, to] = ends(*p);
        for (int e = from; e <= to; ++e) {
            // The nominal margin moves together with the current one because the random walk is
            // confined to a band around the nominal value. Moving the current margin alone would
            // leave it outside its band.
            l.r.margin[e] -= static_cast<double>((*p)["db"]);
            l.margin[e] -= static_cast<double>((*p)["db"]);
        }
    }
    if (auto p = forThis("margin_set")) {
        auto [from, to] = ends(*p);
        for (int e = from; e <= to; ++e) {
            l.pinned[e] = true;
            l.pinnedDb[e] = static_cast<int>((*p)["db"]);
        }
    }
}

void LineCounters::second(int pair)
{
    Line& l = lines_[idx(pair)];
    if (!l.up)
        return;
    ++l.seconds;
    // Faults are applied before the counting below, so one that strikes now already shows in this
    // second.
    faults(pair, l);
    bool drop = false;
    for (int e = 0; e < 2; ++e) {
        if (walk_) {
            const double step = (sim_.random() & 1) ? c::kMarginStepDb : -c::kMarginStepDb;
            double m = l.margin[e] + step;
            // A step that would leave the band is taken in the opposite direction, so the margin
            // turns back at the edge.
            if (m > l.r.margin[e] + c::kMarginSpanDb || m < l.r.margin[e] - c::kMarginSpanDb)
                m = l.margin[e] - step;
            l.margin[e] = m;
        }
        const double margin = l.pinned[e] ? l.pinnedDb[e] : l.margin[e];
        l.lowMarginS[e] = margin < c::kLoswMarginDb ? l.lowMarginS[e] + 1 : 0;
        // Decided before loswLeft is decremented, so a fault of 1 second gives exactly one LOSW
        // second. A low margin must last kLoswAfterS seconds in a row, because one better second
        // clears lowMarginS.
        const bool losw = l.loswLeft[e] > 0 || l.lowMarginS[e] >= c::kLoswAfterS;
        if (l.loswLeft[e] > 0)
            --l.loswLeft[e];
        // The mean grows tenfold for each 2 dB of margin lost and equals kCvScale at -3 dB. At 1
        // dB the exponent is -2, which gives a hundredth of kCvScale. The cap bounds it for very
        // low margins.
        uint32_t cv = poisson(std::min(c::kCvScale * std::pow(10.0, -(margin + 3) / 2), c::kCvMeanMax));
        if (l.injectLeft[e] > 0) {
            cv += l.injectPerS[e];
            --l.injectLeft[e];
        }
        const bool es = cv >= 1 || losw;
        const bool ses = cv >= c::kSesCv || losw;
        l.sesRun[e] = ses ? l.sesRun[e] + 1 : 0;
        EndTotals& t = l.tot[e];
        t.cv += cv;
        t.es += es;
        t.ses += ses;
        t.losws += losw;
        // Counts from the kUasAfterSes-th severely errored second in a row, and the seconds that
        // led up to it are not added afterwards.
        t.uas += l.sesRun[e] >= c::kUasAfterSes;

        const uint32_t bits = (reportedMargin(pair, e) < l.thrMargin ? c::kStatusMargin : 0) |
                              (l.r.attn[e] > l.thrAttn ? c::kStatusAttn : 0) | (losw ? c::kStatusLosw : 0);
        // An event goes out when the bits change, including when they clear. The bits are stored
        // below whatever the mask is, so enabling alarms later does not report a condition that
        // was already standing.
        if (bits != l.bits[e] && l.alarmMask == c::kAlarmMaskAll)
            sendEvent_(kEvtAlarm, words({static_cast<uint32_t>(pair), static_cast<uint32_t>(e + 1), 0, bits}));
        l.bits[e] = bits;
        l.loswRun[e] = losw ? l.loswRun[e] + 1 : 0;
        if (loswDropS_ > 0 && l.loswRun[e] >= loswDropS_)
            drop = true;
    }
    if (drop) {
        sim_.note("line", "pair " + std::to_string(pair) + " dropped by LOSW");
        // Both ends have been counted by now. The pair is taken down before the callback, so a
        // lineDown reached from the callback finds it down and does not count a second loss.
        // Returning here leaves no further second armed.
        lineDown(pair);
        drop_(pair);
        return;
    }
    schedule(pair);
}

std::vector<uint8_t> LineCounters::statusGet(unsigned link, uint32_t state, uint32_t subtype, uint32_t capList)
{
    const Line& l = lines_[idx(static_cast<int>(link))];
    // Rate, coding and bits per symbol need both a line that is up and a caller's state of 3. The
    // region needs only the line.
    const bool data = l.up && state == 3;
    // LinkNo, Fault, DataRate, CO_Support, CPE_Support, LinkStatus,
    // NegotiatedConst, UsedCaplist, Region, CaplistMode, BitsPerSymbol,
    // PortSubType.
    return words({link, 0, data ? l.r.rateKbps : 0, 1, 1, state, data ? l.r.coding : 0, capList, l.up ? l.r.region : 0, capList,
                  data ? (l.r.coding == 1 ? 4u : 3u) : 0, subtype});
}

std::vector<uint8_t> LineCounters::paramGet(unsigned link, uint32_t unit)
{
    Line& l = lines_[idx(static_cast<int>(link))];
    // Each Unit_ID has its own marks, so a read with one does not clear the counts seen by the
    // other. Values other than 2 share the first set.
    const size_t u = unit == 2 ? 1 : 0;
    std::vector<uint32_t> w(22, 0);
    w[0] = link;
    w[1] = unit;
    const int own = l.testerCo ? 0 : 1;
    for (int e = 0; e < 2; ++e) {
        const EndTotals d = minus(l.tot[e], l.mark[u][e]);
        // The mark moves even if the end is not readable, so counts gathered up to this read do
        // not appear in a later one.
        l.mark[u][e] = l.tot[e];
        if (!l.up || (e != own && !l.eocReady))
            continue;
        // The blocks start at word 3 for end 0 and word 11 for end 1. Words 19 and 20 hold the
        // back-off, and words 2 and 21 the status bits.
        const size_t b = 3 + 8 * static_cast<size_t>(e);  // Counter_0 or Counter_8
        w[b + 0] = static_cast<uint32_t>(l.r.attn[e]);
        w[b + 1] = d.linkLoss;
        w[b + 2] = static_cast<uint32_t>(reportedMargin(static_cast<int>(link), e));
        w[b + 3] = d.cv;
        w[b + 4] = d.es;
        w[b + 5] = d.ses;
        w[b + 6] = d.losws;
        w[b + 7] = d.uas;
        w[19 + e] = static_cast<uint32_t>(l.r.pbo[e]);
    }
    const bool readable[2] = {l.up && (own == 0 || l.eocReady), l.up && (own == 1 || l.eocReady)};
    w[2] = readable[0] ? l.bits[0] : 0;
    w[21] = readable[1] ? l.bits[1] : 0;
    auto p = words(w);
    lastParam_[idx(static_cast<int>(link))][u] = p;
    return p;
}

// Reports the bits as they stand and moves no marks, so it can be read repeatedly without
// disturbing the counts of paramGet.
std::vector<uint8_t> LineCounters::linkStateGet(unsigned link, uint32_t unit)
{
    const Line& l = lines_[idx(static_cast<int>(link))];
    const int own = l.testerCo ? 0 : 1;
    const bool readable[2] = {l.up && (own == 0 || l.eocReady), l.up && (own == 1 || l.eocReady)};
    auto p = words({link, unit, readable[0] ? l.bits[0] : 0, readable[1] ? l.bits[1] : 0});
    lastState_[idx(static_cast<int>(link))][unit == 2 ? 1 : 0] = p;
    return p;
}

std::vector<uint8_t> LineCounters::lastParamReply(int link, int unit) const
{
    return lastParam_[idx(link)][unit == 2 ? 1 : 0];
}

std::vector<uint8_t> LineCounters::lastStateReply(int link, int unit) const
{
    return lastState_[idx(link)][unit == 2 ? 1 : 0];
}

// The fault names and parameter keys must match those that LineCounters::faults looks up, or the
// fault would be accepted but never strike.
void defineLineCounters(ModuleSim& sim)
{
    FaultPlan& f = sim.faults();
    const char* ends = " (end 0 the STU-C receiver, 1 the STU-R receiver, -1 both)";
    f.define({"errors", {"pair", "end", "per_s", "seconds"}, {{"count", 1}, {"pair", -1}, {"end", -1}, {"per_s", 100}, {"seconds", 1}},
              std::string("from the next model second, per_s code violations a second for seconds seconds") + ends});
    f.define({"losw", {"pair", "end", "seconds"}, {{"count", 1}, {"pair", -1}, {"end", -1}, {"seconds", 1}},
              std::string("from the next model second, loss of sync word for seconds seconds") + ends});
    f.define({"noise_step", {"pair", "end", "db"}, {{"count", 1}, {"pair", -1}, {"end", -1}, {"db", 10}},
              std::string("from the next model second, the noise rises by db: nominal and current margin fall by db") + ends});
    f.define({"margin_set", {"pair", "end", "db"}, {{"count", 1}, {"pair", -1}, {"end", -1}, {"db", 0}},
              std::string("from the next model second, the reported margin is pinned at db (down to ") +
                  std::to_string(c::kMarginFloorDb) + ")" + ends,
              {{"db", c::kMarginFloorDb}}});
    sim.defineScenarioKey("margin_walk", "true (default) | false: the SNR margin's once-a-second random walk",
                          [](ModuleSim& s, const nlohmann::json& v, std::string* why) {
                              LineCounters* lc = LineCounters::of(s);
                              if (!v.is_boolean() || !lc) {
                                  *why = "margin_walk: true or false";
                                  return false;
                              }
                              lc->setWalk(v.get<bool>());
                              return true;
                          });
    sim.defineScenarioKey("losw_drop_s", "seconds of LOSW that drop a link (default 3; 0 never)",
                          [](ModuleSim& s, const nlohmann::json& v, std::string* why) {
                              LineCounters* lc = LineCounters::of(s);
                              // The type test comes first so that the conversions run on integers
                              // only, which means 3.0 is refused. A simulator without counters
                              // refuses the key too, with the same text.
                              if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 3600 || !lc) {
                                  *why = "losw_drop_s: seconds 0-3600";
                                  return false;
                              }
                              lc->setLoswDropS(static_cast<int>(v.get<int64_t>()));
                              return true;
                          });
}

}  // namespace sim
