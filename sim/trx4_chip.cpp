/*
 * Models the transceiver chip as the host sees it: registers, firmware RAM behind two register
 * shells, and a controller that trades messages with the host. Host writes build either an SCI
 * frame, which hostFrameDone() routes by unit address, or an ingress message, which takeIngress()
 * hands over; both message paths meet in processMessage(). Answers go out through later(), so they
 * take simulated time and die with a reset, and a command's answer returns the way it came, by
 * egress FIFO or by transport. The controller runs only after tryBoot() finds both images valid.
 * Faults are struck at the point where they change behaviour.
 */
#include "trx4_chip.h"

#include "choices.h"
#include "drv_trx4_api.h"
#include "lib_dsl_chip_msg.h"
#include "trx4_wire.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace sim {

namespace c = choices;

namespace {

// Simulator time is in nanoseconds, while fault parameters and scenario times are given in ms: 30
// becomes 30,000,000.
constexpr int64_t kMs = 1000 * 1000;

// The width is a minimum, padded with zeros: hex(5, 3) gives 005. The widths used here go up to 8,
// which fits the 16-byte buffer.
std::string hex(unsigned v, int width)
{
    char b[16];
    snprintf(b, sizeof b, "%0*X", width, v);
    return b;
}

// Cuts after max bytes to keep trace lines short: a 14-byte frame shows its first 12 bytes and
// then the two dots.
std::string bytesText(const std::vector<uint8_t>& b, size_t max = 12)
{
    std::string s;
    for (size_t i = 0; i < b.size() && i < max; ++i)
        s += (i ? " " : "") + hex(b[i], 2);
    if (b.size() > max)
        s += " ..";
    return s;
}

// Looks at the low nibble alone, so a full address with F in the high nibble and a bare unit
// number give the same name.
const char* unitName(uint8_t unit)
{
    switch (unit & 0x0F) {
    case TRX4_ADR_IDC_CTRLR: return "transport";
    case TRX4_ADR_RAMSHELL: return "dsl-shell";
    case TRX4_ADR_IDC_RAMSHELL: return "ctrl-shell";
    case TRX4_ADR_AUX: return "aux";
    case TRX4_ADR_PAMDSL_0:
    case TRX4_ADR_PAMDSL_1:
    case TRX4_ADR_PAMDSL_2:
    case TRX4_ADR_PAMDSL_3: return "line-engine";
    default: return "unknown";
    }
}

// Codes 0x40 to 0x61 reach differently named registers in the two shells, hence the dsl argument.
// shellCommand() keeps them in the same two fields, regs41 and regs61, for either shell.
const char* shellCmdName(uint8_t cmd, bool dsl)
{
    switch (cmd) {
    case CMD_RD_REG_RS_FWCTRL: return "read FWCTRL";
    case CMD_WR_REG_RS_FWCTRL: return "write FWCTRL";
    case CMD_RD_RAM_RS: return "read RAM";
    case CMD_WR_RAM_RS: return "write RAM";
    case CMD_RD_REG_RS_FWCRC: return "read FWCRC";
    case 0x40: return dsl ? "read FWDTPNT" : "read FWGP1";
    case 0x41: return dsl ? "write FWDTPNT" : "write FWGP1";
    case 0x60: return dsl ? "read FWSTART" : "read FWGP2";
    case 0x61: return dsl ? "write FWSTART" : "write FWGP2";
    default: return "unknown command";
    }
}

std::string messageName(uint16_t id)
{
    char name[64];
    Trx4_TraceMessageNameGet(id, name);
    return name;
}


}  // namespace

// The payload must be a whole number of 32-bit words. The length field rounds down while the bytes
// are copied in full, so 6 bytes would be sent with words = 1 and the two would disagree.
std::vector<uint8_t> idcMessage(uint16_t id, uint16_t tcid, uint8_t rc, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> m(trx4wire::kIdcHeaderSize + payload.size());
    trx4wire::IdcHeader h;
    h.id = id;
    h.words = static_cast<uint8_t>(payload.size() / 4);
    h.tcid = tcid;
    h.rc = rc;
    trx4wire::encodeHeader(h, m.data());
    std::copy(payload.begin(), payload.end(), m.begin() + trx4wire::kIdcHeaderSize);
    return m;
}

const char* fwSectionName(FwSection s)
{
    switch (s) {
    case FwSection::LdspCode: return "ldsp-code";
    case FwSection::LdspData: return "ldsp-data";
    case FwSection::IdcCode: return "idc-code";
    case FwSection::IdcData: return "idc-data";
    case FwSection::IdcBoot: return "idc-boot";
    }
    // The switch covers each enumerator, so this is reached only by a value cast from outside the
    // enumeration.
    return "?";
}

// The RAMs must have their final size before reset() runs, because it fills whatever size it
// finds. The dsl sizes are counted in 32-bit words, the controller sizes in bytes.
Trx4Chip::Trx4Chip(ModuleSim& sim) : sim_(sim)
{
    dsl_.dsl = true;
    ctrl_.dsl = false;
    dsl_.code.resize(c::kLdspCodeWords * 4);
    dsl_.data.resize(c::kLdspDataWords * 4);
    ctrl_.code.resize(c::kIdcProgramBytes);
    ctrl_.data.resize(c::kIdcDataBytes);
    reset();
}

// Gives null when the installed model is of another type, so a caller has to test the result.
Trx4Chip* Trx4Chip::of(ModuleSim& sim) { return dynamic_cast<Trx4Chip*>(sim.chipModel()); }

// --- reset ---------------------------------------------------------------------

void Trx4Chip::onResetAssert() { reset(); }

// The strap is sampled here alone and reset() leaves it as it is. tryBoot() reads the stored value
// much later, when the host starts the controller.
void Trx4Chip::onResetRelease(unsigned strap, bool strapValid)
{
    strap_ = strap;
    strapValid_ = strapValid;
}

// Runs at construction, on an asserted reset and from the chip_reset fault. Handlers, the
// controller object, the strap and the records of host messages and acknowledgements stay;
// everything the chip itself would forget is set back.
void Trx4Chip::reset()
{
    // Orphans every action planned through later(): a callback that carries the old number does
    // nothing when its time comes.
    ++generation_;
    regs_.fill(0);
    regs_[MPI_CON] = c::kMpiConReset;
    regs_[SCI_INT] = c::kSciIntReset;
    txFrame_.clear();
    txChunk_ = 0;
    rxFrames_.clear();
    pool_.clear();
    presenting_ = false;
    reportLen_ = 0;
    aux_.fill(0);
    sciMode_ = false;
    for (Shell* sh : {&dsl_, &ctrl_}) {
        // RAM comes up holding whatever it held: seeded noise.
        for (auto* ram : {&sh->code, &sh->data})
            for (size_t i = 0; i < ram->size(); i += 8) {
                // One draw fills eight bytes, and the inner bound copes with a size that is no
                // multiple of 8. Each reset advances the generator, so changing the loop order or
                // a RAM size changes what a seeded run sees afterwards.
                uint64_t v = sim_.random();
                for (size_t k = 0; k < 8 && i + k < ram->size(); ++k)
                    (*ram)[i + k] = static_cast<uint8_t>(v >> (8 * k));
            }
        sh->dataSelected = false;
        sh->protect = false;
        sh->valid = false;
        sh->fwctrl = 0;
        sh->regs41 = 0;
        sh->regs61 = 0;
        for (int k = 0; k < 2; ++k) {
            sh->checked[k] = false;
            sh->written[k] = false;
            sh->highest[k] = 0;
        }
    }
    rsNegativeSeen_ = 0;
    rsNegativeStruck_ = false;
    ramFrames_.fill(0);
    // -1 equals neither sequence bit, so the first host transport message after a reset counts as
    // new whichever bit it carries.
    hostBit_ = -1;
    chipBit_ = 0;
    tpOut_.clear();
    tpTries_ = 0;
    tpWaiting_ = false;
    ingress_.clear();
    egress_.clear();
    egressOverflows_ = 0;
    mpiConMismatch_ = 0;
    idcRunning_ = false;
    booting_ = false;
}

void Trx4Chip::later(int64_t delayNs, const std::string& what, std::function<void()> fn)
{
    // Whatever the chip had planned dies with a reset.
    uint64_t gen = generation_;
    // The number is captured by value and compared at run time. The lambda also holds this, so the
    // chip object must outlive what it has scheduled.
    sim_.schedule(delayNs, what, [this, gen, fn = std::move(fn)] {
        if (gen == generation_)
            fn();
    });
}

// Peeks first and strikes only on a match, so an event the fault was not meant for does not use up
// a strike. A negative or absent parameter matches any value: crc_mismatch with section 2 passes
// over a check of section 0, with -1 it hits it.
std::optional<FaultParams> Trx4Chip::strikeFor(const std::string& fault, const char* param, int64_t value)
{
    auto p = sim_.faults().peek(fault, sim_.now());
    if (!p)
        return std::nullopt;
    auto it = p->find(param);
    if (it != p->end() && it->second >= 0 && it->second != value)
        return std::nullopt;
    return sim_.strike(fault, std::string(param) + " " + std::to_string(value));
}

// --- host registers --------------------------------------------------------------

uint8_t Trx4Chip::eintLevel() const
{
    // Worked out from the present state at each read, never latched: a bit falls by itself once
    // the egress queue is drained or the SCI cause is cleared or masked.
    uint8_t v = 0;
    if (!egress_.empty())
        v |= MPI_MPINT_INTIDC;
    if (regs_[SCI_INT] & regs_[SCI_INTEN] & 0x0F)
        v |= MPI_MPINT_INTSCI;
    return v;
}

// Several reads change state: the two egress registers consume a byte and MPI_CON may use up a
// faulty read. A debugging aid that reads registers through here would disturb the host's view.
uint8_t Trx4Chip::readReg(unsigned n)
{
    switch (n) {
    case MPI_CON:
        // Only the value returned is wrong, with the HOLD bit inverted; the stored register stays
        // right. With tries = 2 the next two reads differ and the third agrees.
        if (mpiConMismatch_) {
            --mpiConMismatch_;
            return static_cast<uint8_t>(regs_[MPI_CON] ^ MPI_CON_HOLD);
        }
        return regs_[MPI_CON];
    case MPI_EGRESS: {
        if (egress_.empty()) {
            sim_.anomaly("chip_egress_empty", "MPI_EGRESS read with no message waiting");
            return 0;
        }
        EgressMsg& m = egress_.front();
        uint8_t b = 0;
        if (!m.bytes.empty()) {
            b = m.bytes.front();
            m.bytes.pop_front();
        }
        ++m.consumed;
        // The message leaves the queue with its last byte, so the next read already starts the
        // following message. There is no separate acknowledgement by the host.
        if (m.bytes.empty())
            egress_.pop_front();
        return b;
    }
    case MPI_EFSTAT: {
        if (egress_.empty())
            return 0;
        // Struck after the empty test, so the fault is spent only when a message is really
        // waiting.
        if (sim_.strike("efstat_zero"))
            return 0;
        const EgressMsg& m = egress_.front();
        // A word counts as left until its fourth byte is read: with words = 2 the result is 2
        // after three bytes and 1 after four. The comparison keeps it at 0 when more bytes were
        // queued than words announced, where the unsigned subtraction would wrap.
        unsigned left = m.words > m.consumed / 4 ? m.words - m.consumed / 4 : 0;
        return static_cast<uint8_t>(left & MPI_EFSTAT_WORDS);
    }
    case MPI_EINT:
        return eintLevel();
    case SCI_EGRESS:
        if (pool_.empty()) {
            sim_.anomaly("sci_pool_empty", "SCI_EGRESS read with no byte in the receive pool");
            return 0;
        }
        {
            uint8_t b = pool_.front();
            pool_.pop_front();
            return b;
        }
    // The frame length is split into 8 low and 4 high bits: 300 (0x12C) reads as 0x2C here and
    // 0x01 from the high register.
    case SCI_REPORT_L:
        return static_cast<uint8_t>(reportLen_ & 0xFF);
    case SCI_REPORT_H:
        return static_cast<uint8_t>((reportLen_ >> 8) & 0x0F);
    default:
        return regs_[n & 31];
    }
}

// Cases that return have dealt with the value themselves. Only those that break reach the store at
// the end, so a new register with side effects must choose deliberately between the two.
void Trx4Chip::writeReg(unsigned n, uint8_t v)
{
    switch (n) {
    case MPI_CON:
        if (auto p = sim_.strike("mpi_con_mismatch"))
            mpiConMismatch_ = static_cast<unsigned>((*p)["tries"]);
        if (v & MPI_CON_TXFFLU)
            ingress_.clear();
        if (v & MPI_CON_RXFFLU)
            egress_.clear();
        // The flush bits act once, on the write, and are left out of the stored value so that they
        // do not read back as set.
        regs_[MPI_CON] = static_cast<uint8_t>(v & ~(MPI_CON_TXFFLU | MPI_CON_RXFFLU));
        sim_.note("mpi", "MPI_CON <- " + hex(v, 2));
        return;
    case MPI_EGRESS:
    case MPI_EFSTAT:
    case MPI_EINT:
    case SCI_EGRESS:
    case SCI_REPORT_L:
    case SCI_REPORT_H:
        return;  // read-only or level-triggered
    case MPI_INGRESS:
        // The excess byte is dropped and the first 132 stay, so the message is later judged on
        // what fitted.
        if (ingress_.size() >= TRX4_MSG_SIZE) {
            sim_.anomaly("chip_ingress_overflow", "MPI_INGRESS written past 132 bytes");
            return;
        }
        ingress_.push_back(v);
        return;
    // Bit 0 hands the ingress bytes over and stays set until takeIngress() clears it, which is how
    // the host can tell that the message was taken. Before the controller runs nothing is
    // scheduled; the boot callback picks the message up.
    case MPI_IINT:
        if (!(v & 1))
            return;
        regs_[MPI_IINT] |= 1;
        if (sim_.strike("chip_reset", "before the message was taken")) {
            reset();
            // reset() has just zeroed the registers and dropped the message. The bit is set again
            // so that the host still sees its hand-over as pending.
            regs_[MPI_IINT] |= 1;
            return;
        }
        if (sim_.strike("ingress_stuck"))
            return;
        if (idcRunning_)
            later(c::kIngressTakeNs, "chip takes ingress", [this] { takeIngress(); });
        return;
    case SCI_INGRESS:
        // txChunk_ counts bytes since the last XTF, txFrame_ gathers the whole frame. A 100-byte
        // frame takes 64 bytes, XTF, 36 bytes, then XTF with XME.
        if (txChunk_ >= SCI_POOL_SIZE) {
            regs_[SCI_INT] |= SCI_INTERRUPT_XDOV;
            sim_.anomaly("sci_xdov", "more than 64 bytes written to SCI_INGRESS before XTF");
            return;
        }
        txFrame_.push_back(v);
        ++txChunk_;
        return;
    // The bits are independent and may come together. If RRES and RMC are both set, the frame is
    // dropped first and endPool() then finds nothing presented and returns.
    case SCI_CTRL_L:
        if (v & SCI_CTRL_XRES) {
            txFrame_.clear();
            txChunk_ = 0;
        }
        if (v & SCI_CTRL_RRES)
            dropReceiveFrame();
        if (v & SCI_CTRL_RMC)
            endPool();
        return;
    case SCI_CTRL_H:
        // XPR falls at once and returns after the time the chunk needs on the wire, so a full
        // 64-byte chunk takes 64 byte times. XME has an effect only together with XTF; the frame
        // is then handled immediately and the delays sit in the replies.
        if (v & SCI_CTRL_HIGH_XTF) {
            regs_[SCI_INT] &= static_cast<uint8_t>(~SCI_INTERRUPT_XPR);
            unsigned bytes = txChunk_;
            txChunk_ = 0;
            if (!sim_.strike("sci_xpr_stuck"))
                later(c::kSciByteNs * bytes, "sci XPR", [this] { regs_[SCI_INT] |= SCI_INTERRUPT_XPR; });
            if (v & SCI_CTRL_HIGH_XME)
                hostFrameDone();
        }
        return;
    // Writing a 1 clears that bit and a 0 leaves it: writing 0x01 removes bit 0 and keeps other
    // pending causes.
    case SCI_INT:
        regs_[SCI_INT] &= static_cast<uint8_t>(~v);
        return;
    // Here and in the next two cases a wrong value is reported but still stored, so the host reads
    // back what it wrote.
    case SCI_CFG_H:
        if (v != c::kSciCfgH)
            sim_.anomaly("sci_config", "SCI_CFG_H <- " + hex(v, 2) + ", the chip needs " + hex(c::kSciCfgH, 2));
        break;
    case SCI_CLKCFG:
        if (v != c::kSciClkCfg)
            sim_.anomaly("sci_config", "SCI_CLKCFG <- " + hex(v, 2) + ", the chip needs " + hex(c::kSciClkCfg, 2));
        break;
    case SCI_ACFG_2:
        if (v != TRX4_ADR_HOST)
            sim_.anomaly("sci_config", "SCI filter address <- " + hex(v, 2) + ", the host is F3");
        break;
    default:
        break;
    }
    regs_[n & 31] = v;
}

// --- SCI: host to chip -------------------------------------------------------------

void Trx4Chip::hostFrameDone()
{
    // Taking the bytes out first means that each early return below leaves an empty buffer for the
    // next frame.
    std::vector<uint8_t> f;
    f.swap(txFrame_);
    if (sim_.strike("sci_xdu", "frame of " + std::to_string(f.size()) + " bytes lost")) {
        regs_[SCI_INT] |= SCI_INTERRUPT_XDU;
        return;
    }
    // A frame starts with the source address and then the destination, whose high nibble is the
    // device and low nibble the unit. Replies from the chip have the same two bytes the other way
    // round.
    if (f.size() < 2 || f[0] != TRX4_ADR_HOST) {
        sim_.anomaly("sci_bad_source", "host frame not from F3: " + bytesText(f));
        return;
    }
    const uint8_t dest = f[1];
    if ((dest >> 4) != TRX4_DEVICE_NUMBER) {
        sim_.anomaly("sci_unknown_unit", "host frame to " + hex(dest, 2) + ": " + bytesText(f));
        return;
    }
    switch (dest & 0x0F) {
    case TRX4_ADR_IDC_CTRLR:
        transportFrame(f);
        return;
    case TRX4_ADR_RAMSHELL:
        shellCommand(dsl_, f);
        return;
    case TRX4_ADR_IDC_RAMSHELL:
        shellCommand(ctrl_, f);
        return;
    case TRX4_ADR_AUX:
        aux(f);
        return;
    case TRX4_ADR_PAMDSL_0:
    case TRX4_ADR_PAMDSL_1:
    case TRX4_ADR_PAMDSL_2:
    case TRX4_ADR_PAMDSL_3:
        sim_.note("sci", "host>chip line-engine " + hex(dest, 2) + " len " + std::to_string(f.size()) + " (ignored)");
        return;
    default:
        sim_.anomaly("sci_unknown_unit", "host frame to " + hex(dest, 2) + ": " + bytesText(f));
    }
}

// An aux frame is source, destination, register and value. The negative reply is prepared first
// and replaced only if the fault does not strike, so a refused write changes neither the register
// nor the mode.
void Trx4Chip::aux(const std::vector<uint8_t>& f)
{
    if (f.size() != 4) {
        sim_.anomaly("sci_bad_frame", "aux frame of " + std::to_string(f.size()) + " bytes");
        return;
    }
    sim_.note("sci", "host>chip aux write " + hex(f[2], 2) + " <- " + hex(f[3], 2));
    std::vector<uint8_t> reply = {0xF0 | TRX4_ADR_AUX, TRX4_ADR_HOST, TRX4_RS_REPLY_NEG, 0x01};
    if (!sim_.strike("aux_negative")) {
        aux_[f[2]] = f[3];
        // This is the gate that shellCommand() tests in strict mode. Writing any other value to
        // the register closes it again.
        if (f[2] == CMD_WR_REG_AUX_SCI_IF_MODE)
            sciMode_ = f[3] == AUX_SCI_IF_MODE_SCI;
        reply = {0xF0 | TRX4_ADR_AUX, TRX4_ADR_HOST, TRX4_RS_REPLY_POS, f[3]};
    }
    later(c::kSciReplyNs, "aux reply", [this, reply] { queueFrame(reply, "aux reply"); });
}

FwSection Trx4Chip::sectionOf(const Shell& sh, bool data) const
{
    if (sh.dsl)
        return data ? FwSection::LdspData : FwSection::LdspCode;
    return data ? FwSection::IdcData : FwSection::IdcCode;
}

uint32_t Trx4Chip::crcOf(const Shell& sh, bool data) const
{
    // The dsl CRC runs over the whole RAM, including words nobody wrote. Those hold noise after a
    // reset, so the host can predict the result only after filling the entire section.
    const std::vector<uint8_t>& ram = data ? sh.data : sh.code;
    if (sh.dsl)
        return trx4wire::crc32(ram.data(), ram.size());
    // The controller checks what was loaded: code from 0x8000, data from 0,
    // each up to the highest byte written.
    uint32_t from = data ? 0 : CODE_RAM_OFFSET;
    uint32_t to = sh.highest[data ? 1 : 0];
    // Covers a section with nothing written, or code written only below 0x8000. Without it the
    // unsigned difference would wrap. With a highest end of 0x8010 the CRC covers 16 bytes.
    if (to <= from)
        return trx4wire::crc32(nullptr, 0);
    return trx4wire::crc32(ram.data() + from, to - from);
}

// Without a value the reply has 4 bytes, the last being 0 or the error code. With one it has 7,
// the value starting at byte 3 over that zero. It is copied now, so a register that changes before
// delayNs has passed does not alter the reply.
void Trx4Chip::shellReply(const Shell& sh, bool ok, uint8_t err, const uint32_t* value, int64_t delayNs)
{
    const uint8_t unit = static_cast<uint8_t>(0xF0 | (sh.dsl ? TRX4_ADR_RAMSHELL : TRX4_ADR_IDC_RAMSHELL));
    std::vector<uint8_t> r = {unit, TRX4_ADR_HOST, static_cast<uint8_t>(ok ? TRX4_RS_REPLY_POS : TRX4_RS_REPLY_NEG),
                              ok ? uint8_t(0) : err};
    if (ok && value) {
        r.resize(7);
        trx4wire::putLe32(&r[3], *value);
    }
    later(delayNs, "shell reply", [this, r] { queueFrame(r, "shell reply"); });
}

// Byte 2 must be 0, byte 3 is the command, bytes 4 to 7 the little-endian parameter, and data may
// follow. Checks run in the order mode, shape, data length, fault, command. Once past the mode
// check each frame gets one shellReply(); an FWCTRL write with CHK brings a CRC frame on top.
void Trx4Chip::shellCommand(Shell& sh, const std::vector<uint8_t>& f)
{
    const char* shellName = sh.dsl ? "dsl-shell" : "ctrl-shell";
    if (!sciMode_ && sim_.strict()) {
        sim_.anomaly("shell_before_sci_mode",
                     std::string(shellName) + " frame before aux register A9 selected the SCI mode: no answer");
        return;
    }
    if (f.size() < TRX4_RS_HEADER_SIZE || f[2] != 0) {
        sim_.anomaly("sci_bad_frame", std::string(shellName) + " frame " + bytesText(f));
        shellReply(sh, false, 0x01, nullptr, c::kSciReplyNs);
        return;
    }
    const uint8_t cmd = f[3];
    const uint32_t param = trx4wire::getLe32(&f[4]);
    const size_t dataLen = f.size() - TRX4_RS_HEADER_SIZE;
    const bool ramWrite = cmd == CMD_WR_RAM_RS;
    // RAM writes come in large numbers and are only counted in ramFrames_; crcCheck() puts the
    // totals in the trace.
    if (!ramWrite)
        sim_.note("sci", std::string("host>chip ") + shellName + " " + shellCmdName(cmd, sh.dsl) + " " +
                             hex(param, 8) + " len " + std::to_string(f.size()));
    if (dataLen > TRX4_RS_DATA_MAX || dataLen % 4 != 0 || (dataLen && !ramWrite)) {
        sim_.anomaly("sci_bad_frame", std::string(shellName) + " " + shellCmdName(cmd, sh.dsl) + " with " +
                                          std::to_string(dataLen) + " data bytes");
        shellReply(sh, false, 0x02, nullptr, c::kSciReplyNs);
        return;
    }
    // rs_negative: the nth matching command and every retry after it (while
    // the fault has strikes left) are refused.
    if (auto p = sim_.faults().peek("rs_negative", sim_.now())) {
        int64_t want = (*p)["cmd"];
        if (want < 0 || want == cmd) {
            // With nth = 3 two matching commands pass and the third starts the refusals. Commands
            // that do not match cmd are not counted, and an nth below 1 is taken as 1. The state
            // is cleared once peek() no longer returns the fault, so a later one counts from the
            // start.
            if (!rsNegativeStruck_ && ++rsNegativeSeen_ >= static_cast<unsigned>(std::max<int64_t>(1, (*p)["nth"])))
                rsNegativeStruck_ = true;
            if (rsNegativeStruck_) {
                sim_.strike("rs_negative", std::string(shellName) + " " + shellCmdName(cmd, sh.dsl));
                shellReply(sh, false, 0x04, nullptr, c::kSciReplyNs);
                return;
            }
        }
    } else {
        rsNegativeSeen_ = 0;
        rsNegativeStruck_ = false;
    }
    // Taken before the command runs, so RAM accesses use the section chosen by an earlier FWCTRL
    // write.
    const int sel = sh.dataSelected ? 1 : 0;
    switch (cmd) {
    case CMD_RD_REG_RS_FWCTRL:
        shellReply(sh, true, 0, &sh.fwctrl, c::kSciReplyNs);
        return;
    case CMD_WR_REG_RS_FWCTRL:
        sh.fwctrl = param;
        // Writing 0 goes back to the code section and forgets both checks, but valid, protect and
        // the highest written address stay. The host has to check both sections again before it
        // sets VALID, or the anomaly below is raised.
        if (param == 0) {
            sh.dataSelected = false;
            sh.checked[0] = sh.checked[1] = false;
        } else {
            // The section switch comes first so that CHK in the same write checks the newly
            // selected section. VALID is judged before CHK runs, so a write with both bits still
            // counts that section as unchecked unless it was checked earlier.
            sh.dataSelected = (param & FWCTRL_SWITCH) != 0;
            if (param & FWCTRL_VALID) {
                for (int k = 0; k < 2; ++k)
                    if (!sh.checked[k])
                        sim_.anomaly("fw_valid_unchecked",
                                     std::string(shellName) + " set VALID with the " +
                                         fwSectionName(sectionOf(sh, k == 1)) + " section unchecked since its last write");
                // Set even after the anomaly, which only reports. Nothing but reset() takes valid
                // or protect away again.
                sh.valid = true;
                sim_.note("crc", std::string(shellName) + " image valid");
            }
            if (param & FWCTRL_PROTECT)
                sh.protect = true;
            if (param & FWCTRL_CHK)
                crcCheck(sh);
        }
        shellReply(sh, true, 0, nullptr, c::kSciReplyNs);
        return;
    case CMD_RD_RAM_RS: {
        const std::vector<uint8_t>& ram = sel ? sh.data : sh.code;
        // The parameter is a word index. It is widened to 64 bits before the arithmetic, so
        // 0xFFFFFFFF cannot wrap round to a small address; a word outside the RAM reads as 0.
        uint32_t v = (static_cast<uint64_t>(param) + 1) * 4 <= ram.size() ? trx4wire::getBe32(&ram[param * 4]) : 0;
        shellReply(sh, true, 0, &v, c::kSciReplyNs);
        return;
    }
    case CMD_WR_RAM_RS: {
        // Applies to both sections of the shell, whichever is selected, and lasts until a reset.
        if (sh.protect) {
            sim_.note("sci", std::string("host>chip ") + shellName + " write RAM refused: protected");
            shellReply(sh, false, 0x03, nullptr, c::kSciReplyNs);
            return;
        }
        std::vector<uint8_t>& ram = sel ? sh.data : sh.code;
        // Each group goes to the next word index: with param 0x2000 the second group lands in word
        // 0x2001, bytes 0x8004 to 0x8007. Frame bytes 01 02 03 04 are stored as 04 03 02 01.
        for (size_t i = 0; i < dataLen; i += 4) {
            uint64_t word = static_cast<uint64_t>(param) + i / 4;
            if ((word + 1) * 4 > ram.size())
                continue;  // past the RAM: ignored, as the chip does
            // The bridge carries each 32-bit group byte-reversed.
            for (int k = 0; k < 4; ++k)
                ram[word * 4 + k] = f[TRX4_RS_HEADER_SIZE + i + 3 - k];
            // An exclusive end that only grows: rewriting lower addresses leaves it, and so the
            // range crcOf() covers, unchanged until a reset.
            sh.highest[sel] = std::max<uint32_t>(sh.highest[sel], static_cast<uint32_t>(word * 4 + 4));
        }
        sh.written[sel] = true;
        // Any write cancels the earlier check of this section, so VALID needs a new CHK after a
        // patch.
        sh.checked[sel] = false;
        FwSection s = sectionOf(sh, sel == 1);
        // Controller code below 0x8000, that is with param under 0x2000, is counted as boot code.
        // The first word of the frame decides for the whole frame.
        if (!sh.dsl && !sel && static_cast<uint64_t>(param) * 4 < CODE_RAM_OFFSET)
            s = FwSection::IdcBoot;
        ++ramFrames_[static_cast<size_t>(s)];
        shellReply(sh, true, 0, nullptr, c::kSciReplyNs);
        return;
    }
    case CMD_RD_REG_RS_FWCRC: {
        uint32_t v = crcOf(sh, sel == 1);
        shellReply(sh, true, 0, &v, c::kSciReplyNs);
        return;
    }
    case 0x40:
        shellReply(sh, true, 0, &sh.regs41, c::kSciReplyNs);
        return;
    case 0x41:
        sh.regs41 = param;
        shellReply(sh, true, 0, nullptr, c::kSciReplyNs);
        // The positive reply is already scheduled at this point, so the host gets it even when the
        // boot is refused. It confirms the register write, not the start.
        if (!sh.dsl && param == FWGP1_RAMLOADED)
            tryBoot();
        return;
    case 0x60:
        shellReply(sh, true, 0, &sh.regs61, c::kSciReplyNs);
        return;
    case 0x61:
        sh.regs61 = param;
        shellReply(sh, true, 0, nullptr, c::kSciReplyNs);
        return;
    default:
        sim_.anomaly("sci_bad_frame", std::string(shellName) + " command " + hex(cmd, 2) + " unknown");
        shellReply(sh, false, 0x0F, nullptr, c::kSciReplyNs);
    }
}

// Handles the CHK bit. The answer is a frame of its own, separate from the reply to the FWCTRL
// write, with the CRC in bytes 3 to 6.
void Trx4Chip::crcCheck(Shell& sh)
{
    const bool data = sh.dataSelected;
    const FwSection s = sectionOf(sh, data);
    const int sec = static_cast<int>(s);
    const uint8_t unit = static_cast<uint8_t>(0xF0 | (sh.dsl ? TRX4_ADR_RAMSHELL : TRX4_ADR_IDC_RAMSHELL));
    uint32_t crc = crcOf(sh, data);
    std::string head = std::string(fwSectionName(s)) + " check after " +
                       std::to_string(ramFrames_[static_cast<size_t>(s)]) + " frames";
    if (!sh.dsl && !data)
        head += " (+" + std::to_string(ramFrames_[static_cast<size_t>(FwSection::IdcBoot)]) + " boot)";
    // Marked before the faults are tried: the chip did run the check, even if its answer is then
    // lost or falsified.
    sh.checked[data ? 1 : 0] = true;
    // Tried before the other two CRC faults and returns at once, so a check that never answers
    // does not spend a mismatch or a delay.
    if (strikeFor("crc_none", "section", sec)) {
        sim_.note("crc", head + ": no reply");
        return;
    }
    // Only the reported value is altered, with bit 0 flipped, and the RAM is untouched. Another
    // check gives the right CRC once the fault no longer applies.
    if (strikeFor("crc_mismatch", "section", sec))
        crc ^= 1;
    int64_t delay = c::kCrcReplyNs;
    // Replaces the normal reply time and is not added to it: ms = 30 means the answer comes 30 ms
    // after the check.
    if (auto p = strikeFor("crc_delay", "section", sec))
        delay = (*p)["ms"] * kMs;
    sim_.note("crc", head + ": crc " + hex(crc, 8) + " in " + std::to_string(delay / kMs) + " ms");
    std::vector<uint8_t> r = {unit, TRX4_ADR_HOST, TRX4_RS_REPLY_POS, 0, 0, 0, 0};
    trx4wire::putLe32(&r[3], crc);
    later(delay, "crc reply", [this, r] { queueFrame(r, "crc reply"); });
}

// Only the first condition that fails is named, in the order of the chain. Nothing is tried again
// later: after putting the cause right, the host must write FWGP1 again.
void Trx4Chip::tryBoot()
{
    std::string why;
    if (!ctrl_.valid)
        why = "the IDC image is not valid";
    else if (!dsl_.valid)
        why = "the LDSP image is not valid";
    else if (!dsl_.protect)
        why = "the LDSP image is not protected";
    else if (regs_[MPI_CON] & MPI_CON_HOLD)
        why = "MPI_CON bit 7 holds the controller";
    else if (!strapValid_ || (strap_ != 1 && strap_ != 4))
        why = "the mode strap is " + std::to_string(strap_);
    if (!why.empty()) {
        sim_.anomaly("boot_refused", "FWGP1 = 1 but " + why);
        return;
    }
    if (sim_.strike("boot_never")) {
        sim_.note("boot", "FWGP1 = 1: the controller never comes up");
        return;
    }
    int64_t delay = c::kBootNs;
    if (auto p = sim_.strike("boot_delay"))
        delay = (*p)["ms"] * kMs;
    // From here until the callback below the controller is starting but not running. MPI messages
    // wait in ingress, while transport messages are acknowledged and then dropped.
    booting_ = true;
    sim_.note("boot", "FWGP1 = 1: controller starting, strap " + std::to_string(strap_) + ", ready in " +
                          std::to_string(delay / kMs) + " ms");
    later(delay, "idc boot", [this] {
        idcRunning_ = true;
        booting_ = false;
        sim_.note("boot", "controller running");
        // The running flag is already set here, and the hook comes before the initialization
        // event, so anything it does at once precedes that event.
        if (controller_)
            controller_->booted(*this);
        // LastResetReason 1: power-on / hardware reset.
        pushEgress(idcMessage(EVT_INITIALIZATIONCOMPLETE_ID, TRX4_TCID_NONE, 0, {1, 0, 0, 0}), 2);
        // A message handed over before the controller ran had no take scheduled in writeReg(), so
        // it is scheduled here; otherwise it would stay in ingress.
        if (regs_[MPI_IINT] & 1)
            later(c::kIngressTakeNs, "chip takes ingress", [this] { takeIngress(); });
    });
}

// Runs an alternating-bit protocol. Byte 2 holds the frame type in its upper seven bits and the
// sequence bit in bit 0; a message frame carries the IDC message from byte 4 on. Each direction
// has its own bit, hostBit_ for messages received and chipBit_ for those sent.
void Trx4Chip::transportFrame(const std::vector<uint8_t>& f)
{
    const uint8_t header = f.size() > 2 ? static_cast<uint8_t>(f[2] >> 1) : 0;
    const int bit = f.size() > 2 ? f[2] & 1 : 0;
    if (header == TRX4_TP_POS_ACK || header == TRX4_TP_NEG_ACK) {
        hostAcks_.push_back(f);
        bool pos = header == TRX4_TP_POS_ACK;
        sim_.note("sci", std::string("host>chip transport ") + (pos ? "ACK" : "NAK") + " bit " + std::to_string(bit));
        if (!tpWaiting_)
            return;
        // The matching ACK releases the message, cancels its timer through the generation and
        // flips the bit for the next one. An ACK with the other bit is ignored, and the running
        // timer then causes a resend.
        if (pos && bit == chipBit_) {
            tpWaiting_ = false;
            ++tpGeneration_;
            tpOut_.pop_front();
            chipBit_ ^= 1;
            transportSendNext();
        } else if (!pos) {
            transportResend();
        }
        return;
    }
    if (header != TRX4_TP_CMD_MSG) {
        sim_.anomaly("tp_unknown_header", "host transport frame " + bytesText(f));
        return;
    }
    auto nak = [&](int reason) {
        sim_.note("sci", "host>chip transport message len " + std::to_string(f.size()) + ": NAK reason " +
                             std::to_string(reason));
        std::vector<uint8_t> r = {0xF0 | TRX4_ADR_IDC_CTRLR, TRX4_ADR_HOST,
                                  static_cast<uint8_t>(TRX4_TP_NEG_ACK << 1 | bit), static_cast<uint8_t>(reason)};
        later(c::kSciReplyNs, "tp nak", [this, r] { queueFrame(r, "transport NAK"); });
    };
    // The low five bits of byte 4 give the payload words. The frame is 4 bytes of head, 4 of
    // message header and the payload, so 2 words need exactly 16 bytes.
    if (f.size() < 8 || f.size() != 8 + 4 * static_cast<size_t>(f[4] & 0x1F)) {
        nak(TRX4_TP_NAK_LENGTH);
        return;
    }
    if (f[7] & 0x80) {
        nak(TRX4_TP_NAK_NOT_HEADER);
        return;
    }
    if (auto p = sim_.strike("tp_nak")) {
        nak(static_cast<int>((*p)["reason"]));
        return;
    }
    if (sim_.strike("tp_reset")) {
        // With the bit back at -1 the message now being handled counts as new further down, even
        // if it was a repeat.
        hostBit_ = -1;
        chipBit_ = 0;
        std::vector<uint8_t> r = {0xF0 | TRX4_ADR_IDC_CTRLR, TRX4_ADR_HOST, TRX4_TP_RES_ACK << 1, 0};
        later(c::kSciReplyNs, "tp reset", [this, r] { queueFrame(r, "transport RESET"); });
    }
    std::vector<uint8_t> ack = {0xF0 | TRX4_ADR_IDC_CTRLR, TRX4_ADR_HOST,
                                static_cast<uint8_t>(TRX4_TP_POS_ACK << 1 | bit), 0};
    // Sent before the test for a repeat, since a host that missed the first ACK sends the message
    // again and needs another one to go on.
    later(c::kSciReplyNs, "tp ack", [this, ack] { queueFrame(ack, "transport ACK"); });
    // An unchanged bit marks a resend: of three messages with bits 0, 0, 1 the first and third are
    // processed. This keeps a command from being carried out twice.
    if (bit == hostBit_) {
        sim_.note("sci", "host>chip transport message repeated (bit " + std::to_string(bit) + "): not processed");
        return;
    }
    hostBit_ = bit;
    std::vector<uint8_t> m(f.begin() + 4, f.end());
    if (!idcRunning_) {
        sim_.note("sci", "host>chip transport message " + describeMessage(m) + ": the controller is not running");
        return;
    }
    processMessage(m, true);
}

// Only one message is out at a time. The call does nothing while an ACK is awaited, so
// sendMessage() may call it after each push; the ACK or the give-up in transportResend() moves the
// queue on.
void Trx4Chip::transportSendNext()
{
    if (tpWaiting_ || tpOut_.empty())
        return;
    tpWaiting_ = true;
    tpTries_ = 0;
    transportTransmit();
}

void Trx4Chip::transportTransmit()
{
    // Sized once and filled in place (an insert after the 4-byte head makes
    // GCC's array-bounds check misfire).
    const std::vector<uint8_t>& msg = tpOut_.front();
    // The message stays at the head of the queue and chipBit_ is unchanged on a resend, so each
    // repeat is the same frame and the host can recognize it.
    std::vector<uint8_t> fr(4 + msg.size());
    fr[0] = 0xF0 | TRX4_ADR_IDC_CTRLR;
    fr[1] = TRX4_ADR_HOST;
    fr[2] = static_cast<uint8_t>(TRX4_TP_CMD_MSG << 1 | chipBit_);
    fr[3] = 0;
    std::copy(msg.begin(), msg.end(), fr.begin() + 4);
    queueFrame(fr, "transport message " + describeMessage(tpOut_.front()));
    // Each send gets a new number, so the timer of an earlier send finds a different one and does
    // not cause an extra resend.
    uint64_t gen = ++tpGeneration_;
    later(c::kTpAckWaitNs, "tp ack wait", [this, gen] {
        if (gen == tpGeneration_ && tpWaiting_)
            transportResend();
    });
}

// Called on a NAK and on a timeout, which share one budget: with kTpResends at 3 a message would
// go out four times in all. After that it is dropped so that it cannot block those behind it.
void Trx4Chip::transportResend()
{
    if (tpTries_ >= c::kTpResends) {
        sim_.anomaly("tp_undelivered", "transport message " + describeMessage(tpOut_.front()) + " dropped after " +
                                           std::to_string(tpTries_ + 1) + " sends");
        tpOut_.pop_front();
        tpWaiting_ = false;
        ++tpGeneration_;
        transportSendNext();
        return;
    }
    ++tpTries_;
    transportTransmit();
}

// --- SCI: chip to host -----------------------------------------------------------------

void Trx4Chip::queueFrame(const std::vector<uint8_t>& f, const std::string& kind)
{
    // RAM write replies are counted, not traced one by one.
    const bool plain = f.size() == 4 && kind == "shell reply" && f[2] == TRX4_RS_REPLY_POS;
    // A lost transport message still has its ACK timer running and is sent again. Lost shell, CRC
    // and aux replies are not repeated by the chip, so the host must time out.
    if (sim_.strike("sci_reply_drop", kind)) {
        sim_.note("sci", "chip>host " + kind + " dropped");
        return;
    }
    if (!plain)
        sim_.note("sci", std::string("chip>host ") + unitName(f[0]) + " " + kind + " len " + std::to_string(f.size()) +
                             ": " + bytesText(f));
    RxFrame fr;
    fr.bytes = f;
    rxFrames_.push_back(std::move(fr));
    if (!presenting_)
        presentChunk();
}

// Shows the front frame in pieces of at most 64 bytes. A frame of 150 gives RPF with 64, RPF with
// 64 and RME with 22; one of exactly 64 gives RME straight away. The report registers then hold
// the length of the whole frame, 150, not of the last piece.
void Trx4Chip::presentChunk()
{
    if (presenting_ || rxFrames_.empty())
        return;
    RxFrame& fr = rxFrames_.front();
    // Tried only at the start of a frame, so one already partly read is not lost. The call below
    // moves on to the next frame and ends when one is shown or the queue is empty.
    if (fr.at == 0 && sim_.strike("sci_rfo", "frame of " + std::to_string(fr.bytes.size()) + " bytes lost")) {
        regs_[SCI_INT] |= SCI_INTERRUPT_RFO;
        rxFrames_.pop_front();
        presentChunk();
        return;
    }
    size_t rest = fr.bytes.size() - fr.at;
    chunkLen_ = rest > SCI_POOL_SIZE ? SCI_POOL_SIZE : rest;
    pool_.assign(fr.bytes.begin() + static_cast<long>(fr.at), fr.bytes.begin() + static_cast<long>(fr.at + chunkLen_));
    presenting_ = true;
    if (rest > SCI_POOL_SIZE) {
        regs_[SCI_INT] |= SCI_INTERRUPT_RPF;
    } else {
        reportLen_ = static_cast<unsigned>(fr.bytes.size());
        regs_[SCI_INT] |= SCI_INTERRUPT_RME;
    }
}

// The host's RMC: it has finished with the pool, and bytes it left unread are gone. The next piece
// of the same frame follows at once, without a gap.
void Trx4Chip::endPool()
{
    if (!presenting_)
        return;
    pool_.clear();
    presenting_ = false;
    RxFrame& fr = rxFrames_.front();
    fr.at += chunkLen_;
    if (fr.at < fr.bytes.size()) {
        presentChunk();
        return;
    }
    rxFrames_.pop_front();
    // The next frame follows after the inter-frame gap, so a receiver reset
    // right after RMC cannot hit it.
    later(c::kSciFrameGapNs, "sci next frame", [this] { presentChunk(); });
}

// Drops the whole frame, including pieces not yet shown, and clears its RPF and RME so that the
// host does not act on a frame that is gone. With nothing presented it has no effect.
void Trx4Chip::dropReceiveFrame()
{
    if (!presenting_)
        return;
    pool_.clear();
    presenting_ = false;
    rxFrames_.pop_front();
    regs_[SCI_INT] &= static_cast<uint8_t>(~(SCI_INTERRUPT_RPF | SCI_INTERRUPT_RME));
    later(c::kSciFrameGapNs, "sci next frame", [this] { presentChunk(); });
}

// --- MPI and the interface controller -------------------------------------------

std::string Trx4Chip::describeMessage(const std::vector<uint8_t>& m) const
{
    trx4wire::IdcHeader h;
    if (!trx4wire::decodeHeader(m.data(), m.size(), &h))
        return "(" + std::to_string(m.size()) + " bytes)";
    std::string s = messageName(h.id) + " tcid " + hex(h.tcid, 3) + " len " + std::to_string(m.size());
    // Acknowledgement ids are the command id plus 0x200, so the shift gives 1 for them, as with
    // 0x212. Only there is the result code printed.
    if (h.id >> 9 == 1)
        s += " rc " + std::to_string(h.rc);
    return s;
}

void Trx4Chip::takeIngress()
{
    // Two hand-overs in quick succession schedule two takes. The first clears the bit and empties
    // the buffer, and the second stops here instead of processing an empty message.
    if (!(regs_[MPI_IINT] & 1))
        return;
    regs_[MPI_IINT] &= static_cast<uint8_t>(~1);
    std::vector<uint8_t> m;
    m.swap(ingress_);
    processMessage(m, false);
}

// The message is recorded before it is checked, so malformed ones appear in hostMessages_ too.
void Trx4Chip::processMessage(const std::vector<uint8_t>& m, bool viaBridge)
{
    hostMessages_.push_back(m);
    sim_.note("mpi", std::string("host>chip ") + (viaBridge ? "(bridge) " : "") + describeMessage(m));
    trx4wire::IdcHeader h;
    uint32_t violation = 0;
    // The order matters, because the header fields mean something only once decoding has
    // succeeded. The size must be 4 plus 4 per word, so words = 3 needs 16 bytes, and a command
    // has an id below 0x200.
    if (!trx4wire::decodeHeader(m.data(), m.size(), &h))
        violation = kMsgTooShort;
    else if (m.size() != 4 + 4u * h.words)
        violation = kMsgLengthField;
    else if ((h.id >> 9) != 0)
        violation = kMsgNotCommand;
    if (violation) {
        sim_.note("mpi", "protocol violation " + std::to_string(violation) + ": " + bytesText(m));
        sim_.anomaly("idc_protocol", "reason " + std::to_string(violation) + ": " + bytesText(m));
        std::vector<uint8_t> reason(4);
        trx4wire::putLe32(reason.data(), violation);
        sendMessage(idcMessage(0x601, TRX4_TCID_NONE, 0, reason), c::kAckNs, viaBridge);
        return;
    }
    Command cmd{h.id, h.tcid, m, viaBridge};
    // A handler for the id goes before the controller, and with neither the command gets an empty
    // positive acknowledgement. Whoever takes the command is responsible for its answer.
    auto it = handlers_.find(h.id);
    if (it != handlers_.end())
        it->second(*this, cmd);
    else if (controller_)
        controller_->command(*this, cmd);
    else
        acknowledge(cmd, RC_POSITIVE, {}, c::kAckNs);
}

// Takes ownership and destroys the previous controller. After a null pointer, commands without a
// handler get the default acknowledgement.
void Trx4Chip::setController(std::unique_ptr<Controller> c) { controller_ = std::move(c); }

// An empty function removes the entry, and the id falls back to the controller or the default
// answer.
void Trx4Chip::setHandler(uint16_t id, Handler h)
{
    if (h)
        handlers_[id] = std::move(h);
    else
        handlers_.erase(id);
}

// The answer's id is the command's plus 0x200: 0x012 is acknowledged as 0x212. The fault is
// matched on the command id and its replacement transaction id is cut to 11 bits.
void Trx4Chip::acknowledge(const Command& cmd, uint8_t rc, const std::vector<uint8_t>& payload, int64_t delayNs)
{
    uint16_t tcid = cmd.tcid;
    if (auto p = strikeFor("ack_tcid", "id", cmd.id))
        tcid = static_cast<uint16_t>((*p)["value"] & 0x7FF);
    sendMessage(idcMessage(static_cast<uint16_t>(cmd.id + 0x200), tcid, rc, payload), delayNs, cmd.viaBridge);
}

// The message is copied into the callback, so the caller's buffer need not last. On the FIFO path
// the word count rounds up, so 9 bytes count as 3 words.
void Trx4Chip::sendMessage(const std::vector<uint8_t>& msg, int64_t delayNs, bool viaBridge)
{
    later(delayNs, "idc message", [this, msg, viaBridge] {
        if (viaBridge) {
            tpOut_.push_back(msg);
            transportSendNext();
        } else {
            pushEgress(msg, static_cast<unsigned>((msg.size() + 3) / 4));
        }
    });
}

// When the queue is full the new message is dropped and counted, and those already waiting are
// kept. The word count is separate from the bytes, so an injected message can announce a length
// that differs from its content.
void Trx4Chip::pushEgress(const std::vector<uint8_t>& m, unsigned words)
{
    if (egress_.size() >= c::kEgressMessages) {
        ++egressOverflows_;
        sim_.note("mpi", "egress full, dropped " + describeMessage(m));
        return;
    }
    sim_.note("mpi", "chip>host " + describeMessage(m));
    EgressMsg e;
    e.bytes.assign(m.begin(), m.end());
    e.words = words;
    egress_.push_back(std::move(e));
}

// Uses the normal send path, so the frame waits its turn and the drop and overflow faults apply to
// it. An empty frame is ignored because queueFrame() reads its first byte.
void Trx4Chip::injectSciFrame(const std::vector<uint8_t>& frame)
{
    if (!frame.empty())
        queueFrame(frame, "injected frame");
}

void Trx4Chip::injectEgress(const std::vector<uint8_t>& bytes, unsigned words)
{
    if (!bytes.empty())
        pushEgress(bytes, words);
}

// --- registration ------------------------------------------------------------------

void installTrx4Chip(ModuleSim& sim)
{
    Trace& t = sim.trace();
    // Trace::add() files lines of an unregistered kind under "undefined:", so each kind noted
    // above needs its definition here.
    t.defineKind("sci", "SCI bridge frames: direction, unit, kind, length (RAM writes only counted)");
    t.defineKind("crc", "firmware RAM checks with their frame counts, replies and validity");
    t.defineKind("boot", "interface controller start");
    t.defineKind("mpi", "IDC messages through the MPI FIFOs or the SCI transport, named from the catalogue");

    sim.defineAnomaly("chip_egress_empty", "MPI_EGRESS read with no message waiting");
    sim.defineAnomaly("chip_ingress_overflow", "more than 132 bytes written to MPI_INGRESS");
    sim.defineAnomaly("sci_pool_empty", "SCI_EGRESS read with no byte in the receive pool");
    sim.defineAnomaly("sci_xdov", "more than 64 bytes written to SCI_INGRESS before XTF");
    sim.defineAnomaly("sci_config", "SCI configuration other than the chip needs");
    sim.defineAnomaly("sci_bad_source", "host SCI frame whose first byte is not F3");
    sim.defineAnomaly("sci_unknown_unit", "host SCI frame to a unit the chip does not have");
    sim.defineAnomaly("sci_bad_frame", "malformed aux or register shell frame");
    sim.defineAnomaly("shell_before_sci_mode", "register shell frame before the SCI mode was selected (strict)");
    sim.defineAnomaly("fw_valid_unchecked", "VALID set on a RAM section not checked since its last write");
    sim.defineAnomaly("boot_refused", "FWGP1 = 1 while the chip cannot boot (the reason follows)");
    sim.defineAnomaly("tp_unknown_header", "host transport frame with an unknown header");
    sim.defineAnomaly("tp_undelivered", "chip transport message dropped after its resends");
    sim.defineAnomaly("idc_protocol", "host message shorter than its header, with a wrong length field or not a command");

    // Each entry gives the name, the parameters beyond count, the defaults and a help text. The
    // code above reads parameters such as ms and tries without testing that they exist, so their
    // defaults belong here. A default of -1 selects any section, command or id.
    FaultPlan& f = sim.faults();
    f.define({"aux_negative", {}, {{"count", 1}}, "the aux unit answers E0 01"});
    f.define({"rs_negative", {"cmd", "nth"}, {{"count", 1}, {"cmd", -1}, {"nth", 1}},
              "the nth register shell command with code cmd (-1: any) is answered negatively"});
    f.define({"sci_reply_drop", {}, {{"count", 1}}, "a chip-to-host SCI frame is lost"});
    f.define({"sci_xpr_stuck", {}, {{"count", 1}}, "XPR stays clear after a transmit"});
    f.define({"sci_xdu", {}, {{"count", 1}}, "a host frame ends in a transmit underrun (XDU)"});
    f.define({"sci_rfo", {}, {{"count", 1}}, "a chip-to-host frame is lost to a receive overflow (RFO)"});
    f.define({"tp_nak", {"reason"}, {{"count", 1}, {"reason", 3}}, "the transport NAKs a host message"});
    f.define({"tp_reset", {}, {{"count", 1}}, "the transport resets before acknowledging a host message"});
    f.define({"crc_mismatch", {"section"}, {{"count", 1}, {"section", -1}},
              "the CRC reply of a section (0 ldsp-code, 1 ldsp-data, 2 idc-code, 3 idc-data; -1 any) has bit 0 flipped"});
    f.define({"crc_delay", {"section", "ms"}, {{"count", 1}, {"section", -1}, {"ms", 30}},
              "the CRC reply of a section comes after ms"});
    f.define({"crc_none", {"section"}, {{"count", 1}, {"section", -1}}, "a section's CRC check never answers"});
    f.define({"boot_never", {}, {{"count", 1}}, "FWGP1 = 1 never brings the controller up"});
    f.define({"boot_delay", {"ms"}, {{"count", 1}, {"ms", 200}}, "the controller comes up after ms"});
    f.define({"ingress_stuck", {}, {{"count", 1}}, "the controller never takes the ingress message"});
    f.define({"mpi_con_mismatch", {"tries"}, {{"count", 1}, {"tries", 1}},
              "MPI_CON reads back wrong for `tries` reads after a write"});
    f.define({"efstat_zero", {}, {{"count", 1}}, "MPI_EFSTAT reads 0 while a message waits"});
    f.define({"ack_tcid", {"value", "id"}, {{"count", 1}, {"value", 0}, {"id", -1}},
              "an acknowledgement of command id (-1: any) carries transaction id value"});
    f.define({"chip_reset", {}, {{"count", 1}}, "the chip resets itself as the host hands over a message"});

    sim.defineScenarioKey(
        "chip_inject",
        "[{at_ms, sci: [bytes]} | {at_ms, egress: [bytes], words}]: chip-to-host SCI frames and MPI egress "
        "messages put out as they are, at_ms after the scenario is applied",
        [](ModuleSim& s, const nlohmann::json& v, std::string* why) {
            if (!v.is_array()) {
                *why = "chip_inject: a list of injections";
                return false;
            }
            for (size_t i = 0; i < v.size(); ++i) {
                const nlohmann::json& e = v[i];
                std::string at = "chip_inject[" + std::to_string(i) + "]";
                if (!e.is_object()) {
                    *why = at + ": an object";
                    return false;
                }
                for (auto it = e.begin(); it != e.end(); ++it)
                    if (it.key() != "at_ms" && it.key() != "sci" && it.key() != "egress" && it.key() != "words") {
                        *why = at + "." + it.key() + ": unknown key";
                        return false;
                    }
                const bool sci = e.contains("sci");
                // True when both keys are present and when neither is, so each entry must have
                // exactly one of them.
                if (sci == e.contains("egress")) {
                    *why = at + ": either sci or egress";
                    return false;
                }
                const nlohmann::json& list = sci ? e["sci"] : e["egress"];
                std::vector<uint8_t> bytes;
                for (auto& b : list) {
                    if (!b.is_number_integer() || b.get<int64_t>() < 0 || b.get<int64_t>() > 255) {
                        *why = at + (sci ? ".sci" : ".egress") + ": bytes 0..255";
                        return false;
                    }
                    bytes.push_back(static_cast<uint8_t>(b.get<int64_t>()));
                }
                // nlohmann iterates over a lone number as a single element and over an object as
                // its values, so the loop above accepts both; this test is what refuses them.
                if (!list.is_array() || bytes.empty()) {
                    *why = at + (sci ? ".sci" : ".egress") + ": a non-empty list of bytes";
                    return false;
                }
                int64_t atMs = e.value("at_ms", int64_t(0));
                // The default rounds up, so 5 bytes give 2 words. A scenario may set another
                // number on purpose to make MPI_EFSTAT disagree with the bytes.
                int64_t words = e.value("words", static_cast<int64_t>((bytes.size() + 3) / 4));
                if (atMs < 0 || words < 0 || words > 63) {
                    *why = at + ": at_ms >= 0, words 0..63";
                    return false;
                }
                // Scheduled on the simulator and not through later(), so a chip reset in the
                // meantime does not cancel the injection. The chip is looked up when the time
                // comes, and nothing happens if another model is installed by then.
                s.schedule(atMs * kMs, "chip inject", [&s, sci, bytes, words] {
                    if (Trx4Chip* chip = Trx4Chip::of(s)) {
                        if (sci)
                            chip->injectSciFrame(bytes);
                        else
                            chip->injectEgress(bytes, static_cast<unsigned>(words));
                    }
                });
            }
            return true;
        });

    // The simulator takes ownership of the chip, which keeps a reference back to it. The
    // constructor already runs reset() and so draws from the simulator's random source.
    sim.setChipModel(std::unique_ptr<ChipModel>(new Trx4Chip(sim)));
}

}  // namespace sim
