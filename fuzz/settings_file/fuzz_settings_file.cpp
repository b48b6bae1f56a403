// Any bytes as the platform settings file: every reader, then each writer on
// a fresh copy; a write that succeeds must leave a file that parses and reads
// back the value written.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <QDomDocument>
#include <QFile>

#include "mainframe/common/source/commutils.h"
#include "fuzz_temp.h"

namespace {

// Runs the settings readers and writers against a real file in a temporary directory tree. Setup
// happens once per process and stores the file's path here. put() then replaces the file with the
// raw input before the readers and again before each writer case, so no case sees what an earlier
// writer left. A writer may refuse the input, as its checks run only when it reports success.
std::string g_settings;

void setUp()
{
    // A non-empty path marks setup as done, so later inputs in the same process reuse the
    // directory.
    if (!g_settings.empty())
        return;
    const std::string root = fuzztemp::dir("fuzz-settings");
    setenv("B500_FAKEROOT", root.c_str(), 1);
    // Parents come before children because mkdir creates only the last component of a path.
    for (const char* d : {"/home", "/home/root", "/home/root/.lm700s", "/usr", "/usr/local", "/usr/local/module"})
        mkdir((root + d).c_str(), 0755);
    g_settings = root + "/home/root/.lm700s/lm700s-settings.xml";
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

void put(const uint8_t* data, size_t size)
{
    FILE* f = fopen(g_settings.c_str(), "wb");
    fwrite(data, 1, size, f);
    fclose(f);
}

void check(bool ok) { if (!ok) __builtin_trap(); }

bool parses()
{
    QFile f(QString::fromStdString(g_settings));
    QDomDocument doc;
    return f.open(QIODevice::ReadOnly) && doc.setContent(&f, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    setUp();
    put(data, size);
    (void)CUICommUtils::getLanguageCode();
    (void)CUICommUtils::isWifiAutoConnectEnable();
    ScreenSaveSetting s;
    (void)CUICommUtils::getScreenSaveSetting(s);
    const mainframe2app_message m = CUICommUtils::getStorageSetting();
    // The prefix must end inside its array, which the strcmp further down relies on.
    check(memchr(m.fnamePrefix, 0, sizeof m.fnamePrefix) != nullptr);
    QString msg;
    (void)CUICommUtils::isNeedLaunchLastRunApp(&msg);
    LastRunAppState st;
    (void)CUICommUtils::loadLastRunAppState(APP_INDEX_2, st, &msg);

    put(data, size);
    if (CUICommUtils::saveLanguage(LANGUAGE_GERMAN)) {
        check(parses());
        check(CUICommUtils::getLanguageCode() == LANGUAGE_GERMAN);
    }
    put(data, size);
    if (CUICommUtils::saveWifiAutoConnect(false)) {
        check(parses());
        check(!CUICommUtils::isWifiAutoConnectEnable());
    }
    put(data, size);
    ScreenSaveSetting w;
    w.lockSaveScreen = 1;
    w.compressLevel = -7;
    w.maxNumScreenShots = 99;
    if (CUICommUtils::saveScreenSaveSetting(w)) {
        ScreenSaveSetting r;
        check(parses() && CUICommUtils::getScreenSaveSetting(r) && r.compressLevel == -7 && r.maxNumScreenShots == 99);
    }
    put(data, size);
    mainframe2app_message sm;
    memset(&sm, 0, sizeof sm);
    // The last two bytes are one UTF-8 letter outside ASCII, so a prefix that is re-encoded
    // wrongly fails the byte comparison.
    strcpy(sm.fnamePrefix, "fz\xc3\xa9");
    sm.timedsavePeriod = 31;
    if (CUICommUtils::saveStorageSetting(sm)) {
        const mainframe2app_message r = CUICommUtils::getStorageSetting();
        check(parses() && strcmp(r.fnamePrefix, sm.fnamePrefix) == 0 && r.timedsavePeriod == 31);
    }
    put(data, size);
    if (CUICommUtils::saveAppState(54, 1, QStringLiteral("ANY\xe4"), true, &msg)) {
        LastRunAppState r;
        check(parses() && CUICommUtils::loadLastRunAppState(APP_INDEX_2, r, &msg));
        // A load may succeed with an empty mode name, but a name that is present must match, and
        // the module type with it.
        check(r.modeName.isEmpty() || (r.modeName == QStringLiteral("ANY\xe4") && r.moduleType == 54));
    }
    put(data, size);
    // setAppForeground works on the file clearAppState left and runs only if that succeeded.
    if (CUICommUtils::clearAppState(0, &msg) && CUICommUtils::setAppForeground(1, &msg))
        check(parses());
    return 0;
}
