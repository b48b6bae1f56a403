/*
 * Turns SHDSL configurations and continuity-check settings into key and text pairs for saving, and
 * a loaded profile back into a configuration. Reading goes through setuprules::sanitize, so
 * incomplete or edited profile text cannot put an out-of-range number into an enum field. A
 * separate check decides whether a typed name may become a file in the profile directory; it works
 * on the text alone and creates nothing.
 */
#include "retrain_profiles.h"

#include "setup_rules.h"
#include "xmlprofile.h"

#include <QDir>
#include <QFileInfo>

namespace retrainprofiles {

const char* const ProfileDir = "/home/root/b500-prof/shdsl/retrain-setup";
const char* const RootText = "<shdsl_retrain_config></shdsl_retrain_config>";
const char* const CcmProfileName = "ccm";
const char* const CcmRootText = "<shdsl_ccm_config></shdsl_ccm_config>";

// Enums are stored as their numbers, so renumbering one changes what existing profiles mean; the
// keys must match those readConfig asks for.
QMap<QString, QString> toItems(const stModemConfig& cfg)
{
    QMap<QString, QString> items;
    items.insert(QStringLiteral("ModemType"), QString::number(int(cfg.type)));
    items.insert(QStringLiteral("NumberOfPairs"), QString::number(int(cfg.wire)));
    items.insert(QStringLiteral("ATMorEFM"), QString::number(int(cfg.mode)));
    items.insert(QStringLiteral("RateMode"), QString::number(int(cfg.rateMode)));
    items.insert(QStringLiteral("DataRate"), QString::number(cfg.bitRate));
    items.insert(QStringLiteral("Annex"), QString::number(int(cfg.annex)));
    items.insert(QStringLiteral("TestMode"), QString::number(int(cfg.testMode)));
    return items;
}

QMap<QString, QString> ccmToItems(const EFM_OAM_CCM& ccm)
{
    QMap<QString, QString> items;
    items.insert(QStringLiteral("CCM_Transmit"), QString::number(ccm.bCCM_Tx));
    items.insert(QStringLiteral("CCM_Interval"), QString::number(ccm.iInverval));
    items.insert(QStringLiteral("CCM_MDLevel"), QString::number(ccm.iMDLevel));
    items.insert(QStringLiteral("CCM_VlanID"), QString::number(ccm.vlanID));
    items.insert(QStringLiteral("CCM_VlanPrio"), QString::number(ccm.vlanPrio));
    return items;
}

stModemConfig readConfig(const storage::CXmlProfileLoad& loader)
{
    auto readInt = [&loader](const char* key) -> long long {
        bool ok = false;
        int v = loader.GetValueByKey(QLatin1String(key)).toInt(&ok, 10);
        return ok ? v : 0;
    };
    setuprules::RawConfig raw;
    raw.type = readInt("ModemType");
    raw.wire = readInt("NumberOfPairs");
    raw.mode = readInt("ATMorEFM");
    raw.rateMode = readInt("RateMode");
    bool ok = false;
    // An absent, negative or non-numeric rate becomes 0, which is off the rate grid, so sanitize
    // replaces it with 5,696,000.
    uint rate = loader.GetValueByKey(QStringLiteral("DataRate")).toUInt(&ok, 10);
    raw.bitRate = ok ? rate : 0;
    raw.annex = readInt("Annex");
    raw.testMode = readInt("TestMode");
    // This tests the raw number, before sanitize: an out-of-range mode is not EFM either, so it
    // gets the terminal test mode here and becomes ATM there.
    if (raw.mode != SHDSL_MODE_EFM)
        raw.testMode = SHDSL_TEST_TERMINAL;
    raw.loopEn = readInt("Egress Loop");
    raw.scrambling = readInt("Scrambling");
    return setuprules::sanitize(raw);
}

QString checkName(const QString& dir, const QString& name, const QStringList& reserved, QString* path)
{
    if (name.isEmpty())
        return QStringLiteral("the name is empty");
    // toUcs4 counts a character outside the BMP once, where size() would count its surrogate pair
    // as two.
    if (name.toUcs4().size() > MaxNameChars)
        return QStringLiteral("the name is longer than %1 characters").arg(MaxNameChars);
    const QString file = name + QStringLiteral(".xml");
    // The limit is in bytes: 100 characters of three UTF-8 bytes each pass the test above but make
    // 304 bytes with ".xml" and are refused.
    if (file.toUtf8().size() > 255)
        return QStringLiteral("the name is too long for a file name");
    if (name[0] == QLatin1Char('.') || name[0].isSpace())
        return QStringLiteral("the name starts with a dot or a blank");
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("the name holds a slash or a backslash");
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return QStringLiteral("the name holds a control character");
    }
    QStringList taken = reserved;
    taken << QLatin1String(CcmProfileName);
    for (const QString& r : taken)
        if (name.compare(r, Qt::CaseInsensitive) == 0)
            return QStringLiteral("\"%1\" is a reserved name").arg(name);

    // Both paths must be cleaned alike, or a trailing slash in dir would make the comparison below
    // refuse good names.
    const QString cleanDir = QDir::cleanPath(dir);
    const QString full = QDir::cleanPath(QDir(cleanDir).filePath(file));
    QFileInfo info(full);
    if (info.path() != cleanDir || info.fileName() != file)
        return QStringLiteral("the name does not stay inside the profile directory");
    // Written on success only; a refused name leaves *path as it was.
    if (path)
        *path = full;
    return QString();
}

}  // namespace retrainprofiles
