// spritegen OUTDIR: writes dslpanel's sprite sheets as PNG files into OUTDIR.
//
// Every picture is drawn from shapes only (no text, no fonts), so the output is
// the same on every machine. Each cell has the same colour in its corners (the
// sheet's mask colour), so a button that takes its shape from the picture gets
// the icon's outline, and a small square of a colour unique to the cell sits at
// the cell's centre (pixels cx-1..cx, cy-1..cy), so a test can tell from one
// pixel which cut-out is shown.
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>
#include <functional>

namespace {

// Behind the status bar's buttons: the bar's own colour, so a button drawn
// without a widget mask still blends in.
const QColor kBar(34, 38, 54);
// Behind the action column's faces: the main window's colour.
const QColor kWindow(99, 93, 132);

QString gOutDir;
bool gFailed = false;
// A cell's marker: the tests tell which cell a button shows by the colour at
// the cell's centre, so every cell of a sheet carries its own code there. The
// code lives in the low three bits of each channel of the colour already
// drawn (row in red, column in green and blue), so it cannot be seen.
struct Marker {
    int row;
    int col;
};

Marker marker(int row, int col)
{
    return Marker{row, col};
}

void putMarker(QPainter& p, int cx, int cy, const Marker& m)
{
    auto* img = dynamic_cast<QImage*>(p.device());
    if (!img)
        return;
    const QColor base = img->pixelColor(cx - 1, cy - 1);
    const QColor c((base.red() & ~7) | (m.row & 7), (base.green() & ~7) | ((m.col >> 3) & 7),
                   (base.blue() & ~7) | (m.col & 7));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(cx - 1, cy - 1, 2, 2);
}

bool save(const QImage& img, const char* name)
{
    const QString path = gOutDir + "/" + name;
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "spritegen: cannot write %s\n", qPrintable(path));
        gFailed = true;
        return false;
    }
    return true;
}

QImage sheet(int w, int h, const QColor& mask)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(mask);
    return img;
}

// Face colours per button state: normal, pushed (released), focused (held).
QColor stateTint(const QColor& base, int col)
{
    switch (col) {
    case 1: return base.lighter(130);
    case 2: return base.darker(140);
    default: return base;
    }
}

// A sheet of rows x cols cells of cw x ch; draw(p, cell rect, row, col) paints
// one cell, then the marker goes on top.
QImage cells(int cols, int rows, int cw, int ch, const QColor& mask,
             const std::function<void(QPainter&, const QRect&, int, int)>& draw)
{
    QImage img = sheet(cols * cw, rows * ch, mask);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const QRect cell(c * cw, r * ch, cw, ch);
            p.save();
            draw(p, cell, r, c);
            p.restore();
            putMarker(p, cell.center().x() + 1, cell.center().y() + 1, marker(r, c));
        }
    return img;
}

// The rounded plate every status-bar icon stands on; it keeps clear of the
// cell's corners and of the 4/2 pixel margins of the cut-outs.
void plate(QPainter& p, const QRect& cell, const QColor& c)
{
    p.setPen(QPen(c.darker(160), 2));
    p.setBrush(c);
    p.drawRoundedRect(cell.adjusted(8, 6, -8, -8), 8, 8);
}

void drawBackground()
{
    QImage img = sheet(800, 60, kBar);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 78, 104));
    p.drawRect(0, 57, 800, 3);
    putMarker(p, 400, 30, marker(0, 0));
    save(img, "TB_BKGROUND_NEW.PNG");
}

void drawAppButton()
{
    save(cells(3, 1, 70, 60, kBar, [](QPainter& p, const QRect& cell, int, int col) {
             plate(p, cell, stateTint(QColor(64, 120, 190), col));
             p.setBrush(QColor(230, 236, 245));
             p.setPen(Qt::NoPen);
             const QPoint o = cell.topLeft();
             for (int i = 0; i < 2; ++i)
                 for (int j = 0; j < 2; ++j)
                     p.drawRect(o.x() + 18 + i * 20, o.y() + 12 + j * 18, 14, 12);
         }),
         "TB_app_common_3states.png");
}

void drawCable()
{
    save(cells(2, 1, 60, 60, kBar, [](QPainter& p, const QRect& cell, int, int col) {
             const QColor c = col == 0 ? QColor(40, 170, 70) : QColor(200, 50, 50);
             plate(p, cell, QColor(58, 64, 84));
             p.setPen(QPen(c, 5, Qt::SolidLine, Qt::RoundCap));
             const QPoint o = cell.topLeft();
             p.drawLine(o + QPoint(14, 40), o + QPoint(26, 28));
             p.drawLine(o + QPoint(34, 32), o + QPoint(46, 20));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawRect(o.x() + 24, o.y() + 22, 12, 16);
         }),
         "TB_GKCABLE_2states.png");
}

// Battery: rows in pairs (external power, battery) from full down to empty.
void drawBattery()
{
    static const double level[6] = {1.0, 0.85, 0.55, 0.3, 0.14, 0.05};
    save(cells(3, 12, 60, 60, kBar, [](QPainter& p, const QRect& cell, int row, int col) {
             plate(p, cell, stateTint(QColor(58, 64, 84), col));
             const QPoint o = cell.topLeft();
             const QRect body(o.x() + 14, o.y() + 18, 28, 18);
             p.setPen(QPen(QColor(230, 230, 230), 2));
             p.setBrush(Qt::NoBrush);
             p.drawRect(body);
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(230, 230, 230));
             p.drawRect(o.x() + 42, o.y() + 23, 4, 8);
             const double l = level[row / 2];
             const QColor fill = l < 0.2 ? QColor(220, 60, 50) : l < 0.4 ? QColor(230, 170, 40) : QColor(60, 190, 80);
             p.setBrush(fill);
             p.drawRect(body.x() + 2, body.y() + 2, int(24 * l + 0.5), 14);
             if (row % 2 == 0) {  // on external power: a plug below the battery
                 p.setBrush(QColor(250, 220, 60));
                 p.drawRect(o.x() + 24, o.y() + 39, 8, 6);
                 p.drawRect(o.x() + 25, o.y() + 45, 2, 3);
                 p.drawRect(o.x() + 29, o.y() + 45, 2, 3);
             }
         }),
         "TB_BATT_12states.png");
}

// Storage: rows in pairs (internal, USB) from empty to full.
void drawStorage()
{
    save(cells(3, 8, 60, 60, kBar, [](QPainter& p, const QRect& cell, int row, int col) {
             plate(p, cell, stateTint(QColor(58, 64, 84), col));
             const QPoint o = cell.topLeft();
             const bool usb = row % 2 == 1;
             const QRect body = usb ? QRect(o.x() + 22, o.y() + 14, 16, 30) : QRect(o.x() + 15, o.y() + 16, 30, 26);
             p.setPen(QPen(QColor(230, 230, 230), 2));
             p.setBrush(Qt::NoBrush);
             p.drawRect(body);
             if (usb) {
                 p.setPen(Qt::NoPen);
                 p.setBrush(QColor(230, 230, 230));
                 p.drawRect(o.x() + 25, o.y() + 9, 10, 5);
             }
             const int fill = (row / 2 + 1) * (body.height() - 4) / 4;
             p.setPen(Qt::NoPen);
             p.setBrush(row / 2 == 3 ? QColor(220, 60, 50) : QColor(70, 150, 220));
             p.drawRect(body.x() + 2, body.bottom() - 1 - fill, body.width() - 3, fill);
         }),
         "TB_STORAGE_8states.png");
}

void drawHome()
{
    save(cells(3, 1, 60, 60, kBar, [](QPainter& p, const QRect& cell, int, int col) {
             plate(p, cell, stateTint(QColor(64, 120, 190), col));
             const QPointF o = cell.topLeft();
             QPolygonF roof;
             roof << o + QPointF(14, 29) << o + QPointF(30, 14) << o + QPointF(46, 29);
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(240, 240, 240));
             p.drawPolygon(roof);
             p.drawRect(QRectF(o + QPointF(19, 29), QSizeF(22, 15)));
         }),
         "TB_HOME_3states.png");
}

void drawClose()
{
    save(cells(3, 1, 60, 60, kBar, [](QPainter& p, const QRect& cell, int, int col) {
             plate(p, cell, stateTint(QColor(190, 64, 64), col));
             const QPoint o = cell.topLeft();
             p.setPen(QPen(QColor(245, 245, 245), 5, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(o + QPoint(19, 17), o + QPoint(41, 39));
             p.drawLine(o + QPoint(41, 17), o + QPoint(19, 39));
         }),
         "TB_CLOSE_3states.png");
}

void drawLock()
{
    save(cells(1, 1, 60, 60, kBar, [](QPainter& p, const QRect& cell, int, int) {
             plate(p, cell, QColor(58, 64, 84));
             const QPoint o = cell.topLeft();
             p.setPen(QPen(QColor(220, 200, 80), 4));
             p.setBrush(Qt::NoBrush);
             p.drawArc(o.x() + 20, o.y() + 12, 20, 22, 0, 180 * 16);
             p.drawLine(o + QPoint(20, 23), o + QPoint(20, 27));
             p.drawLine(o + QPoint(40, 23), o + QPoint(40, 27));
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(220, 200, 80));
             p.drawRect(o.x() + 16, o.y() + 26, 28, 20);
         }),
         "TB_LOCK_1State.png");
}

// Module indicator backgrounds: a light panel whose lower half carries the
// application message in black.
void drawIndicator(const char* name, bool ours)
{
    save(cells(1, 1, 70, 60, kBar, [ours](QPainter& p, const QRect& cell, int, int) {
             p.setPen(QPen(QColor(120, 130, 150), 1));
             p.setBrush(QColor(214, 220, 232));
             p.drawRoundedRect(cell.adjusted(3, 2, -4, -3), 6, 6);
             const QPoint o = cell.topLeft();
             if (ours) {  // a line signal between two ends
                 QPainterPath wave;
                 wave.moveTo(o + QPoint(12, 18));
                 for (int i = 0; i < 4; ++i)
                     wave.quadTo(o + QPoint(17 + 12 * i, i % 2 ? 28 : 8), o + QPoint(23 + 12 * i, 18));
                 p.setPen(QPen(QColor(40, 90, 170), 3));
                 p.setBrush(Qt::NoBrush);
                 p.drawPath(wave);
             } else {
                 p.setPen(Qt::NoPen);
                 p.setBrush(QColor(110, 120, 140));
                 p.drawRect(o.x() + 22, o.y() + 8, 26, 18);
             }
         }),
         name);
}

void drawLeds()
{
    QImage img = sheet(76, 19, kBar);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    static const QColor lamp[4] = {QColor(140, 140, 140), QColor(40, 200, 60), QColor(240, 150, 30),
                                   QColor(225, 40, 40)};
    for (int i = 0; i < 4; ++i) {
        const int x = 1 + 19 * i;
        p.setPen(QPen(lamp[i].darker(170), 1));
        p.setBrush(lamp[i]);
        p.drawEllipse(QRectF(x + 2, 3, 14, 14));
        p.setRenderHint(QPainter::Antialiasing, false);
        putMarker(p, x + 9, 10, marker(0, i));
        p.setRenderHint(QPainter::Antialiasing, true);
    }
    save(img, "BB_LIGHT_4states.png");
}

// The action column's faces: three 119 x 35 cells at y 203 (normal, held,
// released); the dialogs' close buttons cut 110 x 30 from y 213 of the same
// band, so the faces run on to y 245.
void drawRightColumn()
{
    QImage img = sheet(360, 280, kWindow);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    static const QColor face[3] = {QColor(52, 104, 170), QColor(30, 62, 110), QColor(84, 140, 205)};
    for (int c = 0; c < 3; ++c) {
        const QRectF r(120 * c + 0.5, 203.5, 118, 42);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, face[c].lighter(135));
        g.setColorAt(1, face[c]);
        p.setPen(QPen(face[c].darker(150), 1));
        p.setBrush(g);
        p.drawRoundedRect(r, 6, 6);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int c = 0; c < 3; ++c) {
        putMarker(p, 120 * c + 60, 221, marker(0, c));       // column cells
        putMarker(p, 1 + 110 * c + 56, 229, marker(1, c));   // dialog close cells
    }
    save(img, "right-column-icon.png");
}

// The pair buttons of the result tabs: three 99 x 27 faces side by side
// starting at x 1, 101 and 201 (normal, held, released), so that a cut-out
// taken from a face's first column shows the whole face; the corners are the
// window's colour, like the action column's faces.
void drawPairButton()
{
    QImage img = sheet(300, 27, kWindow);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    static const QColor face[3] = {QColor(40, 86, 160), QColor(22, 50, 100), QColor(70, 124, 196)};
    for (int c = 0; c < 3; ++c) {
        const QRectF r(1 + 100 * c + 0.5, 0.5, 98, 26);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, face[c].lighter(140));
        g.setColorAt(1, face[c]);
        p.setPen(QPen(face[c].darker(160), 1));
        p.setBrush(g);
        p.drawRoundedRect(r, 8, 8);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int c = 0; c < 3; ++c)
        putMarker(p, 1 + 100 * c + 92, 14, marker(0, c));  // clear of the text
    save(img, "BUTTON_BLUE_100_27_3states.png");
}

// The navigation column's section buttons: three 136 x 43 cells at x 5, 145
// and 285, y 6 (normal, released, held). A button shows the top-left 133 x 38
// of its cell, the section picture at (7, 5) and its text from x 55 on, so
// the marker sits right of the text.
void drawMenuButton()
{
    QImage img = sheet(421, 49, kWindow);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    static const QColor face[3] = {QColor(70, 66, 104), QColor(46, 42, 74), QColor(104, 98, 150)};
    static const int x0[3] = {5, 145, 285};
    for (int c = 0; c < 3; ++c) {
        const QRectF r(x0[c] + 0.5, 6.5, 132, 37);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, face[c].lighter(150));
        g.setColorAt(1, face[c]);
        p.setPen(QPen(face[c].darker(160), 1));
        p.setBrush(g);
        p.drawRoundedRect(r, 5, 5);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int c = 0; c < 3; ++c)
        putMarker(p, x0[c] + 126, 6 + 31, marker(0, c));
    save(img, "Menu_Button.png");
}

// The column's 28 x 28 pictures: a plate clear of the corners with a figure
// on it, the marker at the centre.
void drawLeftIcon(const char* name, int code, const QColor& plateColour,
                  const std::function<void(QPainter&)>& figure)
{
    QImage img = sheet(28, 28, kWindow);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(plateColour.darker(150), 1));
    p.setBrush(plateColour);
    p.drawRoundedRect(QRectF(2.5, 2.5, 23, 23), 5, 5);
    p.save();
    figure(p);
    p.restore();
    p.setRenderHint(QPainter::Antialiasing, false);
    putMarker(p, 14, 14, marker(0, code));
    save(img, name);
}

void drawLeftIcons()
{
    const QColor light(238, 238, 238);
    drawLeftIcon("LEFT_Leds_ntb.png", 0, QColor(60, 60, 72), [](QPainter& p) {
        static const QColor lamp[3] = {QColor(40, 200, 60), QColor(240, 150, 30), QColor(225, 40, 40)};
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            p.setBrush(lamp[i]);
            p.drawEllipse(QRectF(5 + 6.5 * i, 10, 5, 8));
        }
    });
    drawLeftIcon("LEFT_Folder_ntb.png", 1, QColor(60, 60, 72), [](QPainter& p) {
        p.setPen(QPen(QColor(150, 110, 20), 1));
        p.setBrush(QColor(240, 190, 60));
        QPolygonF f;
        f << QPointF(5, 8) << QPointF(11, 8) << QPointF(13, 10) << QPointF(23, 10) << QPointF(23, 21)
          << QPointF(5, 21);
        p.drawPolygon(f);
    });
    drawLeftIcon("LEFT_Tools_ntb.png", 2, QColor(60, 60, 72), [light](QPainter& p) {
        p.setPen(QPen(light, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 20), QPointF(17, 11));
        p.setPen(QPen(light, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(15, 5, 8, 8));
    });
    drawLeftIcon("LEFT_Utilities_ntb.png", 3, QColor(60, 60, 72), [light](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(light);
        for (int i = 0; i < 4; ++i) {
            p.save();
            p.translate(14, 14);
            p.rotate(45.0 * i);
            p.drawRect(QRectF(-1.5, -10, 3, 20));
            p.restore();
        }
        p.drawEllipse(QRectF(7, 7, 14, 14));
        p.setBrush(QColor(60, 60, 72));
        p.drawEllipse(QRectF(11, 11, 6, 6));
    });
    drawLeftIcon("LEFT_Files_ntb.png", 4, QColor(52, 104, 170), [light](QPainter& p) {
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(light);
        QPolygonF page;
        page << QPointF(8, 5) << QPointF(17, 5) << QPointF(21, 9) << QPointF(21, 23) << QPointF(8, 23);
        p.drawPolygon(page);
        p.drawLine(QPointF(10, 12), QPointF(19, 12));
        p.drawLine(QPointF(10, 16), QPointF(19, 16));
        p.drawLine(QPointF(10, 20), QPointF(19, 20));
    });
    drawLeftIcon("LEFT_About_ntb.png", 5, QColor(52, 104, 170), [light](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(light);
        p.drawEllipse(QRectF(12, 5, 4, 4));
        p.drawRect(QRectF(12, 11, 4, 12));
    });
}

// The saved-files page's paging arrows: 40 x 30 cells, previous page in the
// upper row, next page in the lower, columns normal, released, held. They
// are drawn over the button's face, so the background is the window's.
void drawPageArrows()
{
    save(cells(3, 2, 40, 30, kWindow, [](QPainter& p, const QRect& cell, int row, int col) {
             p.setRenderHint(QPainter::Antialiasing, true);
             p.setPen(QPen(QColor(40, 40, 60), 1));
             p.setBrush(stateTint(QColor(200, 200, 230), col));
             p.drawRoundedRect(QRectF(cell).adjusted(3.5, 3.5, -3.5, -3.5), 4, 4);
             const QPointF c = QRectF(cell).center();
             QPolygonF arrow;
             if (row == 0)
                 arrow << c + QPointF(-8, 0) << c + QPointF(4, -7) << c + QPointF(4, 7);
             else
                 arrow << c + QPointF(8, 0) << c + QPointF(-4, -7) << c + QPointF(-4, 7);
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(40, 40, 60));
             p.drawPolygon(arrow);
             p.setRenderHint(QPainter::Antialiasing, false);
         }),
         "page.png");
}

// The loopback windows' pictures, on the windows' white: the STU-C (blue) on
// the left and the STU-R (green) on the right, joined by the pair. In
// "STUCtoSTUR.png" the STU-C's signal runs out on the upper wire and turns
// back at the STU-R on the lower one; in "STUCandSTUR.png" it runs both ways
// and the loop sits inside the STU-R.
void drawUnit(QPainter& p, const QRectF& box, const QColor& c)
{
    p.setPen(QPen(c.darker(150), 2));
    p.setBrush(c);
    p.drawRoundedRect(box, 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 240, 248));
    p.drawRect(QRectF(box.x() + 10, box.y() + 8, box.width() - 20, box.height() / 3));  // front panel
    p.setBrush(QColor(250, 210, 60));
    for (int i = 0; i < 3; ++i)  // lamps
        p.drawEllipse(QRectF(box.x() + 12 + 12 * i, box.bottom() - 14, 7, 7));
}

void arrowHead(QPainter& p, const QPointF& tip, bool right, const QColor& c)
{
    const double d = right ? -9 : 9;
    QPolygonF head;
    head << tip << tip + QPointF(d, -5) << tip + QPointF(d, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(head);
}

void drawLoopPicture(const char* name, int w, int h, bool loopInside)
{
    QImage img = sheet(w, h, Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor stuc(52, 104, 170), stur(40, 150, 80), wire(60, 60, 60), signal(210, 60, 40);
    const double boxW = 100, top = 6, boxH = h - 12;
    const QRectF left(2, top, boxW, boxH), right(w - 2 - boxW, top, boxW, boxH);
    const double y1 = h * 0.38, y2 = h * 0.66;
    p.setPen(QPen(wire, 3));
    p.drawLine(QPointF(left.right(), y1), QPointF(right.left(), y1));
    p.drawLine(QPointF(left.right(), y2), QPointF(right.left(), y2));
    drawUnit(p, left, stuc);
    drawUnit(p, right, stur);
    const double mid = w / 2.0;
    p.setPen(QPen(signal, 3));
    p.setBrush(Qt::NoBrush);
    if (!loopInside) {
        // Out on the upper wire, back on the lower one, turning at the STU-R.
        p.drawLine(QPointF(mid - 60, y1 - 9), QPointF(mid + 60, y1 - 9));
        arrowHead(p, QPointF(mid + 68, y1 - 9), true, signal);
        p.setPen(QPen(signal, 3));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(mid - 60, y2 + 9), QPointF(mid + 60, y2 + 9));
        arrowHead(p, QPointF(mid - 68, y2 + 9), false, signal);
        p.setPen(QPen(signal, 3));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(right.left() - 28, y1 - 9, 22, y2 - y1 + 18), -90 * 16, 180 * 16);
    } else {
        // Both ways on the pair; the loop inside the STU-R.
        p.drawLine(QPointF(mid - 60, y1 - 9), QPointF(mid + 60, y1 - 9));
        arrowHead(p, QPointF(mid + 68, y1 - 9), true, signal);
        arrowHead(p, QPointF(mid - 68, y1 - 9), false, signal);
        p.setPen(QPen(signal, 3));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(mid - 60, y2 + 9), QPointF(mid + 60, y2 + 9));
        arrowHead(p, QPointF(mid + 68, y2 + 9), true, signal);
        arrowHead(p, QPointF(mid - 68, y2 + 9), false, signal);
        p.setPen(QPen(QColor(250, 250, 250), 3));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(right.left() + 8, y1 - 4, 30, y2 - y1 + 8), 90 * 16, 180 * 16);
    }
    save(img, name);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: spritegen OUTDIR\n");
        return 2;
    }
    gOutDir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(gOutDir)) {
        std::fprintf(stderr, "spritegen: cannot create %s\n", argv[1]);
        return 1;
    }
    const std::function<void()> sheets[] = {
        drawBackground, drawAppButton, drawCable, drawBattery, drawStorage, drawHome, drawClose, drawLock,
        [] { drawIndicator("wem-icon.png", true); }, [] { drawIndicator("mode-app-70x60.png", false); },
        drawLeds, drawRightColumn, drawPairButton, drawMenuButton, drawLeftIcons, drawPageArrows,
        [] { drawLoopPicture("STUCtoSTUR.png", 436, 66, false); },
        [] { drawLoopPicture("STUCandSTUR.png", 455, 73, true); },
    };
    for (const auto& s : sheets)
        s();
    return gFailed ? 1 : 0;
}
