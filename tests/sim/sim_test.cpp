// The simulated module itself: scenarios, determinism, strictness, events,
// faults, the register window's map and the image header.
#include "board_module.h"
#include "choices.h"
#include "fpga.h"
#include "regbus.h"
#include "module_sim.h"
#include "rbf.h"
#include "sim_fixture.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

using b500test::SimFixture;
using b500test::StdoutCapture;

// Adds nothing to the fixture; it gives these tests a suite name of their own and runJob a type to
// take.
class SimTest : public SimFixture {};

// One run of a fixed job on a fresh simulator set up by scenario.
uint64_t runJob(SimTest& t, const std::string& scenario)
{
    // The job runs on a module of its own, so neither its trace nor its scenario mixes with those
    // of the fixture's module.
    auto module = std::make_shared<sim::ModuleSim>();
    std::string why;
    EXPECT_TRUE(module->applyScenarioText(scenario, &why)) << why;
    // The fresh module needs its own handler: an anomaly during the job then fails the running
    // test with its kind and text.
    module->setStrictHandler([](const sim::Anomaly& a) { ADD_FAILURE() << a.kind << ": " << a.text; });
    // Attached before the first board call, because the driver functions below take no module
    // argument and reach whichever one is attached.
    board_attach_simulator(module);
    StdoutCapture out;
    EXPECT_EQ(fpga_dwn(1, t.imagePath("atm").c_str()), 0);
    chip_switchToEFM(0);
    fpga_ima_reset_txrx();
    // 2500 times 1000000 ns is 2.5 s of simulated time, let pass between the IMA reset and the
    // reading of the group status.
    t.clock().advanceNs(2500 * 1000000LL);
    IMA_GRP_STAT g;
    fpga_ima_read_grp_ne(&g);
    phy_init();
    fpga_selftest();
    // Puts the fixture's module back, so later register calls in the test do not land on the job's
    // module.
    board_attach_simulator(t.simPtr());
    return module->trace().hash();
}

TEST_F(SimTest, SeededScenarioRunsRepeatExactly)
{
    // Only the seed differs from the third run below. Equal hashes for seed 7 therefore mean
    // repeatability, and the different one for seed 8 shows that the hash is not simply constant.
    const std::string scenario = R"({"seed": 7, "strict": true, "ima": {"links_in_data": 4}})";
    uint64_t first = runJob(*this, scenario);
    uint64_t second = runJob(*this, scenario);
    EXPECT_EQ(first, second);
    EXPECT_NE(runJob(*this, R"({"seed": 8, "strict": true, "ima": {"links_in_data": 4}})"), first);
}

TEST_F(SimTest, BadScenariosNameWhatIsWrong)
{
    // The message is compared whole. It has to carry the path of the bad key, such as phy.id4 or
    // faults[0], so that a long scenario can be corrected from the message alone. Limits are
    // probed just outside: 5 links where 4 is the most, db -65 where -64 is the least.
    struct Case {
        const char* text;
        const char* why;
    } cases[] = {
        {R"({"bogus": 1})", "unknown scenario key 'bogus'"},
        {R"({"seed": 1, "phy": {"id4": 1}})", "unknown scenario key 'phy.id4'"},
        {R"({"ima": {"links_in_data": 5}})", "ima.links_in_data: 5 is outside 0..4"},
        {R"({"ima": {"partner_ima": 1}})", "ima.partner_ima: expected true or false"},
        {R"({"seed": -1})", "seed: expected an integer >= 0"},
        {R"({"strict": "yes"})", "strict: expected true or false"},
        {R"({"mdio_busy_reads": 1000})", "mdio_busy_reads: 1000 is outside 0..100"},
        {R"({"faults": [{"name": "nope"}]})", "faults[0]: unknown fault 'nope'"},
        {R"({"faults": [{"name": "mdio_busy", "foo": 1}]})", "faults[0]: fault 'mdio_busy' has no parameter 'foo'"},
        {R"({"faults": [{"mask": 1}]})", "faults[0]: expected an object with a \"name\""},
        {R"({"faults": [{"name": "margin_set", "db": -65}]})", "faults[0]: fault 'margin_set': db -65 is below -64"},
        {R"({"faults": [{"name": "ack_drop", "count": -2}]})", "faults[0]: fault 'ack_drop': count -2 is below -1"},
        {R"({"faults": [{"name": "margin_set", "pair": -20}]})", "faults[0]: fault 'margin_set': pair -20 is below -1"},
        {R"({"faults": {"name": "mdio_stuck"}})", "faults: expected an array of objects"},
        {R"([1, 2])", "a scenario is a JSON object"},
        {R"({"seed": )", "not valid JSON"},
    };
    for (const Case& c : cases) {
        // A new module for each case, so whatever a refused scenario may have set before the error
        // cannot influence the next one.
        sim::ModuleSim module;
        std::string why;
        EXPECT_FALSE(module.applyScenarioText(c.text, &why)) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
    }
}

TEST_F(SimTest, ScenarioSetsTheModuleUp)
{
    sim::ModuleSim module;
    std::string why;
    ASSERT_TRUE(module.applyScenarioText(R"({"seed": 3, "strict": true, "register_trace": true, "mdio_busy_reads": 2,
        "phy": {"id2": 4660}, "ima": {"links_in_data": 3, "partner_ima": false, "partner_links": 2},
        "faults": [{"name": "fpga_pump_fail", "count": 2}]})", &why)) << why;
    EXPECT_EQ(module.seed(), 3u);
    EXPECT_TRUE(module.strict());
    EXPECT_TRUE(module.trace().enabled("access"));
    // 4660 is 0x1234. Register 3 is not named in the scenario and shows the value it has without
    // one.
    EXPECT_EQ(module.phyReg(2), 0x1234);
    EXPECT_EQ(module.phyReg(3), 0x0CC2);
    // The scenario gives a number of links, the module keeps a mask: 3 links are bits 0 to 2,
    // which is 0x7.
    EXPECT_EQ(module.imaInputs().linksInData, 0x7u);
    EXPECT_FALSE(module.imaInputs().partnerIma);
    EXPECT_EQ(module.imaInputs().partnerLinks, 2u);
    // The fault was armed with count 2, so two pumps fail and the third succeeds.
    EXPECT_FALSE(module.loaderPump("/x", {1}));
    EXPECT_FALSE(module.loaderPump("/x", {1}));
    EXPECT_TRUE(module.loaderPump("/x", {1}));
}

TEST_F(SimTest, UndeclaredAnomalyFailsTheTest)
{
    testing::TestPartResultArray failures;
    {
        // Catches failures from all threads while this block lasts. The block must close before
        // the results are examined, or the assertions below would be swallowed into the same array
        // instead of failing this test.
        testing::ScopedFakeTestPartResultReporter catcher(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
        regbus_read16(0x100040);
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("undeclared anomaly of the simulated module: unmapped"),
              std::string::npos)
        << failures.GetTestPartResult(0).message();
}

// Events run by due time, and those due at the same time in the order they were scheduled. Inside
// a callback now() is the event's own due time, even though the clock has already jumped further.
TEST_F(SimTest, EventsDueTogetherRunInSequenceOrder)
{
    std::vector<std::string> order;
    sim().schedule(10000000, "a", [&] { order.push_back("a@" + std::to_string(sim().now())); });
    sim().schedule(10000000, "b", [&] {
        order.push_back("b@" + std::to_string(sim().now()));
        // Due at once: runs in the same pass, after everything already due.
        sim().schedule(0, "d", [&] { order.push_back("d@" + std::to_string(sim().now())); });
    });
    sim().schedule(5000000, "c", [&] { order.push_back("c@" + std::to_string(sim().now())); });
    // Due at 15 ms, inside the 20 ms the clock moves, so it would show up in the list if
    // cancelling had no effect. A second cancel finds nothing and returns false.
    uint64_t never = sim().schedule(15000000, "never", [&] { order.push_back("never"); });
    EXPECT_TRUE(sim().cancel(never));
    EXPECT_FALSE(sim().cancel(never));
    clock().advanceNs(20000000);
    sim().poll();
    // The start is worked back from the present by the 20 ms advanced. The expected stamps are
    // then t0 plus 5 ms for c and t0 plus 10 ms for a, b and d, as d was scheduled from b with no
    // delay.
    int64_t t0 = sim().now() - 20000000;
    EXPECT_EQ(order, (std::vector<std::string>{"c@" + std::to_string(t0 + 5000000), "a@" + std::to_string(t0 + 10000000),
                                               "b@" + std::to_string(t0 + 10000000), "d@" + std::to_string(t0 + 10000000)}));
}

TEST_F(SimTest, FaultPlanCountsAndTimes)
{
    sim::FaultPlan plan;
    // Declares fault f with one parameter of its own, x, and the defaults used when arming leaves
    // a value out: x is 7, and count -1 sets no limit.
    plan.define({"f", {"x"}, {{"x", 7}, {"count", -1}}, "test fault"});
    std::string why;
    // Count 2 allows two takes, each handing out the default x of 7; the third returns nothing.
    ASSERT_TRUE(plan.arm("f", {{"count", 2}}, 0, &why));
    EXPECT_EQ(plan.take("f", 0)->at("x"), 7);
    EXPECT_TRUE(plan.take("f", 0).has_value());
    EXPECT_FALSE(plan.take("f", 0).has_value());

    // Armed at 1000 ns, the fault is active from 1000 + 100000000 up to but not including 1000 +
    // 150000000. The takes sit on both edges and one nanosecond before each. The times passed in
    // are nanoseconds, the parameters milliseconds.
    ASSERT_TRUE(plan.arm("f", {{"x", 1}, {"after_ms", 100}, {"for_ms", 50}}, 1000, &why));
    EXPECT_FALSE(plan.take("f", 1000 + 99999999).has_value());
    EXPECT_EQ(plan.take("f", 1000 + 100000000)->at("x"), 1);
    EXPECT_TRUE(plan.take("f", 1000 + 149999999).has_value());
    EXPECT_FALSE(plan.take("f", 1000 + 150000000).has_value());

    EXPECT_FALSE(plan.arm("g", {}, 0, &why));
    EXPECT_EQ(why, "unknown fault 'g'");
    // A negative duration is refused, unlike count, where -1 is a legal value.
    EXPECT_FALSE(plan.arm("f", {{"for_ms", -1}}, 0, &why));
}

TEST_F(SimTest, RegisterWindowMap)
{
    loadImage("atm");
    // FPGA: 16-bit registers, little-endian byte lanes.
    regbus_write16(0x40, 0x1234);
    // The odd address is the high byte of the register at 0x40: 0x1234 becomes 0xAB34 and the low
    // byte stays.
    regbus_write8(0x41, 0xAB);
    EXPECT_EQ(regbus_read16(0x40), 0xAB34);
    EXPECT_EQ(regbus_read8(0x40), 0x34);
    EXPECT_EQ(regbus_read8(0x41), 0xAB);
    EXPECT_EQ(regbus_read16(FPGA_ADDR_MDC_CFG), sim::choices::kMdcCfgReset);
    // The chip's block: held in reset after the load.
    expectAnomaly("chip_in_reset");
    // A chip still in reset answers 0xFF and raises an anomaly, which is why that kind is
    // announced first. Once chip_switchToEFM has run, its registers can be written and read back.
    EXPECT_EQ(regbus_read8(DEV_ADDR_OFFSET + 16), 0xFF);
    chip_switchToEFM(1);
    REG_SET(20, 0x5C);
    // Chip registers lie two bytes apart, so register 20 is at offset 40. They are eight bits
    // wide: the 0xAA77 written next leaves only 0x77.
    EXPECT_EQ(regbus_read16(DEV_ADDR_OFFSET + 40), 0x005C);
    regbus_write16(DEV_ADDR_OFFSET + 40, 0xAA77);
    EXPECT_EQ(REG_GET(20), 0x77);
    EXPECT_EQ(REG_GET(31), 0x20);
    // Where nothing answers.
    expectAnomaly("unmapped");
    expectAnomaly("odd16");
    struct Case {
        uint32_t offset;
        int width;
        const char* kind;
    } bad[] = {
        {0x100040, 16, "unmapped"}, {0x1FFFFE, 8, "unmapped"}, {0x100001, 8, "unmapped"},
        {0x200000, 16, "unmapped"}, {0x41, 16, "odd16"},       {0x100003, 16, "odd16"},
    };
    // Each of these reads returns 0 and records exactly one anomaly. A 16-bit read at an odd
    // offset is reported as odd16 alone, without a second entry.
    for (const Case& c : bad) {
        size_t before = sim().anomalies().size();
        EXPECT_EQ(c.width == 8 ? regbus_read8(c.offset) : regbus_read16(c.offset), 0) << std::hex << c.offset;
        auto all = sim().anomalies();
        ASSERT_EQ(all.size(), before + 1) << std::hex << c.offset;
        EXPECT_EQ(all.back().kind, c.kind) << std::hex << c.offset;
    }
}

TEST_F(SimTest, BadStrapKeepsTheChipFromBooting)
{
    loadImage("atm");
    expectAnomaly("bad_strap");
    // The strap goes in before the reset register is written. The rejected value still has to be
    // readable as chipStrap afterwards.
    win_write8(map_base_reg + CNFG_REG, 2);
    win_write8(map_base_reg + HW_RESET_REG, 1);
    EXPECT_EQ(sim().chipStrap(), 2u);
}

TEST(RbfHeader, Table)
{
    // Copies by the string's length and not up to a terminator, so the row with an embedded NUL
    // reaches the parser complete.
    auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    const std::string head = "SHDSL-SIM-RBF 1\n";
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        const char* type;
        uint16_t stuck;
        // -1 when no block fault is asked for. 511 is the highest index accepted and 512 is
        // refused; in rows that must fail, this and the other expected fields are not looked at.
        int block;
    } cases[] = {
        {"good", head + "type=atm\nversion=5348,0003,07E8,0001\n\nfiller", true, "atm", 0, -1},
        {"fail2", head + "type=pt\nversion=1,2,3,4\nselftest=fail2\n\n", true, "pt", 0x4000, -1},
        {"block", head + "selftest=block:511\ntype=top\nversion=0,0,0,FFFF\n\n", true, "top", 0, 511},
        {"empty", "", false, "", 0, 0},
        {"no magic", "type=atm\n\n", false, "", 0, 0},
        {"short", head + "type=atm\nversion=5348,0003,07E8,0001\n", false, "", 0, 0},
        {"no version", head + "type=atm\n\n", false, "", 0, 0},
        {"bad type", head + "type=dsl\nversion=1,2,3,4\n\n", false, "", 0, 0},
        {"three words", head + "type=atm\nversion=1,2,3\n\n", false, "", 0, 0},
        {"five words", head + "type=atm\nversion=1,2,3,4,5\n\n", false, "", 0, 0},
        {"long word", head + "type=atm\nversion=12345,2,3,4\n\n", false, "", 0, 0},
        {"repeated", head + "type=atm\ntype=atm\nversion=1,2,3,4\n\n", false, "", 0, 0},
        {"unknown key", head + "type=atm\nversion=1,2,3,4\ncolour=red\n\n", false, "", 0, 0},
        {"block range", head + "type=atm\nversion=1,2,3,4\nselftest=block:512\n\n", false, "", 0, 0},
        {"carriage return", head + "type=atm\r\nversion=1,2,3,4\n\n", false, "", 0, 0},
        {"endless", head + std::string(5000, 'x') + "\n\n", false, "", 0, 0},
        {"nul", head + std::string("type=atm\0\n", 10) + "\n", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = bytes(c.text);
        sim::RbfImage img;
        std::string why;
        EXPECT_EQ(sim::parseRbf(b.data(), b.size(), &img, &why), c.ok) << why;
        if (c.ok) {
            EXPECT_EQ(img.type, c.type);
            EXPECT_EQ(img.scratchStuck0, c.stuck);
            EXPECT_EQ(img.blockFaultIndex, c.block);
        } else {
            // A refusal without a reason would leave whoever loads the image with nothing to go
            // by.
            EXPECT_FALSE(why.empty());
        }
    }
}

TEST(RbfHeader, WrittenImagesParse)
{
    // Round trip: what makeRbf writes, parseRbf must accept, for every type the header table
    // accepts.
    for (const char* type : {"top", "pt", "atm"}) {
        std::string why;
        auto image = sim::makeRbf(type, "", 1, &why);
        ASSERT_EQ(image.size(), sim::makeRbf(type, "", 1, &why).size());
        sim::RbfImage img;
        ASSERT_TRUE(sim::parseRbf(image.data(), image.size(), &img, &why)) << why;
        EXPECT_EQ(img.version[0], 0x5348);
        EXPECT_EQ(img.version[1], sim::rbfImageNumber(type));
        // headerBytes has to end exactly where the filler starts; being off by even one byte shows
        // in this difference.
        EXPECT_EQ(image.size() - img.headerBytes, sim::choices::kRbfFillerBytes);
    }
    std::string why;
    // An unknown type or self-test name yields an empty image, which callers have to check for
    // before using it.
    EXPECT_TRUE(sim::makeRbf("dsl", "", 1, &why).empty());
    EXPECT_TRUE(sim::makeRbf("atm", "fail3", 1, &why).empty());
}

}  // namespace
