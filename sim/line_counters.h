// What the simulated chip reports about a line in data once a second: the
// readouts of PMD_STATUSGET (0x162), PMD_PM_PARAMGET (0x164) and
// PMD_LINKSTATEGET (0x165), the per-second error model behind them, the
// endpoint alarms (0x603) and the loss of sync word that drops a link.
//
// The line model hands a pair over when it reaches data mode (lineUp, with
// rate, coding, annex and each receiver's attenuation, back-off and nominal
// margin) and takes it back when it leaves (lineDown). Tests may do the same
// with a fixed line of their own.
//
// Ends are receivers: end 0 the STU-C receiver (counters 0-7, status CS),
// end 1 the STU-R receiver (counters 8-15, status NS). Clear-on-read and the
// validity rules: sim/choices.h. Every call runs under the simulator's lock.
#pragma once

#include <stdint.h>

#include <array>
#include <functional>
#include <vector>

namespace sim {

class ModuleSim;

struct LineReadout {
    uint32_t rateKbps = 0;   // payload rate
    uint32_t coding = 1;     // 1 32-TCPAM, 2 16-TCPAM
    uint32_t region = 1;     // 0 annex A, 1 annex B
    int attn[2] = {0, 0};    // dB, per receiver
    int pbo[2] = {0, 0};     // PBO_C, PBO_R (dB)
    double margin[2] = {0, 0}; // nominal SNR margin, dB
};

// Counts of one receiver.
struct EndTotals {
    uint32_t cv = 0, es = 0, ses = 0, losws = 0, uas = 0, linkLoss = 0;
};

class LineCounters {
public:
    // A drop by LOSW goes to the line model (drop, with cond 1 and reason 0);
    // alarm events go out through sendEvent.
    using Drop = std::function<void(int pair)>;
    using SendEvent = std::function<void(uint16_t id, const std::vector<uint8_t>& payload)>;
    LineCounters(ModuleSim& sim, Drop drop, SendEvent sendEvent);

    // --- the line model's side ---------------------------------------------------
    // The pair is in data from now: values from r, totals since training restart.
    void lineUp(int pair, const LineReadout& r);
    // The pair left data mode (reset, drop, cut).
    void lineDown(int pair);
    bool up(int pair) const { return lines_[idx(pair)].up; }
    // The link's EOC is ready: the other unit's values become readable.
    void setEocReady(int pair, bool ready);
    // The tester's role on the link: true STU-C (its own receiver is end 0).
    void setTesterCo(int pair, bool co);
    // Alarm thresholds (CMD_PMD_ENDPOINTALARMCONFIG) and mask (0x166).
    void setThresholds(int pair, int marginDb, int attnDb);
    void setAlarmMask(int pair, uint32_t mask);
    // Whether the margin walks (scenario key margin_walk) and how long LOSW
    // lasts before it drops the link.
    void setWalk(bool on) { walk_ = on; }
    void setLoswDropS(int s) { loswDropS_ = s; }
    // Everything back to power-on.
    void reset();

    // --- the readouts (acknowledgement payloads) -------------------------------------
    std::vector<uint8_t> statusGet(unsigned link, uint32_t state, uint32_t subtype, uint32_t capList = 0);
    std::vector<uint8_t> paramGet(unsigned link, uint32_t unit);
    std::vector<uint8_t> linkStateGet(unsigned link, uint32_t unit);

    // --- test API -----------------------------------------------------------------------
    EndTotals totals(int pair, int end) const { return lines_[idx(pair)].tot[end & 1]; }
    // The margin the chip reports now for one receiver.
    int reportedMargin(int pair, int end) const;
    // Alarm bits of one receiver now.
    uint32_t statusBits(int pair, int end) const { return lines_[idx(pair)].bits[end & 1]; }
    LineReadout readout(int pair) const { return lines_[idx(pair)].r; }
    // The last 0x164 / 0x165 payload for (link, Unit_ID), empty before one.
    std::vector<uint8_t> lastParamReply(int link, int unit) const;
    std::vector<uint8_t> lastStateReply(int link, int unit) const;
    // Model seconds a pair has been in data.
    int seconds(int pair) const { return lines_[idx(pair)].seconds; }

    // The counters of a simulator's chip, if it has them.
    static LineCounters* of(ModuleSim& sim);

private:
    static size_t idx(int pair) { return static_cast<size_t>(pair & 3); }
    struct Line {
        bool up = false;
        bool eocReady = false;
        bool testerCo = false;
        LineReadout r;
        double margin[2] = {0, 0};
        bool pinned[2] = {false, false};
        int pinnedDb[2] = {0, 0};
        int lowMarginS[2] = {0, 0};
        int loswRun[2] = {0, 0};
        int sesRun[2] = {0, 0};
        int injectLeft[2] = {0, 0};
        uint32_t injectPerS[2] = {0, 0};
        int loswLeft[2] = {0, 0};
        uint32_t bits[2] = {0, 0};
        int thrMargin = 0, thrAttn = 0;
        uint32_t alarmMask = 0;
        EndTotals tot[2];
        EndTotals mark[2][2]; // [unit-1][end]: totals at the last read with that Unit_ID
        uint64_t tick = 0;    // scheduled event, 0 none
        int seconds = 0;
    };
    void schedule(int pair);
    void second(int pair);
    void faults(int pair, Line& l);
    uint32_t poisson(double mean);

    ModuleSim& sim_;
    Drop drop_;
    SendEvent sendEvent_;
    std::array<Line, 4> lines_{};
    bool walk_ = true;
    int loswDropS_;
    std::vector<uint8_t> lastParam_[4][2];
    std::vector<uint8_t> lastState_[4][2];
};

// Registers the counters' faults, trace kind and scenario keys.
void defineLineCounters(ModuleSim& sim);

}  // namespace sim
