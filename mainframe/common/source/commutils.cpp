/*
 * Picks the UI language from the platform settings file and maps it to a font and a translation
 * file. getLanguageCode() loads the bytes, languageOfSettings() finds the attribute in the XML,
 * and toLangCode() matches it against kLanguages; getLangFont() and langFileName() go from a code
 * back to its row through rowOf(). The tables are constant and nothing is cached, so the calls
 * need no order.
 */
#include "commutils.h"

#include <QDebug>
#include <QDomDocument>

#include "commutils_io.h"

namespace {

struct LanguageRow {
    LanguageCode code;
    const char* type;
    const char* file;
    const char* family;
    int pixelSize;
    bool bold;
};

// The table of languages, in the order the settings texts are matched.
const LanguageRow kLanguages[] = {
    {LANGUAGE_ENGLISH, "en", "shdsl_en.qm", "Arial", 15, true},
    {LANGUAGE_CHINESE, "zh_CN", "shdsl_zh_CN.qm", "WenQuanYi Micro Hei", 16, false},
    {LANGUAGE_GERMAN, "ge", "shdsl_ge.qm", "Arial", 15, false},
    {LANGUAGE_FRENCH, "fr", "shdsl_fr.qm", "Arial", 15, true},
    {LANGUAGE_JAPANESE, "ja", "shdsl_ja.qm", "Arial Unicode MS", 15, false},
    {LANGUAGE_HUNGARIAN, "hu", "shdsl_hu.qm", "Arial", 15, false},
    {LANGUAGE_RUSSIAN, "ru", "shdsl_ru.qm", "Segoe UI", 16, false},
    {LANGUAGE_ITALIAN, "it", "shdsl_it.qm", "Arial", 15, false},
    {LANGUAGE_KOREAN, "kr", "shdsl_en.qm", "NanumGothic", 15, false},
    {LANGUAGE_PORTUGUESE, "pt", "shdsl_en.qm", "Arial", 15, true},
};
// Any other code.
const LanguageRow kOther = {LANGUAGE_END, "", "shdsl_en.qm", "Arial", 15, true};

// A code without a row, such as LANGUAGE_BEGIN, gets kOther, so callers use the result unchecked;
// it refers to static data and stays valid.
const LanguageRow& rowOf(LanguageCode code)
{
    for (const LanguageRow& r : kLanguages)
        if (r.code == code)
            return r;
    return kOther;
}

}  // namespace

QString CUICommUtils::getConfPath()
{
    return QStringLiteral("/home/root/.lm700s");
}

LanguageCode CUICommUtils::toLangCode(const QString& text)
{
    for (const LanguageRow& r : kLanguages)
        if (text.compare(QLatin1String(r.type), Qt::CaseInsensitive) == 0)
            return r.code;
    return LANGUAGE_ENGLISH;
}

LanguageCode CUICommUtils::languageOfSettings(const QByteArray& xml, bool* parsed)
{
    QDomDocument doc;
    const bool ok = doc.setContent(xml);
    if (parsed)
        *parsed = ok;
    // A null text matches no row, so toLangCode() falls through to English.
    if (!ok)
        return toLangCode(QString());
    QDomElement language = doc.documentElement().firstChildElement(QStringLiteral("language"));
    if (language.isNull())
        return LANGUAGE_ENGLISH;
    // A missing attribute reads as an empty string and also ends in English.
    return toLangCode(language.attribute(QStringLiteral("type")));
}

LanguageCode CUICommUtils::getLanguageCode()
{
    const QString path = getConfPath() + QStringLiteral("/lm700s-settings.xml");
    QByteArray xml;
    const commutils::Load l = commutils::readSmallFile(path, &xml);
    if (l == commutils::Load::CannotOpen) {
        qDebug().noquote() << QStringLiteral("getLanguageCode: File: %1 can not open.").arg(path);
        return toLangCode(QString());
    }
    // Stays false when the load itself gave CannotParse, so an oversized file is logged like
    // malformed XML.
    bool parsed = false;
    LanguageCode code = l == commutils::Load::Ok ? languageOfSettings(xml, &parsed) : LANGUAGE_ENGLISH;
    if (!parsed)
        qDebug().noquote() << QStringLiteral("getLanguageCode: File: %1 can not parse.").arg(path);
    return code;
}

QFont CUICommUtils::getLangFont(LanguageCode code)
{
    const LanguageRow& r = rowOf(code);
    QFont font;
    // Steers Qt to a sans-serif substitute where the family is not installed.
    font.setStyleHint(QFont::SansSerif);
    font.setFamily(QLatin1String(r.family));
    font.setPixelSize(r.pixelSize);
    if (r.bold)
        font.setBold(true);
    return font;
}

QString CUICommUtils::langFileName(LanguageCode code)
{
    return QLatin1String(rowOf(code).file);
}
