/*
 * Works out whether a wire pair trains, and how well. trainPair takes attenuation and back-off
 * from the loss at 150 kHz, then tries rates from the fastest down until margins() leaves enough
 * at both ends. Nothing is kept between calls, so equal inputs give equal results.
 */
#include "line_physics.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr double kRefKhz = 150.0;
constexpr double kLossPerKm04 = 12.5;
constexpr double kLossPerKm05 = 9.5;
constexpr double kTxCeilingDb = 98.0;
constexpr double kSnrCap = 53.0;
constexpr double kNoiseRef = -140.0;
constexpr double kNeed32 = 29.0;
constexpr double kNeed16 = 23.0;
constexpr double kAdaptiveMargin = 2.0;
constexpr int kMin32 = 768;
constexpr int kMax16 = 3840;
constexpr int kStep = 64;

struct Margins {
    double c, r;
};

Margins margins(const LinePair& p, int rate, int bits, int pboC, int pboR)
{
    // More bits per symbol need less bandwidth but more SNR: 2048 kbit/s is judged at 2056 / 8 =
    // 257 kHz with 4 bits, at about 343 kHz with 3.
    const double fN = (rate + 8) / (2.0 * bits);
    const double il = insertionLossDb(p, fN);
    const double need = bits == 4 ? kNeed32 : kNeed16;
    // The signal heard at one end was sent by the other, so the far end's back-off counts here,
    // but the local noise.
    const double snrC = std::min(kSnrCap, kTxCeilingDb - il - pboR) - (p.noiseC - kNoiseRef);
    const double snrR = std::min(kSnrCap, kTxCeilingDb - il - pboC) - (p.noiseR - kNoiseRef);
    return {snrC - need, snrR - need};
}

}  // namespace

int roundHalfAway(double v) { return static_cast<int>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

double insertionLossDb(const LinePair& p, double fKhz)
{
    const double a = p.gauge >= 0.45 ? kLossPerKm05 : kLossPerKm04;
    return p.km * a * std::sqrt(std::max(fKhz, 0.0) / kRefKhz) + p.btDb;
}

LineResult trainPair(const LinePair& p, const RateRange& common)
{
    LineResult r;
    r.attnC = roundHalfAway(insertionLossDb(p, kRefKhz));
    r.attnR = r.attnC + p.attnOffsetR;
    // A loss of 13 dB gives 17 / 4 = 4.25, so 4; from 32 dB up it is 0.
    r.pboC = std::clamp(roundHalfAway((30.0 - r.attnC) / 4.0), 0, 6);
    r.pboR = r.pboC + p.pboOffsetR;

    const bool fixed = common.minKbps == common.maxKbps;
    const double want = fixed ? 0.0 : kAdaptiveMargin;
    for (int rate = common.maxKbps; rate >= common.minKbps && rate > 0; rate -= kStep) {
        for (int bits : {4, 3}) {
            if ((bits == 4 && rate < kMin32) || (bits == 3 && rate > kMax16))
                continue;
            const Margins m = margins(p, rate, bits, r.pboC, r.pboR);
            if (m.c >= want && m.r >= want) {
                r.trained = true;
                r.rateKbps = rate;
                r.bitsPerSymbol = bits;
                // Rounded only for the report: 1.9 would show as 2 but has already failed the
                // adaptive test.
                r.marginC = roundHalfAway(m.c);
                r.marginR = roundHalfAway(m.r);
                return r;
            }
        }
        if (fixed)
            break;
    }
    return r;
}

}  // namespace sim
