/*
 * Simulates the module's register window on its own time line. Each register access goes through
 * access(), which takes the lock, runs the events that are due, and then routes by offset to the
 * FPGA or the chip model. Events have no thread of their own here: they wait in a queue until an
 * access or poll() finds them due. Accesses that make no sense are recorded as anomalies, and
 * faults that strike leave a trace entry. The lock is recursive because these methods call each
 * other, and event functions may call back in.
 */
#include "module_sim.h"

#include "choices.h"
#include "clock.h"
#include "idc_engine.h"
#include "sim_parts.h"
#include "trx4_chip.h"

#include "fpga.h"

#include <cstdio>

namespace sim {

namespace {
constexpr uint32_t kChipBase = DEV_ADDR_OFFSET;
// The 32 chip registers lie two bytes apart, so they fill 64 bytes and kChipEnd is the first
// offset past them.
constexpr uint32_t kChipEnd = DEV_ADDR_OFFSET + 2 * 32;

}  // namespace

// The width is a minimum number of digits: 0x12345 with width 4 still prints all five.
std::string hexText(unsigned v, int width)
{
    char b[16];
    snprintf(b, sizeof b, "0x%0*X", width, v);
    return b;
}

void PlainChip::onResetAssert()
{
    for (auto& r : regs_)
        r = 0;
    regs_[8] = choices::kMpiConReset;   // MPI_CON
    regs_[31] = choices::kSciIntReset;  // SCI_INT
}

// regs holds one 16-bit word for each even FPGA offset, which is why it is indexed by address / 2.
// The ModuleSim passed in is still being constructed, so it is only stored here and not called.
ModuleSim::Impl::Impl(ModuleSim& s) : sim(s), regs(DEV_ADDR_OFFSET / 2, choices::kUnconfigured), chip(new PlainChip())
{
    mdioBusyReads = choices::kMdioBusyReads;
    imaIn = {(1u << choices::kImaLinksInData) - 1, choices::kImaPartnerIma, choices::kImaPartnerLinks};
    resetPhy();
}

ModuleSim::ModuleSim() : rng_(choices::kDefaultSeed), seed_(choices::kDefaultSeed)
{
    // The clock comes first because note() and the trace need now(). Taking its present reading as
    // the base makes simulator time start at 0.
    clock_ = &b500::clock();
    clockBase_ = clock_->monotonicNs();
    impl_.reset(new Impl(*this));

    trace_.defineKind("sim", "power-on and settings of the simulator");
    trace_.defineKind("anomaly", "an access the real module would not survive or answer sensibly");
    trace_.defineKind("fault", "a fault of the fault plan struck");
    trace_.defineKind("access", "every register access (off unless register_trace)", false);
    defineAnomaly("unmapped", "access to an offset where nothing answers");
    defineAnomaly("odd16", "16-bit access at an odd offset");

    // These calls use impl_ and the trace, so they must follow both.
    impl_->declareFpga();
    impl_->declareMdio();
    impl_->declareIma();
    declareScenarioKeys(*this);
    installTrx4Chip(*this);
    installIdcEngine(*this);
    note("sim", "power-on: no FPGA image, chip held in reset");
}

ModuleSim::~ModuleSim() = default;

// --- time and events ---------------------------------------------------------

int64_t ModuleSim::now()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // While an event runs, time stands still at the moment it was due. An event due at 5 ms but
    // run at 9 ms sees 5 ms, so what it schedules does not drift with late polling.
    if (eventTimeNs_ >= 0)
        return eventTimeNs_;
    b500::Clock* c = &b500::clock();
    int64_t t = c->monotonicNs();
    if (c != clock_) {
        // A new engine clock: simulator time goes on from where it was.
        clock_ = c;
        // If time stood at 500 and the new clock reads 10000, the base becomes 9500 and time
        // continues at 500.
        clockBase_ = t - lastNow_;
    }
    int64_t n = t - clockBase_;
    // Time never runs backwards; if the clock steps back, the last value is repeated.
    if (n > lastNow_)
        lastNow_ = n;
    return lastNow_;
}

uint64_t ModuleSim::schedule(int64_t delayNs, const std::string& what, std::function<void()> fn)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    int64_t at = now() + (delayNs > 0 ? delayNs : 0);
    uint64_t seq = nextSeq_++;
    // The key is due time, then sequence number, so events due at the same time run in the order
    // they were scheduled. eventTimes_ keeps the time for each id because cancel() needs both
    // halves of the key.
    events_[{at, seq}] = Event{at, seq, what, std::move(fn)};
    eventTimes_[seq] = at;
    return seq;
}

// Returns false for an event that has run, was cancelled or is running right now, as runDueLocked
// removes it from both maps before calling it.
bool ModuleSim::cancel(uint64_t id)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto it = eventTimes_.find(id);
    if (it == eventTimes_.end())
        return false;
    events_.erase({it->second, id});
    eventTimes_.erase(it);
    return true;
}

// The caller must hold the lock. The end time is read once, but events added during the pass also
// run if they fall due by then: with a poll at 9 ms, an event due at 5 ms that schedules another 2
// ms later sees that one run too, at 7 ms.
void ModuleSim::runDueLocked()
{
    if (eventTimeNs_ >= 0 || events_.empty())
        return;  // an event's own accesses do not run others inside it
    int64_t t = now();
    while (!events_.empty() && events_.begin()->first.first <= t) {
        // Taken out of the queue before it is called, so the function is free to schedule or
        // cancel events.
        Event ev = std::move(events_.begin()->second);
        events_.erase(events_.begin());
        eventTimes_.erase(ev.seq);
        eventTimeNs_ = ev.atNs;
        ev.fn();
        eventTimeNs_ = -1;
    }
}

void ModuleSim::poll()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    runDueLocked();
}

// --- trace, anomalies, faults ------------------------------------------------

void ModuleSim::note(const std::string& kind, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    trace_.add(now(), kind, text);
}

void ModuleSim::defineAnomaly(const std::string& kind, const std::string& help)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    anomalyKinds_[kind] = help;
}

std::map<std::string, std::string> ModuleSim::anomalyKinds() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return anomalyKinds_;
}

void ModuleSim::anomaly(const std::string& kind, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // A kind nobody defined is still recorded, with a prefix that makes the missing definition
    // visible.
    Anomaly a{now(), anomalyKinds_.count(kind) ? kind : "undefined:" + kind, text};
    trace_.add(a.timeNs, "anomaly", a.kind + ": " + text);
    anomalies_.push_back(a);
    // Called last, so the anomaly is already in the list and the trace when the handler looks. It
    // runs with the lock held.
    if (strict_ && strictHandler_)
        strictHandler_(a);
}

std::vector<Anomaly> ModuleSim::anomalies() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Returns a copy, so the caller can walk it while new anomalies are added.
    return anomalies_;
}

void ModuleSim::setStrict(bool on)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    strict_ = on;
}

bool ModuleSim::strict() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return strict_;
}

void ModuleSim::setStrictHandler(std::function<void(const Anomaly&)> handler)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    strictHandler_ = std::move(handler);
}

bool ModuleSim::armFault(const std::string& name, const FaultParams& params, std::string* why)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return faults_.arm(name, params, now(), why);
}

// Returns the fault's parameters if it strikes now, otherwise nothing; only a strike is traced.
std::optional<FaultParams> ModuleSim::strike(const std::string& fault, const std::string& detail)
{
    auto p = faults_.take(fault, now());
    if (p)
        trace_.add(now(), "fault", fault + (detail.empty() ? "" : ": " + detail));
    return p;
}

void ModuleSim::setSeed(uint64_t seed)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    seed_ = seed;
    // Restarts the sequence, so setting the same seed again repeats the same numbers from
    // random().
    rng_.seed(seed);
}

uint64_t ModuleSim::seed() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return seed_;
}

uint64_t ModuleSim::random()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return rng_.next();
}

// --- the register window -----------------------------------------------------

namespace {
const char* where(uint32_t off) { return off < kChipBase ? "FPGA" : off < kChipEnd ? "chip" : "window"; }
}  // namespace

// Writes and rejected accesses return 0. Due events run first, so the access sees the state as it
// should be at this moment.
uint16_t ModuleSim::access(uint32_t off, int width, bool write, uint16_t value)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    runDueLocked();
    uint16_t result = 0;
    bool odd16 = width == 16 && (off & 1);
    // Chip registers answer bytes at even offsets only. A 16-bit access at an odd chip offset
    // falls through to the odd16 case, while anything past the window is unmapped whatever its
    // width.
    if (off >= kChipEnd || (off >= kChipBase && (off & 1) && width == 8)) {
        anomaly("unmapped", std::string(write ? "write" : "read") + std::to_string(width) + " at " + hexText(off, 6));
    } else if (odd16) {
        anomaly("odd16", std::string(write ? "write" : "read") + " at " + hexText(off, 6) + " (" + where(off) + ")");
    } else if (off < kChipBase) {
        uint32_t addr = off & ~1u;
        if (!write) {
            uint16_t w = impl_->fpgaRead(addr);
            // The even offset is the low byte: if the word at 0x10 is 0xABCD, a byte read there
            // gives 0xCD and one at 0x11 gives 0xAB. Either one performs a full fpgaRead of the
            // word.
            result = width == 16 ? w : static_cast<uint16_t>((off & 1) ? w >> 8 : w & 0xFF);
        } else if (width == 16) {
            impl_->fpgaWrite(addr, value, 16);
        } else {
            // Passes the offset unaligned, unlike the read, because its lowest bit tells which
            // half is written.
            impl_->fpgaWrite(off, value, 8);
        }
    } else {
        // Offset kChipBase + 0x10 is register 8. Registers are 8 bits wide, so a 16-bit write
        // keeps only the low byte and a 16-bit read has a zero high byte.
        unsigned n = (off - kChipBase) / 2;
        if (write)
            impl_->chipWrite(n, static_cast<uint8_t>(value));
        else
            result = impl_->chipRead(n);
    }
    // Logged after the access, when the result is known, so anomalies and strikes it caused stand
    // before it in the trace.
    if (impl_->registerTrace) {
        char line[64];
        if (write)
            snprintf(line, sizeof line, "W%d %s <- %s", width, hexText(off, 6).c_str(), hexText(value, width / 4).c_str());
        else
            snprintf(line, sizeof line, "R%d %s -> %s", width, hexText(off, 6).c_str(), hexText(result, width / 4).c_str());
        trace_.add(now(), "access", line);
    }
    return result;
}

uint8_t ModuleSim::read8(uint32_t offset) { return static_cast<uint8_t>(access(offset, 8, false, 0)); }
void ModuleSim::write8(uint32_t offset, uint8_t value) { access(offset, 8, true, value); }
uint16_t ModuleSim::read16(uint32_t offset) { return access(offset, 16, false, 0); }
void ModuleSim::write16(uint32_t offset, uint16_t value) { access(offset, 16, true, value); }

// --- chip ----------------------------------------------------------------------

void ModuleSim::setChipModel(std::unique_ptr<ChipModel> model)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Passing null brings back the plain chip. A model installed during reset is told so at once;
    // one installed while the chip runs gets no reset call here.
    impl_->chip = model ? std::move(model) : std::unique_ptr<ChipModel>(new PlainChip());
    if (impl_->chipReset)
        impl_->chip->onResetAssert();
}

ChipModel* ModuleSim::chipModel()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The simulator keeps ownership, and the pointer is good only until setChipModel replaces the
    // model.
    return impl_->chip.get();
}

bool ModuleSim::chipInReset() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return impl_->chipReset;
}

unsigned ModuleSim::chipStrap() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return impl_->strap;
}

void ModuleSim::Impl::assertChipReset(const char* why)
{
    // Repeated asserts are dropped, so the model sees one call for each real change.
    if (chipReset)
        return;
    chipReset = true;
    sim.trace_.add(sim.now(), "chip", std::string("reset asserted (") + why + ")");
    chip->onResetAssert();
}

void ModuleSim::Impl::releaseChip()
{
    if (!chipReset)
        return;
    chipReset = false;
    // The strap is sampled only at release; later writes to CNFG_REG do not change it until the
    // next reset and release.
    strap = regs[CNFG_REG / 2] & 0xFF;
    strapValid = strap == CNFG_EFM || strap == CNFG_ATM;
    sim.trace_.add(sim.now(), "chip",
                   "released, strap " + std::to_string(strap) + (strap == CNFG_EFM ? " (EFM)" : strap == CNFG_ATM ? " (ATM)" : " (invalid)"));
    if (!strapValid)
        sim.anomaly("bad_strap", "chip released with strap " + std::to_string(strap) + ": it will not boot");
    // Called even with an invalid strap. The chip then counts as out of reset and accesses reach
    // the model, which learns from strapValid that it must not boot.
    chip->onResetRelease(strap, strapValid);
}

uint8_t ModuleSim::Impl::chipRead(unsigned n)
{
    // In reset the model is not asked at all: reads give a fixed value and chipWrite drops the
    // data.
    if (chipReset) {
        sim.anomaly("chip_in_reset", "read of host register " + std::to_string(n));
        return choices::kChipInResetRead;
    }
    return chip->readReg(n);
}

void ModuleSim::Impl::chipWrite(unsigned n, uint8_t value)
{
    if (chipReset) {
        sim.anomaly("chip_in_reset", "write of host register " + std::to_string(n) + " <- " + hexText(value, 2));
        return;
    }
    chip->writeReg(n, value);
}

// --- settings ----------------------------------------------------------------

void ModuleSim::setRegisterTrace(bool on)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    impl_->registerTrace = on;
    // The kind was defined as disabled, so it has to be switched along with the flag, which spares
    // access() the formatting when off.
    trace_.setEnabled("access", on);
}

bool ModuleSim::fpgaLoaded() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return impl_->loaded;
}

std::string ModuleSim::imageType() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Empty whenever no image is loaded, whatever image.type still holds.
    return impl_->loaded ? impl_->image.type : std::string();
}

}  // namespace sim
