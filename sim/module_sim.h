// The simulated SHDSL module: the FPGA with its registers, IMA block, MDIO
// core and PHY, the loader's view of it, and the chip's host registers, all
// behind the same 2 MiB register window the engine maps.
//
// No thread of its own: each bus access first runs the events that are due at
// the clock's monotonic time (in (time, sequence) order), then performs the
// access, all under one lock. Power-on state: no image loaded, chip held in
// reset. See sim/README.md for the parts and how to extend them.
#pragma once

#include "faults.h"
#include "splitmix.h"
#include "trace.h"

#include <nlohmann/json_fwd.hpp>

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace b500 {
class Clock;
}

namespace sim {

class ModuleSim;

// What sits behind the chip's host registers. The plain model here is storage;
// the chip model replaces it. Every call is made under the simulator's lock.
class ChipModel {
public:
    virtual ~ChipModel() = default;
    // Host register n (0..31) while the chip is out of reset.
    virtual uint8_t readReg(unsigned n) = 0;
    virtual void writeReg(unsigned n, uint8_t value) = 0;
    // The chip hook: reset asserted; released with the strap latched from the
    // FPGA (1 EFM, 4 ATM). With strapValid false the chip never boots.
    virtual void onResetAssert() = 0;
    virtual void onResetRelease(unsigned strap, bool strapValid) = 0;
};

// Host registers as plain storage with their reset values.
class PlainChip : public ChipModel {
public:
    PlainChip() { onResetAssert(); }
    uint8_t readReg(unsigned n) override { return regs_[n & 31]; }
    void writeReg(unsigned n, uint8_t value) override { regs_[n & 31] = value; }
    void onResetAssert() override;
    void onResetRelease(unsigned, bool) override {}

private:
    uint8_t regs_[32];
};

struct Anomaly {
    int64_t timeNs;
    std::string kind;
    std::string text;
};

// Inputs of the IMA block that come from the lines: which pairs are in data
// (bit n = link n) and what the partner runs.
struct ImaInputs {
    unsigned linksInData;  // bit mask of links 0..3
    bool partnerIma;
    unsigned partnerLinks;
};

// The name of an IMA group state (START_UP .. OPERATIONAL), "?" past them.
const char* imaGroupName(int group);

// A scenario key's handler: applies value, or returns false with the reason.
using ScenarioHandler = std::function<bool(ModuleSim&, const nlohmann::json& value, std::string* why)>;

class ModuleSim {
public:
    ModuleSim();
    ~ModuleSim();
    ModuleSim(const ModuleSim&) = delete;
    ModuleSim& operator=(const ModuleSim&) = delete;

    // --- the register window (byte offsets) ---------------------------------
    uint8_t read8(uint32_t offset);
    void write8(uint32_t offset, uint8_t value);
    uint16_t read16(uint32_t offset);
    void write16(uint32_t offset, uint16_t value);

    // --- the FPGA loader's side of the board -------------------------------
    // A step that changes nothing, for the trace ("init FPGA_1", "exit").
    void loaderNote(const std::string& step);
    // FPGA unconfigured, chip in reset.
    void loaderReset();
    // Configures the FPGA from the image read from path (a unit path, for the
    // trace). False when the load itself fails (fault fpga_pump_fail); a bad
    // header is accepted and leaves the FPGA unconfigured.
    bool loaderPump(const std::string& path, const std::vector<uint8_t>& image);
    // The loader's done flag: true once an image is configured.
    bool loaderDone();

    // --- time and events -----------------------------------------------------
    // Simulator time: nanoseconds of the engine clock since power-on.
    int64_t now();
    // Runs fn at now() + delayNs, under the lock; returns an id for cancel().
    uint64_t schedule(int64_t delayNs, const std::string& what, std::function<void()> fn);
    bool cancel(uint64_t id);
    // Runs every event due now (bus accesses do this by themselves).
    void poll();

    // --- trace, anomalies, faults ------------------------------------------
    Trace& trace() { return trace_; }
    FaultPlan& faults() { return faults_; }
    // Adds a line of a registered trace kind at now().
    void note(const std::string& kind, const std::string& text);
    // Registers an anomaly kind.
    void defineAnomaly(const std::string& kind, const std::string& help);
    std::map<std::string, std::string> anomalyKinds() const;
    // Records an anomaly: traced, kept, and in strict mode handed to the
    // strict handler.
    void anomaly(const std::string& kind, const std::string& text);
    std::vector<Anomaly> anomalies() const;
    void setStrict(bool on);
    bool strict() const;
    // Called for each anomaly in strict mode (tests fail the test; programs
    // print it). Runs under the simulator's lock.
    void setStrictHandler(std::function<void(const Anomaly&)> handler);
    // Arms a fault now (a shorthand for faults().arm at now()).
    bool armFault(const std::string& name, const FaultParams& params = {}, std::string* why = nullptr);
    // For the parts: uses one strike of fault when it is active now and traces
    // it (with detail); its parameters, or nothing.
    std::optional<FaultParams> strike(const std::string& fault, const std::string& detail = std::string());

    // --- randomness ----------------------------------------------------------
    void setSeed(uint64_t seed);
    uint64_t seed() const;
    uint64_t random();

    // --- the chip ----------------------------------------------------------
    // Replaces the model behind the host registers (the plain one by default).
    void setChipModel(std::unique_ptr<ChipModel> model);
    // The model behind the host registers now.
    ChipModel* chipModel();
    bool chipInReset() const;
    unsigned chipStrap() const;

    // --- inputs and settings -------------------------------------------------
    void setImaInputs(const ImaInputs& in);
    ImaInputs imaInputs() const;
    void setMdioBusyReads(unsigned reads);
    void setPhyId(uint16_t id2, uint16_t id3);
    uint16_t phyReg(unsigned reg) const;
    void setRegisterTrace(bool on);
    bool fpgaLoaded() const;
    std::string imageType() const;  // "" when none is loaded

    // --- scenarios -----------------------------------------------------------
    // Registers a top-level scenario key.
    void defineScenarioKey(const std::string& key, const std::string& help, ScenarioHandler handler);
    std::map<std::string, std::string> scenarioKeys() const;
    // Applies a scenario document (an object); an unknown key or a bad value
    // is an error that names it.
    bool applyScenario(const nlohmann::json& doc, std::string* why);
    bool applyScenarioText(const std::string& text, std::string* why);
    bool loadScenarioFile(const std::string& path, std::string* why);

    // The lock every access runs under, for parts added from outside.
    std::recursive_mutex& mutex() { return lock_; }

    struct Impl;

private:
    struct Event {
        int64_t atNs;
        uint64_t seq;
        std::string what;
        std::function<void()> fn;
    };
    void runDueLocked();
    uint16_t access(uint32_t offset, int width, bool write, uint16_t value);

    mutable std::recursive_mutex lock_;
    Trace trace_;
    FaultPlan faults_;
    SplitMix64 rng_;
    uint64_t seed_;
    bool strict_ = false;
    std::function<void(const Anomaly&)> strictHandler_;
    std::map<std::string, std::string> anomalyKinds_;
    std::vector<Anomaly> anomalies_;
    std::map<std::pair<int64_t, uint64_t>, Event> events_;
    std::map<uint64_t, int64_t> eventTimes_;
    uint64_t nextSeq_ = 1;
    int64_t eventTimeNs_ = -1;  // while an event runs: its time
    // Time base: follows the process clock, carried over when it is replaced.
    b500::Clock* clock_ = nullptr;
    int64_t clockBase_ = 0;
    int64_t lastNow_ = 0;
    std::map<std::string, std::pair<std::string, ScenarioHandler>> scenarioKeys_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
