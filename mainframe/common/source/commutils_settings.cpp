// The platform settings file: one reader and one writer per setting, and the
// last-run state of the two application slots. Every call loads the document
// anew; a writer changes one element and replaces the whole file atomically.
#include "commutils.h"

#include <string.h>

#include <QDebug>
#include <QDomDocument>
#include <QFileInfo>

#include "commutils_io.h"

using commutils::Load;

namespace {

// A function, not a constant like the paths below, so getConfPath is asked at each use and not
// during static initialisation.
QString settingsPath() { return CUICommUtils::getConfPath() + QStringLiteral("/lm700s-settings.xml"); }
// The storage record as last saved, for the platform's own readers.
const QString kBinaryCopy = QStringLiteral("/home/root/.lm700s/lm700s-settings");
const QString kModuleDir = QStringLiteral("/usr/local/module");

void log(const QString& text) { qDebug().noquote() << text; }

// Loads the settings document for an operation whose lines start with
// prefix; false after logging the failure.
bool loadLogged(const char* prefix, QDomDocument* doc)
{
    // Only these two failures have a line of their own; any result other than Ok still returns
    // false.
    const Load l = commutils::loadXml(settingsPath(), doc);
    if (l == Load::CannotOpen)
        log(QStringLiteral("%1: File: %2 can not open.").arg(QLatin1String(prefix), settingsPath()));
    else if (l == Load::CannotParse)
        log(QStringLiteral("%1: File: %2 can not parse.").arg(QLatin1String(prefix), settingsPath()));
    return l == Load::Ok;
}

// Serializes and checks first, so a document that fails the check never reaches the file. ok must
// not be null. The bytes are returned so that saveStorageSetting can write the same content
// elsewhere, but they count only when ok is true.
QByteArray storeLogged(const char* prefix, const QDomDocument& doc, bool* ok)
{
    QByteArray bytes;
    if (!commutils::serializeChecked(doc, &bytes)) {
        log(QStringLiteral("%1: File: %2 would not read back as written; nothing written.")
                .arg(QLatin1String(prefix), settingsPath()));
        *ok = false;
        return bytes;
    }
    *ok = commutils::writeAtomically(settingsPath(), bytes);
    if (!*ok)
        log(QStringLiteral("%1: [ lm700s-settings ]: can not open for write.").arg(QLatin1String(prefix)));
    return bytes;
}

// Only logs; the caller must return false itself, before it has stored anything.
void refuseLogged(const char* prefix, const char* attribute)
{
    log(QStringLiteral("%1: %2 holds characters File: %3 can not store; nothing written.")
            .arg(QLatin1String(prefix), QLatin1String(attribute), settingsPath()));
}

// The first child element of that name under the document element, made
// and appended when missing.
QDomElement elementOf(QDomDocument& doc, const QString& name)
{
    // The returned element is a handle to the node inside doc, so attributes set on it change the
    // document. Nothing reaches the file until the caller stores doc.
    QDomElement root = doc.documentElement();
    QDomElement e = root.firstChildElement(name);
    if (e.isNull()) {
        e = doc.createElement(name);
        root.appendChild(e);
    }
    return e;
}

// An absent attribute and one that is no whole number, such as "12a", both read as 0. An entry
// without app_index therefore counts as index 0.
int decimal(const QDomElement& e, const char* attribute)
{
    return e.attribute(QLatin1String(attribute)).toInt(nullptr, 10);
}

// Only "true", in any case, counts. "1", "yes" and an absent attribute are false, so writers must
// use the words of boolText.
bool isTrue(const QString& text) { return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0; }

const char* boolText(bool b) { return b ? "true" : "false"; }

// Sets one attribute and writes the document back: the writers of a single
// switch or code.
bool saveOneAttribute(const char* prefix, const char* element, const char* attribute, const QString& value)
{
    QDomDocument doc;
    if (!loadLogged(prefix, &doc))
        return false;
    elementOf(doc, QLatin1String(element)).setAttribute(QLatin1String(attribute), value);
    bool ok = false;
    storeLogged(prefix, doc, &ok);
    return ok;
}

// The UTF-8 bytes of text, cut on a character boundary to at most max bytes.
QByteArray utf8Cut(const QString& text, int max)
{
    // Works on whole code points, so neither a surrogate pair nor a multi-byte sequence is split.
    // With max 4, "aé€" needs 1 + 2 + 3 bytes: the euro sign would make 6, so the result is the 3
    // bytes of "aé".
    QByteArray out;
    const QVector<uint> ucs4 = text.toUcs4();
    for (uint c : ucs4) {
        const QByteArray one = QString::fromUcs4(&c, 1).toUtf8();
        if (out.size() + one.size() > max)
            break;
        out += one;
    }
    return out;
}

// ---- The last-run entries ----

enum class Walk { Ok, NoBoard, Failed };

// Collects the test_mode elements of the first BOARD in document order. They are handles into doc,
// so a writer changes them and then stores that same doc. Failed fills msg when given; NoBoard
// leaves it alone. A BOARD without test_info is Ok with no entries.
Walk loadEntries(QDomDocument* doc, QList<QDomElement>* entries, QString* msg)
{
    const Load l = commutils::loadXml(settingsPath(), doc);
    if (l != Load::Ok) {
        if (msg)
            *msg = commutils::loadMessage(l, settingsPath());
        return Walk::Failed;
    }
    const QDomElement board = doc->documentElement().firstChildElement(QStringLiteral("BOARD"));
    if (board.isNull())
        return Walk::NoBoard;
    const QDomElement info = board.firstChildElement(QStringLiteral("test_info"));
    for (QDomNode n = info.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement() && n.nodeName().compare(QLatin1String("test_mode"), Qt::CaseInsensitive) == 0)
            entries->append(n.toElement());
    }
    return Walk::Ok;
}

// A failure here goes to the log only; the callers' msg is filled just for load failures.
bool storeEntries(const QDomDocument& doc)
{
    QByteArray bytes;
    if (!commutils::serializeChecked(doc, &bytes)) {
        log(QStringLiteral("File: %1 would not read back as written; nothing written.").arg(settingsPath()));
        return false;
    }
    if (commutils::writeAtomically(settingsPath(), bytes))
        return true;
    log(QStringLiteral("File: %1 can not open for write.").arg(settingsPath()));
    return false;
}

}  // namespace

bool CUICommUtils::saveLanguage(LanguageCode code)
{
    return saveOneAttribute("saveLanguage", "language", "type", toLangType(code));
}

bool CUICommUtils::saveWifiAutoConnect(bool bEnable)
{
    return saveOneAttribute("saveWifiAutoConnect", "wifi_auto_connect", "enable", QLatin1String(boolText(bEnable)));
}

// Auto-connect counts as on when the file cannot be loaded or has no such element. Once the
// element exists its enable attribute decides, and an absent or odd value then means off.
bool CUICommUtils::isWifiAutoConnectEnable()
{
    QDomDocument doc;
    if (!loadLogged("isWifiAutoConnectEnable", &doc))
        return true;
    const QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("wifi_auto_connect"));
    if (e.isNull())
        return true;
    return isTrue(e.attribute(QStringLiteral("enable")));
}

// On false, setting keeps the caller's values, so defaults can be put there beforehand. When the
// element exists, an absent attribute overwrites its field with 0.
bool CUICommUtils::getScreenSaveSetting(ScreenSaveSetting& setting)
{
    QDomDocument doc;
    if (!loadLogged("save screen setting", &doc))
        return false;
    const QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("screen_save_setting"));
    if (e.isNull())
        return false;
    setting.lockSaveScreen = decimal(e, "locksave_screen");
    setting.compressLevel = decimal(e, "compress_level");
    setting.maxNumScreenShots = decimal(e, "maxnum_screenshots");
    return true;
}

// All three values go into one document and one store, so the file never holds only some of them.
bool CUICommUtils::saveScreenSaveSetting(ScreenSaveSetting setting)
{
    const char* prefix = "save screen setting";
    QDomDocument doc;
    if (!loadLogged(prefix, &doc))
        return false;
    QDomElement e = elementOf(doc, QStringLiteral("screen_save_setting"));
    e.setAttribute(QStringLiteral("locksave_screen"), QString::number(setting.lockSaveScreen));
    e.setAttribute(QStringLiteral("compress_level"), QString::number(setting.compressLevel));
    e.setAttribute(QStringLiteral("maxnum_screenshots"), QString::number(setting.maxNumScreenShots));
    bool ok = false;
    storeLogged(prefix, doc, &ok);
    return ok;
}

// There is no failure flag: a file that cannot be loaded, or one without the element, gives the
// all-zero record, which looks the same as stored zeros.
mainframe2app_message CUICommUtils::getStorageSetting()
{
    mainframe2app_message m;
    memset(&m, 0, sizeof m);
    QDomDocument doc;
    if (!loadLogged("getStorageSetting", &doc))
        return m;
    const QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("storage_setting"));
    if (e.isNull())
        return m;
    // One byte less than the array is used, and the memset above has already put the terminating
    // zero behind the copied bytes.
    const QByteArray prefix = utf8Cut(e.attribute(QStringLiteral("fname_prefix")), sizeof m.fnamePrefix - 1);
    memcpy(m.fnamePrefix, prefix.constData(), size_t(prefix.size()));
    m.profileDel = decimal(e, "profile_deleting");
    m.profileSaving = decimal(e, "profile_saving");
    m.rsultSaving = decimal(e, "result_saving");
    m.advanceSaving = decimal(e, "advance_saving");
    m.timedsavePeriod = decimal(e, "saving_period");
    return m;
}

// The return value speaks for the settings file alone. It is written first; the binary copy and
// the module's copy follow only if that worked, and their failures are logged without changing the
// result.
bool CUICommUtils::saveStorageSetting(const mainframe2app_message& message)
{
    const char* prefix = "saveStorageSetting";
    QDomDocument doc;
    if (!loadLogged(prefix, &doc))
        return false;
    // The length is bounded at 63 bytes, so an array without a terminating zero does not make the
    // read run on.
    const QString fname = QString::fromUtf8(message.fnamePrefix, int(strnlen(message.fnamePrefix, 63)));
    if (!commutils::storableText(doc, fname)) {
        refuseLogged(prefix, "fname_prefix");
        return false;
    }
    QDomElement e = elementOf(doc, QStringLiteral("storage_setting"));
    e.setAttribute(QStringLiteral("fname_prefix"), fname);
    e.setAttribute(QStringLiteral("profile_deleting"), QString::number(message.profileDel));
    e.setAttribute(QStringLiteral("profile_saving"), QString::number(message.profileSaving));
    e.setAttribute(QStringLiteral("result_saving"), QString::number(message.rsultSaving));
    e.setAttribute(QStringLiteral("advance_saving"), QString::number(message.advanceSaving));
    e.setAttribute(QStringLiteral("saving_period"), QString::number(message.timedsavePeriod));
    bool ok = false;
    const QByteArray written = storeLogged(prefix, doc, &ok);
    if (!ok)
        return false;

    // The binary copy: the record's bytes as they lie in memory (little-endian).
    const QByteArray record(reinterpret_cast<const char*>(&message), int(sizeof message));
    // The whole struct is written, padding included, so any change to the fields of
    // mainframe2app_message changes the layout of this file for its readers.
    if (!commutils::writeAtomically(kBinaryCopy, record))
        log(QStringLiteral("%1: %2 can not be written.").arg(QLatin1String(prefix), kBinaryCopy));

    // The module's copy of the settings file, only into a directory that is there.
    const QString target = kModuleDir + QStringLiteral("/lm700s-settings.xml");
    if (QFileInfo(commutils::hostPath(kModuleDir)).isDir()) {
        // Uses the bytes just stored rather than reading the file back, so both files get the same
        // content.
        const bool copied = commutils::writeAtomically(target, written);
        log(QStringLiteral("%1: copy %2 to %3%4")
                .arg(QLatin1String(prefix), settingsPath(), target,
                     copied ? QString() : QStringLiteral(" failed")));
    } else {
        log(QStringLiteral("%1: no directory %2: %3 not copied to %4")
                .arg(QLatin1String(prefix), kModuleDir, settingsPath(), target));
    }
    return true;
}

// Only the first entry in the file decides, whatever its app_index: it needs a mode name and
// foreground true. A load failure also answers false, with msg filled.
bool CUICommUtils::isNeedLaunchLastRunApp(QString* msg)
{
    QDomDocument doc;
    QList<QDomElement> entries;
    if (loadEntries(&doc, &entries, msg) != Walk::Ok || entries.isEmpty())
        return false;
    const QDomElement& first = entries.first();
    return !first.attribute(QStringLiteral("mode_name")).isEmpty() &&
           isTrue(first.attribute(QStringLiteral("foreground")));
}

// True means the entries could be read, not that one matched: without a match appStat stays as the
// caller set it. If several entries carry the index, the last one wins.
bool CUICommUtils::loadLastRunAppState(eAppIndex appIndex, LastRunAppState& appStat, QString* msg)
{
    QDomDocument doc;
    QList<QDomElement> entries;
    if (loadEntries(&doc, &entries, msg) != Walk::Ok)
        return false;
    for (const QDomElement& e : entries) {
        if (decimal(e, "app_index") != int(appIndex))
            continue;
        appStat.moduleType = decimal(e, "module_type");
        appStat.modeName = e.attribute(QStringLiteral("mode_name"));
        appStat.bIsForeground = isTrue(e.attribute(QStringLiteral("foreground")));
    }
    return true;
}

// Rewrites the flag on every entry, so setting one slot clears the others: with entries 0 and 1,
// index 1 gives "false" and "true". An index that no entry has clears them all.
bool CUICommUtils::setAppForeground(int appIndex, QString* msg)
{
    QDomDocument doc;
    QList<QDomElement> entries;
    if (loadEntries(&doc, &entries, msg) != Walk::Ok)
        return false;
    if (entries.isEmpty())
        return true;
    for (QDomElement& e : entries)
        e.setAttribute(QStringLiteral("foreground"), QLatin1String(boolText(decimal(e, "app_index") == appIndex)));
    return storeEntries(doc);
}

// Updates existing entries only and never makes one. An index without an entry returns true and
// leaves the file unwritten.
bool CUICommUtils::saveAppState(int moduleType, int appIndex, const QString& modeName, bool bIsForeground,
                                QString* msg)
{
    QDomDocument doc;
    QList<QDomElement> entries;
    if (loadEntries(&doc, &entries, msg) != Walk::Ok)
        return false;
    bool matched = false;
    for (QDomElement& e : entries) {
        if (decimal(e, "app_index") != appIndex)
            continue;
        // The name is the same for every matching entry, so one check at the first match is
        // enough. It comes before any change, and a refusal leaves the file as it was.
        if (!matched && !commutils::storableText(doc, modeName)) {
            refuseLogged("saveAppState", "mode_name");
            return false;
        }
        matched = true;
        e.setAttribute(QStringLiteral("mode_name"), modeName);
        e.setAttribute(QStringLiteral("foreground"), QLatin1String(boolText(bIsForeground)));
        e.setAttribute(QStringLiteral("module_type"), QString::number(moduleType));
    }
    return matched ? storeEntries(doc) : true;
}

// The entry itself stays, with module type -1, no mode name and foreground false. If it is the
// first entry, isNeedLaunchLastRunApp then answers false.
bool CUICommUtils::clearAppState(int appIndex, QString* msg)
{
    return saveAppState(-1, appIndex, QString(), false, msg);
}
