// What the simulated module holds about its lines at this moment: per pair
// the chip's raw link state and the line in data, per receiver the margin the
// chip reports, the attenuation, the power back-off and the counts since
// training. shdsl-drive --sim-truth prints it; tests compare the engine's
// snapshot and the pages against it.
#pragma once

#include <stdint.h>

#include <vector>

#include "line_counters.h"

namespace drive {

struct SimReceiverTruth {
    int margin = 0;     // dB, as the chip reports it now
    int attn = 0;       // dB
    int pbo = 0;        // power back-off of the unit that sends to it, dB
    uint32_t bits = 0;  // alarm bits
    sim::EndTotals totals;
};

struct SimPairTruth {
    uint32_t state = 0;     // the chip's raw link state
    bool up = false;        // in data
    uint32_t rateKbps = 0;  // payload rate
    uint32_t coding = 0;    // 1 32-TCPAM, 2 16-TCPAM
    uint32_t region = 0;    // 0 annex A, 1 annex B
    // Receivers: 0 the STU-C's, 1 the STU-R's.
    SimReceiverTruth rx[2];
};

// The first pairs (at most four) of the process's simulator, read under its
// lock; false when the engine runs on something else.
bool readSimTruth(int pairs, std::vector<SimPairTruth>& out);

}  // namespace drive
