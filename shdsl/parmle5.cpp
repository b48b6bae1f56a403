/*
 * Builds a setup row of one name label and five line edits, and hands settings on to one field by
 * index through field(), or to the five in a loop. The proportion given to setWidth() is state
 * shared with resizeEvent(), which reads it back so that a 1:3 split follows later size changes.
 * Until a caller chooses a proportion it is 1:1, and this code then fixes no widths of its own.
 */
#include "parmle5.h"

#include <QResizeEvent>

#include "ethrowcells.h"
#include "parmrowsplit.h"

CParmLE5::CParmLE5(const QString& name, const QString& value, QWidget* parent)
    : CWidget(parent)
{
    QHBoxLayout* layout = makeRowLayout(this);
    m_pName = new CLabel(this);
    presetNameCell(m_pName, name);
    layout->addWidget(m_pName);
    // The loop variable is a reference to the pointer, so the new field is stored in m_pValue
    // itself and not in a copy.
    for (CLineEdit*& field : m_pValue) {
        field = new CLineEdit(this);
        field->setTitle(name);
        layout->addWidget(field);
    }
    m_pValue[0]->setText(value);
    setWidgetStyle(CWidgetStyle::getWidgetStyle("CParmLineEdit"));
    setBorderVisible(true, FieldAll);
    // Only the row's own height is set; no field or name height is fixed here.
    CWidget::setHeight(28);
}

quint32 CParmLE5::type() const
{
    return 0x10005;
}

CLineEdit* CParmLE5::field(int i) const
{
    return i >= 0 && i < FieldCount ? m_pValue[i] : nullptr;
}

void CParmLE5::setName(const QString& name)
{
    m_pName->setText(name);
}

void CParmLE5::setText(const QString& text)
{
    m_pValue[0]->setText(text);
}

void CParmLE5::setText(int i, const QString& text)
{
    if (CLineEdit* f = field(i))
        f->setText(text);
}

QString CParmLE5::text(int i) const
{
    const CLineEdit* f = field(i);
    // An index outside the row reads as a null string, the same as no text.
    return f ? f->text() : QString();
}

void CParmLE5::setWidth(int width, Proportion prop)
{
    // Kept before the width changes: the resize that follows re-splits with it.
    m_proportion = prop;
    CWidget::setWidth(width);
    // At 600 wide the name gets 150 and each field 450 / 5 = 90. The two pointers are a begin and
    // end pair from which the list of fields is built.
    if (prop == Proportion1v3)
        splitOneToThree(width, m_pName, {m_pValue, m_pValue + FieldCount});
}

void CParmLE5::resizeEvent(QResizeEvent* event)
{
    CWidget::resizeEvent(event);
    // The event carries the new width, and passing the kept proportion back leaves m_proportion as
    // it was.
    setWidth(event->size().width(), m_proportion);
}

void CParmLE5::setEnable(bool on)
{
    for (CLineEdit* f : m_pValue)
        f->setEnabled(on);
}

void CParmLE5::setReadOnly(bool on)
{
    for (CLineEdit* f : m_pValue)
        f->setReadOnly(on);
}

void CParmLE5::setEchoMode(int i, QLineEdit::EchoMode echoMode)
{
    if (CLineEdit* f = field(i))
        f->setEchoMode(echoMode);
}

void CParmLE5::setRange(int min, int max)
{
    for (CLineEdit* f : m_pValue)
        f->setRange(min, max);
}

void CParmLE5::setSKPType(CKeyPadFactory::KeyPadType type)
{
    for (CLineEdit* f : m_pValue)
        f->setSKPType(type);
}

void CParmLE5::setSKPType(int i, CKeyPadFactory::KeyPadType type)
{
    if (CLineEdit* f = field(i))
        f->setSKPType(type);
}

void CParmLE5::setSKPActive(int i, bool on)
{
    if (CLineEdit* f = field(i))
        f->setSKPActive(on);
}

bool CParmLE5::isSKPActive() const
{
    return m_pValue[0]->isSKPActive();
}

bool CParmLE5::isSKPActive(int i) const
{
    const CLineEdit* f = field(i);
    return f && f->isSKPActive();
}

void CParmLE5::setTextColor(int i, const QColor& color, FieldFlag flag)
{
    CLineEdit* f = field(i);
    // The name is coloured before the index matters, so FieldAll with an index of 9 still colours
    // the name and touches no field.
    if (flag != FieldValue)
        m_pName->setTextColor(color);
    if (f && (flag == FieldValue || flag == FieldAll))
        f->setTextColor(color);
}

void CParmLE5::setBackgroundColor(const QColor& color, FieldFlag flag)
{
    if (flag != FieldValue)
        m_pName->setBackgroundColor(color);
}

void CParmLE5::setBorderVisible(bool visible, FieldFlag flag)
{
    if (flag != FieldValue)
        m_pName->setBorderWidth(visible ? 1 : 0);
    if (flag == FieldValue || flag == FieldAll) {
        for (CLineEdit* f : m_pValue)
            f->setBorderVisible(visible);
    }
}

void CParmLE5::setWidgetStyle(const WidgetStyle& ws)
{
    // With automatic styling off nothing is stored, so widgetStyle() keeps returning the earlier
    // style.
    if (!isAutoStyleEnabled())
        return;
    m_widgetStyle = ws;
    // An entry for any other field is kept in m_widgetStyle but changes no font here.
    for (const Style& s : m_widgetStyle.styles) {
        if (s.field == Style::FieldName) {
            m_pName->QWidget::setFont(s.font);
        } else if (s.field == Style::FieldValue) {
            for (CLineEdit* f : m_pValue)
                f->setFont(s.font);
        }
    }
}
