// fw_download: the chip start (initFirmware(1)) three times on the simulated
// module with the system clock, measured against the floor its own pacing
// sets: 10 us after every byte of every 64-byte frame and one 100 ms wait per
// CRC check.
//
//   B500_FAKEROOT=$PWD/build/sim-root SHDSL_MODULE=sim build/bin/fw_download [RUNS]
#include "board_module.h"
#include "clock.h"
#include "drv_trx4_interface.h"
#include "fpga.h"
#include "module_sim.h"
#include "trx4_chip.h"
#include "../quiet_stdout.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace {

double seconds(clockid_t id)
{
    struct timespec ts;
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string loadAverage()
{
    char buf[64] = "?";
    if (FILE* f = fopen("/proc/loadavg", "re")) {
        if (!fgets(buf, sizeof buf, f))
            snprintf(buf, sizeof buf, "?");
        fclose(f);
    }
    std::string s(buf);
    return s.substr(0, s.find(' '));
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 3;
    if (runs < 1)
        runs = 1;
    if (!getenv("SHDSL_MODULE"))
        setenv("SHDSL_MODULE", "sim", 1);
    if (!getenv("B500_FAKEROOT"))
        setenv("B500_FAKEROOT", B500_SIM_ROOT, 1);
    b500::setClock(std::make_shared<b500::SystemClock>());

    bool ready;
    {
        benchutil::QuietStdout q;
        ready = initShdslMem() == 0 && fpga_dwn(1, SHDSL_FPGA_FILE_TOP) == 0;
    }
    if (!ready) {
        fprintf(stderr, "fw_download: the simulated module could not be set up (B500_FAKEROOT=%s)\n",
                getenv("B500_FAKEROOT"));
        return 1;
    }
    auto module = board_simulator();
    sim::Trx4Chip* chip = module ? sim::Trx4Chip::of(*module) : nullptr;
    if (!chip) {
        fprintf(stderr, "fw_download: no simulated chip behind the window\n");
        return 1;
    }

    // 6,732 RAM frames of 64 bytes, a 10 us pause after each byte, and the
    // first of the four CRC comparisons always waits 100 ms.
    const double frames = 2634 + 878 + 147 + 2048 + 1025;
    const double floor = frames * 64 * 10e-6 + 4 * 0.100;
    printf("fw_download: initFirmware(1) on the simulated module, system clock, %d runs\n", runs);
    printf("pacing floor: %.0f frames x 64 bytes x 10 us + 4 x 100 ms = %.3f s\n", frames, floor);
    // What this machine makes of the two pauses right now: a frame's bytes
    // spin 10 us each, its transmit-pool wait sleeps 100 us.
    auto mean = [](int64_t ns, int n) {
        double t0 = seconds(CLOCK_MONOTONIC);
        for (int k = 0; k < n; ++k)
            b500::clock().sleepNs(ns);
        return (seconds(CLOCK_MONOTONIC) - t0) / n;
    };
    const double spin = mean(10 * 1000, 2000), nap = mean(100 * 1000, 500);
    printf("this machine now: a 10 us pause takes %.1f us, a 100 us pause %.1f us (load %s)\n", spin * 1e6,
           nap * 1e6, loadAverage().c_str());
    printf("%-4s %10s %10s %8s %8s %8s\n", "run", "real s", "cpu s", "frames", "ratio", "result");
    double total = 0;
    int failures = 0;
    for (int i = 1; i <= runs; ++i) {
        double r0 = seconds(CLOCK_MONOTONIC), c0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
        int rc;
        {
            benchutil::QuietStdout q;
            rc = initFirmware(1);
        }
        double real = seconds(CLOCK_MONOTONIC) - r0, cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
        unsigned n = 0;
        for (auto s : {sim::FwSection::LdspCode, sim::FwSection::LdspData, sim::FwSection::IdcBoot,
                       sim::FwSection::IdcCode, sim::FwSection::IdcData})
            n += chip->ramFrames(s);
        printf("%-4d %10.3f %10.3f %8u %8.2f %8s\n", i, real, cpu, n, real / floor, rc == 0 ? "ok" : "FAILED");
        total += real;
        failures += rc != 0;
    }
    printf("mean real time %.3f s, %.2fx the pacing floor (goal: at most 1.30x)\n", total / runs,
           total / runs / floor);
    Trx4_Dev_Clear(&g_trxDev);
    return failures ? 1 : 0;
}
