// The chassis editable parameter row: a name cell and one line edit whose
// keypad is titled with the row's name.
#pragma once

#include "clineedit.h"
#include "cparmrow.h"

class CParmLineEdit : public CParmRow {
    Q_OBJECT

public:
    CParmLineEdit(const QString& name, const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setSKPType(CKeyPadFactory::KeyPadType type);
    // The range the keypad accepts (no bounds at first).
    void setRange(int min, int max);
    CLineEdit* lineEdit() const { return m_pValue; }

signals:
    // The text changed: a keypad confirmed a new one, or setText.
    void textChanged(const QString& text);

private:
    CLineEdit* m_pValue = nullptr;
};
