// A name cell and a soft-keypad line edit, offered as one parameter.
#pragma once

#include "cwidget.h"
#include "cwidgetstyle.h"
#include "ethlineedit.h"

class CEthLabel;

class CEthParmLineEdit : public CWidget {
    Q_OBJECT

public:
    enum FieldFlag { FieldName = 0, FieldValue = 1, FieldAll = 2 };

    CEthParmLineEdit(const QString& name, const QString& value, QWidget* parent = nullptr);

    // The name cell and the keypad title.
    void setName(const QString& name);
    QString text() const;
    // Both cells width / 2.
    void setWidth(int width) override;
    void setEnable(bool on);
    void setReadOnly(bool on);
    void setRange(int min, int max);
    void setSKPType(CKeyPadFactory::KeyPadType type);
    void setSKPActive(bool on);
    bool isSKPActive() const;
    // Any flag but FieldValue: the name cell (FieldValue changes nothing).
    void setBackgroundColor(const QColor& color, FieldFlag flag);
    using CWidget::setBackgroundColor;
    void setTextColor(const QColor& color, FieldFlag flag);
    // With automatic styling on: FieldName entries give the name cell its
    // font and colours, FieldValue entries the line edit its font.
    void setWidgetStyle(const WidgetStyle& ws);
    WidgetStyle widgetStyle() const { return m_widgetStyle; }

    CEthLabel* nameCell() const { return m_pName; }
    CEthLineEdit* lineEdit() const { return m_pValue; }

public slots:
    void setText(const QString& text);

signals:
    void textChanged(const QString& text);
    void textEdited(const QString& text);

private:
    CEthLabel* m_pName = nullptr;
    CEthLineEdit* m_pValue = nullptr;
    WidgetStyle m_widgetStyle;
};
