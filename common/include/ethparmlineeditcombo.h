// A name cell, a chassis line edit and a touch combo box side by side,
// offered as one parameter.
#pragma once

#include "clineedit.h"
#include "ethcombobox.h"
#include "ethwidget.h"

class CLabel;

class CParmLineEditCombo : public CEthWidget {
    Q_OBJECT

public:
    enum FieldFlag { FieldName = 0, FieldValue = 1, FieldAll = 2 };

    // Sized from the parent's width W (or its own without a parent): the name
    // W / 2, the line edit and the combo box W / 4 each.
    CParmLineEditCombo(const QString& name, const QString& editvalue,
                       const QStringList& comboitems, const QString& combodefValue,
                       QWidget* parent = nullptr);

    // The name cell and the keypad title; the picker keeps its title.
    void setName(const QString& name);
    QString text() const;
    // Each cell width / 3.
    void setWidth(int width) override;
    void setWidth(int w1, int w2, int w3);
    void setEnable(bool on);
    void setReadOnly(bool on);
    void setRange(int min, int max);
    void setSKPType(CKeyPadFactory::KeyPadType type);
    void setSKPActive(bool on);
    bool isSKPActive() const;
    void addItems(const stEthComboBoxParam* param, int size);
    int getItemData(int index) const;
    void setCurrentDataIndex(int value);
    int currentIndex() const;
    // Any flag but FieldValue: the name cell (FieldValue changes nothing).
    void setBackgroundColor(const QColor& color, FieldFlag flag);
    using CEthWidget::setBackgroundColor;
    void setTextColor(const QColor& color, FieldFlag flag);
    // With automatic styling on: FieldName entries give the name cell its
    // font and colours, FieldValue entries the line edit its font.
    void setWidgetStyle(const WidgetStyle& ws);
    WidgetStyle widgetStyle() const { return m_widgetStyle; }

    CLabel* nameCell() const { return m_pName; }
    CLineEdit* lineEdit() const { return m_pValue; }
    CEthComboBox* comboBox() const { return m_pCombo; }

public slots:
    void setText(const QString& text);

signals:
    void textChanged(const QString& text);
    void textEdited(const QString& text);
    void currentValueChanged(const QString& text);
    void currentValueChanged(int index);
    void currentItemActivated(int index);
    void activated(const QString& text);

private:
    CLabel* m_pName = nullptr;
    CLineEdit* m_pValue = nullptr;
    CEthComboBox* m_pCombo = nullptr;
    WidgetStyle m_widgetStyle;
    QString m_default;
};
