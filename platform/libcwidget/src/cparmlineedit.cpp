/*
 * A parameter row with an editable value, passing text, range and keypad type on to the CLineEdit
 * in its value cell.
 */
#include "cparmlineedit.h"

#include <climits>

CParmLineEdit::CParmLineEdit(const QString& name, const QString& text, QWidget* parent)
    : CParmRow(name, parent)
{
    m_pValue = new CLineEdit(this);
    m_pValue->setTitle(name);
    // Sets full int limits until the caller narrows them.
    m_pValue->setRange(INT_MIN, INT_MAX);
    m_pValue->setText(text);
    setValueCell(m_pValue);
    // Connected after the initial text is set, so construction emits no textChanged.
    connect(m_pValue, &QLineEdit::textChanged, this, &CParmLineEdit::textChanged);
}

void CParmLineEdit::setText(const QString& text)
{
    m_pValue->setText(text);
}

QString CParmLineEdit::text() const
{
    return m_pValue->text();
}

void CParmLineEdit::setSKPType(CKeyPadFactory::KeyPadType type)
{
    m_pValue->setSKPType(type);
}

void CParmLineEdit::setRange(int min, int max)
{
    m_pValue->setRange(min, max);
}
