/*
 * Supplies the shared look of the widgets: fonts, the name cell colour, a lock picture and a table
 * of named styles. Lookups take plain ints or enums, and the enum forms forward to the int forms.
 * An unknown code gives an invalid colour, the plain font, an empty pixmap or an empty style, so
 * callers need no error path.
 */
#include "cwidgetstyle.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

const char* const kFamily = "DejaVu Sans";

QFont chassisFont(int points, bool bold = false)
{
    QFont f(QString::fromLatin1(kFamily), points);
    f.setBold(bold);
    return f;
}

// Colours left out stay invalid, which CLabel::setWidgetStyle takes as a sign to keep its present
// colour.
Style entry(Style::Field field, const QFont& font, const QColor& fg = QColor(),
            const QColor& bg = QColor(), const QColor& border = QColor())
{
    Style s;
    s.field = field;
    s.font = font;
    s.foregroundColor = fg;
    s.backgroundColor = bg;
    s.borderColor = border;
    return s;
}

// The look of a name cell: palette colour 6 behind black text in a black frame.
Style nameCell()
{
    return entry(Style::FieldName, chassisFont(9), Qt::black, CWidgetStyle::getColor(NameCellColor),
                 Qt::black);
}

// Entries with nameCell() bring their own frame and fill for the name; the others change only
// fonts.
QList<WidgetStyle> builtInStyles()
{
    const QFont plain = chassisFont(9);
    auto make = [](const char* name, QList<Style> styles) {
        WidgetStyle ws;
        ws.name = QString::fromLatin1(name);
        ws.styles = std::move(styles);
        return ws;
    };
    return {
        make("CEthLabel", {entry(Style::FieldAll, plain)}),
        make("CParmLineEdit", {entry(Style::FieldName, plain), entry(Style::FieldValue, plain)}),
        make("CParmLabel", {entry(Style::FieldName, plain), entry(Style::FieldValue, plain)}),
        make("CEthLineEdit", {entry(Style::FieldAll, plain)}),
        make("CEthComboBox", {entry(Style::FieldAll, plain)}),
        make("CEthParmLineEdit", {nameCell(), entry(Style::FieldValue, plain)}),
        make("CEthParmLine", {entry(Style::FieldAll, plain)}),
        make("CEthParmComboBox", {nameCell(), entry(Style::FieldValue, plain)}),
        make("CParmLineEditCombo", {nameCell(), entry(Style::FieldValue, plain)}),
    };
}

QImage drawLock()
{
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Shackle: a dark arch over the body.
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so 0
    // to 180 * 16 is the upper half.
    p.drawArc(QRect(4, 1, 8, 10), 0, 180 * 16);
    // The arc ends at half the height of its rectangle, 1 + 10 / 2 = 6, and the two legs carry on
    // from there into the body.
    p.drawLine(4, 6, 4, 8);
    p.drawLine(12, 6, 12, 8);
    // Body: a gold block with a dark outline and a keyhole.
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(230, 180, 40));
    // An outlined rectangle reaches one pixel past its size, here to column 14 and row 15, the
    // last row of the image.
    p.drawRect(QRect(2, 7, 12, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(QRect(7, 9, 2, 4));
    // Painting ends before the image is handed out, so no painter is still active on it.
    p.end();
    return img;
}

}  // namespace

QColor CWidgetStyle::getColor(ColorCode code)
{
    return getColor(static_cast<int>(code));
}

QColor CWidgetStyle::getColor(int code)
{
    // This is the only code with a colour; the invalid result for others makes a plate skip its
    // fill.
    if (code == NameCellColor)
        return QColor(200, 200, 230);
    return QColor();
}

QFont CWidgetStyle::getFont(FontType type)
{
    return getFont(static_cast<int>(type));
}

QFont CWidgetStyle::getFont(int type)
{
    // Every other value, including the -1 the widgets pass, gives the plain font.
    if (type == IndicatorFont)
        return chassisFont(9, true);
    return chassisFont(9);
}

QPixmap CWidgetStyle::getLockStatus(LockStatus status)
{
    return getLockStatus(static_cast<int>(status));
}

QPixmap CWidgetStyle::getLockStatus(int status)
{
    // Other states have no picture, and cwidgetPaintPlate skips a null pixmap.
    if (status != LockClosed)
        return QPixmap();
    // Drawn once as an image: a static pixmap would outlive the application.
    static const QImage lock = drawLock();
    return QPixmap::fromImage(lock);
}

WidgetStyle CWidgetStyle::getWidgetStyle(const QString& name, bool* ok)
{
    // Built at the first lookup, not at program start, because QFont needs the application object
    // to exist.
    static const QList<WidgetStyle> styles = builtInStyles();
    for (const WidgetStyle& ws : styles) {
        // Names must match exactly, including case. The caller may pass null for ok; with it, a
        // missing name can be told from a style without entries.
        if (ws.name == name) {
            if (ok)
                *ok = true;
            return ws;
        }
    }
    if (ok)
        *ok = false;
    return WidgetStyle();
}
