// The package checks without widgets: module tables, the listing, versions,
// manifests, the data archive's walk, the trusted key and the stick check.
#include "archive.h"
#include "package_check.h"
#include "tar_walk.h"
#include "upgrade_verify.h"
#include "utility_world.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <cstring>

namespace utilitytest {
namespace {

using upgradearchive::TarEntry;

// The lookup takes the whole identifier, "valid:" included, and answers with an empty string when
// the table has no row. The tables are separate: wemmod13 has a package in the about table and
// none in the upgrade table.
TEST(PackageTables, RowsPerTable)
{
    struct Case {
        const char* id;
        pkgcheck::PackageTable table;
        const char* want;
    } cases[] = {
        {"valid:wemshdsl", pkgcheck::kAboutTable, "dslpanel"},
        {"valid:wemshdsl", pkgcheck::kUpgradeTable, "dslpanel"},
        {"valid:wemmod01", pkgcheck::kUpgradeTable, "wemmod01-panel"},
        {"valid:wemmod13", pkgcheck::kAboutTable, "wemmod13-panel"},
        {"valid:wemmod13", pkgcheck::kUpgradeTable, ""},  // the upgrade table has 8 other rows
        {"valid:wemshdsl ", pkgcheck::kAboutTable, ""},   // compared exactly
        {"", pkgcheck::kAboutTable, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pkgcheck::packageFor(c.id, c.table), c.want) << c.id << " " << c.table;
}

// The first field must equal the package name, and the second, cut at the hyphen, is the version:
// "2.0~rc1-3" gives "2.0~rc1". A row without a second field counts as no row. The unknown-module
// listing has a blank line on purpose, as its empty name would otherwise match the empty package.
TEST(PackageListing, VersionOfThePackage)
{
    struct Case {
        const char* name;
        std::string listing;
        const char* package;
        const char* want;
    } cases[] = {
        {"tab and Debian revision", "dslpanel\t1.2.3-1\n", "dslpanel", "1.2.3"},
        {"longer name first is skipped", "dslpanel-doc\t9.9-1\ndslpanel\t1.2.3-1\n", "dslpanel", "1.2.3"},
        {"blanks simplified", "  dslpanel   2.0~rc1-3  extra\n", "dslpanel", "2.0~rc1"},
        {"no row", "other\t1.0-1\n", "dslpanel", "N/A"},
        {"one field", "dslpanel\n", "dslpanel", "N/A"},
        {"empty listing", "", "dslpanel", "N/A"},
        {"cut off mid-line", "a\t1\ndslpanel\t1.2", "dslpanel", "1.2"},
        {"unknown module", "dslpanel\t1.0-1\n\n", "", "N/A"},
        {"no revision", "dslpanel\t7\n", "dslpanel", "7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pkgcheck::listedVersion(c.listing, c.package), c.want) << c.name;
}

// A version starts with a digit and has at most 64 characters; letters, dots, plus signs and
// tildes may follow. Hyphens, slashes and blanks are refused, which matters because the version
// becomes part of the package's file name.
TEST(UpgradeVersion, OfferedVersions)
{
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"2.0", true},   {"1", true},           {"0.9+b1~rc2", true}, {std::string(64, '9'), true},
        {"", false},     {"../../x", false},    {"a1", false},        {"1-2", false},
        {"1 2", false},  {"1/2", false},        {std::string(65, '9'), false},
        {"2.0\r", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pkgcheck::validVersion(c.text), c.valid) << c.text;
    // "2.0\r" is refused above, so firstLine must drop the carriage return with the line end for a
    // version file written with CRLF to pass. An empty first line gives an empty string, which
    // validVersion refuses in turn.
    EXPECT_EQ(pkgcheck::firstLine("2.0\r\nmore"), "2.0");
    EXPECT_EQ(pkgcheck::firstLine("2.0"), "2.0");
    EXPECT_EQ(pkgcheck::firstLine("\n2.0"), "");
}

TEST(UpgradeManifest, Lines)
{
    const std::string a(64, 'a'), b(64, '0'), c(64, 'f');
    // A line is 64 lower-case hex digits, two blanks, a plain file name and a line feed, the form
    // sha256sum prints. The digests belong to no file: parsing looks at the form alone, and
    // comparing them with the files is a later step of the stick check.
    const std::string good = a + "  v.txt\n" + b + "  s.sh\n" + c + "  p.deb\n";
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {
        {"three lines", good, true},
        {"extra line", good + a + "  x\n", false},
        {"two lines", a + "  v.txt\n" + b + "  s.sh\n", false},
        {"no last line end", good.substr(0, good.size() - 1), false},
        {"upper-case digest", std::string(64, 'A') + "  v.txt\n" + b + "  s.sh\n" + c + "  p.deb\n", false},
        {"one blank", a + " v.txt\n" + b + "  s.sh\n" + c + "  p.deb\n", false},
        {"name with a slash", a + "  ../v.txt\n" + b + "  s.sh\n" + c + "  p.deb\n", false},
        {"name twice", a + "  v.txt\n" + b + "  v.txt\n" + c + "  p.deb\n", false},
        {"name a dot", a + "  .\n" + b + "  s.sh\n" + c + "  p.deb\n", false},
        {"name two dots", a + "  v.txt\n" + b + "  ..\n" + c + "  p.deb\n", false},
        {"carriage return", a + "  v.txt\r\n" + b + "  s.sh\n" + c + "  p.deb\n", false},
        {"too long", good + std::string(5000, '\n'), false},
    };
    for (const Case& k : cases) {
        // parseManifest returns an empty string for success and a reason otherwise. The list is
        // made anew for each case so that no entry of an earlier one is left in it.
        std::vector<pkgcheck::ManifestEntry> entries;
        EXPECT_EQ(pkgcheck::parseManifest(k.text, &entries).empty(), k.ok) << k.name;
    }
    std::vector<pkgcheck::ManifestEntry> entries;
    ASSERT_EQ(pkgcheck::parseManifest(good, &entries), "");
    // The names are given in another order than the manifest has them, so order does not count.
    // One name without a line is enough to fail, as the next check shows.
    EXPECT_EQ(pkgcheck::manifestCovers(entries, {"p.deb", "v.txt", "s.sh"}), "");
    EXPECT_NE(pkgcheck::manifestCovers(entries, {"p.deb", "v.txt", "other.sh"}), "");
}

// ---- the data archive's walk ---------------------------------------------------------

TarEntry dir(const std::string& name)
{
    // The fields are name, type, mode, data and link target. The type is the ustar flag: '5' for a
    // directory, '0' for a regular file, '1' for a hard link and '2' for a symbolic link.
    return {name, '5', 0755, "", ""};
}
TarEntry file(const std::string& name, const std::string& data = "x\n")
{
    return {name, '0', 0644, data, ""};
}
TarEntry link(const std::string& name, char type, const std::string& target)
{
    return {name, type, 0777, "", target};
}

std::string entries(const std::vector<TarEntry>& list)
{
    // No end mark is added, so a case can append it, leave it out or put more entries behind it.
    std::string out;
    for (const TarEntry& e : list)
        out += upgradearchive::tarEntry(e);
    return out;
}

// A header with its checksum made anew after a change.
std::string rechecked(std::string h)
{
    // The ustar checksum is the sum of all header bytes with its own eight bytes, from offset 148,
    // counted as blanks. They must therefore be blanked before adding up.
    std::memset(&h[148], ' ', 8);
    unsigned sum = 0;
    // The bytes are added as unsigned; a signed char would subtract for values from 128 on.
    for (unsigned char c : h)
        sum += c;
    // Six octal digits and the NUL from snprintf fill offsets 148 to 154, and the blank goes to
    // 155. Six digits are enough: 512 bytes of 255 add up to 130560, which is 377000 in octal.
    std::snprintf(&h[148], 8, "%06o", sum);
    h[155] = ' ';
    return h;
}

// A header and its data, padded, whatever the type.
std::string raw(const TarEntry& e)
{
    // Data is padded to full blocks of 512. The 121 bytes of the long-name case get 391 zeros, and
    // the outer modulo keeps a full block from getting another 512.
    return upgradearchive::tarHeader(e) + e.data + std::string((512 - e.data.size() % 512) % 512, '\0');
}

std::string badChecksum()
{
    // The name changes from "f" to "g" after the checksum was made, so the stored sum is one too
    // low and nothing else is wrong.
    std::string h = upgradearchive::tarHeader(file("f", ""));
    h[0] = 'g';
    return h;
}

std::string noMagic()
{
    // Clears the magic and version fields, eight bytes from offset 257. The checksum is then made
    // anew, or the header would be refused for that and the magic not be tested.
    std::string h = upgradearchive::tarHeader(file("f", ""));
    std::memset(&h[257], 0, 8);
    return rechecked(h);
}

TEST(TarWalk, Archives)
{
    const std::string end = upgradearchive::tarEnd();
    // 6 + 150 + 5 = 161 characters, more than the 100 bytes of the header's name field, so the
    // name has to travel in a long-name entry.
    const std::string longOk = "./usr/" + std::string(150, 'a') + "/file";
    // Apart from "no end block" and "cut inside an entry", the archives all carry the end mark, so
    // a refusal of the others cannot be for lack of it.
    struct Case {
        const char* name;
        std::string bytes;
        // On links the table sets two rules. A symbolic link may point out of the tree, as the one
        // to /etc/x does, but no entry may go under it or replace it with a directory. A hard
        // link's target has to stay inside, and must not lead through a link either.
        bool accepted;
    } cases[] = {
        {"package tree", entries({dir("./"), dir("./usr/"), file("./usr/f")}) + end, true},
        {"no leading ./", entries({dir("usr/"), file("usr/f")}) + end, true},
        {"links that stay inside", entries({file("a"), link("b", '1', "./a"), link("c", '2', "/etc/x")}) + end, true},
        {"GNU long name", entries({file(longOk)}) + end, true},
        {"pax path beside the header name",
         upgradearchive::paxEntry({{"path", "./usr/long"}, {"mtime", "1.5"}}) + entries({file("./usr/long")}) + end,
         true},
        {"padding after the end", entries({file("f")}) + end + std::string(8192, '\0'), true},
        {"dot-dot", entries({file("./../../x")}) + end, false},
        {"absolute", entries({file("/etc/passwd")}) + end, false},
        {"empty component", entries({file("a//b")}) + end, false},
        {"dot component", entries({file("a/./b")}) + end, false},
        {"file named like a directory", entries({file("a/")}) + end, false},
        {"under a symbolic link", entries({link("a", '2', "/etc"), file("a/b")}) + end, false},
        {"under a hard link", entries({file("t"), link("a", '1', "t"), file("a/b")}) + end, false},
        {"directory over a link", entries({link("d", '2', "/tmp"), dir("d/")}) + end, false},
        {"hard link outside", entries({link("a", '1', "../x")}) + end, false},
        {"hard link under a link", entries({link("a", '2', "/"), link("b", '1', "a/etc/shadow")}) + end, false},
        {"GNU long name with dot-dot", entries({file("./" + std::string(120, 'a') + "/../../x")}) + end, false},
        {"header name no prefix of the long name",
         raw({"././@LongLink", 'L', 0644, std::string(120, 'a') + '\0', ""}) + entries({file("zzz")}) + end, false},
        {"pax path outside", upgradearchive::paxEntry({{"path", "../evil"}}) + entries({file("ok")}) + end, false},
        {"pax size contradicts", upgradearchive::paxEntry({{"size", "99"}}) + entries({file("ok", "1")}) + end, false},
        {"global pax path", upgradearchive::paxEntry({{"path", "x"}}, 'g') + entries({file("ok")}) + end, false},
        {"pax sparse", upgradearchive::paxEntry({{"GNU.sparse.map", "0,1"}}) + entries({file("ok")}) + end, false},
        {"malformed pax", raw({"p", 'x', 0644, std::string(10, '9'), ""}) + entries({file("ok")}) + end, false},
        {"device", entries({{"dev", '3', 0600, "", ""}}) + end, false},
        {"fifo", entries({{"fifo", '6', 0600, "", ""}}) + end, false},
        {"directory with data",
         rechecked(upgradearchive::tarHeader(dir("d/")).replace(124, 11, "00000000001")) + std::string(512, 'x') + end,
         false},
        {"bad checksum", badChecksum() + end, false},
        {"no ustar magic", noMagic() + end, false},
        {"no end block", entries({file("f")}), false},
        {"cut inside an entry", entries({file("f", std::string(600, 'x'))}).substr(0, 700), false},
        {"data after the end", entries({file("f")}) + end + entries({file("./../x")}), false},
        {"name over 4096 bytes", entries({file(std::string(4097, 'a'))}) + end, false},
    };
    for (const Case& c : cases) {
        // Whole, and one byte at a time: the walk keeps no state on chunking.
        pkgcheck::TarWalk whole;
        // A case is accepted only if feed takes all bytes and finish agrees; an archive that
        // merely stops too early can be noticed by finish alone. After a refusal by feed, finish
        // is not called.
        const bool fed = whole.feed(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(fed && whole.finish(), c.accepted) << c.name << ": " << whole.reason();
        pkgcheck::TarWalk bytes;
        bool ok = true;
        // Stops at the first refused byte, so nothing is fed to a walk that has already refused.
        for (size_t i = 0; i < c.bytes.size() && ok; ++i)
            ok = bytes.feed(&c.bytes[i], 1);
        EXPECT_EQ(ok && bytes.finish(), c.accepted) << c.name << " (bytewise)";
    }
}

TEST(TarWalk, EntryLimit)
{
    // An empty file is a complete entry in its 512-byte header, so feeding the same header again
    // adds one entry. The repeated name is accepted; only the count ends the run.
    const std::string header = upgradearchive::tarHeader(file("f", ""));
    pkgcheck::TarWalk walk;
    bool ok = true;
    for (size_t i = 0; i < pkgcheck::TarWalk::kMaxEntries && ok; ++i)
        ok = walk.feed(header.data(), header.size());
    ASSERT_TRUE(ok) << walk.reason();
    EXPECT_EQ(walk.entries(), pkgcheck::TarWalk::kMaxEntries);
    // The limit itself is still allowed, and the entry after it is refused with the number in the
    // reason.
    EXPECT_FALSE(walk.feed(header.data(), header.size()));
    EXPECT_NE(walk.reason().find("100000"), std::string::npos) << walk.reason();
}

// ---- the trusted key -----------------------------------------------------------------

std::string ed25519Pem(bool isPrivate, EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (isPrivate)
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    else
        PEM_write_bio_PUBKEY(bio, key);
    // The pointer from BIO_get_mem_data leads into the BIO's own buffer, so the text is copied to
    // a string before BIO_free. It has no terminating NUL, which is why the length is passed
    // along.
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    std::string out(data, size_t(len));
    BIO_free(bio);
    return out;
}

std::string signWith(EVP_PKEY* key, const std::string& message)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    size_t len = sizeof sig;
    // Ed25519 hashes the message itself, so the digest must be null and the message is signed in a
    // single call. The signature is 64 bytes, the size of the buffer.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<const char*>(sig), len);
}

TEST(TrustedKey, FileChecksAndSignatures)
{
    UnitRoot root;
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    EVP_PKEY* other = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    ASSERT_TRUE(key && other);
    const std::string pub = ed25519Pem(false, key);
    const std::string keyPath = "/usr/local/module/shdsl/etc/upgrade-pub.pem";

    // trustedKeyProblem returns an empty string for a usable file. The two writable cases, the
    // link and the oversized file all carry the good key, so mode, kind or length is the only
    // thing that can refuse them.
    struct Case {
        const char* name;
        std::function<void()> setUp;
        bool usable;
    } cases[] = {
        {"missing", [&] { unlink(root.unit(keyPath).c_str()); }, false},
        {"good", [&] { root.write(keyPath, pub, 0644); }, true},
        {"group-writable", [&] { root.write(keyPath, pub, 0664); }, false},
        {"world-writable", [&] { root.write(keyPath, pub, 0646); }, false},
        {"symbolic link",
         [&] {
             // The link leads to a file with the good key, so the refusal is about the link and
             // not about what it points to.
             root.write("/keys/pub.pem", pub);
             unlink(root.unit(keyPath).c_str());
             symlink(root.unit("/keys/pub.pem").c_str(), root.unit(keyPath).c_str());
         },
         false},
        {"over 4 KiB", [&] { root.write(keyPath, pub + std::string(4096, '\n')); }, false},
        {"no key", [&] { root.write(keyPath, "hello\n"); }, false},
        {"private key", [&] { root.write(keyPath, ed25519Pem(true, key), 0600); }, false},
        {"a directory",
         [&] {
             unlink(root.unit(keyPath).c_str());
             mkdir(root.unit(keyPath).c_str(), 0755);
         },
         false},
    };
    for (const Case& c : cases) {
        c.setUp();
        EXPECT_EQ(pkgcheck::trustedKeyProblem(keyPath).empty(), c.usable) << c.name;
        // Takes away the directory of the last case. On a regular file or a link rmdir fails and
        // changes nothing, and the next setUp deals with what is there.
        rmdir(root.unit(keyPath).c_str());
    }

    // The last case left no key file, so the good one is written again for the signature checks.
    // From here an empty result means the signature verifies; a longer message, another key and a
    // single flipped bit must each give a reason.
    root.write(keyPath, pub);
    const std::string message = "manifest\n";
    std::string sig = signWith(key, message);
    EXPECT_EQ(pkgcheck::verifySignature(keyPath, message, sig), "");
    EXPECT_NE(pkgcheck::verifySignature(keyPath, message + "x", sig), "");
    EXPECT_NE(pkgcheck::verifySignature(keyPath, message, signWith(other, message)), "");
    sig[10] ^= 1;
    EXPECT_NE(pkgcheck::verifySignature(keyPath, message, sig), "");
    EVP_PKEY_free(key);
    EVP_PKEY_free(other);
}

// ---- the stick ----------------------------------------------------------------------

class StickCheckTest : public ::testing::Test {
protected:
    // Each test starts from a complete stick with version 2.0 that passes the check, and then
    // changes what it is about.
    void SetUp() override
    {
        key_ = root_.keygen();
        root_.stick("2.0", key_);
    }
    // The paths in the result are those of the unit, without the unit root in front, so the tests
    // can compare them with plain literals.
    pkgcheck::StickCheck check() { return pkgcheck::checkStick("/home/root/usbd/", "dslpanel"); }
    UnitRoot root_;
    std::string key_;
};

TEST_F(StickCheckTest, AcceptsTheSignedStick)
{
    const pkgcheck::StickCheck r = check();
    EXPECT_EQ(r.kind, pkgcheck::StickCheck::Accepted) << r.message();
    EXPECT_EQ(r.version, "2.0");
    EXPECT_EQ(r.scriptPath, "/home/root/usbd/dslpanel_kova_upgrade.sh");
    // The package's file name is built from the version read off the stick: 2.0 gives
    // dslpanel_2.0-1_all.deb.
    EXPECT_EQ(r.packagePath, "/home/root/usbd/dslpanel_2.0-1_all.deb");
    // Nothing of the check stays behind in the unit's /tmp.
    EXPECT_EQ(run({"find", root_.unit("/tmp"), "-name", "dslpanel-upgrade.*"}), "");
}

TEST_F(StickCheckTest, NamesTheFirstMissingFile)
{
    // The order in which the check looks for the files. The version file has to come first because
    // the package's name depends on it. Going backwards, the second round has both the manifest
    // and its signature missing and must name the manifest.
    const char* const order[] = {"dslpanel_version.txt", "dslpanel_kova_upgrade.sh", "dslpanel_2.0-1_all.deb",
                                 "dslpanel_upgrade.sha256", "dslpanel_upgrade.sha256.sig"};
    // Removed from the last to the first: each time the newly removed file
    // is the first missing one.
    for (int i = 4; i >= 0; --i) {
        ASSERT_EQ(unlink(root_.stickFile(order[i]).c_str()), 0);
        const pkgcheck::StickCheck r = check();
        EXPECT_EQ(r.kind, pkgcheck::StickCheck::NotAvailable) << order[i];
        EXPECT_EQ(r.message(), std::string("/home/root/usbd/") + order[i] + " is not available");
    }
}

TEST_F(StickCheckTest, RefusesWhatWasNotSigned)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        // Null for the case whose package is properly signed but holds an entry outside the tree.
        // There only the beginning of the message is compared, as the rest is the archive walk's
        // own reason.
        const char* message;
    } cases[] = {
        {"version ../../x", [&] { root_.write("/home/root/usbd/dslpanel_version.txt", "../../x\n"); },
         "/home/root/usbd/dslpanel_version.txt holds no valid version"},
        {"empty version", [&] { root_.write("/home/root/usbd/dslpanel_version.txt", ""); },
         "/home/root/usbd/dslpanel_version.txt holds no valid version"},
        {"extra manifest line", [&] { root_.resign(key_, "2.0", std::string(64, '0') + "  x\n"); },
         "Upgrade package check failed: the manifest has more than three lines"},
        {"bad signature",
         [&] {
             // One flipped bit keeps the length at 64 bytes, so the signature reaches
             // verification. The truncated one, at 63 bytes, is refused earlier with a reason of
             // its own.
             std::string sig = readAll(root_.stickFile("dslpanel_upgrade.sha256.sig"));
             sig[0] ^= 1;
             root_.write("/home/root/usbd/dslpanel_upgrade.sha256.sig", sig);
         },
         "Upgrade package check failed: the signature does not verify"},
        {"other key", [&] { root_.stick("2.0", root_.keygen("other")); },
         "Upgrade package check failed: the signature does not verify"},
        {"script changed",
         [&] { root_.write("/home/root/usbd/dslpanel_kova_upgrade.sh", "#!/bin/sh\nrm -rf /\n", 0755); },
         "Upgrade package check failed: the digest of dslpanel_kova_upgrade.sh does not match the manifest"},
        {"writable key", [&] { chmod(root_.unit("/usr/local/module/shdsl/etc/upgrade-pub.pem").c_str(), 0666); },
         "Upgrade package check failed: the trusted key /usr/local/module/shdsl/etc/upgrade-pub.pem is writable "
         "by group or others"},
        {"entry outside", [&] { root_.stick("2.0", key_, {"--unsafe-entry", "./../../x"}); }, nullptr},
        {"truncated signature",
         [&] { root_.write("/home/root/usbd/dslpanel_upgrade.sha256.sig", std::string(63, 'x')); },
         "Upgrade package check failed: the signature is not 64 bytes"},
    };
    for (const Case& c : cases) {
        // Every case starts from a complete stick and a key file with mode 0644. Without the
        // chmod, the mode 0666 of the writable-key case would also refuse the cases after it.
        root_.stick("2.0", key_);
        chmod(root_.unit("/usr/local/module/shdsl/etc/upgrade-pub.pem").c_str(), 0644);
        c.change();
        const pkgcheck::StickCheck r = check();
        EXPECT_NE(r.kind, pkgcheck::StickCheck::Accepted) << c.name;
        if (c.message)
            EXPECT_EQ(r.message(), c.message) << c.name;
        else
            EXPECT_NE(r.message().find("Upgrade package check failed: the package's archive is refused"),
                      std::string::npos)
                << c.name << ": " << r.message();
    }
}

// A package as dpkg-deb builds it (xz-compressed data) passes, with a
// manifest made by sha256sum and a signature made by openssl.
TEST_F(StickCheckTest, AcceptsAPackageBuiltByDpkgDeb)
{
    const std::string tree = root_.unit("/build/pkg");
    // DEBIAN holds the package's control data and is not among the files it installs; the rest of
    // the tree becomes the data archive.
    makeDirs(tree + "/DEBIAN");
    makeDirs(tree + "/usr/local/module/shdsl/share");
    root_.write("/build/pkg/DEBIAN/control",
                "Package: dslpanel\nVersion: 2.0-1\nArchitecture: all\nMaintainer: T <t@example.com>\n"
                "Description: test\n");
    root_.write("/build/pkg/usr/local/module/shdsl/share/release", "2.0\n");
    // Replaces the package that SetUp put on the stick, so the manifest no longer fits and has to
    // be made and signed again afterwards. --root-owner-group makes root the owner in the archive,
    // whoever runs the test.
    run({"dpkg-deb", "--root-owner-group", "-Zxz", "--build", tree, root_.stickFile("dslpanel_2.0-1_all.deb")});
    root_.resign(key_, "2.0");
    const pkgcheck::StickCheck r = check();
    EXPECT_EQ(r.kind, pkgcheck::StickCheck::Accepted) << r.message();
}

TEST_F(StickCheckTest, PreparesAPrivateCopy)
{
    // The last argument is the version the caller has already checked. The stick is checked again
    // here, and must still offer that version.
    pkgcheck::PreparedUpgrade p = pkgcheck::prepareUpgrade("/home/root/usbd/", "dslpanel", "2.0");
    ASSERT_EQ(p.check.kind, pkgcheck::StickCheck::Accepted) << p.check.message();
    struct stat st;
    // Unlike the paths from checkStick, dir and scriptPath have the unit root in them, so the
    // system calls take them as they are.
    ASSERT_EQ(stat(p.dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // rfind with position 0 can match only at the very start, so this tests for a prefix; the end
    // of the name differs from run to run.
    EXPECT_EQ(p.dir.rfind(root_.unit("/tmp/dslpanel-upgrade."), 0), 0u) << p.dir;
    EXPECT_EQ(access(p.scriptPath.c_str(), X_OK), 0);
    EXPECT_EQ(readAll(p.scriptPath), readAll(root_.stickFile("dslpanel_kova_upgrade.sh")));
    // After success the directory belongs to the caller, who has to remove it. After a refusal dir
    // is empty and nothing is left to remove.
    pkgcheck::removeTree(p.dir);
    EXPECT_FALSE(exists(p.dir));

    // A stick that offers another version than the one checked is refused.
    p = pkgcheck::prepareUpgrade("/home/root/usbd/", "dslpanel", "1.9");
    EXPECT_EQ(p.check.kind, pkgcheck::StickCheck::Refused);
    EXPECT_TRUE(p.dir.empty());
    EXPECT_EQ(run({"find", root_.unit("/tmp"), "-name", "dslpanel-upgrade.*"}), "");
}

TEST(PowerOffMarker, NeverFollowsALink)
{
    UnitRoot root;
    EXPECT_TRUE(pkgcheck::touchMarker("/tmp/apptriggerpoweroff"));
    EXPECT_TRUE(exists(root.unit("/tmp/apptriggerpoweroff")));
    // The marker from the first half must go, because symlink fails on a name that exists.
    unlink(root.unit("/tmp/apptriggerpoweroff").c_str());
    // The target does not exist, so opening the marker through the link would create it. The last
    // check looks for just that file.
    symlink(root.unit("/tmp/elsewhere").c_str(), root.unit("/tmp/apptriggerpoweroff").c_str());
    EXPECT_FALSE(pkgcheck::touchMarker("/tmp/apptriggerpoweroff"));
    EXPECT_FALSE(exists(root.unit("/tmp/elsewhere")));
}

}  // namespace
}  // namespace utilitytest
