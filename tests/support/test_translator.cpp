/*
 * Compares the source text with two fixed strings and returns a null QString for the rest, which
 * Qt takes as "no translation here".
 */
#include "test_translator.h"

#include <cstring>

namespace b500test {

QString GermanTestTranslator::translate(const char*, const char* sourceText, const char*, int) const
{
    if (!sourceText)
        return QString();
    if (std::strcmp(sourceText, "Last configuration") == 0)
        return QString::fromUtf8("Letzte Konfiguration");
    if (std::strcmp(sourceText, "Delete") == 0)
        return QString::fromUtf8("L\xc3\xb6schen");
    return QString();
}

}  // namespace b500test
