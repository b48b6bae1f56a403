/*
 * Asks the user for a text through an on-screen keypad and decides which texts each keypad type
 * accepts. The accessKeyPad() overloads all end in run(), which takes the answer from a scripted
 * function, else from an environment variable, else from a modal dialog. A cancel returns the text
 * passed in, so only the accepted flag tells it from an unchanged OK. The dialog picks its keys by
 * type and enables OK only while isAcceptable() passes the text; the other two sources skip that
 * check.
 */
#include "ckeypadfactory.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "ckeypaddialog.h"

namespace {

// One for the whole process. While it is empty, as at first, run() goes on to the environment and
// the dialog.
CKeyPadFactory::ScriptedAnswer& scripted()
{
    static CKeyPadFactory::ScriptedAnswer answer;
    return answer;
}

bool allOf(const QString& text, const char* set)
{
    for (QChar c : text) {
        // Codes above 127 are refused before the conversion, because toLatin1() gives 0 for
        // characters it cannot express and strchr() finds 0 at the end of every set. An empty text
        // passes, so callers that need content test for it.
        if (c.unicode() > 127 || !std::strchr(set, c.toLatin1()))
            return false;
    }
    return true;
}

bool isNumber(const QString& text, int min, int max)
{
    // Only one leading minus is skipped, so "--5" fails, and so does "+5". A lone "-" passes here
    // but fails the conversion below.
    if (text.isEmpty() || !allOf(text.mid(text.startsWith('-') ? 1 : 0), "0123456789"))
        return false;
    bool ok = false;
    // Read as 64 bits so that 3000000000 is compared with the bounds instead of wrapping; a number
    // too long even for that clears ok.
    const qlonglong v = text.toLongLong(&ok, 10);
    return ok && v >= min && v <= max;
}

bool isDottedQuad(const QString& text)
{
    // Empty parts are kept, so "1.2.3." gives four parts and fails on the last one. Leading zeros
    // are allowed and read as decimal: "010" is 10.
    const QStringList parts = text.split('.');
    if (parts.size() != 4)
        return false;
    for (const QString& p : parts) {
        if (p.isEmpty() || p.size() > 3 || !allOf(p, "0123456789") || p.toInt() > 255)
            return false;
    }
    return true;
}

bool isFileName(const QString& text, int min, int max)
{
    // For file names min and max are lengths. A negative min, such as the INT_MIN of the overloads
    // without a range, sets no least length, so an empty name passes.
    const int lo = min < 0 ? 0 : min;
    if (text.size() < lo || text.size() > max)
        return false;
    // Refusing a leading dot rules out "." and ".." as well as hidden names.
    if (!text.isEmpty() && (text.front() == '.' || text.front().isSpace()))
        return false;
    for (QChar c : text) {
        // Covers the path separators and the other characters Windows forbids in names.
        if (c.category() == QChar::Other_Control || QStringLiteral("/\\:*?\"<>|").contains(c))
            return false;
    }
    return true;
}

bool isPrintable(const QString& text)
{
    for (QChar c : text) {
        if (!c.isPrint())
            return false;
    }
    return true;
}

QString run(const QString& title, const QString& text, CKeyPadFactory::KeyPadType type, int min,
            int max, QWidget* parent, bool* accepted)
{
    // Stays empty on a cancel, which keeps that apart from an accepted empty text.
    std::optional<QString> answer;
    if (scripted()) {
        // A scripted answer wins over the environment. There, any value but the two words opens
        // the dialog as usual.
        answer = scripted()(title, text, type, min, max);
    } else if (const char* automatic = std::getenv("CKEYPAD_AUTO");
               automatic && (!std::strcmp(automatic, "accept") || !std::strcmp(automatic, "cancel"))) {
        if (!std::strcmp(automatic, "accept"))
            answer = text;
    } else {
        CKeyPadDialog dialog(title, text, type, min, max, parent);
        if (dialog.exec() == QDialog::Accepted)
            answer = dialog.text();
    }
    if (accepted)
        *accepted = answer.has_value();
    return answer.value_or(text);
}

}  // namespace

QString CKeyPadFactory::accessKeyPad(const QString& title, const QString& text, KeyPadType type,
                                     QWidget* parent)
{
    // Without a range a number must still fit an int.
    return run(title, text, type, INT_MIN, INT_MAX, parent, nullptr);
}

QString CKeyPadFactory::accessKeyPad(const QString& title, const QString& text, KeyPadType type,
                                     int min, int max, QWidget* parent)
{
    return run(title, text, type, min, max, parent, nullptr);
}

QString CKeyPadFactory::accessKeyPad(const QString& title, const QString& text, KeyPadType type,
                                     QWidget* parent, bool* accepted)
{
    return run(title, text, type, INT_MIN, INT_MAX, parent, accepted);
}

QString CKeyPadFactory::accessKeyPad(const QString& title, const QString& text, KeyPadType type,
                                     int min, int max, QWidget* parent, bool* accepted)
{
    return run(title, text, type, min, max, parent, accepted);
}

bool CKeyPadFactory::isAcceptable(const QString& text, KeyPadType type, int min, int max)
{
    // The bounds matter only to the number and file name types.
    switch (type) {
    case HexKeyPad:
        return !text.isEmpty() && allOf(text, "0123456789abcdefABCDEF");
    case BinKeyPad:
        return !text.isEmpty() && allOf(text, "01");
    case NumKeyPad:
        return isNumber(text, min, max);
    case IPv4KeyPad:
        return isDottedQuad(text);
    case FileNameKeyPad:
        return isFileName(text, min, max);
    case GenKeyPad:
    case EndKeyPad:
        break;
    }
    return isPrintable(text);
}

void CKeyPadFactory::setScriptedAnswer(ScriptedAnswer answer)
{
    scripted() = std::move(answer);
}

// ---------------------------------------------------------------------------

namespace {

// The text to insert travels as a property because a label can differ from it, as on the space
// bar.
const char* const kKeyText = "keyText";

QStringList keysOf(const char* chars)
{
    QStringList keys;
    for (const char* c = chars; *c; ++c)
        keys << QString(QChar::fromLatin1(*c));
    return keys;
}

}  // namespace

CKeyPadDialog::CKeyPadDialog(const QString& title, const QString& text,
                             CKeyPadFactory::KeyPadType type, int min, int max, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_type(type)
    , m_min(min)
    , m_max(max)
{
    setModal(true);
    setObjectName("CKeyPad");
    auto* layout = new QVBoxLayout(this);
    m_title = new QLabel(title, this);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    layout->addWidget(m_title);
    m_edit = new QLineEdit(text, this);
    m_edit->setObjectName("keypadEdit");
    // With the old text selected, the first key pressed replaces it; moving the cursor first keeps
    // it for editing.
    m_edit->selectAll();
    layout->addWidget(m_edit);

    auto* grid = new QGridLayout;
    int row = 0;
    switch (type) {
    case CKeyPadFactory::NumKeyPad:
        addKeyRow(grid, row++, keysOf("789"));
        addKeyRow(grid, row++, keysOf("456"));
        addKeyRow(grid, row++, keysOf("123"));
        // The minus key appears only when the range reaches below zero.
        addKeyRow(grid, row++, min < 0 ? keysOf("-0") : keysOf("0"));
        break;
    case CKeyPadFactory::HexKeyPad:
        addKeyRow(grid, row++, keysOf("01234567"));
        addKeyRow(grid, row++, keysOf("89ABCDEF"));
        break;
    case CKeyPadFactory::BinKeyPad:
        addKeyRow(grid, row++, keysOf("01"));
        break;
    case CKeyPadFactory::IPv4KeyPad:
        addKeyRow(grid, row++, keysOf("789"));
        addKeyRow(grid, row++, keysOf("456"));
        addKeyRow(grid, row++, keysOf("123"));
        addKeyRow(grid, row++, keysOf("0."));
        break;
    case CKeyPadFactory::FileNameKeyPad:
        addKeyRow(grid, row++, keysOf("1234567890"));
        addKeyRow(grid, row++, keysOf("qwertyuiop"));
        addKeyRow(grid, row++, keysOf("asdfghjkl"));
        addKeyRow(grid, row++, keysOf("zxcvbnm-_."));
        addKeyRow(grid, row++, {" "});
        break;
    case CKeyPadFactory::GenKeyPad:
    case CKeyPadFactory::EndKeyPad:
        addKeyRow(grid, row++, keysOf("1234567890"));
        addKeyRow(grid, row++, keysOf("qwertyuiop"));
        addKeyRow(grid, row++, keysOf("asdfghjkl@"));
        addKeyRow(grid, row++, keysOf("zxcvbnm-_."));
        addKeyRow(grid, row++, {"/", ":", ",", " "});
        break;
    }
    // Editing keys, then the two that close the keypad.
    auto* back = new QPushButton(tr("Back"), this);
    back->setObjectName("keypadBack");
    connect(back, &QPushButton::clicked, m_edit, &QLineEdit::backspace);
    auto* clear = new QPushButton(tr("Clear"), this);
    clear->setObjectName("keypadClear");
    connect(clear, &QPushButton::clicked, m_edit, &QLineEdit::clear);
    m_ok = new QPushButton(tr("OK"), this);
    m_ok->setObjectName("keypadOk");
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName("keypadCancel");
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(grid);
    auto* bottom = new QHBoxLayout;
    // Only these types have letters in both cases, as the hex keys are capitals already. For the
    // others m_shift stays null, which onKey() tests.
    if (type == CKeyPadFactory::FileNameKeyPad || type == CKeyPadFactory::GenKeyPad
        || type == CKeyPadFactory::EndKeyPad) {
        m_shift = new QPushButton(tr("Shift"), this);
        m_shift->setObjectName("keypadShift");
        m_shift->setCheckable(true);
        // A key that took the focus would draw it away from the edit field.
        m_shift->setFocusPolicy(Qt::NoFocus);
        m_shift->setMinimumHeight(40);
        bottom->addWidget(m_shift);
    }
    for (QPushButton* b : {back, clear, m_ok, m_cancel}) {
        b->setMinimumHeight(40);
        bottom->addWidget(b);
    }
    layout->addLayout(bottom);

    connect(m_edit, &QLineEdit::textChanged, this, &CKeyPadDialog::onTextChanged);
    // The starting text was set before the connection, so OK gets its first state by hand.
    onTextChanged();
}

void CKeyPadDialog::addKeyRow(QGridLayout* grid, int row, const QStringList& keys)
{
    // Columns advance by span: in the row "/", ":", ",", space, the first three take columns 0 to
    // 2 and the space bar 3 to 6.
    int column = 0;
    for (const QString& k : keys) {
        auto* key = new QPushButton(k == " " ? tr("Space") : k, this);
        key->setObjectName("key_" + k);
        key->setProperty(kKeyText, k);
        key->setFocusPolicy(Qt::NoFocus);
        connect(key, &QPushButton::clicked, this, &CKeyPadDialog::onKey);
        // Sized for a finger on the 800 x 480 screen; the space bar is wide.
        const int span = k == " " ? 4 : 1;
        key->setMinimumSize(52 * span, 40);
        key->setMaximumHeight(40);
        // Ignoring the width hint lets the keys share the row by the grid, whatever their labels,
        // down to the minimum set above.
        key->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        grid->addWidget(key, row, column, 1, span);
        column += span;
    }
}

QString CKeyPadDialog::text() const
{
    return m_edit->text();
}

void CKeyPadDialog::onKey()
{
    // All keys share this slot, so the sender tells which one was pressed; a direct call has none
    // and does nothing.
    auto* key = qobject_cast<QPushButton*>(sender());
    if (!key)
        return;
    QString text = key->property(kKeyText).toString();
    // Shift stays down until pressed again. Digits and signs have no capital and go in unchanged.
    if (m_shift && m_shift->isChecked())
        text = text.toUpper();
    // Goes in at the cursor, replacing any selection.
    m_edit->insert(text);
}

void CKeyPadDialog::onTextChanged()
{
    // Runs for text from the keys, Back, Clear or a real keyboard alike. An unfinished entry such
    // as "192.168" therefore keeps OK disabled until it is complete.
    m_ok->setEnabled(CKeyPadFactory::isAcceptable(m_edit->text(), m_type, m_min, m_max));
}
