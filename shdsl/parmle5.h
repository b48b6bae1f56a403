// A setup row of the test pages: a name cell and five editable fields, 28
// high. With the 1:3 split the name takes a quarter of the width and the
// fields share the rest. A field index outside 0..4 is ignored.
#pragma once

#include "clabel.h"
#include "clineedit.h"
#include "cwidget.h"
#include "cwidgetstyle.h"

class CParmLE5 : public CWidget {
    Q_OBJECT

public:
    static constexpr int FieldCount = 5;

    CParmLE5(const QString& name, const QString& value, QWidget* parent = nullptr);

    quint32 type() const override;  // 0x10005

    // The name cell only: the keypads keep the name the row was built with.
    void setName(const QString& name);
    QString text(int i) const;
    // The row `width` wide; Proportion1v3 fixes the name to width / 4 and each
    // field to the rest / 5. The split is kept for later resizes.
    void setWidth(int width, Proportion prop);
    using CWidget::setWidth;
    Proportion proportion() const { return m_proportion; }
    // The five fields; the name cell is untouched.
    void setEnable(bool on);
    void setReadOnly(bool on);
    void setEchoMode(int i, QLineEdit::EchoMode echoMode);
    void setRange(int min, int max);
    void setSKPType(CKeyPadFactory::KeyPadType type);
    void setSKPType(int i, CKeyPadFactory::KeyPadType type);
    void setSKPActive(int i, bool on);
    // Field 0.
    bool isSKPActive() const;
    bool isSKPActive(int i) const;
    // FieldValue: field i; FieldAll: the name, then field i; otherwise the name.
    void setTextColor(int i, const QColor& color, FieldFlag flag);
    // The name cell for any flag but FieldValue; FieldValue changes nothing
    // (the fields keep the line edit's own background).
    void setBackgroundColor(const QColor& color, FieldFlag flag);
    using CWidget::setBackgroundColor;
    // FieldValue: the fields' frames; FieldAll: the name's border, then the
    // fields; otherwise the name's border.
    void setBorderVisible(bool visible, FieldFlag flag);
    // With automatic styling on, keeps the style and applies its fonts:
    // FieldName entries to the name, FieldValue entries to the fields.
    void setWidgetStyle(const WidgetStyle& ws);
    WidgetStyle widgetStyle() const { return m_widgetStyle; }

    CLabel* nameCell() const { return m_pName; }
    CLineEdit* field(int i) const;

public slots:
    void setText(const QString& text);
    void setText(int i, const QString& text);

signals:
    // For users of the row to connect; the row emits none of them itself.
    void textChanged(const QString& text);
    void textEdited(const QString& text);
    void editingFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CLabel* m_pName = nullptr;
    CLineEdit* m_pValue[FieldCount] = {};
    WidgetStyle m_widgetStyle;
    Proportion m_proportion = Proportion1v1;
};
