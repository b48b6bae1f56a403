// The look the utility dialogs share: a green title bar, blue body text, a
// flat sprite Close button centred in a row, a light grey band at the bottom.
#pragma once

class QDialog;
class QHBoxLayout;
class QLabel;
class QString;
class QtCustomButton;
class QWidget;

QLabel* dialogTitleLabel(const QString& text);
QLabel* dialogBodyLabel(const QString& text);
// The 110 x 30 "Close" button; its click closes dialog.
QtCustomButton* dialogCloseButton(QDialog* dialog);
// The close button between two expanding spacers.
QHBoxLayout* dialogButtonRow(QtCustomButton* close);
// The light grey band over the bottom 40 pixels.
void paintDialogBand(QWidget* dialog);
