// Helpers for widget tests: pixels of a widget's grab, recording which
// rectangles a widget repainted, and a bound on modal dialogs.
#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QTimer>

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

// Rejects whatever modal dialog is open when `ms` have passed, so a test that
// drives a modal dialog from a timer cannot hang should the dialog not appear
// or not close. Stops with the object.
class ModalWatchdog {
public:
    explicit ModalWatchdog(int ms);

private:
    QTimer timer_;
};

}  // namespace b500test
