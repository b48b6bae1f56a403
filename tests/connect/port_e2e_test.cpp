// The Ethernet port set-up driven with iptools-cli: the management port's PHY
// on the board stand-in with a GK600 EEPROM image, and MAC changes on a veth.
#include "conn_testbed.h"
#include "unit_choices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using conntest::cliReports;
using conntest::ConnTestbed;

namespace {

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the agent on a prepared unit root, with management port 1002 opened on eth2. A host without
// network namespaces skips the test; a failed bring-up stops it in SetUp, before any command is
// sent.
class PortE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = b500test::netnsUnavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        ConnTestbed::Options o;
        o.agentEnv = {"B500PORTCFG_DBGLEVEL=inf", "m88e3015_dbglevel=inf"};
        o.prepareRoot = [](const std::string& root) {
            // The 14-byte text fills offsets 16 to 29, so the family and model bytes at 17 and 18
            // land on its second and third characters. They are written last and win over the
            // text.
            std::string img(256, '\0');
            memcpy(&img[0], unit_choices::kMacPrefix, 3);
            memcpy(&img[16], "GGC00000004321", 14);
            img[17] = unit_choices::kFamilyGK600;
            img[18] = unit_choices::kModelGK680;
            writeFile(root + "/dev/i2c-0", img);
            writeFile(root + "/dev/B500CONF",
                      "address=2\nreg0=0x3100\nreg17=0x0000\npartner=100full,100half,10full,10half\ncable=in\n");
        };
        ASSERT_TRUE(bed.up(o, &why)) << why;
        ASSERT_TRUE(bed.openPort(1002, "eth2", 0, &why)) << why;
    }
    std::string log(const b500::ProcessResult& r) { return r.out + r.err + "\n--- agent ---\n" + bed.agent().err(); }
    // Cuts the 17 characters of "xx:xx:xx:xx:xx:xx" off before the newline and raises them to
    // upper case, the form used by the reports and the expected values. A missing device gives an
    // empty string.
    std::string mac(const std::string& dev)
    {
        auto r = bed.agentNs().run({"cat", "/sys/class/net/" + dev + "/address"});
        std::string m = r.out.substr(0, 17);
        for (char& c : m)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return m;
    }
    bool up(const std::string& dev)
    {
        // " UP " is the state column and ",UP" the flag inside the angle brackets, so a device
        // that is set up but has no carrier still counts.
        auto r = bed.agentNs().run({"ip", "-br", "link", "show", dev});
        return r.out.find(" UP ") != std::string::npos || r.out.find(",UP") != std::string::npos;
    }
    ConnTestbed bed;
};

TEST_F(PortE2E, ManagementPortPhyAndTheAboutRecord)
{
    std::string about = b500test::readFile(bed.agent().root() + "/tmp/var/lib/about.bin");
    // Must stop the test on a short file: substr(388) throws when the record ends before that
    // offset.
    ASSERT_EQ(about.size(), 1024u);
    EXPECT_EQ(about.substr(388, 14), "GGC00000004321");

    auto r = bed.cli({"ethport", "--port", "1002", "--setup-type", "1", "--neg", "auto"});
    ASSERT_EQ(r.exitCode, 0) << log(r);
    auto rows = cliReports(r.out, 20103);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].num("linkstat"), 1);
    EXPECT_EQ(rows[0].num("speed"), 2);
    EXPECT_EQ(rows[0].num("duplex"), 2);
    EXPECT_EQ(rows[0].get("macaddr"), mac("eth2"));
    std::string state = b500test::readFile(bed.agent().root() + "/dev/B500CONF");
    EXPECT_NE(state.find("writes=0x9000"), std::string::npos) << state;
}

TEST_F(PortE2E, MacChanges)
{
    const std::string before = mac("eth1");
    // The rows build on each other: the first sets 02:00:00:AA:BB:01 and the later ones must leave
    // it in place. 03 as first octet has the group bit set, so that address is refused with step
    // 5, while an equal address ends with step 6 but without an apply line.
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string macAfter;  // "" : unchanged
        int step;
        bool applies;  // an "apply new mac address" line
    } rows[] = {
        {"default", {"--mac", "default", "--mac-default", "02:00:00:AA:BB:01"}, "02:00:00:AA:BB:01", 6, true},
        {"equal", {"--mac", "manual", "--mac-manual", "02:00:00:AA:BB:01"}, "02:00:00:AA:BB:01", 6, false},
        {"multicast", {"--mac", "manual", "--mac-manual", "03:00:00:AA:BB:02"}, "02:00:00:AA:BB:01", 5, false},
        {"report only", {"--setup-type", "2", "--mac", "manual", "--mac-manual", "02:00:00:AA:BB:03"},
         "02:00:00:AA:BB:01", 6, false},
    };
    (void)before;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The agent's log keeps growing over the rows; searching from this offset stops the first
        // row's apply line from counting for later ones.
        const size_t logBefore = bed.agent().err().size();
        std::vector<std::string> args = {"ethport", "--port", "1"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        auto r = bed.cli(args);
        auto reports = cliReports(r.out, 20103);
        ASSERT_EQ(reports.size(), 1u) << log(r);
        EXPECT_EQ(reports[0].num("overall_step"), row.step);
        EXPECT_EQ(mac("eth1"), row.macAfter);
        EXPECT_EQ(reports[0].get("macaddr"), row.macAfter);
        EXPECT_TRUE(up("eth1"));
        std::string lines = bed.agent().err().substr(logBefore);
        EXPECT_EQ(lines.find("apply new mac address") != std::string::npos, row.applies) << lines;
    }
}

}  // namespace
