// A name cell and a read-only value cell, offered as one parameter.
#pragma once

#include "ethwidget.h"

class CEthLabel;

class CEthParmLine : public CEthWidget {
    Q_OBJECT

public:
    enum FieldFlag { FieldName = 0, FieldValue = 1, FieldAll = 2 };

    CEthParmLine(const QString& name, const QString& value, QWidget* parent = nullptr);

    void setName(const QString& name);
    QString text() const;
    // Both cells width / 2.
    void setWidth(int width) override;
    // FieldValue: the value cell; FieldAll: both; any other flag: the name.
    void setBackgroundColor(const QColor& color, FieldFlag flag);
    using CEthWidget::setBackgroundColor;
    void setTextColor(const QColor& color, FieldFlag flag);

    CEthLabel* nameCell() const { return m_pName; }
    CEthLabel* valueCell() const { return m_pValue; }

public slots:
    void setText(const QString& text);

signals:
    // Passed on from the value cell's labelClicked().
    void onVlaueClicked();

private:
    CEthLabel* m_pName = nullptr;
    CEthLabel* m_pValue = nullptr;
};
