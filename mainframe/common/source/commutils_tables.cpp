// The chassis's vocabularies as data: application types with their client
// names, status texts and mode names; the languages; the fixed paths.
#include "commutils.h"

#include <QCoreApplication>
#include <QDebug>

#include "commutils_names.h"

using namespace commutils;

namespace {

// One row per application type that has any entry; "" is no entry.
struct AppRow {
    // Lookups go by this value and take the first row that has it, so a type must not be given a
    // second row.
    eTestAppType type;
    const char* slot1;  // client name in APP_INDEX_1 (the "_2" name)
    const char* slot2;  // client name in APP_INDEX_2
    const char* plain;  // client name of the one-argument form
    const char* stat;   // status text
    const char* single; // mode name, single port
    const char* dual;   // mode name, dual port
};

// Each non-empty mode name here also has a row in kModeNames that leads back to the same type. A
// name changed here must change there too, or a mode name made from a type can no longer be read
// back.
const AppRow kApps[] = {
    {APP_TYPE_SDH10G, "sdh10g_2", "sdh10g_1", "", "STM64", "10G_SDH", "10G_SDH"},
    {APP_TYPE_SDH2G5, "sdh2g5_2", "sdh2g5_1", "", "2M", "2G5_SDH_DUAL", "2G5_SDH_DUAL"},
    {APP_TYPE_SDH2G5JIT, "", "", "", "", "2G5_SDH_SINGLE", "2G5_SDH_SINGLE"},
    {APP_TYPE_ETH10G, "ether10g_2", "ether10g_1", "", "10GE", "10G_ETHER_SINGLE", "10G_ETHER_DUAL"},
    {APP_TYPE_ETH1GE, "ether1ge_2", "ether1ge_1", "", "1GE", "1GE_ETHER_SINGLE", "1GE_ETHER_DUAL"},
    {APP_TYPE_ETH1G10G, "", "", "", "", "1G10G_ETHER_DUAL", "1G10G_ETHER_DUAL"},
    {APP_TYPE_FC124G, "fiber124g_2", "fiber124g_1", "", "FC2G", "124G_FIBER_SINGLE", "124G_FIBER_DUAL"},
    {APP_TYPE_FC810G, "fiber810g_2", "fiber810g_1", "", "FC10G", "810G_FIBER_SINGLE", "810G_FIBER_DUAL"},
    {APP_TYPE_OTUXE, "otux_2", "otux_1", "", "OTU2e", "OTUX_SINGLE", "OTUX_DUAL"},
    {APP_TYPE_ODU0, "odu0_2", "odu0_1", "", "ODU0", "ODU0", "ODU0"},
    {APP_TYPE_CPRI, "cpriun_2", "cpriun_1", "", "CPRIUN", "CPRIUN", "CPRIUN"},
    {APP_TYPE_OTDR, "", "otdr", "otdr", "OTDR", "OTDR", "OTDR"},
    {APP_TYPE_OPM, "", "opm", "opm", "OPM", "OPM", "OPM"},
    {APP_TYPE_OLS, "", "ols", "ols", "OLS", "OLS", "OLS"},
    {APP_TYPE_VFL, "", "vfl", "vfl", "VFL", "VFL", "VFL"},
    {APP_TYPE_OSA, "", "", "", "OSA", "", ""},
    {APP_TYPE_WEMJUX, "", "", "", "WEMJUX", "", ""},
    {APP_TYPE_OTHER17, kOther17Slot1, kOther17Slot2, "", kOther17Stat, kOther17Mode, kOther17Mode},
    {APP_TYPE_CPRIL1, "cpril1_2", "cpril1_1", "", "CPRIL1", "CPRIL1", "CPRIL1"},
    {APP_TYPE_CPRIL2, "cpril2_2", "cpril2_1", "", "CPRIL2", "CPRIL2", "CPRIL2"},
    {APP_TYPE_CPRIL2MON, "", "", "", "", "CPRIL2MON", "CPRIL2MON"},
    {APP_TYPE_1PPS, "1pps_2", "1pps_1", "", "1PPS", "1PPS", "1PPS"},
    {APP_TYPE_ETHERMON, "", "", "", "", "1G_ETHER_MON", "1G_ETHER_MON"},
    {APP_TYPE_ETHER10GMON, "", "", "", "", "10G_ETHER_MON", "10G_ETHER_MON"},
    {APP_TYPE_C37_94, "c37_94_2", "c37_94_1", "", "C37_94", "C37_94", "C37_94"},
    {APP_TYPE_C37_94MON, "c37_94mon_2", "c37_94mon_1", "", "C37_94MON", "C37_94MON", "C37_94MON"},
    {APP_TYPE_CODIR, "codir_2", "codir_1", "", "CODIR", "CODIR", "CODIR"},
    {APP_TYPE_OTHER28, "", "", "", kOther28Stat, "", ""},
    {APP_TYPE_OTHER29, "", "", "", kOther29Stat, "", ""},
    {APP_TYPE_CFP2_100GE, "", "", "", "100GE", "", ""},
    {APP_TYPE_CFP2_40GE, "", "", "", "40GE", "", ""},
    {APP_TYPE_CFP2_10GE, "", "", "", "10GE", "", ""},
    {APP_TYPE_CFP2_1GE, "", "", "", "1GE", "", ""},
    {APP_TYPE_CFP2_SDH, "", "", "", "SDH", "", ""},
    {APP_TYPE_CFP2_OTUXE, "", "", "", "OTUXE", "", ""},
    {APP_TYPE_CFP2_ODU0, "", "", "", "ODU0", "", ""},
    {APP_TYPE_CFP2_FIBER, "", "", "", "FC10G", "", ""},
    {APP_TYPE_CFP2_SDH_OTU3, "", "", "", "SDHOTU3", "", ""},
    {APP_TYPE_CFP2_SDH_OTU4, "", "", "", "SDHOTU4", "", ""},
    {APP_TYPE_PTPTHROUGH, "ptpthrough_2", "ptpthrough_1", "", "PTPTHROUGH", "PTPTHROUGH", "PTPTHROUGH"},
    {APP_TYPE_JUX_ANYDSL, "", "", "anydsl", "ANYDSL", "ANYDSL", "ANYDSL"},
    {APP_TYPE_JUX_WIFI, "", "", "wifi", "WIFI", "WIFI", "WIFI"},
    {APP_TYPE_JUX_GPSMAP, "", "", "gpsmap_1", "GPSMAP", "GPSMAP", "GPSMAP"},
    {APP_TYPE_LAYER4, "layer4_2", "layer4_1", "", "LAYER4", "LAYER4", "LAYER4"},
};

// A linear search whose result points into the static table, so it stays valid for the whole run
// and must not be freed. Null means the type has no row; callers test for it before they read a
// column.
const AppRow* appRow(eTestAppType type)
{
    for (const AppRow& r : kApps)
        if (r.type == type)
            return &r;
    return nullptr;
}

// Client-name keys in the order they are tested: where one key holds another,
// or a name holds two, the earlier key wins.
const struct {
    // Sought anywhere in the client name, case ignored. It must not be empty: every string
    // contains the empty string, so such a row would take each name that reaches it.
    const char* key;
    eTestAppType type;
} kClientKeys[] = {
    {"sdh10g", APP_TYPE_SDH10G},       {"sdh2g5", APP_TYPE_SDH2G5},    {"codir", APP_TYPE_CODIR},
    {"c37_94mon", APP_TYPE_C37_94MON}, {"c37_94", APP_TYPE_C37_94},    {"cpril2", APP_TYPE_CPRIL2},
    {"cpril1", APP_TYPE_CPRIL1},       {"ether10g", APP_TYPE_ETH10G},  {"ether1ge", APP_TYPE_ETH1GE},
    {"cpriun", APP_TYPE_CPRI},         {kOther17Key, APP_TYPE_OTHER17}, {"otdr", APP_TYPE_OTDR},
    {"opm", APP_TYPE_OPM},             {"vfl", APP_TYPE_VFL},          {"ols", APP_TYPE_OLS},
    {"fiber124g", APP_TYPE_FC124G},    {"fiber810g", APP_TYPE_FC810G}, {"otux", APP_TYPE_OTUXE},
    {"odu0", APP_TYPE_ODU0},           {"anydsl", APP_TYPE_JUX_ANYDSL}, {"wifi", APP_TYPE_JUX_WIFI},
    {"layer4", APP_TYPE_LAYER4},       {"ptpthrough", APP_TYPE_PTPTHROUGH}, {"gpsmap", APP_TYPE_JUX_GPSMAP},
};

// Mode names read as a type; `prefix` rows match any name that begins with
// the text. The names are disjoint, so order does not change a result.
const struct {
    // Compared with case, unlike the client keys. Several spellings may lead to one type:
    // "10G_ETHER", "10G_ETHER_SINGLE" and "10G_ETHER_DUAL" give APP_TYPE_ETH10G, so the port count
    // is lost in the reading.
    const char* name;
    eTestAppType type;
    // True lets any tail follow: "CFP2_10GE_ETHER_DUAL" gives APP_TYPE_CFP2_10GE. The
    // "CFP2_1GE_ETHER" row does not catch it, because the texts already differ after "CFP2_1".
    bool prefix;
} kModeNames[] = {
    {"10G_SDH", APP_TYPE_SDH10G, false},
    {"2G5_SDH", APP_TYPE_SDH2G5, false},
    {"2G5_SDH_DUAL", APP_TYPE_SDH2G5, false},
    {"2G5_SDHJIT", APP_TYPE_SDH2G5JIT, false},
    {"2G5_SDH_SINGLE", APP_TYPE_SDH2G5JIT, false},
    {"10G_ETHER", APP_TYPE_ETH10G, false},
    {"10G_ETHER_SINGLE", APP_TYPE_ETH10G, false},
    {"10G_ETHER_DUAL", APP_TYPE_ETH10G, false},
    {"1GE_ETHER", APP_TYPE_ETH1GE, false},
    {"1GE_ETHER_SINGLE", APP_TYPE_ETH1GE, false},
    {"1GE_ETHER_DUAL", APP_TYPE_ETH1GE, false},
    {"1G10G_ETHER", APP_TYPE_ETH1G10G, false},
    {"1G10G_ETHER_DUAL", APP_TYPE_ETH1G10G, false},
    {"124G_FIBER", APP_TYPE_FC124G, false},
    {"124G_FIBER_SINGLE", APP_TYPE_FC124G, false},
    {"124G_FIBER_DUAL", APP_TYPE_FC124G, false},
    {"810G_FIBER", APP_TYPE_FC810G, false},
    {"810G_FIBER_SINGLE", APP_TYPE_FC810G, false},
    {"810G_FIBER_DUAL", APP_TYPE_FC810G, false},
    {"OTUX", APP_TYPE_OTUXE, false},
    {"OTUX_SINGLE", APP_TYPE_OTUXE, false},
    {"OTUX_DUAL", APP_TYPE_OTUXE, false},
    {"ODU0", APP_TYPE_ODU0, false},
    {"CPRIUN", APP_TYPE_CPRI, false},
    {"OTDR", APP_TYPE_OTDR, false},
    {"OPM", APP_TYPE_OPM, false},
    {"OLS", APP_TYPE_OLS, false},
    {"VFL", APP_TYPE_VFL, false},
    {"OSA", APP_TYPE_OSA, false},
    {kOther17Mode, APP_TYPE_OTHER17, false},
    {"CPRIL1", APP_TYPE_CPRIL1, false},
    {"CPRIL2", APP_TYPE_CPRIL2, false},
    {"CPRIL2MON", APP_TYPE_CPRIL2MON, false},
    {"1PPS", APP_TYPE_1PPS, false},
    {"ETHER_MON", APP_TYPE_ETHERMON, false},
    {"1G_ETHER_MON", APP_TYPE_ETHERMON, false},
    {"ETHER10G_MON", APP_TYPE_ETHER10GMON, false},
    {"10G_ETHER_MON", APP_TYPE_ETHER10GMON, false},
    {"C37_94", APP_TYPE_C37_94, false},
    {"C37_94MON", APP_TYPE_C37_94MON, false},
    {"CODIR", APP_TYPE_CODIR, false},
    {kOther28Mode, APP_TYPE_OTHER28, false},
    {kOther29Mode, APP_TYPE_OTHER29, false},
    {"CFP2_100GE_ETHER", APP_TYPE_CFP2_100GE, true},
    {"CFP2_40GE_ETHER", APP_TYPE_CFP2_40GE, true},
    {"CFP2_10GE_ETHER", APP_TYPE_CFP2_10GE, true},
    {"CFP2_1GE_ETHER", APP_TYPE_CFP2_1GE, true},
    {"CFP2_OTU3", APP_TYPE_CFP2_OTU3, false},
    {"CFP2_OTU4", APP_TYPE_CFP2_OTU4, false},
    {"CFP2_SDH2G5", APP_TYPE_CFP2_SDH, false},
    {"CFP2_OTUXE", APP_TYPE_CFP2_OTUXE, false},
    {"CFP2_ODU0", APP_TYPE_CFP2_ODU0, false},
    {"CFP2_FIBER", APP_TYPE_CFP2_FIBER, false},
    {"CFP2_SDHOTU3", APP_TYPE_CFP2_SDH_OTU3, false},
    {"CFP2_SDHOTU4", APP_TYPE_CFP2_SDH_OTU4, false},
    {"PTPTHROUGH", APP_TYPE_PTPTHROUGH, false},
    {"ANYDSL", APP_TYPE_JUX_ANYDSL, false},
    {"WIFI", APP_TYPE_JUX_WIFI, false},
    {"GPSMAP", APP_TYPE_JUX_GPSMAP, false},
    {"LAYER4", APP_TYPE_LAYER4, false},
};

// Status texts of mode names, first match wins (the carrier names are
// tested in code, after "OTUX").
const struct {
    // The whole mode name, with case: "10G_ETHER" gives "10GE", while "10G_ETHER_DUAL" finds no
    // row in this table.
    const char* name;
    // Not always the text kApps has for the type: "CPRIL1" gives "614.4M" here, but
    // appType2StatMsg gives "CPRIL1" for APP_TYPE_CPRIL1.
    const char* stat;
} kModeStats[] = {
    {"1GE_ETHER", "1GE"},  {"10G_ETHER", "10GE"}, {"2G5_SDH", "2M"},        {"CPRIL1", "614.4M"},
    {"CPRIL2", "614.4M"},  {"CODIR", "64K"},      {"C37_94", "C37.94"},     {"C37_94MON", "C37.94"},
    {"10G_SDH", "STM64"},  {"124G_FIBER", "FC2G"}, {"810G_FIBER", "FC10G"}, {"OTUX", "OTU2e"},
};
// Kept apart from kModeStats because modeName2StatMsg tries the carrier names between the two.
// Moving a row from one table to the other changes whether it is tested before or after the
// carriers.
const struct {
    const char* name;
    const char* stat;
} kModeStatsAfterCarriers[] = {
    {"ODU0", "ODU0"},
    {"ANYDSL", "ANYDSL"},
    {"LAYER4", "LAYER4"},
};

// Three OTDR utilities share one application type, so the table cannot be read backwards to a
// single utility.
const struct {
    UtilityID uid;
    eTestAppType type;
} kUtilityTypes[] = {
    {UTILITY_ID_FIBER_OTDR, APP_TYPE_OTDR},     {UTILITY_ID_FIBER_VFL, APP_TYPE_VFL},
    {UTILITY_ID_FIBER_OLS, APP_TYPE_OLS},       {UTILITY_ID_FIBER_OPM, APP_TYPE_OPM},
    {UTILITY_ID_FIBER_USB_OTDR, APP_TYPE_OTDR}, {UTILITY_ID_FIBER_BT_OTDR, APP_TYPE_OTDR},
};

// The stored code and the file part are separate columns because they can differ: German is "ge"
// in the settings and "de" in the file name.
struct LangRow {
    LanguageCode code;
    const char* type;  // as the settings file stores it
    const char* file;  // part of the translation file name
    const char* name;  // in the prompt line
};
const LangRow kLangs[] = {
    {LANGUAGE_ENGLISH, "en", "en", "English"},          {LANGUAGE_CHINESE, "zh_CN", "zh_CN", "Chinese"},
    {LANGUAGE_GERMAN, "ge", "de", "German"},            {LANGUAGE_FRENCH, "fr", "fr", "French"},
    {LANGUAGE_JAPANESE, "ja", "ja", "Japanese"},        {LANGUAGE_HUNGARIAN, "hu", "hu", "Hungarian"},
    {LANGUAGE_RUSSIAN, "ru", "ru", "Russian"},          {LANGUAGE_ITALIAN, "it", "it", "Italian"},
    {LANGUAGE_KOREAN, "kr", "kr", "Korean"},            {LANGUAGE_PORTUGUESE, "pt", "pt", "Portuguese"},
};
// Its code is never compared: langRow returns this row when the search in kLangs fails. It leads
// to the English file, and only the name "English(Default)" sets it apart from the
// LANGUAGE_ENGLISH row.
const LangRow kLangOther = {LANGUAGE_END, "en", "en", "English(Default)"};

// Yields a row for any code, so its callers read the columns without a test. The reference is to
// static data and outlives the call.
const LangRow& langRow(LanguageCode code)
{
    for (const LangRow& r : kLangs)
        if (r.code == code)
            return r;
    return kLangOther;
}

// Turns each byte into one character, so the table texts must stay in Latin-1; a letter stored as
// several UTF-8 bytes would come out as several characters.
QString text(const char* s) { return QString::fromLatin1(s); }

}  // namespace

// The result is empty when the type has no row, when its row has "" for that slot, or when the
// index is neither of the two. APP_TYPE_OTDR, for one, gives "otdr" for APP_INDEX_2 and nothing
// for APP_INDEX_1.
QString CUICommUtils::appType2ClientName(eAppIndex appIndex, eTestAppType type)
{
    const AppRow* r = appRow(type);
    if (!r)
        return QString();
    if (appIndex == APP_INDEX_1)
        return text(r->slot1);
    if (appIndex == APP_INDEX_2)
        return text(r->slot2);
    return QString();
}

// Reads a column of its own and does not fall back on the slots: APP_TYPE_JUX_WIFI has a name only
// here, while APP_TYPE_SDH10G gives an empty string here though both its slots are filled.
QString CUICommUtils::appType2ClientName(eTestAppType type)
{
    const AppRow* r = appRow(type);
    return r ? text(r->plain) : QString();
}

// The text does not identify the type: APP_TYPE_ETH10G and APP_TYPE_CFP2_10GE both give "10GE".
QString CUICommUtils::appType2StatMsg(eTestAppType type)
{
    const AppRow* r = appRow(type);
    return r ? text(r->stat) : QString();
}

// The port choice matters only where the two columns differ. APP_TYPE_ETH10G gives
// "10G_ETHER_SINGLE" or "10G_ETHER_DUAL", but APP_TYPE_SDH2G5 gives "2G5_SDH_DUAL" even for a
// single port.
QString CUICommUtils::appType2ModeName(eTestAppType type, bool bSinglePort)
{
    const AppRow* r = appRow(type);
    return r ? text(bSinglePort ? r->single : r->dual) : QString();
}

// Stops at the first key found inside the name, so the "_1" and "_2" endings need no stripping.
// "c37_94mon_2" holds both "c37_94mon" and "c37_94"; the longer key stands first, so the result is
// APP_TYPE_C37_94MON. With those two rows swapped it would be APP_TYPE_C37_94.
eTestAppType CUICommUtils::clientName2AppType(const QString& clientName)
{
    for (const auto& k : kClientKeys)
        if (clientName.contains(QLatin1String(k.key), Qt::CaseInsensitive))
            return k.type;
    return APP_TYPE_VACANT;
}

eTestAppType CUICommUtils::modeName2AppType(const QString& modeName)
{
    for (const auto& m : kModeNames) {
        const QLatin1String name(m.name);
        if (m.prefix ? modeName.startsWith(name) : modeName == name)
            return m.type;
    }
    // Every carrier name becomes the one type APP_TYPE_WEMJUX. Which carrier it was cannot be
    // recovered from the type, whose row in kApps has no mode names.
    for (const char* carrier : kCarrierModes)
        if (modeName == QLatin1String(carrier))
            return APP_TYPE_WEMJUX;
    return APP_TYPE_VACANT;
}

// Works on the mode name itself, not on its type, and tries three lists in turn: kModeStats, the
// leading carrier names, then kModeStatsAfterCarriers. A name in none of them gives an empty
// string.
QString CUICommUtils::modeName2StatMsg(const QString& modeName)
{
    for (const auto& s : kModeStats)
        if (modeName == QLatin1String(s.name))
            return text(s.stat);
    // Only the first kCarrierModesWithStat entries have a text, so the order of kCarrierModes
    // matters, and the count must not exceed the array's length or the loop reads past its end.
    // modeName2AppType, by contrast, accepts the whole array.
    for (int i = 0; i < kCarrierModesWithStat; ++i)
        if (modeName == QLatin1String(kCarrierModes[i]))
            return QStringLiteral("WEMJUX");
    for (const auto& s : kModeStatsAfterCarriers)
        if (modeName == QLatin1String(s.name))
            return text(s.stat);
    return QString();
}

// Holds for exactly "FIBER", case included; the mode name "OTDR" that appType2ModeName gives does
// not match.
bool CUICommUtils::isOTDRTestMode(const QString& modeName) { return modeName == QLatin1String("FIBER"); }

eTestAppType CUICommUtils::utilID2AppType(UtilityID uid)
{
    for (const auto& u : kUtilityTypes)
        if (u.uid == uid)
            return u.type;
    return APP_TYPE_VACANT;
}

// Returns a copy of the first entry with this id. A miss returns a default-constructed
// UtilityInfo, so a caller that has to tell a miss from an entry needs ok, which may otherwise be
// null.
UtilityInfo CUICommUtils::getUtilityByID(const QList<UtilityInfo>& utilities, UtilityID uid, bool* ok)
{
    for (const UtilityInfo& u : utilities) {
        if (u._utilID == uid) {
            if (ok)
                *ok = true;
            return u;
        }
    }
    if (ok)
        *ok = false;
    return UtilityInfo();
}

QString CUICommUtils::toLangType(LanguageCode code) { return text(langRow(code).type); }

// LANGUAGE_GERMAN gives "lang/lm700s_de.qm" under the program's directory, and an unlisted code
// gives the English file. The directory comes from Qt's application object, which must exist
// before the call.
QString CUICommUtils::getTranslateFileName(LanguageCode code)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/lang/lm700s_") + text(langRow(code).file) +
           QStringLiteral(".qm");
}

void CUICommUtils::printSystemLangPrompt(LanguageCode code)
{
    // noquote keeps QDebug from putting quotation marks round the text.
    qDebug().noquote() << QStringLiteral("Current System Language: %1").arg(text(langRow(code).name));
}

QString CUICommUtils::getSaveScreenMarkFileName() { return QStringLiteral("/tmp/save-screen.mark"); }
QString CUICommUtils::getLockScreenMarkFileName() { return QStringLiteral("/tmp/screen-locked.mark"); }
QString CUICommUtils::getTSCalFileName() { return QStringLiteral("/var/etc/pointercal"); }
QString CUICommUtils::getHelpIndexFileName() { return QStringLiteral("/usr/local/share/en/RevA00/helphome.html"); }
QString CUICommUtils::getDefaultCLIProfileName() { return QStringLiteral("cli-passwd"); }
QString CUICommUtils::getCLIProfilePath() { return QStringLiteral("/var/etc/cli-prof"); }
// Gives "/var/etc/cli-prof/cli-pass-conf" and follows any change to getCLIProfilePath.
QString CUICommUtils::getCurrentCLIProfileName() { return getCLIProfilePath() + QStringLiteral("/cli-pass-conf"); }
QString CUICommUtils::getAvahiProfileName() { return QStringLiteral("/var/etc/avahi.conf"); }
QString CUICommUtils::getSambaProfileName() { return QStringLiteral("/var/etc/smb.conf"); }
QString CUICommUtils::getVNCPasswdFileName() { return QStringLiteral("/var/etc/ra-passwd"); }
// The directory is written out again in getVNCSessionMarkFileDirPath, so the two must change
// together.
QString CUICommUtils::getVNCSessionMarkFileName() { return QStringLiteral("/var/lib/vnc/srv-sessions"); }
QString CUICommUtils::getVNCSessionMarkFileDirPath() { return QStringLiteral("/var/lib/vnc"); }
// The leading ":" names a Qt resource built into the program, which can be read but not written.
QString CUICommUtils::getTestModeProfName() { return QStringLiteral(":/conf/test_mode_profile.xml"); }
QString CUICommUtils::getWidgetStyleFileName() { return getConfPath() + QStringLiteral("/cwidget-style.xml"); }

// Any value other than UI2Main gets the main-to-ui pipe, so a further PipeType would share it
// unless it is given a case here.
QString CUICommUtils::getPipeName(PipeType type)
{
    return type == UI2Main ? QStringLiteral("/var/dev/ui-to-main") : QStringLiteral("/var/dev/main-to-ui");
}
