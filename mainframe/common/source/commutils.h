// The chassis's shared settings utilities. Of them this program uses the
// language functions: the UI language chosen in the platform settings file,
// its translation file and its application font.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QString>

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

class CUICommUtils {
public:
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
};
