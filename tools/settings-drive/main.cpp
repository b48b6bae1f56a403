// settings-drive: runs one operation of the chassis's settings utilities
// (CUICommUtils) on the unit root of B500_FAKEROOT and prints what it gives.
//
//   settings-drive [--profile-rcc FILE] OPERATION [ARGS...]
//
// Arguments follow the operation's own order: enumerations by number or
// name, true/false, text as it stands, records as <field>=<value> words
// (absent fields 0; msgPref in hex). Output: "result=<value>", then each
// out-value as "<name>=<value>" and "msg=<text>" when set; lists print one
// record per line as tab-separated <field>=<value>. Exit 0 when a Boolean
// result is true (always for other results), 1 when false, 2 on a usage error.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QResource>

#include "mainframe/common/source/commutils.h"
#include "names.h"

namespace {

// Wrong command line. The operations take their arguments before they call the settings code, so
// this error is raised before that call; main prints it after the operation's name and returns 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Text as one printable word: backslash, tab, line ends and other control
// characters escaped.
std::string shown(const QString& s)
{
    std::string out;
    // Works on the UTF-8 bytes. unsigned char keeps bytes from 0x80 up out of the control range,
    // so letters beyond ASCII pass unchanged, while a carriage return becomes \x0d.
    for (unsigned char c : s.toUtf8().toStdString()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c == 0x7f) {
            char b[8];
            snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        } else
            out += char(c);
    }
    return out;
}

void line(const std::string& name, const std::string& value) { printf("%s=%s\n", name.c_str(), value.c_str()); }
void line(const std::string& name, const QString& value) { line(name, shown(value)); }
void line(const std::string& name, long long value) { line(name, std::to_string(value)); }
// Has a name of its own because a bool passed to line would convert to long long and print as 1 or
// 0.
void flag(const std::string& name, bool value) { line(name, std::string(value ? "true" : "false")); }

// A cursor over the operation's words. Each reader takes the next word and moves on, so the order
// of the calls is the order of the arguments, and done closes the sequence.
class Args {
public:
    Args(std::vector<std::string> words) : words_(std::move(words)) {}
    // Cannot wrap: at_ moves forward only after a check that a word is there.
    size_t left() const { return words_.size() - at_; }
    std::string word(const char* what)
    {
        if (at_ >= words_.size())
            throw UsageError(std::string("missing argument: ") + what);
        return words_[at_++];
    }
    QString text(const char* what) { return QString::fromUtf8(word(what).c_str()); }
    long long number(const char* what) { return parseNumber(word(what), what); }
    bool boolean(const char* what)
    {
        const std::string w = word(what);
        if (w == "true")
            return true;
        if (w == "false")
            return false;
        throw UsageError(std::string(what) + ": true or false, not \"" + w + "\"");
    }
    // A number is tried first and passed on as it is, even if no name in the table has that value,
    // so values outside the table can be tested. Any other word must match a name exactly.
    int enumeration(const settingsdrive::EnumNames& names, const char* what)
    {
        const std::string w = word(what);
        long long v;
        if (tryNumber(w, &v))
            return int(v);
        for (const auto& n : names)
            if (w == n.name)
                return n.value;
        throw UsageError(std::string(what) + ": no such value \"" + w + "\"");
    }
    // <field>=<value> words up to the end or to "--".
    std::map<std::string, std::string> record(const std::vector<std::string>& fields)
    {
        // A field given twice keeps its last value. Absent fields are missing from the map, which
        // lets the caller tell them from empty ones.
        std::map<std::string, std::string> r;
        while (at_ < words_.size() && words_[at_] != "--") {
            const std::string w = words_[at_++];
            const size_t eq = w.find('=');
            // Cuts at the first '=', so the value may contain more of them. Without an '=' the
            // whole word is the field name, and the test below refuses it even if the name is
            // known.
            const std::string f = eq == std::string::npos ? w : w.substr(0, eq);
            bool known = false;
            for (const std::string& k : fields)
                known = known || k == f;
            if (eq == std::string::npos || !known)
                throw UsageError("not a field of the record: \"" + w + "\"");
            r[f] = w.substr(eq + 1);
        }
        // Leaves the cursor on the first word after the separator, where the next record or
        // argument starts. At the end of the words there is no separator to skip.
        if (at_ < words_.size())
            ++at_;  // the "--"
        return r;
    }
    // Called after the last argument and before the operation itself, so a surplus word stops the
    // run before anything is changed.
    void done()
    {
        if (at_ != words_.size())
            throw UsageError("too many arguments from \"" + words_[at_] + "\"");
    }
    static bool tryNumber(const std::string& w, long long* v)
    {
        if (w.empty())
            return false;
        // strtoll reports overflow through errno alone and does not reset it on success, so it is
        // cleared first.
        char* end = nullptr;
        errno = 0;
        *v = strtoll(w.c_str(), &end, 0);
        // The whole word must be used up: "12x" stops at the x and fails, and "abc" stops at its
        // first letter. Base 0 means that "0x10" is 16 and "010" is 8.
        return errno == 0 && *end == '\0';
    }
    static long long parseNumber(const std::string& w, const char* what)
    {
        long long v;
        if (!tryNumber(w, &v))
            throw UsageError(std::string(what) + ": not a number \"" + w + "\"");
        return v;
    }

private:
    std::vector<std::string> words_;
    size_t at_ = 0;
};

// A field that is absent counts as 0, but one that is present and not a number is a UsageError
// naming the field.
long long fieldNumber(const std::map<std::string, std::string>& r, const std::string& f)
{
    const auto it = r.find(f);
    return it == r.end() ? 0 : Args::parseNumber(it->second, f.c_str());
}

// Result printers; each returns the exit status.
int result(bool b)
{
    flag("result", b);
    return b ? 0 : 1;
}
int result(const QString& s)
{
    line("result", s);
    return 0;
}
// Callers cast enumerations and int results to long long: an int converts to bool just as well as
// to long long, so the call would be ambiguous without the cast.
int result(long long v)
{
    line("result", v);
    return 0;
}

void printMsg(const QString& msg)
{
    // Tests for null, not for empty: a message set to an empty text still prints "msg=", while one
    // left untouched prints nothing.
    if (!msg.isNull())
        line("msg", msg);
}

std::string hex(const unsigned char* p, size_t n)
{
    std::string s;
    // Two digits and the closing NUL for one byte.
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

void printStorage(const mainframe2app_message& m)
{
    line("msgPref", hex(m.msgPref, sizeof m.msgPref));
    // The prefix may fill its array without a closing NUL, so its length is bounded by the array.
    // msgPref above is printed in full, zero bytes included, because it is treated as raw bytes.
    line("fnamePrefix", QString::fromUtf8(m.fnamePrefix, int(strnlen(m.fnamePrefix, sizeof m.fnamePrefix))));
    line("profileDel", m.profileDel);
    line("profileSaving", m.profileSaving);
    line("rsultSaving", m.rsultSaving);
    line("advanceSaving", m.advanceSaving);
    line("timedsavePeriod", m.timedsavePeriod);
}

std::string field(const std::string& name, const QString& v) { return name + "=" + shown(v); }

void printMode(const TestMode& m)
{
    QStringList apps;
    // Packs each application as type:sequence:path:arguments, joined by semicolons in one field.
    // The last call passes path and arguments together, which fills both places in one pass, so a
    // "%4" inside the path is not taken for a placeholder.
    for (const TestApp& a : m.appList)
        apps << QStringLiteral("%1:%2:%3:%4")
                    .arg(a.appType == AppUI ? QStringLiteral("AppUI") : QStringLiteral("AppEngine"))
                    .arg(a.startSeq)
                    .arg(a.appPath, a.appArgs);
    const std::vector<std::string> fields = {
        field("name", m.name),         field("id", m.id),         field("title", m.title),
        field("desc", m.desc),         field("moduleId", m.moduleId), field("port", m.port),
        field("portType", m.portType), field("state", m.state),   field("clientName", m.clientName),
        field("group", m.group),       field("testPort", m.testPort), field("appList", apps.join(QLatin1Char(';'))),
    };
    std::string out;
    // Tabs separate the fields, with none before the first. Tabs inside the values were escaped by
    // shown, so a reader may split the line at each tab.
    for (const std::string& f : fields)
        out += (out.empty() ? "" : "\t") + f;
    printf("%s\n", out.c_str());
}

void printUtility(const UtilityInfo& u)
{
    // A pixmap has no useful text form, so its size stands for it, for instance 48x48, or "null"
    // when there is none.
    const QString icon =
        u._icon.isNull() ? QStringLiteral("null") : QStringLiteral("%1x%2").arg(u._icon.width()).arg(u._icon.height());
    // The c_str and constData pointers belong to temporaries that live until the printf statement
    // ends, so they must not be moved into variables of their own.
    printf("_utilID=%d\t%s\t%s\t%s\t%s\t_bIsInner=%s\t_icon=%s\n", int(u._utilID), field("_name", u._name).c_str(),
           field("_command", u._command).c_str(), field("_args", u._args).c_str(),
           field("_wndName", u._wndName).c_str(), u._bIsInner ? "true" : "false", icon.toUtf8().constData());
}

// Shared ending of the operations that return a list: the records, then ok, then the message. The
// exit status is 0 even when ok is false, so a caller has to read the ok line.
int modes(const QList<TestMode>& list, bool ok, const QString& msg)
{
    for (const TestMode& m : list)
        printMode(m);
    flag("ok", ok);
    printMsg(msg);
    return 0;
}

using Op = std::function<int(Args&)>;

// Builds the table from operation name to code. Each entry reads its arguments, checks for surplus
// words, calls the settings code and prints. Filling the table calls none of the operations, and
// the map's order gives usage an alphabetical list.
std::map<std::string, Op> operations()
{
    using C = CUICommUtils;
    using namespace settingsdrive;
    std::map<std::string, Op> ops;
    // Registers an operation without arguments and makes it refuse any word that follows. This
    // helper refers to ops and is used inside this function alone; the stored lambda outlives it
    // and therefore holds f by value.
    auto noArgs = [&](const char* name, std::function<int()> f) {
        ops[name] = [f](Args& a) {
            a.done();
            return f();
        };
    };

    // Configuration path and language.
    noArgs("getConfPath", [] { return result(C::getConfPath()); });
    noArgs("getLanguageCode", [] { return result((long long)C::getLanguageCode()); });
    ops["toLangCode"] = [](Args& a) { const QString t = a.text("type"); a.done(); return result((long long)C::toLangCode(t)); };

    // The platform settings file.
    ops["saveLanguage"] = [](Args& a) {
        const int c = a.enumeration(kLanguages, "code");
        a.done();
        return result(C::saveLanguage(LanguageCode(c)));
    };
    ops["saveWifiAutoConnect"] = [](Args& a) { const bool b = a.boolean("bEnable"); a.done(); return result(C::saveWifiAutoConnect(b)); };
    noArgs("isWifiAutoConnectEnable", [] { return result(C::isWifiAutoConnectEnable()); });
    noArgs("getScreenSaveSetting", [] {
        ScreenSaveSetting s;
        // The fields are printed whether the call gave true or false; the exit status comes from
        // the Boolean alone.
        const int rc = result(C::getScreenSaveSetting(s));
        line("lockSaveScreen", s.lockSaveScreen);
        line("compressLevel", s.compressLevel);
        line("maxNumScreenShots", s.maxNumScreenShots);
        return rc;
    });
    ops["saveScreenSaveSetting"] = [](Args& a) {
        const auto r = a.record({"lockSaveScreen", "compressLevel", "maxNumScreenShots"});
        a.done();
        ScreenSaveSetting s;
        s.lockSaveScreen = int32_t(fieldNumber(r, "lockSaveScreen"));
        s.compressLevel = int32_t(fieldNumber(r, "compressLevel"));
        s.maxNumScreenShots = int32_t(fieldNumber(r, "maxNumScreenShots"));
        return result(C::saveScreenSaveSetting(s));
    };
    noArgs("getStorageSetting", [] {
        // The explicit std::string picks the overload, since a bare literal could also convert to
        // QString. The operation gives a structure and not a Boolean, so the status is 0.
        line("result", std::string("mainframe2app_message"));
        printStorage(C::getStorageSetting());
        return 0;
    });
    ops["saveStorageSetting"] = [](Args& a) {
        const auto r = a.record({"msgPref", "fnamePrefix", "profileDel", "profileSaving", "rsultSaving",
                                 "advanceSaving", "timedsavePeriod"});
        a.done();
        mainframe2app_message m;
        // Bytes not given on the command line stay zero, both in the two arrays and in the
        // numbers.
        memset(&m, 0, sizeof m);
        if (r.count("msgPref")) {
            // fromHex skips characters that are not hex digits, so the bytes are turned back into
            // hex and compared with the input. "zz" gives no bytes and "abc" comes back as "0abc";
            // both differ and are refused. Upper-case digits are accepted through toLower.
            const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(r.at("msgPref")));
            if (bytes.size() > int(sizeof m.msgPref) || bytes.toHex() != QByteArray::fromStdString(r.at("msgPref")).toLower())
                throw UsageError("msgPref: at most 16 bytes in hex");
            memcpy(m.msgPref, bytes.constData(), size_t(bytes.size()));
        }
        if (r.count("fnamePrefix")) {
            const std::string& p = r.at("fnamePrefix");
            // A longer prefix is cut to the size of the array, in which case no closing NUL is
            // stored; printStorage reads it with a bounded length for that reason.
            memcpy(m.fnamePrefix, p.data(), std::min(p.size(), sizeof m.fnamePrefix));
        }
        m.profileDel = int32_t(fieldNumber(r, "profileDel"));
        m.profileSaving = int32_t(fieldNumber(r, "profileSaving"));
        m.rsultSaving = int32_t(fieldNumber(r, "rsultSaving"));
        m.advanceSaving = int32_t(fieldNumber(r, "advanceSaving"));
        m.timedsavePeriod = int32_t(fieldNumber(r, "timedsavePeriod"));
        return result(C::saveStorageSetting(m));
    };
    noArgs("isNeedLaunchLastRunApp", [] {
        // Starts null and stays so unless the operation writes to it, which is what printMsg
        // tests.
        QString msg;
        const int rc = result(C::isNeedLaunchLastRunApp(&msg));
        printMsg(msg);
        return rc;
    });
    ops["loadLastRunAppState"] = [](Args& a) {
        const int index = a.enumeration(kAppIndexes, "appIndex");
        a.done();
        LastRunAppState st;
        QString msg;
        // The state is printed in either case, so the result line has to be read before the fields
        // are relied on.
        const int rc = result(C::loadLastRunAppState(eAppIndex(index), st, &msg));
        line("moduleType", st.moduleType);
        line("appIndex", (long long)st.appIndex);
        line("modeName", st.modeName);
        flag("bIsForeground", st.bIsForeground);
        printMsg(msg);
        return rc;
    };
    ops["setAppForeground"] = [](Args& a) {
        const int index = a.enumeration(kAppIndexes, "appIndex");
        a.done();
        QString msg;
        const int rc = result(C::setAppForeground(index, &msg));
        printMsg(msg);
        return rc;
    };
    ops["saveAppState"] = [](Args& a) {
        const int type = int(a.number("moduleType"));
        const int index = a.enumeration(kAppIndexes, "appIndex");
        const QString mode = a.text("modeName");
        const bool fg = a.boolean("bIsForeground");
        a.done();
        QString msg;
        const int rc = result(C::saveAppState(type, index, mode, fg, &msg));
        printMsg(msg);
        return rc;
    };
    ops["clearAppState"] = [](Args& a) {
        const int index = a.enumeration(kAppIndexes, "appIndex");
        a.done();
        QString msg;
        const int rc = result(C::clearAppState(index, &msg));
        printMsg(msg);
        return rc;
    };

    // Tables, languages and paths.
    ops["appType2ClientName"] = [](Args& a) {
        // The number of words selects the overload: two mean index and then type, otherwise a type
        // alone is read. With three words the second form takes the first one and done reports the
        // rest. In the two-word form nothing can be left over.
        if (a.left() == 2) {
            const int index = a.enumeration(kAppIndexes, "appIndex");
            const int type = a.enumeration(kAppTypes, "type");
            return result(C::appType2ClientName(eAppIndex(index), eTestAppType(type)));
        }
        const int type = a.enumeration(kAppTypes, "type");
        a.done();
        return result(C::appType2ClientName(eTestAppType(type)));
    };
    ops["appType2StatMsg"] = [](Args& a) { const int t = a.enumeration(kAppTypes, "type"); a.done(); return result(C::appType2StatMsg(eTestAppType(t))); };
    ops["appType2ModeName"] = [](Args& a) {
        const int type = a.enumeration(kAppTypes, "type");
        // The second argument is optional. Without it the call is made with the type alone, so the
        // settings code and not this tool decides what that means.
        if (a.left() == 0)
            return result(C::appType2ModeName(eTestAppType(type)));
        const bool single = a.boolean("bSinglePort");
        a.done();
        return result(C::appType2ModeName(eTestAppType(type), single));
    };
    ops["clientName2AppType"] = [](Args& a) { const QString n = a.text("clientName"); a.done(); return result((long long)C::clientName2AppType(n)); };
    ops["modeName2AppType"] = [](Args& a) { const QString n = a.text("modeName"); a.done(); return result((long long)C::modeName2AppType(n)); };
    ops["modeName2StatMsg"] = [](Args& a) { const QString n = a.text("modeName"); a.done(); return result(C::modeName2StatMsg(n)); };
    ops["isOTDRTestMode"] = [](Args& a) { const QString n = a.text("modeName"); a.done(); return result(C::isOTDRTestMode(n)); };
    ops["utilID2AppType"] = [](Args& a) { const int u = a.enumeration(kUtilityIds, "uid"); a.done(); return result((long long)C::utilID2AppType(UtilityID(u))); };
    ops["getUtilityByID"] = [](Args& a) {
        // Records end with "--"; the last word is the identifier.
        QList<UtilityInfo> list;
        // Each record consumes its "--". In "_utilID=1 -- _utilID=2 -- 2" the first round takes
        // two words and leaves three, the second leaves the final 2, and the loop ends. If the
        // last "--" is left out, the identifier is read as a field and refused.
        while (a.left() > 1) {
            const auto r = a.record({"_utilID", "_name", "_command", "_args", "_wndName", "_bIsInner"});
            UtilityInfo u;
            // Takes a number here, not a name from the table; the identifier after the records may
            // be either.
            u._utilID = UtilityID(fieldNumber(r, "_utilID"));
            // An absent text field stays a null string, while "_name=" gives an empty one that is
            // not null.
            u._name = r.count("_name") ? QString::fromStdString(r.at("_name")) : QString();
            u._command = r.count("_command") ? QString::fromStdString(r.at("_command")) : QString();
            u._args = r.count("_args") ? QString::fromStdString(r.at("_args")) : QString();
            u._wndName = r.count("_wndName") ? QString::fromStdString(r.at("_wndName")) : QString();
            // Any value other than "true" counts as false, without the usage error that
            // Args::boolean raises.
            u._bIsInner = r.count("_bIsInner") && r.at("_bIsInner") == "true";
            list.append(u);
        }
        const int uid = a.enumeration(kUtilityIds, "uid");
        a.done();
        // Starts false, unlike in the profile operations further down, so true in the output was
        // set by the call. The utility is printed in both cases and the status is 0.
        bool ok = false;
        const UtilityInfo u = C::getUtilityByID(list, UtilityID(uid), &ok);
        printUtility(u);
        flag("ok", ok);
        return 0;
    };
    ops["toLangType"] = [](Args& a) { const int c = a.enumeration(kLanguages, "code"); a.done(); return result(C::toLangType(LanguageCode(c))); };
    ops["getTranslateFileName"] = [](Args& a) { const int c = a.enumeration(kLanguages, "code"); a.done(); return result(C::getTranslateFileName(LanguageCode(c))); };
    ops["printSystemLangPrompt"] = [](Args& a) {
        const int c = a.enumeration(kLanguages, "code");
        a.done();
        // This operation has no result to report, so the tool adds no line of its own.
        C::printSystemLangPrompt(LanguageCode(c));
        return 0;
    };
    noArgs("getSaveScreenMarkFileName", [] { return result(C::getSaveScreenMarkFileName()); });
    noArgs("getLockScreenMarkFileName", [] { return result(C::getLockScreenMarkFileName()); });
    noArgs("getTSCalFileName", [] { return result(C::getTSCalFileName()); });
    noArgs("getHelpIndexFileName", [] { return result(C::getHelpIndexFileName()); });
    noArgs("getDefaultCLIProfileName", [] { return result(C::getDefaultCLIProfileName()); });
    noArgs("getCLIProfilePath", [] { return result(C::getCLIProfilePath()); });
    noArgs("getCurrentCLIProfileName", [] { return result(C::getCurrentCLIProfileName()); });
    noArgs("getAvahiProfileName", [] { return result(C::getAvahiProfileName()); });
    noArgs("getSambaProfileName", [] { return result(C::getSambaProfileName()); });
    noArgs("getVNCPasswdFileName", [] { return result(C::getVNCPasswdFileName()); });
    noArgs("getVNCSessionMarkFileName", [] { return result(C::getVNCSessionMarkFileName()); });
    noArgs("getVNCSessionMarkFileDirPath", [] { return result(C::getVNCSessionMarkFileDirPath()); });
    noArgs("getTestModeProfName", [] { return result(C::getTestModeProfName()); });
    noArgs("getWidgetStyleFileName", [] { return result(C::getWidgetStyleFileName()); });
    ops["getPipeName"] = [](Args& a) { const int t = a.enumeration(kPipeTypes, "type"); a.done(); return result(C::getPipeName(C::PipeType(t))); };

    // System and module helpers.
    ops["setVolume"] = [](Args& a) { const int v = int(a.number("vol")); a.done(); return result((long long)C::setVolume(v)); };
    noArgs("getVolume", [] { return result((long long)C::getVolume()); });
    noArgs("isInterOTDRExist", [] { return result(C::isInterOTDRExist()); });
    noArgs("isExterOTDRExist", [] { return result(C::isExterOTDRExist()); });
    noArgs("isOTDRModule", [] { return result(C::isOTDRModule()); });
    noArgs("getOTDRStartupMode", [] { return result((long long)C::getOTDRStartupMode()); });
    ops["setOTDRStartupMode"] = [](Args& a) {
        const int m = a.enumeration(kStartupModes, "mode");
        a.done();
        return result(C::setOTDRStartupMode(C::OTDRStartupMode(m)));
    };
    noArgs("isTestAppDlgPopup", [] { return result(C::isTestAppDlgPopup()); });
    ops["checkConfFile"] = [](Args& a) { const QString f = a.text("fileName"); a.done(); return result(C::checkConfFile(f)); };
    ops["getVerNum"] = [](Args& a) { const QString f = a.text("path"); a.done(); return result(C::getVerNum(f)); };
    ops["getVersionNum"] = [](Args& a) { const QString f = a.text("fileName"); a.done(); return result(C::getVersionNum(f)); };
    // Module checks of one shape: no arguments and a bool result. A new one needs just a row here,
    // and the loop below registers it under its name.
    const struct {
        const char* name;
        bool (*f)();
    } predicates[] = {
        {"isModuleExists", C::isModuleExists},         {"isJUXModule", C::isJUXModule},
        {"isWEMCarrierModule", C::isWEMCarrierModule}, {"isWEM4700Module", C::isWEM4700Module},
        {"isJUXLM720SMModule", C::isJUXLM720SMModule}, {"isJUXSHDSLModule", C::isJUXSHDSLModule},
        {"isJUXANYDSLModule", C::isJUXANYDSLModule},   {"isJUXWIFIModule", C::isJUXWIFIModule},
        {"isOSAModule", C::isOSAModule},               {"isComboModule", C::isComboModule},
        {"isSLMModule", C::isSLMModule},               {"isCFP2Module", C::isCFP2Module},
        {"isNeedUpgrade", C::isNeedUpgrade},           {"isWifiAnalyzerSupported", C::isWifiAnalyzerSupported},
    };
    for (const auto& p : predicates) {
        // Copies the pointer out of the table: predicates is local to this function and gone by
        // the time an operation runs, so the lambda must not refer to p.
        bool (*f)() = p.f;
        noArgs(p.name, [f] { return result(f()); });
    }
    noArgs("getCurrentBoardType", [] { return result(C::getCurrentBoardType()); });
    ops["pidof"] = [](Args& a) { const QString n = a.text("procName"); a.done(); return result((long long)C::pidof(n)); };
    noArgs("getModuleSerial", [] {
        // Filled by the call through a reference. The result line is printed first, and the call
        // is complete by then, so ok may be read after it.
        bool ok = false;
        const int rc = result(C::getModuleSerial(ok));
        flag("ok", ok);
        return rc;
    });
    noArgs("getModuleID", [] {
        bool ok = false;
        const int rc = result(C::getModuleID(ok));
        flag("ok", ok);
        return rc;
    });

    // Test-mode profile and desktop utilities. ok starts true, as a caller
    // that wants to test it sets it.
    noArgs("getAllUtilities", [] {
        bool ok = true;
        QString msg;
        // The list is fetched once, before the first round, so ok and msg are already set when
        // they are printed after the loop. There is no result line; the records stand for it.
        for (const UtilityInfo& u : C::getAllUtilities(&ok, &msg))
            printUtility(u);
        flag("ok", ok);
        printMsg(msg);
        return 0;
    });
    ops["getTestMode"] = [](Args& a) {
        const QString name = a.text("modeName");
        a.done();
        bool ok = true;
        QString msg;
        const TestMode m = C::getTestMode(name, &ok, &msg);
        // Printed whatever ok says, so a failed lookup still gives a record line and has to be
        // recognized by the ok line below it.
        printMode(m);
        flag("ok", ok);
        printMsg(msg);
        return 0;
    };
    ops["getTestModeByGroup"] = [](Args& a) {
        const QString group = a.text("groupName");
        a.done();
        QList<TestMode> list;
        QString msg;
        // Unlike the other list operations this one returns a Boolean, so its result line comes
        // before the records and also decides the exit status.
        const bool r = C::getTestModeByGroup(group, list, &msg);
        flag("result", r);
        for (const TestMode& m : list)
            printMode(m);
        printMsg(msg);
        return r ? 0 : 1;
    };
    noArgs("getAllTestMode", [] {
        bool ok = true;
        QString msg;
        const QList<TestMode> list = C::getAllTestMode(&ok, &msg);
        return modes(list, ok, msg);
    });
    ops["getTestModes"] = [](Args& a) {
        const QString sn = a.text("sn");
        a.done();
        bool ok = true;
        QString msg;
        const QList<TestMode> list = C::getTestModes(sn, &ok, &msg);
        return modes(list, ok, msg);
    };
    noArgs("getValidModeName", [] { return result(C::getValidModeName()); });
    return ops;
}

// Writes to the given stream: main uses standard output for --help and standard error when no
// operation is named.
void usage(FILE* to, const std::map<std::string, Op>& ops)
{
    fprintf(to,
            "usage: settings-drive [--profile-rcc FILE] OPERATION [ARGS...]\n"
            "Runs one operation of the chassis's settings utilities on the unit root of\n"
            "B500_FAKEROOT, with the operation's arguments in order: enumerations by number or\n"
            "name, true/false, records as <field>=<value> words (absent fields 0, msgPref in\n"
            "hex; getUtilityByID takes records ended by \"--\", then the identifier).\n"
            "Prints result=<value>, each out-value as <name>=<value> and msg=<text> when set;\n"
            "lists one record per line. Exit 0 (a Boolean result true, or any other result),\n"
            "1 (a Boolean result false), 2 (usage).\n"
            "  --profile-rcc FILE  register a binary resource file (rcc -binary) holding\n"
            "                      /conf/test_mode_profile.xml\n"
            "Operations:\n");
    std::string row;
    for (const auto& op : ops) {
        // Starts a new row before a name that would make it too long: 60 characters and a name of
        // 17 make 77, which is over 76. The last, partly filled row is printed after the loop.
        if (row.size() + op.first.size() > 76) {
            fprintf(to, " %s\n", row.c_str());
            row.clear();
        }
        row += " " + op.first;
    }
    fprintf(to, " %s\n", row.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    // Copied before Qt sees argv. Qt is then told of one argument, the program name, so it does
    // not pick its own options out of the operation's words.
    std::vector<std::string> words(argv + 1, argv + argc);
    // Icons are pixmaps: the desktop utilities need a GUI application (off
    // screen unless told otherwise); everything else a core one.
    int qtArgc = 1;
    // Declared after qtArgc because Qt keeps a reference to that count, which must outlive the
    // application object; locals are destroyed in reverse order.
    std::unique_ptr<QCoreApplication> app;
    // Looks at all the words, since the operation may stand behind --profile-rcc and its file. If
    // the name turns up as some other argument, the run merely gets a GUI application it does not
    // need.
    const bool pixmaps = std::find_if(words.begin(), words.end(), [](const std::string& w) {
                             return w == "getAllUtilities" || w == "getUtilityByID";
                         }) != words.end();
    if (pixmaps) {
        // Must be set before the application object is created, as its constructor chooses the
        // platform plug-in. A value already in the environment is kept.
        if (!getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app.reset(new QGuiApplication(qtArgc, argv));
    } else {
        app.reset(new QCoreApplication(qtArgc, argv));
    }
    const std::map<std::string, Op> ops = operations();

    size_t at = 0;
    QString rcc;
    // Recognized as the first word only; after the resource option it would be looked up as an
    // operation.
    if (at < words.size() && (words[at] == "--help" || words[at] == "-h")) {
        usage(stdout, ops);
        return 0;
    }
    if (at < words.size() && words[at] == "--profile-rcc") {
        if (at + 1 >= words.size()) {
            fprintf(stderr, "settings-drive: --profile-rcc needs a file\n");
            return 2;
        }
        rcc = QString::fromStdString(words[at + 1]);
        // Moves on to the operation's name, so the file just taken is words[at - 1] in the message
        // below.
        at += 2;
        // Has to happen before the operation runs, so that the profile in the file can be found
        // through the resource system. The registration lasts until the process ends.
        if (!QResource::registerResource(rcc)) {
            fprintf(stderr, "settings-drive: %s is no binary resource file\n", words[at - 1].c_str());
            return 2;
        }
    }
    if (at >= words.size()) {
        usage(stderr, ops);
        return 2;
    }
    const auto op = ops.find(words[at]);
    if (op == ops.end()) {
        fprintf(stderr, "settings-drive: no operation \"%s\" (--help lists them)\n", words[at].c_str());
        return 2;
    }
    // Gets the words behind the operation's name; with none there the list is empty, and the first
    // reader reports the missing argument.
    Args args(std::vector<std::string>(words.begin() + long(at) + 1, words.end()));
    try {
        const int rc = op->second(args);
        // Pushes the printed lines out before the return, which destroys the Qt application.
        fflush(stdout);
        return rc;
    } catch (const UsageError& e) {
        // Catches command-line mistakes alone; an exception of another type from the settings code
        // is not turned into status 2.
        fprintf(stderr, "settings-drive %s: %s\n", op->first.c_str(), e.what());
        return 2;
    }
}
