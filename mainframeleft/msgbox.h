// The system's own modal message box: a green title bar over an information
// message box with up to three sprite buttons, "Yes", "Yes to all" and "No",
// whose choice is the dialog's result code (1, 2, 0; -1 for any other button
// of the message box).
#pragma once

#include <QDialog>
#include <QMessageBox>

#include <functional>

class QAbstractButton;
class QLabel;
class QtCustomButton;

class MsgBox : public QDialog {
    Q_OBJECT
public:
    // Only Yes, YesToAll and No of buttons are honoured.
    MsgBox(QString Title, QString msg_text, QMessageBox::StandardButtons buttons, QWidget* parent = nullptr);
    ~MsgBox() override;

    // Runs the dialog modally, unless a scripted answer is set: then nothing
    // is shown and the answer is the result.
    int exec() override;

    // Test hook: while set, exec() returns what the function answers for the
    // box's title and text, and shows nothing.
    using ScriptedAnswer = std::function<int(const QString& title, const QString& text)>;
    static void setScriptedAnswer(ScriptedAnswer answer);

    QMessageBox* messageBox() const { return m_pMsgBox; }

public slots:
    // Ends the dialog with the code of the button.
    void onBtnClicked(QAbstractButton* btn);

private:
    QMessageBox* m_pMsgBox;
    QLabel* m_pTitleLab;
    QtCustomButton* m_pYesButton = nullptr;
    QtCustomButton* m_pNoButton = nullptr;
    QtCustomButton* m_pYesToAllButton = nullptr;
    QString m_title;
    QString m_text;
};
