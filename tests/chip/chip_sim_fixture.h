// The chip on the simulated module for driver tests: FPGA image loaded, fault
// arming, the transport brought up the way the chip start does, a controller
// booted by shell commands alone, and bounded waits for chip messages.
#pragma once

#include "drv_trx4_interface.h"
#include "fpga.h"
#include "sim_fixture.h"
#include "trx4_chip.h"
#include "trx4_wire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using b500test::StdoutCapture;
using Bytes = std::vector<uint8_t>;

namespace chiptest {

constexpr int64_t kMs = 1000 * 1000;

inline Bytes readVariant(const std::string& name)
{
    const char* bin = std::getenv("B500_BINARY_DIR");
    std::string text = b500test::readFile(std::string(bin ? bin : ".") + "/fw-variants/" + name);
    return Bytes(text.begin(), text.end());
}

// Runs f with standard output captured and returns what it printed. Checks
// go after it: a failure reported while stdout is captured would be lost.
template <typename F>
std::string captured(F&& f)
{
    StdoutCapture c;
    f();
    return c.text();
}

// The end of a long console text, for failure messages.
inline std::string tail(const std::string& text) { return text.substr(text.size() > 2000 ? text.size() - 2000 : 0); }

inline bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

class ChipSim : public b500test::SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        loadImage("top");
    }
    void TearDown() override
    {
        Trx4_Dev_Clear(&g_trxDev);
        SimFixture::TearDown();
    }
    sim::Trx4Chip& chip() { return *sim::Trx4Chip::of(sim()); }
    void arm(const std::string& fault, const sim::FaultParams& p = {})
    {
        std::string why;
        ASSERT_TRUE(sim().armFault(fault, p, &why)) << why;
    }
    // Chip reset with the strap and the transport up in SCI bridge mode, as
    // the chip start does before the downloads.
    void bridgeUp(int efm = 1)
    {
        int init, aux;
        std::string log;
        {
            StdoutCapture quiet;
            chip_switchToEFM(efm);
            Trx4_Dev_Clear(&g_trxDev);
            g_trxDev.ActiveIf = TRX4_IF_MPI;
            TRX4_DEV_INIT_t in = {map_base, 0, 0, 0};
            init = Trx4_Init(&g_trxDev, &in);
            aux = Trx4_Send_Aux_Msg(&g_trxDev, CMD_WR_REG_AUX_SCI_IF_MODE, AUX_SCI_IF_MODE_SCI);
            log = quiet.text();
        }
        ASSERT_EQ(1, init) << log;
        ASSERT_EQ(1, aux) << log;
    }
    // Boots the controller with shell commands alone: every section checked
    // (no RAM written), both images valid, the LDSP protected, MPI_CON
    // released (unless told not to), FWGP1 = 1. The driver stays in bridge
    // mode.
    void bootByShells(bool release = true)
    {
        bridgeUp();
        if (HasFatalFailure())
            return;
        // A check's CRC frame comes 30 ms after it is asked for: take it
        // before the next command, as the download does.
        auto settle = [this](int ok) {
            clock().advanceNs(40 * kMs);
            Trx4_Poll_Check(&g_trxDev);
            return ok;
        };
        auto rs = [&](uint32_t v) { return settle(Trx4_Send_RS_Msg(&g_trxDev, CMD_WR_REG_RS_FWCTRL, v, nullptr, 0)); };
        auto idc = [&](uint8_t cmd, uint32_t v) { return settle(Trx4_Send_IDC_RS_Msg(&g_trxDev, cmd, v, nullptr, 0)); };
        std::string log;
        int ok;
        {
            StdoutCapture quiet;
            ok = rs(FWCTRL_CHK) && rs(FWCTRL_SWITCH | FWCTRL_CHK) && rs(FWCTRL_PROTECT | FWCTRL_VALID) &&
                 idc(CMD_WR_REG_IDC_RS_FWCTRL, FWCTRL_CHK) && idc(CMD_WR_REG_IDC_RS_FWCTRL, FWCTRL_SWITCH | FWCTRL_CHK) &&
                 idc(CMD_WR_REG_IDC_RS_FWCTRL, FWCTRL_VALID) &&
                 (!release || Trx4_Write_MPI_CON(&g_trxDev, 0x00) == 0x00) &&
                 idc(CMD_WR_REG_IDC_RS_FWGP1, FWGP1_RAMLOADED);
            clock().advanceNs(250 * kMs);
            Trx4_Poll_Check(&g_trxDev);
            drain();
            log = quiet.text();
        }
        ASSERT_TRUE(ok) << log;
        ASSERT_EQ(release, chip().idcRunning()) << log;
    }
    // Polls for up to limitNs of clock time (1 ms steps) until a message
    // waits; returns it, or nothing.
    Bytes waitMessage(int64_t limitNs = 2000 * kMs)
    {
        const int64_t end = clock().monotonicNs() + limitNs;
        while (clock().monotonicNs() < end) {
            if (Trx4_Poll_Check(&g_trxDev)) {
                Bytes b(TRX4_MSG_SIZE);
                int n = Trx4_Get_IDC_Msg(&g_trxDev, b.data(), static_cast<int>(b.size()));
                b.resize(n > 0 ? static_cast<size_t>(n) : 0);
                return b;
            }
            clock().advanceNs(kMs);
        }
        return {};
    }
    void drain()
    {
        unsigned char b[TRX4_MSG_SIZE];
        while (Trx4_Poll_Check(&g_trxDev))
            Trx4_Get_IDC_Msg(&g_trxDev, b, sizeof b);
    }
    int64_t lastTraceNs(const std::string& kind)
    {
        auto e = sim().trace().entries(kind);
        return e.empty() ? -1 : e.back().timeNs;
    }
};

}  // namespace chiptest
