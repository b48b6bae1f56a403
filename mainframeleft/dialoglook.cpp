/*
 * Makes ready-styled widgets and button styles for callers to place in their own dialogs. Both
 * button styles go through one helper, which sets a sprite face for each state and adds the
 * caption; the Close button takes its style from there and is then passed to the row builder.
 * Labels, buttons and rows are created without a parent, so they stay the caller's to manage until
 * they are put in a widget's layout. The band is painted separately, on each repaint of the
 * dialog.
 */
#include "dialoglook.h"

#include "qtcustombutton.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

QLabel* dialogTitleLabel(const QString& text)
{
    QLabel* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSize(20);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("background-color: #7CFC00;"));
    label->setFixedHeight(30);
    return label;
}

QLabel* dialogBodyLabel(const QString& text)
{
    QLabel* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSize(13);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: blue;"));
    return label;
}

BtnIcon_t spriteCut(const QString& file, int x, int y, int w, int h)
{
    BtnIcon_t icon;
    icon.filePath = file;
    icon.x = x;
    icon.y = y;
    icon.w = w;
    icon.h = h;
    return icon;
}

namespace {

// One style: a face per state cut from the column's sprite sheet, one white
// bold text, the mask flag set.
QtCustomButtonStyle* faceStyle(const int (&cuts)[3][4], const QString& text, int x, int y, int pointSize)
{
    auto* style = new QtCustomButtonStyle;
    const QtCustomButton::_BtnState states[3] = {QtCustomButton::normal, QtCustomButton::pushed,
                                                 QtCustomButton::focused};
    // cuts[i] goes with states[i], so the rows of cuts must be in the order normal, pushed,
    // focused.
    for (int i = 0; i < 3; ++i)
        style->setBtnIcon(states[i], spriteCut(QStringLiteral(":image/right-column-icon.png"), cuts[i][0],
                                               cuts[i][1], cuts[i][2], cuts[i][3]));
    Btntext_t t;
    t.text = text;
    t.font.setBold(true);
    t.font.setPointSize(pointSize);
    t.x = x;
    t.y = y;
    t.color = Qt::white;
    t.bUsingColor = 1;
    style->setBtnText(t);
    style->m_bSetMask = true;
    return style;
}

}  // namespace

QtCustomButtonStyle* dialogButtonStyle(const QString& text, int x, int y)
{
    // The rows follow the states, not the sheet from left to right: normal starts at x 1, pushed
    // at 221, focused at 111.
    static const int cuts[3][4] = {{1, 213, 111, 241}, {221, 213, 329, 241}, {111, 213, 219, 241}};
    return faceStyle(cuts, text, x, y, 10);
}

QtCustomButtonStyle* pageButtonStyle(const QString& text, int x, int y, int pointSize)
{
    static const int cuts[3][4] = {{0, 203, 120, 238}, {240, 203, 360, 238}, {120, 203, 240, 238}};
    return faceStyle(cuts, text, x, y, pointSize);
}

QtCustomButton* dialogCloseButton(QDialog* dialog)
{
    QtCustomButton* button = new QtCustomButton(nullptr, dialogButtonStyle(QStringLiteral("Close"), 35, 20));
    button->setObjectName(QStringLiteral("Close"));
    button->setFlat(true);
    button->setFixedSize(110, 30);
    // Signal and slot are matched by name at run time; a misspelt one would still compile and only
    // give a warning.
    QObject::connect(button, SIGNAL(clicked()), dialog, SLOT(close()));
    return button;
}

QHBoxLayout* dialogButtonRow(QtCustomButton* close)
{
    // The two spacers expand alike, which keeps the fixed-size button in the middle at any width.
    auto spacer = [] {
        QWidget* w = new QWidget;
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return w;
    };
    QHBoxLayout* row = new QHBoxLayout;
    row->setContentsMargins(5, 0, 5, 5);
    row->setSizeConstraint(QLayout::SetNoConstraint);
    row->addWidget(spacer());
    row->addWidget(close);
    row->addWidget(spacer());
    return row;
}

// Call it from the dialog's paintEvent, as Qt allows painting on a widget only there. In a dialog
// 300 pixels high the rectangle starts at y 260.
void paintDialogBand(QWidget* dialog)
{
    QPainter p(dialog);
    p.setBrush(QBrush(Qt::lightGray, Qt::SolidPattern));
    p.setPen(QPen(QBrush(Qt::lightGray), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawRect(0, dialog->height() - 40, dialog->width(), 40);
}
