// The chassis base widget: a plain QWidget with the chassis virtual interface,
// a painted background (colour and/or picture) and an inner border.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

class QPaintEvent;

// Paints what every chassis and page widget shares, each step with its own
// painter: the fill in `bg` (when valid), `picture` at (0, 0) unscaled (when
// not null), and a border of `borderWidth` pixels in `border` (or `bg` when
// `border` is invalid) that lies wholly inside the widget.
void cwidgetPaintPlate(QWidget* widget, const QColor& bg, const QPixmap& picture,
                       const QColor& border, int borderWidth);

class CWidget : public QWidget {
    Q_OBJECT

public:
    explicit CWidget(QWidget* parent = nullptr);
    ~CWidget() override;

    // The chassis virtual interface, in this order.
    virtual quint32 type() const;  // 0x10001
    virtual void apply();           // repaints
    virtual bool initialize();
    virtual bool load(const QString& name);
    virtual bool save(const QString& name);
    // Not the page base's updateParm(void*, size_t): the chassis passes an
    // unsigned int length and the two are separate virtuals.
    virtual void updateParm(void* data, unsigned int length);
    virtual void setSize(int w, int h);
    virtual void setSize(const QSize& size);
    virtual void setFixedSize(int w, int h);
    virtual void setWidth(int w);
    virtual void setHeight(int h);
    virtual void clientWndStateChanged(int state);
    virtual void translate();
    virtual void updateWidgetStyle();
    virtual void updateWindow(bool visible);
    virtual void closeWindow();
    virtual void setArrowKeyFocus(bool focus);
    virtual bool hasArrowKeyFocus() const;
    virtual void setHighLight(bool on, QColor background, QColor foreground, QColor border);

    using QWidget::setFixedSize;

    // Plain settings; each setter repaints.
    void setBackgroundColor(const QColor& color);
    QColor getBackgroundColor() const { return m_bgColor; }
    void setBorderColor(const QColor& color);
    QColor getBorderColor() const { return m_borderColor; }
    // A negative width is stored as 0 (no border).
    void setBorderWidth(int width);
    int getBorderWidth() const { return m_borderWidth; }
    void setBackground(const QPixmap& pixmap);
    QPixmap getBackground() const { return m_bgPixmap; }
    void setAutoStyleEnabled(bool on);
    bool isAutoStyleEnabled() const { return m_autoStyle; }

    // What the stored virtuals last received, for those who read them back.
    int clientWndState() const { return m_clientWndState; }
    bool isHighLighted() const { return m_highLight; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_bgColor;
    QColor m_borderColor;
    int m_borderWidth = 0;
    QPixmap m_bgPixmap;
    bool m_autoStyle = true;
    bool m_arrowKeyFocus = false;
    int m_clientWndState = 0;
    bool m_highLight = false;
};
