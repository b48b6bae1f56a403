// Helpers for widget tests: pixels of a widget's grab, and recording which
// rectangles a widget repainted.
#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRegion>

class QWidget;

namespace b500test {

// The colour of one pixel of what the widget shows (QWidget::grab), in
// widget coordinates.
QColor pixelAt(QWidget* w, const QPoint& p);

// Records the region of every paint event that reaches the watched widget.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* watched);
    ~PaintRecorder() override;
    QList<QRegion> regions;
    void clear() { regions.clear(); }

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    QWidget* watched_;
};

}  // namespace b500test
