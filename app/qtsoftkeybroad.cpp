/*
 * Builds the on-screen keyboard and runs its keys. Typing goes into a private input line, and only
 * Apply writes the result to the widget that asked for it. Character keys pass through one signal
 * mapper to slotButtonClicked, which inserts the key's object name, while editing keys have a slot
 * each. Shift and Symbol change m_kbMode and let resetKeyButton rename the letter keys from
 * g_CharList, so a key's object name is both its state and its output.
 */
#include "qtsoftkeybroad.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalMapper>
#include <QTextEdit>
#include <QTimer>

QStringList g_CharList;

namespace {

const char* const kLower[26] = {"q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "a", "s", "d",
                                "f", "g", "h", "j", "k", "l", "z", "x", "c", "v", "b", "n", "m"};
// Position decides the key: entry 5, the doubled ampersand, sits where lower case has "y". No
// caption may occur twice in the three blocks, and "@" and "." must stay out, because
// resetKeyButton finds keys by caption.
const char* const kSymbol[26] = {"!", "#", "$", "%", "^", "&&", "*", "(", ")", "_", "+", "=", ":",
                                 ";", "\"", "'", ",", "~", "-", "<", ">", "?", "\\", "/", "|", "`"};

// Appends the blocks in the order that the offsets 0, 26 and 52 in resetKeyButton depend on. The
// list is global, so a second keyboard finds it filled and must not append again.
void fillCharList()
{
    if (!g_CharList.isEmpty())
        return;
    for (const char* c : kLower)
        g_CharList << QString::fromLatin1(c);
    for (const char* c : kSymbol)
        g_CharList << QString::fromLatin1(c);
    for (const char* c : kLower)
        g_CharList << QString::fromLatin1(c).toUpper();
}

const char* const kStyleSheet =
    " QPushButton{color:black;background:lightGray;border:2px groove gray;border-radius:10px;padding:2px 4px;}"
    " QPushButton:hover{color:black;background:darkGray;border:2px groove gray;border-radius:10px;padding:2px 4px;}"
    " QPushButton:pressed{color:black;background:gray;border:2px groove gray;border-radius:10px;padding:2px 4px;}";

const int kPitch = 58;  // a 56-pixel key and a 2-pixel gap

}  // namespace

SKBProxyStyle::SKBProxyStyle() : QProxyStyle()
{
}

SKBProxyStyle::~SKBProxyStyle() = default;

int SKBProxyStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returnData) const
{
    // The alternative, RSIP_OnMouseClickAndAlreadyFocused, would ignore the first click into a
    // field that does not have the focus yet.
    if (hint == QStyle::SH_RequestSoftwareInputPanel)
        return QStyle::RSIP_OnMouseClick;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

// Lays out a fixed 600 x 450 dialog. Order matters: captions before the letter keys, all character
// keys before the mapper loop, and the preview button last, so that it is stacked above the keys
// it covers.
QtSoftKeybroad::QtSoftKeybroad(QObject* inputContext, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    Q_UNUSED(inputContext);
    setStyleSheet(QString::fromLatin1(kStyleSheet));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(99, 93, 132));
    setPalette(pal);
    QFont keyFont(QStringLiteral("Times"), 15, QFont::Bold, false);
    setGeometry(100, 15, 600, 450);

    m_pApplyButton = new QPushButton(QStringLiteral("Apply"), this);
    m_pApplyButton->setObjectName(QStringLiteral("m_pApplyButton"));
    m_pApplyButton->setGeometry(503, 380, 76, 56);
    m_pApplyButton->setFocusPolicy(Qt::NoFocus);
    // Enter in the input line goes on to the dialog, whose default button
    // applies; name it, since the focus chain would not pick it here.
    m_pApplyButton->setDefault(true);
    fillCharList();

    m_pTitleLineEdit = new QLineEdit(QStringLiteral("Title"), this);
    m_pTitleLineEdit->setObjectName(QStringLiteral("m_pTitleLineEdit"));
    m_pTitleLineEdit->setGeometry(4, 4, 592, 36);
    m_pTitleLineEdit->setFrame(false);
    m_pTitleLineEdit->setReadOnly(true);
    m_pTitleLineEdit->setFocusPolicy(Qt::NoFocus);
    m_pTitleLineEdit->setFont(keyFont);

    m_pInputLineEdit = new QLineEdit(this);
    m_pInputLineEdit->setObjectName(QStringLiteral("m_pInputLineEdit"));
    m_pInputLineEdit->setGeometry(4, 34, 592, 46);
    m_pInputLineEdit->setFrame(false);
    m_pInputLineEdit->setAlignment(Qt::AlignRight);
    m_pInputLineEdit->setFont(keyFont);

    for (int i = 0; i < 10; ++i)
        makeKey(QString::number(i), QString::number(i), QRect(10 + kPitch * i, 90, 56, 56));
    for (int i = 0; i < 10; ++i)
        makeKey(g_CharList[i], g_CharList[i], QRect(10 + kPitch * i, 148, 56, 56));
    for (int i = 0; i < 9; ++i)
        makeKey(g_CharList[10 + i], g_CharList[10 + i], QRect(39 + kPitch * i, 206, 56, 56));
    m_pShiftButton = new QPushButton(QStringLiteral("Shift"), this);
    m_pShiftButton->setObjectName(QStringLiteral("Shift"));
    m_pShiftButton->setGeometry(29, 264, 66, 56);
    m_pSymbolButton = new QPushButton(QStringLiteral("Symbol"), this);
    m_pSymbolButton->setObjectName(QStringLiteral("Symbol"));
    m_pSymbolButton->setGeometry(29, 322, 66, 56);
    // Entries 19 to 25: the last key starts at 97 + 58 * 6 = 445 and ends at 501, two pixels
    // before Enter.
    for (int i = 0; i < 7; ++i)
        makeKey(g_CharList[19 + i], g_CharList[19 + i], QRect(97 + kPitch * i, 264, 56, 56));
    makeEditKey(QStringLiteral("Enter"), QRect(503, 264, 76, 56), SLOT(slotEnterButtonClicked()));
    makeEditKey(QStringLiteral("Del"), QRect(97, 322, 56, 56), SLOT(slotDelButtonClicked()));
    makeKey(QStringLiteral("@"), QStringLiteral("@"), QRect(155, 322, 56, 56));
    makeKey(QStringLiteral("."), QStringLiteral("."), QRect(213, 322, 56, 56));
    makeEditKey(QStringLiteral("Del All"), QRect(271, 322, 56, 56), SLOT(slotDelAllButtonClicked()));
    makeEditKey(QStringLiteral("Up"), QRect(387, 322, 56, 56), SLOT(slotUpButtonClicked()));
    makeEditKey(QStringLiteral("Left"), QRect(329, 380, 56, 56), SLOT(slotLeftButtonClicked()));
    makeEditKey(QStringLiteral("Down"), QRect(387, 380, 56, 56), SLOT(slotDownButtonClicked()));
    makeEditKey(QStringLiteral("Right"), QRect(445, 380, 56, 56), SLOT(slotRightButtonClicked()));
    makeEditKey(QStringLiteral("SPACE"), QRect(97, 380, 230, 56), SLOT(slotSpaceButtonClicked()));
    makeEditKey(QStringLiteral("Backspace"), QRect(503, 322, 76, 56), SLOT(slotBackspaceButtonClicked()));
    m_pCloseButton = new QPushButton(QStringLiteral("Close"), this);
    m_pCloseButton->setObjectName(QStringLiteral("m_pCloseButton"));
    m_pCloseButton->setGeometry(10, 380, 81, 56);
    m_pFlashButton = new QPushButton(this);
    m_pFlashButton->setObjectName(QStringLiteral("m_pFlashButton"));
    m_pFlashButton->setGeometry(503, 380, 76, 56);
    m_pFlashButton->hide();

    m_kbMode = SKBLowerMode_e;

    connect(m_pCloseButton, SIGNAL(clicked()), this, SLOT(slotCloseButton()));
    connect(m_pShiftButton, SIGNAL(clicked()), this, SLOT(slotShiftButton()));
    connect(m_pSymbolButton, SIGNAL(clicked()), this, SLOT(slotSymbolButton()));
    connect(m_pApplyButton, SIGNAL(clicked()), this, SLOT(slotApplyButton()));
    connect(qApp, SIGNAL(focusChanged(QWidget*, QWidget*)), this, SLOT(slotSaveFocusWidget(QWidget*, QWidget*)));

    m_pMapper = new QSignalMapper(this);
    // Each key is mapped to itself, so the slot can read its present name. A fixed text would go
    // stale once Shift or Symbol renames the keys.
    for (QPushButton* key : qAsConst(m_genButtonList)) {
        connect(key, SIGNAL(clicked()), m_pMapper, SLOT(map()));
        m_pMapper->setMapping(key, key);
        key->setFont(keyFont);
    }
    connect(m_pMapper, SIGNAL(mappedWidget(QWidget*)), this, SLOT(slotButtonClicked(QWidget*)));

    QFont smallFont = keyFont;
    smallFont.setPointSize(9);
    for (QPushButton* key : qAsConst(m_specButtonList))
        key->setFont(smallFont);
    // These four are in neither list, so they get their font and focus policy here.
    for (QPushButton* key : {m_pShiftButton, m_pSymbolButton, m_pCloseButton, m_pApplyButton}) {
        key->setFont(smallFont);
        key->setFocusPolicy(Qt::NoFocus);
    }
}

QtSoftKeybroad::~QtSoftKeybroad()
{
    qDebug() << "~QtSoftKeybroad";
}

// Keys never take the focus: it stays on the input line, whose selection the
// next key replaces.
QPushButton* QtSoftKeybroad::makeKey(const QString& name, const QString& text, const QRect& geometry)
{
    QPushButton* key = new QPushButton(text, this);
    key->setObjectName(name);
    key->setGeometry(geometry);
    key->setFocusPolicy(Qt::NoFocus);
    m_genButtonList << key;
    return key;
}

// Makes a key that acts on the text. Being in m_specButtonList keeps it away from the mapper and
// resetKeyButton. The slot must come from the SLOT macro and is looked up at run time, so a
// misspelt name still compiles but leaves the key dead.
QPushButton* QtSoftKeybroad::makeEditKey(const QString& name, const QRect& geometry, const char* slot)
{
    QPushButton* key = new QPushButton(name, this);
    key->setObjectName(name);
    key->setGeometry(geometry);
    key->setFocusPolicy(Qt::NoFocus);
    connect(key, SIGNAL(clicked()), this, slot);
    m_specButtonList << key;
    return key;
}

void QtSoftKeybroad::setTitle(const QString& title)
{
    m_pTitleLineEdit->setText(title);
}

void QtSoftKeybroad::setInputText(const QString& text)
{
    m_pInputLineEdit->setText(text);
    m_pInputLineEdit->selectAll();
}

QString QtSoftKeybroad::getInputText() const
{
    return m_pInputLineEdit->text();
}

// Any other widget resets the echo mode to Normal, so a password field's mode does not carry over
// to the next request. Through hidesInput the mode also governs the key preview and the clearing
// on hide.
void QtSoftKeybroad::saveFocusWidget(QWidget* w)
{
    m_pInputReqWidget = w;
    QLineEdit* edit = qobject_cast<QLineEdit*>(w);
    m_pInputLineEdit->setEchoMode(edit ? edit->echoMode() : QLineEdit::Normal);
}

void QtSoftKeybroad::saveOldActiveWidget(QWidget* w)
{
    if (w)
        m_pOldActiveWidget = w;
}

bool QtSoftKeybroad::hidesInput() const
{
    return m_pInputLineEdit->echoMode() != QLineEdit::Normal;
}

void QtSoftKeybroad::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    m_pInputLineEdit->setFocus();
}

// A password typed here must not outlive the keyboard's opening.
void QtSoftKeybroad::hideEvent(QHideEvent* e)
{
    if (hidesInput())
        m_pInputLineEdit->clear();
    QDialog::hideEvent(e);
}

// Previews the key and inserts its character at the cursor, in place of any selection. No preview
// appears for hidden input, as it would reveal the password.
void QtSoftKeybroad::slotButtonClicked(QWidget* w)
{
    QString text = w->objectName();
    const QRect g = w->geometry();
    if (!hidesInput()) {
        m_pFlashButton->setText(text);
        m_pFlashButton->show();
        m_pFlashButton->setFont(QFont(QStringLiteral("Times"), 30, QFont::Bold));
        // Half as large again as the key, centred on it and ending at its top edge: "q" at (10,
        // 148), 56 square, gives x = 10 - 14 = -4, y = 148 - 84 = 64 and a size of 84, so the
        // bottom is at 148.
        m_pFlashButton->setGeometry(int(g.x() - 0.25 * g.width()), int(g.y() - 1.5 * g.height()),
                                    int(1.5 * g.width()), int(1.5 * g.height()));
    }
    // The preview needs the doubled form, which a button shows as one ampersand; the input line
    // takes characters literally, so it is reduced only here.
    if (text == QLatin1String("&&"))
        text = QStringLiteral("&");
    // Every key starts its own timer; an earlier key's timer may hide a later
    // key's preview.
    QTimer::singleShot(300, this, SLOT(slotTimeout()));
    m_pInputLineEdit->insert(text);
}

void QtSoftKeybroad::slotTimeout()
{
    m_pFlashButton->hide();
}

// Runs for focus changes in the whole application. Focusing the line again when it already has the
// focus does nothing, so this does not loop. A null now, as when the application loses the focus,
// also hides the keyboard.
void QtSoftKeybroad::slotSaveFocusWidget(QWidget* old, QWidget* now)
{
    Q_UNUSED(old);
    if (now && (now == this || isAncestorOf(now)))
        m_pInputLineEdit->setFocus();
    else if (isVisible())
        hide();  // focus went elsewhere: close without writing back
}

// Deletes the selection or, without one, the character right of the cursor; Backspace takes the
// one to the left. Right after setInputText everything is selected, so either key empties the
// line.
void QtSoftKeybroad::slotDelButtonClicked()
{
    m_pInputLineEdit->del();
}

void QtSoftKeybroad::slotDelAllButtonClicked()
{
    m_pInputLineEdit->setText(QString());
}

void QtSoftKeybroad::slotSpaceButtonClicked()
{
    m_pInputLineEdit->insert(QStringLiteral(" "));
}

void QtSoftKeybroad::slotBackspaceButtonClicked()
{
    m_pInputLineEdit->backspace();
}

// Delivers a key press to the input line before returning, with no release event. sendEvent does
// not take ownership, so the event may live on the stack.
void QtSoftKeybroad::sendKey(int key)
{
    QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier, QString(), false, 1);
    QCoreApplication::sendEvent(m_pInputLineEdit, &ev);
}

// The input line leaves Enter alone, so it reaches the dialog and its default
// button, Apply.
void QtSoftKeybroad::slotEnterButtonClicked()
{
    sendKey(Qt::Key_Enter);
}

void QtSoftKeybroad::slotUpButtonClicked()
{
    sendKey(Qt::Key_Up);
}

void QtSoftKeybroad::slotDownButtonClicked()
{
    sendKey(Qt::Key_Down);
}

void QtSoftKeybroad::slotLeftButtonClicked()
{
    sendKey(Qt::Key_Left);
}

void QtSoftKeybroad::slotRightButtonClicked()
{
    sendKey(Qt::Key_Right);
}

// Toggles lower and upper case. In symbol mode it would go to upper case, but slotSymbolButton
// keeps the Shift button disabled there.
void QtSoftKeybroad::slotShiftButton()
{
    m_kbMode = m_kbMode == SKBLowerMode_e ? SKBSuperMode_e : SKBLowerMode_e;
    resetKeyButton();
}

// Leaving the symbols always returns to lower case.
void QtSoftKeybroad::slotSymbolButton()
{
    if (m_kbMode == SKBSymbolMode_e) {
        m_kbMode = SKBLowerMode_e;
        m_pShiftButton->setEnabled(true);
    } else {
        m_kbMode = SKBSymbolMode_e;
        m_pShiftButton->setEnabled(false);
    }
    resetKeyButton();
}

// Renames the letter keys for the current mode. A key's position is not stored but recovered from
// its present object name, so that name must remain a g_CharList entry.
void QtSoftKeybroad::resetKeyButton()
{
    const int offset = m_kbMode == SKBSymbolMode_e ? 26 : m_kbMode == SKBSuperMode_e ? 52 : 0;
    for (QPushButton* key : qAsConst(m_genButtonList)) {
        int index = g_CharList.indexOf(key->objectName());
        if (index < 0)
            continue;  // digits, "@" and "." never change
        // Back to lower case from "%", entry 29, gives 29 - 26 = 3 and the caption "r"; "R", entry
        // 55, needs two rounds to reach the same 3.
        while (index > 25)
            index -= 26;
        const QString caption = g_CharList.at(index + offset);
        key->setObjectName(caption);
        key->setText(caption);
    }
}

// Closes first, so that the focus changes caused below find the keyboard hidden and
// slotSaveFocusWidget has nothing to do. Either widget may have been destroyed meanwhile; its
// QPointer is then null and the step is skipped.
void QtSoftKeybroad::closeAndRestore()
{
    close();
    if (m_pOldActiveWidget) {
        QApplication::setActiveWindow(m_pOldActiveWidget);
        // Ask the window system too. Qt asks it only when its own record of
        // the focus window differs, and that record may lag: the keyboard can
        // already hold the system's focus with the news still on its way.
        // Closing then leaves the focus with no window of ours, and the field
        // would never get it back.
        m_pOldActiveWidget->activateWindow();
    }
    if (m_pInputReqWidget)
        m_pInputReqWidget->setFocus();
}

void QtSoftKeybroad::slotCloseButton()
{
    closeAndRestore();
}

void QtSoftKeybroad::slotApplyButton()
{
    // The text must be read and written back before closing, because hideEvent clears the line for
    // password fields.
    const QString text = m_pInputLineEdit->text();
    QWidget* target = m_pInputReqWidget;
    // Replaces the widget's whole content. A null target or another kind of widget fails all three
    // casts, and the keyboard just closes.
    if (QLineEdit* edit = qobject_cast<QLineEdit*>(target))
        edit->setText(text);
    else if (QTextEdit* edit = qobject_cast<QTextEdit*>(target))
        edit->setText(text);
    else if (QPlainTextEdit* edit = qobject_cast<QPlainTextEdit*>(target))
        edit->setPlainText(text);
    closeAndRestore();
}

// A dark grey frame about four pixels wide; the rest shows the window colour.
void QtSoftKeybroad::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setBrush(QBrush(Qt::darkGray, Qt::SolidPattern));
    p.setPen(QPen(QBrush(Qt::black), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const int w = width();
    const int h = height();
    p.drawRect(0, 0, w, 4);
    p.drawRect(0, 0, 4, h);
    // This rectangle and the next reach past the dialog and are clipped, which leaves strips along
    // the bottom and right edges.
    p.drawRect(0, h - 4, w, h);
    p.drawRect(w - 4, 0, w, h);
}
