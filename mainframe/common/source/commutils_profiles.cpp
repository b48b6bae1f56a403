// The test-mode profile (a compiled-in resource) with its four readers and
// the process-wide cache, the desktop utilities file, and the mode name of
// an application type.
#include "commutils.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include "commutils_io.h"
#include "commutils_names.h"
#include "commutils_testing.h"
#include "commutils_walk.h"
#include "platform/libcommon/commutils.h"

namespace {

// The cache of getAllTestMode: complete reads only. Used from one thread.
QList<TestMode> s_testModeList;
// Kept apart from the list because an empty list can be a complete answer too: a profile without
// modes is cached and not read again.
bool s_bIsLoaded = false;
// Counts attempts, not successes: openProfile raises it before loading. resetTestModeCache leaves
// it alone, so a test compares the count before and after a call.
int s_profileOpens = 0;

const QString kRj45Mark = QStringLiteral("/tmp/.rj45");
// Icons larger than this are no desktop icons.
constexpr int kMaxIconSide = 1024;

bool sameName(const QDomNode& n, const char* name, Qt::CaseSensitivity cs)
{
    return n.isElement() && n.nodeName().compare(QLatin1String(name), cs) == 0;
}

// A seq that is absent or no plain decimal number gives startSeq 0, because toUInt returns 0 on
// failure. The path is the element's text, untrimmed.
TestApp appOf(const QDomElement& e, TestAppType type)
{
    TestApp a;
    a.appType = type;
    a.startSeq = e.attribute(QStringLiteral("seq")).toUInt(nullptr, 10);
    a.appArgs = e.attribute(QStringLiteral("args"));
    a.appPath = e.text();
    return a;
}

// Fills m in place and appends to its app list without clearing it, so a record passed twice keeps
// the apps of both elements. group and testPort are read only for ByGroup, moduleId only for the
// other readers.
void readMode(const QDomElement& e, commutils::ProfileReader reader, Qt::CaseSensitivity cs, TestMode& m)
{
    m.id = e.attribute(QStringLiteral("id"));
    m.name = e.attribute(QStringLiteral("name"));
    m.title = e.attribute(QStringLiteral("title"));
    m.port = e.attribute(QStringLiteral("port"));
    m.state = e.attribute(QStringLiteral("state"));
    if (reader == commutils::ProfileReader::ByGroup) {
        m.group = e.attribute(QStringLiteral("group"));
        m.testPort = e.attribute(QStringLiteral("test_port"));
    }
    m.desc = e.firstChildElement(QStringLiteral("description")).text();
    if (reader != commutils::ProfileReader::ByGroup) {
        const QDomElement module = e.firstChildElement(QStringLiteral("module"));
        if (!module.isNull())
            m.moduleId = module.attribute(QStringLiteral("id"));
    }
    m.clientName = e.firstChildElement(QStringLiteral("client_name")).text();
    // Every engine app is taken, in document order; of the UI apps only the first is taken, and it
    // goes in last. Two engines and one UI app give three entries with AppUI at the end.
    for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling())
        if (sameName(n, "test_mode_engine_app", cs))
            m.appList.append(appOf(n.toElement(), AppEngine));
    const QDomElement ui = e.firstChildElement(QStringLiteral("test_mode_ui_app"));
    if (!ui.isNull())
        m.appList.append(appOf(ui, AppUI));
}

// For ByName, out must already hold an element, because a match is written into out->first();
// walkProfile sees to that. The other readers append one new record per mode.
void readGroup(const QDomElement& group, commutils::ProfileReader reader, const QString& arg,
               Qt::CaseSensitivity cs, QList<TestMode>* out)
{
    for (QDomNode n = group.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!sameName(n, "test_mode", cs))
            continue;
        const QDomElement e = n.toElement();
        if (reader == commutils::ProfileReader::ByName) {
            // The name must match exactly, case included. The loop goes on after a hit, so among
            // modes of the same name the last one's attributes stand.
            if (e.attribute(QStringLiteral("name")) != arg)
                continue;
            readMode(e, reader, cs, out->first());
        } else {
            TestMode m;
            readMode(e, reader, cs, m);
            out->append(m);
        }
    }
}

// Opens the profile; false with ok and msg filled on failure.
bool openProfile(QDomDocument* doc, bool* ok, QString* msg)
{
    ++s_profileOpens;
    const QString path = CUICommUtils::getTestModeProfName();
    const commutils::Load l = commutils::loadXml(path, doc);
    if (l == commutils::Load::Ok)
        return true;
    if (ok)
        *ok = false;
    if (msg)
        *msg = commutils::loadMessage(l, path);
    return false;
}

// Opens and walks the profile; false on any failure, ok and msg filled.
bool readProfile(commutils::ProfileReader reader, const QString& arg, QList<TestMode>* out, bool* ok, QString* msg)
{
    QDomDocument doc;
    if (!openProfile(&doc, ok, msg))
        return false;
    // The walk fails only for a document without KOVA_BOARD, and before it adds anything to out.
    // This case is reported through ok alone; msg keeps its earlier text.
    if (!commutils::walkProfile(doc, reader, arg, out)) {
        if (ok)
            *ok = false;
        return false;
    }
    // Success does not touch ok. Of the public readers only getTestMode sets it to true, so
    // callers of the others should start with true.
    return true;
}

}  // namespace

namespace commutils {

// Goes from the root through KOVA_BOARD, each BOARD and its first test_info to the test groups,
// and leaves the modes to readGroup. Finding no matching board, group or mode still returns true,
// with nothing appended except the blank ByName record.
bool walkProfile(const QDomDocument& doc, ProfileReader reader, const QString& arg, QList<TestMode>* out)
{
    const QDomElement kova = doc.documentElement().firstChildElement(QStringLiteral("KOVA_BOARD"));
    if (kova.isNull())
        return false;
    // readGroup writes a ByName match into the first element, so one must exist beforehand. If no
    // mode matches, this blank record is the result.
    if (reader == ProfileReader::ByName && out->isEmpty())
        out->append(TestMode());
    const Qt::CaseSensitivity cs = reader == ProfileReader::ByGroup ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (QDomNode b = kova.firstChild(); !b.isNull(); b = b.nextSibling()) {
        if (!sameName(b, "BOARD", cs))
            continue;
        // The BySn filter is a prefix test that ignores case: arg "ab1" accepts the sn "AB12" but
        // not "AB2". An empty arg accepts every board.
        const QDomElement boardEl = b.toElement();
        // Every text, an absent one too, begins with the empty text.
        if (reader == ProfileReader::BySn && !arg.isEmpty() &&
            !boardEl.attribute(QStringLiteral("sn")).startsWith(arg, Qt::CaseInsensitive))
            continue;
        const QDomElement info = boardEl.firstChildElement(QStringLiteral("test_info"));
        if (info.isNull())
            continue;
        // Only ByGroup looks at all groups of a board. The other readers take the first test_group
        // and ignore any that follow it.
        if (reader != ProfileReader::ByGroup) {
            const QDomElement group = info.firstChildElement(QStringLiteral("test_group"));
            if (!group.isNull())
                readGroup(group, reader, arg, cs, out);
            continue;
        }
        for (QDomNode g = info.firstChild(); !g.isNull(); g = g.nextSibling())
            if (sameName(g, "test_group", cs) &&
                g.toElement().attribute(QStringLiteral("name")).compare(arg, Qt::CaseInsensitive) == 0)
                readGroup(g.toElement(), reader, arg, cs, out);
    }
    return true;
}

// Fails only when desktop/utilities is not there; an empty utilities element is a success with no
// entries. With loadIcons false no file is read and no pixmap is loaded, so the walk depends on
// the document alone.
bool walkUtilities(const QDomDocument& doc, bool loadIcons, QList<UtilityInfo>* out)
{
    const QDomElement desktop = doc.documentElement().firstChildElement(QStringLiteral("desktop"));
    const QDomElement utilities = desktop.firstChildElement(QStringLiteral("utilities"));
    if (utilities.isNull())
        return false;
    for (QDomNode n = utilities.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!sameName(n, "item", Qt::CaseInsensitive))
            continue;
        const QDomElement e = n.toElement();
        UtilityInfo u;
        u._utilID = UtilityID(e.attribute(QStringLiteral("id")).toInt(nullptr, 10));
        u._name = e.attribute(QStringLiteral("name"));
        u._command = e.attribute(QStringLiteral("path"));
        u._args = e.attribute(QStringLiteral("args"));
        u._wndName = e.attribute(QStringLiteral("wnd_name"));
        if (loadIcons)
            u._icon = loadIcon(e.attribute(QStringLiteral("icon")));
        u._bIsInner = false;
        out->append(u);
    }
    return true;
}

QPixmap loadIcon(const QString& path)
{
    if (path.isEmpty())
        return QPixmap();
    QByteArray bytes;
    if (readSmallFile(path, &bytes) != Load::Ok)
        return QPixmap();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the image header, before any pixels are decoded, so an oversized picture
    // is turned away without allocating its memory. 1024 x 1024 still passes, 1025 x 16 does not.
    const QSize size = reader.size();
    // A size the header does not give is not trusted either.
    if (!size.isValid() || size.width() > kMaxIconSide || size.height() > kMaxIconSide)
        return QPixmap();
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

namespace testing {
void resetTestModeCache()
{
    s_testModeList.clear();
    s_bIsLoaded = false;
}
int profileOpenCount() { return s_profileOpens; }
}  // namespace testing

}  // namespace commutils

// ok is written only on failure, so the caller should preset it to true. A file that loads but has
// no utilities element clears ok and leaves msg as it was.
QList<UtilityInfo> CUICommUtils::getAllUtilities(bool* ok, QString* msg)
{
    QList<UtilityInfo> list;
    const QString path = getConfPath() + QStringLiteral("/lm700s-desktop.xml");
    QDomDocument doc;
    const commutils::Load l = commutils::loadXml(path, &doc);
    if (l != commutils::Load::Ok) {
        if (ok)
            *ok = false;
        if (msg)
            *msg = commutils::loadMessage(l, path);
        return list;
    }
    if (!commutils::walkUtilities(doc, true, &list) && ok)
        *ok = false;
    return list;
}

// ok tells whether the profile could be read, not whether modeName was found: an unknown name
// gives ok true and a blank TestMode, so check the record's name as well.
TestMode CUICommUtils::getTestMode(const QString& modeName, bool* ok, QString* msg)
{
    QList<TestMode> one;
    if (!readProfile(commutils::ProfileReader::ByName, modeName, &one, ok, msg))
        return TestMode();
    if (ok)
        *ok = true;
    return one.first();
}

// Appends to modeList without clearing it, so earlier entries stay. A group name that matches
// nothing still returns true.
bool CUICommUtils::getTestModeByGroup(const QString& groupName, QList<TestMode>& modeList, QString* msg)
{
    return readProfile(commutils::ProfileReader::ByGroup, groupName, &modeList, nullptr, msg);
}

// Once the cache is loaded, ok and msg are not touched at all, and later changes to the profile go
// unseen until resetTestModeCache runs.
QList<TestMode> CUICommUtils::getAllTestMode(bool* ok, QString* msg)
{
    if (s_bIsLoaded)
        return s_testModeList;
    s_testModeList.clear();
    if (!readProfile(commutils::ProfileReader::All, QString(), &s_testModeList, ok, msg)) {
        s_testModeList.clear();
        return s_testModeList;
    }
    // Set only after a complete read, so a failed one is tried again on the next call.
    s_bIsLoaded = true;
    return s_testModeList;
}

QList<TestMode> CUICommUtils::getTestModes(const QString& sn, bool* ok, QString* msg)
{
    QList<TestMode> list;
    if (!readProfile(commutils::ProfileReader::BySn, sn, &list, ok, msg))
        return QList<TestMode>();
    return list;
}

// Takes the id from getModuleID, such as "wem5" from a line "valid:wem5", and returns the name of
// the first mode whose module id equals it in any case. No id, no match and an unreadable profile
// all give an empty text.
QString CUICommUtils::getValidModeName()
{
    bool ok = false;
    const QString id = getModuleID(ok);
    if (!ok)
        return QString();
    for (const TestMode& m : getAllTestMode())
        if (m.moduleId.compare(id, Qt::CaseInsensitive) == 0)
            return m.name;
    return QString();
}

// The steps run from plain table names to names that depend on the automation flag, a mark file or
// the plugged module. A type that none of them knows gives an empty text.
QString CUICommUtils::appType2ModeName(eTestAppType type)
{
    const struct {
        eTestAppType type;
        const char* name;
    } fixed[] = {
        {APP_TYPE_SDH10G, "10G_SDH"},         {APP_TYPE_SDH2G5, "2G5_SDH"},
        {APP_TYPE_ETH10G, "10G_ETHER"},       {APP_TYPE_ETH1GE, "1GE_ETHER"},
        {APP_TYPE_FC124G, "124G_FIBER"},      {APP_TYPE_FC810G, "810G_FIBER"},
        {APP_TYPE_OTUXE, "OTUX"},             {APP_TYPE_ODU0, "ODU0"},
        {APP_TYPE_CPRI, "CPRIUN"},            {APP_TYPE_OTDR, "OTDR"},
        {APP_TYPE_OPM, "OPM"},                {APP_TYPE_OLS, "OLS"},
        {APP_TYPE_VFL, "VFL"},                {APP_TYPE_OSA, "OSA"},
        {APP_TYPE_OTHER17, commutils::kOther17Mode1}, {APP_TYPE_CPRIL1, "CPRIL1"},
        {APP_TYPE_CPRIL2, "CPRIL2"},          {APP_TYPE_1PPS, "1PPS"},
        {APP_TYPE_C37_94, "C37_94"},          {APP_TYPE_C37_94MON, "C37_94MON"},
        {APP_TYPE_CODIR, "CODIR"},            {APP_TYPE_OTHER28, commutils::kOther28Mode1},
        {APP_TYPE_OTHER29, commutils::kOther29Mode1}, {APP_TYPE_CFP2_OTU3, "CFP2_OTU3"},
        {APP_TYPE_CFP2_OTU4, "CFP2_OTU4"},    {APP_TYPE_CFP2_SDH, "CFP2_SDH2G5"},
        {APP_TYPE_CFP2_OTUXE, "CFP2_OTUXE"},  {APP_TYPE_CFP2_ODU0, "CFP2_ODU0"},
        {APP_TYPE_CFP2_FIBER, "CFP2_FIBER"},  {APP_TYPE_CFP2_SDH_OTU3, "CFP2_SDHOTU3"},
        {APP_TYPE_CFP2_SDH_OTU4, "CFP2_SDHOTU4"}, {APP_TYPE_PTPTHROUGH, "PTPTHROUGH"},
        {APP_TYPE_LAYER4, "LAYER4"},
    };
    for (const auto& f : fixed)
        if (f.type == type)
            return QLatin1String(f.name);
    // The CFP2 Ethernet types: the automation flag picks the "_AUTO_PRO" names.
    const struct {
        eTestAppType type;
        const char* base;
    } cfp2[] = {
        {APP_TYPE_CFP2_100GE, "CFP2_100GE_ETHER"},
        {APP_TYPE_CFP2_40GE, "CFP2_40GE_ETHER"},
        {APP_TYPE_CFP2_10GE, "CFP2_10GE_ETHER"},
    };
    // With the flag set, APP_TYPE_CFP2_40GE gives "CFP2_40GE_ETHER_AUTO_PRO"; without it,
    // "CFP2_40GE_ETHER".
    for (const auto& c : cfp2)
        if (c.type == type)
            return QLatin1String(c.base) + (GetAutoScriptFlag() ? QStringLiteral("_AUTO_PRO") : QString());
    // Two conditions shape this name: the mark file picks T or X, then the flag adds its suffix.
    // Mark and flag together give "CFP2_1GE_ETHER_T_AUTO_PRO".
    if (type == APP_TYPE_CFP2_1GE) {
        const QString base = commutils::unitExists(kRj45Mark) ? QStringLiteral("CFP2_1GE_ETHER_T") : QStringLiteral("CFP2_1GE_ETHER_X");
        return base + (GetAutoScriptFlag() ? QStringLiteral("_AUTO_PRO") : QString());
    }
    if (type == APP_TYPE_WEMJUX)
        return getValidModeName();
    return QString();
}
