// The engine on the simulated module for a test: the simulator world of
// SimFixture with a scaled clock (the engine's threads run in virtual time,
// k times faster than real time), the callback recorder, the engine's log of
// this test, and a clean engine before and after.
//
// Waits are bounded in real time; virtual-time checks read the engine clock.
#pragma once

#include "callback_recorder.h"
#include "clock.h"
#include "engine_hooks.h"
#include "idc_engine.h"
#include "sim_fixture.h"
#include "trx4_interface.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace b500test {

// The engine clock with a busy host that stops one thread for a while: the
// armed thread's first wait of the given kind that runs its whole time (a
// sleep, or a queue wait that times out) lasts holdNs longer, as if the host
// had not run the thread meanwhile. When that thread next waits some time,
// resumed() runs first (a test lets a held polling thread go on there).
// Installed over the clock in use, whose time it keeps.
class StallClock : public b500::Clock {
public:
    enum Wait { Sleep, Receive };
    StallClock(Wait kind, int64_t holdNs, std::function<void()> resumed);
    // Stalls the calling thread.
    void armThisThread() { thread_ = std::this_thread::get_id(); }
    // The thread was held.
    bool stalled() const { return state_.load() != kArmed; }

    int64_t monotonicNs() override { return inner_.monotonicNs(); }
    struct timespec realtime() override { return inner_.realtime(); }
    void sleepNs(int64_t ns) override;
    void sleepUntilNs(int64_t t) override;
    void idleNs(int64_t ns) override;
    struct timespec queueDeadline(int64_t ns) override { return inner_.queueDeadline(ns); }
    ssize_t receive(mqd_t q, char* buf, size_t len, unsigned* prio, int64_t ns) override;
    std::string describe() const override { return "stall over " + inner_.describe(); }

private:
    enum State { kArmed, kHeld, kDone };
    bool mine() const { return std::this_thread::get_id() == thread_; }
    void beforeWait(int64_t ns);
    void afterWholeWait(Wait kind);

    b500::Clock& inner_;
    const Wait kind_;
    const int64_t holdNs_;
    std::function<void()> resumed_;
    std::thread::id thread_;
    std::atomic<int> state_{kArmed};
};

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
