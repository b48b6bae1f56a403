// A name cell and a touch combo box, offered as one parameter.
#pragma once

#include "cwidget.h"
#include "cwidgetstyle.h"
#include "ethcombobox.h"

class CLabel;

class CEthParmComboBox : public CWidget {
    Q_OBJECT

public:
    // `defValue` selects the first item equal to it ignoring letter case;
    // empty or unmatched, item 0.
    CEthParmComboBox(const QString& name, const QStringList& items, const QString& defValue,
                     QWidget* parent = nullptr);

    // The name cell only; the picker keeps its title.
    void setName(const QString& name);
    // Both cells width / 2.
    void setWidth(int width) override;
    void setWidth(int w1, int w2);

    void addItems(const QStringList& items);
    void addItems(const stEthComboBoxParam* param, int size);
    int getItemData(int index) const;
    void setCurrentDataIndex(int value);
    int currentIndex() const;
    QString currentText() const;
    void setVisibleItems(const QList<int>& indexs, int current);
    void setVisibleItems(const QStringList& texts, int current);
    void setVisibleItems(const QStringList& texts, const QString& current);
    void setVisibleItem(const QString& text);
    void setInvisibleItems(const QList<int>& indexs, int current);

    // Any flag but FieldValue: the name cell (FieldValue changes nothing).
    void setBackgroundColor(const QColor& color, FieldFlag flag);
    using CWidget::setBackgroundColor;
    void setBorderVisible(bool visible, FieldFlag flag);
    // With automatic styling on: FieldName entries give the name cell its
    // font and colours, FieldValue entries the combo box its font.
    void setWidgetStyle(const WidgetStyle& ws);
    WidgetStyle widgetStyle() const { return m_widgetStyle; }

    CLabel* nameCell() const { return m_pName; }
    CEthComboBox* comboBox() const { return m_pValue; }

public slots:
    void setCurrentIndex(int index);

signals:
    void currentIndexChanged(int index);
    void activated(int index);

private:
    CLabel* m_pName = nullptr;
    CEthComboBox* m_pValue = nullptr;
    WidgetStyle m_widgetStyle;
    QString m_default;
};
