// The simulated TRX4 chip behind the host registers: the MPI message FIFOs,
// the SCI bridge with its units (transport to the interface controller, the
// DSL and controller register shells with their RAMs, the auxiliary
// registers), the firmware checks and boot, and a minimal interface
// controller that answers every command with a positive acknowledgement.
//
// It is the module's chip model (ModuleSim::setChipModel); every call runs
// under the simulator's lock and every delay is a scheduled simulator event.
// Trace kinds, anomalies, faults and scenario keys are listed in sim/README.md.
#pragma once

#include "module_sim.h"

#include <stdint.h>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Firmware sections the RAM frames and CRC checks are counted under.
enum class FwSection { LdspCode = 0, LdspData = 1, IdcCode = 2, IdcData = 3, IdcBoot = 4 };
const char* fwSectionName(FwSection s);

// An IDC message: header (payload length in words, id, tcid, rc) and payload.
std::vector<uint8_t> idcMessage(uint16_t id, uint16_t tcid, uint8_t rc, const std::vector<uint8_t>& payload);

class Trx4Chip : public ChipModel {
public:
    explicit Trx4Chip(ModuleSim& sim);

    uint8_t readReg(unsigned n) override;
    void writeReg(unsigned n, uint8_t value) override;
    void onResetAssert() override;
    void onResetRelease(unsigned strap, bool strapValid) override;

    // An IDC command handler: gets the command (header and payload) and the
    // path it came by; answers with reply(), or not at all. The default
    // handler acknowledges 1 ms after the command was taken.
    struct Command {
        uint16_t id;
        uint16_t tcid;
        std::vector<uint8_t> bytes;  // the whole message
        bool viaBridge;
    };
    using Handler = std::function<void(Trx4Chip& chip, const Command& cmd)>;
    // A handler for one id takes precedence over the command engine.
    void setHandler(uint16_t id, Handler h);

    // The interface controller's command engine: it gets every command that
    // passed the message check and no handler took, and hears when the
    // controller has booted (before EVT_INITIALIZATIONCOMPLETE goes out).
    class Controller {
    public:
        virtual ~Controller() = default;
        virtual void command(Trx4Chip& chip, const Command& cmd) = 0;
        virtual void booted(Trx4Chip& chip) = 0;
    };
    void setController(std::unique_ptr<Controller> c);
    Controller* controller() const { return controller_.get(); }

    // Reasons ALM_PROTOCOLVIOLATION carries for a malformed host message.
    enum ProtocolViolation : uint32_t { kMsgTooShort = 1, kMsgLengthField = 2, kMsgNotCommand = 3 };

    // Uses one strike of fault when it is armed for this value of param
    // (a parameter of -1 or none: any value); its parameters, or nothing.
    std::optional<FaultParams> strikeFor(const std::string& fault, const char* param, int64_t value);
    // Schedules fn after delayNs; a chip reset in between cancels it.
    void later(int64_t delayNs, const std::string& what, std::function<void()> fn);
    // The mode strap latched at the last reset release (1 EFM, 4 ATM).
    unsigned strap() const { return strap_; }
    // Sends an IDC message to the host after delayNs: on the MPI egress, or
    // over the SCI transport when viaBridge.
    void sendMessage(const std::vector<uint8_t>& msg, int64_t delayNs, bool viaBridge = false);
    // The acknowledgement of cmd with rc and payload, after delayNs.
    void acknowledge(const Command& cmd, uint8_t rc, const std::vector<uint8_t>& payload, int64_t delayNs);

    // Injection: a raw chip-to-host SCI frame; a raw egress message whose
    // MPI_EFSTAT reads `words` (over-long, stale, unsolicited messages).
    void injectSciFrame(const std::vector<uint8_t>& frame);
    void injectEgress(const std::vector<uint8_t>& bytes, unsigned words);

    // What the host sent: its transport ACK/NAK frames and every IDC message
    // taken from the MPI ingress or the SCI transport.
    const std::vector<std::vector<uint8_t>>& hostTransportAcks() const { return hostAcks_; }
    const std::vector<std::vector<uint8_t>>& hostMessages() const { return hostMessages_; }

    // RAM frames received per section since the last reset.
    unsigned ramFrames(FwSection s) const { return ramFrames_[static_cast<size_t>(s)]; }
    bool idcRunning() const { return idcRunning_; }
    unsigned egressOverflows() const { return egressOverflows_; }
    uint32_t auxRegister(uint8_t reg) const { return aux_[reg]; }

    // The chip model of a simulator, if it is this one.
    static Trx4Chip* of(ModuleSim& sim);

private:
    struct Shell {
        bool dsl;
        std::vector<uint8_t> code;  // RAMs in image byte order
        std::vector<uint8_t> data;
        bool dataSelected = false;
        bool protect = false;
        bool valid = false;
        uint32_t fwctrl = 0;
        uint32_t regs41 = 0;  // FWDTPNT / FWGP1
        uint32_t regs61 = 0;  // FWSTART / FWGP2
        // Checked since the last write, per RAM; highest byte written + 1.
        bool checked[2] = {false, false};
        bool written[2] = {false, false};
        uint32_t highest[2] = {0, 0};
    };
    struct EgressMsg {
        std::deque<uint8_t> bytes;
        unsigned words;         // what MPI_EFSTAT announces
        unsigned consumed = 0;  // bytes the host has read
    };
    struct RxFrame {
        std::vector<uint8_t> bytes;
        size_t at = 0;  // first byte of the chunk being presented
    };

    void reset();

    // SCI, host to chip.
    void hostFrameDone();
    void deliverHostFrame(const std::vector<uint8_t>& f);
    void aux(const std::vector<uint8_t>& f);
    void shellCommand(Shell& sh, const std::vector<uint8_t>& f);
    void shellReply(const Shell& sh, bool ok, uint8_t err, const uint32_t* value, int64_t delayNs);
    void crcCheck(Shell& sh);
    uint32_t crcOf(const Shell& sh, bool data) const;
    FwSection sectionOf(const Shell& sh, bool data) const;
    void tryBoot();
    void transportFrame(const std::vector<uint8_t>& f);
    void transportSendNext();
    void transportTransmit();
    void transportResend();

    // SCI, chip to host.
    void queueFrame(const std::vector<uint8_t>& f, const std::string& kind);
    void presentChunk();
    void endPool();
    void dropReceiveFrame();

    // MPI and the interface controller.
    void takeIngress();
    void processMessage(const std::vector<uint8_t>& m, bool viaBridge);
    void pushEgress(const std::vector<uint8_t>& m, unsigned words);
    std::string describeMessage(const std::vector<uint8_t>& m) const;
    uint8_t eintLevel() const;

    ModuleSim& sim_;
    std::array<uint8_t, 32> regs_{};
    uint64_t generation_ = 0;

    // SCI transmitter (host to chip) and receiver (chip to host).
    std::vector<uint8_t> txFrame_;
    unsigned txChunk_ = 0;
    std::deque<RxFrame> rxFrames_;
    std::deque<uint8_t> pool_;
    bool presenting_ = false;
    size_t chunkLen_ = 0;
    unsigned reportLen_ = 0;

    // Units.
    std::array<uint32_t, 256> aux_{};
    bool sciMode_ = false;
    Shell dsl_;
    Shell ctrl_;
    unsigned rsNegativeSeen_ = 0;
    bool rsNegativeStruck_ = false;
    std::array<unsigned, 5> ramFrames_{};

    // Transport: last host bit seen, chip messages waiting for a host ACK.
    int hostBit_ = -1;
    int chipBit_ = 0;
    std::deque<std::vector<uint8_t>> tpOut_;
    unsigned tpTries_ = 0;
    uint64_t tpGeneration_ = 0;
    bool tpWaiting_ = false;

    // MPI.
    std::vector<uint8_t> ingress_;
    std::deque<EgressMsg> egress_;
    unsigned egressOverflows_ = 0;
    unsigned mpiConMismatch_ = 0;

    // Boot.
    unsigned strap_ = 0;
    bool strapValid_ = false;
    bool idcRunning_ = false;
    bool booting_ = false;
    std::map<uint16_t, Handler> handlers_;
    std::unique_ptr<Controller> controller_;

    std::vector<std::vector<uint8_t>> hostAcks_;
    std::vector<std::vector<uint8_t>> hostMessages_;
};

// Makes the TRX4 chip the simulator's chip model (the module does this at
// power-on) and registers its trace kinds, anomalies, faults and scenario keys.
void installTrx4Chip(ModuleSim& sim);

}  // namespace sim
