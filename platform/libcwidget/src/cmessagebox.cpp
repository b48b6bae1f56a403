/*
 * Shows a frameless modal dialog with a coloured title bar, a text and a row of standard buttons,
 * and returns the button chosen. information() fills the widgets made by the constructor, restyles
 * them and runs the dialog over its parent. A scripted answer, shared by every message box in the
 * process, can take the place of the user.
 */
#include "cmessagebox.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "cwidgetstyle.h"

namespace {

CMessageBox::ScriptedAnswer& scripted()
{
    // Created at the first call and then shared, so a script set once serves all later boxes.
    static CMessageBox::ScriptedAnswer answer;
    return answer;
}

}  // namespace

CMessageBox::CMessageBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setModal(true);
    setFont(CWidgetStyle::getFont(-1));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    m_title = new QLabel(this);
    m_title->setObjectName("messageTitle");
    m_title->setAutoFillBackground(true);
    m_title->setContentsMargins(8, 0, 8, 0);
    QFont bold = font();
    bold.setBold(true);
    m_title->setFont(bold);
    layout->addWidget(m_title);
    m_text = new QLabel(this);
    m_text->setObjectName("messageText");
    m_text->setWordWrap(true);
    m_text->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(m_text, 1);
    m_buttons = new QDialogButtonBox(this);
    m_buttons->setCenterButtons(true);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::clicked, this, [this](QAbstractButton* b) {
        // The button's own value becomes the dialog result, which is how exec() in information()
        // learns what was clicked.
        done(int(m_buttons->standardButton(b)));
    });
    applyLook();
}

void CMessageBox::setTextAlignment(Qt::Alignment alignment)
{
    m_text->setAlignment(alignment);
}

Qt::Alignment CMessageBox::textAlignment() const
{
    return m_text->alignment();
}

void CMessageBox::setTitleBackgroundColor(const QColor& color)
{
    m_titleColor = color;
    applyLook();
}

void CMessageBox::setThinMode(bool thin)
{
    m_thin = thin;
    applyLook();
}

void CMessageBox::applyLook()
{
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::Window, m_titleColor);
    pal.setColor(QPalette::WindowText, Qt::white);
    m_title->setPalette(pal);
    m_title->setFixedHeight(m_thin ? 24 : 36);
    // setStandardButtons creates new button objects, so their height has to be set again after
    // each call to it.
    for (QAbstractButton* b : m_buttons->buttons())
        b->setFixedHeight(m_thin ? 24 : 36);
}

QMessageBox::StandardButton CMessageBox::information(QWidget* parent, const QString& title,
                                                     const QString& text,
                                                     QMessageBox::StandardButtons buttons)
{
    m_title->setText(title);
    m_text->setText(text);
    // Both Qt enums use the same numbers for the same buttons, so the set can be converted through
    // int.
    m_buttons->setStandardButtons(QDialogButtonBox::StandardButtons(int(buttons)));
    applyLook();
    // The labels and buttons are filled by now, so title() and text() report this message even
    // when no dialog appears.
    if (scripted())
        return scripted()(title, text, buttons);

    const QRect area = parent ? QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size())
                              : (screen() ? screen()->geometry() : QRect());
    // The size must be settled before the move, because centring uses width() and height().
    adjustSize();
    move(area.center() - QPoint(width() / 2, height() / 2));
    const int result = exec();
    if (result != QDialog::Rejected)
        return QMessageBox::StandardButton(result);
    // Rejected is 0 and names no button, as when Escape closes the dialog. The most cautious
    // button on offer is returned instead: a Yes and No box gives No, and a box with only Ok gives
    // Ok.
    for (QMessageBox::StandardButton b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok}) {
        if (buttons & b)
            return b;
    }
    return QMessageBox::NoButton;
}

QString CMessageBox::title() const
{
    return m_title->text();
}

QString CMessageBox::text() const
{
    return m_text->text();
}

// A script that tests false, such as an empty function, brings the real dialog back.
void CMessageBox::setScriptedAnswer(ScriptedAnswer answer)
{
    scripted() = std::move(answer);
}
