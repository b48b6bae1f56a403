// The XML profile store: layout, round trip, the all-or-nothing load and the
// save that never leaves half a file.
#include "test_env.h"
#include "xmlprofile.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using b500test::TempDir;
using storage::CXmlProfileLoad;
using storage::CXmlProfileSave;

const QString Root = "<shdsl_retrain_config></shdsl_retrain_config>";

// Gives each test a fresh directory as the unit's root. The store gets unit paths and finds them
// under B500_FAKEROOT, while the test looks at the real files: unit("p.xml") is "/prof/p.xml", and
// file("p.xml") is the same file with the temporary root in front.
class ProfileStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("B500_FAKEROOT", root_.path().c_str(), 1);
        // The store does not create missing directories (see the missingDirectory case below), so
        // the fixture has to.
        mkdir(root_.file("prof").c_str(), 0755);
    }
    void TearDown() override { unsetenv("B500_FAKEROOT"); }
    std::string file(const std::string& name) const { return root_.file("prof/" + name); }
    void put(const std::string& name, const std::string& bytes) const
    {
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before a load reads it. Binary mode and truncation make the file exactly these
        // bytes.
        std::ofstream(file(name), std::ios::binary | std::ios::trunc) << bytes;
    }
    // The unit path the store is given.
    static QString unit(const std::string& name) { return QString::fromStdString("/prof/" + name); }

    TempDir root_;
};

// A QMap iterates in key order, so the order written here has no effect on the saved file.
QMap<QString, QString> sevenKeys()
{
    return {{"ModemType", "2"}, {"NumberOfPairs", "1"}, {"ATMorEFM", "1"}, {"RateMode", "0"},
            {"DataRate", "5696000"}, {"Annex", "1"}, {"TestMode", "0"}};
}

// Pins the layout byte for byte. Items come out sorted by key and case-sensitively: "ATMorEFM"
// precedes "Annex" because 'T' sorts before 'n'.
TEST_F(ProfileStore, GoldenBytes)
{
    CXmlProfileSave save;
    ASSERT_TRUE(save.SaveConfigData(unit("p.xml"), Root, sevenKeys(), true)) << save.lastError().toStdString();
    EXPECT_EQ(b500test::readFile(file("p.xml")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<shdsl_retrain_config>\n"
              "    <item key=\"ATMorEFM\">1</item>\n"
              "    <item key=\"Annex\">1</item>\n"
              "    <item key=\"DataRate\">5696000</item>\n"
              "    <item key=\"ModemType\">2</item>\n"
              "    <item key=\"NumberOfPairs\">1</item>\n"
              "    <item key=\"RateMode\">0</item>\n"
              "    <item key=\"TestMode\">0</item>\n"
              "</shdsl_retrain_config>\n");
    struct stat st;
    ASSERT_EQ(stat(file("p.xml").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions along with setuid, setgid and
    // sticky, so none of those may be set either.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(ProfileStore, RoundTripKeepsEveryText)
{
    QMap<QString, QString> items = sevenKeys();
    items["Egress Loop"] = "1";
    // Markup characters, both kinds of quote, and two characters that take two and three bytes in
    // UTF-8: escaping and encoding must both be undone by the load.
    items["odd"] = QString::fromUtf8("<a> & \"b\" 'c' \xc3\xa9\xe2\x82\xac");
    items["empty"] = "";
    items["lines"] = "one\ntwo\tthree";
    CXmlProfileSave save;
    ASSERT_TRUE(save.SaveConfigData(unit("p.xml"), "<x/>", items, true));
    CXmlProfileLoad load(unit("p.xml"));
    for (auto it = items.begin(); it != items.end(); ++it)
        EXPECT_EQ(load.GetValueByKey(it.key()), it.value()) << it.key().toStdString();
    // An absent key and the stored empty text above both read as "", so a caller cannot tell them
    // apart by the value.
    EXPECT_EQ(load.GetValueByKey("absent"), "");
    EXPECT_EQ(CXmlProfileLoad().GetValueByKey("ModemType"), "");  // nothing loaded
}

TEST_F(ProfileStore, BadFilesLoadNothing)
{
    std::string items;
    // One item more than the 256 a profile may hold, for the tooManyItems case.
    for (int i = 0; i < 257; ++i)
        items += "<item key=\"k" + std::to_string(i) + "\">1</item>";
    const std::string good = "<r><item key=\"ModemType\">2</item></r>";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The size cases sit just past a limit: a key of 65 characters, a value of 1025, and 64 KiB of
    // spaces plus the tags. The dtd and entity cases are well-formed XML, refused for their
    // DOCTYPE.
    const Case cases[] = {
        {"empty", ""},
        {"truncated", "<r><item key=\"ModemType\">2</item>"},
        {"notXml", "ModemType=2\n"},
        {"dtd", "<!DOCTYPE r [<!ELEMENT r ANY>]><r><item key=\"ModemType\">2</item></r>"},
        {"entity", "<!DOCTYPE r [<!ENTITY e \"2\">]><r><item key=\"ModemType\">&e;</item></r>"},
        {"undeclaredEntity", "<r><item key=\"ModemType\">&e;</item></r>"},
        {"tooBig", "<r><item key=\"ModemType\">2</item>" + std::string(64 * 1024, ' ') + "</r>"},
        {"tooManyItems", "<r>" + items + "</r>"},
        {"longKey", "<r><item key=\"" + std::string(65, 'k') + "\">1</item></r>"},
        {"longValue", "<r><item key=\"k\">" + std::string(1025, '1') + "</item></r>"},
        {"elementInItem", "<r><item key=\"ModemType\"><b>2</b></item></r>"},
        {"twoRoots", "<r></r><r></r>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same loader reads a good profile before each bad one; with a fresh loader, an empty
        // value afterwards would not show that the old items were dropped.
        put("good.xml", good);
        put("bad.xml", c.bytes);
        CXmlProfileLoad load;
        ASSERT_TRUE(load.LoadPath(unit("good.xml")));
        ASSERT_EQ(load.GetValueByKey("ModemType"), "2");
        EXPECT_FALSE(load.LoadPath(unit("bad.xml")));
        EXPECT_FALSE(load.lastError().isEmpty());
        // The failed load dropped what the good one held.
        EXPECT_EQ(load.GetValueByKey("ModemType"), "");
    }
}

TEST_F(ProfileStore, WhatALoadAccepts)
{
    // 64 KiB exactly and 256 items are still a profile; any root; only the
    // root's direct items count; the first of two equal keys wins.
    std::string items;
    for (int i = 0; i < 256; ++i)
        items += "<item key=\"k" + std::to_string(i) + "\">" + std::to_string(i) + "</item>";
    std::string body = "<any>" + items + "<group><item key=\"nested\">x</item></group>" +
                       "<item key=\"k0\">again</item><item>no key</item></any>";
    // The padding follows the root's closing tag, where XML allows white space, and brings the
    // file to 65536 bytes.
    body += std::string(64 * 1024 - body.size(), '\n');
    ASSERT_EQ(body.size(), 64u * 1024);
    put("p.xml", body);
    CXmlProfileLoad load;
    // 257 <item key> elements directly under the root: one too many.
    EXPECT_FALSE(load.LoadPath(unit("p.xml")));

    // Without the second k0 there are 256 keyed items directly under the root. The nested item and
    // the one without a key do not count towards the limit, or this load would fail.
    body = "<any>" + items + "<group><item key=\"nested\">x</item></group><item>no key</item></any>";
    put("p.xml", body);
    ASSERT_TRUE(load.LoadPath(unit("p.xml"))) << load.lastError().toStdString();
    EXPECT_EQ(load.GetValueByKey("k0"), "0");
    EXPECT_EQ(load.GetValueByKey("k255"), "255");
    EXPECT_EQ(load.GetValueByKey("nested"), "");

    put("dup.xml", "<r><item key=\"a\">first</item><item key=\"a\">second</item></r>");
    ASSERT_TRUE(load.LoadPath(unit("dup.xml")));
    EXPECT_EQ(load.GetValueByKey("a"), "first");
}

TEST_F(ProfileStore, NonRegularFilesAreRefused)
{
    CXmlProfileSave save;
    ASSERT_TRUE(save.SaveConfigData(unit("real.xml"), Root, sevenKeys(), true));
    // The link leads to a valid profile, so a refused load is due to the link and not to the
    // content.
    ASSERT_EQ(symlink(file("real.xml").c_str(), file("link.xml").c_str()), 0);
    ASSERT_EQ(mkdir(file("dir.xml").c_str(), 0755), 0);

    CXmlProfileLoad load;
    EXPECT_FALSE(load.LoadPath(unit("link.xml")));
    EXPECT_FALSE(load.LoadPath(unit("dir.xml")));
    EXPECT_FALSE(load.LoadPath(unit("missing.xml")));
    EXPECT_FALSE(load.LoadPath(QString()));

    // Saving through the link would write somewhere else: refused, the
    // link and its target stay as they were.
    const std::string before = b500test::readFile(file("real.xml"));
    EXPECT_FALSE(save.SaveConfigData(unit("link.xml"), Root, {{"a", "1"}}, true));
    EXPECT_FALSE(save.SaveConfigData(unit("dir.xml"), Root, {{"a", "1"}}, true));
    struct stat st;
    // lstat examines the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(lstat(file("link.xml").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(b500test::readFile(file("real.xml")), before);
}

TEST_F(ProfileStore, FailedSavesKeepTheOldFileAndSaySo)
{
    CXmlProfileSave save;
    ASSERT_TRUE(save.SaveConfigData(unit("p.xml"), Root, sevenKeys(), true));
    const std::string before = b500test::readFile(file("p.xml"));
    struct Case {
        const char* name;
        QString path;
        QString root;
        QMap<QString, QString> items;
        bool hook;
    };
    // Each case has one reason to fail. In commitFails the arguments are all valid and the armed
    // hook alone stops the save.
    const Case cases[] = {
        {"commitFails", unit("p.xml"), Root, {{"a", "1"}}, true},
        {"badRoot", unit("p.xml"), "<>", {{"a", "1"}}, false},
        {"rootWithText", unit("p.xml"), "<r>x</r>", {{"a", "1"}}, false},
        {"twoRoots", unit("p.xml"), "<r/><s/>", {{"a", "1"}}, false},
        {"missingDirectory", "/nodir/p.xml", Root, {{"a", "1"}}, false},
        {"noPath", "", Root, {{"a", "1"}}, false},
        {"controlCharacter", unit("p.xml"), Root, {{"a", QString("x") + QChar(1)}}, false},
        {"longValue", unit("p.xml"), Root, {{"a", QString(1025, 'v')}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hook)
            CXmlProfileSave::failNextCommitForTest();
        // The capture must be in place before the save, which writes its complaint to stderr.
        b500test::StderrCapture err;
        EXPECT_FALSE(save.SaveConfigData(c.path, c.root, c.items, true));
        std::string line = err.text();
        // rfind with position 0 matches at the start of the line only. For noPath the expected
        // prefix is "CXmlProfileSave: : ", as the path is empty.
        EXPECT_EQ(line.rfind("CXmlProfileSave: " + c.path.toStdString() + ": ", 0), 0u) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        EXPECT_FALSE(save.lastError().isEmpty());
        // Checked for the cases with another path too: p.xml must not change whatever the save was
        // aimed at.
        EXPECT_EQ(b500test::readFile(file("p.xml")), before);
    }
    // The hook fails one commit only; nothing is left beside the profile.
    ASSERT_TRUE(save.SaveConfigData(unit("p.xml"), Root, {{"a", "1"}}, true));
    // A successful save clears the error left by the failures before it.
    EXPECT_TRUE(save.lastError().isEmpty());
    EXPECT_EQ(access(root_.file("nodir").c_str(), F_OK), -1);
    // Hidden entries are listed as well, so a leftover temporary file with a leading dot would
    // show.
    EXPECT_EQ(QDir(QString::fromStdString(root_.file("prof"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"p.xml"});
    EXPECT_EQ(CXmlProfileLoad(unit("p.xml")).GetValueByKey("a"), "1");
}

// The last argument of SaveConfigData chooses between replacing and merging. With false, {b: 3} on
// top of {a: 1, b: 2} gives {a: 1, b: 3}; with true, {b: 4} becomes the whole profile and a is
// gone.
TEST_F(ProfileStore, MergeKeepsOtherKeys)
{
    CXmlProfileSave save;
    ASSERT_TRUE(save.SaveConfigData(unit("p.xml"), Root, {{"a", "1"}, {"b", "2"}}, true));
    ASSERT_TRUE(save.SaveConfigData(unit("p.xml"), Root, {{"b", "3"}}, false));
    CXmlProfileLoad load(unit("p.xml"));
    EXPECT_EQ(load.GetValueByKey("a"), "1");
    EXPECT_EQ(load.GetValueByKey("b"), "3");
    ASSERT_TRUE(save.SaveConfigData(unit("p.xml"), Root, {{"b", "4"}}, true));
    ASSERT_TRUE(load.LoadPath(unit("p.xml")));
    EXPECT_EQ(load.GetValueByKey("a"), "");
}

}  // namespace
