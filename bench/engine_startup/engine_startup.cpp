// engine_startup: INIT to INIT_DONE of the engine on the simulated module with
// the system clock and the controller answering at once, split into its four
// phases, next to the floor the engine's own waits set.
//
//   B500_FAKEROOT=$PWD/build/sim-root build/bin/engine_startup [RUNS]
//
// Phases, from the simulator's trace:
//   FPGA load           INIT to the loader's done (image pumped)
//   firmware            to the controller's start (both images in and checked)
//   init-complete wait  to the first command (the engine saw the chip ready)
//   link reset          to CALLBACK_INIT_DONE (vendor information, links down,
//                       PMD resets, wait for the four links)
#include "board_module.h"
#include "clock.h"
#include "engine_hooks.h"
#include "idc_engine.h"
#include "module_sim.h"
#include "trx4_interface.h"
#include "../quiet_stdout.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace {

std::atomic<int64_t> g_doneNs{-1};

int onCallback(SHDSL_CALLBACK_ID id, void*, int)
{
    if (id == CALLBACK_INIT_DONE)
        g_doneNs = b500::clock().monotonicNs();
    return 0;
}

// Time of the first trace line of kind that contains text, or -1.
int64_t first(sim::ModuleSim& s, const char* kind, const char* text)
{
    for (auto& e : s.trace().entries(kind))
        if (e.text.find(text) != std::string::npos)
            return e.timeNs;
    return -1;
}

struct Run {
    double phase[4];
    double total;
};

const char* kPhases[4] = {"FPGA load", "firmware", "init-complete wait", "link reset"};
// The engine's own waits: none in the load and the download (the chip's
// pacing is measured by fw_download), one 100 ms step of the init-complete
// wait, one 500 ms round of waitToState.
const double kFloor[4] = {0, 0, 0.100, 0.500};

double ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 10;
    if (runs < 1)
        runs = 1;
    if (!getenv("B500_FAKEROOT"))
        setenv("B500_FAKEROOT", B500_SIM_ROOT, 1);
    b500::setClock(std::make_shared<b500::SystemClock>());
    b500::Clock& clk = b500::clock();

    printf("engine_startup: INIT {0, 0} to INIT_DONE on the simulated module, system clock, "
           "acknowledgements without delay, %d runs\n",
           runs);
    std::vector<Run> results;
    for (int i = 0; i < runs; ++i) {
        board_unmap_for_test();
        auto module = std::make_shared<sim::ModuleSim>();
        board_attach_simulator(module);
        sim::IdcEngine::of(*module)->setAckDelayNs(-1, 0);
        eng_reset_for_test();
        g_doneNs = -1;

        const int64_t base = clk.monotonicNs() - module->now();
        const int64_t start = clk.monotonicNs();
        int rc;
        {
            benchutil::QuietStdout q;
            rc = eng_init(onCallback, 0, 0);
            eng_close();
        }
        const int64_t marks[5] = {start, base + first(*module, "loader", "done=1"),
                                  base + first(*module, "boot", "controller starting"),
                                  base + first(*module, "idc", "cmd "), g_doneNs.load()};
        if (rc != 0 || marks[1] < base || marks[2] < base || marks[3] < base || marks[4] < 0) {
            fprintf(stderr, "engine_startup: run %d failed (eng_init %d)\n", i + 1, rc);
            return 1;
        }
        Run r;
        for (int p = 0; p < 4; ++p)
            r.phase[p] = ms(marks[p + 1] - marks[p]);
        r.total = ms(marks[4] - marks[0]);
        printf("run %2d: %8.1f ms (%.1f, %.1f, %.1f, %.1f)\n", i + 1, r.total, r.phase[0], r.phase[1], r.phase[2],
               r.phase[3]);
        results.push_back(r);
    }

    auto column = [&](auto pick) {
        std::vector<double> v;
        for (auto& r : results)
            v.push_back(pick(r));
        std::sort(v.begin(), v.end());
        return std::make_pair(v[v.size() / 2], v.back());
    };
    printf("\n%-20s %10s %10s %10s\n", "phase", "median ms", "largest ms", "floor ms");
    double floorTotal = 0;
    for (int p = 0; p < 4; ++p) {
        auto [median, largest] = column([p](const Run& r) { return r.phase[p]; });
        printf("%-20s %10.1f %10.1f %10.1f\n", kPhases[p], median, largest, kFloor[p] * 1000);
        floorTotal += kFloor[p];
    }
    auto [median, largest] = column([](const Run& r) { return r.total; });
    printf("%-20s %10.1f %10.1f %10.1f\n", "INIT to INIT_DONE", median, largest, floorTotal * 1000);
    return 0;
}
