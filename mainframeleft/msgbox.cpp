/*
 * Wraps a QMessageBox as a child widget inside a frameless dialog and turns a click on one of its
 * custom buttons into an integer result. The constructor creates the requested buttons and stores
 * each in its member; onBtnClicked() later compares the clicked pointer with those members and
 * passes the code to done(), which makes exec() return it. A scripted answer shared by the whole
 * process is looked at first by exec() and takes the place of the event loop.
 */
#include "msgbox.h"

#include "dialoglook.h"
#include "qtcustombutton.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// The function-local static is built at first use, and one value serves all boxes in the process.
// An empty function counts as not set.
MsgBox::ScriptedAnswer& scripted()
{
    static MsgBox::ScriptedAnswer answer;
    return answer;
}

}  // namespace

MsgBox::MsgBox(QString Title, QString msg_text, QMessageBox::StandardButtons buttons, QWidget* parent)
    : QDialog(parent), m_title(Title), m_text(msg_text)
{
    setWindowFlags(Qt::FramelessWindowHint);

    m_pTitleLab = new QLabel;
    QFont font = m_pTitleLab->font();
    font.setBold(true);
    font.setPointSize(18);
    m_pTitleLab->setFont(font);
    m_pTitleLab->setTextFormat(Qt::PlainText);
    m_pTitleLab->setText(Title);
    m_pTitleLab->setStyleSheet(QStringLiteral("background-color: #7CFC00;"));
    m_pTitleLab->setBackgroundRole(QPalette::Window);
    m_pTitleLab->setAlignment(Qt::AlignHCenter);

    // Created without a parent; setLayout() below reparents it to this dialog, which turns it from
    // a window into a child widget and makes the dialog its owner.
    m_pMsgBox = new QMessageBox(QMessageBox::Information, Title, msg_text, QMessageBox::NoButton, nullptr,
                                Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    m_pMsgBox->setTextFormat(Qt::PlainText);

    struct Wanted {
        QMessageBox::StandardButton which;
        QtCustomButton** member;
        const char* text;
        int x;
    };
    const Wanted wanted[] = {
        {QMessageBox::Yes, &m_pYesButton, "Yes", 40},
        {QMessageBox::YesToAll, &m_pYesToAllButton, "Yes to all", 30},
        {QMessageBox::No, &m_pNoButton, "No", 45},
    };
    for (const Wanted& w : wanted) {
        if (!(buttons & w.which))
            continue;
        QtCustomButton* b = new QtCustomButton(nullptr, dialogButtonStyle(QLatin1String(w.text), w.x, 20));
        b->setObjectName(QLatin1String(w.text));
        b->setFlat(true);
        b->setFixedSize(110, 30);
        // The buttons share one role, so the role cannot tell them apart; onBtnClicked() goes by
        // pointer instead.
        m_pMsgBox->addButton(b, QMessageBox::AcceptRole);
        *w.member = b;
    }
    connect(m_pMsgBox, &QMessageBox::buttonClicked, this, &MsgBox::onBtnClicked);

    QVBoxLayout* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pTitleLab);
    layout->addWidget(m_pMsgBox);
    setLayout(layout);
}

MsgBox::~MsgBox() = default;

int MsgBox::exec()
{
    if (scripted()) {
        const int code = scripted()(m_title, m_text);
        // Keeps result() equal to the returned code, as done() would.
        setResult(code);
        return code;
    }
    return QDialog::exec();
}

void MsgBox::setScriptedAnswer(ScriptedAnswer answer)
{
    scripted() = std::move(answer);
}

void MsgBox::onBtnClicked(QAbstractButton* btn)
{
    // The null tests matter: a null btn would otherwise equal the null member of a button that was
    // not requested and be read as its answer.
    int code = -1;
    if (btn && btn == m_pNoButton)
        code = 0;
    else if (btn && btn == m_pYesButton)
        code = 1;
    else if (btn && btn == m_pYesToAllButton)
        code = 2;
    // done() ends exec() with exactly this code; closing would reject the
    // still visible dialog and turn every answer into 0.
    done(code);
}
