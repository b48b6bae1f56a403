// The far end's traffic on the simulated lines: its side of the EOC (the
// STU-C answering inventory and status requests, or the STU-R asking for
// status once a second and recording the answers), the ATM cells of the line
// (loopback answers and requests, HEC and CRC-10, user traffic and the ATM
// TC counters) and the EFM counters. No real far end, ATM network or EOC
// peer runs here; this stands in for all three.
//
// The interface controller (idc_engine.cpp) hands it the commands 0x190,
// 0x145, 0x146, 0x14A and 0x119 and tells it when a link's EOC comes up and
// when a link leaves data. Every call runs under the simulator's lock.
// Scenario keys, faults and trace kinds: sim/README.md ("The far end's
// traffic"); values and reasons: choices.h.
#pragma once

#include <stdint.h>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim {

class IdcEngine;
class ModuleSim;

// HEC of a cell header (bytes 0-3) and CRC-10 of an OAM cell's 48-byte
// payload (bytes 5-52, the CRC field taken as zero).
uint8_t atmHec(const uint8_t* header4);
uint16_t atmCrc10(const uint8_t* cell53);
// Writes HEC and CRC-10 into a cell; true when a cell's CRC-10 is right.
void atmSeal(uint8_t* cell53);
bool atmCrcGood(const uint8_t* cell53);

class FarEnd {
public:
    FarEnd(ModuleSim& sim, IdcEngine& idc);

    // --- from the interface controller -----------------------------------------
    void booted();
    // CMD_EOC_MESSAGE from the host (payload from LinkNo on); its result code.
    uint8_t eocFromHost(unsigned link, const std::vector<uint8_t>& payload);
    // The link's EOC came up (0x688 {n, 2} went out) or went down.
    void eocUp(unsigned link);
    void lineDown(unsigned link);
    // CMD_ATM_INSERTEXTRACTCONTROL.
    void atmControl(unsigned link, bool extract, bool disableCrc);
    // CMD_ATM_CELLINSERT: the 53-byte cell; its result code.
    uint8_t cellInsert(unsigned link, const uint8_t* cell);
    // ACK payload of CMD_ATM_TC_LINKPMPARAMGET (clear on read).
    std::vector<uint8_t> atmCounters(unsigned link);
    // ACK payload of CMD_DBGCOUNTERREAD.
    std::vector<uint8_t> dbgCounters(unsigned link, uint32_t memory);

    // --- configuration (scenario keys "eoc", "atm_far", "efm_traffic") ------------
    struct EocConfig {
        int64_t nfcNs, replyNs;
        int requestS;
        int requestId;                       // 11 or 12
        std::vector<uint8_t> inventory;      // 67 octets of the 130 response
        uint32_t start[5];                   // counters at start: cv, es, ses, losws, uas
        bool valid;
    };
    struct AtmRequest {
        int vpi, vci, type;
        int64_t everyNs;
        int count;  // -1 without end
    };
    struct AtmConfig {
        int answer;  // 0 all, 1 none, 2 the list
        std::set<std::array<int, 3>> answerList;  // vpi, vci, type
        std::set<std::pair<int, int>> ignore;     // vpi, vci
        int64_t rttNs;
        std::vector<AtmRequest> requests;
        uint32_t txCps, rxCps, hecPerS, dropPerS;
    };
    struct EfmTraffic {
        uint32_t txFps, rxFps, crcPerS, errPerS;
    };
    EocConfig& eoc() { return eoc_; }
    AtmConfig& atm() { return atm_; }
    EfmTraffic& efm() { return efm_; }
    // Starts the far end's own ATM requests (after "atm_far" changed them).
    void restartRequests();

    // --- test API (under the simulator's lock) --------------------------------------
    // An EOC message as the far end heard it from the host, or sent.
    struct EocHeard {
        int64_t atNs;
        unsigned link;
        uint8_t srcDst, id;
        std::vector<uint8_t> octets;
    };
    std::vector<EocHeard> eocHeard(unsigned pair) const;
    // A cell on the line: outwards (to the far end) or back.
    struct LineCell {
        int64_t atNs;
        bool back;
        unsigned link;
        std::array<uint8_t, 53> bytes;
    };
    const std::vector<LineCell>& lineCells() const { return cells_; }
    // ATM totals of a link: cells sent (user + inserted), to line, HEC errors,
    // from line, received (user + extracted), dropped; as generated and as
    // the host has read them.
    struct AtmTotals {
        uint64_t sent = 0, toLine = 0, hec = 0, fromLine = 0, received = 0, dropped = 0;
    };
    AtmTotals atmTotals(unsigned link) const { return atmTot_[link & 3]; }
    AtmTotals atmRead(unsigned link) const { return atmRead_[link & 3]; }
    // The far end's own requests: sent, answered well, answered wrongly.
    struct RequestStats {
        unsigned sent = 0, answered = 0, bad = 0;
    };
    RequestStats requestStats() const { return reqStats_; }
    // Loopback requests of the host the far end answered.
    unsigned answeredRequests() const { return answered_; }
    // EFM counters of a link: memory 10 (TC) and the MAC memory.
    std::array<uint32_t, 31> efmCounters(unsigned link, bool mac) const;
    // Puts a cell on the line towards the host (as the far end would).
    void injectCell(unsigned link, const uint8_t* cell53);

private:
    void tick();
    void scheduleTick();
    void farEndOfStuR(unsigned link, const std::vector<uint8_t>& p, uint8_t srcDst, uint8_t id);
    void farEndOfStuC(unsigned link, const std::vector<uint8_t>& p, uint8_t srcDst, uint8_t id);
    void checkFormat(unsigned link, const std::vector<uint8_t>& p, bool stucFarEnd);
    void toHost(unsigned link, uint8_t srcDst, uint8_t id, const std::vector<uint8_t>& octets, uint8_t fail,
                int64_t delayNs);
    std::vector<uint8_t> status141(unsigned pair) const;
    void sendRequest(unsigned link, int id);
    bool eocOpen(unsigned link) const;
    void cellBack(unsigned link, std::array<uint8_t, 53> cell, int64_t delayNs);
    void keep(bool back, unsigned link, const uint8_t* cell);
    void farRequest(size_t index, uint64_t gen);
    bool atmPath(unsigned link) const;
    // Adds the user traffic of the time since the link's last accrual.
    void accrue(unsigned link);
    unsigned oamLink() const;

    ModuleSim& sim_;
    IdcEngine& idc_;
    EocConfig eoc_;
    AtmConfig atm_;
    EfmTraffic efm_{};
    std::array<bool, 4> eocUp_{};
    std::array<int, 4> eocAge_{};  // whole seconds the link's EOC has been up
    std::vector<EocHeard> heard_;
    std::array<bool, 4> extract_{};
    std::array<bool, 4> disableCrc_{};
    std::array<AtmTotals, 4> atmTot_{};
    std::array<AtmTotals, 4> atmMark_{};
    std::array<AtmTotals, 4> atmRead_{};
    // User traffic accrues with time, so each read counts the cells of its
    // own interval: the last accrual (-1 none), whether the link carried
    // cells since, and the fractions of a cell carried over per counter.
    std::array<int64_t, 4> accruedNs_{};
    std::array<bool, 4> carrying_{};
    std::array<std::array<double, 6>, 4> carry_{};
    std::array<std::array<uint32_t, 31>, 4> tc_{};
    std::array<std::array<uint32_t, 31>, 4> mac_{};
    std::vector<LineCell> cells_;
    // The far end's own requests waiting for an answer: (vpi, vci, type).
    std::map<std::array<int, 3>, int> pending_;
    RequestStats reqStats_;
    unsigned answered_ = 0;
    uint64_t reqGen_ = 0;
    uint64_t tickId_ = 0;
};

// Registers the far end's scenario keys, faults, trace kinds and anomalies.
void declareFarEnd(ModuleSim& sim);

}  // namespace sim
