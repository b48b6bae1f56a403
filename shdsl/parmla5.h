// A result row of the test pages: a name cell and one to five read-only value
// cells, 28 high. With the 1:3 split the name takes a quarter of the width and
// the values share the rest. A value index outside the row is ignored.
#pragma once

#include <QList>

#include "clabel.h"
#include "cwidget.h"
#include "cwidgetstyle.h"

class CParmLa5 : public CWidget {
    Q_OBJECT

public:
    // `imaxvalue` value cells, held to 1..5.
    CParmLa5(const QString& name, const QString& value, QWidget* parent = nullptr,
             int imaxvalue = 1);

    quint32 type() const override;  // 0x10004

    void setName(const QString& name);
    // Value cell 0.
    QString text() const;
    // The row `width` wide; Proportion1v3 fixes the name to width / 4 and each
    // value cell to the rest / the number of cells. Not kept.
    void setWidth(int width, Proportion prop);
    using CWidget::setWidth;
    // The row and every cell; a negative height changes nothing.
    void setHeight(int height) override;
    // The name cell only.
    void setFont(const QFont& font);
    // The value cells only.
    void setWrapMode(CLabel::WrapMode mode);
    void setTextColor(int i, const QColor& color);
    // The cells `flag` selects: FieldValue every value cell, FieldAll the name
    // and then every value cell, anything else the name.
    void setTextColor(const QColor& color, FieldFlag flag);
    // So that setTextColor(Qt::red, FieldAll) does not read as (index, colour).
    void setTextColor(Qt::GlobalColor color, FieldFlag flag) { setTextColor(QColor(color), flag); }
    void setBackgroundColor(const QColor& color, FieldFlag flag);
    using CWidget::setBackgroundColor;
    void setBorderColor(const QColor& color, FieldFlag flag);
    using CWidget::setBorderColor;
    void setBorderVisible(bool visible, FieldFlag flag);
    // The name and every value cell (not the row itself).
    void setBorderWidth(int width);
    void setAlignment(Qt::Alignment alignment, FieldFlag flag);
    // With automatic styling on, keeps the style and applies its fonts to the
    // cells each entry names (FieldAll: all of them).
    void setWidgetStyle(const WidgetStyle& ws);
    WidgetStyle widgetStyle() const { return m_widgetStyle; }

    int valueCount() const { return m_maxvalue; }
    CLabel* nameCell() const { return m_pName; }
    CLabel* valueCell(int i) const;

public slots:
    void setText(const QString& text);
    void setText(int i, const QString& text);

private:
    QList<CLabel*> cells(FieldFlag flag) const;

    CLabel* m_pName = nullptr;
    CLabel* m_pValue[5] = {};
    WidgetStyle m_widgetStyle;
    int m_maxvalue = 1;
};
