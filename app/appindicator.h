// The 70 x 60 module indicator of the status bar: the module's icon as the
// background picture and a short application message centred in its lower half.
#pragma once

#include "cwidget.h"

#include <QString>

class CAppIndicator : public CWidget {
    Q_OBJECT
public:
    explicit CAppIndicator(QWidget* parent);

    // Stores the message and repaints the whole indicator.
    void setText(const QString& text);
    QString text() const { return m_text; }

    // Where the message is drawn for a widget rectangle.
    static QRect textRect(const QRect& r);

signals:
    // Every press on the indicator; nothing in the shell connects it.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_text;
};
