// The base of every test page and of the widget set's composite widgets: a
// uniform virtual interface, a painted background and border, automatic
// styling from the chassis style, and a three-dimensional histogram bar.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstddef>

#include "cwidgetstyle.h"

class QPainter;

enum HistmTextFlag {
    TEXT_WORDWRAP = 0,
    TEXT_NOWORDWRAP = 1,
};

// One histogram bar; the drawing reads x, y, w, h, text and color, while id
// and step are the caller's.
struct HistmParam {
    int id = 0;
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    QString text;
    QColor color;
    int step = 0;
};

class CEthWidget : public QWidget {
    Q_OBJECT

public:
    explicit CEthWidget(QWidget* parent = nullptr);
    ~CEthWidget() override;

    virtual quint32 type() const;  // 0x10063
    // Runs initChild(), then repaints; the page stack calls it just before
    // the page is shown.
    virtual void apply();
    virtual bool initialize();
    virtual void initChild();
    virtual bool load(const QString& name);
    virtual bool save(const QString& name);
    // The one channel through which owners hand a page a data block or have
    // it fill one. Not the chassis CWidget::updateParm(void*, unsigned int):
    // the two are separate virtuals of separate bases.
    virtual void updateParm(void* data, size_t length);
    virtual void setSize(int w, int h);
    virtual void setFixedSize(int w, int h);
    virtual void setWidth(int w);
    virtual void setHeight(int h);

    using QWidget::setFixedSize;

    // Each setter repaints.
    void setBackgroundColor(const QColor& color);
    QColor getBackgroundColor() const { return m_bgColor; }
    void setBorderColor(const QColor& color);
    QColor getBorderColor() const { return m_borderColor; }
    // A negative width is stored as 0.
    void setBorderWidth(int width);
    int getBorderWidth() const { return m_borderWidth; }
    void setBackground(const QPixmap& pixmap);
    QPixmap getBackground() const { return m_bgPixmap; }
    void setAutoStyleEnabled(bool on);
    bool isAutoStyleEnabled() const { return bIsAutoStyle; }
    // The profile named by the last base load or save.
    QString profile() const { return m_profile; }

    // With automatic styling on, every FieldAll entry sets the font, in list
    // order; colours are not used. No repaint of its own.
    void setWidgetStyle(const WidgetStyle& ws);

    // A bar with a top and a right side face 10 pixels deep, in `color` with
    // black edges, and `text` centred at its top. TEXT_NOWORDWRAP runs a text
    // wider than 10 pixels a character down the bar one character a line.
    void drawHistm(QPainter* painter, float x, float y, float w, float h, const QString& text,
                   const QColor& color, HistmTextFlag flag);
    void drawHistm(QPainter* painter, const HistmParam* param, HistmTextFlag flag);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_borderWidth = 0;
    QString m_profile;
    QColor m_bgColor;
    QColor m_borderColor;
    QPixmap m_bgPixmap;
    bool bIsAutoStyle = true;
};
