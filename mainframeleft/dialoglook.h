// The look the utility dialogs share: a green title bar, blue body text, a
// flat sprite Close button centred in a row, a light grey band at the bottom.
#pragma once

#include "qtcustombutton.h"

class QDialog;
class QHBoxLayout;
class QLabel;
class QString;
class QtCustomButton;
class QtCustomButtonStyle;
class QWidget;

// The cut (x, y, w, h) of a sprite sheet, drawn at the button's origin.
BtnIcon_t spriteCut(const QString& file, int x, int y, int w, int h);

QLabel* dialogTitleLabel(const QString& text);
QLabel* dialogBodyLabel(const QString& text);
// The style of the dialogs' 110 x 30 buttons: the three faces of
// ":image/right-column-icon.png" at y 213, the text bold 10 points in white
// at (x, y), the mask flag set.
QtCustomButtonStyle* dialogButtonStyle(const QString& text, int x, int y);
// The style of the pages' 120 x 35 buttons: the faces at y 203, the text
// bold in white at (x, y) in the given size, the mask flag set.
QtCustomButtonStyle* pageButtonStyle(const QString& text, int x, int y, int pointSize);
// The 110 x 30 "Close" button; its click closes dialog.
QtCustomButton* dialogCloseButton(QDialog* dialog);
// The close button between two expanding spacers.
QHBoxLayout* dialogButtonRow(QtCustomButton* close);
// The light grey band over the bottom 40 pixels.
void paintDialogBand(QWidget* dialog);
