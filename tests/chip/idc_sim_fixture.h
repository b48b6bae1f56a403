// The simulated interface controller booted by a real chip start, with
// commands sent by the driver over MPI and answers read back (manual clock,
// strict simulator): the fixture of the controller's and the lines' tests.
#pragma once

#include "chip_sim_fixture.h"
#include "idc_engine.h"

namespace chiptest {

inline uint16_t idOf(const Bytes& m) { return m.size() >= 4 ? static_cast<uint16_t>(GET_IDC_HEADER_MSGID(m.data())) : 0; }
inline unsigned rcOf(const Bytes& m) { return GET_IDC_HEADER_RC(m.data()); }
inline unsigned tcidOf(const Bytes& m) { return GET_IDC_HEADER_TCID(m.data()); }
inline uint32_t wordOf(const Bytes& m, int i) { return trx4wire::getLe32(&m[4 + 4 * static_cast<size_t>(i)]); }

inline Bytes payloadOf(std::initializer_list<uint32_t> words)
{
    Bytes p;
    for (uint32_t w : words) {
        uint8_t b[4];
        trx4wire::putLe32(b, w);
        p.insert(p.end(), b, b + 4);
    }
    return p;
}

class IdcSim : public ChipSim {
protected:
    // A real chip start; the controller's EVT_INITIALIZATIONCOMPLETE taken.
    void boot(int efm = 1)
    {
        int rc = -1;
        Bytes evt;
        std::string text = captured([&] {
            rc = initFirmware(efm);
            evt = waitMessage();
        });
        ASSERT_EQ(0, rc) << tail(text);
        ASSERT_EQ(0x680u, idOf(evt));
    }
    // Sends a message exactly as given (header words from the payload unless
    // told otherwise) and returns what the chip answers within limitNs.
    Bytes send(uint16_t id, const Bytes& payload, uint16_t tcid = 0x7FF, int64_t limitNs = 100 * kMs)
    {
        Bytes m(4);
        trx4wire::IdcHeader h;
        h.id = id;
        h.words = static_cast<uint8_t>(payload.size() / 4);
        h.tcid = tcid;
        trx4wire::encodeHeader(h, m.data());
        m.insert(m.end(), payload.begin(), payload.end());
        return sendRaw(m, limitNs);
    }
    Bytes sendRaw(const Bytes& m, int64_t limitNs = 100 * kMs)
    {
        Bytes answer;
        captured([&] {
            Trx4_Send_IDC_Msg(&g_trxDev, m.data(), static_cast<int>(m.size()));
            answer = waitMessage(limitNs);
        });
        return answer;
    }
    Bytes next(int64_t limitNs = 100 * kMs)
    {
        Bytes m;
        captured([&] { m = waitMessage(limitNs); });
        return m;
    }
    sim::IdcEngine& idc() { return *sim::IdcEngine::of(sim()); }
};

}  // namespace chiptest
