// QLedLabel: one LED lamp with a caption, as the status bar and the
// navigation column show them.
#pragma once

#include <QLabel>
#include <QString>

// int-based, so a value outside the four colours is still a valid value.
enum LED_COLOR : int {
    LED_COLOR_GREEN = 0,
    LED_COLOR_RED = 1,
    LED_COLOR_GREY = 2,
    LED_COLOR_ORANGE = 3,
};

// A lamp cut out of ":image/BB_LIGHT_4states.png" at the left edge and the
// caption in bold white to its right; the label holds no text of its own.
class QLedLabel : public QLabel {
    Q_OBJECT
public:
    QLedLabel(QWidget* parent, QString text);

    // Shows that colour (any value outside 0 to 3 shows orange) and repaints
    // only the lamp square, never the caption.
    void SETLED(LED_COLOR val);
    void SetGreenLed() { SETLED(LED_COLOR_GREEN); }
    void setRedLed() { SETLED(LED_COLOR_RED); }

    int color() const { return isRedLed; }
    QString caption() const { return m_text; }

    // The lamp's cut-out of the LED sprite for a colour value.
    static QRect lampRect(int color);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_text;
    int isRedLed;
};
