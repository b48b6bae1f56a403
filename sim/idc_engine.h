// The simulated chip's interface controller: the command engine behind the
// MPI FIFOs once the controller has booted.
//
// Every command that passes the chip's message check (trx4_chip.cpp) comes
// here. A table by id gives its exact payload length, whether only the ATM
// firmware knows it, and its handler; the answer is an acknowledgement (id +
// 0x200, the command's tcid, a result code, a payload only when positive)
// 1 ms after the command was taken, and the events it causes 1 ms after that.
// The per-link model holds what the commands built so far change: the raw
// link state (0 after boot) and the port subtype (CPE after boot).
//
// Faults, scenario key and trace kind: see sim/README.md ("The interface
// controller"). Every call runs under the simulator's lock.
#pragma once

#include "far_end.h"
#include "line_counters.h"
#include "line_physics.h"
#include "trx4_chip.h"

#include <stdint.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace sim {

class IdcEngine : public Trx4Chip::Controller {
public:
    IdcEngine(ModuleSim& sim, Trx4Chip& chip);

    void command(Trx4Chip& chip, const Trx4Chip::Command& cmd) override;
    void booted(Trx4Chip& chip) override;

    // --- test API -------------------------------------------------------------
    // Time from taking a command to its acknowledgement, for one id or, with
    // id -1, for every id without a setting of its own.
    void setAckDelayNs(int id, int64_t ns);
    // Puts an unsolicited message on the MPI egress after delayNs: events,
    // stray acknowledgements and command-type ids alike.
    void inject(uint16_t id, const std::vector<uint8_t>& payload, uint8_t rc = 0, uint16_t tcid = 0x7FF,
                int64_t delayNs = 0);

    struct Link {
        uint32_t state = 0;       // raw link state
        uint32_t subtype = 0;     // port subtype
        bool dataPath = false;    // CMD_LINKCONTROL enabled transmit and receive
        // What the configuration commands stored (0x160 clears them).
        bool hasSpan = false;     // a span profile, its own or the group's
        uint32_t minRate = 0, maxRate = 0;  // bit/s
        uint32_t transMode = 0;   // 1 annex B/G
        uint32_t capList = 0;     // 0 new, 1 old, 2 automatic
        uint32_t lineProbe = 0;
        uint32_t iop = 0;         // IDC_IOP_Mode: 1 towards a non-standard far end
        uint32_t loop = 0;        // TC layer loop mode
        uint32_t alarmLoopAtt = 0, alarmSnr = 0;
        uint32_t refClockIn = 0;
        uint32_t alarmMask = 0;
        uint32_t eoc = 0;         // EOC control
        uint32_t statusPeriod = 0;
    };

    // --- the lines (line_model.cpp) -------------------------------------------
    // The far end on one pair.
    struct Partner {
        enum Mode { Efm, Atm, AtmMpair, Ima };
        int role = -1;            // -1 opposite of the tester, 0 STU-C, 1 STU-R
        Mode mode = Efm;
        int pairs = 4;            // wired pairs from pair 0
        int annex = 1;            // 0 A, 1 B
        int minKbps = 192, maxKbps = 5696;
        int caplist = 0;          // 0 any, 1 old, 2 new
        bool nonstd = false;
        int64_t coRetryNs = 0;    // an STU-C partner's retry period
    };
    // Durations of the training phases (ns).
    struct Timing {
        int64_t start, hs, lp, act, eoc, noprobe;
    };
    // Sets the far end of each pair (nothing: no far end on that pair).
    void setPartners(const std::array<std::optional<Partner>, 4>& partners);
    void setPartnerPower(bool on);
    void setLine(int pair, const LinePair& line);
    void setTiming(const Timing& t);
    // -1: a tester STU-R link that fell to 0 never listens again.
    void setCpeRelistenNs(int64_t ns);
    // Line events: a drop of a link in training or data (0x688 {n, 1} first
    // when in data), a cut pair (no far end until restored).
    void drop(int pair, uint32_t cond, uint32_t reason);
    void cutLine(int pair, bool cut);
    // What the pair trained to (valid while it is in data).
    LineResult pairResult(int pair) const;
    // The bonded group from the last 0x030 (empty: single pairs), IMA mode.
    std::vector<unsigned> group() const;
    bool imaMode() const;
    // What the model holds (read under the simulator's lock, so a test may
    // ask while the engine's threads run).
    Link link(int n) const;
    std::vector<uint8_t> vendorInfo() const;
    // Commands taken since the controller booted.
    unsigned commandsTaken() const;
    // Moves a link to a raw state and sends its link-state event {link,
    // state, cond, reason} when the state changes (the line model's and the
    // tests' way to move a line).
    void forceState(unsigned link, uint32_t state, uint32_t cond = 0, uint32_t reason = 0);
    // Sets a link's port subtype (choices: kPortSubtypeCo / kPortSubtypeCpe).
    void setPortSubtype(unsigned link, uint32_t subtype);
    // The status readouts of the lines (0x162, 0x164, 0x165) and their model.
    LineCounters& counters() { return *counters_; }
    const LineCounters& counters() const { return *counters_; }
    // The far end's EOC, ATM cells and counters (far_end.cpp).
    FarEnd& far() { return *far_; }

    // The command engine of a simulator's chip, if it has one.
    static IdcEngine* of(ModuleSim& sim);

private:
    // What a handler decides: result code, acknowledgement payload, events.
    struct Answer {
        uint8_t rc = 0;
        std::vector<uint8_t> payload;
        std::vector<std::vector<uint8_t>> events;
    };
    using Handle = void (IdcEngine::*)(const Trx4Chip::Command& cmd, Answer& a);
    struct Row {
        uint16_t id;
        uint16_t payload; // exact bytes after the header (the most, with minPayload)
        bool atmOnly;     // refused (RC_DENIED) under the EFM strap
        bool linkNo;      // word 0 is a link number (0-3)
        Handle handle;
        uint16_t minPayload = 0; // not 0: any length from this to payload
    };
    static const Row kTable[];

    void positive(const Trx4Chip::Command& cmd, Answer& a);
    void vendorInformation(const Trx4Chip::Command& cmd, Answer& a);
    void linkControl(const Trx4Chip::Command& cmd, Answer& a);
    void pmdReset(const Trx4Chip::Command& cmd, Answer& a);
    void pmdControl(const Trx4Chip::Command& cmd, Answer& a);
    void pmdStatusGet(const Trx4Chip::Command& cmd, Answer& a);
    void pmdParamGet(const Trx4Chip::Command& cmd, Answer& a);
    void pmdLinkStateGet(const Trx4Chip::Command& cmd, Answer& a);
    void iopMode(const Trx4Chip::Command& cmd, Answer& a);
    void atmLinkModify(const Trx4Chip::Command& cmd, Answer& a);
    void portSubtype(const Trx4Chip::Command& cmd, Answer& a);
    void alarmConfig(const Trx4Chip::Command& cmd, Answer& a);
    void spanProfile(const Trx4Chip::Command& cmd, Answer& a);
    void refClock(const Trx4Chip::Command& cmd, Answer& a);
    void loopControl(const Trx4Chip::Command& cmd, Answer& a);
    void inventory(const Trx4Chip::Command& cmd, Answer& a);
    void featureString(const Trx4Chip::Command& cmd, Answer& a);
    void alarmControl(const Trx4Chip::Command& cmd, Answer& a);
    void eocControl(const Trx4Chip::Command& cmd, Answer& a);
    void eocStatusRequest(const Trx4Chip::Command& cmd, Answer& a);
    void eocMessage(const Trx4Chip::Command& cmd, Answer& a);
    void atmInsertExtract(const Trx4Chip::Command& cmd, Answer& a);
    void atmCellInsert(const Trx4Chip::Command& cmd, Answer& a);
    void atmPmParamGet(const Trx4Chip::Command& cmd, Answer& a);
    void dbgCounterRead(const Trx4Chip::Command& cmd, Answer& a);
    void leftData(unsigned link);
    friend class FarEnd;

    void setState(unsigned link, uint32_t state, Answer& a);

    // The line model (line_model.cpp).
    using Unit = std::vector<unsigned>;
    Unit unitOf(unsigned link) const;
    Unit masterTargets(unsigned link) const;  // the group on its master, else the link
    bool co(unsigned link) const;
    void startTraining(unsigned link, uint32_t lc, Answer& a);
    void resetLine(unsigned link, Answer& a);
    void change(unsigned link, uint32_t state, uint32_t cond = 0, uint32_t reason = 0);
    void after(const Unit& unit, int64_t ns, const char* what, std::function<void()> fn);
    void cancelTimers(const Unit& unit);
    const Partner* partnerFor(const Unit& unit) const;
    void tryHandshake(unsigned link);
    void handshake(const Unit& unit);
    void toData(const Unit& unit, const std::vector<LineResult>& results);
    void fail(const Unit& unit, uint32_t cond, uint32_t reason);
    void updateIma();
    void event(std::vector<uint8_t> msg);
    void answer(const Trx4Chip::Command& cmd, Answer a);
    void emit(const char* what, std::vector<uint8_t> msg, int64_t delayNs, bool viaBridge);
    int64_t ackDelay(uint16_t id) const;

    ModuleSim& sim_;
    Trx4Chip& chip_;
    std::array<Link, 4> links_{};
    // The line model's state.
    std::array<uint64_t, 4> gen_{};       // a link's timers run only while this is unchanged
    std::array<int, 4> attempts_{};       // handshakes tried since the link was started
    std::vector<unsigned> group_;         // bonded m-pair group, master first
    bool imaMode_ = false;
    bool mpairUp_ = false;
    std::array<std::optional<Partner>, 4> partners_{};
    bool partnersSet_ = false;            // a scenario or test gave the far end
    bool partnerPower_ = true;
    std::array<bool, 4> cut_{};
    std::array<LinePair, 4> lines_{};
    std::array<LineResult, 4> results_{};
    Timing timing_{};
    int64_t cpeRelistenNs_ = 0;
    std::optional<ImaInputs> imaSent_;
    std::vector<uint8_t> vendor_;
    std::map<int, int64_t> ackDelayNs_;
    unsigned taken_ = 0;
    std::unique_ptr<LineCounters> counters_;
    std::unique_ptr<FarEnd> far_;
};

// Makes the command engine the controller of the simulator's TRX4 chip and
// registers its faults, anomaly, trace kind and scenario key.
void installIdcEngine(ModuleSim& sim);
// Registers the line model's scenario keys and anomaly (line_model.cpp).
void declareLineModel(ModuleSim& sim);

}  // namespace sim
