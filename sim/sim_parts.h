// Inside of the simulated module: the state of its parts. Each part has its
// own source file (fpga_regs.cpp, ima.cpp, mdio_phy.cpp); all of it is used
// under the simulator's lock only.
#pragma once

#include "module_sim.h"
#include "rbf.h"

#include <array>
#include <initializer_list>
#include <string>

namespace sim {

struct ModuleSim::Impl {
    explicit Impl(ModuleSim& s);
    ModuleSim& sim;

    // --- FPGA ---------------------------------------------------------------
    bool loaded = false;
    RbfImage image;
    std::vector<uint16_t> regs;  // one per even byte address below 0x100000
    bool registerTrace = false;

    void declareFpga();
    uint16_t fpgaRead(uint32_t addr);
    // width 8 with lane 0/1, or 16
    void fpgaWrite(uint32_t addr, uint16_t value, int width);
    void configure(const RbfImage& img);
    void unconfigure();
    bool atmImage() const { return loaded && image.type == "atm"; }

    // --- chip ------------------------------------------------------------------
    std::unique_ptr<ChipModel> chip;
    bool chipReset = true;
    unsigned strap = 0;
    bool strapValid = false;

    void assertChipReset(const char* why);
    void releaseChip();
    uint8_t chipRead(unsigned n);
    void chipWrite(unsigned n, uint8_t value);

    // --- MDIO core and PHY -------------------------------------------------------
    struct Mdio {
        bool pending = false;
        bool write = false;
        uint8_t phy = 0;
        uint8_t reg = 0;
        uint16_t data = 0;
        unsigned busyLeft = 0;
        bool stuck = false;
    } mdio;
    unsigned mdioBusyReads;
    std::array<uint16_t, 32> phy{};
    uint16_t mdioReadData = 0;

    void declareMdio();
    void resetPhy();
    uint16_t mdioStatus();
    void mdioCommand(uint16_t value);
    void mdioComplete();

    // --- IMA -----------------------------------------------------------------
    ImaInputs imaIn;
    int imaStep = 0;         // set-up writes seen in order; -1 after one out of order
    bool imaRunning = false; // TXEN followed a complete set-up
    int neGroup = 0;
    std::array<int, 4> neLink{};
    std::vector<uint64_t> imaEvents;

    void declareIma();
    bool imaAddress(uint32_t addr) const;
    uint16_t imaRead(uint32_t addr);
    void imaWrite(uint32_t addr, uint16_t value);
    void imaReset();
    void imaStart();
    void imaSetGroup(int group, int linkState);
    int imaNeGroupSeen() const;
    int imaFeGroup() const;
    int imaLinkSeen(bool ne, int link) const;
    uint16_t imaLinkWord(bool ne, int first) const;
};

// "0x%0*X": value v with width hex digits, for trace and anomaly texts.
std::string hexText(unsigned v, int width);

// Registers the scenario keys of the built-in parts (scenario.cpp).
void declareScenarioKeys(ModuleSim& sim);

// For the parts' scenario keys: sets why and gives false; checks that v is an
// object whose keys are all among allowed (path names it in the reason).
bool scenarioFail(std::string* why, const std::string& text);
bool scenarioKeysIn(const nlohmann::json& v, const std::string& path, std::initializer_list<const char*> allowed,
                    std::string* why);

// Name of an FPGA register for the trace ("" when it has none).
const char* fpgaRegName(uint32_t addr);

}  // namespace sim
