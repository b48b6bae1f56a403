// A translator with a few German texts, for tests of what the pages do with
// translated names (a profile shown under a translated name, reserved names in
// two languages). Install it with QCoreApplication::installTranslator.
#pragma once

#include <QTranslator>

namespace b500test {

class GermanTestTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    // "Last configuration" -> "Letzte Konfiguration", "Delete" -> "Löschen",
    // in every context; everything else stays untranslated.
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

}  // namespace b500test
