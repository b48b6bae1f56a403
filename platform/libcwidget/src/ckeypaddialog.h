// The keypad dialog behind CKeyPadFactory. Inside the library only; tests
// build it directly to look at its keys and its OK button.
#pragma once

#include <QDialog>

#include "ckeypadfactory.h"

class QLabel;
class QLineEdit;
class QPushButton;

class CKeyPadDialog : public QDialog {
    Q_OBJECT

public:
    CKeyPadDialog(const QString& title, const QString& text, CKeyPadFactory::KeyPadType type,
                  int min, int max, QWidget* parent = nullptr);

    QString text() const;
    QLineEdit* edit() const { return m_edit; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

private slots:
    void onKey();
    void onTextChanged();

private:
    void addKeyRow(class QGridLayout* grid, int row, const QStringList& keys);

    CKeyPadFactory::KeyPadType m_type;
    int m_min;
    int m_max;
    QLabel* m_title = nullptr;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_shift = nullptr;  // letter keypads only: capitals while checked
};
