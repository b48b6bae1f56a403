// The chassis read-only parameter row: a name cell and one value label.
#pragma once

#include "cparmrow.h"

class CParmLabel : public CParmRow {
    Q_OBJECT

public:
    CParmLabel(const QString& name, const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    // FieldName: the name cell; FieldValue: the value cell; FieldAll: both.
    void setBackgroundColor(const QColor& color, FieldFlag flag);
    using CWidget::setBackgroundColor;
    CLabel* valueCell() const { return m_pValue; }

private:
    CLabel* m_pValue = nullptr;
};
