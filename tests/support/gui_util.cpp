/*
 * Probes for widget tests: one pixel of a grab, the regions of paint events seen through an event
 * filter, and a one-shot timer that rejects an open modal dialog.
 */
#include "gui_util.h"

#include <QApplication>
#include <QDialog>
#include <QPaintEvent>
#include <QPixmap>
#include <QWidget>

namespace b500test {

QColor pixelAt(QWidget* w, const QPoint& p)
{
    const QImage img = w->grab(QRect(p, QSize(1, 1))).toImage();
    return img.isNull() ? QColor() : QColor(img.pixel(0, 0));
}

PaintRecorder::PaintRecorder(QWidget* watched) : watched_(watched)
{
    watched_->installEventFilter(this);
}

PaintRecorder::~PaintRecorder() = default;

bool PaintRecorder::eventFilter(QObject* obj, QEvent* ev)
{
    if (obj == watched_ && ev->type() == QEvent::Paint)
        regions << static_cast<QPaintEvent*>(ev)->region();
    // False lets the event go on to the widget, so recording does not suppress the painting.
    return false;
}

ModalWatchdog::ModalWatchdog(int ms)
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    });
    timer_.start(ms);
}

}  // namespace b500test
