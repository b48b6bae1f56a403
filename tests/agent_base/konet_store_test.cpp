// The port module stand-in: the map device and the attribute tree it keeps.
#include "konet_store.h"
#include "unit_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

using b500test::UnitRoot;
using b500test::readFile;

namespace {

// One map record: a 4 byte id, then 16 bytes of device text that strncpy pads with zeros. A text
// of 16 characters would fill the field and leave no NUL.
std::array<unsigned char, 20> record(int32_t id, const char* text)
{
    std::array<unsigned char, 20> r{};
    std::memcpy(r.data(), &id, 4);
    std::strncpy(reinterpret_cast<char*>(r.data() + 4), text, 16);
    return r;
}

// The mode of the entry itself, as lstat does not follow links. A missing path gives 0, which no
// expected mode equals.
mode_t modeOf(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A dangling symlink counts as existing here, since the link is looked at and not its target.
bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(KonetStore, DeviceAppearsZeroFilledAtFirstLoad)
{
    UnitRoot root;
    unsigned char map[konet::kMapSize];
    // The pattern shows that loadMap really overwrites the whole buffer; zeros left over from
    // before would hide a short read.
    std::memset(map, 0xAA, sizeof map);
    EXPECT_EQ(konet::store().loadMap(map), 0);
    for (unsigned char b : map)
        ASSERT_EQ(b, 0);
    // The device file is made by the load and holds eight records of 20 bytes.
    EXPECT_EQ(readFile(root.konet()).size(), 160u);
}

TEST(KonetStore, RegisterCreatesTheTreeAndUnregisterRemovesIt)
{
    UnitRoot root;
    auto rec = record(3, "eth1:2");
    ASSERT_EQ(konet::store().writeRecord(2, rec.data()), 0);

    std::string kon = readFile(root.konet());
    ASSERT_EQ(kon.size(), 160u);
    // Index 2 puts the record at byte 2 * 20 = 40, while the directory checked below is named
    // after the id, 3.
    EXPECT_EQ(0, std::memcmp(kon.data() + 40, rec.data(), 20));

    std::string dir = root.portDir(3);
    EXPECT_EQ(modeOf(dir), 0700u);
    // The file holds the text, a line feed and a NUL, 8 bytes in all. The length is given because
    // the string would otherwise end at the NUL.
    EXPECT_EQ(readFile(dir + "/devname"), std::string("eth1:2\n\0", 8));
    EXPECT_EQ(readFile(dir + "/dev-type"), "type='ether'\n");
    EXPECT_EQ(readFile(dir + "/devbind"), "") << "the bind device is the agent's to write";
    EXPECT_EQ(root.attr(3, "net-type"), "off");
    EXPECT_EQ(readFile(dir + "/net-conf"), "");
    EXPECT_EQ(readFile(dir + "/net-stat"), "");
    for (const char* f : {"inet4_ip", "inet4_gw", "inet4_dns1", "inet4_dns2"})
        EXPECT_EQ(root.attr(3, f), "0.0.0.0") << f;
    for (const char* f : {"inet6_ip", "inet6_gw", "inet6_dns1", "inet6_dns2"})
        EXPECT_EQ(root.attr(3, f), "::") << f;
    EXPECT_EQ(modeOf(dir + "/devname"), 0600u);
    EXPECT_EQ(modeOf(dir + "/net-conf"), 0600u);

    // Same id, new text: devname follows, what a connection wrote stays.
    FILE* f = konet::store().openAttr(3, "devbind", true);
    ASSERT_NE(f, nullptr);
    fputs("eth1.100", f);
    // The new value takes the place of the old one on close, so the result of fclose is the one
    // that tells whether the write worked.
    ASSERT_EQ(fclose(f), 0);
    ASSERT_EQ(konet::store().writeRecord(2, record(3, "eth2").data()), 0);
    EXPECT_EQ(root.attr(3, "devname"), "eth2");
    EXPECT_EQ(root.attr(3, "devbind"), "eth1.100");

    // A new id at the same index takes the old port's directory away.
    ASSERT_EQ(konet::store().writeRecord(2, record(4, "eth0").data()), 0);
    EXPECT_FALSE(exists(root.portDir(3)));
    EXPECT_EQ(root.attr(4, "devname"), "eth0");

    // Id 0 marks the record as free and takes the port's directory away.
    ASSERT_EQ(konet::store().writeRecord(2, record(0, "").data()), 0);
    EXPECT_FALSE(exists(root.portDir(4)));
}

TEST(KonetStore, FaultsOfTheModule)
{
    // Each block makes its own root, so one fault cannot leak into the next. When the device
    // cannot be had, loadMap gives 11; writeRecord gives 21 for each of the faults here.
    unsigned char map[konet::kMapSize];
    auto rec = record(1, "eth0");
    {
        UnitRoot root(false);  // no dev/: no module
        EXPECT_EQ(konet::store().loadMap(map), 11);
        EXPECT_EQ(konet::store().writeRecord(0, rec.data()), 21);
        EXPECT_FALSE(exists(root.konet()));
    }
    {
        UnitRoot root;
        root.setDevReadOnly(true);  // the node cannot be made
        EXPECT_EQ(konet::store().loadMap(map), 11);
        EXPECT_EQ(konet::store().writeRecord(0, rec.data()), 21);
    }
    {
        UnitRoot root;
        ASSERT_EQ(konet::store().loadMap(map), 0);
        root.setKonetReadOnly(true);
        EXPECT_EQ(konet::store().writeRecord(0, rec.data()), 21);
        // The refused write must not leave a port directory without a record in the map. Loading
        // still works, as it only reads.
        EXPECT_FALSE(exists(root.portDir(1)));
        EXPECT_EQ(konet::store().loadMap(map), 0);
    }
    {
        UnitRoot root;
        ASSERT_EQ(konet::store().loadMap(map), 0);
        // 100 bytes are five whole records, yet a map that is not complete is refused instead of
        // being loaded in part.
        root.truncateKonet(100);
        EXPECT_EQ(konet::store().loadMap(map), 21);
    }
    {
        UnitRoot root;
        ASSERT_EQ(konet::store().writeRecord(0, rec.data()), 0);
        // Afterwards both the tree and the records are gone. The id 1 stored above would show up
        // as a non-zero first byte of the map.
        root.reboot();
        EXPECT_FALSE(exists(root.portDir(1)));
        ASSERT_EQ(konet::store().loadMap(map), 0);
        EXPECT_EQ(map[0], 0);
    }
}

TEST(KonetStore, AttributeOpensRefuseBadNamesAndSymlinks)
{
    UnitRoot root;
    ASSERT_EQ(konet::store().writeRecord(0, record(5, "eth0").data()), 0);
    // The path with ".." leads to a file that does exist, so it must be the name that is refused
    // and not a missing file.
    for (const char* bad : {"", ".", "..", "../port-5/devname", "a/b"})
        EXPECT_EQ(konet::store().openAttr(5, bad, false), nullptr) << bad;
    EXPECT_EQ(konet::store().openAttr(5, nullptr, false), nullptr);
    EXPECT_EQ(konet::store().openAttr(6, "devname", false), nullptr);  // not registered

    // Nothing exists at this path, so the file can only appear if an open follows the link.
    std::string outside = root.file("/outside");
    b500test::TempDir scratch;
    ASSERT_EQ(::symlink(outside.c_str(), (root.portDir(5) + "/evil").c_str()), 0);
    EXPECT_EQ(konet::store().openAttr(5, "evil", false), nullptr);
    // The write may be refused or may replace the link by a plain file; both are accepted as long
    // as nothing appears outside.
    FILE* w = konet::store().openAttr(5, "evil", true);
    if (w) {
        fputs("x", w);
        fclose(w);  // renamed over the link itself, never through it
    }
    EXPECT_FALSE(exists(outside));
}

// A reader in another process never sees a value cut short while a writer
// replaces it over and over.
TEST(KonetStore, ReadersNeverSeeAPartialValue)
{
    UnitRoot root;
    ASSERT_EQ(konet::store().writeRecord(0, record(7, "eth0").data()), 0);
    // Different letters and different lengths, so an empty, shortened or mixed value equals
    // neither of the two.
    const std::string a(100, 'a'), b(120, 'b');
    auto put = [](const std::string& v) {
        FILE* f = konet::store().openAttr(7, "net-conf", true);
        if (!f)
            return false;
        fwrite(v.data(), 1, v.size(), f);
        return fclose(f) == 0;
    };
    ASSERT_TRUE(put(a));

    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        for (int i = 0; i < 2000; ++i)
            put(i % 2 ? a : b);
        // The child must not go on into the reader's part or the rest of the test program.
        _exit(0);
    }
    int bad = 0, reads = 0;
    // Reading ends after 2000 rounds or ten seconds, whichever comes first, so a slow machine only
    // makes the test weaker.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (; reads < 2000 && std::chrono::steady_clock::now() < until; ++reads) {
        FILE* f = konet::store().openAttr(7, "net-conf", false);
        // The name has to resolve at every moment, even while the writer is replacing the file.
        ASSERT_NE(f, nullptr);
        // Larger than the longest value, so surplus bytes would be seen as well.
        char buf[256];
        size_t n = fread(buf, 1, sizeof buf, f);
        fclose(f);
        std::string got(buf, n);
        if (got != a && got != b)
            ++bad;
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(bad, 0) << "of " << reads << " reads";
}

}  // namespace
