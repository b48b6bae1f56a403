// A scripted chip register block for driver tests and fuzz targets: reads come
// from per-register queues (or a standing value), every write is recorded, and
// small SCI/MPI receive helpers present frames and messages the way the chip's
// host registers do (pool chunks of 64 bytes with RPF, the last with RME and
// the frame length; one egress message with its length in words).
#pragma once

#include "drv_trx4_api.h"
#include "fpga.h"
#include "regbus.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace b500test {

class ChipScriptBus : public RegBus {
public:
    static constexpr uint32_t kBlock = DEV_ADDR_OFFSET;

    ChipScriptBus() { standing[SCI_INT] = SCI_INTERRUPT_XPR; }

    uint8_t read8(uint32_t addr) override
    {
        int r = regOf(addr);
        if (r < 0)
            return 0;
        switch (r) {
        case SCI_INT:
            return static_cast<uint8_t>(standing[SCI_INT] | sciPending());
        case SCI_EGRESS:
            if (!chunks.empty() && !chunks.front().bytes.empty()) {
                uint8_t b = chunks.front().bytes.front();
                chunks.front().bytes.pop_front();
                return b;
            }
            return 0;
        case SCI_REPORT_L:
            return chunks.empty() ? 0 : static_cast<uint8_t>(chunks.front().total);
        case SCI_REPORT_H:
            return chunks.empty() ? 0 : static_cast<uint8_t>((chunks.front().total >> 8) & 0x0F);
        case MPI_EINT:
            return static_cast<uint8_t>(standing[MPI_EINT] | (chunks.empty() ? 0 : MPI_MPINT_INTSCI) |
                                        (egress.empty() ? 0 : MPI_MPINT_INTIDC));
        case MPI_EFSTAT:
            if (!efstat.empty()) {
                uint8_t v = efstat.front();
                efstat.pop_front();
                return v;
            }
            return egress.empty() ? 0 : static_cast<uint8_t>(egress.front().size() / 4);
        case MPI_EGRESS:
            if (!egress.empty() && !egress.front().empty()) {
                uint8_t b = egress.front().front();
                egress.front().pop_front();
                if (egress.front().empty())
                    egress.pop_front();
                return b;
            }
            return 0;
        default:
            break;
        }
        if (!queue[r].empty()) {
            uint8_t v = queue[r].front();
            queue[r].pop_front();
            return v;
        }
        return standing[r];
    }

    void write8(uint32_t addr, uint8_t v) override
    {
        int r = regOf(addr);
        if (r < 0)
            return;
        writes.emplace_back(r, v);
        if (onWrite && onWrite(r, v))
            return;
        switch (r) {
        case SCI_CTRL_L:
            // RMC ends the pool being read; RRES drops the frame in reception.
            if ((v & SCI_CTRL_RMC) && !chunks.empty())
                chunks.pop_front();
            if (v & SCI_CTRL_RRES)
                while (!chunks.empty() && !chunks.front().first)
                    chunks.pop_front();
            return;
        case SCI_INT:
            standing[SCI_INT] = static_cast<uint8_t>(standing[SCI_INT] & ~v);
            return;
        case SCI_INGRESS:
            sent.push_back(v);
            return;
        case SCI_CTRL_H:
            if (v & SCI_CTRL_HIGH_XME) {
                frames.push_back(sent);
                if (autoReply && sent.size() >= 2)
                    answer(sent);
                sent.clear();
            }
            standing[SCI_INT] |= SCI_INTERRUPT_XPR;
            return;
        case MPI_INGRESS:
            ingress.push_back(v);
            return;
        case MPI_EINT:
            return;
        case MPI_IINT:
            // The chip takes every message at once unless a test holds
            // MPI_IINT through `queue` or `standing`.
            return;
        default:
            standing[r] = v;
        }
    }

    uint16_t read16(uint32_t addr) override { return read8(addr); }
    void write16(uint32_t addr, uint16_t v) override { write8(addr, static_cast<uint8_t>(v)); }
    std::string describe() const override { return "chip script"; }

    // Presents one chip-to-host SCI frame, in pools of 64 bytes.
    void presentFrame(const std::vector<uint8_t>& f)
    {
        size_t at = 0;
        bool first = true;
        do {
            Chunk c;
            size_t rest = f.size() - at;
            c.last = rest <= SCI_POOL_SIZE;
            size_t n = c.last ? rest : SCI_POOL_SIZE;
            c.bytes.assign(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + n));
            c.total = static_cast<int>(f.size());
            c.first = first;
            first = false;
            chunks.push_back(std::move(c));
            at += n;
        } while (at < f.size());
    }

    // With autoReply, every register shell and aux frame the host completes is
    // answered positively (a write with an empty reply, an aux write with its
    // value); transport messages get a transport ACK.
    void answer(const std::vector<uint8_t>& f)
    {
        uint8_t unit = f[1] & 0x0F;
        if (unit == TRX4_ADR_AUX && f.size() >= 4)
            presentFrame({static_cast<uint8_t>(0xF0 | unit), TRX4_ADR_HOST, TRX4_RS_REPLY_POS, f[3]});
        else if (unit == TRX4_ADR_RAMSHELL || unit == TRX4_ADR_IDC_RAMSHELL)
            presentFrame({static_cast<uint8_t>(0xF0 | unit), TRX4_ADR_HOST, TRX4_RS_REPLY_POS, 0});
        else if (unit == TRX4_ADR_IDC_CTRLR && f.size() >= 3 && (f[2] >> 1) == TRX4_TP_CMD_MSG)
            presentFrame({0xF1, TRX4_ADR_HOST, static_cast<uint8_t>(TRX4_TP_POS_ACK << 1 | (f[2] & 1)), 0});
    }

    // Puts one message on the MPI egress.
    void presentMessage(const std::vector<uint8_t>& m) { egress.emplace_back(m.begin(), m.end()); }

    std::vector<uint8_t> writesTo(int reg) const
    {
        std::vector<uint8_t> out;
        for (auto& w : writes)
            if (w.first == reg)
                out.push_back(w.second);
        return out;
    }

    struct Chunk {
        std::deque<uint8_t> bytes;
        int total = 0;
        bool last = false;
        bool first = false;
    };

    std::array<uint8_t, TRX4_REG_COUNT> standing{};
    std::array<std::deque<uint8_t>, TRX4_REG_COUNT> queue;
    std::deque<Chunk> chunks;
    std::deque<std::deque<uint8_t>> egress;
    std::deque<uint8_t> efstat;  // overrides the egress length when set
    std::vector<std::pair<int, uint8_t>> writes;
    std::vector<uint8_t> sent;                  // SCI bytes of the frame being written
    std::vector<std::vector<uint8_t>> frames;   // SCI frames the host completed
    std::vector<uint8_t> ingress;               // MPI bytes the host wrote
    bool autoReply = false;
    // Returns true when it handled the write itself.
    std::function<bool(int reg, uint8_t v)> onWrite;

private:
    static int regOf(uint32_t addr)
    {
        if (addr < kBlock || addr >= kBlock + TRX4_REG_SPACING * TRX4_REG_COUNT || (addr - kBlock) % 2)
            return -1;
        return static_cast<int>((addr - kBlock) / TRX4_REG_SPACING);
    }

    uint8_t sciPending() const
    {
        if (chunks.empty())
            return 0;
        return chunks.front().last ? SCI_INTERRUPT_RME : SCI_INTERRUPT_RPF;
    }
};

}  // namespace b500test
