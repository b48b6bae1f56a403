// The chassis's shared settings utilities, one class of static functions:
// the platform settings file, the test-application vocabularies and paths,
// small system and module questions, the test-mode profile and the desktop
// utilities. Of them this program uses the language functions: the UI
// language chosen in the platform settings file, its translation file and its
// application font. The rest is carried for the chassis and reached from
// outside through tools/settings-drive.
//
// Every call opens, reads and closes its file anew (but for the test-mode
// cache); absolute unit paths go through b500::unitPath, so B500_FAKEROOT
// moves them all. Failures give fallback values or fill the optional `ok` and
// `msg` out-parameters; diagnostics go to the Qt debug output.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <QByteArray>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QString>

// The chassis's two application slots, eAppIndex, as its platform library
// defines them.
#include "platform/libcommon/testappswitch.h"

enum LanguageCode : int {
    LANGUAGE_BEGIN = 65000,
    LANGUAGE_ENGLISH = 65001,
    LANGUAGE_CHINESE = 65002,
    LANGUAGE_GERMAN = 65003,
    LANGUAGE_FRENCH = 65004,
    LANGUAGE_JAPANESE = 65005,
    LANGUAGE_HUNGARIAN = 65006,
    LANGUAGE_RUSSIAN = 65007,
    LANGUAGE_ITALIAN = 65008,
    LANGUAGE_KOREAN = 65009,
    LANGUAGE_PORTUGUESE = 65010,
    LANGUAGE_END = 65011,
};

// The chassis's test-application types, 0 to 55 by position.
enum eTestAppType : int {
    APP_TYPE_START = 0,
    APP_TYPE_SDH10G = 0,
    APP_TYPE_SDH2G5,
    APP_TYPE_SDH2G5JIT,
    APP_TYPE_ETH10G,
    APP_TYPE_ETH1GE,
    APP_TYPE_ETH1G10G,
    APP_TYPE_FC124G,
    APP_TYPE_FC810G,
    APP_TYPE_OTUXE,
    APP_TYPE_ODU0,
    APP_TYPE_CPRI,  // 10
    APP_TYPE_OTDR,
    APP_TYPE_OPM,
    APP_TYPE_OLS,
    APP_TYPE_VFL,
    APP_TYPE_OSA,
    APP_TYPE_WEMJUX,  // 16
    APP_TYPE_OTHER17,  // an application of another product line
    APP_TYPE_CPRIL1,  // 18
    APP_TYPE_CPRIL2,
    APP_TYPE_CPRIL2MON,
    APP_TYPE_1PPS,
    APP_TYPE_ETHERMON,
    APP_TYPE_ETHER10GMON,
    APP_TYPE_C37_94,
    APP_TYPE_C37_94MON,
    APP_TYPE_CODIR,  // 26
    APP_TYPE_VACANT,  // 27: no application, the fallback of every mapping
    APP_TYPE_OTHER28,  // two more applications of other product lines
    APP_TYPE_OTHER29,
    APP_TYPE_CFP2_100GE,  // 30
    APP_TYPE_CFP2_40GE,
    APP_TYPE_CFP2_10GE,
    APP_TYPE_CFP2_1GE,
    APP_TYPE_CFP2_OTU3,
    APP_TYPE_CFP2_OTU4,
    APP_TYPE_GROUP,  // 36
    APP_TYPE_CFP2_SDH,
    APP_TYPE_CFP2_OTUXE,
    APP_TYPE_CFP2_ODU0,
    APP_TYPE_CFP2_FIBER,  // 40
    APP_TYPE_CFP2_SDH_OTU3,
    APP_TYPE_CFP2_SDH_OTU4,
    APP_TYPE_JUX_SHDSL,  // 43
    APP_TYPE_PTPTHROUGH,
    APP_TYPE_CFP4_100GE,  // 45
    APP_TYPE_CFP4_40GE,
    APP_TYPE_CFP4_OTU3,
    APP_TYPE_CFP4_OTU4,
    APP_TYPE_CFP4_SDH_OTU3,
    APP_TYPE_CFP4_SDH_OTU4,
    APP_TYPE_CFP4_STL256_SDH_OTU3,  // 51
    APP_TYPE_JUX_ANYDSL,  // 52
    APP_TYPE_JUX_WIFI,
    APP_TYPE_JUX_GPSMAP,
    APP_TYPE_LAYER4,  // 55
    MAX_TEST_APP_TYPE = 100,
};

// The identifiers of the chassis desktop's utilities.
enum UtilityID : int {
    UTILITY_ID_BEGIN = 65535,
    UTILITY_ID_TOOLS = 65536,
    UTILITY_ID_IP_TOOLS,
    UTILITY_ID_NETSCRY,
    UTILITY_ID_WIFI_WIZARD,
    UTILITY_ID_ADVTOOL,
    UTILITY_ID_BROWSER,
    UTILITY_ID_SETTINGS,
    UTILITY_ID_HELP,
    UTILITY_ID_BACKLIGHT,
    UTILITY_ID_RESULT_MANAGER,
    UTILITY_ID_USB_BROWSER,
    UTILITY_ID_DISK_MANAGE,
    UTILITY_ID_NETWORK,  // 65548
    UTILITY_ID_RESERVED_65549,
    UTILITY_ID_FIBERSCOPE,  // 65550
    UTILITY_ID_WIFI_SA,
    UTILITY_ID_DATACARD_GPS,
    UTILITY_ID_DATACARD_3G,
    UTILITY_ID_SIGNATURE_PAD,
    UTILITY_ID_OPM,
    UTILITY_ID_ABOUT,
    UTILITY_ID_SCREEN,
    UTILITY_ID_BLUETOOTH,
    UTILITY_ID_POWER,
    UTILITY_ID_GLOBAL,
    UTILITY_ID_DATE_TIME,
    UTILITY_ID_REMOTE_ACCESS,
    UTILITY_ID_SETTING_MORE,  // 65563
    UTILITY_ID_RESERVED_65564,
    UTILITY_ID_RSERVER,  // 65565
    UTILITY_ID_ODMTOOL,
    UTILITY_ID_MODULE_UPGRADE,
    UTILITY_ID_FIBER_TEST,
    UTILITY_ID_FIBER_OTDR,  // 65569
    UTILITY_ID_FIBER_VFL,
    UTILITY_ID_FIBER_OLS,
    UTILITY_ID_FIBER_OPM,
    UTILITY_ID_FIBER_USB_OTDR,
    UTILITY_ID_FIBER_BT_OTDR,
    UTILITY_ID_FIBER_EXTERNAL_OTDR,  // 65575
    UTILITY_ID_RESERVED_65576,
    UTILITY_ID_CAMERA,  // 65577
    UTILITY_ID_GPSMAP,
    UTILITY_ID_FILEMAN_PROFILE,  // 65579
    UTILITY_ID_END = 65580,
};

// One desktop utility. `_command` and `_args` come from a file: they are
// never to be run through a shell, only ever as an argv of their own.
struct UtilityInfo {
    UtilityID _utilID = UtilityID(0);  // any integer the file gives
    QString _name;
    QString _command;
    QString _args;
    QString _wndName;
    bool _bIsInner = false;
    QPixmap _icon;
};

// The screen-save (screenshot) settings.
struct ScreenSaveSetting {
    int32_t lockSaveScreen = 0;
    int32_t compressLevel = 0;
    int32_t maxNumScreenShots = 0;
};

// The storage settings as the platform carries them: 100 bytes, integers
// 32-bit signed little-endian (this is a little-endian platform).
struct mainframe2app_message {
    unsigned char msgPref[16];  // the platform's message prefix; not in the XML
    char fnamePrefix[64];       // file-name prefix, at most 63 bytes and a NUL
    int32_t profileDel;
    int32_t profileSaving;
    int32_t rsultSaving;
    int32_t advanceSaving;
    int32_t timedsavePeriod;
};
static_assert(sizeof(mainframe2app_message) == 100, "the storage record is 100 bytes");
static_assert(offsetof(mainframe2app_message, fnamePrefix) == 16, "fnamePrefix at 16");
static_assert(offsetof(mainframe2app_message, profileDel) == 80, "profileDel at 80");
static_assert(offsetof(mainframe2app_message, profileSaving) == 84, "profileSaving at 84");
static_assert(offsetof(mainframe2app_message, rsultSaving) == 88, "rsultSaving at 88");
static_assert(offsetof(mainframe2app_message, advanceSaving) == 92, "advanceSaving at 92");
static_assert(offsetof(mainframe2app_message, timedsavePeriod) == 96, "timedsavePeriod at 96");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the storage record is stored as it lies in memory");

// The state of one application slot.
typedef struct tagLastRunAppState {
    int32_t moduleType = 0;
    eAppIndex appIndex = APP_INDEX_INVALID;
    QString modeName;
    bool bIsForeground = false;
} LastRunAppState;

// The role of an application in a test mode.
enum TestAppType : int {
    AppUI = 0,
    AppEngine = 1,
};

// One application of a test mode. `appPath` and `appArgs` come from a file:
// never to be run through a shell, only ever as an argv of their own.
struct TestApp {
    TestAppType appType = AppUI;
    QString appPath;
    QString appArgs;
    uint32_t startSeq = 0;
    pid_t pid = 0;
};

// One test mode of the test-mode profile.
struct TestMode {
    QString id;
    QString name;
    QString title;
    QString desc;
    QString moduleId;
    QString port;
    QString portType;
    QString state;
    QString clientName;
    QString group;
    QString testPort;
    QList<TestApp> appList;
};

class CUICommUtils {
public:
    // ---- Configuration path and language (dslpanel's start-up uses these) ----

    // The platform configuration directory, "/home/root/.lm700s" (a unit path:
    // opening files in it goes through b500::unitPath).
    static QString getConfPath();
    // The language of the platform settings file "lm700s-settings.xml";
    // English when the file is missing, unreadable, not XML or names none.
    static LanguageCode getLanguageCode();
    // The language of a settings text ("en", "zh_CN", "ge", "fr", "ja", "hu",
    // "ru", "it", "kr", "pt"; any case); English for any other text.
    static LanguageCode toLangCode(const QString& text);
    // The application font of a language.
    static QFont getLangFont(LanguageCode code);

    // The language a settings document names: the "type" attribute of the
    // first "language" element under the document element. English when the
    // text is no XML document or names none.
    static LanguageCode languageOfSettings(const QByteArray& xml, bool* parsed = nullptr);
    // The translation file of a language ("shdsl_en.qm" for those without one).
    static QString langFileName(LanguageCode code);

    // ---- The platform settings file ----
    // Writers rewrite the whole document atomically; none creates the file.

    static bool saveLanguage(LanguageCode code);
    static bool saveWifiAutoConnect(bool bEnable);
    static bool isWifiAutoConnectEnable();
    static bool getScreenSaveSetting(ScreenSaveSetting& setting);
    static bool saveScreenSaveSetting(ScreenSaveSetting setting);
    static mainframe2app_message getStorageSetting();
    static bool saveStorageSetting(const mainframe2app_message& message);
    static bool isNeedLaunchLastRunApp(QString* msg = nullptr);
    static bool loadLastRunAppState(eAppIndex appIndex, LastRunAppState& appStat, QString* msg = nullptr);
    static bool setAppForeground(int appIndex, QString* msg = nullptr);
    static bool saveAppState(int moduleType, int appIndex, const QString& modeName, bool bIsForeground,
                             QString* msg = nullptr);
    static bool clearAppState(int appIndex, QString* msg = nullptr);

    // ---- Application types, languages and paths (pure tables) ----

    enum PipeType : int { UI2Main = 0, Main2UI = 1 };

    static QString appType2ClientName(eAppIndex appIndex, eTestAppType type);
    static QString appType2ClientName(eTestAppType type);
    static QString appType2StatMsg(eTestAppType type);
    static QString appType2ModeName(eTestAppType type, bool bSinglePort);
    static eTestAppType clientName2AppType(const QString& clientName);
    static eTestAppType modeName2AppType(const QString& modeName);
    static QString modeName2StatMsg(const QString& modeName);
    static bool isOTDRTestMode(const QString& modeName);
    static eTestAppType utilID2AppType(UtilityID uid);
    static UtilityInfo getUtilityByID(const QList<UtilityInfo>& utilities, UtilityID uid, bool* ok = nullptr);
    static QString toLangType(LanguageCode code);
    static QString getTranslateFileName(LanguageCode code);
    static void printSystemLangPrompt(LanguageCode code);

    static QString getSaveScreenMarkFileName();
    static QString getLockScreenMarkFileName();
    static QString getTSCalFileName();
    static QString getHelpIndexFileName();
    static QString getDefaultCLIProfileName();
    static QString getCLIProfilePath();
    static QString getCurrentCLIProfileName();
    static QString getAvahiProfileName();
    static QString getSambaProfileName();
    static QString getVNCPasswdFileName();
    static QString getVNCSessionMarkFileName();
    static QString getVNCSessionMarkFileDirPath();
    static QString getTestModeProfName();
    static QString getWidgetStyleFileName();
    static QString getPipeName(PipeType type);

    // ---- System and module helpers ----

    enum OTDRStartupMode : int {
        STARTUP_INTER = 0,
        STARTUP_EXTER_USB = 1,
        STARTUP_EXTER_BT = 2,
        STARTUP_VIEW_ONLY = 3,  // stored as "Mode: 4"
        STARTUP_NONE = 4,
    };

    static int setVolume(int vol);
    static int getVolume();
    static bool isInterOTDRExist();
    static bool isExterOTDRExist();
    static bool isOTDRModule();
    static OTDRStartupMode getOTDRStartupMode();
    static bool setOTDRStartupMode(OTDRStartupMode mode);
    static bool isTestAppDlgPopup();
    static bool checkConfFile(const QString& fileName);
    static QString getVerNum(const QString& path);
    static QString getVersionNum(const QString& fileName);
    static bool isModuleExists();
    static bool isJUXModule();
    static bool isWEMCarrierModule();
    static bool isWEM4700Module();
    static bool isJUXLM720SMModule();
    static bool isJUXSHDSLModule();
    static bool isJUXANYDSLModule();
    static bool isJUXWIFIModule();
    static bool isOSAModule();
    static bool isComboModule();
    static bool isSLMModule();
    static bool isCFP2Module();
    static QString getCurrentBoardType();
    static bool isNeedUpgrade();
    // The process id pidof reports for a program: -1 none, -2 pidof could
    // not be run, and 0 when several processes run it. 0 is no process id:
    // never pass it to kill().
    static int pidof(const QString& procName);
    static QString getModuleSerial(bool& ok);
    static QString getModuleID(bool& ok);
    static bool isWifiAnalyzerSupported();

    // ---- Test-mode profile and desktop utilities ----

    static QList<UtilityInfo> getAllUtilities(bool* ok = nullptr, QString* msg = nullptr);
    static TestMode getTestMode(const QString& modeName, bool* ok = nullptr, QString* msg = nullptr);
    static bool getTestModeByGroup(const QString& groupName, QList<TestMode>& modeList, QString* msg = nullptr);
    // Cached for the process after the first complete read.
    static QList<TestMode> getAllTestMode(bool* ok = nullptr, QString* msg = nullptr);
    static QList<TestMode> getTestModes(const QString& sn, bool* ok = nullptr, QString* msg = nullptr);
    static QString getValidModeName();
    static QString appType2ModeName(eTestAppType type);
};
