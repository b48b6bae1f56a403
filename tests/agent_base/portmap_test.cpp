// The port map: registration rules, the module mirror and the module's faults.
#include "netportmap.h"
#include "unit_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using b500test::UnitRoot;
using b500test::readFile;

namespace {

// Derives from the class to reach its static table, so each call works on state shared by the
// whole process. Clearing that table while the module's files stay stands in for a daemon restart.
struct Map : CNetPortMap {
    static void forget() { memset(m_mapDevTable, 0, sizeof m_mapDevTable); }
};

// A record is 20 bytes: a 4-byte id, then 16 bytes of device text. Index 1 therefore covers bytes
// 20 to 39.
std::string recordBytes(const UnitRoot& root, int index) { return readFile(root.konet()).substr(index * 20, 20); }

bool exists(const std::string& p)
{
    struct stat st;
    // lstat does not follow links, so a dangling link still counts as present.
    return lstat(p.c_str(), &st) == 0;
}

TEST(PortMap, RegisterProbeSplitAndWalk)
{
    UnitRoot root;
    ASSERT_EQ(Map::initPortMAP(), 0);
    EXPECT_EQ(Map::registerPort(3, "eth1", 2), 0);
    EXPECT_EQ(Map::registerPort(5, "eth0", 0), 0);
    EXPECT_EQ(Map::findRegPortIndex(3), 0);
    EXPECT_EQ(Map::findRegPortIndex(5), 1);
    // Id 0 marks a free place, so searching for it must fail even though six of the eight records
    // hold it.
    EXPECT_EQ(Map::findRegPortIndex(0), -1);
    // The explicit length keeps the NULs of the literal: 4 id bytes, low byte first, 6 of text and
    // 10 of padding.
    EXPECT_EQ(recordBytes(root, 0), std::string("\x03\0\0\0eth1:2\0\0\0\0\0\0\0\0\0\0", 20));
    EXPECT_STREQ(Map::record(1).dev, "eth0");
    EXPECT_EQ(root.attr(3, "devname"), "eth1:2");

    char dev[64];
    int alias = -1;
    // The stored text is split at the colon: "eth1:2" gives "eth1" and 2, and a text without a
    // colon gives alias 0. An unknown port empties the name.
    EXPECT_EQ(Map::readRegPortInfo(3, dev, &alias), 0);
    EXPECT_STREQ(dev, "eth1");
    EXPECT_EQ(alias, 2);
    EXPECT_EQ(Map::readRegPortInfo(5, dev, &alias), 0);
    EXPECT_EQ(alias, 0);
    EXPECT_EQ(Map::readRegPortInfo(7, dev, &alias), -1);
    EXPECT_STREQ(dev, "");
    EXPECT_EQ(Map::readRegPortInfo(0, nullptr, nullptr), -1);

    // The id is both input and output of the walk: 0 asks for the first port, 3 leads to 5, and
    // after the last one the call fails and sets it back to 0.
    int id = 0;
    EXPECT_EQ(Map::getNextRegPort(&id), 0);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(Map::getNextRegPort(&id), 0);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(Map::getNextRegPort(&id), -1);
    EXPECT_EQ(id, 0);

    // A restart reads the same map back from the module.
    Map::forget();
    // The lookup reads only the table in memory, so it finds nothing until initPortMAP has run
    // again.
    EXPECT_EQ(Map::findRegPortIndex(3), -1);
    ASSERT_EQ(Map::initPortMAP(), 0);
    EXPECT_EQ(Map::findRegPortIndex(3), 0);
    EXPECT_STREQ(Map::record(0).dev, "eth1:2");

    EXPECT_EQ(Map::unregisterPort(3), 0);
    EXPECT_EQ(Map::findRegPortIndex(3), -1);
    EXPECT_FALSE(exists(root.portDir(3)));
    EXPECT_EQ(recordBytes(root, 0), std::string(20, '\0'));
    EXPECT_EQ(Map::unregisterPort(3), -1);
}

TEST(PortMap, RewritesOnlyWhatChanged)
{
    UnitRoot root;
    ASSERT_EQ(Map::initPortMAP(), 0);
    for (int id = 1; id <= 8; ++id)
        ASSERT_EQ(Map::registerPort(id, "eth0", id), 0) << id;
    EXPECT_EQ(Map::registerPort(9, "eth0", 0), -1);  // ninth: map full
    EXPECT_EQ(Map::findRegPortIndex(9), -1);

    std::string before = readFile(root.konet());
    // Port 4 sits at index 3, bytes 60 to 79, with its text from byte 64. Everything before 60 and
    // from 80 on must stay as it was; the fifth byte compared proves that the old "eth0:4" was cut
    // off by a NUL.
    ASSERT_EQ(Map::registerPort(4, "eth2", 0), 0);
    std::string after = readFile(root.konet());
    EXPECT_EQ(after.substr(0, 60), before.substr(0, 60));
    EXPECT_EQ(after.substr(80), before.substr(80));
    EXPECT_EQ(after.substr(64, 5), std::string("eth2\0", 5));

    // The same text again needs no write: it even works on a read-only module.
    root.setKonetReadOnly(true);
    EXPECT_EQ(Map::registerPort(4, "eth2", 0), 0);
    // A changed text does need the write, so here the read-only module makes the call fail.
    EXPECT_EQ(Map::registerPort(4, "eth3", 0), -1);
    EXPECT_STREQ(Map::record(3).dev, "eth2");  // a failed rewrite keeps the old record
}

// The module names the device; the bind device is the map's to write when a
// port is registered on a text, and a connection's to change after that.
TEST(PortMap, ANewTextBindsThePortToIt)
{
    UnitRoot root;
    ASSERT_EQ(Map::initPortMAP(), 0);
    ASSERT_EQ(Map::registerPort(3, "eth1", 2), 0);
    EXPECT_EQ(root.attr(3, "devbind"), "eth1:2");
    // Changes the bind device behind the map's back, as a connection would. The temporary stream
    // closes at the end of the statement, so the text is written before the next registration.
    std::ofstream(root.portDir(3) + "/devbind") << "eth1.100:2\n";
    ASSERT_EQ(Map::registerPort(3, "eth1", 2), 0);
    EXPECT_EQ(root.attr(3, "devbind"), "eth1.100:2") << "the same text again binds nothing anew";
    ASSERT_EQ(Map::registerPort(3, "eth2", 0), 0);
    EXPECT_EQ(root.attr(3, "devname"), "eth2");
    EXPECT_EQ(root.attr(3, "devbind"), "eth2");

    // A bind device that cannot be written fails the registration, and the
    // module keeps the record it had: the moved port stays, the new one is
    // not there.
    ASSERT_EQ(unlink((root.portDir(3) + "/devbind").c_str()), 0);
    // A directory in place of the file makes opening it for writing fail even for root, whom file
    // modes would not stop.
    ASSERT_EQ(mkdir((root.portDir(3) + "/devbind").c_str(), 0700), 0);
    EXPECT_EQ(Map::registerPort(3, "eth1", 0), -1);
    EXPECT_STREQ(Map::record(0).dev, "eth2");
    EXPECT_EQ(recordBytes(root, 0).substr(4, 5), std::string("eth2\0", 5));
    EXPECT_EQ(root.attr(3, "devname"), "eth2");

    // Port 5 has no directory yet, so it is made beforehand with the obstacle inside. The failed
    // registration must leave neither a record at index 1, the first free place, nor the port's
    // directory.
    ASSERT_EQ(system(("mkdir -p " + root.portDir(5) + "/devbind").c_str()), 0);
    EXPECT_EQ(Map::registerPort(5, "eth0", 0), -1);
    EXPECT_EQ(Map::findRegPortIndex(5), -1);
    EXPECT_EQ(recordBytes(root, 1), std::string(20, '\0'));
    EXPECT_FALSE(exists(root.portDir(5)));
}

TEST(PortMap, RefusedDeviceTexts)
{
    UnitRoot root;
    ASSERT_EQ(Map::initPortMAP(), 0);
    // Each row breaks one rule for the text. The last name is legal alone, but 13 characters plus
    // ":12" make 16, one more than fits beside the NUL.
    struct Row {
        const char* name;
        std::string dev;
        int alias;
    } rows[] = {
        {"shell", "p1;reboot", 0},
        {"16 characters", "abcdefghijklmnop", 0},
        {"dot dot", "..", 0},
        {"dot", ".", 0},
        {"empty", "", 0},
        {"slash", "a/b", 0},
        {"space", "eth 0", 0},
        {"alias makes it long", "abcdefghijklm", 12},
    };
    for (const Row& r : rows) {
        char dev16[16];
        memset(dev16, 0, sizeof dev16);
        // Copies at most 16 bytes into a zeroed buffer: short names end in NULs, while the
        // 16-character row fills it and has none. The check must therefore stop at the field's end
        // by itself.
        memcpy(dev16, r.dev.data(), std::min<size_t>(16, r.dev.size()));
        EXPECT_EQ(Map::registerPort(2, dev16, r.alias), -1) << r.name;
    }
    char noNul[16];
    memset(noNul, 'a', sizeof noNul);
    EXPECT_FALSE(Map::validDeviceName(noNul));
    EXPECT_EQ(Map::registerPort(0, "eth0", 0), -1);
    EXPECT_EQ(Map::registerPort(-1, "eth0", 0), -1);
    EXPECT_EQ(Map::findRegPortIndex(2), -1);
    // Eight records of 20 bytes, all still zero: no refused call reached the module.
    EXPECT_EQ(readFile(root.konet()), std::string(160, '\0'));

    EXPECT_EQ(Map::registerPort(2, "eth0.100_a-b", -3), 0);  // alias <= 0: none
    EXPECT_STREQ(Map::record(0).dev, "eth0.100_a-b");
    // 13 characters plus ":1" just fit. Port 2 is already registered, so this replaces its text
    // instead of taking a second place.
    EXPECT_EQ(Map::registerPort(2, "abcdefghijklm", 1), 0);  // exactly 15
}

TEST(PortMap, ModuleFaults)
{
    {
        UnitRoot root(false);  // no module
        EXPECT_EQ(Map::initPortMAP(), -1);
        EXPECT_EQ(Map::registerPort(1, "eth0", 0), -1);
        EXPECT_EQ(Map::findRegPortIndex(1), -1);
    }
    {
        UnitRoot root;
        // The module is there this time, but init must still fail, and a registration after a
        // failed init must fail too.
        root.setDevReadOnly(true);
        EXPECT_EQ(Map::initPortMAP(), -1);
        EXPECT_EQ(Map::registerPort(1, "eth0", 0), -1);
    }
    {
        UnitRoot root;
        ASSERT_EQ(Map::initPortMAP(), 0);
        ASSERT_EQ(Map::registerPort(1, "eth0", 0), 0);
        // One byte short of the full 160. Record 0 is still intact in the file, yet it must not be
        // taken, and the copy from before must not survive either.
        root.truncateKonet(159);
        EXPECT_EQ(Map::initPortMAP(), -1);
        EXPECT_EQ(Map::findRegPortIndex(1), -1);  // only a whole map is taken
    }
    {
        UnitRoot root;
        ASSERT_EQ(Map::initPortMAP(), 0);
        ASSERT_EQ(Map::registerPort(1, "eth0", 0), 0);
        root.setKonetReadOnly(true);
        EXPECT_EQ(Map::unregisterPort(1), -1);
        EXPECT_EQ(Map::findRegPortIndex(1), 0);  // still the module's
    }
    {
        UnitRoot root;
        ASSERT_EQ(Map::initPortMAP(), 0);
        // Written past the map's own checks, so only the next initPortMAP sees these records and
        // has to sort them out. The text without a NUL is kept but cut to 15 characters; of two
        // records with the same id the first wins.
        root.writeRawRecord(0, 4, std::string(16, 'x'));  // no NUL
        root.writeRawRecord(1, 6, "");                    // id without device
        root.writeRawRecord(2, 4, "eth9");                // repeats id 4
        root.writeRawRecord(3, 7, "eth7");
        ASSERT_EQ(Map::initPortMAP(), 0);
        EXPECT_EQ(Map::findRegPortIndex(4), 0);
        EXPECT_EQ(strlen(Map::record(0).dev), 15u);
        EXPECT_EQ(Map::findRegPortIndex(6), -1);
        EXPECT_EQ(Map::record(2).port_id, 0);
        EXPECT_EQ(Map::findRegPortIndex(7), 3);
        // A dropped record's place is free for the next port.
        ASSERT_EQ(Map::registerPort(8, "eth8", 0), 0);
        // Places 1 and 2 were both dropped, and the lower one is used first.
        EXPECT_EQ(Map::findRegPortIndex(8), 1);
    }
    {
        UnitRoot root;
        ASSERT_EQ(Map::initPortMAP(), 0);
        ASSERT_EQ(Map::registerPort(1, "eth0", 0), 0);
        // Unlike forget(), this empties the module's side and leaves the table in memory filled.
        // Init must replace that stale copy with the empty map.
        root.reboot();
        EXPECT_EQ(Map::initPortMAP(), 0);
        EXPECT_EQ(Map::findRegPortIndex(1), -1);
    }
}

}  // namespace
