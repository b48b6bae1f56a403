// The engine on the simulated module for a test: the simulator world of
// SimFixture with a scaled clock (the engine's threads run in virtual time,
// k times faster than real time), the callback recorder, the engine's log of
// this test, and a clean engine before and after.
//
// Waits are bounded in real time; virtual-time checks read the engine clock.
#pragma once

#include "callback_recorder.h"
#include "engine_hooks.h"
#include "idc_engine.h"
#include "sim_fixture.h"
#include "trx4_interface.h"

#include <string>
#include <vector>

namespace b500test {

class EngineSim : public SimFixture {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // Virtual seconds per real second for the engine's threads.
    static double timeScale();
    // Real milliseconds a wait for the engine may take at most.
    static constexpr int kWaitMs = 60000;

    CallbackRecorder& rec() { return CallbackRecorder::instance(); }
    sim::IdcEngine& idc() { return *sim::IdcEngine::of(sim()); }
    void arm(const std::string& fault, const sim::FaultParams& p = {});

    // Runs eng_init on the test thread (as the command thread would) and
    // returns its result; TearDown closes the engine.
    int initDirect(int efm = 0, int pt = 0);
    // Starts the command queue with the recorder as the callback; TearDown
    // closes it (which closes the engine).
    void startQueue();
    void post(SHDSL_COMMAND_ID id, const void* payload = nullptr, int len = 0);
    void postInit(int efm, int pt);
    // Waits until at least n calls with id have arrived.
    bool waitCallback(SHDSL_CALLBACK_ID id, size_t n = 1, int realMs = kWaitMs);
    // Replaces the dispatch of one event id until the end of the test.
    void setEventHook(unsigned short id, EngEventHook hook);

    // The engine log of this test so far, and where it is.
    std::string log() const;
    std::string logPath() const;
    int64_t nowNs() const { return b500::clock().monotonicNs(); }

    // Lines of the trace kind "idc" (the interface controller's commands,
    // acknowledgements and events).
    std::vector<sim::TraceEntry> idcTrace() { return sim().trace().entries("idc"); }

private:
    bool queue_ = false;
    bool engine_ = false;
    std::vector<unsigned short> hooks_;
};

// A test configuration: type, wire, mode; adaptive rate, annex B/G, terminal.
stModemConfig modemConfig(int type, int wire, int mode);

// Occurrences of what in text.
size_t countOf(const std::string& text, const std::string& what);
inline bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

}  // namespace b500test
