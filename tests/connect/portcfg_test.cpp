// The Ethernet port set-up of the management port against the board
// driver's stand-in: PHY register writes, the status read, the unit series
// that choose the PHY address, the semaphore shared with other processes.
#include "cb500netman.h"
#include "cb500netportconfig.h"
#include "cb500unitoptions.h"
#include "m88e3015.h"
#include "netportmap.h"
#include "unit_choices.h"
#include "unit_root.h"
#include "unitpath.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

using b500test::UnitRoot;

namespace {

// An about record whose EEPROM says family/model (0: none of the series).
std::unique_ptr<CB500UnitOptions> unitOf(char family, char model)
{
    auto u = std::make_unique<CB500UnitOptions>();
    stIPC_about_setting a = {};
    // Bytes 17 and 18 hold family and model, the same offsets as in an EEPROM image. Zero in both
    // matches none of the series.
    a.eprom_data[17] = static_cast<uint8_t>(family);
    a.eprom_data[18] = static_cast<uint8_t>(model);
    u->init(&a);
    return u;
}

// Runs the port set-up in-process: the board is a text file under the unit root, which the tests
// write beforehand and read back for its "writes=" entry. The port map, the unit options pointer,
// the driver state and the named semaphore are process-wide or longer-lived, so TearDown has to
// undo each of them.
class PortCfg : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::make_unique<UnitRoot>();
        CNetPortMap::initPortMAP();
        ASSERT_EQ(CNetPortMap::registerPort(1002, "lo", 0), 0);
        setUnit(unit_choices::kFamilyGK600, unit_choices::kModelGK650);
        board("address=2\nreg0=0x3100\nreg17=0x0000\npartner=100full,100half,10full,10half\ncable=in\n");
    }
    void TearDown() override
    {
        // Cleared while `unit` is still alive, since the global only borrows the object and would
        // dangle once the fixture is destroyed.
        g_pB500UnitOptions = nullptr;
        m88e3015eth_reset();
        // A named semaphore outlives the process that made it; a leftover would make the O_CREAT |
        // O_EXCL open in DriverFaultsAndTheSemaphore fail.
        sem_unlink(b500::testName("/dev-b500conf").c_str());
        CNetPortMap::unregisterPort(1002);
    }
    void setUnit(char family, char model)
    {
        unit = unitOf(family, model);
        g_pB500UnitOptions = unit.get();
    }
    // Opening the stream truncates the file, so every call also drops the "writes=" entry of an
    // earlier set-up. The temporary closes at the end of the statement, before the driver reads
    // it.
    void board(const std::string& text) { std::ofstream(root->file("/dev/B500CONF")) << text; }
    std::string boardState() { return b500test::readFile(root->file("/dev/B500CONF")); }

    // One set-up: apply and connect when the setup asks for it, then the report.
    stIPC_ETHPORT_result run(const stIPC_ETHPORT_setup* s)
    {
        CB500NetManPortConfig c(1002, 0);
        c.init();
        // A null setup, or one of another type, skips both steps and just reads the status. Apply
        // comes before connect, and the report is read last to show what they brought.
        if (s && s->setup_type == eEthPort_setup_up) {
            c.applyPortConfig(s);
            c.connectPort();
        }
        int type = 0, size = 0;
        // The result is a malloc'ed buffer that passes to the caller, hence the free below. On
        // null the zeroed record is returned and the check has already failed.
        void* r = c.readPortResult(&type, &size);
        stIPC_ETHPORT_result out = {};
        EXPECT_NE(r, nullptr);
        if (r) {
            EXPECT_EQ(type, 20103);
            EXPECT_EQ(size, 28);
            memcpy(&out, r, sizeof out);
            free(r);
        }
        return out;
    }
    // neg 1 is auto and 2 manual; speed 1 is 10 and 2 is 100 Mbit/s; duplex 1 is half and 2 full.
    // With auto, speed and duplex stay 0.
    static stIPC_ETHPORT_setup phy(int neg, int speed, int duplex)
    {
        stIPC_ETHPORT_setup s = {};
        s.setup_type = eEthPort_setup_up;
        s.change_phy = 1;
        s.neg_type = neg;
        s.speed_type = speed;
        s.duplex_type = duplex;
        return s;
    }

    std::unique_ptr<UnitRoot> root;
    std::unique_ptr<CB500UnitOptions> unit;
};

// The values are the standard PHY control register bits: 0x8000 reset, 0x2000 100 Mbit/s, 0x1000
// auto-negotiation, 0x0100 full duplex. Manual 100 full is thus 0x8000 + 0x2000 + 0x0100 = 0xA100,
// and 10 half leaves the reset bit alone.
TEST_F(PortCfg, PhyWritesAndTheLinkTheyBring)
{
    struct Row {
        const char* name;
        stIPC_ETHPORT_setup setup;
        const char* written;
        int link, speed, duplex;
    } rows[] = {
        {"auto", phy(1, 0, 0), "0x9000", 1, 2, 2},
        {"manual 100 full", phy(2, 2, 2), "0xA100", 1, 2, 2},
        {"manual 10 half", phy(2, 1, 1), "0x8000", 1, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        board("address=2\nreg0=0x3100\nreg17=0x0000\npartner=100full,100half,10full,10half\ncable=in\n");
        stIPC_ETHPORT_result res = run(&r.setup);
        // The newline in the search text ends the entry: a second value after the first on that
        // line would fail the check.
        EXPECT_NE(boardState().find(std::string("writes=") + r.written + "\n"), std::string::npos) << boardState();
        EXPECT_EQ(res.overall_step, 6);
        EXPECT_EQ(res.linkstat, r.link);
        EXPECT_EQ(res.speed, r.speed);
        EXPECT_EQ(res.duplex, r.duplex);
        EXPECT_EQ(res.flwctrl, 0);
    }
}

TEST_F(PortCfg, StatusRegister)
{
    // 0x0400 alone reads as link up at 10 half, and 0x6000 on top of it makes that 100 full.
    // Without 0x0400 the link is 2 and speed and duplex stay 0.
    struct Row {
        const char* reg17;
        int link, speed, duplex;
    } rows[] = {{"0x6400", 1, 2, 2}, {"0x0000", 2, 0, 0}, {"0x0400", 1, 1, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.reg17);
        board(std::string("address=2\nreg17=") + r.reg17 + "\n");
        stIPC_ETHPORT_result res = run(nullptr);
        EXPECT_EQ(res.linkstat, r.link);
        EXPECT_EQ(res.speed, r.speed);
        EXPECT_EQ(res.duplex, r.duplex);
    }
}

TEST_F(PortCfg, SeriesChooseThePhyAddress)
{
    struct Row {
        const char* name;
        char family, model;
        int address;  // -1: no PHY access
    } rows[] = {
        {"LM700", unit_choices::kFamilyLM700, unit_choices::kModelLM700a, 16},
        {"KQ500", unit_choices::kFamilyKQ500, unit_choices::kModelKQ500, 16},
        {"GK600", unit_choices::kFamilyGK600, unit_choices::kModelGK680, 2},
        {"none", 0, 0, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Drops what the driver kept from the previous row, so that the new unit alone decides the
        // PHY address.
        m88e3015eth_reset();
        setUnit(r.family, r.model);
        // The board sits at the address the row expects, so a wrong choice misses it. For the row
        // without a PHY it sits at 2, where an access with the GK600 address would show up as a
        // write.
        board("address=" + std::to_string(r.address < 0 ? 2 : r.address) + "\nreg17=0x6400\npartner=100full\n");
        stIPC_ETHPORT_setup s = phy(1, 0, 0);
        stIPC_ETHPORT_result res = run(&s);
        if (r.address < 0) {
            EXPECT_EQ(boardState().find("writes="), std::string::npos) << "the PHY is not touched";
            // 0 means that no status was read, unlike 2, which is a link read as down.
            EXPECT_EQ(res.linkstat, 0);
        } else {
            EXPECT_NE(boardState().find("writes=0x9000"), std::string::npos);
            EXPECT_EQ(res.linkstat, 1);
        }
        EXPECT_EQ(res.overall_step, 6);
    }
}

TEST_F(PortCfg, DriverFaultsAndTheSemaphore)
{
    // A status read that fails still answers, link fields 0.
    board("address=2\nreg17=0x6400\nfail=read\n");
    stIPC_ETHPORT_result res = run(nullptr);
    EXPECT_EQ(res.overall_step, 6);
    EXPECT_EQ(res.linkstat, 0);

    // Another process holds the semaphore: the status read fails at once,
    // a write gives up after its bound.
    board("address=2\nreg17=0x6400\n");
    // The initial count 0 makes the semaphore taken from the start, as if another process were
    // inside the driver.
    sem_t* s = sem_open(b500::testName("/dev-b500conf").c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(s, SEM_FAILED);
    res = run(nullptr);
    EXPECT_EQ(res.linkstat, 0);
    EXPECT_EQ(m88e3015eth_autoconf(), -1);
    EXPECT_EQ(boardState().find("writes="), std::string::npos);
    // Free again: the same write goes through and the lock is given back.
    sem_post(s);
    EXPECT_EQ(m88e3015eth_autoconf(), 0);
    int value = -1;
    sem_getvalue(s, &value);
    // The post raised the count to 1 and the write took it and gave it back. 0 would mean a lock
    // that was kept, 2 one released twice.
    EXPECT_EQ(value, 1);
    sem_close(s);
}

}  // namespace
