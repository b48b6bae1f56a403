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

#include "line_counters.h"
#include "trx4_chip.h"

#include <stdint.h>

#include <array>
#include <map>
#include <memory>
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
    };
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
        uint16_t payload; // exact bytes after the header
        bool atmOnly;     // refused (RC_DENIED) under the EFM strap
        bool linkNo;      // word 0 is a link number (0-3)
        Handle handle;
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

    void setState(unsigned link, uint32_t state, Answer& a);
    void answer(const Trx4Chip::Command& cmd, Answer a);
    void emit(const char* what, std::vector<uint8_t> msg, int64_t delayNs, bool viaBridge);
    int64_t ackDelay(uint16_t id) const;

    ModuleSim& sim_;
    Trx4Chip& chip_;
    std::array<Link, 4> links_{};
    std::vector<uint8_t> vendor_;
    std::map<int, int64_t> ackDelayNs_;
    unsigned taken_ = 0;
    std::unique_ptr<LineCounters> counters_;
};

// Makes the command engine the controller of the simulator's TRX4 chip and
// registers its faults, anomaly, trace kind and scenario key.
void installIdcEngine(ModuleSim& sim);

}  // namespace sim
