// The chassis style store: fixed colours, fonts, icons and the named styles
// that widgets apply to themselves while their automatic styling is on.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QString>

// Which cells of a parameter row an operation reaches.
enum FieldFlag {
    FieldName = 0,
    FieldValue = 1,
    FieldAll = 2,
};

// Name-to-value width split of a parameter row.
enum Proportion {
    Proportion1v1 = 0,
    Proportion1v2 = 1,
    Proportion2v1 = 2,
    Proportion1v3 = 3,
    Proportion3v1 = 4,
    Proportion1v4 = 5,
    Proportion4v1 = 6,
    Proportion1v5 = 7,
    Proportion5v1 = 8,
};

// Colour numbers of the chassis palette.
enum ColorCode {
    // Background of name cells, title cells and table header cells.
    NameCellColor = 6,
};

// Font numbers of the chassis.
enum FontType {
    // The application indicator in the status bar.
    IndicatorFont = 5,
};

// Status icons of the chassis.
enum LockStatus {
    // A closed padlock: the thing it sits on cannot be selected.
    LockClosed = 0,
};

// One entry of a named style: what it sets on the cells that `field` names.
// An invalid colour leaves that colour of the cell alone.
struct Style {
    enum Field {
        FieldName = 0,
        FieldValue = 1,
        FieldAll = 2,
    };

    Field field = FieldAll;
    QFont font;
    QColor foregroundColor;
    QColor backgroundColor;
    QColor borderColor;
};

struct WidgetStyle {
    quint32 type = 0;
    QString name;
    QList<Style> styles;
};

class CWidgetStyle {
public:
    CWidgetStyle() = delete;

    // The palette colour of a code; an invalid colour for an unknown code.
    // Colour 6 is RGB (200, 200, 230), the light blue-grey of every name,
    // title and header cell.
    static QColor getColor(ColorCode code);
    static QColor getColor(int code);

    // Font 5 is the indicator font: DejaVu Sans, 9 points, bold. Any other
    // number gives the plain chassis font (DejaVu Sans, 9 points).
    static QFont getFont(FontType type);
    static QFont getFont(int type);

    // Status 0 is the 16 x 16 padlock; any other status gives a null pixmap.
    static QPixmap getLockStatus(LockStatus status);
    static QPixmap getLockStatus(int status);

    // The built-in style of that name. An unknown name gives an empty style
    // (no name, no entries) and sets *ok to false; a known one sets it true.
    static WidgetStyle getWidgetStyle(const QString& name, bool* ok = nullptr);
};
