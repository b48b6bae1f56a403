// The chassis soft keypad: a modal dialog that edits one text on the touch
// screen and hands it back.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

class CKeyPadFactory {
public:
    enum KeyPadType {
        GenKeyPad = 0,       // any printable character
        HexKeyPad = 1,       // 0-9, A-F
        BinKeyPad = 2,       // 0 and 1
        NumKeyPad = 3,       // a whole number within [min, max]
        IPv4KeyPad = 4,      // a dotted quad
        FileNameKeyPad = 5,  // a file name of min..max characters
        EndKeyPad = 6,
    };

    CKeyPadFactory() = delete;

    // Shows the keypad titled `title` with `text` prefilled and returns the
    // confirmed text. Cancel returns `text` unchanged, so a caller that reads
    // only the result keeps its value; the forms with `accepted` also say
    // whether the user confirmed. Without a range the bounds are INT_MIN and
    // INT_MAX; a file-name keypad never takes fewer than 0 characters.
    static QString accessKeyPad(const QString& title, const QString& text, KeyPadType type,
                                QWidget* parent = nullptr);
    static QString accessKeyPad(const QString& title, const QString& text, KeyPadType type,
                                int min, int max, QWidget* parent = nullptr);
    static QString accessKeyPad(const QString& title, const QString& text, KeyPadType type,
                                QWidget* parent, bool* accepted);
    static QString accessKeyPad(const QString& title, const QString& text, KeyPadType type,
                                int min, int max, QWidget* parent, bool* accepted);

    // Whether `text` is a value the keypad of that type and range would let
    // the user confirm.
    static bool isAcceptable(const QString& text, KeyPadType type, int min, int max);

    // Test hooks: while an answer function is set, every keypad request goes
    // to it and returns at once, showing nothing; std::nullopt stands for
    // Cancel. Without one, the environment variable CKEYPAD_AUTO=accept or
    // CKEYPAD_AUTO=cancel confirms or cancels the prefilled text at once (for
    // runs of a whole program). Otherwise the dialog is shown.
    using ScriptedAnswer = std::function<std::optional<QString>(
        const QString& title, const QString& text, KeyPadType type, int min, int max)>;
    static void setScriptedAnswer(ScriptedAnswer answer);
};
