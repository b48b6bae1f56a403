// oam_eoc_rtt: how soon an ATM OAM loopback request (1 and 5 entries) is seen
// answered, and how soon an EOC full-status request has put the far end's
// values into the engine, on the simulated module with the system clock and
// every simulated delay 0, so what is left is the engine's own path. Each
// figure (median and p99 of 200) stands next to its floor: the chip command
// round trips it needs, measured in the same run. The goal is at most twice
// the floor.
//
//   B500_FAKEROOT=$PWD/build/sim-root build/bin/oam_eoc_rtt [RUNS]
#include "../quiet_stdout.h"
#include "board_module.h"
#include "cellatm.h"
#include "clock.h"
#include "engine_hooks.h"
#include "idc_engine.h"
#include "lib_dsl_chip_msg.h"
#include "module_sim.h"
#include "trx4_interface.h"
#include "trx4_status.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

// Last show-time value reported by the engine. Atomic because the callback may run on an engine
// thread while bringUp polls it.
std::atomic<int> g_show{0};

int onCallback(SHDSL_CALLBACK_ID id, void* data, int len)
{
    // Other callback ids are ignored. The length check keeps the 4-byte copy inside the data, and
    // memcpy needs no alignment.
    if (id == CALLBACK_SHOW_TIME && data && len >= 4) {
        int32_t on;
        memcpy(&on, data, 4);
        g_show = on;
    }
    return 0;
}

constexpr int64_t kLimitNs = 30LL * 1000 * 1000 * 1000;

// Polls pred until it holds or limitNs has passed. The predicate is tested before the clock, so a
// condition that already holds returns without sleeping. The sleep of 20 us between tests is part
// of what measure times.
bool until(const std::function<bool()>& pred, int64_t limitNs = kLimitNs)
{
    b500::Clock& clk = b500::clock();
    const int64_t start = clk.monotonicNs();
    while (!pred()) {
        if (clk.monotonicNs() - start > limitNs)
            return false;
        clk.sleepNs(20 * 1000);
    }
    return true;
}

struct Figures {
    double median, p99;
};

// Times each call of once and sorts the results, in microseconds. A failed call ends the program,
// so the figures never come from a partial set. runs must be at least 1, since an empty vector has
// no median; main clamps it.
Figures measure(int runs, const std::function<bool()>& once)
{
    std::vector<double> us;
    b500::Clock& clk = b500::clock();
    for (int i = 0; i < runs; ++i) {
        const int64_t t0 = clk.monotonicNs();
        if (!once()) {
            fprintf(stderr, "oam_eoc_rtt: run %d failed\n", i + 1);
            exit(1);
        }
        us.push_back(static_cast<double>(clk.monotonicNs() - t0) / 1e3);
    }
    std::sort(us.begin(), us.end());
    // With 200 runs the median is element 100 and p99 element 198 of the sorted times; with one
    // run both are element 0.
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

// The engine trained on the module as tester type on a one-pair far end.
bool bringUp(const char* partner, int efm, SHDSL_TYPE type, SHDSL_MODE mode)
{
    // This runs twice in one process, so the previous module and engine state are dropped before
    // the new module is attached.
    board_unmap_for_test();
    auto module = std::make_shared<sim::ModuleSim>();
    board_attach_simulator(module);
    std::string why;
    if (!module->applyScenarioText(std::string("{\"time\": \"instant\", \"partner\": ") + partner +
                                       ", \"eoc\": {\"nfc_ms\": 0, \"reply_ms\": 0, \"request_s\": 0}, "
                                       "\"atm_far\": {\"rtt_ms\": 0}}",
                                   &why)) {
        fprintf(stderr, "oam_eoc_rtt: scenario: %s\n", why.c_str());
        return false;
    }
    // Command acknowledgements have their own delay, set apart from the scenario text.
    sim::IdcEngine::of(*module)->setAckDelayNs(-1, 0);
    eng_reset_for_test();
    // Cleared before eng_init installs the callback: a 1 left from the previous link would end the
    // wait below at once, and clearing later could lose a new report.
    g_show = 0;
    if (eng_init(onCallback, efm, 0) != 0)
        return false;
    stModemConfig cfg;
    memset(&cfg, 0, sizeof cfg);
    cfg.type = type;
    cfg.wire = SHDSL_1PAIR;
    cfg.mode = mode;
    cfg.annex = SHDSL_ANNEX_B_G;
    return eng_retrain(&cfg) == 0 && until([] { return g_show.load() == 1; });
}

// The unit of every floor: one status command sent to the chip and its answer read back.
Figures commandRtt(int runs)
{
    return measure(runs, [] {
        CMD_PMD_StatusGet c = {0};
        ACK_PMD_StatusGet a;
        return eng_sendMessage(CMD_PMD_STATUSGET, reinterpret_cast<unsigned char*>(&c), sizeof c,
                               reinterpret_cast<unsigned char*>(&a), sizeof a, nullptr) == 0;
    });
}

// Reads the first n results under the engine's lock, which is released before until sleeps, so the
// engine can store results between polls.
bool allOk(int n)
{
    pthread_mutex_lock(&eng::d_lock);
    bool ok = true;
    for (int i = 0; i < n; ++i)
        ok = ok && eng::f_oamRst.vp[i].stat == VPSTAT_OK;
    pthread_mutex_unlock(&eng::d_lock);
    return ok;
}

void row(const char* what, const Figures& f, int commands, const Figures& rtt)
{
    // The floor uses the median round trip. At 40 us, five commands give 200 us, so a median of
    // 380 us prints 1.90 and met, while 410 us prints 2.05 and missed.
    const double floorUs = commands * rtt.median;
    printf("%-26s %10.1f %10.1f %8d %10.1f %8.2f %8s\n", what, f.median, f.p99, commands, floorUs, f.median / floorUs,
           f.median <= 2 * floorUs ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 200;
    if (runs < 1)
        runs = 1;
    // A root given by the caller wins over the built-in one.
    if (!getenv("B500_FAKEROOT"))
        setenv("B500_FAKEROOT", B500_SIM_ROOT, 1);
    // Installed before bringUp and measure, which take their time from b500::clock().
    b500::setClock(std::make_shared<b500::SystemClock>());
    printf("oam_eoc_rtt: ATM OAM loopback and EOC status requests on the simulated module, system clock, every "
           "simulated delay 0, %d runs each; microseconds\n\n",
           runs);
    printf("%-26s %10s %10s %8s %10s %8s %8s\n", "case", "median us", "p99 us", "commands", "floor us", "x floor",
           "goal");
    // Declared outside the block below, so the figures outlive QuietStdout and the rows are
    // printed once stdout is restored.
    Figures rtt{}, one{}, five{}, eoc{};
    {
        benchutil::QuietStdout q;
        if (!bringUp("{\"mode\": \"atm\", \"pairs\": 1}", 0, SHDSL_TYPE_STU_C, SHDSL_MODE_ATM))
            return 1;
        // The show-time step enables the data path and the cell extraction.
        if (!until([] { return enable_atm_oam(0, 1) == 0 && enableLink(0, 1) == 0; }))
            return 1;
        // Measured on the ATM link, and used as the floor for the EOC row as well.
        rtt = commandRtt(runs);
        for (int n : {1, 5}) {
            SHDSL_ATM_OAM_TX tx;
            // Entries from n up stay zero; only the first n are filled and waited for.
            memset(&tx, 0, sizeof tx);
            tx.type = ATMCELL_F5EE;
            for (int i = 0; i < n; ++i)
                tx.tx[i] = {1, 32 + i, 1};
            (n == 1 ? one : five) = measure(runs, [&tx, n] {
                eng_atm_tx(&tx);
                return until([n] { return allOk(n); });
            });
        }
        // The engine is closed before bringUp replaces the module for the EFM link.
        eng_close();
        if (!bringUp("{\"mode\": \"efm\", \"pairs\": 1}", 1, SHDSL_TYPE_STU_R, SHDSL_MODE_EFM) ||
            !until([] { return eng::f_bEOCReady[0].load() == 1; }))
            return 1;
        eoc = measure(runs, [] {
            pthread_mutex_lock(&eng::d_lock);
            // Cleared before the request goes out, so values from the previous run cannot end the
            // wait; clearing after it could wipe out the new answer.
            eng::f_ErrorC[0].bValid = 0;
            pthread_mutex_unlock(&eng::d_lock);
            if (eocGetStatus(0, 0) != 0)
                return false;
            return until([] {
                pthread_mutex_lock(&eng::d_lock);
                const bool got = eng::f_ErrorC[0].bValid != 0;
                pthread_mutex_unlock(&eng::d_lock);
                return got;
            });
        });
        eng_close();
    }
    // This row is the floor itself, hence the fixed ratio of 1.0 and the empty goal.
    printf("%-26s %10.1f %10.1f %8d %10.1f %8.2f %8s\n", "one command round trip", rtt.median, rtt.p99, 1, rtt.median,
           1.0, "");
    row("ATM_TX, 1 entry", one, 1, rtt);
    row("ATM_TX, 5 entries", five, 5, rtt);
    row("EOC full status request", eoc, 1, rtt);
    return 0;
}
