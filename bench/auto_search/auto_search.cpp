// auto_search: the STU-R automatic mode search against each kind of far end,
// from RETRAIN to CALLBACK_SHOW_TIME 1 on the simulated module with the lines
// training in no time ("instant") and a clock 50 times faster than real time.
// Each figure (virtual time) stands next to its floor: the rule wait of every
// failed try, the one-second check step after it, and the link-state waits
// (500 ms each) of every retrain. The goal is at most 3 s per try above it.
//
//   B500_FAKEROOT=$PWD/build/sim-root build/bin/auto_search [RUNS]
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

std::atomic<int64_t> g_showNs{-1};
std::atomic<int> g_tries{0};

int onCallback(SHDSL_CALLBACK_ID id, void* data, int len)
{
    if (id == CALLBACK_SHOW_TIME && data && len >= 4) {
        int32_t on;
        memcpy(&on, data, 4);
        if (on && g_showNs.load() < 0)
            g_showNs = b500::clock().monotonicNs();
    } else if (id == CALLBACK_EVENT && data && len >= static_cast<int>(sizeof(SHDSL_EVENT_INFO))) {
        SHDSL_EVENT_INFO ev;
        memcpy(&ev, data, sizeof ev);
        if (ev.evId == SHDSL_EVENT_CONFIG)
            ++g_tries;
    }
    return 0;
}

struct Case {
    const char* name;
    const char* partner;
    std::vector<int> ruleS;  // rule wait of each failed try, seconds
    std::vector<int> waits;  // link-state waits of each retrain
};

// EFM retrains as STU-R wait once (after the reset), single-pair ATM twice,
// m-pair ATM three times, IMA twice.
const Case kCases[] = {
    {"efm_4p", "{\"mode\": \"efm\", \"pairs\": 4}", {}, {1}},
    {"efm_2p", "{\"mode\": \"efm\", \"pairs\": 2}", {150}, {1, 1}},
    {"atm_mpair_2p", "{\"mode\": \"atm-mpair\", \"pairs\": 2}", {60, 60, 60, 60, 60, 60}, {1, 1, 1, 1, 3, 3, 3}},
    {"atm_1p", "{\"mode\": \"atm\", \"pairs\": 1}", {60, 60, 60, 60, 60, 60, 60}, {1, 1, 1, 1, 3, 3, 3, 2}},
    {"ima_4p", "{\"mode\": \"ima\", \"pairs\": 4}", {60, 60, 60, 60, 60, 60, 60}, {1, 1, 1, 1, 3, 3, 3, 2}},
};

constexpr int64_t kLimitNs = 1200LL * 1000 * 1000 * 1000;

}  // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 3;
    if (runs < 1)
        runs = 1;
    if (!getenv("B500_FAKEROOT"))
        setenv("B500_FAKEROOT", B500_SIM_ROOT, 1);
    b500::setClock(std::make_shared<b500::ScaledClock>(50));
    b500::Clock& clk = b500::clock();

    printf("auto_search: RETRAIN (STU-R automatic) to SHOW_TIME 1 on the simulated module, lines \"instant\", "
           "clock x50, %d runs each; virtual seconds\n\n",
           runs);
    printf("%-14s %6s %10s %10s %10s %12s %8s\n", "far end", "tries", "median s", "largest s", "floor s",
           "above/try s", "goal");
    for (const Case& c : kCases) {
        std::vector<double> took;
        int tries = 0;
        for (int i = 0; i < runs; ++i) {
            board_unmap_for_test();
            auto module = std::make_shared<sim::ModuleSim>();
            board_attach_simulator(module);
            std::string why;
            if (!module->applyScenarioText(std::string("{\"time\": \"instant\", \"partner\": ") + c.partner + "}", &why)) {
                fprintf(stderr, "auto_search: scenario: %s\n", why.c_str());
                return 1;
            }
            eng_reset_for_test();
            g_showNs = -1;
            g_tries = 0;
            int rc;
            int64_t start;
            {
                benchutil::QuietStdout q;
                rc = eng_init(onCallback, 1, 0);
                stModemConfig cfg;
                memset(&cfg, 0, sizeof cfg);
                cfg.type = SHDSL_TYPE_STU_R_AUTO;
                cfg.wire = SHDSL_4PAIR;
                cfg.mode = SHDSL_MODE_EFM;
                cfg.annex = SHDSL_ANNEX_B_G;
                start = clk.monotonicNs();
                if (rc == 0)
                    rc = eng_retrain(&cfg);
                while (rc == 0 && g_showNs.load() < 0 && clk.monotonicNs() - start < kLimitNs)
                    clk.sleepMs(100);
                eng_close();
            }
            if (rc != 0 || g_showNs.load() < 0) {
                fprintf(stderr, "auto_search: %s run %d failed (rc %d)\n", c.name, i + 1, rc);
                return 1;
            }
            took.push_back(static_cast<double>(g_showNs.load() - start) / 1e9);
            tries = g_tries.load();
        }
        std::sort(took.begin(), took.end());
        double floorS = 0;
        for (int s : c.ruleS)
            floorS += s + 1;
        for (int w : c.waits)
            floorS += 0.5 * w;
        const double median = took[took.size() / 2];
        const double perTry = (median - floorS) / (tries > 0 ? tries : 1);
        printf("%-14s %6d %10.1f %10.1f %10.1f %12.2f %8s\n", c.name, tries, median, took.back(), floorS, perTry,
               perTry <= 3.0 ? "met" : "missed");
    }
    return 0;
}
