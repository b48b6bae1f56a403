// The simulated lines behind the interface controller: the far end on each
// pair, the training of each link (or of a bonded m-pair group, whose members
// train together) from start-up through handshake, line probe and activation
// to data mode, drops and recovery, and the IMA block's inputs.
//
// Link states are the chip maker's raw ones (0 down not ready, 1
// initialising, 3 data, 4 down ready, 20 stopped); every change sends
// EVT_PMD_LINKSTATE {LinkNo, State, Condition, Reason}. A link's pending
// phases run only while its generation is unchanged: any command or line
// event that changes the link bumps it, so a stale timer does nothing.
//
// Scenario keys and the choices behind the timing: sim/README.md ("The
// lines") and choices.h.
#include "choices.h"
#include "drv_trx4_api.h"
#include "idc_engine.h"
#include "lib_dsl_chip_msg.h"
#include "sim_parts.h"
#include "trx4_wire.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace sim {

namespace c = choices;

namespace {

constexpr uint8_t kStrapAtm = 4;
constexpr uint32_t kTcEfm = 1;
constexpr uint32_t kTcAtm = 3;

// Lays the words out little-endian, four bytes each in list order, and wraps them as a message
// with no transaction id.
std::vector<uint8_t> msgOf(uint16_t id, std::initializer_list<uint32_t> w)
{
    std::vector<uint8_t> p(w.size() * 4);
    size_t i = 0;
    for (uint32_t v : w)
        trx4wire::putLe32(&p[4 * i++], v);
    return idcMessage(id, TRX4_TCID_NONE, 0, p);
}

std::string unitText(const std::vector<unsigned>& u)
{
    std::string s;
    for (unsigned n : u)
        s += (s.empty() ? "" : ",") + std::to_string(n);
    return "link " + s;
}

}  // namespace

// --- structure ----------------------------------------------------------------

IdcEngine::Unit IdcEngine::unitOf(unsigned link) const
{
    // A link in a group of two or more stands for the whole group, and any other link for itself.
    // With group {0,1}, both 0 and 1 give {0,1}. Training and failure work on this unit, so bonded
    // members move together.
    if (group_.size() > 1 && std::find(group_.begin(), group_.end(), link) != group_.end())
        return group_;
    return {link};
}

// Differs from unitOf for the slaves: with group {0,1}, link 0 gives both links but link 1 gives
// only itself. The first entry of group_ is the master.
IdcEngine::Unit IdcEngine::masterTargets(unsigned link) const
{
    if (group_.size() > 1 && link == group_[0])
        return group_;
    return {link};
}

bool IdcEngine::co(unsigned link) const { return links_[link].subtype == c::kPortSubtypeCo; }

void IdcEngine::event(std::vector<uint8_t> msg) { emit("evt", std::move(msg), 0, false); }

// The new state is stored before anything else runs, so leftData, the event and the IMA update see
// it already. leftData is called for each state other than 3, even when the link was not in data
// before.
void IdcEngine::change(unsigned link, uint32_t state, uint32_t cond, uint32_t reason)
{
    links_[link].state = state;
    if (state != 3)
        leftData(link);
    event(msgOf(EVT_PMD_LINKSTATE, {link, state, cond, reason}));
    updateIma();
}

// Remembers the generation of each member and runs fn only if none has changed. If unit {0,1} was
// scheduled at generations 5 and 7, bumping link 1 alone to 8 stops the phase for both. Scheduling
// does not itself bump a generation, so callers that replace a phase call cancelTimers first.
void IdcEngine::after(const Unit& unit, int64_t ns, const char* what, std::function<void()> fn)
{
    std::vector<uint64_t> gens;
    for (unsigned n : unit)
        gens.push_back(gen_[n]);
    chip_.later(ns, std::string("line ") + what + " " + unitText(unit), [this, unit, gens, fn = std::move(fn)] {
        for (size_t i = 0; i < unit.size(); ++i)
            if (gen_[unit[i]] != gens[i])
                return;
        fn();
    });
}

// The queued events stay in the queue and return without effect when they fire.
void IdcEngine::cancelTimers(const Unit& unit)
{
    for (unsigned n : unit)
        ++gen_[n];
}

// Each pair of the unit must have a far end and an uncut line, after which the far end on the
// first pair speaks for the whole unit. The pointer leads into partners_, which setPartners
// replaces, so it is fetched again in each phase and not kept across a timer.
const IdcEngine::Partner* IdcEngine::partnerFor(const Unit& unit) const
{
    if (!partnerPower_)
        return nullptr;
    for (unsigned n : unit)
        if (!partners_[n] || cut_[n])
            return nullptr;
    const Partner* p = &*partners_[unit[0]];
    // An explicit role equal to the tester's never answers it.
    const int testerRole = co(unit[0]) ? 0 : 1;
    // A role of -1 means auto and answers either side. Otherwise 0 is STU-C and 1 is STU-R, and
    // the two sides must differ.
    if (p->role >= 0 && p->role == testerRole)
        return nullptr;
    return p;
}

// --- commands -------------------------------------------------------------------

void IdcEngine::startTraining(unsigned link, uint32_t lc, Answer& a)
{
    Link& l = links_[link];
    // Without a configured span the command is refused before the state or the timers are touched.
    if (!l.hasSpan) {
        a.rc = RC_PARAM_CONFIG;
        return;
    }
    // A role that disagrees is recorded as an anomaly, but training still goes ahead with the role
    // from the port subtype.
    if ((lc == 1) != co(link))
        sim_.anomaly("idc_role", "link " + std::to_string(link) + " started with LinkControl " + std::to_string(lc) +
                                     " as " + (co(link) ? "CO" : "CPE"));
    if (l.state != 0 && l.state != 20)
        return;  // already training
    // The link stays in its old state until the start delay has passed, so a second start command
    // in that time gets here again and restarts the delay. The bump keeps the first delay from
    // firing as well.
    cancelTimers({link});
    attempts_[link] = 0;
    after({link}, timing_.start, "start", [this, link] {
        change(link, 4);
        tryHandshake(link);
    });
}

void IdcEngine::resetLine(unsigned link, Answer& a)
{
    Link& l = links_[link];
    // The events are chosen from the old state, so this must come before the record is wiped
    // below.
    if (l.state == 3)
        a.events.push_back(msgOf(EVT_EOC_LINKSTATE, {link, 1}));
    if (mpairUp_ && unitOf(link).size() > 1) {
        mpairUp_ = false;
        a.events.push_back(msgOf(EVT_PMD_MPAIRSTATUS, {0, 0}));
    }
    // Bumping this link also stops phases shared with the rest of its group, since those check
    // each member's generation.
    cancelTimers({link});
    const uint32_t state = l.state;
    const bool dataPath = l.dataPath;
    // Clears the link's configuration, so a new span is needed before it can train again. The
    // state and data path flag are put back, so setState is entered with the old state in place.
    l = Link{};
    l.state = state;
    l.dataPath = dataPath;
    l.subtype = c::kPortSubtypeCpe;
    results_[link] = LineResult{};
    setState(link, 0, a);
    updateIma();
}

// --- training ----------------------------------------------------------------------

void IdcEngine::tryHandshake(unsigned link)
{
    const Unit unit = unitOf(link);
    // Each member calls this on reaching state 4, and the calls return here until the last one
    // arrives.
    for (unsigned n : unit)
        if (links_[n].state != 4)
            return;  // the group starts once every member listens
    // This can be called again while a handshake or no-probe delay is pending, for example after a
    // line is restored. The bump leaves one pending phase for the unit.
    cancelTimers(unit);
    const Partner* p = partnerFor(unit);
    const bool testerCo = co(unit[0]);
    if (!p) {
        // An STU-C unit gives up after the no-probe time. An STU-R unit sets no timer and stays in
        // state 4 until a restored line or a change of far-end power calls this function again.
        if (testerCo)
            after(unit, timing_.noprobe, "no probe", [this, unit] { fail(unit, 16, 144); });
        else
            sim_.note("line", unitText(unit) + ": no far end, listening");
        return;
    }
    int64_t wait = timing_.hs;
    // After a first attempt the far-end STU-C sets the pace, so the wait is the longer of the two
    // times. With a handshake time of 0 and a retry time of 2 s, the first attempt comes at once
    // and later ones after 2 s.
    if (!testerCo && attempts_[unit[0]] > 0)
        wait = std::max(wait, p->coRetryNs);
    after(unit, wait, "handshake", [this, unit] { handshake(unit); });
}

// Compares the two ends in a fixed order: transport type, annex and capability list, then grouping
// and rate. The first mismatch decides the condition and reason reported. Links enter state 1 only
// after these checks, so a mismatch takes them from 4 straight to 0.
void IdcEngine::handshake(const Unit& unit)
{
    ++attempts_[unit[0]];
    const Partner* p = partnerFor(unit);
    // The far end can disappear between arming the timer and now, so the unit goes back to choose
    // between listening and the no-probe wait.
    if (!p) {
        tryHandshake(unit[0]);
        return;
    }
    // In a group the settings of the first link are used for all members.
    const Link& span = links_[unit[0]];
    // The ATM, m-pair and IMA modes all count as ATM here, and the differences between them are
    // checked further down.
    const uint32_t partnerTc = p->mode == Partner::Efm ? kTcEfm : kTcAtm;
    const uint32_t testerTc = chip_.strap() == kStrapAtm ? kTcAtm : kTcEfm;
    if (partnerTc != testerTc) {
        for (unsigned n : unit)
            event(msgOf(ALM_PMD_TC_LAYERMISMATCH, {n, partnerTc, 0, 0, 0}));
        fail(unit, 4, 182);
        return;
    }
    // A far end with 0 accepts any style, and a tester value of 2 fits any far end. Otherwise a
    // far-end value of 1 needs capList 1, and 2 needs capList 0.
    const bool caplistOk =
        p->caplist == 0 || span.capList == 2 || span.capList == (p->caplist == 1 ? 1u : 0u);
    if (static_cast<uint32_t>(p->annex) != span.transMode || !caplistOk) {
        sim_.note("line", unitText(unit) + (caplistOk ? ": annex differs" : ": capability list style differs"));
        fail(unit, 3, 1);
        return;
    }
    const bool testerMpair = unit.size() > 1;
    const bool partnerMpair = p->mode == Partner::AtmMpair;
    // The overlap of both ranges in kbit/s; the span is configured in bit/s. A tester range of
    // 200000 to 3000000 bit/s and a far end of 1000 to 5000 kbit/s leave 1000 to 3000. A minimum
    // above the maximum means there is no overlap.
    const RateRange common = {std::max(static_cast<int>(span.minRate / 1000), p->minKbps),
                              std::min(static_cast<int>(span.maxRate / 1000), p->maxKbps)};
    if (testerMpair != partnerMpair || (testerMpair && static_cast<size_t>(p->pairs) != unit.size()) ||
        common.minKbps > common.maxKbps) {
        sim_.note("line", unitText(unit) + (common.minKbps > common.maxKbps ? ": no common rate" : ": m-pair groups differ"));
        fail(unit, 3, 6);
        return;
    }
    for (unsigned n : unit)
        change(n, 1);
    // The failure is delayed by the line probe time, so the link is seen initialising in state 1
    // before it falls.
    if (p->nonstd && !span.iop) {
        after(unit, timing_.lp, "non-standard far end", [this, unit] { fail(unit, 4, 182); });
        return;
    }
    std::vector<LineResult> results;
    bool trained = true;
    // The outcome is worked out now from the lines as they are, and only its announcement is
    // delayed. One member that cannot train fails the whole unit.
    for (unsigned n : unit) {
        results.push_back(trainPair(lines_[n], common));
        trained = trained && results.back().trained;
    }
    if (!trained) {
        after(unit, timing_.lp, "no rate meets the margin", [this, unit] { fail(unit, 3, 6); });
        return;
    }
    // Carries a copy of the results to the end of activation. They reach results_ in toData, so
    // pairResult does not show them while training is still running.
    after(unit, timing_.lp + timing_.act, "data", [this, unit, results] { toData(unit, results); });
}

// Publishes the results link by link, hands each pair to the counters and arms its EOC timer. For
// a bonded group it then sends the mapping, the delays and the group status, in that order, once
// all members are in state 3.
void IdcEngine::toData(const Unit& unit, const std::vector<LineResult>& results)
{
    for (size_t i = 0; i < unit.size(); ++i) {
        const unsigned n = unit[i];
        results_[n] = results[i];
        char line[160];
        snprintf(line, sizeof line, "link %u in data: %d kbit/s, %d-TCPAM, attn %d/%d, PBO %d/%d, margin %d/%d", n,
                 results[i].rateKbps, results[i].bitsPerSymbol == 4 ? 32 : 16, results[i].attnC, results[i].attnR,
                 results[i].pboC, results[i].pboR, results[i].marginC, results[i].marginR);
        sim_.note("line", line);
        change(n, 3);
        LineReadout r;
        r.rateKbps = static_cast<uint32_t>(results[i].rateKbps);
        r.coding = results[i].bitsPerSymbol == 4 ? 1 : 2;
        r.region = links_[n].transMode ? 1 : 0;
        r.attn[0] = results[i].attnC;
        r.attn[1] = results[i].attnR;
        r.pbo[0] = results[i].pboC;
        r.pbo[1] = results[i].pboR;
        r.margin[0] = results[i].marginC;
        r.margin[1] = results[i].marginR;
        // The other unit's values become readable with the EOC, not before.
        counters_->setEocReady(static_cast<int>(n), false);
        // lineUp keeps the EOC flag it finds, so the flag has to be cleared before this call.
        counters_->lineUp(static_cast<int>(n), r);
        // Armed per link, so a drop or reset during this time cancels it. The flag is set before
        // the event goes out, so a read made in answer to the event already gets the other unit's
        // values.
        after({n}, timing_.eoc, "EOC ready", [this, n] {
            counters_->setEocReady(static_cast<int>(n), true);
            event(msgOf(EVT_EOC_LINKSTATE, {n, 2}));
            far_->eocUp(n);
        });
    }
    // A completed training clears the count, so the next one starts with the normal handshake wait
    // and not the retry wait.
    attempts_[unit[0]] = 0;
    if (unit.size() > 1) {
        uint32_t slave[3] = {0, 0, 0};
        uint32_t delay[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < unit.size(); ++i) {
            if (i > 0 && i < 4)
                slave[i - 1] = unit[i];
            // Delays are indexed by link number, while slaves follow group order. Group {2,0} has
            // master 2, its first slave entry is 0, and the delays land in entries 0 and 2.
            delay[unit[i]] = static_cast<uint32_t>(std::lround(lines_[unit[i]].km * c::kDelayUsPerKm));
        }
        event(msgOf(EVT_PMD_MULTIWIREMAPPING, {0, 0, unit[0], slave[0], slave[1], slave[2], 0, 0, 0, 0}));
        event(msgOf(EVT_PMD_DELAYCOMPSTATE, {unit[0], delay[0], delay[1], delay[2], delay[3]}));
        event(msgOf(EVT_PMD_MPAIRSTATUS, {unit[0], 1}));
        // Remembers that the group was announced, so that fail and resetLine send the matching
        // down event once and not for a group that never came up.
        mpairUp_ = true;
    }
}

// Takes the whole unit to state 0, reporting the same condition and reason on each member, and
// lets an STU-R unit listen again later.
void IdcEngine::fail(const Unit& unit, uint32_t cond, uint32_t reason)
{
    for (unsigned n : unit) {
        // Has to be sent before change overwrites the state, as it applies only to links that were
        // in data.
        if (links_[n].state == 3)
            event(msgOf(EVT_EOC_LINKSTATE, {n, 1}));
        results_[n] = LineResult{};
        change(n, 0, cond, reason);
    }
    if (mpairUp_ && unit.size() > 1) {
        mpairUp_ = false;
        event(msgOf(EVT_PMD_MPAIRSTATUS, {unit[0], 0}));
    }
    // Stops whatever phase was pending, including the EOC timer. It must come before the relisten
    // below is armed, or that timer would be cancelled too.
    cancelTimers(unit);
    if (co(unit[0]) || cpeRelistenNs_ < 0)
        return;  // an STU-C link waits to be started again
    // All members return to state 4 before the single handshake call, which requires that of the
    // whole unit. The attempt count is kept, so the next handshake uses the retry wait.
    after(unit, cpeRelistenNs_, "listen again", [this, unit] {
        for (unsigned n : unit)
            change(n, 4);
        tryHandshake(unit[0]);
    });
}

// Collects which links are in data and what far end faces pair 0, and passes them on only when
// something differs from the last time. Nothing is sent before setPartners has run once.
void IdcEngine::updateIma()
{
    if (!partnersSet_)
        return;
    ImaInputs in{0, false, 0};
    for (unsigned n = 0; n < 4; ++n)
        if (links_[n].state == 3)
            in.linksInData |= 1u << n;
    if (partnerPower_ && partners_[0] && partners_[0]->mode == Partner::Ima) {
        in.partnerIma = true;
        in.partnerLinks = static_cast<unsigned>(partners_[0]->pairs);
    }
    if (imaSent_ && imaSent_->linksInData == in.linksInData && imaSent_->partnerIma == in.partnerIma &&
        imaSent_->partnerLinks == in.partnerLinks)
        return;
    imaSent_ = in;
    sim_.setImaInputs(in);
}

// --- line events and settings ----------------------------------------------------

void IdcEngine::drop(int pair, uint32_t cond, uint32_t reason)
{
    std::lock_guard<std::recursive_mutex> g(sim_.mutex());
    const unsigned link = static_cast<unsigned>(pair & 3);
    // Only initialising and data states can be dropped. A link that is listening, down or stopped
    // keeps its state, and the request leaves just a note.
    if (links_[link].state != 1 && links_[link].state != 3) {
        sim_.note("line", "drop of link " + std::to_string(link) + ": not training, nothing to drop");
        return;
    }
    sim_.note("line", "drop of link " + std::to_string(link));
    fail(unitOf(link), cond, reason);
}

void IdcEngine::cutLine(int pair, bool cut)
{
    std::lock_guard<std::recursive_mutex> g(sim_.mutex());
    const unsigned link = static_cast<unsigned>(pair & 3);
    // Stored before the failure is handled, so that a later relisten already finds the pair cut.
    cut_[link] = cut;
    sim_.note("line", std::string(cut ? "line cut" : "line restored") + " on pair " + std::to_string(link));
    if (cut && (links_[link].state == 1 || links_[link].state == 3))
        fail(unitOf(link), 1, 0);
    else if (links_[link].state == 4)
        tryHandshake(link);
}

void IdcEngine::setPartnerPower(bool on)
{
    std::lock_guard<std::recursive_mutex> g(sim_.mutex());
    // Set before the loop, because the handshakes started there ask partnerFor, which checks it.
    partnerPower_ = on;
    sim_.note("line", std::string("far end power ") + (on ? "on" : "off"));
    for (unsigned n = 0; n < 4; ++n) {
        // Failing one member takes its whole group to state 0, so the loop does not fail the
        // others again.
        if (!on && (links_[n].state == 1 || links_[n].state == 3))
            fail(unitOf(n), 1, 0);
        else if (links_[n].state == 4 && unitOf(n)[0] == n)
            tryHandshake(n);
    }
    // Needed even if no link changed state, since the IMA inputs also depend on the far end's
    // power.
    updateIma();
}

void IdcEngine::setPartners(const std::array<std::optional<Partner>, 4>& partners)
{
    std::lock_guard<std::recursive_mutex> g(sim_.mutex());
    // Only stores the far ends. Listening links are not tried again here, so a caller that wants
    // that follows up with setPartnerPower.
    partners_ = partners;
    partnersSet_ = true;
    updateIma();
}

void IdcEngine::setLine(int pair, const LinePair& line)
{
    std::lock_guard<std::recursive_mutex> g(sim_.mutex());
    // Takes effect at the next handshake, where the pair is trained. A pair already in data keeps
    // the result it trained to.
    lines_[static_cast<size_t>(pair & 3)] = line;
}

void IdcEngine::setTiming(const Timing& t)
{
    std::lock_guard<std::recursive_mutex> g(sim_.mutex());
    // Applies to phases armed from now on, while those already queued keep their old delay.
    timing_ = t;
}

void IdcEngine::setCpeRelistenNs(int64_t ns)
{
    std::lock_guard<std::recursive_mutex> g(sim_.mutex());
    cpeRelistenNs_ = ns;
}

LineResult IdcEngine::pairResult(int pair) const
{
    std::lock_guard<std::recursive_mutex> g(sim_.mutex());
    return results_[static_cast<size_t>(pair & 3)];
}

std::vector<unsigned> IdcEngine::group() const
{
    std::lock_guard<std::recursive_mutex> g(sim_.mutex());
    return group_;
}

bool IdcEngine::imaMode() const
{
    std::lock_guard<std::recursive_mutex> g(sim_.mutex());
    return imaMode_;
}

// --- scenario keys -------------------------------------------------------------------

namespace {

using nlohmann::json;

// Returns false so that a parser can set the message and leave in one statement.
bool bad(std::string* why, const std::string& text)
{
    *why = text;
    return false;
}

// Both bounds are allowed. The output is written only on success, so a caller's default survives a
// refused value.
bool number(const json& v, const std::string& path, double lo, double hi, double* out, std::string* why)
{
    if (!v.is_number() || v.get<double>() < lo || v.get<double>() > hi)
        return bad(why, path + ": a number from " + std::to_string(lo) + " to " + std::to_string(hi));
    *out = v.get<double>();
    return true;
}

// Yields the position of the matching name, so the order of names at each call is part of the
// meaning. Reordering a list would change the stored values without any error.
bool choice(const json& v, const std::string& path, std::initializer_list<const char*> names, int* out, std::string* why)
{
    int i = 0;
    for (const char* n : names) {
        if (v.is_string() && v.get<std::string>() == n) {
            *out = i;
            return true;
        }
        ++i;
    }
    std::string all;
    for (const char* n : names)
        all += (all.empty() ? "" : "|") + std::string(n);
    return bad(why, path + ": one of " + all);
}

// One far end: role, mode, pairs, annex, rate, caplist, nonstd, co_retry_s.
bool partnerOf(const json& v, const std::string& path, IdcEngine::Partner* p, std::string* why)
{
    if (!scenarioKeysIn(v, path, {"role", "mode", "pairs", "annex", "rate", "caplist", "nonstd", "co_retry_s", "power"}, why))
        return false;
    // Set before the keys are read, so it holds when co_retry_s is absent. Other absent keys keep
    // what the caller put in p.
    p->coRetryNs = c::kCoRetryNs;
    int x;
    if (v.contains("role")) {
        if (!choice(v["role"], path + ".role", {"auto", "stu-c", "stu-r"}, &x, why))
            return false;
        // Shifts the positions 0, 1 and 2 to -1 for auto, 0 for STU-C and 1 for STU-R, the coding
        // that partnerFor compares.
        p->role = x - 1;
    }
    if (v.contains("mode")) {
        if (!choice(v["mode"], path + ".mode", {"efm", "atm", "atm-mpair", "ima"}, &x, why))
            return false;
        // The names above must stay in the order of the Mode enumeration, because the position is
        // cast directly.
        p->mode = static_cast<IdcEngine::Partner::Mode>(x);
    }
    double d;
    if (v.contains("pairs")) {
        if (!number(v["pairs"], path + ".pairs", 1, 4, &d, why))
            return false;
        p->pairs = static_cast<int>(d);
    }
    if (v.contains("annex")) {
        if (!choice(v["annex"], path + ".annex", {"A", "B"}, &x, why))
            return false;
        p->annex = x;
    }
    if (v.contains("rate")) {
        const json& r = v["rate"];
        double lo, hi;
        if (r.is_array() && r.size() == 2) {
            // The first number becomes the lower bound for the second, so a reversed range such as
            // [2000000, 1000000] is refused.
            if (!number(r[0], path + ".rate[0]", 0, 1e8, &lo, why) || !number(r[1], path + ".rate[1]", lo, 1e8, &hi, why))
                return false;
        } else if (number(r, path + ".rate", 0, 1e8, &lo, why)) {
            hi = lo;
        } else {
            return bad(why, path + ".rate: [min, max] or a fixed rate, bit/s");
        }
        // Converted from bit/s to whole kbit/s by dropping the fraction, so 2312500 becomes 2312.
        p->minKbps = static_cast<int>(lo / 1000);
        p->maxKbps = static_cast<int>(hi / 1000);
    }
    if (v.contains("caplist") && !choice(v["caplist"], path + ".caplist", {"any", "old", "new"}, &p->caplist, why))
        return false;
    if (v.contains("nonstd")) {
        if (!v["nonstd"].is_boolean())
            return bad(why, path + ".nonstd: true or false");
        p->nonstd = v["nonstd"].get<bool>();
    }
    if (v.contains("co_retry_s")) {
        if (!number(v["co_retry_s"], path + ".co_retry_s", 0, 3600, &d, why))
            return false;
        p->coRetryNs = static_cast<int64_t>(d * 1e9);
    }
    return true;
}

// Overwrites only the fields whose keys are present, so the caller's defaults remain for the
// others.
bool lineOf(const json& v, const std::string& path, LinePair* l, std::string* why)
{
    if (!scenarioKeysIn(v, path, {"km", "gauge", "bt_db", "noise_c", "noise_r", "attn_offset_r", "pbo_offset_r"}, why))
        return false;
    double d;
    struct Num {
        const char* key;
        double lo, hi;
        double* out;
    } nums[] = {{"km", 0, 20, &l->km},         {"bt_db", 0, 60, &l->btDb},
                {"noise_c", -160, -80, &l->noiseC}, {"noise_r", -160, -80, &l->noiseR}};
    for (const Num& n : nums)
        if (v.contains(n.key) && !number(v[n.key], path + "." + n.key, n.lo, n.hi, n.out, why))
            return false;
    if (v.contains("gauge")) {
        // The range test alone would let 0.45 through, hence the exact comparison. It works
        // because a JSON 0.4 is read as the same double as the literal.
        if (!number(v["gauge"], path + ".gauge", 0.4, 0.5, &d, why) || (d != 0.4 && d != 0.5))
            return bad(why, path + ".gauge: 0.4 or 0.5");
        l->gauge = d;
    }
    for (auto [key, out] : {std::pair<const char*, int*>{"attn_offset_r", &l->attnOffsetR}, {"pbo_offset_r", &l->pboOffsetR}}) {
        if (v.contains(key)) {
            if (!number(v[key], path + "." + key, -20, 20, &d, why))
                return false;
            *out = static_cast<int>(d);
        }
    }
    return true;
}

}  // namespace

void declareLineModel(ModuleSim& sim)
{
    sim.trace().defineKind("line", "the line model: far end, training outcome, drops, cuts, far-end power; the status readouts: a pair entering or leaving data, drops by LOSW");
    sim.defineAnomaly("idc_role", "training started with a LinkControl that disagrees with the port subtype");

    sim.defineScenarioKey("time", "\"realistic\" | \"fast\" (x0.1) | \"instant\": training phase durations",
                          [](ModuleSim& s, const json& v, std::string* why) {
                              int x;
                              if (!choice(v, "time", {"realistic", "fast", "instant"}, &x, why))
                                  return false;
                              IdcEngine::Timing t = {c::kStartNs, c::kHsNs, c::kLpNs, c::kActNs, c::kEocNs, c::kNoProbeNs};
                              // The start delay is not shortened by fast, while the other five
                              // phases are divided by kFastDivisor. Instant sets all six to 0, but
                              // phases still run through the event queue.
                              if (x == 1)
                                  t = {c::kStartNs, t.hs / c::kFastDivisor, t.lp / c::kFastDivisor, t.act / c::kFastDivisor,
                                       t.eoc / c::kFastDivisor, t.noprobe / c::kFastDivisor};
                              else if (x == 2)
                                  t = {0, 0, 0, 0, 0, 0};
                              if (IdcEngine* e = IdcEngine::of(s))
                                  e->setTiming(t);
                              return true;
                          });
    sim.defineScenarioKey(
        "partner",
        "{role auto|stu-c|stu-r, mode efm|atm|atm-mpair|ima, pairs 1-4, annex A|B, rate [min,max]|fixed (bit/s), "
        "caplist any|old|new, nonstd, co_retry_s, power} | [one per pair or null] | null: the far end",
        [](ModuleSim& s, const json& v, std::string* why) {
            std::array<std::optional<IdcEngine::Partner>, 4> ps{};
            bool power = true;
            if (v.is_object()) {
                IdcEngine::Partner p;
                if (!partnerOf(v, "partner", &p, why))
                    return false;
                if (v.contains("power")) {
                    if (!v["power"].is_boolean())
                        return bad(why, "partner.power: true or false");
                    power = v["power"].get<bool>();
                }
                // One object describes the same far end on the first pairs, so pairs 2 places it
                // on pairs 0 and 1 and leaves 2 and 3 empty.
                for (int i = 0; i < p.pairs; ++i)
                    ps[static_cast<size_t>(i)] = p;
            } else if (v.is_array() && v.size() <= 4) {
                // An entry's pairs (its m-pair group size) defaults to the
                // number of pairs that have a far end.
                const int wired = static_cast<int>(std::count_if(v.begin(), v.end(), [](const json& x) { return !x.is_null(); }));
                // Null entries keep their position empty. A list of an object, null and an object
                // puts far ends on pairs 0 and 2, each with a default group size of 2.
                for (size_t i = 0; i < v.size(); ++i) {
                    if (v[i].is_null())
                        continue;
                    IdcEngine::Partner p;
                    p.pairs = wired;
                    if (!partnerOf(v[i], "partner[" + std::to_string(i) + "]", &p, why))
                        return false;
                    ps[i] = p;
                }
            } else if (!v.is_null()) {
                return bad(why, "partner: an object, a list of up to 4 (null: none) or null");
            }
            IdcEngine* e = IdcEngine::of(s);
            if (!e)
                return bad(why, "partner: no interface controller");
            // The whole value has been parsed by now, so a refused one changes nothing. The far
            // ends go in before the power call, which then tries the listening links again with
            // the new ones in place.
            e->setPartners(ps);
            e->setPartnerPower(power);
            return true;
        });
    sim.defineScenarioKey("lines",
                          "{km, gauge 0.4|0.5, bt_db, noise_c, noise_r, attn_offset_r, pbo_offset_r} for every pair, "
                          "or a list of them from pair 0",
                          [](ModuleSim& s, const json& v, std::string* why) {
                              IdcEngine* e = IdcEngine::of(s);
                              if (!e)
                                  return bad(why, "lines: no interface controller");
                              const bool one = v.is_object();
                              if (!one && !(v.is_array() && v.size() <= 4))
                                  return bad(why, "lines: an object or a list of up to 4");
                              // An object is applied to all four pairs. A list shorter than four
                              // leaves the remaining pairs as they were.
                              for (int i = 0; i < (one ? 4 : static_cast<int>(v.size())); ++i) {
                                  LinePair l;
                                  // Each entry starts from the defaults, so a key left out returns
                                  // to its default and does not keep an earlier setting.
                                  l.km = c::kDefaultKm;
                                  l.gauge = c::kDefaultGauge;
                                  const json& x = one ? v : v[static_cast<size_t>(i)];
                                  if (!lineOf(x, one ? "lines" : "lines[" + std::to_string(i) + "]", &l, why))
                                      return false;
                                  e->setLine(i, l);
                              }
                              return true;
                          });
    sim.defineScenarioKey(
        "line_events",
        "[{kind drop|line_cut|line_restore|partner_power, at_ms (simulator time), pair, cond, reason, on}]",
        [](ModuleSim& s, const json& v, std::string* why) {
            if (!v.is_array())
                return bad(why, "line_events: a list of objects");
            for (size_t i = 0; i < v.size(); ++i) {
                const std::string path = "line_events[" + std::to_string(i) + "]";
                const json& x = v[i];
                if (!scenarioKeysIn(x, path, {"kind", "at_ms", "pair", "cond", "reason", "on"}, why))
                    return false;
                int kind;
                // Defaults for keys that are left out. Condition 1 with reason 0 is also what a
                // cut or a loss of far-end power reports.
                double at = 0, pair = 0, cond = 1, reason = 0;
                if (!x.contains("kind"))
                    return bad(why, path + ": needs a kind");
                if (!choice(x["kind"], path + ".kind", {"drop", "line_cut", "line_restore", "partner_power"}, &kind, why))
                    return false;
                if ((x.contains("at_ms") && !number(x["at_ms"], path + ".at_ms", 0, 1e9, &at, why)) ||
                    (x.contains("pair") && !number(x["pair"], path + ".pair", 0, 3, &pair, why)) ||
                    (x.contains("cond") && !number(x["cond"], path + ".cond", 0, 255, &cond, why)) ||
                    (x.contains("reason") && !number(x["reason"], path + ".reason", 0, 65535, &reason, why)))
                    return false;
                bool on = true;
                if (x.contains("on")) {
                    if (!x["on"].is_boolean())
                        return bad(why, path + ".on: true or false");
                    on = x["on"].get<bool>();
                }
                const int64_t atNs = static_cast<int64_t>(at * 1e6);
                // Times are absolute in simulator time, so 1.5 ms means 1500000 ns on its clock. A
                // time that has already passed runs with no delay.
                const int64_t delay = atNs > s.now() ? atNs - s.now() : 0;
                const int p = static_cast<int>(pair);
                const uint32_t cd = static_cast<uint32_t>(cond), rs = static_cast<uint32_t>(reason);
                // The engine is looked up when the event fires, not when it is scheduled.
                // Condition and reason matter only for a drop, and on only for partner_power.
                s.schedule(delay, path, [&s, kind, p, cd, rs, on] {
                    IdcEngine* e = IdcEngine::of(s);
                    if (!e)
                        return;
                    switch (kind) {
                    case 0: e->drop(p, cd, rs); break;
                    case 1: e->cutLine(p, true); break;
                    case 2: e->cutLine(p, false); break;
                    default: e->setPartnerPower(on); break;
                    }
                });
            }
            return true;
        });
    sim.defineScenarioKey("cpe_relisten_s", "seconds until a tester STU-R link that fell to 0 listens again (-1 never)",
                          [](ModuleSim& s, const json& v, std::string* why) {
                              double d;
                              if (!number(v, "cpe_relisten_s", -1, 3600, &d, why))
                                  return false;
                              // Any negative number is stored as -1, so -0.5 also means never.
                              // Zero still listens again, through an event with no delay.
                              if (IdcEngine* e = IdcEngine::of(s))
                                  e->setCpeRelistenNs(d < 0 ? -1 : static_cast<int64_t>(d * 1e9));
                              return true;
                          });
}

}  // namespace sim
