// The simulated lines' physics: our own simple loop model, enough to give
// each pair a believable rate, coding, attenuation, power back-off and
// margin from its length, gauge and noise, and to decide whether a rate
// trains at all. Pure functions; the line model calls them at training.
#pragma once

#include <stdint.h>

namespace sim {

struct LinePair {
    double km = 1.0;
    double gauge = 0.4;       // mm: 0.4 or 0.5
    double btDb = 0.0;        // bridged taps, dB added at every frequency
    double noiseC = -140.0;   // dBm/Hz at the STU-C
    double noiseR = -137.0;   // dBm/Hz at the STU-R
    int attnOffsetR = 1;      // the STU-R reads this much more attenuation
    int pboOffsetR = 1;       // and backs off this much more
};

// Rates in kbit/s (payload), both ends' range; fixed when min == max.
struct RateRange {
    int minKbps;
    int maxKbps;
};

struct LineResult {
    bool trained = false;
    int rateKbps = 0;
    int bitsPerSymbol = 0;   // 4: 32-TCPAM, 3: 16-TCPAM
    int attnC = 0, attnR = 0;
    int pboC = 0, pboR = 0;
    int marginC = 0, marginR = 0;
};

// Insertion loss in dB at f kHz.
double insertionLossDb(const LinePair& p, double fKhz);
// Half away from zero.
int roundHalfAway(double v);

// Trains the pair over the common range: adaptive from the top down in steps
// of 64 kbit/s (32-TCPAM from 768, 16-TCPAM up to 3,840; both margins >= 2
// dB), or the fixed rate with both margins >= 0. Attenuation and back-off are
// filled in either way; rate and margins only when it trained.
LineResult trainPair(const LinePair& p, const RateRange& common);

}  // namespace sim
