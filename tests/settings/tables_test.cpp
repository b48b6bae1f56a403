// The application-type, language and path tables: every row of each mapping
// and the reverse mappings read back.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "mainframe/common/source/commutils.h"
#include "mainframe/common/source/commutils_names.h"
#include "settings_root.h"

using settingstest::LogCapture;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

// Makes a type from a bare number, also from one outside the enum's names such as -1.
eTestAppType T(int v) { return eTestAppType(v); }

// The full type table: slot client names, one-argument name, status text,
// mode names single / dual.
const struct Row {
    int type;
    // The name for the first slot ends in _2 and the one for the second slot in _1, so the suffix
    // is not the slot number. An empty text means that the mapping has no entry for the type.
    const char *slot1, *slot2, *plain, *stat, *single, *dual;
} kRows[] = {
    {0, "sdh10g_2", "sdh10g_1", "", "STM64", "10G_SDH", "10G_SDH"},
    {1, "sdh2g5_2", "sdh2g5_1", "", "2M", "2G5_SDH_DUAL", "2G5_SDH_DUAL"},
    {2, "", "", "", "", "2G5_SDH_SINGLE", "2G5_SDH_SINGLE"},
    {3, "ether10g_2", "ether10g_1", "", "10GE", "10G_ETHER_SINGLE", "10G_ETHER_DUAL"},
    {4, "ether1ge_2", "ether1ge_1", "", "1GE", "1GE_ETHER_SINGLE", "1GE_ETHER_DUAL"},
    {5, "", "", "", "", "1G10G_ETHER_DUAL", "1G10G_ETHER_DUAL"},
    {6, "fiber124g_2", "fiber124g_1", "", "FC2G", "124G_FIBER_SINGLE", "124G_FIBER_DUAL"},
    {7, "fiber810g_2", "fiber810g_1", "", "FC10G", "810G_FIBER_SINGLE", "810G_FIBER_DUAL"},
    {8, "otux_2", "otux_1", "", "OTU2e", "OTUX_SINGLE", "OTUX_DUAL"},
    {9, "odu0_2", "odu0_1", "", "ODU0", "ODU0", "ODU0"},
    {10, "cpriun_2", "cpriun_1", "", "CPRIUN", "CPRIUN", "CPRIUN"},
    {11, "", "otdr", "otdr", "OTDR", "OTDR", "OTDR"},
    {12, "", "opm", "opm", "OPM", "OPM", "OPM"},
    {13, "", "ols", "ols", "OLS", "OLS", "OLS"},
    {14, "", "vfl", "vfl", "VFL", "VFL", "VFL"},
    {15, "", "", "", "OSA", "", ""},
    {16, "", "", "", "WEMJUX", "", ""},
    {17, "other17_2", "other17_1", "", "OTHER17", "OTHER17", "OTHER17"},
    {18, "cpril1_2", "cpril1_1", "", "CPRIL1", "CPRIL1", "CPRIL1"},
    {19, "cpril2_2", "cpril2_1", "", "CPRIL2", "CPRIL2", "CPRIL2"},
    {20, "", "", "", "", "CPRIL2MON", "CPRIL2MON"},
    {21, "1pps_2", "1pps_1", "", "1PPS", "1PPS", "1PPS"},
    {22, "", "", "", "", "1G_ETHER_MON", "1G_ETHER_MON"},
    {23, "", "", "", "", "10G_ETHER_MON", "10G_ETHER_MON"},
    {24, "c37_94_2", "c37_94_1", "", "C37_94", "C37_94", "C37_94"},
    {25, "c37_94mon_2", "c37_94mon_1", "", "C37_94MON", "C37_94MON", "C37_94MON"},
    {26, "codir_2", "codir_1", "", "CODIR", "CODIR", "CODIR"},
    {27, "", "", "", "", "", ""},
    {28, "", "", "", "CABLE", "", ""},
    {29, "", "", "", "ETHER", "", ""},
    {30, "", "", "", "100GE", "", ""},
    {31, "", "", "", "40GE", "", ""},
    {32, "", "", "", "10GE", "", ""},
    {33, "", "", "", "1GE", "", ""},
    {34, "", "", "", "", "", ""},
    {35, "", "", "", "", "", ""},
    {36, "", "", "", "", "", ""},
    {37, "", "", "", "SDH", "", ""},
    {38, "", "", "", "OTUXE", "", ""},
    {39, "", "", "", "ODU0", "", ""},
    {40, "", "", "", "FC10G", "", ""},
    {41, "", "", "", "SDHOTU3", "", ""},
    {42, "", "", "", "SDHOTU4", "", ""},
    {43, "", "", "", "", "", ""},
    {44, "ptpthrough_2", "ptpthrough_1", "", "PTPTHROUGH", "PTPTHROUGH", "PTPTHROUGH"},
    {45, "", "", "", "", "", ""},
    {46, "", "", "", "", "", ""},
    {47, "", "", "", "", "", ""},
    {48, "", "", "", "", "", ""},
    {49, "", "", "", "", "", ""},
    {50, "", "", "", "", "", ""},
    {51, "", "", "", "", "", ""},
    {52, "", "", "anydsl", "ANYDSL", "ANYDSL", "ANYDSL"},
    {53, "", "", "wifi", "WIFI", "WIFI", "WIFI"},
    {54, "", "", "gpsmap_1", "GPSMAP", "GPSMAP", "GPSMAP"},
    {55, "layer4_2", "layer4_1", "", "LAYER4", "LAYER4", "LAYER4"},
};

// Checks each row in both directions: the type gives its texts, and the non-empty client and mode
// names lead back to the type.
TEST(AppTypeTables, EveryRowOfTheForwardMappings)
{
    // Types 0 to 55 make 56 rows; a row dropped or added by mistake is caught here.
    ASSERT_EQ(sizeof kRows / sizeof kRows[0], 56u);
    for (const Row& r : kRows) {
        const eTestAppType t = T(r.type);
        EXPECT_EQ(CUICommUtils::appType2ClientName(APP_INDEX_1, t), q(r.slot1)) << r.type;
        EXPECT_EQ(CUICommUtils::appType2ClientName(APP_INDEX_2, t), q(r.slot2)) << r.type;
        // Neither the end marker nor the invalid index is a slot, so both give an empty name for
        // every type in the table.
        EXPECT_EQ(CUICommUtils::appType2ClientName(APP_INDEX_MAX, t), QString()) << r.type;
        EXPECT_EQ(CUICommUtils::appType2ClientName(APP_INDEX_INVALID, t), QString()) << r.type;
        EXPECT_EQ(CUICommUtils::appType2ClientName(t), q(r.plain)) << r.type;
        EXPECT_EQ(CUICommUtils::appType2StatMsg(t), q(r.stat)) << r.type;
        // The flag true asks for the single name, false for the dual one. Type 3 gives
        // 10G_ETHER_SINGLE and 10G_ETHER_DUAL, while type 0 gives 10G_SDH for both.
        EXPECT_EQ(CUICommUtils::appType2ModeName(t, true), q(r.single)) << r.type;
        EXPECT_EQ(CUICommUtils::appType2ModeName(t, false), q(r.dual)) << r.type;
        // Every mode name and client name reads back as its type, but for
        // 1PPS, whose client names hold no key.
        for (const char* mode : {r.single, r.dual})
            if (*mode)
                EXPECT_EQ(CUICommUtils::modeName2AppType(q(mode)), t) << mode;
        // "1pps_2" and "1pps_1" belong to type 21 but are expected to come back as vacant, so for
        // this type the way back is lost.
        for (const char* client : {r.slot1, r.slot2, r.plain})
            if (*client)
                EXPECT_EQ(CUICommUtils::clientName2AppType(q(client)), r.type == 21 ? APP_TYPE_VACANT : t) << client;
    }
    // A type past the end and one below zero both give an empty text.
    EXPECT_EQ(CUICommUtils::appType2StatMsg(MAX_TEST_APP_TYPE), QString());
    EXPECT_EQ(CUICommUtils::appType2ModeName(T(-1), true), QString());
}

TEST(AppTypeTables, ClientNameKeysInTheirOrder)
{
    // A key may stand anywhere in the name and in either case, so the order of the keys decides
    // when two fit. "C37_94MON_1" also contains c37_94 but must give the MON type; "otdr-sdh10g"
    // gives SDH10G and "cpriun-other17" gives CPRI. Moving a key in the search can change these
    // results. A name without a key, such as "shdsl", is vacant.
    const struct {
        const char* name;
        eTestAppType type;
    } cases[] = {
        {"C37_94MON_1", APP_TYPE_C37_94MON}, {"c37_94_2", APP_TYPE_C37_94}, {"1pps_1", APP_TYPE_VACANT},
        {"otdr-sdh10g", APP_TYPE_SDH10G},    {"gpsmap_1", APP_TYPE_JUX_GPSMAP}, {"OTHER17_1", APP_TYPE_OTHER17},
        {"cpriun-other17", APP_TYPE_CPRI},   {"", APP_TYPE_VACANT},          {"shdsl", APP_TYPE_VACANT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CUICommUtils::clientName2AppType(q(c.name)), c.type) << c.name;
}

TEST(AppTypeTables, ModeNamesAndStatusTexts)
{
    // Mode names are matched with their case: "10g_sdh" is vacant, "10G_SDH" is not. A longer name
    // must win over one it contains, as 2G5_SDHJIT does over 2G5_SDH. The status text is stricter
    // than the type: "1GE_ETHER" gives 1GE, but "1GE_ETHER_SINGLE" has a type and no text.
    const struct {
        const char* mode;
        eTestAppType type;
        const char* stat;
    } cases[] = {
        {"10g_sdh", APP_TYPE_VACANT, ""},
        {"CFP2_100GE_ETHER_AUTO_PRO", APP_TYPE_CFP2_100GE, ""},
        {"CFP2_1GE_ETHER_T_AUTO_PRO", APP_TYPE_CFP2_1GE, ""},
        {"2G5_SDHJIT", APP_TYPE_SDH2G5JIT, ""},
        {"2G5_SDH", APP_TYPE_SDH2G5, "2M"},
        {"1GE_ETHER", APP_TYPE_ETH1GE, "1GE"},
        {"1GE_ETHER_SINGLE", APP_TYPE_ETH1GE, ""},
        {"10G_ETHER", APP_TYPE_ETH10G, "10GE"},
        {"CPRIL1", APP_TYPE_CPRIL1, "614.4M"},
        {"CPRIL2", APP_TYPE_CPRIL2, "614.4M"},
        {"CODIR", APP_TYPE_CODIR, "64K"},
        {"C37_94", APP_TYPE_C37_94, "C37.94"},
        {"C37_94MON", APP_TYPE_C37_94MON, "C37.94"},
        {"10G_SDH", APP_TYPE_SDH10G, "STM64"},
        {"124G_FIBER", APP_TYPE_FC124G, "FC2G"},
        {"810G_FIBER", APP_TYPE_FC810G, "FC10G"},
        {"OTUX", APP_TYPE_OTUXE, "OTU2e"},
        {"ODU0", APP_TYPE_ODU0, "ODU0"},
        {"ANYDSL", APP_TYPE_JUX_ANYDSL, "ANYDSL"},
        {"LAYER4", APP_TYPE_LAYER4, "LAYER4"},
        {"ETHER_MON", APP_TYPE_ETHERMON, ""},
        {"ETHER10G_MON", APP_TYPE_ETHER10GMON, ""},
        {"1G10G_ETHER", APP_TYPE_ETH1G10G, ""},
        {"CFP2_SDH2G5", APP_TYPE_CFP2_SDH, ""},
        {"OTHER28", APP_TYPE_OTHER28, ""},
        {"OTHER29", APP_TYPE_OTHER29, ""},
        {"FIBER", APP_TYPE_VACANT, ""},
        {"", APP_TYPE_VACANT, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CUICommUtils::modeName2AppType(q(c.mode)), c.type) << c.mode;
        // These texts are not the ones appType2StatMsg gives: the mode CPRIL1 reads "614.4M" here,
        // while its type reads "CPRIL1" in the table above. The two mappings cannot stand in for
        // each other.
        EXPECT_EQ(CUICommUtils::modeName2StatMsg(q(c.mode)), q(c.stat)) << c.mode;
    }
    // All fifteen carrier modes share one type, but only indexes 0 to 5 have a status text; 6 to
    // 14 give an empty one.
    for (int i = 0; i < 15; ++i) {
        const QString name = q(commutils::kCarrierModes[i]);
        EXPECT_EQ(CUICommUtils::modeName2AppType(name), APP_TYPE_WEMJUX) << i;
        EXPECT_EQ(CUICommUtils::modeName2StatMsg(name), i < 6 ? q("WEMJUX") : QString()) << i;
    }
    // Fixes both ends of the list, so that a shifted or reordered table does not pass unnoticed.
    EXPECT_EQ(q(commutils::kCarrierModes[0]), q("WEM-K01"));
    EXPECT_EQ(q(commutils::kCarrierModes[14]), q("WEM-K15"));
    // The OTDR test mode goes by the name "FIBER", matched with its case. The name "OTDR" does not
    // count, and "FIBER" itself has no application type in the cases above.
    EXPECT_TRUE(CUICommUtils::isOTDRTestMode(q("FIBER")));
    EXPECT_FALSE(CUICommUtils::isOTDRTestMode(q("OTDR")));
    EXPECT_FALSE(CUICommUtils::isOTDRTestMode(q("fiber")));
}

TEST(AppTypeTables, UtilitiesToTypesAndLookUp)
{
    // Starts one below the range and ends one above it, so ids just outside are checked to be
    // vacant too.
    for (int id = UTILITY_ID_BEGIN - 1; id <= UTILITY_ID_END + 1; ++id) {
        // Vacant unless listed: the three OTDR utilities share one type, and VFL, OLS and OPM have
        // one each.
        eTestAppType want = APP_TYPE_VACANT;
        if (id == UTILITY_ID_FIBER_OTDR || id == UTILITY_ID_FIBER_USB_OTDR || id == UTILITY_ID_FIBER_BT_OTDR)
            want = APP_TYPE_OTDR;
        else if (id == UTILITY_ID_FIBER_VFL)
            want = APP_TYPE_VFL;
        else if (id == UTILITY_ID_FIBER_OLS)
            want = APP_TYPE_OLS;
        else if (id == UTILITY_ID_FIBER_OPM)
            want = APP_TYPE_OPM;
        EXPECT_EQ(CUICommUtils::utilID2AppType(UtilityID(id)), want) << id;
    }
    // Fixes the numbers themselves. The reserved entries hold a place: 65549 follows directly on
    // 65548, and dropping it would move the ids after it that have no value of their own.
    EXPECT_EQ(UTILITY_ID_NETWORK, 65548);
    EXPECT_EQ(UTILITY_ID_RESERVED_65549, 65549);
    EXPECT_EQ(UTILITY_ID_SETTING_MORE, 65563);
    EXPECT_EQ(UTILITY_ID_RESERVED_65564, 65564);
    EXPECT_EQ(UTILITY_ID_FIBER_EXTERNAL_OTDR, 65575);
    EXPECT_EQ(UTILITY_ID_RESERVED_65576, 65576);
    EXPECT_EQ(UTILITY_ID_FILEMAN_PROFILE, 65579);

    UtilityInfo a, b, c;
    // Two entries with the same id but different names, to show which one a search returns.
    a._utilID = b._utilID = UTILITY_ID_HELP;
    a._name = q("first");
    b._name = q("second");
    c._utilID = UtilityID(7);  // outside the range: kept as given
    bool ok = false;
    // The list is c, a, b: c does not match, a is the first that does, so its name comes back and
    // b is not reached.
    EXPECT_EQ(CUICommUtils::getUtilityByID({c, a, b}, UTILITY_ID_HELP, &ok)._name, q("first"));
    EXPECT_TRUE(ok);
    // The flag is optional, and an id outside the named range is still found by plain comparison.
    EXPECT_EQ(CUICommUtils::getUtilityByID({c, a}, UtilityID(7), nullptr)._utilID, UtilityID(7));
    // ok is still true from the search above, so the false below must come from this call. With no
    // match the caller gets a blank entry: id 0, not inner, no icon and no name.
    const UtilityInfo none = CUICommUtils::getUtilityByID({}, UTILITY_ID_HELP, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(none._utilID, UtilityID(0));
    EXPECT_FALSE(none._bIsInner);
    EXPECT_TRUE(none._icon.isNull());
    EXPECT_TRUE(none._name.isEmpty());
}

TEST(Languages, CodesFilesAndPrompt)
{
    // The type code and the file code are separate: German has the type "ge" but the file "de".
    // The last two rows lie outside the languages and fall back to English, with a name of their
    // own in the prompt.
    const struct {
        LanguageCode code;
        const char *type, *file, *name;
    } rows[] = {
        {LANGUAGE_ENGLISH, "en", "en", "English"},       {LANGUAGE_CHINESE, "zh_CN", "zh_CN", "Chinese"},
        {LANGUAGE_GERMAN, "ge", "de", "German"},         {LANGUAGE_FRENCH, "fr", "fr", "French"},
        {LANGUAGE_JAPANESE, "ja", "ja", "Japanese"},     {LANGUAGE_HUNGARIAN, "hu", "hu", "Hungarian"},
        {LANGUAGE_RUSSIAN, "ru", "ru", "Russian"},       {LANGUAGE_ITALIAN, "it", "it", "Italian"},
        {LANGUAGE_KOREAN, "kr", "kr", "Korean"},         {LANGUAGE_PORTUGUESE, "pt", "pt", "Portuguese"},
        {LanguageCode(0), "en", "en", "English(Default)"}, {LANGUAGE_END, "en", "en", "English(Default)"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(CUICommUtils::toLangType(r.code), q(r.type)) << r.code;
        // Only real languages make the round trip. Code 0 gives "en", which reads back as
        // LANGUAGE_ENGLISH and not as 0.
        if (r.code >= LANGUAGE_ENGLISH && r.code <= LANGUAGE_PORTUGUESE)
            EXPECT_EQ(CUICommUtils::toLangCode(CUICommUtils::toLangType(r.code)), r.code) << r.code;
        // The expected path is built from the directory of the running test program, so it holds
        // wherever the program lies.
        EXPECT_EQ(CUICommUtils::getTranslateFileName(r.code),
                  QCoreApplication::applicationDirPath() + q("/lang/lm700s_") + q(r.file) + q(".qm"))
            << r.code;
        // A new capture for each row empties the shared list, so exactly one line is expected each
        // time.
        LogCapture log;
        CUICommUtils::printSystemLangPrompt(r.code);
        EXPECT_EQ(log.all(), QStringList{q("Current System Language: ") + q(r.name)}) << r.code;
    }
    // "de" is the German file code, not its type code, so it is unknown here and gives English.
    EXPECT_EQ(CUICommUtils::toLangCode(q("de")), LANGUAGE_ENGLISH);
}

TEST(Paths, FixedTexts)
{
    // The calls run while the array is being filled. This test sets up no private root, so the
    // texts are the plain unit paths. One starts with ":/", which is a path into the Qt resources
    // and not on disk. The pipe type 7 has no name and gets the same pipe as Main2UI.
    const struct {
        QString got;
        const char* want;
    } rows[] = {
        {CUICommUtils::getSaveScreenMarkFileName(), "/tmp/save-screen.mark"},
        {CUICommUtils::getLockScreenMarkFileName(), "/tmp/screen-locked.mark"},
        {CUICommUtils::getTSCalFileName(), "/var/etc/pointercal"},
        {CUICommUtils::getHelpIndexFileName(), "/usr/local/share/en/RevA00/helphome.html"},
        {CUICommUtils::getDefaultCLIProfileName(), "cli-passwd"},
        {CUICommUtils::getCLIProfilePath(), "/var/etc/cli-prof"},
        {CUICommUtils::getCurrentCLIProfileName(), "/var/etc/cli-prof/cli-pass-conf"},
        {CUICommUtils::getAvahiProfileName(), "/var/etc/avahi.conf"},
        {CUICommUtils::getSambaProfileName(), "/var/etc/smb.conf"},
        {CUICommUtils::getVNCPasswdFileName(), "/var/etc/ra-passwd"},
        {CUICommUtils::getVNCSessionMarkFileName(), "/var/lib/vnc/srv-sessions"},
        {CUICommUtils::getVNCSessionMarkFileDirPath(), "/var/lib/vnc"},
        {CUICommUtils::getTestModeProfName(), ":/conf/test_mode_profile.xml"},
        {CUICommUtils::getWidgetStyleFileName(), "/home/root/.lm700s/cwidget-style.xml"},
        {CUICommUtils::getPipeName(CUICommUtils::UI2Main), "/var/dev/ui-to-main"},
        {CUICommUtils::getPipeName(CUICommUtils::Main2UI), "/var/dev/main-to-ui"},
        {CUICommUtils::getPipeName(CUICommUtils::PipeType(7)), "/var/dev/main-to-ui"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.got, q(r.want));
}

}  // namespace
