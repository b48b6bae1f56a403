// The chassis label: a CWidget that draws one text inside its border.
#pragma once

#include "cwidget.h"
#include "cwidgetstyle.h"

class CLabel : public CWidget {
    Q_OBJECT

public:
    enum WrapMode {
        NoWrap = 0,
        WordWrap = 1,
        LineWrap = 2,  // breaks anywhere in a word
        CustomWrap = 3,  // drawn as WordWrap
    };

    explicit CLabel(QWidget* parent = nullptr);
    CLabel(const QString& text, QWidget* parent = nullptr);

    quint32 type() const override;  // 0x10000

    // Each setter repaints.
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setTextColor(const QColor& color);
    QColor textColor() const { return m_textColor; }
    // Point size of the label's font.
    void setTextSize(int points);
    int textSize() const { return font().pointSize(); }
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return m_alignment; }
    void setWrapMode(WrapMode mode);
    WrapMode wrapMode() const { return m_wrapMode; }

    // With automatic styling on, the FieldAll and FieldName entries of the
    // style set the font and those of their colours that are valid (text,
    // background, border), in list order. Off, nothing changes.
    void setWidgetStyle(const WidgetStyle& ws);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_textColor = Qt::black;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    WrapMode m_wrapMode = NoWrap;
};
