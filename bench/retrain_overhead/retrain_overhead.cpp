// retrain_overhead: RETRAIN to CALLBACK_SHOW_TIME 1 on the simulated module
// with the system clock, the controller answering at once and the lines
// training in no time ("instant"), so what is left is the engine's own work
// and waits. Each figure stands next to the floor the retrain's waits for
// link states set (500 ms per wait).
//
//   B500_FAKEROOT=$PWD/build/sim-root build/bin/retrain_overhead [RUNS]
#include "../quiet_stdout.h"
#include "board_module.h"
#include "clock.h"
#include "engine_hooks.h"
#include "idc_engine.h"
#include "module_sim.h"
#include "trx4_interface.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace {

// Runs each case in kCases a number of times, each time on a new simulated module with a reset
// engine. The engine reports through onCallback, which stores the moment of show time in g_showNs;
// main polls that value and subtracts the start it noted just before eng_retrain. The simulator
// has to be attached and its scenario applied before eng_init. One failed run ends the program
// with status 1.
std::atomic<int64_t> g_showNs{-1};

// Other callback ids, null data and payloads under 4 bytes leave on at 0, so they record nothing.
// A further nonzero report replaces the stored time.
int onCallback(SHDSL_CALLBACK_ID id, void* data, int len)
{
    int32_t on = 0;
    if (id == CALLBACK_SHOW_TIME && data && len >= 4)
        memcpy(&on, data, 4);
    if (on)
        g_showNs = b500::clock().monotonicNs();
    return 0;
}


// wire counts from 0, so 3 stands for four pairs. waits sets the floor: 4 waits give 4 * 500 =
// 2000 ms.
struct Case {
    const char* name;
    const char* partner;
    int efm, wire, mode;
    int waits;  // waitToState calls of an STU-C retrain of this kind
};

const Case kCases[] = {
    {"EFM 1 pair", "{\"mode\": \"efm\", \"pairs\": 1}", 1, 0, SHDSL_MODE_EFM, 2},
    {"EFM 4 pairs", "{\"mode\": \"efm\", \"pairs\": 4}", 1, 3, SHDSL_MODE_EFM, 2},
    {"ATM m-pair 4", "{\"mode\": \"atm-mpair\", \"pairs\": 4}", 0, 3, SHDSL_MODE_ATM, 4},
    {"IMA 4 pairs", "{\"mode\": \"ima\", \"pairs\": 4}", 0, 3, SHDSL_MODE_IMA, 3},
};

constexpr int64_t kLimitNs = 60LL * 1000 * 1000 * 1000;

}  // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 5;
    // atoi gives 0 for text that is no number; at least one run keeps took from being empty when
    // its median and last element are read.
    if (runs < 1)
        runs = 1;
    if (!getenv("B500_FAKEROOT"))
        setenv("B500_FAKEROOT", B500_SIM_ROOT, 1);
    b500::setClock(std::make_shared<b500::SystemClock>());
    b500::Clock& clk = b500::clock();

    printf("retrain_overhead: RETRAIN (STU-C, adaptive, annex B) to SHOW_TIME 1 on the simulated module, system clock, "
           "acknowledgements without delay, lines \"instant\", %d runs each\n\n",
           runs);
    printf("%-14s %10s %10s %10s %12s\n", "test", "median ms", "largest ms", "floor ms", "above floor");
    for (const Case& c : kCases) {
        std::vector<double> took;
        for (int i = 0; i < runs; ++i) {
            board_unmap_for_test();
            auto module = std::make_shared<sim::ModuleSim>();
            board_attach_simulator(module);
            std::string why;
            if (!module->applyScenarioText(std::string("{\"time\": \"instant\", \"partner\": ") + c.partner + "}", &why)) {
                fprintf(stderr, "retrain_overhead: scenario: %s\n", why.c_str());
                return 1;
            }
            sim::IdcEngine::of(*module)->setAckDelayNs(-1, 0);
            eng_reset_for_test();
            // Without this reset the previous run's time would end the polling loop at once and
            // give a negative duration.
            g_showNs = -1;
            int rc;
            int64_t start;
            {
                // The inner block ends q's life after eng_close, so the engine's output is hidden
                // while the result rows still reach standard output.
                benchutil::QuietStdout q;
                rc = eng_init(onCallback, c.efm, 0);
                stModemConfig cfg;
                memset(&cfg, 0, sizeof cfg);
                cfg.type = SHDSL_TYPE_STU_C;
                cfg.wire = static_cast<SHDSL_WIRE_MODE>(c.wire);
                cfg.mode = static_cast<SHDSL_MODE>(c.mode);
                cfg.annex = SHDSL_ANNEX_B_G;
                // Taken after eng_init, so engine start-up is not part of the figure.
                start = clk.monotonicNs();
                if (rc == 0)
                    rc = eng_retrain(&cfg);
                // The 1 ms sleep does not coarsen the result, because the callback takes the time
                // itself. After 60 s the loop gives up with g_showNs still -1, which counts as a
                // failure below.
                while (rc == 0 && g_showNs.load() < 0 && clk.monotonicNs() - start < kLimitNs)
                    clk.sleepMs(1);
                eng_close();
            }
            if (rc != 0 || g_showNs.load() < 0) {
                fprintf(stderr, "retrain_overhead: %s run %d failed (rc %d)\n", c.name, i + 1, rc);
                return 1;
            }
            took.push_back(static_cast<double>(g_showNs.load() - start) / 1e6);
        }
        std::sort(took.begin(), took.end());
        // With an even number of runs this is the upper of the two middle values: 4 runs pick
        // index 2.
        const double median = took[took.size() / 2];
        const double floorMs = 500.0 * c.waits;
        printf("%-14s %10.1f %10.1f %10.1f %12.1f\n", c.name, median, took.back(), floorMs, median - floorMs);
    }
    return 0;
}
