// The test-mode profile readers and their cache, the mode names of the
// plugged module and of application types, and the desktop utilities.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QResource>

#include "mainframe/common/source/commutils.h"
#include "mainframe/common/source/commutils_testing.h"
#include "process.h"
#include "settings_root.h"

using settingstest::UnitRoot;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

// A profile made into a binary resource (rcc -binary) and registered at
// ":/conf/test_mode_profile.xml" while the object lives.
class Profile {
public:
    // Writes the XML and a .qrc next to it, compiles both with rcc and registers the result for
    // the whole process. Readers called while the object lives find the profile under the fixed
    // resource path.
    explicit Profile(const std::string& xml)
    {
        const std::string file = dir_.file("test_mode_profile.xml");
        FILE* f = fopen(file.c_str(), "w");
        fwrite(xml.data(), 1, xml.size(), f);
        fclose(f);
        f = fopen(dir_.file("p.qrc").c_str(), "w");
        fprintf(f, "<RCC><qresource prefix=\"/conf\"><file>test_mode_profile.xml</file></qresource></RCC>\n");
        fclose(f);
        rcc_ = dir_.file("p.rcc");
        const b500::ProcessResult r = b500::runProcess({"rcc", "-binary", dir_.file("p.qrc"), "-o", rcc_});
        // The checks here are EXPECT because gtest's ASSERT macros return from the function, which
        // a constructor does not allow.
        EXPECT_TRUE(r.ok()) << r.err;
        EXPECT_TRUE(QResource::registerResource(QString::fromStdString(rcc_)));
    }
    // The destructor's body runs before the members are destroyed, so the resource is unregistered
    // while dir_ still exists. The path has to be the one used to register, which is why rcc_ is
    // kept.
    ~Profile() { QResource::unregisterResource(QString::fromStdString(rcc_)); }

private:
    b500test::TempDir dir_;
    std::string rcc_;
};

std::string fixtureProfile() { return settingstest::slurp(settingstest::fixture("test_mode_profile.xml")); }

QStringList names(const QList<TestMode>& modes)
{
    QStringList n;
    for (const TestMode& m : modes)
        n << m.name;
    return n;
}

// Turns the applications into "type:path:start sequence:arguments", so a whole list can be
// compared at once and a failure prints readable text. An application without arguments ends in a
// colon, as in "engine:/bin/e2:0:".
QStringList apps(const TestMode& m)
{
    QStringList a;
    for (const TestApp& app : m.appList)
        a << QStringLiteral("%1:%2:%3:%4").arg(app.appType == AppUI ? "ui" : "engine", app.appPath).arg(app.startSeq).arg(app.appArgs);
    return a;
}

class Profiles : public ::testing::Test {
protected:
    // The cache outlives a single test, so it is emptied before and after each one. Otherwise a
    // profile read by one test would answer the calls of the next.
    void SetUp() override { commutils::testing::resetTestModeCache(); }
    void TearDown() override { commutils::testing::resetTestModeCache(); }
    UnitRoot root;
};

TEST_F(Profiles, WithoutAProfileEveryReaderCannotOpen)
{
    const QString text = q("File: :/conf/test_mode_profile.xml can not open.");
    // The flag starts out as the opposite of the expected value and the message is cleared between
    // calls, so each check shows what that call wrote.
    bool ok = true;
    QString msg;
    EXPECT_TRUE(CUICommUtils::getTestMode(q("ANYDSL"), &ok, &msg).name.isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(msg, text);
    QList<TestMode> list;
    msg.clear();
    EXPECT_FALSE(CUICommUtils::getTestModeByGroup(q("basic"), list, &msg));
    EXPECT_EQ(msg, text);
    ok = true;
    msg.clear();
    EXPECT_TRUE(CUICommUtils::getAllTestMode(&ok, &msg).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(msg, text);
    ok = true;
    msg.clear();
    EXPECT_TRUE(CUICommUtils::getTestModes(q("ab"), &ok, &msg).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(msg, text);
}

TEST_F(Profiles, TheFourReadersOfOneProfile)
{
    Profile p(fixtureProfile());
    bool ok = false;
    // A value no reader would produce. Finding it afterwards shows that a successful read leaves
    // the message alone.
    QString msg = q("kept");
    const QList<TestMode> all = CUICommUtils::getAllTestMode(&ok, &msg);
    // Modes that share a name stay separate here and keep their place, so DUP appears twice.
    EXPECT_EQ(names(all), (QStringList{q("ANYDSL"), q("DUP"), q("DUP"), q("SHDSL"), q("XAB"), q("NOSN")}));
    EXPECT_FALSE(ok);  // never set to true
    EXPECT_EQ(msg, q("kept"));
    const TestMode& any = all.first();
    EXPECT_EQ(any.id, q("1"));
    EXPECT_EQ(any.title, q("Any DSL"));
    EXPECT_EQ(any.port, q("1"));
    EXPECT_EQ(any.state, q("on"));
    EXPECT_EQ(any.desc, q("first"));
    EXPECT_EQ(any.moduleId, q("WEMANYDSL"));
    EXPECT_EQ(any.clientName, q("anydsl"));
    EXPECT_TRUE(any.group.isEmpty());
    EXPECT_TRUE(any.testPort.isEmpty());
    EXPECT_TRUE(any.portType.isEmpty());
    // The engines come before the user interface, and the list is not sorted by start sequence,
    // which reads 2, 0, 3, 1. Code that starts the applications has to look at startSeq.
    EXPECT_EQ(apps(any), (QStringList{q("engine:/bin/e1:2:-a"), q("engine:/bin/e2:0:"), q("engine:/bin/e3:3:"),
                                      q("ui:/bin/ui1:1:-ui")}));
    for (const TestApp& a : any.appList)
        EXPECT_EQ(a.pid, 0);

    // Modes of one name merge: the later attributes, the earlier module, both applications.
    ok = false;
    // Unlike getAllTestMode, this reader sets the flag to true on success.
    const TestMode dup = CUICommUtils::getTestMode(q("DUP"), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(dup.id, q("3"));
    EXPECT_EQ(dup.title, q("second dup"));
    EXPECT_EQ(dup.port, QString());
    EXPECT_EQ(dup.moduleId, q("m1"));
    EXPECT_EQ(apps(dup), (QStringList{q("engine:/bin/d1:1:"), q("ui:/bin/d2:2:")}));
    ok = false;
    // Mode names are compared with case, so "dup" finds nothing. The flag still becomes true
    // because the profile was readable; a caller has to check for an empty name to learn that
    // there is no such mode.
    const TestMode none = CUICommUtils::getTestMode(q("dup"), &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(none.name.isEmpty());
    EXPECT_TRUE(none.appList.isEmpty());

    // Groups by name without case, in every board; names of elements without case.
    QList<TestMode> grouped;
    // The list starts with one empty mode to show that the reader appends and does not clear: 1 +
    // 5 gives the six names below, and a second call brings it to 11.
    grouped.append(TestMode());
    ASSERT_TRUE(CUICommUtils::getTestModeByGroup(q("BASIC"), grouped));
    EXPECT_EQ(names(grouped), (QStringList{q(""), q("ANYDSL"), q("DUP"), q("DUP"), q("UPPER"), q("SHDSL")}));
    // This reader fills the group and the test port and leaves the module id empty, the reverse of
    // getAllTestMode. It also finds five applications for ANYDSL where the other finds four, so
    // the two results cannot stand in for each other.
    EXPECT_EQ(grouped.at(1).group, q("g"));
    EXPECT_EQ(grouped.at(1).testPort, q("p1"));
    EXPECT_TRUE(grouped.at(1).moduleId.isEmpty());
    EXPECT_EQ(apps(grouped.at(1)).size(), 5);
    ASSERT_TRUE(CUICommUtils::getTestModeByGroup(q("basic"), grouped));
    EXPECT_EQ(grouped.size(), 11);

    // The argument is not matched against the mode name: "ab" returns ANYDSL but not XAB, which
    // "XA" finds. An empty argument lets all six modes through.
    EXPECT_EQ(names(CUICommUtils::getTestModes(q("ab"))),
              (QStringList{q("ANYDSL"), q("DUP"), q("DUP"), q("SHDSL")}));
    EXPECT_EQ(names(CUICommUtils::getTestModes(q("XA"))), QStringList{q("XAB")});
    EXPECT_EQ(names(CUICommUtils::getTestModes(q(""))).size(), 6);
}

TEST_F(Profiles, WithoutKovaBoardOrNotXml)
{
    {
        // An element in lower case does not count as the board section. The file is valid XML, so
        // the readers report failure through the flag or the return value and leave the message
        // untouched.
        Profile p("<profile><kova_board/></profile>");
        bool ok = true;
        QString msg = q("kept");
        EXPECT_TRUE(CUICommUtils::getAllTestMode(&ok, &msg).isEmpty());
        EXPECT_FALSE(ok);
        EXPECT_EQ(msg, q("kept"));
        ok = true;
        CUICommUtils::getTestMode(q("X"), &ok, &msg);
        EXPECT_FALSE(ok);
        QList<TestMode> list;
        EXPECT_FALSE(CUICommUtils::getTestModeByGroup(q("X"), list, &msg));
        EXPECT_EQ(msg, q("kept"));
    }
    // The elements are never closed, so parsing fails, and this case does have a message. The
    // first profile had to go out of scope before, since both use the same resource path.
    Profile p("<profile><KOVA_BOARD>");
    bool ok = true;
    QString msg;
    EXPECT_TRUE(CUICommUtils::getTestModes(q(""), &ok, &msg).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(msg, q("File: :/conf/test_mode_profile.xml can not parse."));
}

TEST_F(Profiles, TheCacheHoldsTheFirstCompleteRead)
{
    // Opens are counted relative to this value, because the counter is shared by the tests that
    // run in the same process.
    const int start = commutils::testing::profileOpenCount();
    {
        Profile p(fixtureProfile());
        EXPECT_EQ(CUICommUtils::getAllTestMode().size(), 6);
    }
    // The profile is gone, the cache is not: no second open.
    EXPECT_EQ(CUICommUtils::getAllTestMode().size(), 6);
    EXPECT_EQ(commutils::testing::profileOpenCount(), start + 1);

    commutils::testing::resetTestModeCache();
    bool ok = true;
    // A failed read is not cached: it counts as an open, and the next call tries again. That makes
    // three in all, one for the first read, one for this failure and one for the read after the
    // profile is back.
    EXPECT_TRUE(CUICommUtils::getAllTestMode(&ok).isEmpty());
    EXPECT_FALSE(ok);
    Profile p(fixtureProfile());
    EXPECT_EQ(CUICommUtils::getAllTestMode().size(), 6);
    EXPECT_EQ(commutils::testing::profileOpenCount(), start + 3);
}

TEST_F(Profiles, ValidModeNameOfThePluggedModule)
{
    Profile p(fixtureProfile());
    root.mkdirs("/tmp/Halcyon");
    const int start = commutils::testing::profileOpenCount();
    EXPECT_EQ(CUICommUtils::getValidModeName(), QString());  // no module id
    root.put("/tmp/Halcyon/module_id", "valid:wemnone\n");
    EXPECT_EQ(CUICommUtils::appType2ModeName(APP_TYPE_WEMJUX), QString());
    // The two calls above opened the profile once between them. The later ones work from the
    // cache, so the count is the same at the end of the test.
    EXPECT_EQ(commutils::testing::profileOpenCount(), start + 1);
    root.put("/tmp/Halcyon/module_id", "valid:wemshdsl\n");
    // The module id is read from its file on each call and only the profile is cached, so the
    // answer follows a change of module at once.
    EXPECT_EQ(CUICommUtils::getValidModeName(), q("SHDSL"));
    root.put("/tmp/Halcyon/module_id", "valid:wemanydsl\n");
    // The file says "wemanydsl" and the profile "WEMANYDSL", so module ids are compared without
    // case.
    EXPECT_EQ(CUICommUtils::appType2ModeName(APP_TYPE_WEMJUX), q("ANYDSL"));
    EXPECT_EQ(commutils::testing::profileOpenCount(), start + 1);
}

TEST_F(Profiles, OneArgumentModeNames)
{
    // Names that are expected while neither of the two marker files used below exists. A type
    // without a name gives an empty string, not an error.
    root.mkdirs("/run/platform");
    const struct {
        int type;
        const char* name;
    } fixed[] = {
        {0, "10G_SDH"},   {1, "2G5_SDH"},    {3, "10G_ETHER"},   {4, "1GE_ETHER"},   {6, "124G_FIBER"},
        {7, "810G_FIBER"}, {8, "OTUX"},      {9, "ODU0"},        {10, "CPRIUN"},     {11, "OTDR"},
        {12, "OPM"},      {13, "OLS"},       {14, "VFL"},        {15, "OSA"},        {17, "OTHER17"},
        {18, "CPRIL1"},   {19, "CPRIL2"},    {21, "1PPS"},       {24, "C37_94"},     {25, "C37_94MON"},
        {26, "CODIR"},    {28, "OTHER28"},   {29, "OTHER29"},    {34, "CFP2_OTU3"},  {35, "CFP2_OTU4"},
        {37, "CFP2_SDH2G5"}, {38, "CFP2_OTUXE"}, {39, "CFP2_ODU0"}, {40, "CFP2_FIBER"}, {41, "CFP2_SDHOTU3"},
        {42, "CFP2_SDHOTU4"}, {44, "PTPTHROUGH"}, {55, "LAYER4"},
        {2, ""},          {5, ""},           {20, ""},           {22, ""},           {23, ""},
        {27, ""},         {36, ""},          {43, ""},           {45, ""},           {51, ""},
        {52, ""},         {53, ""},          {54, ""},           {100, ""},          {16, ""},
    };
    for (const auto& f : fixed)
        EXPECT_EQ(CUICommUtils::appType2ModeName(eTestAppType(f.type)), q(f.name)) << f.type;
    // The mark is /tmp/.rj45 and chooses between the endings T and X of the 1GE name; the 100GE
    // name ignores it. The flag is the autoscript file and adds _AUTO_PRO to both.
    const struct {
        bool mark, flag;
        const char *t30, *t33;
    } flags[] = {
        {false, false, "CFP2_100GE_ETHER", "CFP2_1GE_ETHER_X"},
        {false, true, "CFP2_100GE_ETHER_AUTO_PRO", "CFP2_1GE_ETHER_X_AUTO_PRO"},
        {true, false, "CFP2_100GE_ETHER", "CFP2_1GE_ETHER_T"},
        {true, true, "CFP2_100GE_ETHER_AUTO_PRO", "CFP2_1GE_ETHER_T_AUTO_PRO"},
    };
    for (const auto& f : flags) {
        // Both files are removed first because the row before may have left them. In the first row
        // there is nothing to remove, and the failure of unlink does not matter.
        unlink(root.path("/tmp/.rj45").c_str());
        unlink(root.path("/run/platform/autoscript").c_str());
        if (f.mark)
            root.put("/tmp/.rj45", "");
        if (f.flag)
            root.put("/run/platform/autoscript", "");
        EXPECT_EQ(CUICommUtils::appType2ModeName(APP_TYPE_CFP2_100GE), q(f.t30)) << f.mark << f.flag;
        EXPECT_EQ(CUICommUtils::appType2ModeName(APP_TYPE_CFP2_1GE), q(f.t33)) << f.mark << f.flag;
        const QString suffix = f.flag ? q("_AUTO_PRO") : QString();
        EXPECT_EQ(CUICommUtils::appType2ModeName(APP_TYPE_CFP2_40GE), q("CFP2_40GE_ETHER") + suffix);
        EXPECT_EQ(CUICommUtils::appType2ModeName(APP_TYPE_CFP2_10GE), q("CFP2_10GE_ETHER") + suffix);
        // Each name reads back as its type.
        EXPECT_EQ(CUICommUtils::modeName2AppType(CUICommUtils::appType2ModeName(APP_TYPE_CFP2_1GE)),
                  APP_TYPE_CFP2_1GE);
    }
}

// Saves a PNG in a single color, which compresses to very little even at a large size, or filled
// with noise, which hardly compresses at all. That allows a test to exceed the limit on dimensions
// and the limit on file size separately.
void writeImage(const std::string& path, int w, int h, bool noise)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30));
    if (noise) {
        // A fixed start value and arithmetic that wraps at 32 bits give the same pixels on each
        // run, and so a file of the same size.
        uint32_t x = 12345;
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w; ++i) {
                x = x * 1664525u + 1013904223u;
                image.setPixel(i, y, x);
            }
    }
    ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));
}

TEST(Utilities, DesktopUtilitiesFile)
{
    UnitRoot root;
    const char* desktop = "/home/root/.lm700s/lm700s-desktop.xml";
    bool ok = true;
    QString msg;
    EXPECT_TRUE(CUICommUtils::getAllUtilities(&ok, &msg).isEmpty());
    EXPECT_FALSE(ok);
    // The message names the path as the program knows it, without the directory of the unit root
    // in front.
    EXPECT_EQ(msg, q("File: /home/root/.lm700s/lm700s-desktop.xml can not open."));

    root.mkdirs("/icons");
    writeImage(root.path("/icons/small.png"), 16, 16, false);
    // Solid color keeps this file small, so its icon is refused for its dimensions. The heavy
    // image is only 700 by 700, but its noise is 700 * 700 * 4 = 1,960,000 bytes before
    // compression, which leaves the file above 1 MiB.
    writeImage(root.path("/icons/huge.png"), 4000, 4000, false);
    writeImage(root.path("/icons/heavy.png"), 700, 700, true);
    root.put(desktop,
             "<d><desktop><utilities>"
             "<ITEM id=\"65543\" name=\"Help\" path=\"/usr/bin/help\" args=\"-x; rm\" wnd_name=\"help\" "
             "icon=\"/icons/small.png\"/>"
             "<!-- comment --><entry id=\"1\"/>"
             "<Item id=\"x\" name=\"NoIcon\"/>"
             "<item id=\"70000\" icon=\"/icons/huge.png\"/>"
             "<item id=\"65550\" icon=\"/icons/heavy.png\"/>"
             "<item id=\"65551\" icon=\"/icons/missing.png\"/>"
             "</utilities></desktop></d>");
    ok = false;
    msg = q("kept");
    const QList<UtilityInfo> list = CUICommUtils::getAllUtilities(&ok, &msg);
    EXPECT_FALSE(ok);  // a success leaves the flag alone
    EXPECT_EQ(msg, q("kept"));
    // ITEM, Item and item all count, while the comment and the <entry> element are passed over. An
    // icon that cannot be used does not cost the entry its place in the list.
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list[0]._utilID, UTILITY_ID_HELP);
    EXPECT_EQ(list[0]._name, q("Help"));
    EXPECT_EQ(list[0]._command, q("/usr/bin/help"));
    // The arguments are returned as they stand in the file, neither split nor interpreted.
    EXPECT_EQ(list[0]._args, q("-x; rm"));
    EXPECT_EQ(list[0]._wndName, q("help"));
    EXPECT_EQ(list[0]._icon.size(), QSize(16, 16));
    // An id that is not a number becomes 0, whereas a number without a named constant, such as
    // 70000, is kept.
    EXPECT_EQ(list[1]._utilID, UtilityID(0));
    EXPECT_TRUE(list[1]._icon.isNull());
    EXPECT_EQ(list[2]._utilID, UtilityID(70000));
    EXPECT_TRUE(list[2]._icon.isNull());  // 4000 x 4000
    EXPECT_TRUE(list[3]._icon.isNull());  // over 1 MiB
    EXPECT_TRUE(list[4]._icon.isNull());
    for (const UtilityInfo& u : list)
        EXPECT_FALSE(u._bIsInner);

    // A copy draws the same image.
    const UtilityInfo copy = list[0];
    EXPECT_EQ(copy._icon.toImage(), list[0]._icon.toImage());
    EXPECT_EQ(copy._name, list[0]._name);

    // A readable file without a utilities section clears the flag but gives no message. Only a
    // file that cannot be opened or parsed brings a text, as the broken XML below shows.
    root.put(desktop, "<d><desktop/></d>");
    ok = true;
    msg = q("kept");
    EXPECT_TRUE(CUICommUtils::getAllUtilities(&ok, &msg).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(msg, q("kept"));
    root.put(desktop, "<d><desktop>");
    EXPECT_TRUE(CUICommUtils::getAllUtilities(&ok, &msg).isEmpty());
    EXPECT_EQ(msg, q("File: /home/root/.lm700s/lm700s-desktop.xml can not parse."));
}

}  // namespace
