/*
 * Takes the host's commands from the chip, runs them through a table of handlers, and sends
 * acknowledgements and events back. command checks length, mode and link number, the handler fills
 * an Answer with result code, payload and events, answer applies the acknowledgement faults, and
 * emit schedules the messages on the chip. Link settings and states live in links_; line
 * statistics belong to counters_, EOC and ATM traffic to far_, and both are told when a link
 * leaves state 3. Calls such as forceState and inject take the simulator's lock; command and the
 * handlers do not take it themselves.
 */
#include "idc_engine.h"

#include "choices.h"
#include "drv_trx4_api.h"
#include "lib_dsl_chip_msg.h"
#include "sim_parts.h"
#include "trx4_wire.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

namespace sim {

namespace c = choices;

namespace {

constexpr int64_t kMs = 1000 * 1000;
constexpr uint8_t kStrapAtm = 4;

std::string nameOf(uint16_t id)
{
    char name[TRX4_MSG_NAME_SIZE];
    Trx4_TraceMessageNameGet(id, name);
    return name;
}

// Hex text of the bytes starting at from, grouped by payload word: 01 00 00 00 02 becomes
// "01000000 02". An empty payload gives "-", so the trace field is never blank.
std::string payloadText(const std::vector<uint8_t>& m, size_t from)
{
    std::string s;
    for (size_t i = from; i < m.size(); ++i)
        s += (i > from && (i - from) % 4 == 0 ? " " : "") + hexText(m[i], 2).substr(2);
    return s.empty() ? "-" : s;
}

// Builds a little-endian payload of total words, the ones not given staying zero. total must be at
// least the number of values, since the loop does not check it.
std::vector<uint8_t> words(std::initializer_list<uint32_t> w, size_t total)
{
    std::vector<uint8_t> p(total * 4);
    size_t i = 0;
    for (uint32_t v : w)
        trx4wire::putLe32(&p[4 * i++], v);
    return p;
}

// Word i of the payload, behind the 4-byte header: word 2 is bytes 12 to 15. There is no bounds
// check; the handlers rely on command having compared the length with the table first.
uint32_t word(const Trx4Chip::Command& cmd, int i) { return trx4wire::getLe32(&cmd.bytes[4 + 4 * i]); }

}  // namespace

// The commands this controller knows. Lengths are the chip maker's records,
// counted here independently of the engine's declarations.
const IdcEngine::Row IdcEngine::kTable[] = {
    {0x008, 4, false, false, &IdcEngine::positive},            // CMD_TC_FLOWMODIFY
    {0x00B, 80, false, false, &IdcEngine::vendorInformation},  // CMD_VENDORINFORMATIONCONFIG
    {0x00C, 28, false, true, &IdcEngine::iopMode},             // CMD_IOP_MODE
    {0x010, 16, true, false, &IdcEngine::positive},            // CMD_UTOPIA_L2_MODIFY
    {0x030, 56, true, true, &IdcEngine::atmLinkModify},        // CMD_ATM_TC_LINKMODIFY
    {0x060, 4, false, true, &IdcEngine::portSubtype},          // CMD_PMD_CO_PORTSUBTYPESELECT
    {0x063, 20, false, true, &IdcEngine::alarmConfig},         // CMD_PMD_ENDPOINTALARMCONFIG
    {0x064, 92, false, true, &IdcEngine::spanProfile},         // CMD_PMD_SPANPROFILEGROUPCONFIG
    {0x066, 16, false, true, &IdcEngine::refClock},            // CMD_PMD_REFERENCECLOCKCONFIG
    {0x080, 12, false, true, &IdcEngine::linkControl},         // CMD_LINKCONTROL
    {0x091, 8, false, true, &IdcEngine::loopControl},          // CMD_TC_LAYERLOOPCONTROL
    {0x110, 0, false, false, &IdcEngine::inventory},           // CMD_INVENTORYREQUEST
    {0x11F, 0, false, false, &IdcEngine::featureString},       // CMD_IDC_FEATURESTRGET
    {0x160, 4, false, true, &IdcEngine::pmdReset},             // CMD_PMD_RESET
    {0x161, 12, false, true, &IdcEngine::pmdControl},          // CMD_PMD_CONTROL
    {0x162, 4, false, true, &IdcEngine::pmdStatusGet},         // CMD_PMD_STATUSGET
    {0x164, 8, false, true, &IdcEngine::pmdParamGet},          // CMD_PMD_PM_PARAMGET
    {0x165, 8, false, true, &IdcEngine::pmdLinkStateGet},      // CMD_PMD_LINKSTATEGET
    {0x166, 8, false, true, &IdcEngine::alarmControl},         // CMD_PMD_ALARMCONTROL
    {0x168, 20, false, true, &IdcEngine::eocControl},          // CMD_EOC_CONTROL
    {0x16A, 12, false, true, &IdcEngine::eocStatusRequest},    // CMD_EOC_STATUSREQUESTCONTROL
    {0x190, 120, false, true, &IdcEngine::eocMessage, 12},     // CMD_EOC_MESSAGE: 12-120 bytes
    {0x145, 28, true, true, &IdcEngine::atmInsertExtract},     // CMD_ATM_INSERTEXTRACTCONTROL
    {0x146, 60, true, true, &IdcEngine::atmCellInsert},        // CMD_ATM_CELLINSERT
    {0x14A, 4, true, true, &IdcEngine::atmPmParamGet},         // CMD_ATM_TC_LINKPMPARAMGET
    {0x119, 8, false, true, &IdcEngine::dbgCounterRead},       // CMD_DBGCOUNTERREAD
};

IdcEngine::IdcEngine(ModuleSim& sim, Trx4Chip& chip) : sim_(sim), chip_(chip)
{
    // The key -1 holds the delay for every command without its own entry. ackDelay reads it with
    // at(), so it must exist.
    ackDelayNs_[-1] = c::kAckNs;
    for (auto& l : links_)
        l.subtype = c::kPortSubtypeCpe;
    // A drop by loss of sync is a drop of the line model (1, 0).
    counters_.reset(new LineCounters(
        sim,
        [this](int pair) { drop(pair, 1, 0); },
        [this](uint16_t id, const std::vector<uint8_t>& payload) {
            emit("evt", idcMessage(id, TRX4_TCID_NONE, 0, payload), 0, false);
        }));
    far_.reset(new FarEnd(sim, *this));
    timing_ = {c::kStartNs, c::kHsNs, c::kLpNs, c::kActNs, c::kEocNs, c::kNoProbeNs};
    cpeRelistenNs_ = c::kCpeRelistenNs;
    for (auto& l : lines_) {
        l.km = c::kDefaultKm;
        l.gauge = c::kDefaultGauge;
    }
}

// Null when the simulator has no chip or the chip runs a different controller, so callers have to
// check.
IdcEngine* IdcEngine::of(ModuleSim& sim)
{
    Trx4Chip* chip = Trx4Chip::of(sim);
    return chip ? dynamic_cast<IdcEngine*>(chip->controller()) : nullptr;
}

// Returns everything the host has configured or trained to its start value. Acknowledgement
// delays, timing and line settings stay, because they describe the simulated set-up and not the
// chip's state.
void IdcEngine::booted(Trx4Chip&)
{
    for (auto& l : links_) {
        l = Link{};
        l.subtype = c::kPortSubtypeCpe;
    }
    // Counted on, not set back to zero, so a number noted before the boot no longer matches
    // afterwards.
    for (auto& g : gen_)
        ++g;
    attempts_.fill(0);
    results_.fill(LineResult{});
    group_.clear();
    imaMode_ = false;
    mpairUp_ = false;
    vendor_.clear();
    taken_ = 0;
    counters_->reset();
    far_->booted();
}

// The one place that tells both the line counters and the far end that a link carries no data any
// more; setState and forceState call it for every change to a state other than 3.
void IdcEngine::leftData(unsigned link)
{
    counters_->lineDown(static_cast<int>(link));
    far_->lineDown(link);
}

// Changes the stored subtype only. Unlike the host's command for it, this cancels no timers,
// changes no state and sends no event.
void IdcEngine::setPortSubtype(unsigned link, uint32_t subtype)
{
    std::lock_guard<std::recursive_mutex> g(sim_.mutex());
    links_[link & 3].subtype = subtype;
}

// Sets a state from outside any command, so there is no acknowledgement to wait for and the event
// goes out without delay, carrying the given cond and reason. Forcing the state the link already
// has sends nothing.
void IdcEngine::forceState(unsigned link, uint32_t state, uint32_t cond, uint32_t reason)
{
    std::lock_guard<std::recursive_mutex> g(sim_.mutex());
    link &= 3;
    if (links_[link].state == state)
        return;
    links_[link].state = state;
    if (state != 3)
        leftData(link);
    emit("evt", idcMessage(EVT_PMD_LINKSTATE, TRX4_TCID_NONE, 0, words({link, state, cond, reason}, 4)), 0, false);
}

void IdcEngine::setAckDelayNs(int id, int64_t ns)
{
    std::lock_guard<std::recursive_mutex> g(sim_.mutex());
    // Any negative id means the default entry, and a negative delay becomes 0.
    ackDelayNs_[id < 0 ? -1 : id] = ns < 0 ? 0 : ns;
}

IdcEngine::Link IdcEngine::link(int n) const
{
    std::lock_guard<std::recursive_mutex> g(sim_.mutex());
    return links_[static_cast<size_t>(n & 3)];
}

std::vector<uint8_t> IdcEngine::vendorInfo() const
{
    std::lock_guard<std::recursive_mutex> g(sim_.mutex());
    return vendor_;
}

unsigned IdcEngine::commandsTaken() const
{
    std::lock_guard<std::recursive_mutex> g(sim_.mutex());
    return taken_;
}

int64_t IdcEngine::ackDelay(uint16_t id) const
{
    auto it = ackDelayNs_.find(id);
    return it != ackDelayNs_.end() ? it->second : ackDelayNs_.at(-1);
}

// Schedules a finished message. The bytes move into the closure because the caller's vector is
// gone when it runs, but what is kept as a bare pointer, so pass a string literal. The trace note
// is written at sending time and therefore shows when the message really left.
void IdcEngine::emit(const char* what, std::vector<uint8_t> msg, int64_t delayNs, bool viaBridge)
{
    chip_.later(delayNs, std::string("idc ") + what, [this, what, msg = std::move(msg), viaBridge] {
        trx4wire::IdcHeader h;
        trx4wire::decodeHeader(msg.data(), msg.size(), &h);
        sim_.note("idc", std::string(what) + " " + nameOf(h.id) + " rc " + std::to_string(h.rc) + " payload " +
                             payloadText(msg, 4));
        chip_.sendMessage(msg, 0, viaBridge);
    });
}

void IdcEngine::inject(uint16_t id, const std::vector<uint8_t>& payload, uint8_t rc, uint16_t tcid, int64_t delayNs)
{
    std::lock_guard<std::recursive_mutex> g(sim_.mutex());
    emit("inject", idcMessage(id, tcid, rc, payload), delayNs, false);
}

// Entry point for each command the chip hands over. Faults that silence or inject come first, then
// the table row is found and checked, the handler runs, and answer sends the result.
void IdcEngine::command(Trx4Chip&, const Trx4Chip::Command& cmd)
{
    ++taken_;
    sim_.note("idc", "cmd " + nameOf(cmd.id) + " tcid " + hexText(cmd.tcid, 3) + " payload " + payloadText(cmd.bytes, 4));
    // Stops before the table is consulted, so a silenced command changes no link state, though it
    // still counts as taken.
    if (chip_.strikeFor("idc_silent", "id", cmd.id)) {
        sim_.note("idc", "silent: " + nameOf(cmd.id) + " taken, not answered");
        return;
    }
    if (auto p = chip_.strikeFor("inject", "on", cmd.id)) {
        // Rounded down to whole words: a len of 10 gives 8 bytes, and zero or less gives an empty
        // payload.
        const int64_t len = (*p)["len"] > 0 ? (*p)["len"] & ~int64_t(3) : 0;
        emit("inject", idcMessage(static_cast<uint16_t>((*p)["id"] & 0x7FF), static_cast<uint16_t>((*p)["tcid"] & 0x7FF),
                                     static_cast<uint8_t>((*p)["rc"] & 15), std::vector<uint8_t>(static_cast<size_t>(len), 0)),
             0, cmd.viaBridge);
    }

    Answer a;
    const Row* row = nullptr;
    for (const Row& r : kTable)
        if (r.id == cmd.id)
            row = &r;
    const size_t payload = cmd.bytes.size() - trx4wire::kIdcHeaderSize;
    // The checks run from general to specific. The length has to pass before word 0 is read as a
    // link number, and the handlers index links_ with that number unchecked, so the limit of 3
    // must hold here. CMD_EOC_MESSAGE is the row with a range: 12 to 120 bytes pass, 8 gives
    // RC_PAYLOAD_LEN.
    if (!row) {
        a.rc = RC_NEGATIVE;
    } else if (row->minPayload ? payload < row->minPayload || payload > row->payload : payload != row->payload) {
        sim_.anomaly("idc_payload_len", nameOf(cmd.id) + " with " + std::to_string(payload) + " payload bytes, expected " +
                                            (row->minPayload ? std::to_string(row->minPayload) + ".." : std::string()) +
                                            std::to_string(row->payload));
        a.rc = RC_PAYLOAD_LEN;
    } else if (row->atmOnly && chip_.strap() != kStrapAtm) {
        a.rc = RC_DENIED;
    } else if (row->linkNo && word(cmd, 0) > 3) {
        a.rc = RC_PARAM_RANGE;
    } else {
        (this->*(row->handle))(cmd, a);
    }
    // A command refused by the controller itself carries no payload. This happens before answer,
    // where a fault may force a result code and keep the payload.
    if (a.rc != RC_POSITIVE)
        a.payload.clear();
    answer(cmd, std::move(a));
}

// By now the handler has already changed the state, so the faults here alter only what the host
// hears of it, not what the controller did.
void IdcEngine::answer(const Trx4Chip::Command& cmd, Answer a)
{
    // A result code forced by the fault keeps the payload: the host must
    // still copy what a negative acknowledgement carries.
    if (auto p = chip_.strikeFor("ack_rc", "id", cmd.id))
        a.rc = static_cast<uint8_t>((*p)["rc"] & 15);
    int64_t delay = ackDelay(cmd.id);
    if (auto p = chip_.strikeFor("ack_delay", "id", cmd.id))
        delay = (*p)["ms"] * kMs;

    uint16_t tcid = cmd.tcid;
    if (auto p = chip_.strikeFor("ack_tcid", "id", cmd.id))
        tcid = static_cast<uint16_t>((*p)["value"] & 0x7FF);
    // An acknowledgement has the command's id plus 0x200: 0x161 is answered with 0x361.
    std::vector<uint8_t> ack = idcMessage(static_cast<uint16_t>(cmd.id + 0x200), tcid, a.rc, a.payload);
    if (chip_.strikeFor("ack_drop", "id", cmd.id)) {
        sim_.note("idc", "ack of " + nameOf(cmd.id) + " dropped");
    } else {
        // Passed as a copy, because the ack_dup fault may need the same bytes again.
        emit("ack", ack, delay, cmd.viaBridge);
        if (chip_.strikeFor("ack_dup", "id", cmd.id))
            emit("ack copy", ack, delay, cmd.viaBridge);
    }
    // Events are timed from the acknowledgement, including a delay set by a fault, so the host
    // sees the answer before the state change it caused. They go out even when the acknowledgement
    // was dropped.
    for (auto& e : a.events)
        emit("evt", std::move(e), delay + c::kEventAfterAckNs, cmd.viaBridge);
}

// --- handlers ----------------------------------------------------------------------

void IdcEngine::positive(const Trx4Chip::Command&, Answer&) {}

void IdcEngine::vendorInformation(const Trx4Chip::Command& cmd, Answer&)
{
    vendor_.assign(cmd.bytes.begin() + 4, cmd.bytes.end());
}

// The data path counts as on only when both words are non-zero.
void IdcEngine::linkControl(const Trx4Chip::Command& cmd, Answer&)
{
    links_[word(cmd, 0)].dataPath = word(cmd, 1) != 0 && word(cmd, 2) != 0;
}

// State change caused by a command. The event is queued in the Answer and not sent here, which
// keeps it behind the acknowledgement. A link already in the state gets no second event.
void IdcEngine::setState(unsigned link, uint32_t state, Answer& a)
{
    if (links_[link].state == state)
        return;
    links_[link].state = state;
    if (state != 3)
        leftData(link);
    a.events.push_back(idcMessage(EVT_PMD_LINKSTATE, TRX4_TCID_NONE, 0, words({link, state, 0, 0}, 4)));
}

void IdcEngine::pmdReset(const Trx4Chip::Command& cmd, Answer& a)
{
    const unsigned link = word(cmd, 0);
    // Returns before resetLine, so a busy answer leaves the link as it was and the host can simply
    // try again.
    if (chip_.strikeFor("pmd_reset_busy", "link", link)) {
        a.rc = RC_RES_OCC;
        return;
    }
    resetLine(link, a);
}

// Word 2 chooses the action: 2 parks the link in state 20, 3 starts training with word 1 as its
// argument, and other values are refused without a change.
void IdcEngine::pmdControl(const Trx4Chip::Command& cmd, Answer& a)
{
    const unsigned link = word(cmd, 0);
    switch (word(cmd, 2)) {
    case 2:  // parked after a reset
        // Cancelled before the state is set, so that a training step still pending does not move
        // the parked link on.
        cancelTimers({link});
        setState(link, 20, a);
        break;
    case 3:
        startTraining(link, word(cmd, 1), a);
        break;
    default:
        a.rc = RC_NEGATIVE;
        break;
    }
}

void IdcEngine::pmdStatusGet(const Trx4Chip::Command& cmd, Answer& a)
{
    const unsigned link = word(cmd, 0);
    a.payload = counters_->statusGet(link, links_[link].state, links_[link].subtype, links_[link].capList);
}

void IdcEngine::pmdParamGet(const Trx4Chip::Command& cmd, Answer& a)
{
    const unsigned link = word(cmd, 0);
    // Passed on at each read, because the places that change the subtype do not tell the counters.
    // Without this the counters could answer for the wrong side; pmdLinkStateGet does the same.
    counters_->setTesterCo(static_cast<int>(link), links_[link].subtype == c::kPortSubtypeCo);
    a.payload = counters_->paramGet(link, word(cmd, 1));
}

void IdcEngine::pmdLinkStateGet(const Trx4Chip::Command& cmd, Answer& a)
{
    const unsigned link = word(cmd, 0);
    counters_->setTesterCo(static_cast<int>(link), links_[link].subtype == c::kPortSubtypeCo);
    a.payload = counters_->linkStateGet(link, word(cmd, 1));
}

void IdcEngine::iopMode(const Trx4Chip::Command& cmd, Answer&) { links_[word(cmd, 0)].iop = word(cmd, 5); }

// Word 11 lists the group's links one per byte, lowest byte first: 0x00020100 means links 0, 1 and
// 2, and 0 means no group. Only lists counting up from link 0 are accepted. Another value returns
// before anything is assigned, so the former group stays in force.
void IdcEngine::atmLinkModify(const Trx4Chip::Command& cmd, Answer& a)
{
    Unit g;
    switch (word(cmd, 11)) {
    case 0: break;
    case 0x00000100: g = {0, 1}; break;
    case 0x00020100: g = {0, 1, 2}; break;
    case 0x03020100: g = {0, 1, 2, 3}; break;
    default: a.rc = RC_PARAM_RANGE; return;
    }
    group_ = g;
    imaMode_ = word(cmd, 1) != 0;
    // A newly configured group has to come up again, even if the list is the same as before.
    mpairUp_ = false;
}

// Makes every link that masterTargets names for this one a CO port and puts it back to state 0.
// Each link that was in another state adds its own event to the answer.
void IdcEngine::portSubtype(const Trx4Chip::Command& cmd, Answer& a)
{
    for (unsigned n : masterTargets(word(cmd, 0))) {
        links_[n].subtype = c::kPortSubtypeCo;
        cancelTimers({n});
        setState(n, 0, a);
    }
}

void IdcEngine::alarmConfig(const Trx4Chip::Command& cmd, Answer&)
{
    links_[word(cmd, 0)].alarmLoopAtt = word(cmd, 2);
    links_[word(cmd, 0)].alarmSnr = word(cmd, 3);
    // The thresholds go over in the opposite order to the payload: word 3 (SNR) first, then word 2
    // (loop attenuation).
    counters_->setThresholds(static_cast<int>(word(cmd, 0)), static_cast<int>(word(cmd, 3)), static_cast<int>(word(cmd, 2)));
}

void IdcEngine::spanProfile(const Trx4Chip::Command& cmd, Answer& a)
{
    constexpr uint32_t kStep = 64000, kMin = 192000, kMax = 5696000;
    const uint32_t lo = word(cmd, 2), hi = word(cmd, 3);
    // Both rates must be multiples of 64000 between 192000 and 5696000, and equal rates are
    // allowed. 192000 is 3 steps and passes; 200000 is refused. The test runs before the loop, so
    // a refusal leaves all links untouched.
    if (lo % kStep || hi % kStep || lo < kMin || hi > kMax || lo > hi) {
        a.rc = RC_PARAM_RANGE;
        return;
    }
    for (unsigned n : masterTargets(word(cmd, 0))) {
        Link& l = links_[n];
        l.hasSpan = true;
        l.minRate = lo;
        l.maxRate = hi;
        l.transMode = word(cmd, 7);
        l.lineProbe = word(cmd, 16);
        l.capList = word(cmd, 18);
    }
}

void IdcEngine::refClock(const Trx4Chip::Command& cmd, Answer&) { links_[word(cmd, 0)].refClockIn = word(cmd, 1); }
void IdcEngine::loopControl(const Trx4Chip::Command& cmd, Answer&) { links_[word(cmd, 0)].loop = word(cmd, 1); }
// The mask is kept twice: in links_ for this controller and in counters_, so both must be set
// together.
void IdcEngine::alarmControl(const Trx4Chip::Command& cmd, Answer&)
{
    links_[word(cmd, 0)].alarmMask = word(cmd, 1);
    counters_->setAlarmMask(static_cast<int>(word(cmd, 0)), word(cmd, 1));
}
void IdcEngine::eocControl(const Trx4Chip::Command& cmd, Answer&) { links_[word(cmd, 0)].eoc = word(cmd, 1); }
void IdcEngine::eocStatusRequest(const Trx4Chip::Command& cmd, Answer&)
{
    links_[word(cmd, 0)].statusPeriod = word(cmd, 1);
}

// Hands over the payload from the link number on, without the message header, and lets the far end
// decide the result code.
void IdcEngine::eocMessage(const Trx4Chip::Command& cmd, Answer& a)
{
    a.rc = far_->eocFromHost(word(cmd, 0), std::vector<uint8_t>(cmd.bytes.begin() + 4, cmd.bytes.end()));
}

void IdcEngine::atmInsertExtract(const Trx4Chip::Command& cmd, Answer&)
{
    far_->atmControl(word(cmd, 0), word(cmd, 1) != 0, word(cmd, 3) != 0);
}

void IdcEngine::atmCellInsert(const Trx4Chip::Command& cmd, Answer& a)
{
    const unsigned link = word(cmd, 0);
    // The cell starts behind the 4-byte header and the link word. The 60-byte payload is thus 4
    // bytes of link number, 53 of cell and 3 left over.
    a.rc = far_->cellInsert(link, &cmd.bytes[8]);
    // Only an accepted cell is reported as inserted; a refused one is told by its result code
    // alone.
    if (a.rc == RC_POSITIVE)
        a.events.push_back(idcMessage(EVT_ATM_CELLINSERTED, TRX4_TCID_NONE, 0, words({link}, 1)));
}

void IdcEngine::atmPmParamGet(const Trx4Chip::Command& cmd, Answer& a) { a.payload = far_->atmCounters(word(cmd, 0)); }

void IdcEngine::dbgCounterRead(const Trx4Chip::Command& cmd, Answer& a)
{
    a.payload = far_->dbgCounters(word(cmd, 0), word(cmd, 1));
}

// Fifteen words, of which eight are given: the other seven, the rest of PMD_VER, stay zero. The
// strap is merged into the firmware version, so the answer differs between EFM (1) and ATM (4).
void IdcEngine::inventory(const Trx4Chip::Command&, Answer& a)
{
    // HW_VER, ROM_VER, FW_VER, CCONF, TCCONF, CBOOT, MAC_PHY, PMD_VER[8]
    a.payload = words({c::kInvHwVer, c::kInvRomVer, c::kInvFwVerBase | chip_.strap(), 0, 0, 0, 0, c::kInvPmdVer}, 15);
}

void IdcEngine::featureString(const Trx4Chip::Command&, Answer& a)
{
    a.payload.assign(92, 0);
    const std::string what = c::kFeatureWhat, text = c::kFeatureText;
    // Copies at most 11 and 79 characters into fields of 12 and 80 bytes, which add up to the 92.
    // The buffer starts zeroed, so each text keeps a terminating zero even when cut.
    std::copy(what.begin(), what.begin() + std::min<size_t>(what.size(), 11), a.payload.begin());
    std::copy(text.begin(), text.begin() + std::min<size_t>(text.size(), 79), a.payload.begin() + 12);
}

// --- registration ---------------------------------------------------------------

void installIdcEngine(ModuleSim& sim)
{
    // The chip has to be installed in the simulator beforehand; without one nothing is registered
    // at all.
    Trx4Chip* chip = Trx4Chip::of(sim);
    if (!chip)
        return;
    sim.trace().defineKind("idc", "interface controller: every command taken, acknowledgement and event sent, with name, rc and payload");
    sim.defineAnomaly("idc_payload_len", "command whose payload length differs from the chip's record");

    FaultPlan& f = sim.faults();
    f.define({"ack_drop", {"id"}, {{"count", 1}, {"id", -1}}, "the acknowledgement of command id (-1: any) is not sent"});
    f.define({"ack_delay", {"id", "ms"}, {{"count", 1}, {"id", -1}, {"ms", 1000}},
              "the acknowledgement of command id (-1: any) comes ms after the command was taken"});
    f.define({"ack_dup", {"id"}, {{"count", 1}, {"id", -1}}, "the acknowledgement of command id (-1: any) is sent twice"});
    f.define({"ack_rc", {"id", "rc"}, {{"count", 1}, {"id", -1}, {"rc", 1}},
              "the acknowledgement of command id (-1: any) carries result code rc, payload kept"});
    f.define({"pmd_reset_busy", {"link"}, {{"count", 1}, {"link", -1}},
              "CMD_PMD_RESET of link (-1: any) answers RC_RES_OCC (count: how many times)"});
    f.define({"idc_silent", {"id"}, {{"count", -1}, {"id", -1}},
              "commands with id (-1: any) are taken and never answered, no state changes"});
    f.define({"inject", {"on", "id", "len", "rc", "tcid"}, {{"count", 1}, {"on", -1}, {"id", 0x6FF}, {"len", 0}, {"rc", 0}, {"tcid", 0x7FF}},
              "when command `on` (-1: any) is taken, message id with len zero payload bytes goes out at once"});

    sim.defineScenarioKey("idc_ack_ms", "{\"all\" | command id: ms}: time from taking a command to its acknowledgement",
                          [](ModuleSim& s, const nlohmann::json& v, std::string* why) {
                              // Looked up when the key is applied, not when it is registered,
                              // since the engine is created only further down.
                              IdcEngine* e = IdcEngine::of(s);
                              if (!v.is_object() || !e) {
                                  *why = "idc_ack_ms: an object of command ids and milliseconds";
                                  return false;
                              }
                              for (auto it = v.begin(); it != v.end(); ++it) {
                                  char* end = nullptr;
                                  // Base 0 accepts both notations, so "0x161" and "353" name the
                                  // same command.
                                  long id = it.key() == "all" ? -1 : strtol(it.key().c_str(), &end, 0);
                                  // For "all" the end pointer stays null, but id is -1 then and
                                  // the pointer test is skipped. For a number, *end must be the
                                  // final zero, which refuses text such as "12x", and the id must
                                  // not exceed 0x1FF.
                                  if ((id != -1 && (!end || *end || id < 0 || id > 0x1FF)) || !it.value().is_number_integer() ||
                                      it.value().get<int64_t>() < 0) {
                                      *why = "idc_ack_ms." + it.key() + ": a command id (or \"all\") and milliseconds >= 0";
                                      return false;
                                  }
                                  e->setAckDelayNs(static_cast<int>(id), it.value().get<int64_t>() * kMs);
                              }
                              return true;
                          });
    // The chip takes ownership of the engine. From here on IdcEngine::of finds it.
    chip->setController(std::unique_ptr<Trx4Chip::Controller>(new IdcEngine(sim, *chip)));
    defineLineCounters(sim);
    declareLineModel(sim);
    declareFarEnd(sim);
}

}  // namespace sim
