// The engine on the simulated module with fixed test lines: a pair is put in
// data mode by the test (as training will do), the engine's test flags are
// set as a retrain leaves them, and the reporter's snapshots are read from
// the callback recorder.
#pragma once

#include "choices.h"
#include "engine_sim.h"
#include "line_counters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace b500test {

class StatusSim : public EngineSim {
public:
    // The 2 km line of both ends: 5,696 kbit/s, 32-TCPAM, annex B.
    static sim::LineReadout line2km()
    {
        sim::LineReadout r;
        r.rateKbps = 5696;
        r.coding = 1;
        r.region = 1;
        r.attn[0] = 25;
        r.attn[1] = 26;
        r.pbo[0] = 1;
        r.pbo[1] = 2;
        r.margin[0] = 12;
        r.margin[1] = 10;
        return r;
    }

    sim::LineCounters& lines() { return idc().counters(); }

    // Puts pair in data on the simulated chip, with the tester's role.
    void lineUp(int pair, bool stuc, const sim::LineReadout& r = line2km(), bool eocReady = true)
    {
        {
            std::lock_guard<std::recursive_mutex> g(sim().mutex());
            lines().setWalk(false);
            idc().setPortSubtype(static_cast<unsigned>(pair),
                                 stuc ? sim::choices::kPortSubtypeCo : sim::choices::kPortSubtypeCpe);
            lines().lineUp(pair, r);
            lines().setEocReady(pair, eocReady);
        }
        idc().forceState(static_cast<unsigned>(pair), 3);
        eng::f_bEOCReady[pair].store(eocReady ? 1 : 0);
    }

    // A test as a retrain leaves it, then configured (the reporter starts).
    void configure(SHDSL_TYPE type, int wire, int mode, bool showTime = true)
    {
        eng::g_curType.store(type == SHDSL_TYPE_STU_R_AUTO ? SHDSL_TYPE_STU_R : type);
        eng::f_bStuR_Auto.store(type == SHDSL_TYPE_STU_R_AUTO ? 3 : 0);
        eng::g_curWire.store(wire);
        eng::g_curMode.store(mode);
        eng::f_bShowTime.store(showTime);
        eng::f_bShowError.store(showTime);
        pthread_mutex_lock(&eng::d_lock);
        eng::g_retrain.store(1);
        pthread_mutex_unlock(&eng::d_lock);
    }

    // Waits for n more snapshots; the last one.
    stModemStatus nextResults(size_t n = 1)
    {
        const size_t have = rec().count(CALLBACK_RESULT);
        EXPECT_TRUE(waitCallback(CALLBACK_RESULT, have + n)) << log();
        return lastResult();
    }
    stModemStatus lastResult()
    {
        stModemStatus st{};
        for (auto& c : rec().calls())
            if (c.id == CALLBACK_RESULT && c.len == static_cast<int>(sizeof st))
                st = c.as<stModemStatus>();
        return st;
    }
    sim::EndTotals totals(int pair, int end)
    {
        std::lock_guard<std::recursive_mutex> g(sim().mutex());
        return lines().totals(pair, end);
    }
    // Polls pred until it holds, at most realMs of real time (for state that
    // no callback announces: log lines, flags, simulator seconds).
    bool waitFor(const std::function<bool()>& pred, int realMs = kWaitMs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void armLine(const std::string& f, const sim::FaultParams& p) { arm(f, p); }
};

}  // namespace b500test
